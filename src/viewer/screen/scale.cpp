// Stretching or shrinking a Picture onto a screen rectangle by point sampling: 16.16 steps
// computed once, then per screen pixel one read per plane, and the pixel set as put_pixel sets it.
//
// put_pixel programs the adapter for every pixel (on an EGA or VGA eighteen register and memory
// accesses), which makes a full-screen scaled view in 1280 x 1024 take longer than a frame.
// Where a target line covers whole display bytes, those bytes go to the screen in one move per
// plane instead, holding exactly what the pixels would have left there; the pixels of partly
// covered bytes, and the rectangle's last pixel, still go through put_pixel, so that registers,
// latches, plane and bank end as the pixel-by-pixel drawing leaves them. Layouts where a byte
// written whole is not the same as its pixels written one by one (XOR drawing, the InColor
// card's colour-compare reads outside its own layout, the 64 KB EGA's chained planes) draw every
// pixel. The unchained 256-colour layout writes a pixel's byte whole in its plane: each plane's
// pixels of the line go in one move.
#include <array>
#include <cstdint>
#include <vector>

#include "viewer/program.h"
#include "viewer/formats/picture.h"
#include "viewer/screen/display.h"
#include "viewer/screen/picture_bytes.h"
#include "viewer/screen/screen.h"

