/*
 * Tests the terminal front end's rendering: text frames and pictures become a Grid of cells,
 * pictures can also become sixel, kitty or iTerm escape sequences, and paint() turns the
 * difference between two grids into terminal output. Screen replays that output, so the paint test
 * can compare what a terminal would end up showing with the grid that was asked for. text_frame
 * and picture build pc::video::Frame inputs of the two kinds, and halves reads a half-block cell
 * back into its two colours. The last test checks how an environment block selects pixel mode and
 * colour depth.
 */
#include "host/frontends/terminal/terminal_render.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace host::term {
namespace {

// A small terminal: enough of ECMA-48 to replay what paint() writes (cursor moves, SGR colours
// and underline, erase display, cursor visibility) and see what ends up on the screen.
struct Screen {
    // What the replayed output has drawn so far; it is compared cell by cell with the grid given
    // to paint.
    Grid grid;
    // Attributes set by SGR and stamped onto every character put() writes, until the next SGR
    // changes them.
    Cell pen;
    // Zero-based cursor position; CUP sets it and each put() moves column one to the right.
    int column = 0, row = 0;
    // Cleared by CSI ?25l and set by CSI ?25h; it starts true, as on a fresh terminal.
    bool cursor_visible = true;

    Screen(int columns, int rows) { grid.reset(columns, rows); }

    // Splits CSI parameters on ';' into numbers and skips any other non-digit such as '?': "4;6"
    // gives {4, 6}, and an empty string gives {0}, so a bare CSI m reads as SGR 0.
    static std::vector<int> numbers(const std::string& p) {
        std::vector<int> v{0};
        for (char c : p) {
            if (c == ';') v.push_back(0);
            else if (c >= '0' && c <= '9') v.back() = v.back() * 10 + (c - '0');
        }
        return v;
    }

    // Applies SGR parameters in order, so "0;4;31" first resets the pen, then adds underline, then
    // sets foreground ansi16(1); 90-97 and 100-107 map to the bright colours 8-15. Any other code
    // fails the test, which keeps paint to the set listed here.
    void sgr(const std::vector<int>& v) {
        for (size_t i = 0; i < v.size(); ++i) {
            const int n = v[i];
            if (n == 0) pen = Cell{};
            else if (n == 4) pen.underline = true;
            else if (n >= 30 && n <= 37) pen.fg = ansi16(n - 30);
            else if (n >= 90 && n <= 97) pen.fg = ansi16(n - 90 + 8);
            else if (n >= 40 && n <= 47) pen.bg = ansi16(n - 40);
            else if (n >= 100 && n <= 107) pen.bg = ansi16(n - 100 + 8);
            else if (n == 39) pen.fg = kDefaultColour;
            else if (n == 49) pen.bg = kDefaultColour;
            else if ((n == 38 || n == 48) && i + 1 < v.size()) {
                // Extended colour: 38 sets the foreground and 48 the background; i is moved past
                // the sub-parameters it uses so they are not read again as codes.
                Colour c = kDefaultColour;
                // 38;5;196 gives indexed(196), and 38;2;18;52;86 packs to rgb(0x123456). With too
                // few parameters the colour falls back to kDefaultColour.
                if (v[i + 1] == 5 && i + 2 < v.size()) {
                    c = indexed(v[i + 2]);
                    i += 2;
                } else if (v[i + 1] == 2 && i + 4 < v.size()) {
                    c = rgb(static_cast<uint32_t>(v[i + 2] << 16 | v[i + 3] << 8 | v[i + 4]));
                    i += 4;
                }
                (n == 38 ? pen.fg : pen.bg) = c;
            } else {
                ADD_FAILURE() << "unexpected SGR " << n;
            }
        }
    }

    void put(char32_t ch) {
        // ASSERT_TRUE returns from put on failure, so nothing is stored outside the grid.
        ASSERT_TRUE(column < grid.columns && row < grid.rows) << "written past the screen";
        Cell c = pen;
        c.ch = ch;
        grid.at(column, row) = c;
        ++column;  // autowrap is off: writing stops at the edge
    }

