// Mode setting on the emulated adapters: the register programming of the modes no BIOS offers,
// the adapter switches, the chipset calls and the retrace wait.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "port_recorder.h"
#include "viewer/formats/picture.h"
#include "viewer/program_fixture.h"
#include "viewer/runtime/near_heap.h"
#include "pc/adapters/video_system.h"
#include "viewer/video/video.h"

namespace tavro::test {
namespace {

using tavro_test::ProgramFixture;

pc::MachineConfig machine(const char* profile) { return pc::MachineConfig{profile, true}; }

// Writes the register index to `port`, then reads the data register at `port + 1`. This reads any
// index/data pair, such as CRTC 0x3D4/0x3D5 or sequencer 0x3C4/0x3C5. The index register is left
// pointing at `index`.
uint8_t indexed(pc::Machine& m, uint16_t port, uint8_t index) {
    m.out8(port, index);
    return m.in8(static_cast<uint16_t>(port + 1));
}

std::array<uint8_t, 3> pixel(const pc::video::Frame& f, int x, int y) {
    // Frame pixels are packed three bytes each, row after row. `y` is widened to size_t before the
    // multiply. Example: x = 8, y = 0 on a 640-wide frame starts at byte 24.
    const size_t at = (static_cast<size_t>(y) * f.width + x) * 3;
    return {f.rgb[at], f.rgb[at + 1], f.rgb[at + 2]};
}

TEST(ModeW, ClearsItsPlanesAndProgramsTheCrtc) {
    ProgramFixture f("", machine("vga"));
    pc::Machine& m = f.machine;
    // Something on all four planes first, so that the clearing shows.
    pc::Regs r;
    // AH = 0 with AL = 0x12 is the BIOS set-mode call for mode 0x12. It leaves a planar mode in
    // force for the fill below.
    r.ax = 0x0012;
    m.int10(r);
    // Sequencer map mask 0x0F: every write to A000 reaches all four planes at once.
    m.out16(0x3C4, 0x0F02);
    for (uint32_t i = 0; i < 0x10000; ++i) m.poke8(0xA000, static_cast<uint16_t>(i), 0xA5);

    // enter_mode must return 1, or the checks below would test whatever the failed call left
    // behind.
    ASSERT_EQ(enter_mode(f.program, 'W'), 1);
    for (uint8_t plane = 0; plane < 4; ++plane) {
        // out16 sends the index in the low byte and the value in the high byte. The graphics
        // controller's register 4 picks which plane CPU reads return.
        m.out16(0x3CE, static_cast<uint16_t>(0x04 | (plane << 8)));  // read map select
        uint32_t nonzero = 0;
        // 43200 is 360 x 480 / 4. With chain-4 off, each plane holds every fourth pixel, one byte
        // per pixel. So this covers the whole visible screen of every plane.
        for (uint16_t i = 0; i < 43200; ++i) nonzero += m.peek8(0xA000, i) != 0;
        EXPECT_EQ(nonzero, 0u) << "plane " << int(plane);
    }
    const std::vector<std::pair<uint8_t, uint8_t>> table = {
        {0x00, 0x6B}, {0x01, 0x59}, {0x02, 0x5A}, {0x03, 0x8E}, {0x04, 0x5E}, {0x05, 0x8A},
        {0x06, 0x0D}, {0x07, 0x3E}, {0x09, 0x40}, {0x10, 0xEA}, {0x11, 0xAC}, {0x12, 0xDF},
        {0x13, 0x2D}, {0x14, 0x00}, {0x15, 0xE7}, {0x16, 0x06}, {0x17, 0xE3},
    };
    // Each CRTC value is read back through 0x3D4/0x3D5. Streaming the index in hex names the
    // register that failed.
    for (const auto& [index, value] : table) EXPECT_EQ(indexed(m, 0x3D4, index), value) << std::hex << int(index);
    EXPECT_EQ(indexed(m, 0x3C4, 0x04), 0x06);  // chain-4 off
    // Port 0x3CC reads back the VGA miscellaneous output register that the mode set wrote.
    EXPECT_EQ(m.in8(0x3CC), 0xE7);

    pc::video::Frame frame;
    // render works from the adapter's register state. The 360 x 480 size therefore shows that the
    // CRTC and clock programming took effect.
    m.video().render(frame);
    EXPECT_EQ(frame.width, 360);
    EXPECT_EQ(frame.height, 480);
}

TEST(ModeE, MonochromeEgaGetsTheMonochromeMode) {
    ProgramFixture f("", machine("ega-mono"));
    ASSERT_EQ(enter_mode(f.program, 'E'), 1);
    EXPECT_TRUE(f.program.video.display.mono_active);
    EXPECT_EQ(f.program.video.display.status_port, 0x3BA);
    // Bits 4-5 of the BIOS equipment byte at 0040:0010 both set means the monochrome display is
    // the one in use.
    EXPECT_EQ(f.machine.peek8(0x40, 0x10) & 0x30, 0x30);
    // 0040:0049 is the BIOS current-mode byte, so this shows which mode number was given to the
    // BIOS.
    EXPECT_EQ(f.machine.peek8(0x40, 0x49), 0x0F);
}

TEST(ModeE, OnAColourEgaPixelOneIsLightGrey) {
    ProgramFixture f("", machine("ega"));
    ASSERT_EQ(enter_mode(f.program, 'E'), 1);
    EXPECT_EQ(f.machine.peek8(0x40, 0x49), 0x10);
    // Map mask with plane 0 only: the write below sets bit 0 of the pixel value and nothing else.
    f.machine.out16(0x3C4, 0x0102);     // plane 0 only
    // Bit 7 of the first byte is the leftmost pixel of the top line. Pixel (0, 0) becomes 1 and
    // pixels 1-7 stay 0.
    f.machine.poke8(0xA000, 0, 0x80);   // pixel (0, 0) = 1
    pc::video::Frame frame;
    f.machine.video().render(frame);
    ASSERT_EQ(frame.width, 640);
    EXPECT_EQ(pixel(frame, 0, 0), (std::array<uint8_t, 3>{0xAA, 0xAA, 0xAA}));
    EXPECT_EQ(pixel(frame, 1, 0), (std::array<uint8_t, 3>{0, 0, 0}));
}

TEST(SvgaCalls, ChipsetPairsTakeTheirOwnNumbers) {
    // The BIOS mode byte shows which number the chipset's BIOS was given.
    {
        ProgramFixture et4("", machine("et4000"));
        ASSERT_EQ(enter_mode(et4.program, 'R'), 1);
        // Each profile gets its own BIOS mode number for the same letter 'R', so the mode byte
        // tells the two chipsets apart.
        EXPECT_EQ(et4.machine.peek8(0x40, 0x49), 0x2F);
        ProgramFixture et3("", machine("et3000"));
        ASSERT_EQ(enter_mode(et3.program, 'R'), 1);
        EXPECT_EQ(et3.machine.peek8(0x40, 0x49), 0x2D);
        pc::video::Frame frame;
        et3.machine.video().render(frame);
        // The ET3000's 256-colour mode of this number has 350 lines; the screen follows the BIOS.
        EXPECT_EQ(frame.width, 640);
        EXPECT_EQ(frame.height, 350);
        // screen_top is the last row counted from 0, so rows 0-349 match the 350 lines rendered.
        EXPECT_EQ(et3.program.screen.screen_top + 1, 350);
    }
    {
        // An Everex board with a Trident chip gets the Everex call, not Trident's mode 0x5B.
        ProgramFixture ev("", machine("everex-trident"));
        ASSERT_EQ(enter_mode(ev.program, 'Q'), 1);
        // Only the absence of Trident's number is checked here; the Everex number itself is not
        // fixed by this test.
        EXPECT_NE(ev.machine.peek8(0x40, 0x49), 0x5B);
        ProgramFixture tr("", machine("trident"));
        ASSERT_EQ(enter_mode(tr.program, 'Q'), 1);
        EXPECT_EQ(tr.machine.peek8(0x40, 0x49), 0x5B);
        pc::video::Frame frame;
        ev.machine.video().render(frame);
        EXPECT_EQ(frame.width, 800);
        EXPECT_EQ(frame.height, 600);
    }
}

TEST(SvgaCalls, CurrentBankAfterTheModeSet) {
    struct Case {
        const char* profile;
        char letter;
        uint16_t bank;
    };
    const std::vector<Case> cases = {
        {"vesa", 'S', 0xFFFF}, {"vesa", 'Y', 0xFFFF}, {"vesa", 'Z', 0}, {"vesa", 'Q', 0},
        {"trident", 'T', 0xFFFF}, {"paradise", 'U', 0xFFFF}, {"vga", 'L', 0}, {"vga", 'R', 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " " + c.letter);
        ProgramFixture f("", machine(c.profile));
        detect_adapters(f.program);
        // 7 is a bank no case expects. Every case therefore proves that set_mode itself wrote
        // 0xFFFF or 0, rather than leaving the old value.
        f.program.video.current_bank = 7;
        // set_mode is called directly, after detection, not through enter_mode.
        set_mode(f.program, static_cast<uint8_t>(c.letter));
        EXPECT_EQ(f.program.video.current_bank, c.bank);
    }
}

TEST(SvgaCalls, NoChipsetNoCall) {
    ProgramFixture f("", machine("vga"));
    const uint8_t before = f.machine.peek8(0x40, 0x49);
    // A std::string range covers just its eight letters, not the terminator. Without
    // detect_adapters and with a plain VGA profile, none of them may touch the BIOS mode byte.
    for (const char letter : std::string("RSTUVXYZ")) {
        set_mode(f.program, static_cast<uint8_t>(letter));
        EXPECT_EQ(f.machine.peek8(0x40, 0x49), before) << letter;
    }
}

TEST(Adapters, SwitchingRewritesTheEquipmentByte) {
    ProgramFixture f("", machine("vga"));
    detect_adapters(f.program);
    // 0x21 has bits 4-5 = 10, the colour 80-column setting. Bits 0 and 5 also show that the other
    // bits survive the switch.
    f.machine.poke8(0x40, 0x10, 0x21);
    use_mono_display(f.program);
    // 0x21 with bits 4-5 forced to 11 gives 0x31. Only those two bits change.
    EXPECT_EQ(f.machine.peek8(0x40, 0x10), 0x31);
    EXPECT_EQ(f.program.video.display.retrace_bit, 0);  // not a Hercules card
    use_colour_display(f.program);
    // Switching back clears bit 4 again: 0x31 returns to 0x21.
    EXPECT_EQ(f.machine.peek8(0x40, 0x10), 0x21);
    EXPECT_EQ(f.program.video.display.status_port, 0x3DA);
    EXPECT_EQ(f.program.video.display.retrace_bit, 0x08);
}

TEST(Adapters, EveryDetectionRereadsTheEquipmentByte) {
    struct Case {
        const char* profile;
        uint8_t equipment;
        bool mono;
        uint16_t port;
        uint8_t bit;
    };
    const std::vector<Case> cases = {
        {"vga", 0x20, false, 0x3DA, 0x08}, {"vga", 0x30, true, 0x3BA, 0x00},
        {"hercules", 0x30, true, 0x3BA, 0x80}, {"hercules", 0x10, false, 0x3DA, 0x08},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " " + std::to_string(c.equipment));
        ProgramFixture f("", machine(c.profile));
        detect_adapters(f.program);
        f.machine.poke8(0x40, 0x10, c.equipment);
        // The second detection runs on the same program after the equipment byte changed. The
        // expected values follow the new byte, not the first detection.
        detect_adapters(f.program);
        EXPECT_EQ(f.program.video.display.mono_active, c.mono);
        EXPECT_EQ(f.program.video.display.status_port, c.port);
        EXPECT_EQ(f.program.video.display.retrace_bit, c.bit);
    }
}

TEST(WaitRetrace, PlainMonochromeAdapterReturnsAtOnce) {
    ProgramFixture f("", machine("mda"));
    detect_adapters(f.program);
    ASSERT_TRUE(f.program.video.display.mono_active);
    EXPECT_EQ(f.program.video.display.retrace_bit, 0);
    // The port access counter is read before and after the wait. An unchanged count means
    // wait_retrace made no read at all.
    const uint64_t before = f.machine.ports().accesses();
    wait_retrace(f.program);
    EXPECT_EQ(f.machine.ports().accesses(), before);
}

TEST(WaitRetrace, WaitsForTheStartOfARetrace) {
    ProgramFixture f("", machine("cga"));
    detect_adapters(f.program);
    PortRecorder rec(f.machine, {}, {});
    rec.toggling(f.machine, 0x3DA);
    // Three reads: one finds the retrace already on, one sees it end, one sees the next begin. A
    // wait that skipped the first phase would stop after one read.
    wait_retrace(f.program);
    // in retrace at the first read: wait for its end, then for the next start
    EXPECT_EQ(rec.toggling_reads, 3);
}

TEST(Hercules, GraphicsModeSetUp) {
    ProgramFixture f("", machine("hercules"));
    detect_adapters(f.program);
    // The tap records every write to the CRTC pair and the two control ports, in order, so the
    // sequence and not just the end state is checked.
    PortTap tap(f.machine, {0x3B4, 0x3B5, 0x3B8, 0x3BF});
    ASSERT_EQ(enter_mode(f.program, 'H'), 1);
    EXPECT_EQ(f.machine.peek8(0x40, 0x49), 6);
    // The 6845's timing registers cannot be read back: watch what was written.
    const std::vector<std::pair<uint8_t, uint8_t>> crtc = {
        {0x00, 0x35}, {0x01, 0x2D}, {0x02, 0x2E}, {0x03, 0x07}, {0x04, 0x5B}, {0x05, 0x02}, {0x06, 0x57},
        {0x07, 0x57}, {0x08, 0x02}, {0x09, 0x03}, {0x0A, 0x00}, {0x0B, 0x00}, {0x18, 0x0F}};
    // The CRTC writes are compared as a whole ordered list. An extra, missing or reordered
    // register write fails here.
    EXPECT_EQ(tap.indexed_writes(0x3B4), crtc);
    std::vector<PortWrite> control;
    for (const PortWrite& w : tap.writes)
        if (w.port == 0x3B8 || w.port == 0x3BF) control.push_back(w);
    // Only writes to 0x3BF and 0x3B8 are kept, in the order made. 0x3BF comes first, then two
    // writes to 0x3B8.
    EXPECT_EQ(control, (std::vector<PortWrite>{{0x3BF, 0x01}, {0x3B8, 0x02}, {0x3B8, 0x0A}}));
    // Steps of 0x1001 sample eight bytes across the 32 KiB at B000: 0, 0x1001, … 0x7007. The next
    // step, 0x8008, ends the loop before the uint16_t could wrap.
    for (uint16_t i = 0; i < 0x8000; i += 0x1001) EXPECT_EQ(f.machine.peek8(0xB000, i), 0);
    pc::video::Frame frame;
    f.machine.video().render(frame);
    EXPECT_EQ(frame.width, 720);
    EXPECT_EQ(frame.height, 348);
}

TEST(Ega480Lines, MultisyncModes) {
    for (const char letter : {'M', 'O'}) {
        ProgramFixture f("", machine("ega"));
        ASSERT_EQ(enter_mode(f.program, static_cast<uint8_t>(letter)), 1);
        EXPECT_EQ(f.machine.peek8(0x40, 0x49), letter == 'M' ? 0x12 : 0x11);
        // 0040:0084 holds the text rows minus one, so 0x21 is 34 rows for the 480-line screen.
        EXPECT_EQ(f.machine.peek8(0x40, 0x84), 0x21);
        EXPECT_EQ(f.machine.in8(0x3CC), 0xAB);  // not readable on a real EGA; the model keeps it
        // The mode set must leave interrupts enabled when it returns.
        EXPECT_TRUE(f.machine.interrupts_enabled());
        pc::video::Frame frame;
        f.machine.video().render(frame);
        EXPECT_EQ(frame.width, 640);
        EXPECT_EQ(frame.height, 480);
    }
}

TEST(TextModes, BlinkOffAndFiftyRows) {
    ProgramFixture f("", machine("cga"));
    // 0x29 has bit 5, the blink bit of the CGA mode-control copy, set. Clearing it is then
    // visible.
    f.machine.poke8(0x40, 0x65, 0x29);
    set_mode(f.program, '1');
    EXPECT_EQ(f.machine.peek8(0x40, 0x65) & 0x20, 0);  // bright backgrounds instead of blinking
    ProgramFixture v("", machine("vga"));
    set_mode(v.program, '3');
    // Rows minus one: 49 means 50 text rows on the VGA.
    EXPECT_EQ(v.machine.peek8(0x40, 0x84), 49);
    // The 50-row setup is still identified as letter '3'.
    EXPECT_EQ(identify_mode(v.program), '3');
    set_mode(v.program, '1');
    // Mode '1' goes back to 25 rows, so the 50-row setting does not carry over.
    EXPECT_EQ(v.machine.peek8(0x40, 0x84), 24);
}

}  // namespace
}  // namespace tavro::test

