// Text on the screen: the console behind the write vector, and character cells drawn with the
// bitmap font in whatever mode is in force.
//
// console_write handles the control characters and hands the rest to draw_char. draw_glyph
// writes character and attribute in text modes; in graphics modes it expands each font row into
// display bytes: one pass through set/reset on EGA/VGA when the colours allow it, otherwise plane
// by plane. A blank is drawn from the background colour alone, without reading the font.
#include <cstdint>

#include "viewer/program.h"
#include "viewer/services.h"
#include "viewer/runtime/files.h"
#include "viewer/screen/display.h"
#include "viewer/screen/screen.h"

namespace tavro {

namespace {

constexpr uint8_t kBlank = 0x20;

bool text_mode(Program& p) { return p.mode.current.mode_letter < 'A'; }

// Colour text on a CGA snows unless text memory is written during horizontal retrace.
void wait_horizontal_retrace(Program& p) {
    const uint16_t port = p.video.display.status_port;
    // The loops are bounded so that a status port that never changes cannot hang the console.
    for (uint32_t i = 0; i < 0x10000 && (p.pc.in8(port) & 1) != 0; ++i) {}
    for (uint32_t i = 0; i < 0x10000 && (p.pc.in8(port) & 1) == 0; ++i) {}
}

void draw_text_cell(Program& p, uint8_t glyph) {
    const TextState& t = p.text;
    const int line = static_cast<int>(t.last_row) - static_cast<int>(t.text_row);
    if (line < 0) return;
    const LineAddress at = line_address(p, static_cast<uint16_t>(line), static_cast<uint16_t>(2 * t.text_column));
    const uint8_t attribute = static_cast<uint8_t>(t.text_bg * 16 + t.text_fg);
    if (p.mode.current.mode_letter == '1' && !p.mode.adapters.ega_colour) wait_horizontal_retrace(p);
    use_bank(p, at.bank);
    p.pc.poke16(p.mode.current.screen_segment, at.offset, static_cast<uint16_t>(glyph | (attribute << 8)));
}

// Where one cell's rows go and where its glyph comes from.
struct Cell {
    int top = 0;                 // screen line of the top row
    unsigned rows = 0;           // rows inside the screen
    uint16_t column_byte = 0;
    unsigned x = 0;              // first pixel column
    unsigned font_bytes = 1;     // bytes per glyph row
    bool blank = false;
    uint32_t glyph = 0;          // linear address of the glyph's first byte
};

uint8_t font_byte(Program& p, const Cell& cell, unsigned row, unsigned index) {
    if (cell.blank) return 0;
    const TextState& t = p.text;
    const uint32_t offset = cell.glyph + row * cell.font_bytes + index;
    return p.pc.peek8(t.font_segment, static_cast<uint16_t>(offset));
}

// The font bit of pixel i (0 = leftmost) of a row.
bool font_bit(Program& p, const Cell& cell, unsigned row, unsigned i) {
    return ((font_byte(p, cell, row, i / 8) >> (7 - i % 8)) & 1) != 0;
}

void draw_one_pass(Program& p, const Cell& cell, bool xor_op) {
    const TextState& t = p.text;
    const uint8_t fg = t.text_fg, bg = t.text_bg;
    const bool complement = (fg | bg) != fg;  // the background is the superset
    const unsigned bytes = p.text.cell_width >> p.mode.current.pixels_per_byte_shift;
    p.pc.disable_interrupts();
    display::set_map_mask(p, static_cast<uint8_t>(p.mode.current.max_colour));
    display::set_register(p, display::kGraphics, display::kEnableSetReset, static_cast<uint8_t>((fg ^ bg) ^ 0x0F));
    display::set_register(p, display::kGraphics, display::kSetReset, static_cast<uint8_t>(fg & bg));
    if (xor_op) display::set_register(p, display::kGraphics, display::kFunction, display::kFunctionXor);
    for (unsigned row = 0; row < cell.rows; ++row) {
        const LineAddress at = line_address(p, static_cast<uint16_t>(cell.top - static_cast<int>(row)), cell.column_byte);
        for (unsigned b = 0; b < bytes; ++b) {
            uint8_t v = font_byte(p, cell, row, b);
            if (complement) v = static_cast<uint8_t>(~v);
            const uint32_t offset = at.offset + b;
            use_bank(p, static_cast<uint16_t>(at.bank + (offset >> 16)));
            if (xor_op) (void)display::read(p, static_cast<uint16_t>(offset));  // load the latches
            display::write(p, static_cast<uint16_t>(offset), v);
        }
    }
    if (xor_op) display::set_register(p, display::kGraphics, display::kFunction, display::kFunctionReplace);
    display::set_register(p, display::kGraphics, display::kEnableSetReset, 0);
    p.mode.current.current_plane = 0xFF;
    p.pc.enable_interrupts();
}

void draw_unchained(Program& p, const Cell& cell, bool xor_op) {
    const TextState& t = p.text;
    for (unsigned row = 0; row < cell.rows; ++row) {
        const uint16_t line = static_cast<uint16_t>(cell.top - static_cast<int>(row));
        for (unsigned i = 0; i < t.cell_width; ++i) {
            const unsigned x = cell.x + i;
            const uint8_t plane = static_cast<uint8_t>(x % 4);
            display::set_map_mask(p, static_cast<uint8_t>(1u << plane));
            if (xor_op) display::set_read_map(p, plane);
            const LineAddress at = line_address(p, line, static_cast<uint16_t>(x / 4));
            use_bank(p, at.bank);
            display::put(p, at.offset, font_bit(p, cell, row, i) ? t.text_fg : t.text_bg, xor_op);
        }
    }
    p.mode.current.current_plane = 0xFF;
}

void draw_by_planes(Program& p, const Cell& cell, bool xor_op) {
    const TextState& t = p.text;
    const CurrentMode& m = p.mode.current;
    const unsigned bits = m.mode_bits;
    const unsigned bytes = t.cell_width >> m.pixels_per_byte_shift;
    const unsigned ppb = m.pixels_per_byte;
    unsigned plane = 0;
    select_first_plane(p);
    do {
        const unsigned shift = plane * bits;
        const uint8_t f = bits == 8 ? t.text_fg : static_cast<uint8_t>((t.text_fg >> shift) & m.pixel_mask);
        const uint8_t b = bits == 8 ? t.text_bg : static_cast<uint8_t>((t.text_bg >> shift) & m.pixel_mask);
        for (unsigned row = 0; row < cell.rows; ++row) {
            const LineAddress at = line_address(p, static_cast<uint16_t>(cell.top - static_cast<int>(row)), cell.column_byte);
            for (unsigned k = 0; k < bytes; ++k) {
                uint8_t v = 0;
                if (bits == 1) {
                    const uint8_t font = font_byte(p, cell, row, k);
                    v = static_cast<uint8_t>((f ? font : 0) | (b ? static_cast<uint8_t>(~font) : 0));
                } else {
                    for (unsigned i = 0; i < ppb; ++i)
                        v = static_cast<uint8_t>((v << bits) | (font_bit(p, cell, row, k * ppb + i) ? f : b));
                }
                const uint32_t offset = at.offset + k;
                use_bank(p, static_cast<uint16_t>(at.bank + (offset >> 16)));
                display::put(p, static_cast<uint16_t>(offset), v, xor_op);
            }
        }
        ++plane;
    } while (select_next_plane(p));
}

}  // namespace

void draw_glyph(Program& p, uint8_t c) {
    const TextState& t = p.text;
    uint8_t g = static_cast<uint8_t>(c - t.font_first);
    if (g >= t.font_chars) g = static_cast<uint8_t>(kBlank - t.font_first);
    if (text_mode(p)) {
        draw_text_cell(p, g);
        return;
    }
    const CurrentMode& m = p.mode.current;
    const ScreenState& s = p.screen;
    Cell cell;
    cell.top = static_cast<int>(s.screen_top) - static_cast<int>(t.text_row) * t.cell_height;
    if (cell.top < 0 || cell.top > s.screen_top) return;
    // Rows that would fall below the bottom line are left out.
    cell.rows = t.cell_height <= static_cast<unsigned>(cell.top) + 1 ? t.cell_height : static_cast<unsigned>(cell.top) + 1;
    cell.x = static_cast<unsigned>(t.text_column) * t.cell_width;
    cell.column_byte = static_cast<uint16_t>(cell.x >> m.pixels_per_byte_shift);
    cell.font_bytes = (t.cell_width + 7u) / 8u;
    cell.blank = c == kBlank;
    cell.glyph = static_cast<uint32_t>(t.font_offset) + static_cast<uint32_t>(g) * t.glyph_bytes;

    const bool xor_op = (s.raster_op & 1) != 0;
    const uint8_t either = static_cast<uint8_t>(t.text_fg | t.text_bg);
    if (s.plane_kind == 2 && m.max_colour != 255 && (either == t.text_fg || either == t.text_bg)) {
        draw_one_pass(p, cell, xor_op);
    } else if (s.plane_kind == 2 && m.pixels_per_byte_shift == 0) {
        draw_unchained(p, cell, xor_op);
    } else {
        draw_by_planes(p, cell, xor_op);
    }
}

void draw_char(Program& p, uint8_t c) {
    draw_glyph(p, c);
    advance_cursor(p);
}

int32_t console_write(Program& p, uint16_t handle, uint16_t buffer, uint16_t count) {
    if ((handle & 0x7FFF) != 1) return dos_write(p, handle, buffer, count);
    TextState& t = p.text;
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t c = *p.near_ptr(static_cast<uint16_t>(buffer + i));
        switch (c) {
        case 9:
            t.text_column = static_cast<uint16_t>((t.text_column + 8) & ~7u);
            break;
        case 13:
            t.text_column = t.first_column;
            break;
        case 10:
            if (t.text_row + 1 <= t.last_row) ++t.text_row;
            t.text_column = t.first_column;
            break;
        case 8:
            if (t.text_column > t.first_column) {
                --t.text_column;
            } else {
                t.text_column = t.last_column;
                if (t.text_row > t.first_row) --t.text_row;
            }
            break;
        default:
            draw_char(p, c);
            break;
        }
    }
    return count;
}

void hide_text_cursor(Program& p) {
    if (!text_mode(p)) return;
    const uint16_t crtc = p.mode.current.mode_letter == '2' ? display::kMonoCrtc : display::kColourCrtc;
    display::set_register(p, crtc, 0x0E, 0xFF);
    display::set_register(p, crtc, 0x0F, 0xFF);
}

}  // namespace tavro