    // Decodes a byte string into CSI sequences and UTF-8 characters. Only CUP (H), SGR (m), erase
    // display (J) and cursor show/hide are accepted; anything else fails the test.
    void feed(const std::string& s) {
        for (size_t i = 0; i < s.size();) {
            const auto b = static_cast<unsigned char>(s[i]);
            if (b == 0x1B) {
                ASSERT_LT(i + 1, s.size());
                ASSERT_EQ(s[i + 1], '[') << "only CSI sequences expected";
                // Skips parameter and intermediate bytes up to the final byte, the first one in
                // 0x40..0x7E: for "\x1B[4;6H", j stops at 'H' and params is "4;6".
                size_t j = i + 2;
                while (j < s.size() && (s[j] < 0x40 || s[j] > 0x7E)) ++j;
                ASSERT_LT(j, s.size());
                const std::string params = s.substr(i + 2, j - i - 2);
                const char final = s[j];
                if (final == 'H') {
                    const auto v = numbers(params);
                    // CUP is one-based: "4;6" puts the cursor on row 3, column 5, and a missing
                    // column means the first.
                    row = v[0] - 1;
                    column = v.size() > 1 ? v[1] - 1 : 0;
                } else if (final == 'm') {
                    sgr(numbers(params));
                } else if (final == 'J') {
                    // Every J clears the whole grid to default cells, whatever its parameter.
                    for (Cell& c : grid.cells) c = Cell{};
                } else if (params == "?25" && (final == 'l' || final == 'h')) {
                    cursor_visible = final == 'h';
                } else {
                    ADD_FAILURE() << "unexpected sequence " << params << final;
                }
                i = j + 1;
                continue;
            }
            // UTF-8
            char32_t ch = b;
            size_t n = 1;
            // The sequence length comes from the lead byte alone, and each continuation byte adds
            // six bits: E2 96 80 gives 0x2, then 0x96, then 0x2580, the upper half block.
            if (b >= 0xF0) ch = b & 0x07, n = 4;
            else if (b >= 0xE0) ch = b & 0x0F, n = 3;
            else if (b >= 0xC0) ch = b & 0x1F, n = 2;
            for (size_t k = 1; k < n; ++k) ch = ch << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
            put(ch);
            i += n;
        }
    }
};

// Builds a text-mode frame of columns x rows character cells; a cursor of -1 means no cursor.
pc::video::Frame text_frame(int columns, int rows, std::vector<uint16_t> cells, int cursor_column = -1,
                            int cursor_row = -1) {
    pc::video::Frame f;
    f.text = true;
    f.columns = static_cast<uint16_t>(columns);
    f.rows = static_cast<uint16_t>(rows);
    // Cells not given are padded with 0x0720: a space in the low byte, attribute 0x07 in the high
    // byte.
    cells.resize(static_cast<size_t>(columns) * rows, 0x0720);
    f.cells = std::move(cells);
    f.cursor_column = static_cast<int16_t>(cursor_column);
    f.cursor_row = static_cast<int16_t>(cursor_row);
    // Pixel size taken as nine by sixteen pixels per character cell.
    f.width = static_cast<uint16_t>(columns * 9);
    f.height = static_cast<uint16_t>(rows * 16);
    return f;
}

// Builds a w x h RGB frame, three bytes per pixel in row-major order, from a function that returns
// 0xRRGGBB.
pc::video::Frame picture(int w, int h, const std::function<uint32_t(int, int)>& colour) {
    pc::video::Frame f;
    f.width = static_cast<uint16_t>(w);
    f.height = static_cast<uint16_t>(h);
    f.rgb.resize(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t c = colour(x, y);
            uint8_t* p = &f.rgb[(static_cast<size_t>(y) * w + x) * 3];
            p[0] = static_cast<uint8_t>(c >> 16);
            p[1] = static_cast<uint8_t>(c >> 8);
            p[2] = static_cast<uint8_t>(c);
        }
    return f;
}

TEST(TerminalRender, PcColoursBecomeAnsiColours) {
    // PC: 0 black 1 blue 2 green 3 cyan 4 red 5 magenta 6 brown 7 grey, +8 bright.
    // ANSI: 0 black 1 red 2 green 3 yellow 4 blue 5 magenta 6 cyan 7 white, +8 bright.
    const int expected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    // Each expected value is the PC number with bits 0 and 2 swapped and bit 3 kept: PC 12 (1100)
    // gives 9 (1001), and PC 6 gives 3.
    for (int pc = 0; pc < 16; ++pc) EXPECT_EQ(ansi_of_pc(pc), expected[pc]) << "PC colour " << pc;
}

TEST(TerminalRender, TextScreenCharactersColoursAndCursor) {
    // Yellow on blue box corner, a smiley in white on bright red (bit 7: bright background, not
    // blink), code 0 shown as a blank.
    const pc::video::Frame f = text_frame(80, 25, {0x1EC9, 0x4F41, 0xCF01, 0x0700}, 3, 1);
    // A grid larger than the 80x25 text screen, so that the cells beyond it can be checked.
    Grid g;
    g.reset(100, 30);
    // The second argument false selects the colour reading of attributes; MonochromeAttributes
    // passes true.
    text_to_grid(f, false, g);
    EXPECT_EQ(g.at(0, 0).ch, U'\u2554');
    // Attribute 0x1E: low nibble 14 (yellow) becomes ANSI 11, high nibble 1 (blue) becomes ANSI 4;
    // byte 0xC9 becomes the box corner U+2554.
    EXPECT_EQ(g.at(0, 0).fg, ansi16(11));
    EXPECT_EQ(g.at(0, 0).bg, ansi16(4));
    EXPECT_EQ(g.at(1, 0).ch, U'A');
    EXPECT_EQ(g.at(2, 0).ch, U'\u263A');
    // Attribute 0xCF: the whole high nibble 12 is the background, giving ANSI 9, while the low
    // nibble 15 stays 15.
    EXPECT_EQ(g.at(2, 0).bg, ansi16(9));
    EXPECT_EQ(g.at(2, 0).fg, ansi16(15));
    EXPECT_EQ(g.at(3, 0).ch, U' ');
    EXPECT_EQ(g.at(79, 24).fg, ansi16(7));
    // Beyond the text screen: black as around the monitor, the same black as the text's own.
    for (const Cell& beyond : {g.at(80, 0), g.at(99, 29), g.at(0, 25)}) {
        EXPECT_EQ(beyond.bg, ansi16(0));
        EXPECT_EQ(beyond.fg, ansi16(0));
        EXPECT_EQ(beyond.ch, U' ');
    }
    EXPECT_EQ(g.cursor_column, 3);
    EXPECT_EQ(g.cursor_row, 1);

    pc::video::Frame hidden = f;
    // Both cursor fields at -1 mean no cursor, which the grid reports as cursor_row -1.
    hidden.cursor_column = hidden.cursor_row = -1;
    text_to_grid(hidden, false, g);
    EXPECT_EQ(g.cursor_row, -1);
}

TEST(TerminalRender, TextScreenLargerThanTheTerminalKeepsTheCursorRowInSight) {
    std::vector<uint16_t> cells(80 * 25, 0x0720);
    // Column 0 of row r holds 'A' + r in attribute 0x07, so the top visible row shows how far the
    // screen was moved.
    for (int r = 0; r < 25; ++r) cells[static_cast<size_t>(r) * 80] = static_cast<uint16_t>(0x0741 + r);  // 'A' + row
    Grid g;
    g.reset(40, 20);
    text_to_grid(text_frame(80, 25, cells, 5, 2), false, g);
    EXPECT_EQ(g.at(0, 0).ch, U'A');
    EXPECT_EQ(g.cursor_row, 2);
    // With the cursor on row 24 of a 20-row grid, the view moves up 24 - 19 = 5 rows so that the
    // cursor's row is the last one: 'F' shows at the top and 'Y' at the bottom.
    text_to_grid(text_frame(80, 25, cells, 5, 24), false, g);
    EXPECT_EQ(g.at(0, 0).ch, U'F') << "moved up by five rows";
    EXPECT_EQ(g.at(0, 19).ch, U'Y');
    EXPECT_EQ(g.cursor_row, 19);
    // Column 50 lies beyond the grid's 40 columns, so the cursor is not shown even though its row
    // is in sight.
    text_to_grid(text_frame(80, 25, cells, 50, 24), false, g);
    EXPECT_EQ(g.cursor_row, -1) << "the cursor's column is cut off";
}

TEST(TerminalRender, MonochromeAttributes) {
    // High bytes 0x07, 0x0F, 0x01, 0x70, 0x00 and 0xF0 give the six rows of want in the same
    // order; only ANSI 0, 7 and 15 appear.
    const pc::video::Frame f = text_frame(80, 25, {0x0741, 0x0F41, 0x0141, 0x7041, 0x0041, 0xF041});
    Grid g;
    g.reset(80, 25);
    text_to_grid(f, true, g);
    const struct { Colour fg, bg; bool underline; } want[] = {
        {ansi16(7), ansi16(0), false},  // normal
        {ansi16(15), ansi16(0), false}, // intense
        {ansi16(7), ansi16(0), true},   // underline
        {ansi16(0), ansi16(7), false},  // reverse
        {ansi16(0), ansi16(0), false},  // invisible
        {ansi16(0), ansi16(15), false}, // reverse, bright background
    };
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(g.at(i, 0).fg, want[i].fg) << i;
        EXPECT_EQ(g.at(i, 0).bg, want[i].bg) << i;
        EXPECT_EQ(g.at(i, 0).underline, want[i].underline) << i;
    }
}