namespace tavro::test {
namespace {

TEST(InColor, PaletteGoesToTheCardsPaletteRegister) {
    ProgramFixture f("", machine("incolor"));
    detect_adapters(f.program);
    PortTap tap(f.machine, {0x3B4, 0x3B5});
    ASSERT_EQ(enter_mode(f.program, 'N'), 1);
    // After the Hercules set-up: register 0x17 = 0x1F, select 0x1C (a read resets the palette
    // pointer), then the 16 EGA register values.
    std::vector<PortWrite> palette;
    // Collection starts at the 0x17/0x1F pair. The loop stops one write short because it looks at
    // pairs.
    bool seen = false;
    for (size_t i = 0; i + 1 < tap.writes.size(); ++i) {
        if (tap.writes[i] == PortWrite{0x3B4, 0x17} && tap.writes[i + 1] == PortWrite{0x3B5, 0x1F}) seen = true;
        if (seen) palette.push_back(tap.writes[i]);
    }
    // The loop never reaches the last write, so it is added here. If the pair was never seen, only
    // this write is collected and the ASSERT_GE below fails.
    if (!tap.writes.empty()) palette.push_back(tap.writes.back());
    std::vector<PortWrite> expected = {{0x3B4, 0x17}, {0x3B5, 0x1F}, {0x3B4, 0x1C}};
    for (uint8_t v : {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F})
        expected.push_back({0x3B5, v});
    ASSERT_GE(palette.size(), expected.size());
    // Only the leading writes are compared; anything the mode set writes after the palette is
    // allowed.
    EXPECT_EQ(std::vector<PortWrite>(palette.begin(), palette.begin() + expected.size()), expected);
    EXPECT_TRUE(f.machine.interrupts_enabled());
}

TEST(PaletteShadow, PlainMonochromeHasNoPaletteToProgram) {
    ProgramFixture f("", machine("hercules"));
    ASSERT_EQ(enter_mode(f.program, 'H'), 1);
    f.machine.poke8(0x40, 0x49, 0x10);  // even where the BIOS mode is a 16-colour one
    // Comparing access counts shows reset_ega_palette touched no port. It goes by the adapter, not
    // by the BIOS mode byte.
    const uint64_t before = f.machine.ports().accesses();
    reset_ega_palette(f.program);
    EXPECT_EQ(f.machine.ports().accesses(), before);
}

}  // namespace
}  // namespace tavro::test

