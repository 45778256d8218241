// Picture-to-screen transfers, rectangle fills and single pixels in each memory layout.
#include <gtest/gtest.h>

#include <vector>

#include "fixture.h"

namespace screen_test {
namespace {

// A byte pattern that differs between neighbouring bytes, lines and planes.
uint8_t pattern(unsigned plane, uint32_t i) { return static_cast<uint8_t>(i * 7 + i / 251 + plane * 61 + 1); }

std::vector<uint16_t> banks_selected;
void record_bank(tavro::Program&, uint16_t bank) { banks_selected.push_back(bank); }

TEST_F(ScreenTest, BankedDrawPlacesEveryLineAndGrabGivesItBack) {
    use(kModeS);
    const uint16_t pic = make_picture(640, 480, pattern);
    banks_selected.clear();
    p.video.chipset.bank_routine = record_bank;
    tavro::draw_window(p, pic);
    // From the bottom line up: bank 4, then at each of the four lines that cross a 64 KB
    // boundary the lower bank, the upper bank for the rest of the line, and the lower again.
    EXPECT_EQ(banks_selected, (std::vector<uint16_t>{4, 3, 4, 3, 2, 3, 2, 1, 2, 1, 0, 1, 0}));
    // Screen line y holds picture line y; its linear address counts from the top line.
    for (uint32_t y = 0; y < 480; ++y)
        for (uint32_t x = 0; x < 640; x += 1)
            ASSERT_EQ(display.flat[(479 - y) * 640 + x], pattern(0, y * 640 + x)) << x << "," << y;

    // Two such Pictures do not fit in conventional memory: grab into the same one, cleared.
    const std::vector<uint8_t> drawn(plane_bytes(pic, 0), plane_bytes(pic, 0) + 640 * 480);
    tavro::fill_picture(p, pic, 0);
    tavro::grab_window(p, pic);
    EXPECT_EQ(0, std::memcmp(plane_bytes(pic, 0), drawn.data(), 640 * 480));
}

// The unchained layout with a window that starts inside a byte and a Picture scrolled to the
// right: screen pixel x of a window line shows the Picture byte x - window_left of its line, in
// hardware plane x % 4 at byte x / 4; Picture bytes past the Picture's block leave the screen as
// it was. The grab gives the drawn bytes back.
TEST_F(ScreenTest, UnchainedDrawAndGrabTakeEveryFourthByteToItsPlane) {
    struct Case {
        uint16_t width, height, x_origin, window_left;
    };
    for (const Case& c : {Case{360, 480, 0, 2}, Case{100, 50, 40, 0}, Case{100, 50, 13, 3}}) {
        const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) + " from " +
                                 std::to_string(c.x_origin) + " at " + std::to_string(c.window_left);
        use(kModeW);
        for (int k = 0; k < 4; ++k) std::fill(display.planes[k].begin(), display.planes[k].end(), 0xEE);
        const uint16_t pic = make_picture(c.width, c.height, pattern);
        picture(pic).x_origin = c.x_origin;
        const uint32_t block = picture(pic).plane_paragraphs * 16u;
        const uint8_t* bytes = tavro::far_ptr(p, picture(pic).data, 0, block);
        ASSERT_EQ(tavro::set_window(p, c.window_left, 0, 359, 479), 0);
        tavro::draw_window(p, pic);
        const uint32_t count = std::min<uint32_t>(360u - c.window_left, c.width) / 4 * 4;
        for (uint32_t y = 0; y < c.height; ++y)
            for (uint32_t x = 0; x < 360; ++x) {
                const uint32_t address = (479 - y) * 90 + x / 4;
                const int64_t i = static_cast<int64_t>(x) - c.window_left;
                const int64_t position = static_cast<int64_t>(y) * c.width + c.x_origin + i;
                const bool drawn = i >= 0 && i < count && position < block;
                ASSERT_EQ(display.plane_byte(x % 4, address), drawn ? bytes[position] : 0xEE) << what << ": " << x << "," << y;
            }
        std::vector<uint8_t> drawn(bytes, bytes + block);
        std::fill(plane_bytes(pic, 0), plane_bytes(pic, 0) + uint32_t{c.width} * c.height, 0);
        tavro::grab_window(p, pic);
        for (uint32_t y = 0; y < c.height; ++y)
            for (uint32_t i = 0; i < count; ++i) {
                const uint32_t position = y * c.width + c.x_origin + i;
                if (position < uint32_t{c.width} * c.height) {
                    ASSERT_EQ(bytes[position], drawn[position]) << what << ": " << i << "," << y;
                }
            }
        EXPECT_EQ(p.mode.current.current_plane, 0xFF);
    }
}

TEST_F(ScreenTest, SmallPictureFillsOnlyItsOwnCorner) {
    use(kModeC);
    std::fill(display.low.begin(), display.low.end(), 0xAA);
    const uint16_t pic = make_picture(20, 10, [](unsigned, uint32_t) -> uint8_t { return 0x0F; });
    tavro::draw_window(p, pic);
    for (uint16_t y = 0; y < 200; ++y)
        for (uint32_t c = 0; c < 80; ++c) {
            // 20 pixels are three bytes, copied whole.
            const bool inside = y < 10 && c < 3;
            ASSERT_EQ(low_byte(kModeC, y, c), inside ? 0x0F : 0xAA) << c << "," << y;
        }
}

TEST_F(ScreenTest, HorizontalOriginStartsAtItsByte) {
    use(kModeC);
    const uint16_t pic = make_picture(640, 200, pattern);
    picture(pic).x_origin = 13;
    picture(pic).y_origin = 2;
    tavro::draw_window(p, pic);
    // x_origin 13 with eight pixels per byte starts at picture byte 1.
    EXPECT_EQ(low_byte(kModeC, 0, 0), pattern(0, 2 * 80 + 1));
    EXPECT_EQ(low_byte(kModeC, 0, 78), pattern(0, 2 * 80 + 79));
    EXPECT_EQ(low_byte(kModeC, 197, 0), pattern(0, 199 * 80 + 1));
    EXPECT_EQ(low_byte(kModeC, 198, 0), 0);  // past the picture's top

    // The same in a 16-colour planar mode, in every plane.
    use(kModeM);
    const uint16_t planar = make_picture(640, 480, pattern);
    picture(planar).x_origin = 13;
    tavro::draw_window(p, planar);
    for (unsigned k = 0; k < 4; ++k) {
        EXPECT_EQ(display.plane_byte(k, 479 * 80 + 0), pattern(k, 1)) << k;
        EXPECT_EQ(display.plane_byte(k, 479 * 80 + 78), pattern(k, 79)) << k;
    }
}

TEST_F(ScreenTest, UnchainedLayoutSpreadsPixelsOverPlanes) {
    use(kModeW);
    const uint16_t pic = make_picture(360, 480, pattern);
    ASSERT_EQ(tavro::set_window(p, 1, 0, 359, 479), 0);
    tavro::draw_window(p, pic);
    const uint32_t top = 479u * 90;  // byte address of the bottom line
    // Picture pixel 0 goes to plane 1 at byte 0; pixel 3 to plane 0 at byte 1.
    EXPECT_EQ(display.plane_byte(1, top + 0), pattern(0, 0));
    EXPECT_EQ(display.plane_byte(2, top + 0), pattern(0, 1));
    EXPECT_EQ(display.plane_byte(3, top + 0), pattern(0, 2));
    EXPECT_EQ(display.plane_byte(0, top + 1), pattern(0, 3));
    EXPECT_EQ(display.plane_byte(1, top + 1), pattern(0, 4));

    // With the whole screen as window every pixel lands at (x mod 4, x / 4), and grabbing
    // gives the picture back.
    tavro::push_full_window(p);
    tavro::draw_window(p, pic);
    for (uint32_t y = 0; y < 480; y += 7)
        for (uint32_t x = 0; x < 360; ++x)
            ASSERT_EQ(display.plane_byte(x % 4, (479 - y) * 90 + x / 4), pattern(0, y * 360 + x)) << x << "," << y;
    const uint16_t copy = tavro::new_screen_picture(p, 360, 480);
    tavro::grab_window(p, copy);
    EXPECT_EQ(0, std::memcmp(plane_bytes(copy, 0), plane_bytes(pic, 0), 360 * 480));
}

TEST_F(ScreenTest, PlanarDrawAndGrabGoPlaneByPlane) {
    use(kModeM);
    const uint16_t pic = make_picture(640, 480, pattern);
    tavro::draw_window(p, pic);
    for (unsigned k = 0; k < 4; ++k)
        for (uint32_t y = 0; y < 480; y += 5)
            for (uint32_t c = 0; c < 80; ++c)
                ASSERT_EQ(display.plane_byte(k, (479 - y) * 80 + c), pattern(k, y * 80 + c));
    const uint16_t copy = tavro::new_screen_picture(p, 640, 480);
    tavro::grab_window(p, copy);
    for (unsigned k = 0; k < 4; ++k)
        EXPECT_EQ(0, std::memcmp(plane_bytes(copy, k), plane_bytes(pic, k), 80 * 480)) << "plane " << k;
}

TEST_F(ScreenTest, PictureWithFewerPlanesThanTheScreenStaysInsideItsBlock) {
    use(kModeM);
    // A one-plane Picture read as four planes: the missing planes are left alone.
    const uint16_t pic = tavro::picture_new(p, 640, 480, 1, 0);
    ASSERT_NE(pic, 0);
    std::memset(plane_bytes(pic, 0), 0x5A, 80 * 480);
    tavro::draw_window(p, pic);
    EXPECT_EQ(display.plane_byte(0, 0), 0x5A);
    EXPECT_EQ(display.plane_byte(1, 0), 0x00);
    tavro::grab_window(p, pic);
    EXPECT_EQ(plane_bytes(pic, 0)[0], 0x5A);
}

TEST_F(ScreenTest, FillRectangleEdges) {
    use(kModeC);
    // One pixel in a two-colour mode: the top bit of one byte.
    p.screen.draw_colour = 1;
    tavro::fill_rectangle(p, 0, 0, 0, 0);
    EXPECT_EQ(low_byte(kModeC, 0, 0), 0x80);
    EXPECT_EQ(low_byte(kModeC, 0, 1), 0x00);
    EXPECT_EQ(low_byte(kModeC, 1, 0), 0x00);
    std::fill(display.low.begin(), display.low.end(), 0xFF);
    p.screen.draw_colour = 0;
    tavro::fill_rectangle(p, 0, 0, 0, 0);
    EXPECT_EQ(low_byte(kModeC, 0, 0), 0x7F);

    // Corners in either order fill the same pixels: 2 bits per pixel, edges inside bytes.
    use(kModeA);
    auto filled = [&](uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2) {
        std::fill(display.low.begin(), display.low.end(), 0);
        p.screen.draw_colour = 2;
        tavro::fill_rectangle(p, x1, y1, x2, y2);
        return display.low;
    };
    const std::vector<uint8_t> forward = filled(5, 3, 18, 9);
    EXPECT_EQ(filled(18, 9, 5, 3), forward);
    for (uint16_t y = 0; y < 12; ++y)
        for (uint16_t x = 0; x < 24; ++x) {
            const uint8_t byte = low_byte(kModeA, y, x / 4u);
            const unsigned value = (byte >> (6 - 2 * (x % 4))) & 3;
            const bool inside = x >= 5 && x <= 18 && y >= 3 && y <= 9;
            ASSERT_EQ(value, inside ? 2u : 0u) << x << "," << y;
        }
}

TEST_F(ScreenTest, FillRectangleInPlanarModes) {
    use(kModeM);
    // Whole bytes: set/reset writes every plane at once and is switched off afterwards.
    p.screen.draw_colour = 0x0A;
    tavro::fill_rectangle(p, 8, 0, 23, 1);
    for (unsigned k = 0; k < 4; ++k) {
        const uint8_t expected = (0x0A >> k) & 1 ? 0xFF : 0x00;
        EXPECT_EQ(display.plane_byte(k, 479 * 80 + 1), expected);
        EXPECT_EQ(display.plane_byte(k, 479 * 80 + 2), expected);
        EXPECT_EQ(display.plane_byte(k, 479 * 80 + 0), 0);
        EXPECT_EQ(display.plane_byte(k, 479 * 80 + 3), 0);
    }
    EXPECT_EQ(display.gc[1], 0);
    EXPECT_EQ(p.mode.current.current_plane, 0xFF);

    // Partial bytes go plane by plane.
    p.screen.draw_colour = 0x05;
    tavro::fill_rectangle(p, 3, 10, 12, 10);
    const uint32_t line = (479 - 10) * 80;
    for (unsigned k = 0; k < 4; ++k) {
        const uint8_t bit = (0x05 >> k) & 1;
        EXPECT_EQ(display.plane_byte(k, line + 0), bit ? 0x1F : 0x00) << k;
        EXPECT_EQ(display.plane_byte(k, line + 1), bit ? 0xF8 : 0x00) << k;
    }

    // The unchained layout fills every fourth column per hardware plane.
    use(kModeW);
    p.screen.draw_colour = 0x77;
    tavro::fill_rectangle(p, 1, 0, 6, 0);
    const uint32_t bottom = 479 * 90;
    for (uint32_t x = 0; x < 10; ++x)
        EXPECT_EQ(display.plane_byte(x % 4, bottom + x / 4), x >= 1 && x <= 6 ? 0x77 : 0) << x;
}

struct PixelCase {
    const char* name;
    Layout layout;
    uint16_t x, y;
    uint8_t colour;
};

class PutPixel : public ScreenTest, public ::testing::WithParamInterface<PixelCase> {};

TEST_P(PutPixel, SetsOnlyThatPixelAndXorTwiceRestores) {
    const PixelCase& c = GetParam();
    use(c.layout);
    // Neighbours on a busy background must keep their colours.
    p.screen.draw_colour = c.layout.letter == 'W' || c.layout.bits == 8 ? 0x33 : 1;
    tavro::fill_rectangle(p, 0, 0, 15, 3);
    std::vector<unsigned> before;
    for (uint16_t y = 0; y < 4; ++y)
        for (uint16_t x = 0; x < 16; ++x) before.push_back(pixel_at(c.layout, x, y));

    p.screen.draw_colour = c.colour;
    tavro::put_pixel(p, c.x, c.y);
    for (uint16_t y = 0; y < 4; ++y)
        for (uint16_t x = 0; x < 16; ++x) {
            const unsigned expected = x == c.x && y == c.y ? c.colour : before[y * 16u + x];
            ASSERT_EQ(pixel_at(c.layout, x, y), expected) << x << "," << y;
        }

    // XOR with the brightest colour inverts the pixel; twice puts it back.
    p.screen.raster_op = 1;
    p.screen.draw_colour = p.mode.current.max_colour;
    tavro::put_pixel(p, c.x, c.y);
    EXPECT_EQ(pixel_at(c.layout, c.x, c.y), c.colour ^ p.mode.current.max_colour);
    EXPECT_EQ(pixel_at(c.layout, c.x + 1, c.y), before[c.y * 16u + c.x + 1]);
    tavro::put_pixel(p, c.x, c.y);
    EXPECT_EQ(pixel_at(c.layout, c.x, c.y), c.colour);
}

INSTANTIATE_TEST_SUITE_P(Layouts, PutPixel,
                         ::testing::Values(PixelCase{"cga2", kModeC, 9, 2, 0},      //
                                           PixelCase{"cga4", kModeA, 6, 1, 2},      //
                                           PixelCase{"pcjr16", kModeB, 5, 3, 9},    //
                                           PixelCase{"hercules", kModeH, 7, 0, 0},  //
                                           PixelCase{"ega16", kModeM, 10, 2, 0x0C}, //
                                           PixelCase{"packed256", kModeS, 11, 1, 0xC4},
                                           PixelCase{"unchained", kModeW, 6, 2, 0x9E}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScreenTest, NewScreenPictureAndFillPicture) {
    use(kModeM);
    const uint16_t pic = tavro::new_screen_picture(p, 100, 3);
    ASSERT_NE(pic, 0);
    EXPECT_EQ(picture(pic).bits, 1);
    EXPECT_EQ(picture(pic).planes_minus_1, 3);
    for (unsigned k = 0; k < 4; ++k)
        for (uint32_t i = 0; i < 13 * 3; ++i) ASSERT_EQ(plane_bytes(pic, k)[i], 0);
    tavro::fill_picture(p, pic, 5);
    for (unsigned k = 0; k < 4; ++k) EXPECT_EQ(plane_bytes(pic, k)[38], (5 >> k) & 1 ? 0xFF : 0x00);

    use(kModeA);
    const uint16_t band = tavro::new_screen_picture(p, 8, 1);
    tavro::fill_picture(p, band, 2);
    EXPECT_EQ(plane_bytes(band, 0)[0], 0xAA);
    EXPECT_EQ(plane_bytes(band, 0)[1], 0xAA);
}

TEST_F(ScreenTest, PutPictureRestoresAGrabbedTextScreen) {
    use(kText80);
    for (uint32_t i = 0; i < 4000; ++i) display.low[0x8000 + i] = pattern(0, i);
    const uint16_t saved = tavro::new_screen_picture(p, 160, 25);
    tavro::grab_window(p, saved);
    for (uint32_t i = 0; i < 4000; ++i) display.low[0x8000 + i] = 0;
    tavro::set_draw_origin(p, p.screen.window_left, p.screen.window_bottom);
    tavro::put_picture(p, saved);
    for (uint32_t i = 0; i < 4000; ++i) ASSERT_EQ(display.low[0x8000 + i], pattern(0, i)) << i;
}

TEST_F(ScreenTest, PutPictureAtTheDrawingOrigin) {
    use(kModeM);
    const uint16_t pic = make_picture(16, 2, pattern);
    picture(pic).x_origin = 8;
    tavro::set_draw_origin(p, 16, 100);
    tavro::put_picture(p, pic);
    for (unsigned k = 0; k < 4; ++k) {
        EXPECT_EQ(display.plane_byte(k, (479 - 100) * 80 + 3), pattern(k, 0));
        EXPECT_EQ(display.plane_byte(k, (479 - 101) * 80 + 4), pattern(k, 3));
    }
    // Placed off the top of the screen, the lines past the table are left out.
    tavro::set_draw_origin(p, 0, 479);
    tavro::put_picture(p, pic);
    EXPECT_EQ(display.plane_byte(0, 0 + 1), pattern(0, 0));
}

TEST_F(ScreenTest, PutPictureSplitsALineAtTheEndOfTheWindow) {
    use(kModeS);
    const uint16_t pic = make_picture(640, 2, pattern);
    tavro::set_draw_origin(p, 0, 479 - 103);  // its top line starts 256 bytes before 64 KB
    tavro::put_picture(p, pic);
    for (uint32_t line = 0; line < 2; ++line)
        for (uint32_t x = 0; x < 640; ++x)
            ASSERT_EQ(display.flat[(102 + 1 - line) * 640 + x], pattern(0, line * 640 + x)) << x;
}

TEST_F(ScreenTest, NoPixelDataDrawsNothing) {
    use(kModeS);
    const uint16_t pic = make_picture(4, 4, pattern);
    picture(pic).data = 0;
    tavro::draw_window(p, pic);
    tavro::put_picture(p, pic);
    tavro::draw_window(p, 0);
    EXPECT_EQ(display.flat[479 * 640], 0);
}

}  // namespace
}  // namespace screen_test

