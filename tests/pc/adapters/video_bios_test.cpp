// Video BIOS calls: what a mode set leaves in the BIOS data area and on the screen, and the
// cursor, teletype and font calls that DOS and the program lean on.
#include <gtest/gtest.h>

#include "video_test_util.h"

namespace {

// One mode to set on one board and the BIOS data area values the set must leave, checked byte by
// byte against the standard data-area offsets from 0x49 to 0x85.
struct ModeCase {
    const char* profile;
    uint8_t mode;
    uint8_t columns, rows_minus_1, char_height;
    uint16_t page_bytes, crtc_port;
    uint8_t mode_control;  // 0065
};

constexpr ModeCase kModes[] = {
    {"vga", 0x03, 80, 24, 16, 0x1000, 0x3D4, 0x29},
    {"vga", 0x01, 40, 24, 16, 0x0800, 0x3D4, 0x28},
    {"vga", 0x04, 40, 24, 8, 0x4000, 0x3D4, 0x2A},
    {"vga", 0x06, 80, 24, 8, 0x4000, 0x3D4, 0x1E},
    {"vga", 0x0D, 40, 24, 8, 0x2000, 0x3D4, 0x29},
    {"vga", 0x10, 80, 24, 14, 0x8000, 0x3D4, 0x29},
    {"vga", 0x12, 80, 29, 16, 0xA000, 0x3D4, 0x29},
    {"vga", 0x13, 40, 24, 8, 0xFA00, 0x3D4, 0x29},
    {"ega", 0x03, 80, 24, 14, 0x1000, 0x3D4, 0x29},
    {"ega-cd", 0x03, 80, 24, 8, 0x1000, 0x3D4, 0x29},
    {"ega-mono", 0x07, 80, 24, 14, 0x1000, 0x3B4, 0x29},
    {"ega-mono", 0x0F, 80, 24, 14, 0x8000, 0x3B4, 0x29},
    {"cga", 0x06, 80, 24, 8, 0x4000, 0x3D4, 0x1E},
    {"hercules", 0x07, 80, 24, 14, 0x1000, 0x3B4, 0x29},
    {"pcjr", 0x09, 40, 24, 8, 0x8000, 0x3D4, 0x29},
};

TEST(VideoBios, ModeSetFillsTheBiosDataArea) {
    for (const ModeCase& c : kModes) {
        SCOPED_TRACE(std::string(c.profile) + " mode " + std::to_string(c.mode));
        VideoRig rig(c.profile);
        // AH=02 puts the cursor at row 3, column 5, so the zero expected at 0x50 afterwards shows
        // the mode set reset it rather than leaving it at zero.
        rig.int10(0x0200, 0, 0, 0x0305);  // a cursor somewhere, to see it reset
        rig.int10(c.mode);
        EXPECT_EQ(rig.bda(0x49), c.mode);
        EXPECT_EQ(rig.bda16(0x4A), c.columns);
        EXPECT_EQ(rig.bda16(0x4C), c.page_bytes);
        EXPECT_EQ(rig.bda16(0x4E), 0);
        EXPECT_EQ(rig.bda16(0x50), 0);
        EXPECT_EQ(rig.bda(0x62), 0);
        EXPECT_EQ(rig.bda16(0x63), c.crtc_port);
        EXPECT_EQ(rig.bda(0x65), c.mode_control);
        EXPECT_EQ(rig.bda(0x84), c.rows_minus_1);
        EXPECT_EQ(rig.bda(0x85), c.char_height);
        // Bit 7 of 0x87 records a set that kept video memory; a plain mode number must leave it
        // clear.
        EXPECT_EQ(rig.bda(0x87) & 0x80, 0);
    }
}

TEST(VideoBios, ModeSetClearsMemoryUnlessBit7) {
    VideoRig rig("vga");
    rig.int10(0x0013);
    rig.poke(0xA000, 1234, 0x77);
    // 0x93 is mode 13h with bit 7 set: the mode is set without clearing, so the pixel written at
    // offset 1234 survives.
    rig.int10(0x0093);
    EXPECT_EQ(rig.peek(0xA000, 1234), 0x77);
    EXPECT_EQ(rig.bda(0x87) & 0x80, 0x80);
    // Get-mode hands the kept bit back in AL as well.
    EXPECT_EQ(rig.int10(0x0F00).al(), 0x93);
    rig.int10(0x0013);
    EXPECT_EQ(rig.peek(0xA000, 1234), 0);
    // Text modes clear to blanks on light grey.
    rig.int10(0x0003);
    EXPECT_EQ(rig.peek(0xB800, 2000), ' ');
    EXPECT_EQ(rig.peek(0xB800, 2001), 0x07);
}

// Each pair is a mode number the profile's adapter does not offer; the mode byte and a character
// on the current screen must both stay as they were.
TEST(VideoBios, UnknownModeLeavesTheDisplay) {
    for (auto [profile, mode] : {std::pair{"vga", 0x55}, std::pair{"ega", 0x13}, std::pair{"mcga", 0x12},
                                 std::pair{"cga", 0x07}, std::pair{"mda", 0x03}, std::pair{"vga", 0x09}}) {
        SCOPED_TRACE(profile);
        VideoRig rig(profile);
        const uint8_t before = rig.bda(0x49);
        // Mode 7 is monochrome text at segment B000; every other starting mode here uses B800.
        rig.poke(before == 7 ? 0xB000 : 0xB800, 0, 'Q');
        rig.int10(static_cast<uint16_t>(mode));
        EXPECT_EQ(rig.bda(0x49), before);
        EXPECT_EQ(rig.peek(before == 7 ? 0xB000 : 0xB800, 0), 'Q');
    }
}

TEST(VideoBios, EightLineFontGivesFiftyRowsOnVgaAndFortyThreeOnEga) {
    for (auto [profile, rows] : {std::pair{"vga", 50}, std::pair{"ega", 43}}) {
        SCOPED_TRACE(profile);
        VideoRig rig(profile);
        rig.int10(0x0003);
        rig.int10(0x1112);
        EXPECT_EQ(rig.bda(0x84), rows - 1);
        EXPECT_EQ(rig.bda(0x85), 8);
        // Each text row takes 80 cells of two bytes, so (rows - 1) * 160 is the first cell of the
        // last row (offset 7840 for 50 rows).
        rig.poke(0xB800, static_cast<uint16_t>((rows - 1) * 160), 'Z');
        pc::video::Frame f = rig.frame();
        EXPECT_EQ(f.rows, rows);
        EXPECT_EQ(f.cells[static_cast<size_t>(rows - 1) * 80] & 0xFF, 'Z');
    }
}

TEST(VideoBios, CursorCallsReachTheCrtcAndReadBack) {
    VideoRig rig("vga");
    rig.int10(0x0100, 0, 0x0607);
    rig.int10(0x0200, 0, 0, 0x0A14);  // row 10, column 20
    pc::Regs r = rig.int10(0x0300);
    EXPECT_EQ(r.dx, 0x0A14);
    EXPECT_EQ(r.cx, 0x0607);
    // CRTC registers 0x0E and 0x0F hold the cursor's cell address high then low: 10 * 80 + 20 =
    // 820.
    EXPECT_EQ(rig.in_index(0x3D4, 0x0E) << 8 | rig.in_index(0x3D4, 0x0F), 10 * 80 + 20);
    pc::video::Frame f = rig.frame();
    EXPECT_EQ(f.cursor_row, 10);
    EXPECT_EQ(f.cursor_column, 20);
    // CH = 0x20 sets the cursor-off bit, which the frame reports as row -1.
    rig.int10(0x0100, 0, 0x2000);  // hidden
    EXPECT_EQ(rig.frame().cursor_row, -1);
}

TEST(VideoBios, TeletypeWritesWrapsAndScrolls) {
    VideoRig rig("cga");
    rig.int10(0x0200, 0, 0, 0x184E);  // row 24, column 78
    for (char c : std::string("ab\r\nc")) rig.int10(static_cast<uint16_t>(0x0E00 | static_cast<uint8_t>(c)));
    // 'a' at (24,78), 'b' at (24,79); the wrap after 'b' and the line feed each scroll one row.
    EXPECT_EQ(rig.peek(0xB800, (22 * 80 + 78) * 2), 'a');
    EXPECT_EQ(rig.peek(0xB800, (22 * 80 + 79) * 2), 'b');
    EXPECT_EQ(rig.peek(0xB800, (24 * 80) * 2), 'c');
    // After the last scroll 'c' sits at row 24, column 0, so the cursor ends at row 0x18, column
    // 1.
    EXPECT_EQ(rig.int10(0x0300).dx, 0x1801);
}

TEST(VideoBios, PaletteBlockCallLoadsTheAttributeRegisters) {
    VideoRig ega("ega");
    ega.int10(0x0010);
    // AX=1002 reads 16 palette registers then the overscan byte from ES:DX; entry 1 is changed to
    // 0x3F.
    uint8_t table[17] = {0, 0x3F, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0x09};
    for (int i = 0; i < 17; ++i) ega.poke(0x3000, static_cast<uint16_t>(i), table[i]);
    pc::Regs r;
    r.ax = 0x1002;
    r.es = 0x3000;
    r.dx = 0;
    ega.video->int10(r);
    // Map mask (sequencer index 2) set to plane 0 only, so the byte written lands in that plane
    // alone.
    ega.ports.out8(0x3C4, 2);
    ega.ports.out8(0x3C5, 0x01);
    ega.poke(0xA000, 80, 0x80);  // colour 1 on the next line
    pc::video::Frame f = ega.frame();
    // Pixel (0, 1) starts at byte 640 * 3 of the RGB frame; its red and blue both at 255 show
    // palette entry 1 now gives white.
    EXPECT_EQ(f.rgb[640 * 3 + 0], 255);  // 0x3F: white
    EXPECT_EQ(f.rgb[640 * 3 + 2], 255);
}

}  // namespace
