// Text drawn by the program's own console, in text and graphics modes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"

namespace screen_test {
namespace {

// Adds two helpers to ScreenTest: write feeds text to the program's console through its near
// memory, and shows checks a drawn cell against the ROM font.
class Console : public ScreenTest {
protected:
    // The text is copied into the program's scratch area, and its offset and length go to
    // console_write. The length passes as 16 bits, and write returns console_write's count.
    int32_t write(const std::string& text, uint16_t handle = 1) {
        uint8_t* buffer = p.near_ptr(tavro::StaticData::kScratch, static_cast<uint32_t>(text.size()));
        std::memcpy(buffer, text.data(), text.size());
        return tavro::console_write(p, handle, tavro::StaticData::kScratch, static_cast<uint16_t>(text.size()));
    }

    // True when cell (column, row) shows character c in the text colours, pixel by pixel,
    // against the ROM font.
    ::testing::AssertionResult shows(const Layout& l, unsigned column, unsigned row, uint8_t c) {
        const unsigned top = l.height - 1u - row * 8u;
        unsigned ink = 0;
        // Glyphs are 8 bytes each at F000:FA6E. A non-space character whose glyph has no set bit
        // would pass as all background, so it fails here instead.
        for (unsigned r = 0; r < 8; ++r) ink |= machine.peek8(0xF000, static_cast<uint16_t>(0xFA6E + c * 8u + r));
        if (c != ' ' && ink == 0) return ::testing::AssertionFailure() << "no glyph in the ROM font";
        for (unsigned r = 0; r < 8; ++r) {
            // A space is checked as 8 rows of background, whatever the ROM holds there.
            const uint8_t font = c == ' ' ? 0 : machine.peek8(0xF000, static_cast<uint16_t>(0xFA6E + c * 8u + r));
            for (unsigned i = 0; i < 8; ++i) {
                // Bit 7 of a font byte is the leftmost of the cell's 8 pixels.
                const unsigned expected = (font >> (7 - i)) & 1 ? p.text.text_fg : p.text.text_bg;
                const unsigned got = pixel_at(l, static_cast<uint16_t>(column * 8 + i), static_cast<uint16_t>(top - r));
                if (got != expected)
                    return ::testing::AssertionFailure() << "pixel " << i << " of row " << r << " is " << got
                                                         << ", not " << expected;
            }
        }
        return ::testing::AssertionSuccess();
    }
};

TEST_F(Console, LettersLineEndsAndTheCursor) {
    use(kModeL);
    p.text.text_fg = 0x2C;
    p.text.text_bg = 0x01;
    p.text.text_row = 5;
    p.text.text_column = 0;
    // All 5 bytes count, including CR and LF. CR returns to column 0 and LF moves down to row 6,
    // so C lands in cell (0, 6).
    EXPECT_EQ(write("AB\r\nC", 0x8001), 5);  // the top bit of the handle is ignored
    EXPECT_TRUE(shows(kModeL, 0, 5, 'A'));
    EXPECT_TRUE(shows(kModeL, 1, 5, 'B'));
    EXPECT_TRUE(shows(kModeL, 0, 6, 'C'));
    // After C, the cursor stands one cell on.
    EXPECT_EQ(p.text.text_column, 1);
    EXPECT_EQ(p.text.text_row, 6);
}

// Each case gives a start cell, the text written, the cell expected afterwards, and a name that
// becomes the test's suffix.
struct Move {
    const char* name;
    uint16_t column, row;
    const char* text;
    uint16_t to_column, to_row;
};

class ConsoleMoves : public Console, public ::testing::WithParamInterface<Move> {};

TEST_P(ConsoleMoves, ControlCharacters) {
    use(kModeL);  // 40 columns, 25 rows
    const Move& m = GetParam();
    p.text.text_column = m.column;
    p.text.text_row = m.row;
    write(m.text);
    EXPECT_EQ(p.text.text_column, m.to_column);
    EXPECT_EQ(p.text.text_row, m.to_row);
}

// Tab goes to the next multiple of 8, even from a stop (8 → 16). LF also returns to column 0, and
// on row 24 it stays there. Backspace at column 0 goes to column 39 of the row above, or stays on
// row 0. Writing in the last cell wraps to (0, 0).
INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleMoves,
    ::testing::Values(Move{"tab", 3, 2, "\t", 8, 2}, Move{"tab_on_stop", 8, 2, "\t", 16, 2},
                      Move{"cr", 17, 4, "\r", 0, 4}, Move{"lf", 17, 4, "\n", 0, 5},
                      Move{"lf_last_row", 6, 24, "\n", 0, 24}, Move{"bs", 6, 3, "\b", 5, 3},
                      Move{"bs_first_cell", 0, 0, "\b", 39, 0}, Move{"bs_row_start", 0, 7, "\b", 39, 6},
                      Move{"last_cell_wraps", 39, 24, "x", 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The row stays 24 after the LF, so Z replaces Q in the same cell.
TEST_F(Console, LineFeedOnTheLastRowOverwritesIt) {
    use(kModeL);
    p.text.text_row = 24;
    write("Q\nZ");
    EXPECT_TRUE(shows(kModeL, 0, 24, 'Z'));
}

// Code 200 must come out as background colour 3 over the whole cell.
TEST_F(Console, CodeOutsideTheFontIsABlank) {
    use(kModeL);
    p.text.text_fg = 7;
    p.text.text_bg = 3;
    write(std::string(1, static_cast<char>(200)));
    EXPECT_TRUE(shows(kModeL, 0, 0, ' '));
}

// The counter starts at 0, so only these writes are measured. Foreground 15 over background 0 must
// draw with no single-plane mask at all, while 2 over 5 must use some.
TEST_F(Console, PlanarCellsInOnePassOrPlaneByPlane) {
    use(kModeM);
    p.text.text_fg = 15;
    p.text.text_bg = 0;
    display.single_plane_masks = 0;
    write("Hg");
    EXPECT_TRUE(shows(kModeM, 0, 0, 'H'));
    EXPECT_TRUE(shows(kModeM, 1, 0, 'g'));
    EXPECT_EQ(display.single_plane_masks, 0u);  // all planes at once
    EXPECT_EQ(display.gc[1], 0);                // set/reset switched off again

    p.text.text_fg = 2;
    p.text.text_bg = 5;  // neither is a subset of the other
    write("Wy ");
    EXPECT_TRUE(shows(kModeM, 2, 0, 'W'));
    EXPECT_TRUE(shows(kModeM, 3, 0, 'y'));
    EXPECT_TRUE(shows(kModeM, 4, 0, ' '));
    EXPECT_GT(display.single_plane_masks, 0u);

    p.text.text_fg = 1;
    p.text.text_bg = 9;  // the background holds the foreground: complemented glyph bytes
    write("k");
    EXPECT_TRUE(shows(kModeM, 5, 0, 'k'));
}

// The foreground is 0xA7 in 256-colour modes and max_colour otherwise. The background is 1, or 0
// in two-colour modes, so the two always differ.
TEST_F(Console, EveryGraphicsLayoutDrawsTheSameShapes) {
    for (const Layout& l : {kModeA, kModeB, kModeC, kModeH, kModeS, kModeW}) {
        use(l);
        p.text.text_fg = static_cast<uint8_t>(p.mode.current.max_colour == 255 ? 0xA7 : p.mode.current.max_colour);
        p.text.text_bg = p.mode.current.max_colour == 1 ? 0 : 1;
        p.text.text_row = 3;
        p.text.text_column = 2;
        write("%5");
        EXPECT_TRUE(shows(l, 2, 3, '%')) << static_cast<char>(l.letter);
        EXPECT_TRUE(shows(l, 3, 3, '5')) << static_cast<char>(l.letter);
    }
}

TEST_F(Console, CellBelowTheScreenIsSkipped) {
    use(kModeL);
    const std::vector<uint8_t> before = display.flat;
    p.text.last_row = 30;
    p.text.text_row = 25;  // its top line would be line -1
    // Nothing may change, so the whole flat buffer is compared.
    write("M");
    EXPECT_EQ(display.flat, before);
}

// A patterned screen has ten XOR blanks drawn over it twice. The background is max_colour, so each
// pass inverts every cell bit and the second pass undoes the first.
TEST_F(Console, XorBlankLineTwiceRestoresTheScreen) {
    for (const Layout& l : {kModeM, kModeA, kModeS, kModeW}) {
        use(l);
        uint16_t pic = make_picture(l.width, l.height, [](unsigned k, uint32_t i) {
            return static_cast<uint8_t>(i * 11 + k * 3 + i / 77);
        });
        tavro::draw_window(p, pic);
        tavro::picture_free(p, pic);
        // The first 256 KB of the flat buffer are taken for A000 layouts other than plane kind 2,
        // display.low for the rest, and then every plane is appended.
        auto snapshot = [&] { return std::vector<uint8_t>(display.flat.begin(), display.flat.begin() + 0x40000); };
        const auto screen = [&] {
            std::vector<uint8_t> all = l.segment == 0xA000 && l.plane_kind != 2 ? snapshot() : display.low;
            for (const auto& plane : display.planes) all.insert(all.end(), plane.begin(), plane.end());
            return all;
        };
        const std::vector<uint8_t> before = screen();
        p.text.text_fg = 0;
        p.text.text_bg = static_cast<uint8_t>(p.mode.current.max_colour);
        p.screen.raster_op = 1;
        p.text.text_row = 2;
        p.text.text_column = 0;
        // Row 2's top line is height - 1 - 16, and 4 lines lower is still inside that cell.
        const unsigned x = 3, y = l.height - 1u - 2 * 8 - 4;  // inside the first cell of row 2
        const unsigned old = pixel_at(l, x, static_cast<uint16_t>(y));
        write("          ");
        EXPECT_EQ(pixel_at(l, x, static_cast<uint16_t>(y)), old ^ p.mode.current.max_colour) << char(l.letter);
        p.text.text_column = 0;
        write("          ");
        EXPECT_EQ(screen(), before) << static_cast<char>(l.letter);
    }
}

TEST_F(Console, TextModeCellsAndCursor) {
    use(kText80);
    p.text.text_fg = 14;
    p.text.text_bg = 1;
    p.text.text_row = 2;
    p.text.text_column = 5;
    write(std::string("K") + static_cast<char>(255));
    // Rows count from the top, the table from the bottom; each cell is character, attribute.
    const uint32_t cell = 0x8000 + 2 * 160 + 2 * 5;
    EXPECT_EQ(display.low[cell], 'K');
    // The attribute is the background in the high nibble and the foreground in the low: 1 << 4 |
    // 14 = 0x1E.
    EXPECT_EQ(display.low[cell + 1], 0x1E);
    EXPECT_EQ(display.low[cell + 2], ' ');  // code 255 is a blank
    // Two cells were written, so the column moves from 5 to 7.
    EXPECT_EQ(p.text.text_column, 7);

    // Only the register writes hide_text_cursor makes after this mark are compared.
    size_t mark = display.register_writes.size();
    tavro::hide_text_cursor(p);
    using W = std::vector<std::array<uint16_t, 3>>;
    // Cursor location registers 0x0E and 0x0F each get 0xFF through data port 0x3D5.
    EXPECT_EQ(W(display.register_writes.begin() + static_cast<long>(mark), display.register_writes.end()),
              (W{{0x3D5, 0x0E, 0xFF}, {0x3D5, 0x0F, 0xFF}}));

    // A text layout at segment B000 takes the same writes through port 0x3B5.
    use(Layout{'2', 160, 25, 8, 0, 0xB000, 0, 0});
    mark = display.register_writes.size();
    tavro::hide_text_cursor(p);
    EXPECT_EQ(W(display.register_writes.begin() + static_cast<long>(mark), display.register_writes.end()),
              (W{{0x3B5, 0x0E, 0xFF}, {0x3B5, 0x0F, 0xFF}}));

    use(kModeL);
    mark = display.register_writes.size();
    tavro::hide_text_cursor(p);
    // In a graphics mode no register is written.
    EXPECT_EQ(display.register_writes.size(), mark);
}

}  // namespace
}  // namespace screen_test
