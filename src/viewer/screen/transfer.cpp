// Moving pixels between Pictures and display memory.
//
// transfer_window is the viewer's hot path: for each plane, for each window line from the
// bottom up, one table lookup gives the line's address, the bank is switched only when it
// changes, and the visible part of the Picture line is copied as bytes (split where the line
// runs past the end of the 64 KB window). The unchained 256-colour layout instead copies every
// fourth Picture byte per hardware plane. put_picture, fill_rectangle and put_pixel address the
// screen the same way; none of them converts pixel formats.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "viewer/program.h"
#include "viewer/formats/picture.h"
#include "viewer/screen/display.h"
#include "viewer/screen/picture_bytes.h"
#include "viewer/screen/screen.h"

namespace tavro {

namespace {

// Size of the display window in one bank; move_line splits a transfer at this boundary and
// continues at offset 0 of the next bank.
constexpr uint32_t kWindowBytes = 0x10000;

// True when each byte holds one pixel and plane_kind is 2: four neighbouring pixels then share one
// byte address, one per hardware plane, so callers pick the plane with the map mask instead of
// select_plane.
bool unchained_layout(Program& p) {
    return p.mode.current.pixels_per_byte_shift == 0 && p.screen.plane_kind == 2;
}

// The screen byte `index` bytes after a line address, with the bank it lies in selected.
uint16_t reach(Program& p, LineAddress at, uint32_t index) {
    // An offset past 0xFFFF carries into the bank number: at.offset 0xFFF0 with index 0x20 gives
    // 0x10010, so bank at.bank + 1 is selected and 0x0010 is returned.
    const uint32_t offset = at.offset + index;
    use_bank(p, static_cast<uint16_t>(at.bank + (offset >> 16)));
    return static_cast<uint16_t>(offset);
}

// A pixel value repeated across a byte.
uint8_t repeat_pixel(Program& p, uint8_t value) {
    const CurrentMode& m = p.mode.current;
    uint8_t byte = 0;
    // Shifts the value in once per pixel of the byte: with 2 bits and 4 pixels per byte, value 1
    // gives 0x55 and value 3 gives 0xFF. The value must already be masked to mode_bits.
    for (unsigned i = 0; i < m.pixels_per_byte; ++i) byte = static_cast<uint8_t>((byte << m.mode_bits) | value);
    return byte;
}

void fill_unchained(Program& p, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2) {
    // Four pixels share a byte address, one per hardware plane: each plane takes every fourth
    // column of the rectangle.
    const uint8_t colour = static_cast<uint8_t>(p.screen.draw_colour);
    for (uint32_t y = y1; y <= y2; ++y) {
        for (uint32_t plane = 0; plane < 4; ++plane) {
            // First column at or after x1 whose x % 4 equals this plane; the unsigned wrap is
            // harmless because of the & 3. For x1 = 5, plane 0 starts at 8 and plane 1 at 5.
            uint32_t x = x1 + ((plane - x1 % 4) & 3);
            if (x > x2) continue;
            display::set_map_mask(p, static_cast<uint8_t>(1u << plane));
            for (; x <= x2; x += 4) {
                const LineAddress at = line_address(p, static_cast<uint16_t>(y), static_cast<uint16_t>(x / 4));
                use_bank(p, at.bank);
                display::write(p, at.offset, colour);
            }
        }
    }
    // The map mask was changed directly rather than through select_plane, so current_plane is set
    // to 0xFF and no longer names a plane as the one in force.
    p.mode.current.current_plane = 0xFF;
}

}  // namespace

// Only one split is made, so count must not run past the end of the following bank. For offset
// 0xFF00 and count 0x300, 0x100 bytes go to at.bank and 0x200 to offset 0 of at.bank + 1.
void move_line(Program& p, LineAddress at, uint8_t* host, uint32_t count, Direction direction) {
    uint32_t first = count;
    if (at.offset + count > kWindowBytes) first = kWindowBytes - at.offset;
    use_bank(p, at.bank);
    if (direction == Direction::draw) display::copy_to(p, at.offset, host, first);
    else display::copy_from(p, at.offset, host, first);
    if (first < count) {
        use_bank(p, static_cast<uint16_t>(at.bank + 1));
        if (direction == Direction::draw) display::copy_to(p, 0, host + first, count - first);
        else display::copy_from(p, 0, host + first, count - first);
    }
}

// A zero handle or a Picture without data leaves the screen and the Picture untouched.
void transfer_window(Program& p, uint16_t picture, Direction direction) {
    if (picture == 0) return;
    const Picture pic = p.near_ref<Picture>(picture);
    if (pic.data == 0) return;
    const PictureBytes block = picture_bytes(p, pic);
    const CurrentMode& m = p.mode.current;
    const ScreenState& s = p.screen;

    const unsigned shift = m.pixels_per_byte_shift;
    const uint32_t bytes_per_line = static_cast<uint16_t>(pic.width + m.pixel_index_mask) >> shift;
    // Lines and bytes per line are each the smaller of the window's size and the Picture's, so a
    // small Picture covers only the window's lower left part.
    const uint32_t lines = std::min<uint32_t>(static_cast<uint16_t>(s.window_top - s.window_bottom + 1), pic.height);
    uint32_t count = std::min<uint32_t>(static_cast<uint16_t>(s.window_right - s.window_left + 1) >> shift,
                                        bytes_per_line);
    // Each plane's block is rounded up to whole 16-byte paragraphs: 40 bytes per line over 3 lines
    // gives 120, rounded to 128.
    const uint32_t plane_bytes = ((bytes_per_line * pic.height + 15) / 16) * 16;
    // The first byte moved lies y_origin lines up and x_origin pixels into the Picture; positions
    // outside its block are dropped later by clip and contains.
    int64_t plane_start = static_cast<int64_t>(pic.y_origin) * bytes_per_line + (pic.x_origin >> shift);

    uint16_t column = static_cast<uint16_t>(s.window_left >> shift);
    const bool unchained = unchained_layout(p);
    uint8_t first_hardware_plane = 0;
    // In the unchained layout count is bytes per hardware plane. For window_left 6 and 80 pixels,
    // each of the four passes moves 20 bytes, starting at screen column 1 in hardware plane 2.
    if (unchained) {
        count /= 4;
        column = static_cast<uint16_t>(s.window_left / 4);
        first_hardware_plane = static_cast<uint8_t>(s.window_left % 4);
    }
    // Scratch line for collecting every fourth Picture byte; only the unchained path uses it.
    std::vector<uint8_t> gathered(unchained ? count : 0);

    // Planar modes run this loop once per plane; the unchained layout leaves after one run because
    // its passes reach all four hardware planes through the map mask.
    select_first_plane(p);
    for (;;) {
        int64_t source = plane_start;
        uint16_t line = s.window_bottom;
        for (uint32_t n = 0; n < lines; ++n, ++line, source += bytes_per_line) {
            if (!unchained) {
                // Bytes the clip drops at the start of the line move the screen column right by
                // the same amount, so the kept bytes stay in their places.
                const PictureBytes::Span span = block.clip(source, count);
                if (span.length == 0) continue;
                move_line(p, line_address(p, line, static_cast<uint16_t>(column + span.skipped)),
                          block.base + span.start, span.length, direction);
                continue;
            }
            uint8_t plane = first_hardware_plane;
            uint16_t screen_column = column;
            for (uint32_t pass = 0; pass < 4; ++pass) {
                // Drawing enables writes to one plane; grabbing chooses which plane reads return.
                if (direction == Direction::draw) display::set_map_mask(p, static_cast<uint8_t>(1u << plane));
                else display::set_read_map(p, plane);
                const LineAddress at = line_address(p, line, screen_column);
                // The pass's bytes are every fourth of the picture line: all in the picture's
                // block, they go in one move.
                if (count != 0 && block.contains(source + pass) && block.contains(source + pass + 4 * (count - 1))) {
                    uint8_t* const every_fourth = block.base + source + pass;
                    if (direction == Direction::draw)
                        for (uint32_t j = 0; j < count; ++j) gathered[j] = every_fourth[4 * j];
                    move_line(p, at, gathered.data(), count, direction);
                    // A grab reads into the scratch line first and then spreads the bytes back to
                    // every fourth position.
                    if (direction == Direction::grab)
                        for (uint32_t j = 0; j < count; ++j) every_fourth[4 * j] = gathered[j];
                } else {
                    // Otherwise each byte is checked on its own and bytes outside the block are
                    // skipped; reach handles a bank change along the line.
                    for (uint32_t j = 0; j < count; ++j) {
                        const int64_t position = source + pass + 4 * j;
                        if (!block.contains(position)) continue;
                        const uint16_t offset = reach(p, at, j);
                        if (direction == Direction::draw) display::write(p, offset, block.base[position]);
                        else block.base[position] = display::read(p, offset);
                    }
                }
                // After hardware plane 3 the next pixel is in the next byte column: starting at
                // plane 2 the passes go to plane 2 and 3 at column c, then plane 0 and 1 at c + 1.
                if (++plane == 4) {
                    plane = 0;
                    ++screen_column;
                }
            }
        }
        if (unchained) {
            p.mode.current.current_plane = 0xFF;
            break;
        }
        // A planar Picture stores its planes one after another, each plane_bytes long.
        plane_start += plane_bytes;
        if (!select_next_plane(p)) break;
    }
}

void draw_window(Program& p, uint16_t picture) { transfer_window(p, picture, Direction::draw); }
void grab_window(Program& p, uint16_t picture) { transfer_window(p, picture, Direction::grab); }

// Draws the whole Picture with its origin placed at the draw position; only lines past the line
// table are cut, not the window.
void put_picture(Program& p, uint16_t picture) {
    if (picture == 0) return;
    const Picture pic = p.near_ref<Picture>(picture);
    if (pic.data == 0) return;
    const PictureBytes block = picture_bytes(p, pic);
    const CurrentMode& m = p.mode.current;
    const ScreenState& s = p.screen;

    const unsigned shift = m.pixels_per_byte_shift;
    const uint16_t column = static_cast<uint16_t>(static_cast<uint16_t>(s.draw_x + pic.x_origin) >> shift);
    const uint16_t first_line = static_cast<uint16_t>(s.draw_y + pic.y_origin);
    // Width is rounded up to whole bytes: 13 pixels at 4 per byte gives (13 + 3) >> 2 = 4 bytes.
    const uint32_t bytes_per_line = static_cast<uint16_t>(pic.width + m.pixels_per_byte - 1) >> shift;
    const uint32_t picture_planes = pic.planes_minus_1 + 1u;
    const uint32_t plane_bytes = static_cast<uint32_t>(pic.plane_paragraphs) * 16u;

    auto copy_plane = [&](uint32_t source_plane) {
        int64_t source = static_cast<int64_t>(source_plane) * plane_bytes;
        for (uint32_t n = 0; n < pic.height; ++n, source += bytes_per_line) {
            const uint32_t line = first_line + n;
            // Lines beyond the table have no address, and later lines lie higher still, so the
            // copy stops here.
            if (line >= s.line_count) break;
            const PictureBytes::Span span = block.clip(source, bytes_per_line);
            if (span.length == 0) continue;
            move_line(p, line_address(p, static_cast<uint16_t>(line), static_cast<uint16_t>(column + span.skipped)),
                      block.base + span.start, span.length, Direction::draw);
        }
    };

    select_first_plane(p);
    // When the Picture's plane count differs from the mode's and plane_kind is 2, its first plane
    // alone is written to every plane that max_colour enables in the map mask.
    if (picture_planes != m.mode_planes_minus_1 + 1u && s.plane_kind == 2) {
        display::set_map_mask(p, static_cast<uint8_t>(m.max_colour));
        p.mode.current.current_plane = 0xFF;
        copy_plane(0);
        return;
    }
    uint32_t screen_plane = 0;
    do {
        // Otherwise Picture planes are reused in turn when there are fewer of them: a 2-plane
        // Picture on a 4-plane screen supplies planes 0, 1, 0, 1.
        copy_plane(screen_plane % picture_planes);
        ++screen_plane;
    } while (select_next_plane(p));
}

// The corners may be given in either order; both edges are inclusive.
void fill_rectangle(Program& p, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2) {
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    if (unchained_layout(p)) {
        fill_unchained(p, x1, y1, x2, y2);
        return;
    }
    const CurrentMode& m = p.mode.current;
    const unsigned ppb = m.pixels_per_byte;
    const unsigned shift = m.pixels_per_byte_shift;
    // Bits in the first byte left of x1 that must be kept: with 2 bits per pixel and x1 = 5, 0xFF
    // >> 2 is 0x3F, so 0xC0 keeps pixel 4.
    const uint8_t keep_left = static_cast<uint8_t>(~(0xFFu >> ((x1 % ppb) * m.mode_bits)));
    // Bits in the last byte right of x2: x2 = 9 gives (1 << 4) - 1 = 0x0F, keeping pixels 10 and
    // 11. With one pixel per byte both masks are 0.
    const uint8_t keep_right = static_cast<uint8_t>((1u << ((ppb - 1 - x2 % ppb) * m.mode_bits)) - 1);
    // Bytes the row touches: x1 = 5, x2 = 9 at 4 pixels per byte gives (13 >> 2) - (5 >> 2) = 2.
    const uint32_t bytes = ((static_cast<uint32_t>(x2) + ppb) >> shift) - (x1 >> shift);
    const uint16_t column = static_cast<uint16_t>(x1 >> shift);

    // The one-pass set/reset fill is taken only when both edges fall on byte boundaries, since it
    // cannot keep pixels that share a byte with the rectangle.
    if (p.screen.plane_kind == 2 && m.mode_planes_minus_1 > 0 && keep_left == 0 && keep_right == 0) {
        // Set/reset supplies the colour to every plane at once; the byte written is ignored.
        display::set_map_mask(p, static_cast<uint8_t>(m.max_colour));
        display::set_register(p, display::kGraphics, display::kEnableSetReset, static_cast<uint8_t>(m.max_colour));
        display::set_register(p, display::kGraphics, display::kSetReset, static_cast<uint8_t>(p.screen.draw_colour));
        for (uint32_t y = y1; y <= y2; ++y) {
            const LineAddress at = line_address(p, static_cast<uint16_t>(y), column);
            for (uint32_t i = 0; i < bytes; ++i) display::write(p, reach(p, at, i), 0);
        }
        p.mode.current.current_plane = 0xFF;
        // Set/reset is switched off again so later writes use the data byte.
        display::set_register(p, display::kGraphics, display::kEnableSetReset, 0);
        return;
    }

    uint16_t colour = p.screen.draw_colour;
    select_first_plane(p);
    // Each plane takes the colour's next mode_bits bits, lowest first: colour 5 with one bit on
    // four planes fills planes 0 to 3 with 1, 0, 1, 0.
    do {
        const uint8_t fill = repeat_pixel(p, static_cast<uint8_t>(colour & m.pixel_mask));
        colour = static_cast<uint16_t>(colour >> m.mode_bits);
        for (uint32_t y = y1; y <= y2; ++y) {
            const LineAddress at = line_address(p, static_cast<uint16_t>(y), column);
            auto merge = [&](uint32_t index, uint8_t keep) {
                const uint16_t offset = reach(p, at, index);
                display::write(p, offset, static_cast<uint8_t>((display::read(p, offset) & keep) | (fill & ~keep)));
            };
            // When the whole row lies in one byte, both edges are kept in a single
            // read-modify-write.
            if (bytes == 1) {
                merge(0, static_cast<uint8_t>(keep_left | keep_right));
                continue;
            }
            merge(0, keep_left);
            for (uint32_t i = 1; i + 1 < bytes; ++i) display::write(p, reach(p, at, i), fill);
            merge(bytes - 1, keep_right);
        }
    } while (select_next_plane(p));
}

void put_pixel(Program& p, uint16_t x, uint16_t y) {
    const CurrentMode& m = p.mode.current;
    const bool xor_op = (p.screen.raster_op & 1) != 0;
    const uint8_t colour = static_cast<uint8_t>(p.screen.draw_colour);

    // With 8 bits per pixel, x chooses the hardware plane and column x / 4 in the unchained
    // layout, or is the column itself otherwise.
    if (m.mode_bits == 8) {
        if (unchained_layout(p)) {
            display::set_map_mask(p, static_cast<uint8_t>(1u << (x % 4)));
            if (xor_op) display::set_read_map(p, static_cast<uint8_t>(x % 4));
            const LineAddress at = line_address(p, y, static_cast<uint16_t>(x / 4));
            use_bank(p, at.bank);
            display::put(p, at.offset, colour, xor_op);
            p.mode.current.current_plane = 0xFF;
            return;
        }
        const LineAddress at = line_address(p, y, x);
        use_bank(p, at.bank);
        display::put(p, at.offset, colour, xor_op);
        return;
    }

    const unsigned ppb = m.pixels_per_byte;
    const LineAddress at = line_address(p, y, static_cast<uint16_t>(x >> m.pixels_per_byte_shift));
    if (p.screen.plane_kind == 2) {
        // The latches carry the other pixels of the byte: AND clears the pixel in all planes,
        // then OR (or XOR) sets it in the planes where the colour has a 1.
        const uint8_t bit = static_cast<uint8_t>(0x80u >> (x % ppb));
        use_bank(p, at.bank);
        p.pc.disable_interrupts();
        // Set/reset is off so the byte written, masked through the function, decides the result.
        display::set_register(p, display::kGraphics, display::kEnableSetReset, 0);
        // The AND pass is skipped for XOR, which must flip only the colour's bits and leave the
        // pixel's other bits.
        if (!xor_op) {
            display::set_register(p, display::kGraphics, display::kFunction, display::kFunctionAnd);
            display::set_map_mask(p, 0x0F);
            (void)display::read(p, at.offset);
            display::write(p, at.offset, static_cast<uint8_t>(~bit));
        }
        display::set_register(p, display::kGraphics, display::kFunction,
                              xor_op ? display::kFunctionXor : display::kFunctionOr);
        // Only planes where the colour has a 1 receive the OR or XOR of the pixel's bit.
        display::set_map_mask(p, colour);
        (void)display::read(p, at.offset);
        display::write(p, at.offset, bit);
        display::set_register(p, display::kGraphics, display::kFunction, display::kFunctionReplace);
        p.mode.current.current_plane = 0xFF;
        p.pc.enable_interrupts();
        return;
    }

    // Rotating right moves the low-order pixel into slot x % ppb: 2 bits, x % 4 = 1 gives 4, so
    // value 3 becomes 0x30, the second pixel. A rotation of 8 leaves the value in the last slot.
    const unsigned rotate = ((x % ppb) + 1) * m.mode_bits;  // 1..8
    auto rotate_right = [rotate](uint8_t v) {
        return static_cast<uint8_t>(((v >> (rotate & 7)) | (v << ((8 - rotate) & 7))) & 0xFF);
    };
    uint16_t remaining = colour;
    select_first_plane(p);
    do {
        const uint8_t value = rotate_right(static_cast<uint8_t>(remaining & m.pixel_mask));
        const uint8_t mask = rotate_right(m.pixel_mask);
        remaining = static_cast<uint16_t>(remaining >> m.mode_bits);
        use_bank(p, at.bank);
        const uint8_t old = display::read(p, at.offset);
        display::write(p, at.offset,
                       xor_op ? static_cast<uint8_t>(old ^ value) : static_cast<uint8_t>((old & ~mask) | value));
    } while (select_next_plane(p));
}

// The new Picture has the mode's pixel depth and plane count and is cleared to 0; a zero handle
// from picture_new is returned as it is.
uint16_t new_screen_picture(Program& p, uint16_t width, uint16_t height) {
    const uint16_t picture = picture_new(p, width, height, p.mode.current.mode_bits, p.mode.current.mode_planes_minus_1);
    if (picture != 0) fill_picture(p, picture, 0);
    return picture;
}

// As in fill_rectangle, each plane gets the next mode_bits bits of value repeated across its
// bytes, for as many planes as the screen has.
void fill_picture(Program& p, uint16_t picture, uint8_t value) {
    if (picture == 0) return;
    const Picture pic = p.near_ref<Picture>(picture);
    const PictureBytes block = picture_bytes(p, pic);
    const CurrentMode& m = p.mode.current;
    const uint32_t plane_bytes = static_cast<uint32_t>(pic.plane_paragraphs) * 16u;
    uint16_t colour = value;
    uint32_t start = 0;
    select_first_plane(p);
    do {
        const uint8_t fill = repeat_pixel(p, static_cast<uint8_t>(colour & m.pixel_mask));
        colour = static_cast<uint16_t>(colour >> m.mode_bits);
        // A Picture with fewer planes than the screen has no room for the rest.
        const PictureBytes::Span span = block.clip(start, plane_bytes);
        if (span.length != 0) std::memset(block.base + span.start, fill, span.length);
        start += plane_bytes;
    } while (select_next_plane(p));
}

}  // namespace tavro
