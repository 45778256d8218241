// Pieces every adapter's renderer shares: character cells to pixels, indexed pixels to RGB.
#pragma once
#include <cstdint>
#include <vector>

#include "pc/adapters/video_system.h"

namespace pc::video {

struct TextLayout {
    uint16_t columns = 80, rows = 25;
    uint8_t cell_width = 8, cell_height = 16;
    bool blink = true;            // attribute bit 7 blinks (else it selects bright backgrounds)
    bool mono = false;            // monochrome attributes: underline and no colours beyond grey
    uint8_t underline_row = 0xFF; // scan line of the underline within the cell
    int cursor_column = -1, cursor_row = -1;
    uint8_t cursor_start = 6, cursor_end = 7;
};

// Empties a frame for rendering anew, keeping what the caller asked of it (Frame::pixels).
inline void start_frame(Frame& out) {
    // What the caller asked stays, and so does the storage of the last frame (a frontend renders
    // every frame into the same one): the vectors are emptied, not given back.
    Frame fresh;
    fresh.pixels = out.pixels;
    fresh.rgb_wanted = out.rgb_wanted;
    for (auto* v : {&out.rgb, &out.indexed, &out.palette}) v->clear();
    out.cells.clear();
    fresh.rgb.swap(out.rgb);
    fresh.indexed.swap(out.indexed);
    fresh.palette.swap(out.palette);
    fresh.cells.swap(out.cells);
    out = std::move(fresh);
}

// One scan line of glyph `c` for a cell `height` lines high, leftmost pixel in bit 7.
uint8_t glyph_row(uint8_t c, int row, int height);

// Fills out.indexed, the text fields and the size from the cells (character | attribute << 8);
// colours are the attribute's 4-bit numbers mapped through `colour_index`. Without out.pixels,
// out.indexed is left empty.
void render_text(Frame& out, const TextLayout& t, const std::vector<uint16_t>& cells,
                 const uint8_t colour_index[16]);

// Fills out.palette from 6-bit levels and out.rgb from out.indexed.
void finish_frame(Frame& out, const uint8_t* levels6, int entries);

}  // namespace pc::video