// Area is {column, row, width, height} in cells. With 1:2 cells, a 4:3 picture on 80x24 needs 24 *
// 8 / 3 = 64 columns, centred at (80 - 64) / 2 = 8; cells of 10x20 and 9x18 are 1:2 as well. On
// 80x100 the width limits instead: 80 * 3 / 8 = 30 rows, placed at row 35. A 1x1 terminal still
// gets its one cell, and zero columns give an empty area.
TEST(TerminalRender, PicturesFitAtTheirAspect) {
    struct Case {
        int columns, rows, cell_w, cell_h, ax, ay;
        Area want;
    } cases[] = {
        {80, 24, 0, 0, 4, 3, {8, 0, 64, 24}},      // cells of unknown size: 1:2
        {80, 24, 10, 20, 4, 3, {8, 0, 64, 24}},
        {80, 100, 0, 0, 4, 3, {0, 35, 80, 30}},    // a tall terminal: full width, centred
        {80, 24, 8, 16, 16, 10, {1, 0, 77, 24}},   // 16:10 on 8x16 cells
        {200, 50, 9, 18, 4, 3, {33, 0, 133, 50}},
        {1, 1, 0, 0, 4, 3, {0, 0, 1, 1}},
        {0, 24, 0, 0, 4, 3, {0, 0, 0, 0}},
    };
    // 16:10 on 8x16 cells needs 24 * 2 * 16 / 10 = 76.8 columns, rounded to 77 at column 1; on
    // 200x50, 50 * 8 / 3 = 133.3 rounds to 133 at column 33.
    for (const Case& c : cases) {
        EXPECT_EQ(fit_picture(c.columns, c.rows, c.cell_w, c.cell_h, c.ax, c.ay), c.want)
            << c.columns << "x" << c.rows << " cells " << c.cell_w << "x" << c.cell_h << " aspect " << c.ax << ":" << c.ay;
    }
}

