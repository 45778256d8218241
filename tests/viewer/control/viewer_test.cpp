// The viewing loop's own bookkeeping, which the screen does not show: what it frees on its way
// back to the picker, and how it gets memory for a picture that does not fit at first.
#include "viewer/control/viewer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "viewer/control/console.h"
#include "viewer/control/startup.h"
#include "viewer/formats/gif_builder.h"
#include "viewer/formats/load.h"
#include "viewer/formats/picture.h"
#include "host/key_script.h"
#include "pc/keyboard.h"
#include "viewer/program_fixture.h"
#include "viewer/runtime/far_memory.h"
#include "viewer/runtime/files.h"
#include "viewer/runtime/near_heap.h"
#include "viewer/video/video.h"

namespace {

using tavro_test::Ending;
using tavro_test::ProgramFixture;
using tavro_test::ScratchDirectory;

class NoPerson : public pc::Host {
public:
    void poll(bool) override {}
    bool interactive() const override { return false; }
};

// A 256-colour GIF of width x height whose pixels count up along the lines.
std::string gif(uint16_t width, uint16_t height) {
    tavro::test::GifFile g;
    g.width = width;
    g.height = height;
    g.global_table = tavro::test::ramp_table(256);
    tavro::test::Bytes pixels(uint32_t{width} * height);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i % 251);
    g.data = tavro::test::sub_blocks(tavro::test::lzw_roots(pixels, 8));
    const tavro::test::Bytes b = g.bytes();
    return std::string(b.begin(), b.end());
}

struct Viewer {
    Viewer() {
        f.machine.set_host(&person);
        tavro::detect_adapters(p);
        p.load.report_memory_failure = true;
        p.start.start_mode = tavro::identify_mode(p);
        // The arena is found at the first allocation; the memory measures need it from the start.
        uint16_t probe = tavro::far_alloc(p, 1);
        tavro::far_free_and_clear(p, probe);
    }
    void keys(const std::string& script) {
        std::vector<pc::ScriptKey> list;
        std::string error;
        ASSERT_TRUE(host::parse_key_script(script, list, error)) << error;
        f.machine.keyboard().set_script(list);
    }
    // The near word array the loop takes: word 0, then the names.
    uint16_t list(const std::vector<std::string>& names) {
        const uint16_t array = tavro::near_alloc(p, static_cast<uint16_t>(2 * (names.size() + 1)));
        p.near_ref<uint16_t>(array) = f.near_text("");
        for (size_t i = 0; i < names.size(); ++i)
            p.near_ref<uint16_t>(static_cast<uint16_t>(array + 2 * (i + 1))) = f.near_text(names[i]);
        return array;
    }
    Ending view(const std::vector<std::string>& names) {
        uint16_t words = list(names);
        const Ending e = f.run([&] { tavro::view_pictures(p, static_cast<uint16_t>(names.size() + 1), words); });
        tavro::free_and_clear(p, words);
        return e;
    }

    ScratchDirectory dir;
    ProgramFixture f;
    tavro::Program& p = f.program;
    NoPerson person;
};

// Each round of viewing that ends in the picker gives back all it took: the picture, its
// palette blocks, and the far blocks of its load; the start mode is in force again.
TEST(ViewPictures, ReturnsToThePickerWithEverythingFreed) {
    Viewer v;
    v.dir.write("A.GIF", gif(320, 200));
    v.dir.write("B.GIF", gif(64, 40));
    v.p.view.picker_used = true;

    uint16_t near_free[2] = {0, 0};
    uint16_t far_free[2] = {0, 0};
    for (int round = 0; round < 2; ++round) {
        v.keys("+ tab space");
        const Ending e = v.view({"a.gif", "b"});
        ASSERT_FALSE(e.terminated) << "exit code " << e.exit_code << ": " << v.f.output;
        EXPECT_EQ(v.p.mode.current.mode_letter, static_cast<uint16_t>(v.p.start.start_mode));
        EXPECT_EQ(v.p.view.current_picture, 0);
        EXPECT_EQ(v.p.view.work_palette, 0);
        EXPECT_EQ(v.p.view.saved_palette, 0);
        near_free[round] = tavro::local_memory_free(v.p);
        far_free[round] = tavro::largest_far_free(v.p);
        v.p.options.scale_to_screen = false;
    }
    EXPECT_EQ(near_free[1], near_free[0]);
    EXPECT_EQ(far_free[1], far_free[0]);
}