namespace tavro {

namespace {

struct Step {
    uint16_t whole = 0;
    uint16_t fraction = 0;
};

Step step_of(uint16_t source, uint16_t target) {
    return Step{static_cast<uint16_t>(source / target),
                static_cast<uint16_t>((static_cast<uint32_t>(source % target) << 16) / target)};
}

// How the whole bytes of a target line reach display memory.
enum class Bytes : uint8_t {
    none,         // every pixel through put_pixel
    packed,       // one byte a pixel
    planar,       // EGA/VGA planes: one move per plane through the map mask
    unchained,    // 256 colours over four planes, pixel x in plane x % 4: a move per plane
    plane_steps,  // the plane select operation's planes (CGA, Hercules, PCjr, 64 KB EGA)
};

Bytes bytes_way(Program& p, uint16_t target_x, uint16_t target_y, uint32_t width, uint32_t height) {
    const CurrentMode& m = p.mode.current;
    const ScreenState& s = p.screen;
    if ((s.raster_op & 1) != 0) return Bytes::none;
    // Inside the line table and the lines' bytes; put_pixel's addressing of anything else is
    // left to put_pixel.
    if (uint32_t{target_y} + height > s.line_count || uint32_t{target_x} + width > uint32_t{s.screen_right} + 1u)
        return Bytes::none;
    if (m.mode_bits == 8) return s.plane_kind == 2 ? Bytes::unchained : Bytes::packed;
    // A 64 KB EGA chains its planes in pairs, and the latch sequence put_pixel writes does not
    // come down to the colour's bits there.
    if (s.plane_kind == 2) return m.mode_bits == 1 && !p.mode.adapters.ega_64k ? Bytes::planar : Bytes::none;
    // The InColor card with one plane selected at a time: a read gives that plane's bits as
    // the read/write colour's bit for the plane says (as they are, or inverted, and a write
    // stores them the same way round, or the plane's bits are fixed), so a whole byte stored
    // through the plane mask ends as its pixels stored one by one would leave it. Its other
    // modes read colour compares of all planes, and the InColor layout on another adapter
    // reaches planes the selection does not name: pixel by pixel.
    if (s.plane_kind == 4) return p.mode.adapters.incolor ? Bytes::plane_steps : Bytes::none;
    if (p.mode.adapters.incolor) return Bytes::none;
    return Bytes::plane_steps;
}

// Each plane's bit of a 16-colour pixel at the top of that plane's byte of a word: plane q's
// byte is bits 8q..8q+7. Shifting right by k places the pixel k of a byte.
constexpr uint32_t spread(uint8_t colour) {
    uint32_t word = 0;
    for (unsigned plane = 0; plane < 4; ++plane)
        if (colour & (1u << plane)) word |= 0x80u << (8 * plane);
    return word;
}

// Screen line y from column x on: `count` pixels of `colours`. `bytes` has room for the line.
void draw_line(Program& p, Bytes way, uint16_t x, uint16_t y, const uint8_t* colours, uint32_t count,
               std::vector<uint8_t>& bytes) {
    ScreenState& s = p.screen;
    const CurrentMode& m = p.mode.current;
    auto pixels = [&](uint32_t from, uint32_t to) {
        for (uint32_t i = from; i < to; ++i) {
            s.draw_colour = colours[i];
            put_pixel(p, static_cast<uint16_t>(x + i), y);
        }
    };
    const uint32_t per_byte = way == Bytes::packed || way == Bytes::unchained ? 1u : m.pixels_per_byte;
    // Pixels [whole_from, whole_to) of the line fill whole bytes.
    const uint32_t whole_from = way == Bytes::none ? count : (per_byte - x % per_byte) % per_byte;
    const uint32_t whole_to = whole_from + (count > whole_from ? (count - whole_from) / per_byte * per_byte : 0);
    if (whole_to <= whole_from) {
        pixels(0, count);
        return;
    }
    pixels(0, whole_from);
    const uint32_t byte_count = (whole_to - whole_from) / per_byte;
    const LineAddress at = line_address(p, y, static_cast<uint16_t>((x + whole_from) / per_byte));
    const uint8_t* first = colours + whole_from;
    switch (way) {
    case Bytes::packed:
        move_line(p, at, const_cast<uint8_t*>(first), byte_count, Direction::draw);
        break;
    case Bytes::planar: {
        // put_pixel clears the pixel in all four planes and sets it where the colour has a 1:
        // each plane's bit is its bit of the colour. The four planes' bytes are made in one
        // pass, plane q's line at bytes + q * byte_count.
        static constexpr auto kSpread = [] {
            std::array<uint32_t, 16> table{};
            for (unsigned c = 0; c < 16; ++c) table[c] = spread(static_cast<uint8_t>(c));
            return table;
        }();
        for (uint32_t b = 0; b < byte_count; ++b) {
            uint32_t word = 0;
            for (unsigned k = 0; k < 8; ++k) word |= kSpread[first[b * 8 + k] & 0x0F] >> k;
            for (unsigned plane = 0; plane < 4; ++plane)
                bytes[plane * byte_count + b] = static_cast<uint8_t>(word >> (8 * plane));
        }
        p.pc.disable_interrupts();
        display::set_register(p, display::kGraphics, display::kEnableSetReset, 0);
        display::set_register(p, display::kGraphics, display::kFunction, display::kFunctionReplace);
        for (unsigned plane = 0; plane < 4; ++plane) {
            display::set_map_mask(p, static_cast<uint8_t>(1u << plane));
            move_line(p, at, bytes.data() + plane * byte_count, byte_count, Direction::draw);
        }
        p.mode.current.current_plane = 0xFF;
        p.pc.enable_interrupts();
        break;
    }
    case Bytes::unchained:
        // put_pixel selects the pixel's plane through the map mask and writes its byte: every
        // fourth pixel of the line lies in one plane, in consecutive bytes.
        for (unsigned plane = 0; plane < 4; ++plane) {
            const uint32_t from = (plane + 4u - (x + whole_from) % 4u) % 4u;
            if (from >= byte_count) continue;
            const uint32_t n = (byte_count - from + 3u) / 4u;
            for (uint32_t k = 0; k < n; ++k) bytes[k] = first[from + 4 * k];
            display::set_map_mask(p, static_cast<uint8_t>(1u << plane));
            move_line(p, line_address(p, y, static_cast<uint16_t>((x + whole_from + from) / 4u)), bytes.data(), n,
                      Direction::draw);
        }
        p.mode.current.current_plane = 0xFF;
        break;
    case Bytes::plane_steps:
        select_first_plane(p);
        do {
            const unsigned shift = m.current_plane * m.mode_bits;
            for (uint32_t b = 0; b < byte_count; ++b) {
                uint8_t byte = 0;
                for (unsigned k = 0; k < per_byte; ++k)
                    byte = static_cast<uint8_t>((byte << m.mode_bits) | ((first[b * per_byte + k] >> shift) & m.pixel_mask));
                bytes[b] = byte;
            }
            move_line(p, at, bytes.data(), byte_count, Direction::draw);
        } while (select_next_plane(p));
        break;
    case Bytes::none:
        break;
    }
    pixels(whole_to, count);
}

void draw_scaled_lines(Program& p, uint16_t picture, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2,
                       uint16_t screen_x2, uint16_t screen_y2, bool by_pixels) {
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
    const uint16_t target_x = static_cast<uint16_t>(dx < ox ? dx : ox);
    const uint16_t target_y = static_cast<uint16_t>(dy < oy ? dy : oy);
    const uint16_t target_width = static_cast<uint16_t>((dx > ox ? dx - ox : ox - dx) + 1);
    const uint16_t target_height = static_cast<uint16_t>((dy > oy ? dy - oy : oy - dy) + 1);
    if (target_width == 0 || target_height == 0) return;
    const Step x_step = step_of(source_width, target_width);
    const Step y_step = step_of(source_height, target_height);
    const Bytes way = by_pixels ? Bytes::none : bytes_way(p, target_x, target_y, target_width, target_height);

    const unsigned shift = m.pixels_per_byte_shift;
    const unsigned index_mask = m.pixels_per_byte - 1u;
    const uint32_t bytes_per_line = static_cast<uint16_t>(pic.width + m.pixels_per_byte - 1) >> shift;
    const uint32_t plane_bytes = ((bytes_per_line * pic.height + 15) / 16) * 16;
    const unsigned planes = m.mode_planes_minus_1 + 1u;

    std::vector<uint8_t> colours(target_width), bytes(target_width * 4u);
    const uint16_t saved_colour = s.draw_colour;
    // Sampling starts at pixel x1 itself, also when it is not the first of its byte.
    int64_t line_start = static_cast<int64_t>(bytes_per_line) * y1 + (x1 >> shift);
    const uint32_t first_pixel = x1 & index_mask;
    uint16_t line_accumulator = 0;
    // Per target column: the sampled pixel's byte in its source line, and the shift that brings
    // the pixel to the low bits.
    std::vector<uint32_t> column_byte(target_width);
    std::vector<uint8_t> column_rotate(target_width);
    {
        uint32_t pixel = first_pixel;  // source pixel counted from the first byte sampled
        uint16_t column_accumulator = 0;
        for (uint32_t i = 0; i < target_width; ++i) {
            column_byte[i] = pixel >> shift;
            column_rotate[i] = static_cast<uint8_t>((index_mask - (pixel & index_mask)) * m.mode_bits);
            const uint32_t sum = static_cast<uint32_t>(column_accumulator) + x_step.fraction;
            column_accumulator = static_cast<uint16_t>(sum);
            pixel += x_step.whole + (sum >> 16);
        }
    }
    const int64_t last_plane_at = static_cast<int64_t>(planes - 1) * plane_bytes + column_byte[target_width - 1];
    int64_t sampled_line = -1;  // the source line `colours` holds
    for (uint32_t j = 0; j < target_height; ++j) {
        if (line_start != sampled_line) {
            // A line of the screen that shows the same source line as the one before shows the
            // same colours.
            sampled_line = line_start;
            const bool inside = block.contains(line_start) && block.contains(line_start + last_plane_at);
            for (uint32_t i = 0; i < target_width; ++i) {
                const int64_t position = line_start + column_byte[i];
                const unsigned rotate = column_rotate[i];
                uint16_t colour = 0;
                for (int plane = static_cast<int>(planes) - 1; plane >= 0; --plane) {
                    const int64_t at = position + static_cast<int64_t>(plane) * plane_bytes;
                    const uint8_t byte = inside || block.contains(at) ? block.base[at] : 0;
                    colour = static_cast<uint16_t>((colour << m.mode_bits) | ((byte >> rotate) & m.pixel_mask));
                }
                colours[i] = static_cast<uint8_t>(colour);  // put_pixel sets the low byte of draw_colour
            }
        }
        const uint16_t y = static_cast<uint16_t>(target_y + j);
        // The rectangle's last pixel is drawn on its own, last.
        const bool last_line = j + 1 == target_height;
        draw_line(p, way, target_x, y, colours.data(), target_width - (last_line ? 1u : 0u), bytes);
        if (last_line) {
            s.draw_colour = colours[target_width - 1];
            put_pixel(p, static_cast<uint16_t>(target_x + target_width - 1), y);
        }
        const uint32_t sum = static_cast<uint32_t>(line_accumulator) + y_step.fraction;
        line_accumulator = static_cast<uint16_t>(sum);
        const uint32_t advance = y_step.whole + (sum >> 16);
        for (uint32_t k = 0; k < advance; ++k) line_start += bytes_per_line;
    }
    s.draw_colour = saved_colour;
}

}  // namespace

void draw_scaled(Program& p, uint16_t picture, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2,
                 uint16_t screen_x2, uint16_t screen_y2) {
    draw_scaled_lines(p, picture, x1, y1, x2, y2, screen_x2, screen_y2, false);
}

void draw_scaled_by_pixels(Program& p, uint16_t picture, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2,
                           uint16_t screen_x2, uint16_t screen_y2) {
    draw_scaled_lines(p, picture, x1, y1, x2, y2, screen_x2, screen_y2, true);
}

}  // namespace tavro