TEST(TerminalRender, PaintSendsOnlyWhatChangedAndTheScreenEndsRight) {
    // A fixed seed makes every run draw the same sequence of changes.
    std::mt19937 random(7);
    const Colour palette[] = {kDefaultColour, ansi16(1), ansi16(12), indexed(196), rgb(0x123456), rgb(0xFFFFFF)};
    const char32_t glyphs[] = {U' ', U'a', U'\u2580', U'\u2584', U'\u2554', U'\u00E9'};
    Screen screen(20, 6);
    Grid shown;
    Grid next;
    next.reset(20, 6);
    std::string out;
    // shown starts empty and the first paint passes true; later calls pass false. shown is passed
    // by reference, and the empty output further down shows that paint leaves it matching next.
    paint(next, shown, true, out);
    screen.feed(out);
    for (int round = 0; round < 40; ++round) {
        // A few cells change each round, sometimes the cursor too.
        const int changes = static_cast<int>(random() % 12);
        for (int k = 0; k < changes; ++k) {
            Cell& c = next.at(static_cast<int>(random() % 20), static_cast<int>(random() % 6));
            c.ch = glyphs[random() % 6];
            c.fg = palette[random() % 6];
            c.bg = palette[random() % 6];
            c.underline = random() % 5 == 0;
        }
        if (random() % 3 == 0) {
            // random() % 21 - 1 ranges over -1..19: -1 hides the cursor and also sets its row to
            // -1; otherwise the row is any of 0..5.
            next.cursor_column = static_cast<int>(random() % 21) - 1;
            next.cursor_row = next.cursor_column < 0 ? -1 : static_cast<int>(random() % 6);
        }
        out.clear();
        paint(next, shown, false, out);
        screen.feed(out);
        // Replaying only each round's difference must still leave the terminal holding exactly
        // next.
        ASSERT_EQ(screen.grid.cells, next.cells) << "round " << round;
        const bool cursor_shown = next.cursor_column >= 0;
        EXPECT_EQ(screen.cursor_visible, cursor_shown) << "round " << round;
        // When output was sent, it must leave the cursor at next's position, after any characters
        // it drew.
        if (cursor_shown && !out.empty()) {
            EXPECT_EQ(screen.column, next.cursor_column);
            EXPECT_EQ(screen.row, next.cursor_row);
        }
        if (changes == 0 && out.empty()) continue;
        // At most 40 bytes per cell of the 20x6 screen: 20 * 6 * 40 = 4800.
        EXPECT_LT(out.size(), 20u * 6 * 40) << "no more than a bounded amount per changed screen";
    }
    // Nothing changed: nothing is sent.
    out.clear();
    paint(next, shown, false, out);
    EXPECT_EQ(out, "");
    // One cell: one move, one pen, one character, and the cursor back.
    next.at(5, 3) = Cell{U'x', ansi16(2), ansi16(0), false};
    out.clear();
    paint(next, shown, false, out);
    screen.feed(out);
    EXPECT_EQ(screen.grid.cells, next.cells);
    // \x1B[4;6H is the one-based move to column 5, row 3, where the cell changed.
    EXPECT_NE(out.find("\x1B[4;6H"), std::string::npos) << out;
    EXPECT_LT(out.size(), 40u) << out;
}