namespace screen_test {
namespace {

// Pictures in another pixel format, or scrolled far outside themselves, are read as the mode's
// format; every byte moved must still lie inside the Picture's own block.
TEST_F(ScreenTest, ForeignAndMisplacedPicturesStayInsideTheirBlock) {
    struct Odd {
        const char* name;
        Layout layout;
        uint16_t width, height;
        uint8_t bits, planes_minus_1;
        int16_t x_origin, y_origin;
    };
    const Odd cases[] = {
        {"one_bit_in_256_colours", kModeS, 8, 1, 1, 0, 0, 0},
        {"one_plane_in_16_colours", kModeV, 64, 3, 1, 0, 0, 0},
        {"far_right", kModeM, 640, 480, 1, 3, 32767, 0},
        {"far_up", kModeS, 16, 16, 8, 0, 0, 32767},
        {"below_and_left", kModeW, 360, 20, 8, 0, -32768, -32768},
        {"text_as_cga", kModeA, 160, 25, 8, 0, 0, 0},
    };
    for (const Odd& c : cases) {
        SCOPED_TRACE(c.name);
        use(c.layout);
        uint16_t pic = tavro::picture_new(p, c.width, c.height, c.bits, c.planes_minus_1);
        ASSERT_NE(pic, 0);
        picture(pic).x_origin = c.x_origin;
        picture(pic).y_origin = c.y_origin;
        tavro::draw_window(p, pic);
        tavro::grab_window(p, pic);
        tavro::set_draw_origin(p, 0, 0);
        tavro::put_picture(p, pic);
        tavro::draw_scaled(p, pic, 0, 0, static_cast<uint16_t>(c.width - 1), static_cast<uint16_t>(c.height - 1), 63, 47);
        tavro::fill_picture(p, pic, 0xFF);
        tavro::picture_free(p, pic);
    }
}

}  // namespace
}  // namespace screen_test
