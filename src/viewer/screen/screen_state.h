// Screen geometry, line table and the text state of the console drawn on the screen.
#pragma once
#include <cstdint>

#include "viewer/runtime/segments.h"

namespace tavro {

// One screen line's place in display memory: the offset of its first byte in the window at the
// mode's segment, and the bank that must be selected to reach it. Index 0 is the bottom line.
struct TAVRO_PACKED LineEntry {
    uint16_t offset = 0;
    uint16_t bank = 0;
    uint16_t unused[2] = {0, 0};
};
static_assert(sizeof(LineEntry) == 8);

struct ScreenState {
    uint16_t line_table = 0;  // near block, 8 bytes per screen line
    uint16_t screen_left = 0, screen_bottom = 0, screen_right = 639, screen_top = 199;
    uint16_t window_left = 0, window_bottom = 0, window_right = 639, window_top = 199;
    uint16_t draw_x = 0, draw_y = 0;
    uint16_t draw_colour = 0;
    uint8_t raster_op = 0;
    uint16_t screen_span = 0;
    uint16_t saved_window[4] = {0, 0, 0, 0};
    uint16_t line_count = 0;        // entries in line_table
    uint8_t plane_kind = 0;         // plane select operation installed by set_plane_kind
};

struct TextState {
    uint16_t font_chars = 128;
    uint8_t font_first = 0;
    uint8_t cell_width = 8;
    uint8_t cell_height = 8;
    uint16_t glyph_bytes = 8;
    uint16_t font_segment = 0xF000;
    uint16_t font_offset = 0xFA6E;
    uint16_t text_column = 0, text_row = 0;
    uint16_t first_column = 0, last_column = 79, first_row = 0, last_row = 24;
    uint8_t text_fg = 7, text_bg = 0;
};

}  // namespace tavro