// Fills far memory so that `left` paragraphs stay free in one piece at the top; returns the
// filler's segment.
uint16_t leave_free(tavro::Program& p, uint16_t left) {
    const uint16_t largest = tavro::largest_far_free(p);
    return largest > left ? tavro::far_alloc(p, static_cast<uint16_t>(largest - left)) : 0;
}

// The fewest free paragraphs with which the file loads.
uint16_t paragraphs_needed(Viewer& v, const char* name) {
    tavro::store_string(v.p, tavro::StaticData::kNameBuffer, name);
    uint16_t low = 1, high = tavro::largest_far_free(v.p);
    while (low < high) {
        const uint16_t mid = static_cast<uint16_t>(low + (high - low) / 2);
        uint16_t filler = leave_free(v.p, mid);
        const uint16_t handle = tavro::open_file(v.p, tavro::StaticData::kNameBuffer, "rb");
        uint16_t picture = tavro::load_picture(v.p, handle);
        tavro::close_file(v.p, handle);
        if (picture != 0) {
            high = mid;
        } else {
            low = static_cast<uint16_t>(mid + 1);
        }
        tavro::picture_free(v.p, picture);
        tavro::far_free_and_clear(v.p, filler);
    }
    return low;
}

// A picture that fits only without the saved text screen: the screen is given up (the start
// screen will not come back) and the load starts again from the file's first byte.
TEST(ViewPictures, ShortMemoryGivesUpTheSavedTextScreenAndLoadsAgain) {
    Viewer v;
    v.dir.write("BIG.GIF", gif(256, 200));
    const uint16_t needed = paragraphs_needed(v, "BIG.GIF");
    ASSERT_GT(needed, 256u * 200u / 16u);

    const uint16_t before = tavro::largest_far_free(v.p);
    tavro::save_start_display(v.p);
    ASSERT_NE(v.p.start.saved_text_screen, 0);
    const uint16_t screen = static_cast<uint16_t>(before - tavro::largest_far_free(v.p));
    tavro::picture_free(v.p, v.p.start.saved_text_screen);

    // One paragraph short once the screen is saved above the filler.
    ASSERT_NE(leave_free(v.p, static_cast<uint16_t>(needed - 1 + screen)), 0);
    tavro::save_start_display(v.p);
    ASSERT_NE(v.p.start.saved_text_screen, 0);
    const Ending e = v.view({"big.gif"});
    EXPECT_TRUE(e.terminated);
    EXPECT_EQ(e.exit_code, 0) << v.f.output;
    EXPECT_EQ(v.p.start.saved_text_screen, 0);
    EXPECT_EQ(v.f.output.find("Not enough"), std::string::npos) << v.f.output;
}

TEST(ViewPictures, MemoryShortEvenWithoutTheScreenIsReported) {
    Viewer v;
    v.dir.write("BIG.GIF", gif(256, 200));
    const uint16_t needed = paragraphs_needed(v, "BIG.GIF");
    ASSERT_NE(leave_free(v.p, static_cast<uint16_t>(needed / 2)), 0);
    tavro::save_start_display(v.p);
    const Ending e = v.view({"big.gif"});
    EXPECT_TRUE(e.terminated);
    EXPECT_EQ(e.exit_code, 1);
    EXPECT_EQ(v.p.start.saved_text_screen, 0);
    EXPECT_NE(v.f.output.find("Not enough free memory to load picture file \"BIG.GIF\""), std::string::npos)
        << v.f.output;
}

}  // namespace

