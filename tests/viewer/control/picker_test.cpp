// The picker where the screen's text alone does not tell: the attribute of every character cell,
// the positions it keeps from one run to the next, the bounds of its name block, and the memory
// each round of picking and viewing gives back.
#include "viewer/control/picker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "viewer/control/console.h"
#include "viewer/formats/gif_builder.h"
#include "host/key_script.h"
#include "pc/keyboard.h"
#include "pc/adapters/video_system.h"
#include "viewer/program_fixture.h"
#include "viewer/runtime/far_memory.h"
#include "viewer/runtime/near_heap.h"
#include "viewer/video/video.h"

namespace {

using tavro_test::Ending;
using tavro_test::ProgramFixture;
using tavro_test::ScratchDirectory;

constexpr uint16_t kRows = 25;
constexpr uint16_t kColumns = 80;

// The 80 x 25 colour text screen at B800: characters and attributes.
struct TextScreen {
    std::array<uint8_t, kRows * kColumns> characters{};
    std::array<uint8_t, kRows * kColumns> attributes{};
    uint8_t attribute(uint16_t row, uint16_t column) const { return attributes[row * kColumns + column]; }
    std::string text(uint16_t row, uint16_t column, uint16_t length) const {
        return std::string(characters.begin() + row * kColumns + column, characters.begin() + row * kColumns + column + length);
    }
};

// Records the text screen each time the program waits for a key with a changed screen, and the
// free memory at the first wait of each stretch spent in a text mode (each picker round).
class Watcher : public pc::Host {
public:
    explicit Watcher(tavro::Program& p) : p_(p) {}
    void poll(bool waiting) override {
        if (!waiting) return;
        const bool text_mode = p_.mode.current.mode_letter < 'A';
        if (text_mode && !in_text_) {
            near_free.push_back(tavro::local_memory_free(p_));
            far_free.push_back(tavro::largest_far_free(p_));
        }
        in_text_ = text_mode;
        // The picture being viewed: its name as the viewer composed it to open it.
        if (!text_mode && (viewed.empty() || viewed.back() != near_name())) viewed.push_back(near_name());
        if (!text_mode || p_.pc.video().generation() == seen_) return;
        seen_ = p_.pc.video().generation();
        TextScreen s;
        for (uint16_t i = 0; i < kRows * kColumns; ++i) {
            s.characters[i] = p_.pc.peek8(0xB800, static_cast<uint16_t>(2 * i));
            s.attributes[i] = p_.pc.peek8(0xB800, static_cast<uint16_t>(2 * i + 1));
        }
        screens.push_back(s);
    }
    bool interactive() const override { return false; }

    std::vector<TextScreen> screens;
    std::vector<std::string> viewed;
    std::vector<uint16_t> near_free;
    std::vector<uint16_t> far_free;

private:
    std::string near_name() { return tavro::near_string(p_, tavro::StaticData::kNameBuffer); }

    tavro::Program& p_;
    bool in_text_ = false;
    uint64_t seen_ = ~uint64_t{0};
};

// A program as main leaves it just before the picker: adapters surveyed, the start mode current.
struct Picker {
    Picker() {
        f.machine.set_host(&watcher);
        tavro::detect_adapters(p);
        p.load.report_memory_failure = true;
        p.start.start_mode = tavro::identify_mode(p);
        tavro::select_mode(p, static_cast<uint16_t>(p.start.start_mode));
    }
    ~Picker() { f.machine.set_host(nullptr); }
    void keys(const std::string& script) {
        std::vector<pc::ScriptKey> list;
        std::string error;
        ASSERT_TRUE(host::parse_key_script(script, list, error)) << error;
        f.machine.keyboard().set_script(list);
    }
    // One picker run; the names chosen. The previous run's list is given back first, as
    // run_picker does: the picker keeps its room for viewing only when lists do not pile up.
    std::vector<std::string> pick(const std::string& script) {
        keys(script);
        tavro::clear_to_colour(p, 0);
        if (array != 0) {
            const uint16_t names = p.near_ref<uint16_t>(array);
            tavro::free(p, array);
            tavro::free(p, names);
            array = 0;
        }
        uint16_t count = 0;
        const Ending e = f.run([&] { tavro::pick_pictures(p, count, array); });
        if (e.terminated) array = 0;
        EXPECT_FALSE(e.terminated) << "exit code " << e.exit_code << ": " << f.output;
        std::vector<std::string> chosen;
        for (uint16_t i = 1; i < count; ++i) chosen.push_back(f.near_string(p.near_ref<uint16_t>(static_cast<uint16_t>(array + 2 * i))));
        return chosen;
    }

