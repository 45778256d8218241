// The machine's screen in a text terminal.
//
// Text modes become real text: the character grid, code page 437 as UTF-8, the attribute byte as
// the 16 ANSI colours (bit 7 a bright background, as the viewer turns blinking off). Graphics
// modes go through libchafa: Unicode half blocks in 256 colours or truecolor, or a sixel, kitty
// or iTerm2 image where the terminal shows those, fitted to the terminal at the mode's aspect.
//
// What is on the terminal is kept as a grid of cells, so a new frame sends only the cells that
// changed: over a slow line a moving highlight costs a few dozen bytes, not a screenful.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pc/adapters/video_system.h"

namespace host::term {

// A colour as the terminal is told it: its default, one of the 16 ANSI colours, an entry of the
// 256-colour palette, or 24-bit RGB.
using Colour = uint32_t;
constexpr Colour kDefaultColour = 0;
constexpr Colour ansi16(int n) { return 0x01000000u | static_cast<uint32_t>(n & 15); }
constexpr Colour indexed(int n) { return 0x02000000u | static_cast<uint32_t>(n & 255); }
constexpr Colour rgb(uint32_t packed) { return 0x03000000u | (packed & 0xFFFFFFu); }

struct Cell {
    char32_t ch = U' ';
    Colour fg = kDefaultColour;
    Colour bg = kDefaultColour;
    bool underline = false;
    bool operator==(const Cell&) const = default;
};

// The terminal's character cells; the cursor where it is shown, -1 when hidden.
struct Grid {
    int columns = 0;
    int rows = 0;
    std::vector<Cell> cells;
    int cursor_column = -1;
    int cursor_row = -1;

    // Sizes the grid and fills it with `fill`: by default blanks in the terminal's own colours.
    void reset(int columns, int rows, const Cell& fill = Cell{});
    Cell& at(int column, int row) { return cells[static_cast<size_t>(row) * columns + column]; }
    const Cell& at(int column, int row) const { return cells[static_cast<size_t>(row) * columns + column]; }
};

// The PC's attribute colour (0 black, 1 blue, ... 7 light grey, 8-15 bright) as an ANSI colour.
int ansi_of_pc(int pc_colour);

// A text frame laid on a grid already sized to the terminal, from its top left corner, the cells
// beyond it black as around a PC's screen. A screen larger than the terminal is cut at the right
// and bottom, moved up just enough to keep the cursor's row in sight. `monochrome`: the attribute
// bytes are the MDA's (normal, intense, underline, reverse, invisible).
void text_to_grid(const pc::video::Frame& frame, bool monochrome, Grid& grid);

// Where a picture goes on the terminal, in cells.
struct Area {
    int left = 0;
    int top = 0;
    int columns = 0;
    int rows = 0;
    bool operator==(const Area&) const = default;
};

// The largest area of a terminal of `columns` x `rows` cells, each `cell_width` x `cell_height`
// pixels, that shows a picture meant to be seen at aspect_x:aspect_y, centred.
Area fit_picture(int columns, int rows, int cell_width, int cell_height, int aspect_x, int aspect_y);

// The escape sequences that turn the terminal from `shown` into `next` (same size) and place or
// hide the cursor; `shown` becomes `next`. With `full`, every cell is written.
void paint(const Grid& next, Grid& shown, bool full, std::string& out);

enum class PixelMode { kSymbols, kSixel, kKitty, kIterm };
enum class ColourDepth { k256, kTrueColour };

// A blank of the black around a PC's screen. Around a text screen it is the black of the text's
// own background (ANSI black); around a picture the black a picture's own black pixels get: the
// 256-colour palette's 16 (which terminal themes leave alone) or RGB black.
Cell monitor_black(bool text, ColourDepth depth);

// What the terminal in the environment can show, as libchafa reads the environment (TERM,
// TERM_PROGRAM, KITTY_WINDOW_ID, ...), and COLORTERM for the colour depth of symbols.
PixelMode detect_pixel_mode(char** environment);
ColourDepth detect_colour_depth(char** environment);

// Graphics frames through libchafa.
class PictureRenderer {
public:
    PictureRenderer(PixelMode mode, ColourDepth depth, char** environment);
    ~PictureRenderer();
    PictureRenderer(const PictureRenderer&) = delete;
    PictureRenderer& operator=(const PictureRenderer&) = delete;

    PixelMode mode() const { return mode_; }
    ColourDepth depth() const { return depth_; }

    // Symbols: the frame as half blocks in `area` of `grid` (the rest of the grid untouched).
    void to_grid(const pc::video::Frame& frame, const Area& area, Grid& grid);
    // Images: the escape sequences of a sixel, kitty or iTerm2 image filling `area`, cells of
    // cell_width x cell_height pixels; the cursor is expected at the area's top left corner.
    void to_image(const pc::video::Frame& frame, const Area& area, int cell_width, int cell_height,
                  std::string& out);

private:
    struct Impl;
    PixelMode mode_;
    ColourDepth depth_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace host::term