// Drops all but the low 24 bits of a Colour; the checks below then look at the lowest byte.
uint32_t rgb_of(Colour c) { return c & 0xFFFFFFu; }

// What a half-block cell shows in its upper and lower half.
std::pair<Colour, Colour> halves(const Cell& c) {
    // U+2580 is the upper half block, drawn in fg over bg; U+2584 is the lower one with the two
    // swapped, U+2588 is all fg and a space is all bg.
    switch (c.ch) {
        case U'\u2580': return {c.fg, c.bg};
        case U'\u2584': return {c.bg, c.fg};
        case U'\u2588': return {c.fg, c.fg};
        case U' ': return {c.bg, c.bg};
        default: ADD_FAILURE() << "not a half block: U+" << std::hex << static_cast<uint32_t>(c.ch); return {};
    }
}

TEST(TerminalRender, HalfBlocksCarryThePictureColours) {
    // Left half red, right half blue; 4:3 on 80x24 cells takes 64 columns from column 8. The two
    // columns at the seam are left out: scaling blends them.
    const pc::video::Frame f = picture(320, 240, [](int x, int) { return x < 160 ? 0xFF0000u : 0x0000FFu; });
    // Gives {8, 0, 64, 24}, so the picture covers columns 8..71 and its colour seam falls between
    // columns 39 and 40.
    const Area area = fit_picture(80, 24, 0, 0, 4, 3);
    for (ColourDepth depth : {ColourDepth::kTrueColour, ColourDepth::k256}) {
        PictureRenderer r(PixelMode::kSymbols, depth, nullptr);
        Grid g;
        g.reset(80, 24);
        r.to_grid(f, area, g);
        // In 256-colour mode, pure red and pure blue are the 6x6x6 cube entries 16 + 36 * 5 = 196
        // and 16 + 5 = 21.
        const Colour red = depth == ColourDepth::kTrueColour ? rgb(0xFF0000) : indexed(196);
        const Colour blue = depth == ColourDepth::kTrueColour ? rgb(0x0000FF) : indexed(21);
        for (int row = 0; row < 24; ++row) {
            // Columns 7 and 72 border the area and must be left as default cells.
            EXPECT_EQ(g.at(7, row), Cell{}) << "outside the picture";
            EXPECT_EQ(g.at(72, row), Cell{});
            // Columns 8, 20 and 38 lie left of the seam and 41, 60 and 71 right of it; both halves
            // of each of these cells carry the pure colour.
            for (int col : {8, 20, 38}) EXPECT_EQ(halves(g.at(col, row)), std::make_pair(red, red)) << col << "," << row;
            for (int col : {41, 60, 71}) EXPECT_EQ(halves(g.at(col, row)), std::make_pair(blue, blue)) << col << "," << row;
        }
    }
}

