/*
 * Turns the machine's frames into terminal output: text frames are laid into a Grid of Cells,
 * graphics frames go through libchafa either into Grid cells (half blocks) or into image escape
 * sequences. paint() compares the wanted Grid with the Grid last sent and writes only cursor
 * moves, colour changes and characters for the cells that differ, then updates the sent Grid to
 * match. A Colour keeps its kind in the top byte (set by ansi16, indexed and rgb), which
 * append_colour reads back. A grid must be sized with reset() before text_to_grid or to_grid fills
 * it. PictureRenderer keeps one chafa canvas and rebuilds it only when the mode or geometry
 * changes.
 */
#include "host/frontends/terminal/terminal_render.h"

#include <chafa.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "pc/cp437.h"

namespace host::term {

namespace {

// Unchanged cells between two changed ones that are cheaper to write again than to jump over.
constexpr int kJoinGap = 6;

// The kind tag: 0 default, 0x01 ANSI 16, 0x02 palette index, 0x03 packed RGB.
Colour kind_of(Colour c) { return c & 0xFF000000u; }

void append_number(std::string& out, unsigned n) { out += std::to_string(n); }

// Each colour starts with ';' because it follows the "ESC[0" of append_pen. Example: ansi16(9) as
// foreground gives 90+9-8 = ";91"; ansi16(3) as background gives ";43".
void append_colour(std::string& out, Colour c, bool background) {
    const unsigned v = c & 0xFFFFFFu;
    switch (kind_of(c)) {
        case 0x01000000u:
            out += ';';
            append_number(out, v < 8 ? (background ? 40 : 30) + v : (background ? 100 : 90) + v - 8);
            break;
        case 0x02000000u:
            out += background ? ";48;5;" : ";38;5;";
            append_number(out, v);
            break;
        // The 24-bit value is 0xRRGGBB, so rgb(0x102030) as foreground gives ";38;2;16;32;48".
        case 0x03000000u:
            out += background ? ";48;2;" : ";38;2;";
            append_number(out, v >> 16);
            out += ';';
            append_number(out, (v >> 8) & 0xFF);
            out += ';';
            append_number(out, v & 0xFF);
            break;
        default:
            break;  // the default colour: the reset in front of every pen gives it
    }
}

// Starting with 0 resets everything, so an underline or colour from the previous pen never carries
// over, and a default colour needs no code of its own.
void append_pen(std::string& out, const Cell& c) {
    out += "\x1B[0";
    if (c.underline) out += ";4";
    append_colour(out, c.fg, false);
    append_colour(out, c.bg, true);
    out += 'm';
}

// The terminal counts from 1 and takes the row first: column 0, row 0 becomes ESC[1;1H.
void append_move(std::string& out, int column, int row) {
    out += "\x1B[";
    append_number(out, static_cast<unsigned>(row + 1));
    out += ';';
    append_number(out, static_cast<unsigned>(column + 1));
    out += 'H';
}

// Scans a null-terminated NAME=value array for the first entry whose name matches exactly; the '='
// check keeps "COLORTERMX=..." from matching "COLORTERM". The value points into the environment's
// own strings.
bool env_is(char** environment, std::string_view name, std::string_view* value) {
    if (environment == nullptr) return false;
    for (char** e = environment; *e != nullptr; ++e) {
        const std::string_view entry(*e);
        if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=') {
            *value = entry.substr(name.size() + 1);
            return true;
        }
    }
    return false;
}

char* no_variables[] = {nullptr};

// Lets libchafa be given an empty environment when none is passed.
char** or_empty(char** environment) { return environment != nullptr ? environment : no_variables; }

}  // namespace

// Negative sizes become 0, and the cursor starts hidden.
void Grid::reset(int c, int r, const Cell& fill) {
    columns = std::max(0, c);
    rows = std::max(0, r);
    cells.assign(static_cast<size_t>(columns) * rows, fill);
    cursor_column = cursor_row = -1;
}