namespace {

struct ScrollCase {
    uint16_t key;
    int16_t x, y;  // origin afterwards
};

// A 640 x 480 picture behind a 320 x 200 window: steps of 16, held at 0 and at 320 and 280.
TEST(ViewerKeys, ScrollingStopsAtTheEdges) {
    ProgramFixture f;
    tavro::Program& p = f.program;
    uint16_t picture = tavro::picture_new(p, 640, 480, 8, 0);
    ASSERT_NE(picture, 0);
    p.view.current_picture = picture;
    p.screen.window_left = 100;
    p.screen.window_right = 419;
    p.screen.window_bottom = 50;
    p.screen.window_top = 249;

    const ScrollCase cases[] = {
        {tavro::kKeyLeft, 0, 0},        {tavro::kKeyDown, 0, 0},       {tavro::kKeyHome, 0, 16},
        {tavro::kKeyRight, 16, 16},     {tavro::kKeyPageDown, 32, 0},  {tavro::kKeyPageUp, 48, 16},
        {tavro::kKeyUp, 48, 32},        {tavro::kKeyEnd, 32, 16},      {0x14A, 32, 16},
        {0x14C, 32, 16},                {0x14E, 32, 16},
    };
    for (const ScrollCase& c : cases) {
        EXPECT_EQ(tavro::handle_viewer_key(p, c.key), tavro::ViewerAction::next_pass) << std::hex << c.key;
        const tavro::Picture& pic = p.near_ref<tavro::Picture>(picture);
        EXPECT_EQ(pic.x_origin, c.x) << "after key " << std::hex << c.key;
        EXPECT_EQ(pic.y_origin, c.y) << "after key " << std::hex << c.key;
    }
    for (int i = 0; i < 30; ++i) tavro::handle_viewer_key(p, tavro::kKeyPageUp);
    EXPECT_EQ(p.near_ref<tavro::Picture>(picture).x_origin, 320);
    EXPECT_EQ(p.near_ref<tavro::Picture>(picture).y_origin, 280);
    // Scaled, the whole picture is on the screen: the scroll keys leave the origin alone.
    p.options.scale_to_screen = true;
    tavro::handle_viewer_key(p, tavro::kKeyLeft);
    tavro::handle_viewer_key(p, tavro::kKeyHome);
    EXPECT_EQ(p.near_ref<tavro::Picture>(picture).x_origin, 320);
    EXPECT_EQ(p.near_ref<tavro::Picture>(picture).y_origin, 280);
    tavro::picture_free(p, picture);
}

// A picture that fits in its window cannot be scrolled.
TEST(ViewerKeys, APictureThatFitsStaysPut) {
    ProgramFixture f;
    tavro::Program& p = f.program;
    uint16_t picture = tavro::picture_new(p, 320, 200, 8, 0);
    ASSERT_NE(picture, 0);
    p.view.current_picture = picture;
    p.screen.window_left = 160;
    p.screen.window_right = 479;
    p.screen.window_bottom = 140;
    p.screen.window_top = 339;
    for (uint16_t key : {tavro::kKeyRight, tavro::kKeyUp, tavro::kKeyPageUp, tavro::kKeyLeft, tavro::kKeyEnd}) {
        tavro::handle_viewer_key(p, key);
        EXPECT_EQ(p.near_ref<tavro::Picture>(picture).x_origin, 0);
        EXPECT_EQ(p.near_ref<tavro::Picture>(picture).y_origin, 0);
    }
    tavro::picture_free(p, picture);
}

// The keys that end a picture or the viewing, and the ones handed on to the level adjustment.
TEST(ViewerKeys, NextEndAndAdjustment) {
    ProgramFixture f;
    tavro::Program& p = f.program;
    EXPECT_EQ(tavro::handle_viewer_key(p, tavro::kKeyEnter), tavro::ViewerAction::next_picture);
    EXPECT_EQ(tavro::handle_viewer_key(p, tavro::kKeySpace), tavro::ViewerAction::next_picture);
    EXPECT_EQ(tavro::handle_viewer_key(p, tavro::kKeyEscape), tavro::ViewerAction::end_viewing);
    p.video.contrast_level = 0x8000;
    p.video.adjust_step = 256;
    EXPECT_EQ(tavro::handle_viewer_key(p, '+'), tavro::ViewerAction::next_pass);
    EXPECT_EQ(p.video.contrast_level, 0x8000 - 256);
    EXPECT_EQ(tavro::handle_viewer_key(p, '4'), tavro::ViewerAction::next_pass);
    EXPECT_EQ(p.video.adjust_step, 16);
}

}  // namespace
