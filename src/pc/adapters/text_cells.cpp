/*
 * Turns text-mode character and attribute cells into an indexed-colour frame, and optionally into
 * RGB. glyph_row draws one pixel row of a character: it scales the 8x8 ROM font to the cell
 * height, builds accented letters from a base letter plus a mark, and draws shades, blocks and
 * line-drawing characters by rule. render_text always fills the frame's cell fields, and only when
 * the frame wants pixels does it apply attributes, underline and cursor to each cell. finish_frame
 * comes afterwards to convert the palette and, when asked, expand indices to RGB.
 */
#include "pc/adapters/text_cells.h"

#include "pc/font8x8.h"
#include "pc/adapters/colours.h"

namespace pc::video {

namespace {

// Line-drawing characters 0xB3-0xDA: the arms of each shape (up, down, left, right), 1 single,
// 2 double, 0 none.
struct Arms { uint8_t up, down, left, right; };
// Indexed by c - 0xB3, so its 40 entries cover 0xB3 to 0xDA.
constexpr Arms kBox[0xDA - 0xB3 + 1] = {
    {1, 1, 0, 0}, {1, 1, 1, 0}, {1, 1, 2, 0}, {2, 2, 1, 0}, {0, 2, 1, 0}, {0, 1, 2, 0}, {2, 2, 2, 0},
    {2, 2, 0, 0}, {0, 2, 2, 0}, {2, 0, 2, 0}, {2, 0, 1, 0}, {1, 0, 2, 0}, {0, 1, 1, 0}, {1, 0, 0, 1},
    {1, 0, 1, 1}, {0, 1, 1, 1}, {1, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}, {1, 1, 0, 2}, {2, 2, 0, 1},
    {2, 0, 0, 2}, {0, 2, 0, 2}, {2, 0, 2, 2}, {0, 2, 2, 2}, {2, 2, 0, 2}, {0, 0, 2, 2}, {2, 2, 2, 2},
    {1, 0, 2, 2}, {2, 0, 1, 1}, {0, 1, 2, 2}, {0, 2, 1, 1}, {2, 0, 0, 1}, {1, 0, 0, 2}, {0, 1, 0, 2},
    {0, 2, 0, 1}, {2, 2, 1, 1}, {1, 1, 2, 2}, {1, 0, 1, 0}, {0, 1, 0, 1},
};

// The vertical stroke runs above the middle row (height / 2) for an up arm, below it for a down
// arm, and through it for any shape with a vertical arm; a double arm sets two bits and a single
// one sets one. If either horizontal arm is double, both arms are drawn on the rows either side of
// the middle, otherwise on the middle row; for height 16 that is rows 7 and 9. The left mask 0xF0
// and the right mask 0x1F share bit 0x10, so the two halves meet.
uint8_t box_row(uint8_t c, int row, int height) {
    const Arms a = kBox[c - 0xB3];
    const int mid = height / 2;
    uint8_t bits = 0;
    const bool vertical = (row < mid && a.up) || (row > mid && a.down) || row == mid;
    if (vertical && (a.up || a.down)) {
        const uint8_t kind = row < mid ? a.up : row > mid ? a.down : (a.up ? a.up : a.down);
        bits |= kind == 2 ? 0x24 : 0x10;
        if (row == mid && !(row < mid ? a.up : a.down) && !a.up) bits |= 0;
    }
    const bool double_h = a.left == 2 || a.right == 2;
    const bool on_h = double_h ? (row == mid - 1 || row == mid + 1) : row == mid;
    if (on_h) {
        if (a.left) bits |= 0xF0;
        if (a.right) bits |= 0x1F;
    }
    return bits;
}

// Accented letters of code page 437 (0x80-0xA5): a letter of the ROM font with a mark added.
enum Mark : uint8_t { none, acute, grave, circumflex, diaeresis, ring, tilde, cedilla };
struct Accented { char base; Mark mark; };
// Indexed by c - 0x80. Entries with base 0 draw blank, and entries with mark none draw the base
// letter unchanged.
constexpr Accented kAccented[0xA6 - 0x80] = {
    {'C', cedilla}, {'u', diaeresis}, {'e', acute}, {'a', circumflex}, {'a', diaeresis}, {'a', grave},
    {'a', ring}, {'c', cedilla}, {'e', circumflex}, {'e', diaeresis}, {'e', grave}, {'i', diaeresis},
    {'i', circumflex}, {'i', grave}, {'A', diaeresis}, {'A', ring}, {'E', acute}, {0, none},
    {0, none}, {'o', circumflex}, {'o', diaeresis}, {'o', grave}, {'u', circumflex}, {'u', grave},
    {'y', diaeresis}, {'O', diaeresis}, {'U', diaeresis}, {'c', none}, {0, none}, {'Y', none},
    {0, none}, {'f', none}, {'a', acute}, {'i', acute}, {'o', acute}, {'u', acute},
    {'n', tilde}, {'N', tilde},
};
constexpr uint8_t kMarkRows[8][2] = {{0, 0},       {0x0C, 0x18}, {0x30, 0x18}, {0x18, 0x66},
                                     {0x00, 0x66}, {0x18, 0x24}, {0x76, 0xDC}, {0, 0}};

// row8 is the font row, 0-7. A cedilla replaces only row 7. Lower-case letters give up rows 0-1 to
// the two mark rows, so 0x82 takes rows 0-1 from kMarkRows[acute] and rows 2-7 from 'e'.
uint8_t accented_row(uint8_t c, int row8) {
    const Accented a = kAccented[c - 0x80];
    if (!a.base) return 0;
    const auto base = static_cast<uint8_t>(a.base);
    if (a.mark == cedilla) return row8 == 7 ? 0x0C : kFont8x8[base][row8];
    if (a.mark == none) return kFont8x8[base][row8];
    if (base >= 'A' && base <= 'Z') {
        // Capitals move down a line to make room for the mark.
        return row8 == 0 ? kMarkRows[a.mark][1] : kFont8x8[base][row8 - 1];
    }
    return row8 < 2 ? kMarkRows[a.mark][row8] : kFont8x8[base][row8];
}

}  // namespace

// The cell row maps to a font row as row * 8 / height; with height 14, row 13 gives 104 / 14 = 7.
// A height of zero or less returns 0 before any division. Shades alternate two patterns on odd and
// even rows, half blocks split at height / 2, and any character not handled here is blank.
uint8_t glyph_row(uint8_t c, int row, int height) {
    if (height <= 0) return 0;
    if (c < 0x80) return kFont8x8[c][row * 8 / height];
    if (c < 0xA6) return accented_row(c, row * 8 / height);
    switch (c) {
    case 0xB0: return (row & 1) ? 0x22 : 0x88;
    case 0xB1: return (row & 1) ? 0x55 : 0xAA;
    case 0xB2: return (row & 1) ? 0xDD : 0x77;
    case 0xDB: return 0xFF;
    case 0xDC: return row >= height / 2 ? 0xFF : 0;
    case 0xDD: return 0xF0;
    case 0xDE: return 0x0F;
    case 0xDF: return row < height / 2 ? 0xFF : 0;
    case 0xFE: return (row >= height / 4 && row < height * 3 / 4) ? 0x3C : 0;
    case 0xFA: case 0xF9: return row == height / 2 ? 0x18 : 0;
    default: break;
    }
    if (c >= 0xB3 && c <= 0xDA) return box_row(c, row, height);
    return 0;
}

void render_text(Frame& out, const TextLayout& t, const std::vector<uint16_t>& cells,
                 const uint8_t colour_index[16]) {
    out.width = static_cast<uint16_t>(t.columns * t.cell_width);
    out.height = static_cast<uint16_t>(t.rows * t.cell_height);
    out.text = true;
    out.columns = t.columns;
    out.rows = t.rows;
    out.cells = cells;
    // Pads short input with 0x0720 (a space with attribute 7) and cuts long input to columns *
    // rows.
    out.cells.resize(static_cast<size_t>(t.columns) * t.rows, 0x0720);
    // A cursor outside the grid is reported as -1, -1 and is not drawn.
    const bool cursor_on = t.cursor_column >= 0 && t.cursor_row >= 0 && t.cursor_column < t.columns &&
                           t.cursor_row < t.rows;
    out.cursor_column = static_cast<int16_t>(cursor_on ? t.cursor_column : -1);
    out.cursor_row = static_cast<int16_t>(cursor_on ? t.cursor_row : -1);
    // Without pixels only the cell data is produced, and any old indexed image is dropped.
    if (!out.pixels) {
        out.indexed.clear();
        return;
    }
    out.indexed.assign(static_cast<size_t>(out.width) * out.height, 0);
    for (int row = 0; row < t.rows; ++row)
        for (int col = 0; col < t.columns; ++col) {
            const uint16_t cell = out.cells[static_cast<size_t>(row) * t.columns + col];
            const uint8_t ch = static_cast<uint8_t>(cell);
            const uint8_t attr = static_cast<uint8_t>(cell >> 8);
            uint8_t fg = attr & 0x0F;
            // With blink on, attribute bit 7 means blink, so the background keeps only 3 bits.
            uint8_t bg = t.blink ? ((attr >> 4) & 7) : (attr >> 4);
            bool underline = false;
            if (t.mono) {
                // Monochrome attributes: 0x70 inverse, x1 underline, 0 and 0x08 and 0x80 invisible.
                const uint8_t a = attr & 0x77;
                // In inverse, bit 7 brightens the background to 15 only when blink is off.
                if (a == 0x70) { fg = 0; bg = (attr & 0x80) && !t.blink ? 15 : 7; }
                else if (a == 0x00 || (attr & 0x77) == 0x70) { fg = bg; }
                else { fg = (attr & 0x08) ? 15 : 7; bg = (!t.blink && (attr & 0x80)) ? 7 : 0; }
                underline = (attr & 0x07) == 0x01;
            }
            // The cursor block is drawn only when cursor_start <= cursor_end.
            const bool has_cursor = cursor_on && row == t.cursor_row && col == t.cursor_column;
            for (int y = 0; y < t.cell_height; ++y) {
                uint8_t bits = glyph_row(ch, y, t.cell_height);
                // Underline and cursor cover the ninth column as well; line-drawing characters
                // repeat their eighth column there.
                const bool full = (underline && y == t.underline_row) ||
                                  (has_cursor && t.cursor_start <= t.cursor_end && y >= t.cursor_start &&
                                   y <= t.cursor_end);
                if (full) bits = 0xFF;
                uint8_t* line = &out.indexed[(static_cast<size_t>(row) * t.cell_height + y) * out.width +
                                             static_cast<size_t>(col) * t.cell_width];
                for (int x = 0; x < t.cell_width; ++x) {
                    // Columns past the eighth, as in 9-wide cells, light only on full rows, or for
                    // 0xC0-0xDF when the eighth bit is set.
                    const bool on = x < 8 ? (bits >> (7 - x)) & 1 : (full || ((ch >= 0xC0 && ch <= 0xDF) && (bits & 1)));
                    line[x] = colour_index[on ? fg : bg];
                }
            }
        }
}

// levels6 must hold entries * 3 six-bit levels, which level8 scales to 8-bit values.
void finish_frame(Frame& out, const uint8_t* levels6, int entries) {
    out.palette.resize(static_cast<size_t>(entries) * 3);
    for (int i = 0; i < entries * 3; ++i) out.palette[i] = level8(levels6[i]);
    if (!out.rgb_wanted) {
        out.rgb.clear();
        return;
    }
    out.rgb.resize(out.indexed.size() * 3);
    uint8_t* dst = out.rgb.data();
    const uint8_t* pal = out.palette.data();
    for (uint8_t v : out.indexed) {
        // An index beyond the palette takes entry 0.
        const uint8_t* c = pal + (v < entries ? v : 0) * 3;
        dst[0] = c[0]; dst[1] = c[1]; dst[2] = c[2];
        dst += 3;
    }
}

}  // namespace pc::video