// Example: PC 1 (blue) gives (1<<2) = 4, ANSI blue; PC 6 (red and green bits 4|2) gives 2|1 = 3;
// bit 8 (bright) passes through unchanged.
int ansi_of_pc(int pc_colour) {
    // The PC's colour bits are blue 1, green 2, red 4; ANSI's are red 1, green 2, blue 4.
    const int low = pc_colour & 7;
    const int ansi = (low & 2) | ((low & 1) << 2) | ((low & 4) >> 2);
    return ansi | (pc_colour & 8);
}

Cell monitor_black(bool text, ColourDepth depth) {
    Cell c;
    c.fg = c.bg = text ? ansi16(0) : depth == ColourDepth::kTrueColour ? rgb(0) : indexed(16);
    return c;
}

void text_to_grid(const pc::video::Frame& frame, bool monochrome, Grid& grid) {
    // Every cell is blanked and the cursor hidden first, so nothing from an earlier frame stays
    // beyond a smaller screen or after a mode change.
    std::fill(grid.cells.begin(), grid.cells.end(), monitor_black(true, ColourDepth::k256));
    grid.cursor_column = grid.cursor_row = -1;
    const int columns = frame.columns;
    if (!frame.text || columns == 0) return;
    // Rows are also bounded by the cells actually present, so a short cells vector is never read
    // past its end.
    const int rows = std::min<int>(frame.rows, static_cast<int>(frame.cells.size() / columns));
    int first = 0;
    // Example: 25 screen rows, 20 grid rows, cursor on row 24: first = min(5, 5) = 5, so the
    // cursor lands on the grid's last row. With the cursor on row 10, first stays 0.
    if (rows > grid.rows && frame.cursor_row >= grid.rows)
        first = std::min(frame.cursor_row - grid.rows + 1, rows - grid.rows);
    const int shown_rows = std::min(rows - first, grid.rows);
    const int shown_columns = std::min(columns, grid.columns);
    for (int r = 0; r < shown_rows; ++r) {
        for (int c = 0; c < shown_columns; ++c) {
            const uint16_t word = frame.cells[static_cast<size_t>(r + first) * columns + c];
            const int attribute = word >> 8;
            Cell& cell = grid.at(c, r);
            cell.ch = pc::cp437_glyph(static_cast<uint8_t>(word));
            // Colour adapters: low nibble foreground, high nibble background with bit 7 as bright
            // background.
            if (!monochrome) {
                cell.fg = ansi16(ansi_of_pc(attribute & 15));
                cell.bg = ansi16(ansi_of_pc(attribute >> 4));
                continue;
            }
            // MDA attributes: foreground 0 on background 7 is reverse, 0 on 0 is invisible,
            // anything else is grey (or bright white with bit 3) on black, underlined when the
            // foreground is 1.
            const int fore = attribute & 7;
            const int back = (attribute >> 4) & 7;
            const bool bright_back = (attribute & 0x80) != 0;
            if (back == 7 && fore == 0) {  // reverse video
                cell.fg = ansi16(0);
                cell.bg = ansi16(bright_back ? 15 : 7);
            } else if (fore == 0 && back == 0) {  // invisible
                cell.fg = cell.bg = ansi16(0);
            } else {
                cell.fg = ansi16((attribute & 8) ? 15 : 7);
                cell.bg = ansi16(0);
                cell.underline = fore == 1;
            }
        }
    }
    // The cursor is kept only when its cell is inside the part shown; otherwise the grid's cursor
    // stays -1, hidden.
    const int cursor_row = frame.cursor_row - first;
    if (frame.cursor_row >= 0 && frame.cursor_column >= 0 && cursor_row >= 0 && cursor_row < shown_rows &&
        frame.cursor_column < shown_columns) {
        grid.cursor_column = frame.cursor_column;
        grid.cursor_row = cursor_row;
    }
}

