// Stretching or shrinking a Picture onto a screen rectangle by point sampling: 16.16 steps
// computed once, then per screen pixel one read per plane and one put_pixel.
#include <cstdint>

#include "program.h"
#include "formats/picture.h"
#include "screen/picture_bytes.h"
#include "screen/screen.h"

namespace tavro {

namespace {

// A 16.16 step: `whole` source pixels per target pixel plus `fraction` in 65536ths.
struct Step {
    uint16_t whole = 0;
    uint16_t fraction = 0;
};

// For 320 source over 200 target: whole 1, fraction (120 << 16) / 200 = 39321, about 0.6; the
// caller rules out a zero target first.
Step step_of(uint16_t source, uint16_t target) {
    return Step{static_cast<uint16_t>(source / target),
                static_cast<uint16_t>((static_cast<uint32_t>(source % target) << 16) / target)};
}

}  // namespace

void draw_scaled(Program& p, uint16_t picture, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2,
                 uint16_t screen_x2, uint16_t screen_y2) {
    if (picture == 0) return;
    const Picture pic = p.near_ref<Picture>(picture);
    if (pic.data == 0) return;
    const PictureBytes block = picture_bytes(p, pic);
    const CurrentMode& m = p.mode.current;
    ScreenState& s = p.screen;

    const uint16_t source_width = static_cast<uint16_t>(x2 - x1 + 1);
    const uint16_t source_height = static_cast<uint16_t>(y2 - y1 + 1);
    const int16_t dx = static_cast<int16_t>(screen_x2);
    const int16_t dy = static_cast<int16_t>(screen_y2);
    const int16_t ox = static_cast<int16_t>(s.draw_x);
    const int16_t oy = static_cast<int16_t>(s.draw_y);
    // The rectangle spans the draw position and (screen_x2, screen_y2), compared as signed 16-bit
    // values, inclusive: draw_x 10 and screen_x2 4 give x 4, width 7.
    const uint16_t target_x = static_cast<uint16_t>(dx < ox ? dx : ox);
    const uint16_t target_y = static_cast<uint16_t>(dy < oy ? dy : oy);
    const uint16_t target_width = static_cast<uint16_t>((dx > ox ? dx - ox : ox - dx) + 1);
    const uint16_t target_height = static_cast<uint16_t>((dy > oy ? dy - oy : oy - dy) + 1);
    // A span of 65536 wraps the width to zero and draws nothing.
    if (target_width == 0 || target_height == 0) return;
    const Step x_step = step_of(source_width, target_width);
    const Step y_step = step_of(source_height, target_height);

    const unsigned shift = m.pixels_per_byte_shift;
    const unsigned index_mask = m.pixels_per_byte - 1u;
    // Rows round up to whole bytes and each plane to a multiple of 16 bytes, planes stored one
    // after another: width 13 at 8 pixels per byte is 2 bytes a line, so 5 lines fill one 16-byte
    // plane.
    const uint32_t bytes_per_line = static_cast<uint16_t>(pic.width + m.pixels_per_byte - 1) >> shift;
    const uint32_t plane_bytes = ((bytes_per_line * pic.height + 15) / 16) * 16;
    const unsigned planes = m.mode_planes_minus_1 + 1u;

    const uint16_t saved_colour = s.draw_colour;
    // Sampling starts at pixel x1 itself, also when it is not the first of its byte.
    int64_t line_start = static_cast<int64_t>(bytes_per_line) * y1 + (x1 >> shift);
    const uint32_t first_pixel = x1 & index_mask;
    uint16_t line_accumulator = 0;
    for (uint32_t j = 0; j < target_height; ++j) {
        uint32_t pixel = first_pixel;  // source pixel counted from the first byte sampled
        uint16_t column_accumulator = 0;
        for (uint32_t i = 0; i < target_width; ++i) {
            const int64_t position = line_start + (pixel >> shift);
            // The first pixel of a byte sits in its highest bits: with 4-bit pixels, pixel 0
            // shifts right by 4 and pixel 1 by 0.
            const unsigned rotate = (index_mask - (pixel & index_mask)) * m.mode_bits;
            uint16_t colour = 0;
            // Planes are read from the highest down and shifted in, so plane 0 ends in the lowest
            // bits; bytes outside the block read as 0.
            for (int plane = static_cast<int>(planes) - 1; plane >= 0; --plane) {
                const int64_t at = position + static_cast<int64_t>(plane) * plane_bytes;
                const uint8_t byte = block.contains(at) ? block.base[at] : 0;
                colour = static_cast<uint16_t>((colour << m.mode_bits) | ((byte >> rotate) & m.pixel_mask));
            }
            // put_pixel takes its colour from draw_colour, which is restored after the loop.
            s.draw_colour = colour;
            put_pixel(p, static_cast<uint16_t>(target_x + i), static_cast<uint16_t>(target_y + j));
            // Carry out of the 16-bit accumulator adds one pixel: at step 1 + 39321/65536 the
            // sampled columns go 0, 1, 3, and so on.
            const uint32_t sum = static_cast<uint32_t>(column_accumulator) + x_step.fraction;
            column_accumulator = static_cast<uint16_t>(sum);
            pixel += x_step.whole + (sum >> 16);
        }
        const uint32_t sum = static_cast<uint32_t>(line_accumulator) + y_step.fraction;
        line_accumulator = static_cast<uint16_t>(sum);
        // Rows advance the same way, whole byte lines at a time in 64-bit arithmetic.
        const uint32_t advance = y_step.whole + (sum >> 16);
        for (uint32_t k = 0; k < advance; ++k) line_start += bytes_per_line;
    }
    s.draw_colour = saved_colour;
}

}  // namespace tavro