namespace tavro::test {
namespace {

// A 16-colour picture's EGA register values shown on an EGA (palette registers) and on a VGA
// (turned into DAC levels): both screens show the colours the register values name.
TEST(PictureColours, RegisterValuesReachTheScreen) {
    const uint8_t values[16] = {0x00, 0x3F, 0x24, 0x12, 0x09, 0x14, 0x07, 0x38,
                                0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x2D, 0x1B};
    // Each adapter uses its own 16-colour letter. The same register values must give the same
    // screen colours on both.
    for (const auto& [profile, letter] : {std::pair{"ega", 'G'}, std::pair{"vga", 'M'}}) {
        SCOPED_TRACE(profile);
        ProgramFixture f("", machine(profile));
        Program& p = f.program;
        ASSERT_EQ(enter_mode(p, static_cast<uint8_t>(letter)), 1);
        // The picture record is zeroed so that the palette field is its only content.
        const uint16_t pic = near_alloc(p, sizeof(Picture));
        std::memset(&p.near_ref<Picture>(pic), 0, sizeof(Picture));
        // 17 bytes: the kind byte followed by the 16 EGA register values.
        const uint16_t record = near_alloc(p, 17);
        p.near_ptr(record, 17)[0] = kPaletteEga;
        std::memcpy(p.near_ptr(record, 17) + 1, values, 16);
        p.near_ref<Picture>(pic).palette = record;
        load_picture_palette(p, pic);

        // Colour c at x = 8c of the top line: bit k of c in plane k.
        for (uint8_t k = 0; k < 4; ++k) {
            // Map mask selects plane k alone for the writes below.
            f.machine.out16(0x3C4, static_cast<uint16_t>(0x02 | ((1 << k) << 8)));
            // Byte c of the top line gets 0x80 when bit k of c is set. So x = 8c has colour c, and
            // the other seven pixels of that byte stay 0.
            for (uint8_t c = 0; c < 16; ++c) f.machine.poke8(0xA000, c, ((c >> k) & 1) ? 0x80 : 0x00);
        }
        pc::video::Frame frame;
        f.machine.video().render(frame);
        for (uint8_t c = 0; c < 16; ++c) {
            const uint8_t v = values[c];
            // Bits 2, 1 and 0 add 0xAA to red, green and blue; bits 5, 4 and 3 add 0x55. Example:
            // 0x14 has bits 2 and 4 set, giving (0xAA, 0x55, 0); 0x3F gives 0xFF in every channel.
            const std::array<uint8_t, 3> expected = {
                static_cast<uint8_t>(0xAA * ((v >> 2) & 1) + 0x55 * ((v >> 5) & 1)),
                static_cast<uint8_t>(0xAA * ((v >> 1) & 1) + 0x55 * ((v >> 4) & 1)),
                static_cast<uint8_t>(0xAA * (v & 1) + 0x55 * ((v >> 3) & 1))};
            EXPECT_EQ(pixel(frame, c * 8, 0), expected) << int(c);
        }
    }
}

}  // namespace
}  // namespace tavro::test