// Example: 80x24 cells of 10x20 pixels at 4:3 gives ratio 4*20/(3*10) = 2.67; 80/2.67 = 30 rows is
// too many, so rows = 24 and columns = lround(24*2.67) = 64, centred at left 8, top 0.
Area fit_picture(int columns, int rows, int cell_width, int cell_height, int aspect_x, int aspect_y) {
    if (columns <= 0 || rows <= 0) return {};
    if (cell_width <= 0 || cell_height <= 0) cell_width = 1, cell_height = 2;
    if (aspect_x <= 0 || aspect_y <= 0) aspect_x = 4, aspect_y = 3;
    // columns * cell_width : rows * cell_height = aspect_x : aspect_y
    const double ratio = static_cast<double>(aspect_x) * cell_height / (static_cast<double>(aspect_y) * cell_width);
    Area a;
    a.columns = columns;
    a.rows = static_cast<int>(std::lround(columns / ratio));
    if (a.rows > rows) {
        a.rows = rows;
        a.columns = static_cast<int>(std::lround(rows * ratio));
    }
    // Clamping keeps at least one cell each way even for extreme ratios.
    a.columns = std::clamp(a.columns, 1, columns);
    a.rows = std::clamp(a.rows, 1, rows);
    a.left = (columns - a.columns) / 2;
    a.top = (rows - a.rows) / 2;
    return a;
}

void paint(const Grid& next, Grid& shown, bool full, std::string& out) {
    // A size change makes every cell of `shown` meaningless, so it forces a full repaint.
    if (shown.columns != next.columns || shown.rows != next.rows) full = true;
    const size_t start = out.size();
    if (full) {
        // After clearing, `shown` is reset to default blanks, which is what the cleared screen
        // holds.
        out += "\x1B[?25l\x1B[0m\x1B[2J";
        shown.reset(next.columns, next.rows);
        // -2 matches no value `next` can have, so the cursor is always placed again after a full
        // repaint.
        shown.cursor_column = -2;  // unknown: placed again below
    }
    // The cursor is hidden once, before the first write, so it does not flicker across the screen
    // while cells are written.
    bool hidden = full;
    Cell pen;
    bool pen_known = false;
    for (int r = 0; r < next.rows; ++r) {
        int c = 0;
        while (c < next.columns) {
            if (next.at(c, r) == shown.at(c, r)) {
                ++c;
                continue;
            }
            if (!hidden) {
                out += "\x1B[?25l";
                hidden = true;
            }
            append_move(out, c, r);
            // Unchanged cells are absorbed while no more than kJoinGap follow in a row; end is one
            // past the last changed cell. Example: changes at 10 and 14 with 11 to 13 unchanged
            // give one move and cells 10 to 14 written.
            int gap = 0;
            int end = c;  // one past the last cell written
            for (int k = c; k < next.columns && gap <= kJoinGap; ++k) {
                if (next.at(k, r) == shown.at(k, r)) ++gap;
                else gap = 0, end = k + 1;
            }
            for (int k = c; k < end; ++k) {
                const Cell& cell = next.at(k, r);
                // The pen persists across runs and rows, so a colour change is sent only when a
                // cell needs one.
                if (!pen_known || cell.fg != pen.fg || cell.bg != pen.bg || cell.underline != pen.underline) {
                    append_pen(out, cell);
                    pen = cell;
                    pen_known = true;
                }
                // Control characters are written as spaces so the terminal does not act on them.
                pc::append_utf8(out, cell.ch < 0x20 ? U' ' : cell.ch);
                shown.at(k, r) = cell;
            }
            c = end;
        }
    }
    // Resets attributes so later output, such as the shell's after exit, is not coloured.
    if (pen_known) out += "\x1B[0m";
    const bool cursor_moved = next.cursor_column != shown.cursor_column || next.cursor_row != shown.cursor_row;
    // Writing characters moves the terminal's cursor, so it is put back whenever anything was
    // written or the wanted position changed.
    if (out.size() != start || cursor_moved) {
        if (next.cursor_column >= 0 && next.cursor_row >= 0) {
            append_move(out, next.cursor_column, next.cursor_row);
            out += "\x1B[?25h";
        } else if (!hidden) {
            out += "\x1B[?25l";
        }
    }
    shown.cursor_column = next.cursor_column;
    shown.cursor_row = next.cursor_row;
}