TEST(TerminalRender, HalfBlocksShowTwoPixelRowsPerCell) {
    // One stripe per half cell: the upper halves white, the lower ones black.
    const Area area{0, 0, 16, 6};
    // 48 pixel rows over 6 cell rows of two halves each make 4 pixel rows per half, so stripes of
    // y / 4 put white in every upper half and black in every lower one.
    const pc::video::Frame f = picture(64, 48, [](int, int y) { return (y / 4) % 2 == 0 ? 0xFFFFFFu : 0x000000u; });
    PictureRenderer r(PixelMode::kSymbols, ColourDepth::kTrueColour, nullptr);
    Grid g;
    g.reset(16, 6);
    r.to_grid(f, area, g);
    for (int row = 0; row < 6; ++row)
        for (int col = 0; col < 16; ++col) {
            const auto [top, bottom] = halves(g.at(col, row));
            // The margins of 0xC0 and 0x40 on the low byte leave room for blending by the scaling.
            EXPECT_GT(rgb_of(top) & 0xFF, 0xC0u) << col << "," << row;
            EXPECT_LT(rgb_of(bottom) & 0xFF, 0x40u) << col << "," << row;
        }
}

TEST(TerminalRender, ImagesAreEscapeSequences) {
    const pc::video::Frame f = picture(64, 48, [](int x, int) { return x < 32 ? 0xFF0000u : 0x00FF00u; });
    const Area area{0, 0, 8, 3};
    struct { PixelMode mode; const char* starts; } cases[] = {
        {PixelMode::kSixel, "\x1BP"}, {PixelMode::kKitty, "\x1B_G"}, {PixelMode::kIterm, "\x1B]1337;File="}};
    for (const auto& c : cases) {
        PictureRenderer r(c.mode, ColourDepth::kTrueColour, nullptr);
        std::string out;
        r.to_image(f, area, 8, 16, out);
        // Each protocol is recognised by its introducer: DCS for sixel, APC followed by G for
        // kitty, and OSC 1337;File= for iTerm.
        EXPECT_NE(out.find(c.starts), std::string::npos) << static_cast<int>(c.mode);
        EXPECT_GT(out.size(), 20u);
    }
    // A frame whose pixels do not match its size draws nothing.
    pc::video::Frame broken = f;
    // 10 bytes instead of 64 * 48 * 3 = 9216; both to_image and to_grid must then leave their
    // output untouched.
    broken.rgb.resize(10);
    PictureRenderer r(PixelMode::kSixel, ColourDepth::kTrueColour, nullptr);
    std::string out;
    r.to_image(broken, area, 8, 16, out);
    EXPECT_EQ(out, "");
    Grid g;
    g.reset(8, 3);
    PictureRenderer s(PixelMode::kSymbols, ColourDepth::k256, nullptr);
    s.to_grid(broken, area, g);
    EXPECT_EQ(g.at(0, 0), Cell{});
}

TEST(TerminalRender, DetectionFollowsTheEnvironment) {
    // Builds a null-terminated array of "NAME=value" pointers in the form of environ. The static
    // storage keeps the pointers valid after the lambda returns, and each call replaces the
    // previous block.
    auto env = [](std::vector<std::string> vars) {
        static std::vector<std::string> keep;
        static std::vector<char*> pointers;
        keep = std::move(vars);
        pointers.clear();
        for (std::string& v : keep) pointers.push_back(v.data());
        pointers.push_back(nullptr);
        return pointers.data();
    };
    EXPECT_EQ(detect_pixel_mode(env({"TERM=xterm-kitty"})), PixelMode::kKitty);
    EXPECT_EQ(detect_pixel_mode(env({"TERM=foot"})), PixelMode::kSixel);
    // TERM_PROGRAM=iTerm.app picks iTerm even with an xterm TERM.
    EXPECT_EQ(detect_pixel_mode(env({"TERM=xterm-256color", "TERM_PROGRAM=iTerm.app"})), PixelMode::kIterm);
    // TERM values without a known image protocol, such as tmux or linux, fall back to half-block
    // symbols.
    EXPECT_EQ(detect_pixel_mode(env({"TERM=tmux-256color"})), PixelMode::kSymbols);
    EXPECT_EQ(detect_pixel_mode(env({"TERM=linux"})), PixelMode::kSymbols);
    // COLORTERM truecolor or 24bit selects true colour; any other value, or none, gives 256
    // colours.
    EXPECT_EQ(detect_colour_depth(env({"TERM=xterm", "COLORTERM=truecolor"})), ColourDepth::kTrueColour);
    EXPECT_EQ(detect_colour_depth(env({"COLORTERM=24bit"})), ColourDepth::kTrueColour);
    EXPECT_EQ(detect_colour_depth(env({"COLORTERM=rxvt"})), ColourDepth::k256);
    EXPECT_EQ(detect_colour_depth(env({})), ColourDepth::k256);
}

}  // namespace
}  // namespace host::term
