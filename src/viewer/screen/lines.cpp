// Line table, screen limits, window, drawing origin, plane and bank selection.
//
// setup_screen_lines turns the mode in force into one LineEntry per screen line (offset and bank
// of the line's first byte, bottom line at index 0) and resets the screen limits and the window
// to the whole screen. Every drawing routine then reaches a line with one table lookup
// (line_address), selects a bank only when it differs from the one in force (use_bank), and
// walks the planes with the select operation set_plane_kind installed.
#include <cstdint>

#include "viewer/program.h"
#include "viewer/services.h"
#include "viewer/runtime/near_heap.h"
#include "viewer/screen/display.h"
#include "viewer/screen/screen.h"
#include "viewer/video/video.h"

namespace tavro {

namespace {

constexpr uint32_t kWindowBytes = 0x10000;
constexpr uint16_t kInterleaveStep = 0x2000;

// Chipsets whose bank register counts in units smaller than the 64 KB window: the granule
// size, or 0 for 64 KB banks.
uint32_t bank_granule(Program& p) {
    const auto& chips = p.video.chipset;
    if (chips.chips_tech && p.mode.current.mode_bits == 8) return 0x4000;
    if (chips.paradise || chips.chips_tech) return 0x1000;
    return 0;
}

LineEntry* table(Program& p) {
    return reinterpret_cast<LineEntry*>(
        p.near_ptr(p.screen.line_table, static_cast<uint32_t>(p.screen.line_count) * sizeof(LineEntry)));
}

}  // namespace

void setup_screen_lines(Program& p, uint16_t width, uint16_t height) {
    ScreenState& s = p.screen;
    const CurrentMode& m = p.mode.current;
    if (width == 0) width = static_cast<uint16_t>(s.screen_right + 1);
    if (height == 0) height = static_cast<uint16_t>(s.screen_top + 1);

    free_and_clear(p, s.line_table);
    s.line_count = 0;
    // A screen so tall that its table would not fit in 16 bits asks for more than the near
    // heap can ever give, and ends the run with the overflow message instead of wrapping.
    const uint32_t table_bytes = static_cast<uint32_t>(height) * sizeof(LineEntry);
    s.line_table = near_alloc_or_exit(p, table_bytes > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(table_bytes));
    s.line_count = height;

    uint32_t bytes_per_line = (static_cast<uint32_t>(width) + m.pixel_index_mask) >> m.pixels_per_byte_shift;
    bytes_per_line &= 0xFFFF;
    int interleave = m.line_interleave;
    if (interleave == -1) {
        bytes_per_line /= 4;
        interleave = 0;
    }
    const uint32_t total = static_cast<uint32_t>(height) * bytes_per_line;
    s.screen_span = 0;

    LineEntry* entries = table(p);
    const uint32_t granule = total >= kWindowBytes ? bank_granule(p) : 0;
    if (granule != 0) {
        uint32_t offset = 0;
        uint32_t bank = 0;
        for (int line = height - 1; line >= 0; --line) {
            entries[line] = LineEntry{static_cast<uint16_t>(offset), static_cast<uint16_t>(bank), {0, 0}};
            offset += bytes_per_line;
            bank += offset / granule;
            offset %= granule;
        }
    } else {
        uint32_t a = 0;  // offset within the bank, 16 bits
        uint32_t b = 0;
        uint32_t largest = 0;
        int line = height - 1;
        while (line >= 0) {
            // A height that is no multiple of the interleave leaves the last group short.
            for (int k = 0; k <= interleave && line >= 0; ++k, --line) {
                const uint32_t offset = (a + static_cast<uint32_t>(k) * kInterleaveStep) & 0xFFFF;
                entries[line] = LineEntry{static_cast<uint16_t>(offset), static_cast<uint16_t>(b), {0, 0}};
                if (b == 0 && offset > largest) largest = offset;
            }
            a += bytes_per_line;
            if (a > 0xFFFF) {
                a &= 0xFFFF;
                ++b;
            }
        }
        const uint32_t span = largest + bytes_per_line;
        s.screen_span = (b != 0 || span > 0xFFFF) ? 0 : static_cast<uint16_t>(span);
    }

    s.screen_left = s.screen_bottom = 0;
    s.window_left = s.window_bottom = 0;
    s.screen_right = s.window_right = static_cast<uint16_t>(width - 1);
    s.screen_top = s.window_top = static_cast<uint16_t>(height - 1);
    p.text.text_column = 0;
    p.text.text_row = 0;
    setup_font(p);
}

LineAddress line_address(Program& p, uint16_t line, uint16_t column_byte) {
    // Callers keep inside the screen; a line past the table would read beyond its block.
    if (line >= p.screen.line_count || p.screen.line_table == 0) return LineAddress{};
    const LineEntry e = p.near_ref<LineEntry>(static_cast<uint16_t>(p.screen.line_table + line * sizeof(LineEntry)));
    const uint32_t offset = static_cast<uint32_t>(e.offset) + column_byte;
    return LineAddress{static_cast<uint16_t>(offset), static_cast<uint16_t>(e.bank + (offset >> 16))};
}

void use_bank(Program& p, uint16_t bank) {
    if (bank != p.video.current_bank) bank_switch(p, bank);
}

void push_full_window(Program& p) {
    ScreenState& s = p.screen;
    s.saved_window[0] = s.window_left;
    s.saved_window[1] = s.window_bottom;
    s.saved_window[2] = s.window_right;
    s.saved_window[3] = s.window_top;
    s.window_left = s.screen_left;
    s.window_bottom = s.screen_bottom;
    s.window_right = s.screen_right;
    s.window_top = s.screen_top;
}

void pop_window(Program& p) {
    ScreenState& s = p.screen;
    s.window_left = s.saved_window[0];
    s.window_bottom = s.saved_window[1];
    s.window_right = s.saved_window[2];
    s.window_top = s.saved_window[3];
}

void set_draw_origin(Program& p, uint16_t x, uint16_t y) {
    p.screen.draw_x = x;
    p.screen.draw_y = y;
}

int16_t set_window(Program& p, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2) {
    ScreenState& s = p.screen;
    if (x1 > x2) { const uint16_t t = x1; x1 = x2; x2 = t; }
    if (y1 > y2) { const uint16_t t = y1; y1 = y2; y2 = t; }
    if (x1 < s.screen_left || x2 > s.screen_right || y1 < s.screen_bottom || y2 > s.screen_top) return -1;
    s.window_left = x1;
    s.window_bottom = y1;
    s.window_right = x2;
    s.window_top = y2;
    return 0;
}

void set_plane_kind(Program& p, uint8_t kind) {
    if (kind == 3 && !p.mode.adapters.ega_64k) kind = 2;
    p.screen.plane_kind = kind;
    p.mode.current.plane_kind = kind;
}

void select_plane(Program& p, uint8_t plane) {
    p.mode.current.current_plane = plane;
    const uint8_t bit = static_cast<uint8_t>(1u << (plane & 7));
    switch (p.screen.plane_kind) {
    case 2:
        p.pc.disable_interrupts();
        display::set_map_mask(p, bit);
        display::set_register(p, display::kGraphics, display::kEnableSetReset, 0);
        display::set_read_map(p, plane);
        p.pc.enable_interrupts();
        break;
    case 3:  // a 64 KB EGA pairs the planes: two-plane modes see planes 0+1 and 2+3
        p.pc.disable_interrupts();
        display::set_map_mask(p, static_cast<uint8_t>(3u << ((2 * plane) & 7)));
        display::set_register(p, display::kGraphics, display::kEnableSetReset, 0);
        display::set_read_map(p, static_cast<uint8_t>(2 * plane));
        p.pc.enable_interrupts();
        break;
    case 4:  // InColor: write plane mask and read plane through the extended CRTC registers
        p.pc.disable_interrupts();
        display::set_register(p, display::kMonoCrtc, 0x18, static_cast<uint8_t>(~(bit << 4)));
        display::set_register(p, display::kMonoCrtc, 0x19, static_cast<uint8_t>(bit ^ 0x4F));
        p.pc.enable_interrupts();
        break;
    default:
        break;
    }
}

void select_first_plane(Program& p) { select_plane(p, 0); }

bool select_next_plane(Program& p) {
    const unsigned next = p.mode.current.current_plane + 1u;
    if (next > p.mode.current.mode_planes_minus_1) return false;
    select_plane(p, static_cast<uint8_t>(next));
    return true;
}

void select_last_plane(Program& p) { select_plane(p, p.mode.current.mode_planes_minus_1); }

bool select_previous_plane(Program& p) {
    const int previous = p.mode.current.current_plane - 1;
    if (previous < 0) return false;
    select_plane(p, static_cast<uint8_t>(previous));
    return true;
}

}  // namespace tavro