// Image modes are preferred in the order kitty, iTerm2, sixel; with none known, half-block
// symbols.
PixelMode detect_pixel_mode(char** environment) {
    ChafaTermInfo* info = chafa_term_db_detect(chafa_term_db_get_default(), or_empty(environment));
    PixelMode mode = PixelMode::kSymbols;
    if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1)) mode = PixelMode::kKitty;
    else if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_ITERM2_IMAGE)) mode = PixelMode::kIterm;
    else if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_SIXELS)) mode = PixelMode::kSixel;
    chafa_term_info_unref(info);
    return mode;
}

// Only COLORTERM set to "truecolor" or "24bit" gives 24-bit colour; anything else, or no
// COLORTERM, gives 256.
ColourDepth detect_colour_depth(char** environment) {
    std::string_view value;
    if (env_is(environment, "COLORTERM", &value) && (value == "truecolor" || value == "24bit"))
        return ColourDepth::kTrueColour;
    return ColourDepth::k256;
}

// Owns the chafa objects, each released in the destructor.
struct PictureRenderer::Impl {
    ChafaTermInfo* info = nullptr;
    ChafaSymbolMap* half_blocks = nullptr;
    ChafaCanvas* canvas = nullptr;
    // What the canvas was made for.
    PixelMode made_for = PixelMode::kSymbols;
    int columns = 0, rows = 0, cell_width = 0, cell_height = 0;

    ~Impl() {
        if (canvas != nullptr) chafa_canvas_unref(canvas);
        if (half_blocks != nullptr) chafa_symbol_map_unref(half_blocks);
        if (info != nullptr) chafa_term_info_unref(info);
    }

    // The canvas is reused while mode and geometry match. to_grid always asks for symbols and
    // to_image for mode_, so alternating between them rebuilds the canvas each time.
    ChafaCanvas* canvas_for(PixelMode mode, ColourDepth depth, int c, int r, int cw, int ch) {
        if (canvas != nullptr && mode == made_for && c == columns && r == rows && cw == cell_width &&
            ch == cell_height)
            return canvas;
        if (canvas != nullptr) chafa_canvas_unref(canvas);
        ChafaCanvasConfig* config = chafa_canvas_config_new();
        chafa_canvas_config_set_geometry(config, c, r);
        if (mode == PixelMode::kSymbols) {
            chafa_canvas_config_set_pixel_mode(config, CHAFA_PIXEL_MODE_SYMBOLS);
            // The 240 colours above the 16 leave out the ones every terminal theme redefines.
            chafa_canvas_config_set_canvas_mode(config, depth == ColourDepth::kTrueColour
                                                            ? CHAFA_CANVAS_MODE_TRUECOLOR
                                                            : CHAFA_CANVAS_MODE_INDEXED_240);
            chafa_canvas_config_set_symbol_map(config, half_blocks);
        } else {
            chafa_canvas_config_set_pixel_mode(config, mode == PixelMode::kSixel  ? CHAFA_PIXEL_MODE_SIXELS
                                                       : mode == PixelMode::kKitty ? CHAFA_PIXEL_MODE_KITTY
                                                                                   : CHAFA_PIXEL_MODE_ITERM2);
            chafa_canvas_config_set_canvas_mode(config, CHAFA_CANVAS_MODE_TRUECOLOR);
            chafa_canvas_config_set_cell_geometry(config, cw, ch);
        }
        // The picture's own colours, not a contrast-stretched version of them.
        chafa_canvas_config_set_preprocessing_enabled(config, FALSE);
        canvas = chafa_canvas_new(config);
        chafa_canvas_config_unref(config);
        made_for = mode;
        columns = c;
        rows = r;
        cell_width = cw;
        cell_height = ch;
        return canvas;
    }
};