    ScratchDirectory dir;
    ProgramFixture f;
    tavro::Program& p = f.program;
    Watcher watcher{p};
    uint16_t array = 0;  // the last run's list
};

// Every cell of the screen: 7 on 0 unless listed as a span of (row, first column, length, attribute).
struct Span {
    uint16_t row, column, length;
    uint8_t attribute;
};
void expect_attributes(const TextScreen& s, std::vector<Span> spans, const char* what) {
    std::array<uint8_t, kRows * kColumns> expected;
    expected.fill(0x07);
    for (const Span& span : spans)
        for (uint16_t i = 0; i < span.length; ++i) expected[span.row * kColumns + span.column + i] = span.attribute;
    for (uint16_t i = 0; i < kRows * kColumns; ++i)
        EXPECT_EQ(s.attributes[i], expected[i]) << what << ": row " << i / kColumns << ", column " << i % kColumns;
}

// Unmarked 7 on 0, marked 2 on 0, the highlight 0 on 7 over the whole cell, or 2 on 7 when the
// entry is marked; blank cells are 7 on 0 too. SPACE recolours the name alone.
TEST(PickPictures, ColoursOfEachCell) {
    Picker t;
    for (const char* name : {"A.GIF", "BB.GIF", "CCC.GIF"}) t.dir.write(name, "");
    EXPECT_TRUE(t.pick("space up esc").empty());

    ASSERT_EQ(t.watcher.screens.size(), 3u);
    const TextScreen& first = t.watcher.screens[0];
    EXPECT_EQ(first.text(0, 0, 16), "A.GIF           ");
    EXPECT_EQ(first.text(1, 0, 16), "BB.GIF          ");
    EXPECT_EQ(first.text(2, 0, 16), "CCC.GIF         ");
    EXPECT_EQ(first.text(3, 0, 80), std::string(80, ' '));
    expect_attributes(first, {{0, 0, 16, 0x70}}, "first entry highlighted");
    expect_attributes(t.watcher.screens[1], {{0, 0, 5, 0x02}, {1, 0, 16, 0x70}}, "first marked, cursor on the second");
    expect_attributes(t.watcher.screens[2], {{0, 0, 16, 0x72}}, "marked and highlighted");
}

// The cursor and the page stay from one run to the next; when the list has become shorter than
// they are, the cursor goes to the last entry and the page comes back to show it.
TEST(PickPictures, PositionsKeptAndBroughtBackOntoAShorterList) {
    Picker t;
    std::vector<std::string> names;
    for (int i = 0; i < 130; ++i) names.push_back(std::string(1, 'N').append(std::to_string(1000 + i)).append(".GIF"));
    for (const std::string& name : names) t.dir.write(name, "");

    EXPECT_EQ(t.pick("right right right right right down esc"), std::vector<std::string>{});
    EXPECT_EQ(t.p.picker.picker_cursor, 127);
    EXPECT_EQ(t.p.picker.picker_top, 26);
    EXPECT_EQ(t.pick("enter"), std::vector<std::string>{names[126]});

    for (size_t i = 5; i < names.size(); ++i) std::filesystem::remove(t.dir.path() / names[i]);
    t.watcher.screens.clear();
    EXPECT_EQ(t.pick("enter"), std::vector<std::string>{names[4]});
    EXPECT_EQ(t.p.picker.picker_cursor, 5);
    EXPECT_EQ(t.p.picker.picker_top, 1);
    ASSERT_EQ(t.watcher.screens.size(), 1u);
    EXPECT_EQ(t.watcher.screens[0].text(0, 0, 16), names[0] + std::string(16 - names[0].size(), ' '));
    expect_attributes(t.watcher.screens[0], {{4, 0, 16, 0x70}}, "the last entry highlighted");
}

// The names are gathered in a block of the free near memory less a small margin; a name
// that would reach the block's end (with the list's pointers and marks) stops the run, whatever the block's size, and nothing is written past it.
TEST(FindCandidates, NameBlockBounds) {
    struct Case {
        uint16_t block_bytes;  // local memory free less the margin when the search starts
        std::vector<std::string> names;
        int exit_code;         // -1: the list is built
        const char* message;
    } cases[] = {
        // Entry 0 and both names take 14 bytes, and each entry 3 more for its pointer and mark.
        {24, {"A.GIF", "BB.GIF"}, -1, ""},
        {22, {"A.GIF", "BB.GIF"}, 1, "\nABORT:- TO MANY PICTURE NAMES!\n"},
        {0, {"A.GIF"}, 1, "\nABORT:- TO MANY PICTURE NAMES!\n"},
        {0, {}, -1, ""},
        {static_cast<uint16_t>(-24), {"A.GIF"}, 1, "Internal Memory allocation overflow, "},
    };
    for (const Case& c : cases) {
        Picker t;
        for (const std::string& name : c.names) t.dir.write(name, "");
        const uint16_t target = static_cast<uint16_t>(c.block_bytes + tavro::kPickerBlockMargin);
        // Heap room is taken from the break so that exactly `target` bytes stay free.
        ASSERT_NE(tavro::grow_break(t.p, static_cast<uint16_t>(tavro::local_memory_free(t.p) - target)), 0);
        ASSERT_EQ(tavro::local_memory_free(t.p), target);
        // Free memory above the break is marked, to show what is written outside the blocks.
        constexpr uint16_t kMarked = 256;
        const uint16_t start_break = t.p.heap.heap_break;
        std::fill_n(t.p.near_ptr(start_break, kMarked), kMarked, uint8_t{0xAA});

        uint16_t count = 0, array = 0;
        const Ending e = t.f.run([&] { tavro::find_candidates(t.p, count, array); });
        EXPECT_EQ(e.exit_code, c.exit_code) << c.block_bytes;
        EXPECT_NE(t.f.output.find(c.message), std::string::npos) << c.block_bytes << ": " << t.f.output;
        for (uint32_t at = t.p.heap.heap_break; at < uint32_t{start_break} + kMarked; ++at)
            EXPECT_EQ(*t.p.near_ptr(static_cast<uint16_t>(at)), 0xAA) << c.block_bytes << ": written past the break at " << at;
        if (e.terminated) continue;
        ASSERT_EQ(count, c.names.size() + 1);
        EXPECT_EQ(t.f.near_string(t.p.near_ref<uint16_t>(array)), "");
        for (size_t i = 0; i < c.names.size(); ++i)
            EXPECT_EQ(t.f.near_string(t.p.near_ref<uint16_t>(static_cast<uint16_t>(array + 2 * (i + 1)))), c.names[i]);
    }
}

// A folder that fills the name block: every name is listed while picking; afterwards only the
// chosen ones stay, in list order, and the rest of the block is free again for viewing.
TEST(PickPictures, KeepsOnlyTheChosenNames) {
    Picker t;
    const uint16_t free_before = tavro::local_memory_free(t.p);
    // Each name takes 13 bytes in the block and 3 for its pointer and mark: fill it but for a few.
    const size_t fill = (free_before - tavro::kPickerBlockMargin) / 16 - 4;
    for (size_t i = 0; i < fill; ++i) t.dir.write(std::to_string(1000000 + i).insert(0, 1, 'N').append(".GIF"), "");
    // SPACE on entry 2 and, four columns of 25 on, entry 103; RETURN on entry 97.
    const std::vector<std::string> chosen = t.pick("down space right right right right space up up up up up up up enter");
    EXPECT_EQ(chosen, (std::vector<std::string>{"N1000001.GIF", "N1000096.GIF", "N1000102.GIF"}));
    // Entry 0, three names of 13 bytes and a list of four pointers, with their heap headers.
    EXPECT_GE(tavro::local_memory_free(t.p), free_before - 64);
}

// A choice larger than a batch: the first batch is the list, as many names from the first as the
// batch holds (each its length and three bytes); all of them wait in far memory for the rest.
TEST(PickPictures, ALargeChoiceComesInBatches) {
    Picker t;
    std::vector<std::string> names;
    for (size_t i = 0; i < 400; ++i) names.push_back(std::to_string(1000000 + i).insert(0, 1, 'N').append(".GIF"));
    for (const std::string& name : names) t.dir.write(name, "");
    std::string script;
    for (size_t i = 1; i < names.size(); ++i) script += "space ";
    const std::vector<std::string> chosen = t.pick(script + "enter");
    const size_t batch = tavro::kPickerBatchBytes / (names[0].size() + 3);
    EXPECT_EQ(chosen, std::vector<std::string>(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(batch)));
    EXPECT_NE(t.p.picker.chosen_names, 0);
    EXPECT_EQ(t.p.picker.chosen_bytes, names.size() * (names[0].size() + 1));
    EXPECT_TRUE(t.p.view.more_batches);
}

// A GIF of one colour, as a file's bytes.
std::string plain_gif(uint16_t width, uint16_t height) {
    tavro::test::GifFile g;
    g.width = width;
    g.height = height;
    g.global_table = tavro::test::ramp_table(256);
    g.data = tavro::test::sub_blocks(tavro::test::lzw_roots(tavro::test::Bytes(size_t{width} * height, 7), 8));
    const tavro::test::Bytes bytes = g.bytes();
    return std::string(bytes.begin(), bytes.end());
}

// Before run_picker's first round, with the far arena found, so that the memory measures hold
// from the start, and no command-word list to free.
void ready_for_rounds(Picker& t) {
    uint16_t probe = tavro::far_alloc(t.p, 1);
    tavro::far_free_and_clear(t.p, probe);
    t.p.start.word_count = 0;
    t.p.start.words = 0;
}

// Round after round of picking and viewing, the picker starts with the same free memory: each
// round gives back its list, its names and its marks, and the viewing all it took.
TEST(RunPicker, EachRoundGivesBackWhatItTook) {
    Picker t;
    t.dir.write("A.GIF", plain_gif(32, 20));
    t.dir.write("B.GIF", "");
    ready_for_rounds(t);
    t.keys("enter esc space up enter space enter esc esc");
    const Ending e = t.f.run([&] { tavro::run_picker(t.p); });
    EXPECT_EQ(e.exit_code, 0) << t.f.output;
    ASSERT_EQ(t.watcher.near_free.size(), 4u);
    for (size_t round = 1; round < 4; ++round) {
        EXPECT_EQ(t.watcher.near_free[round], t.watcher.near_free[0]) << "round " << round;
        EXPECT_EQ(t.watcher.far_free[round], t.watcher.far_free[0]) << "round " << round;
    }
}

// A choice of every name of a folder larger than a batch, each picture passed with SPACE: the
// batches go by and the picker comes back with the memory it started with, near and far.
TEST(RunPicker, BatchesGiveBackWhatTheyTook) {
    Picker t;
    constexpr size_t kNames = 700;
    std::vector<std::string> names;
    for (size_t i = 0; i < kNames; ++i) {
        names.push_back(std::to_string(1000000 + i).insert(0, 1, 'N').append(".GIF"));
        t.dir.write(names.back(), plain_gif(16, 8));
    }
    ready_for_rounds(t);
    std::string script;
    for (size_t i = 1; i < kNames; ++i) script += "space ";
    script += "enter ";
    for (size_t i = 0; i < kNames; ++i) script += "space ";
    t.keys(script + "esc");
    const Ending e = t.f.run([&] { tavro::run_picker(t.p); });
    EXPECT_EQ(e.exit_code, 0) << t.f.output;
    EXPECT_EQ(t.watcher.viewed, names);
    ASSERT_EQ(t.watcher.near_free.size(), 2u);
    EXPECT_EQ(t.watcher.near_free[1], t.watcher.near_free[0]);
    EXPECT_EQ(t.watcher.far_free[1], t.watcher.far_free[0]);
    EXPECT_EQ(t.p.picker.chosen_names, 0);
}

}  // namespace