namespace tavro::test {
namespace {

// An RGB palette shown in the CGA's four-colour mode picks the CGA palette that the rendered
// screen then shows.
TEST(PictureColours, CgaPaletteReachesTheScreen) {
    struct Case {
        std::array<uint8_t, 12> levels;  // colours 0-3
        std::array<std::array<uint8_t, 3>, 4> shown;
    };
    const std::vector<Case> cases = {
        {{0, 0, 0, 0, 42, 42, 42, 0, 42, 42, 42, 42},
         {{{0, 0, 0}, {0, 170, 170}, {170, 0, 170}, {170, 170, 170}}}},
        {{0, 0, 0, 21, 63, 63, 63, 21, 63, 63, 63, 63},
         {{{0, 0, 0}, {85, 255, 255}, {255, 85, 255}, {255, 255, 255}}}},
        {{0, 0, 0, 0, 42, 0, 42, 0, 0, 42, 21, 0},
         {{{0, 0, 0}, {0, 170, 0}, {170, 0, 0}, {170, 85, 0}}}},
    };
    for (const Case& c : cases) {
        ProgramFixture f("", machine("cga"));
        Program& p = f.program;
        ASSERT_EQ(enter_mode(p, 'A'), 1);
        const uint16_t pic = near_alloc(p, sizeof(Picture));
        std::memset(&p.near_ref<Picture>(pic), 0, sizeof(Picture));
        // 49 bytes are the kind byte plus 16 colours of three levels. Only colours 0-3 are filled,
        // and the rest stay 0.
        const uint16_t record = near_alloc(p, 49);
        uint8_t* bytes = p.near_ptr(record, 49);
        std::memset(bytes, 0, 49);
        bytes[0] = kPaletteRgb16;
        std::memcpy(bytes + 1, c.levels.data(), 12);
        p.near_ref<Picture>(pic).palette = record;
        load_picture_palette(p, pic);

        // 0x1B is 00 01 10 11 in two-bit pixels, leftmost in the top bits.
        f.machine.poke8(0xB800, 0, 0x1B);  // pixels 0, 1, 2, 3
        pc::video::Frame frame;
        f.machine.video().render(frame);
        // Each case's 6-bit levels match one CGA palette. The frame shows that palette's 8-bit
        // colours: 42 becomes 170, 21 becomes 85 and 63 becomes 255.
        for (int x = 0; x < 4; ++x) EXPECT_EQ(pixel(frame, x, 0), c.shown[x]) << x;
    }
}

}  // namespace
}  // namespace tavro::test
