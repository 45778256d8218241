// Point-sampled scaling onto the screen.
#include <gtest/gtest.h>

#include <vector>

#include "fixture.h"

namespace screen_test {
namespace {

// The source pixel a target column or line shows: the one at or before the exact position,
// with the step truncated to 16.16 as the drawing computes it.
uint32_t sampled(uint32_t i, uint32_t source, uint32_t target) {
    const uint64_t whole = source / target;
    const uint64_t fraction = (static_cast<uint64_t>(source % target) << 16) / target;
    return static_cast<uint32_t>(i * whole + (i * fraction >> 16));
}

uint8_t pattern(unsigned, uint32_t i) { return static_cast<uint8_t>(i * 13 + i / 320 * 5 + 3); }

TEST_F(ScreenTest, EnlargesByHalfSteps) {
    use(kModeS);
    const uint16_t pic = make_picture(320, 200, pattern);
    tavro::push_full_window(p);
    tavro::set_draw_origin(p, p.screen.window_left, p.screen.window_bottom);
    p.screen.draw_colour = 0x42;
    tavro::draw_scaled(p, pic, 0, 0, 319, 199, p.screen.window_right, p.screen.window_top);
    tavro::pop_window(p);
    EXPECT_EQ(p.screen.draw_colour, 0x42);

    // Each picture pixel twice across; picture line 0 covers screen lines 0-2, line 1 starts at 3.
    EXPECT_EQ(sampled(2, 200, 480), 0u);
    EXPECT_EQ(sampled(3, 200, 480), 1u);
    for (uint32_t y = 0; y < 480; ++y)
        for (uint32_t x = 0; x < 640; ++x)
            ASSERT_EQ(pixel_at(kModeS, x, y), pattern(0, sampled(y, 200, 480) * 320 + x / 2)) << x << "," << y;
}

TEST_F(ScreenTest, ShrinksByTruncatedSteps) {
    use(kModeL);
    // 32 pixels onto 10 columns is the 3.2 step of 1024 onto 320: integer 3, fraction 13,107.
    const uint16_t pic = make_picture(32, 1, [](unsigned, uint32_t i) { return static_cast<uint8_t>(100 + i); });
    tavro::set_draw_origin(p, 0, 0);
    tavro::draw_scaled(p, pic, 0, 0, 31, 0, 9, 0);
    const unsigned expected[10] = {0, 3, 6, 9, 12, 15, 19, 22, 25, 28};
    for (uint16_t x = 0; x < 10; ++x) EXPECT_EQ(pixel_at(kModeL, x, 0), 100 + expected[x]) << x;
    EXPECT_EQ(pixel_at(kModeL, 10, 0), 0u);
}

TEST_F(ScreenTest, SourceMayStartInsideAByte) {
    use(kModeA);
    // Four pixels per byte: 0, 1, 2, 3, 0, 1, ... across the line.
    const uint16_t pic = make_picture(16, 1, [](unsigned, uint32_t) -> uint8_t { return 0x1B; });
    tavro::set_draw_origin(p, 0, 0);
    tavro::draw_scaled(p, pic, 1, 0, 4, 0, 3, 0);
    for (uint16_t x = 0; x < 4; ++x) EXPECT_EQ(pixel_at(kModeA, x, 0), (x + 1u) % 4) << x;
}

TEST_F(ScreenTest, TargetCornersInEitherOrder) {
    use(kModeL);
    const uint16_t pic = make_picture(50, 30, pattern);
    tavro::set_draw_origin(p, 20, 10);
    tavro::draw_scaled(p, pic, 0, 0, 49, 29, 120, 90);
    const std::vector<uint8_t> forward = display.flat;
    std::fill(display.flat.begin(), display.flat.end(), 0);
    tavro::set_draw_origin(p, 120, 90);
    tavro::draw_scaled(p, pic, 0, 0, 49, 29, 20, 10);
    EXPECT_EQ(display.flat, forward);
}

TEST_F(ScreenTest, OnePixelFillsTheScreenWithItsColour) {
    use(kModeM);
    // Colour 0x0B: planes 0, 1 and 3 hold a 1 in the top bit.
    const uint16_t pic = make_picture(1, 1, [](unsigned k, uint32_t) -> uint8_t { return (0x0B >> k) & 1 ? 0x80 : 0; });
    tavro::set_draw_origin(p, 0, 0);
    tavro::draw_scaled(p, pic, 0, 0, 0, 0, 639, 479);
    for (unsigned k = 0; k < 4; ++k)
        for (uint32_t i = 0; i < 38400; ++i) ASSERT_EQ(display.plane_byte(k, i), (0x0B >> k) & 1 ? 0xFF : 0) << k;
}

TEST_F(ScreenTest, SameSizeEqualsDrawWindow) {
    use(kModeA);
    const uint16_t pic = make_picture(320, 200, pattern);
    tavro::draw_window(p, pic);
    const std::vector<uint8_t> drawn = display.low;
    std::fill(display.low.begin(), display.low.end(), 0);
    tavro::set_draw_origin(p, 0, 0);
    tavro::draw_scaled(p, pic, 0, 0, 319, 199, 319, 199);
    EXPECT_EQ(display.low, drawn);
}

}  // namespace
}  // namespace screen_test
