// Line table, screen limits and window, plane selection.
#include <gtest/gtest.h>

#include <vector>

#include "fixture.h"

namespace screen_test {
namespace {

// Chipset flag the case turns on before the line table is built.
enum class Chip { none, paradise, chips_tech };

// A screen line counted from the bottom, with the offset and bank that line_address gives for its
// first byte.
struct Expected {
    uint16_t line;
    uint16_t offset;
    uint16_t bank;
};

// A mode row, its chipset and expected screen_span, and the entries to check.
struct LineTableCase {
    const char* name;
    Layout layout;
    Chip chip;
    uint16_t span;
    std::vector<Expected> entries;
};

class LineTable : public ScreenTest, public ::testing::WithParamInterface<LineTableCase> {};

// The flags are set before use(), which calls setup_screen_lines to build the table; afterwards
// both the screen limits and the window cover the whole mode.
TEST_P(LineTable, EntriesAndSpan) {
    const LineTableCase& c = GetParam();
    p.video.chipset.paradise = c.chip == Chip::paradise;
    p.video.chipset.chips_tech = c.chip == Chip::chips_tech;
    use(c.layout);
    EXPECT_EQ(p.screen.screen_span, c.span);
    for (const Expected& e : c.entries) {
        const tavro::LineAddress a = tavro::line_address(p, e.line, 0);
        EXPECT_EQ(a.offset, e.offset) << "line " << e.line;
        EXPECT_EQ(a.bank, e.bank) << "line " << e.line;
    }
    EXPECT_EQ(p.screen.screen_right, c.layout.width - 1);
    EXPECT_EQ(p.screen.screen_top, c.layout.height - 1);
    EXPECT_EQ(p.screen.window_right, c.layout.width - 1);
    EXPECT_EQ(p.screen.window_top, c.layout.height - 1);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, LineTable,
    ::testing::Values(
        LineTableCase{"cga640", kModeC, Chip::none, 0x2000 + 99 * 80 + 80,
                      {{199, 0, 0}, {198, 0x2000, 0}, {197, 80, 0}, {0, 0x2000 + 99 * 80, 0}}},
        LineTableCase{"cga320", kModeA, Chip::none, 16192, {{199, 0, 0}, {1, 99 * 80, 0}}},
        LineTableCase{"hercules", kModeH, Chip::none, 0x6000 + 86 * 90 + 90,
                      {{347, 0, 0}, {346, 0x2000, 0}, {345, 0x4000, 0}, {344, 0x6000, 0}, {343, 90, 0}}},
        LineTableCase{"svga640x480", kModeS, Chip::none, 0,
                      {{479, 0, 0}, {479 - 102, 65280, 0}, {479 - 103, 384, 1}, {0, (479u * 640) & 0xFFFF, 4}}},
        LineTableCase{"paradise1024", kModeX, Chip::paradise, 0,
                      {{767, 0, 0}, {766, 1024, 0}, {764, 3072, 0}, {763, 0, 1}, {0, 3072, 191}}},
        LineTableCase{"chips1024x256", kModeX, Chip::chips_tech, 0,
                      {{766, 1024, 0}, {767 - 16, 0, 1}, {767 - 17, 1024, 1}}},
        LineTableCase{"chips1024x16", kModeV, Chip::chips_tech, 0, {{766, 128, 0}, {767 - 32, 0, 1}}},
        LineTableCase{"modeW", kModeW, Chip::none, 43200, {{479, 0, 0}, {478, 90, 0}, {0, 479 * 90, 0}}},
        LineTableCase{"text80", kText80, Chip::none, 4000, {{24, 0, 0}, {0, 24 * 160, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Row 102 starts at 65280, and adding 300 gives 65580, past 65535, so the result is offset 44 in
// bank 1.
TEST_F(ScreenTest, LineAddressCarriesIntoTheNextBank) {
    use(kModeS);
    // The line that holds linear address 65,535 starts 256 bytes before the end of the window.
    const tavro::LineAddress a = tavro::line_address(p, 479 - 102, 300);
    EXPECT_EQ(a.offset, (65280 + 300) & 0xFFFF);
    EXPECT_EQ(a.bank, 1);
}

TEST_F(ScreenTest, KeepingTheSizeResetsWindowAndCursor) {
    use(kModeM);
    ASSERT_EQ(tavro::set_window(p, 100, 50, 300, 200), 0);
    p.text.text_column = 7;
    p.text.text_row = 3;
    tavro::setup_screen_lines(p, 0, 0);
    EXPECT_EQ(p.screen.window_left, 0);
    EXPECT_EQ(p.screen.window_bottom, 0);
    EXPECT_EQ(p.screen.window_right, 639);
    EXPECT_EQ(p.screen.window_top, 479);
    EXPECT_EQ(p.screen.screen_span, 38400);
    EXPECT_EQ(p.text.text_column, 0);
    EXPECT_EQ(p.text.text_row, 0);
    EXPECT_EQ(tavro::line_address(p, 0, 0).offset, 479 * 80);
}

TEST_F(ScreenTest, ATableTooLargeForTheDataSegmentEndsTheRun) {
    // 9,000 lines need 72,000 bytes of table: more than a 16-bit size can ask for.
    EXPECT_THROW(use(Layout{'S', 640, 9000, 8, 0, 0xA000, 0, 0}), pc::ProgramTerminated);
}

// The corners are sorted into left, bottom, right and top. A corner off the screen (x 320 in a
// 320-wide mode) gives -1 and leaves the window as it was. push_full_window saves the window
// before widening it, and pop_window brings it back.
TEST_F(ScreenTest, WindowOnlyInsideTheScreenAndOneSavedCopy) {
    use(kModeL);
    EXPECT_EQ(tavro::set_window(p, 200, 150, 10, 20), 0);  // corners in any order
    EXPECT_EQ(p.screen.window_left, 10);
    EXPECT_EQ(p.screen.window_bottom, 20);
    EXPECT_EQ(p.screen.window_right, 200);
    EXPECT_EQ(p.screen.window_top, 150);
    EXPECT_EQ(tavro::set_window(p, 0, 0, 320, 10), -1);
    EXPECT_EQ(p.screen.window_right, 200);

    tavro::push_full_window(p);
    EXPECT_EQ(p.screen.window_left, 0);
    EXPECT_EQ(p.screen.window_top, 199);
    EXPECT_EQ(p.screen.window_right, 319);
    tavro::pop_window(p);
    EXPECT_EQ(p.screen.window_left, 10);
    EXPECT_EQ(p.screen.window_bottom, 20);
    EXPECT_EQ(p.screen.window_right, 200);
    EXPECT_EQ(p.screen.window_top, 150);
}

// Register writes recorded after position from, so that each check sees only the writes of its own
// call.
std::vector<std::array<uint16_t, 3>> writes_since(const FakeDisplay& d, size_t from) {
    return {d.register_writes.begin() + static_cast<long>(from), d.register_writes.end()};
}

// Kind 0 has only plane 0 and writes no registers. In kind 2, plane 2 writes map mask 4 (1 << 2),
// clears enable set/reset and sets read map 2, and stepping past the last plane returns false with
// current_plane left at 3.
TEST_F(ScreenTest, PlaneSelectionPerKind) {
    using W = std::vector<std::array<uint16_t, 3>>;
    use(kModeC);  // kind 0: one plane, no hardware access
    size_t mark = display.register_writes.size();
    tavro::select_first_plane(p);
    EXPECT_FALSE(tavro::select_next_plane(p));
    EXPECT_FALSE(tavro::select_previous_plane(p));
    EXPECT_EQ(p.mode.current.current_plane, 0);
    EXPECT_EQ(display.register_writes.size(), mark);

    use(kModeM);  // kind 2: map mask, enable set/reset 0, read map
    mark = display.register_writes.size();
    tavro::select_plane(p, 2);
    EXPECT_EQ(writes_since(display, mark), (W{{0x3C5, 2, 4}, {0x3CF, 1, 0}, {0x3CF, 4, 2}}));
    tavro::select_last_plane(p);
    EXPECT_FALSE(tavro::select_next_plane(p));
    EXPECT_EQ(p.mode.current.current_plane, 3);
    EXPECT_TRUE(tavro::select_previous_plane(p));
    EXPECT_EQ(p.mode.current.current_plane, 2);

    // Kind 3 pairs the planes only on a 64 KB EGA; elsewhere it is kind 2.
    Layout two_planes{'F', 640, 350, 1, 1, 0xA000, 0, 3};
    // Without the 64 KB EGA flag this row comes out as kind 2; with the flag, plane 1 gets map
    // mask 0x0C.
    use(two_planes);
    EXPECT_EQ(p.screen.plane_kind, 2);
    p.mode.adapters.ega_64k = true;
    use(two_planes);
    mark = display.register_writes.size();
    tavro::select_plane(p, 1);
    EXPECT_EQ(writes_since(display, mark), (W{{0x3C5, 2, 0x0C}, {0x3CF, 1, 0}, {0x3CF, 4, 2}}));

    // The InColor kind writes CRT controller registers 0x18 and 0x19 instead, with the per-plane
    // values listed below.
    use(Layout{'N', 720, 348, 1, 3, 0xB000, 3, 4});  // InColor
    const uint16_t write_masks[4] = {0xEF, 0xDF, 0xBF, 0x7F};
    const uint16_t read_planes[4] = {0x4E, 0x4D, 0x4B, 0x47};
    for (uint8_t k = 0; k < 4; ++k) {
        mark = display.register_writes.size();
        tavro::select_plane(p, k);
        EXPECT_EQ(writes_since(display, mark), (W{{0x3B5, 0x18, write_masks[k]}, {0x3B5, 0x19, read_planes[k]}}));
    }
}

}  // namespace
}  // namespace screen_test
