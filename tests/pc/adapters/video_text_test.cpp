#include <gtest/gtest.h>

#include "pc/font8x8.h"
#include "video_test_util.h"

namespace {

TEST(VideoText, StartDisplayIsColourTextWithBlinkingAttributes) {
    VideoRig rig("vga");
    EXPECT_EQ(rig.bda(0x49), 0x03);
    EXPECT_EQ(rig.bda16(0x4A), 80);
    EXPECT_EQ(rig.bda(0x84), 24);
    EXPECT_EQ(rig.bda16(0x63), 0x3D4);
    // 'A' white on blue at row 1, column 2.
    rig.poke(0xB800, (80 + 2) * 2, 'A');
    rig.poke(0xB800, (80 + 2) * 2 + 1, 0x1F);
    pc::video::Frame f = rig.frame();
    ASSERT_TRUE(f.text);
    EXPECT_EQ(f.columns, 80);
    EXPECT_EQ(f.rows, 25);
    EXPECT_EQ(f.cells[80 + 2], 0x1F00 | 'A');
    const int cw = f.width / 80, ch = f.height / 25;
    EXPECT_EQ(ch, 16);
    // Every pixel of the cell: glyph bit -> white, else blue (the 8x8 shape doubled in height).
    for (int y = 0; y < ch; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool on = (pc::kFont8x8[int{'A'}][y / 2] >> (7 - x)) & 1;
            const size_t i = (static_cast<size_t>(ch + y) * f.width + 2 * cw + x) * 3;
            EXPECT_EQ(f.rgb[i + 0], on ? 255 : 0) << x << "," << y;
            EXPECT_EQ(f.rgb[i + 2], on ? 255 : lvl(42)) << x << "," << y;
        }
}

}  // namespace

namespace {

// Monochrome attributes on the MDA's 9x14 cells: inverse, underline, bright and invisible.
TEST(VideoText, MonochromeAttributes) {
    for (const char* profile : {"mda", "hercules"}) {
        SCOPED_TRACE(profile);
        VideoRig rig(profile);
        const uint8_t cells[4][2] = {{' ', 0x70}, {' ', 0x01}, {0xDB, 0x0F}, {0xDB, 0x00}};
        for (int i = 0; i < 4; ++i) {
            rig.poke(0xB000, static_cast<uint16_t>(i * 2), cells[i][0]);
            rig.poke(0xB000, static_cast<uint16_t>(i * 2 + 1), cells[i][1]);
        }
        rig.int10(0x0200, 0, 0, 0x0500);  // cursor out of the way
        pc::video::Frame f = rig.frame();
        ASSERT_EQ(f.width, 720);
        ASSERT_EQ(f.height, 350);
        auto grey = [&](int x, int y) { return f.rgb[(static_cast<size_t>(y) * f.width + x) * 3]; };
        for (int y = 0; y < 14; ++y)
            for (int x = 0; x < 9; ++x) {
                EXPECT_EQ(grey(x, y), lvl(42)) << "inverse " << x << "," << y;
                EXPECT_EQ(grey(9 + x, y), y == 13 ? lvl(42) : 0) << "underline " << x << "," << y;
                EXPECT_EQ(grey(18 + x, y), 255) << "bright block " << x << "," << y;
                EXPECT_EQ(grey(27 + x, y), 0) << "invisible " << x << "," << y;
            }
    }
}

TEST(VideoText, CgaTextAndTheBlinkBitOfTheModeControl) {
    VideoRig rig("cga");
    rig.poke(0xB800, 0, ' ');
    rig.poke(0xB800, 1, 0xE0);  // background 14 with bit 7 = 6 with blink
    pc::video::Frame f = rig.frame();
    ASSERT_EQ(f.width, 640);
    ASSERT_EQ(f.height, 200);
    EXPECT_EQ(f.rgb[0], lvl(42));  // brown: 42, 21, 0
    EXPECT_EQ(f.rgb[1], lvl(21));
    rig.ports.out8(0x3D8, 0x09);  // blink off: bright backgrounds
    f = rig.frame();
    EXPECT_EQ(f.rgb[0], 255);
    EXPECT_EQ(f.rgb[1], 255);
    EXPECT_EQ(f.rgb[2], lvl(21));
}

}  // namespace

namespace {

// A frame asked for without pixels gives a text screen's cells, size and cursor as the full one
// does, and no pixels; a graphics screen still comes with its pixels.
TEST(VideoText, CellsWithoutPixels) {
    for (const char* profile : {"vga", "cga", "mda", "pcjr"}) {
        SCOPED_TRACE(profile);
        VideoRig rig(profile);
        const uint16_t segment = rig.bda16(0x63) == 0x3B4 ? 0xB000 : 0xB800;
        rig.poke(segment, (80 + 2) * 2, 'A');
        rig.poke(segment, (80 + 2) * 2 + 1, 0x1F);
        const pc::video::Frame full = rig.frame();
        pc::video::Frame cells;
        cells.pixels = false;
        rig.video->render(cells);
        ASSERT_TRUE(cells.text);
        EXPECT_EQ(cells.cells, full.cells);
        EXPECT_EQ(cells.cells[80 + 2], 0x1F00 | 'A');
        EXPECT_EQ(cells.width, full.width);
        EXPECT_EQ(cells.height, full.height);
        EXPECT_EQ(cells.cursor_column, full.cursor_column);
        EXPECT_EQ(cells.cursor_row, full.cursor_row);
        EXPECT_TRUE(cells.indexed.empty());
        EXPECT_TRUE(cells.rgb.empty());

        rig.int10(0x0006);  // 640 x 200 graphics, on every one of these but the MDA
        pc::video::Frame graphics;
        graphics.pixels = false;
        rig.video->render(graphics);
        if (!graphics.text) EXPECT_EQ(graphics.rgb.size(), size_t{graphics.width} * graphics.height * 3);
    }
}

}  // namespace
