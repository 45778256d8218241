#include <gtest/gtest.h>

#include "platform/pc/font8x8.h"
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
            const bool on = (pc::kFont8x8['A'][y / 2] >> (7 - x)) & 1;
            const size_t i = (static_cast<size_t>(ch + y) * f.width + 2 * cw + x) * 3;
            EXPECT_EQ(f.rgb[i + 0], on ? 255 : 0) << x << "," << y;
            EXPECT_EQ(f.rgb[i + 2], on ? 255 : lvl(42)) << x << "," << y;
        }
}

}  // namespace