namespace {

// Frames are packed RGB8, three bytes a pixel with a stride of width*3, which both draw calls rely
// on.
bool usable(const pc::video::Frame& frame) {
    return frame.width > 0 && frame.height > 0 &&
           frame.rgb.size() >= static_cast<size_t>(frame.width) * frame.height * 3;
}

}  // namespace

PictureRenderer::PictureRenderer(PixelMode mode, ColourDepth depth, char** environment)
    : mode_(mode), depth_(depth), impl_(std::make_unique<Impl>()) {
    // The detected terminal, with every sequence it lacks supplied: an image mode asked for by
    // hand still gets its sequences on a terminal the database does not know.
    ChafaTermDb* db = chafa_term_db_get_default();
    impl_->info = chafa_term_db_detect(db, or_empty(environment));
    ChafaTermInfo* fallback = chafa_term_db_get_fallback_info(db);
    chafa_term_info_supplement(impl_->info, fallback);
    chafa_term_info_unref(fallback);
    // Only vertical half-block symbols, two pixels a cell stacked top and bottom.
    impl_->half_blocks = chafa_symbol_map_new();
    chafa_symbol_map_add_by_tags(impl_->half_blocks, CHAFA_SYMBOL_TAG_VHALF);
}

PictureRenderer::~PictureRenderer() = default;

void PictureRenderer::to_grid(const pc::video::Frame& frame, const Area& area, Grid& grid) {
    // An area that does not fit inside the grid leaves the grid untouched rather than writing out
    // of range.
    if (!usable(frame) || area.columns <= 0 || area.rows <= 0 || area.left + area.columns > grid.columns ||
        area.top + area.rows > grid.rows)
        return;
    ChafaCanvas* canvas = impl_->canvas_for(PixelMode::kSymbols, depth_, area.columns, area.rows, 0, 0);
    chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGB8, frame.rgb.data(), frame.width, frame.height,
                                 frame.width * 3);
    const bool truecolour = depth_ == ColourDepth::kTrueColour;
    for (int r = 0; r < area.rows; ++r) {
        for (int c = 0; c < area.columns; ++c) {
            Cell& cell = grid.at(area.left + c, area.top + r);
            gint fg = -1, bg = -1;
            chafa_canvas_get_raw_colors_at(canvas, c, r, &fg, &bg);  // palette indices in the 240-colour mode
            cell.ch = chafa_canvas_get_char_at(canvas, c, r);
            // A negative colour from chafa becomes the terminal's default colour.
            cell.fg = fg < 0 ? kDefaultColour : truecolour ? rgb(static_cast<uint32_t>(fg)) : indexed(fg);
            cell.bg = bg < 0 ? kDefaultColour : truecolour ? rgb(static_cast<uint32_t>(bg)) : indexed(bg);
            cell.underline = false;
        }
    }
}

void PictureRenderer::to_image(const pc::video::Frame& frame, const Area& area, int cell_width, int cell_height,
                               std::string& out) {
    if (!usable(frame) || area.columns <= 0 || area.rows <= 0 || cell_width <= 0 || cell_height <= 0) return;
    ChafaCanvas* canvas = impl_->canvas_for(mode_, depth_, area.columns, area.rows, cell_width, cell_height);
    chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGB8, frame.rgb.data(), frame.width, frame.height,
                                 frame.width * 3);
    GString* text = chafa_canvas_print(canvas, impl_->info);
    // The text is copied into `out` before chafa's string is freed.
    out.append(text->str, text->len);
    g_string_free(text, TRUE);
}

}  // namespace host::term
