// The write dialog and the test pattern on the emulated VGA, driven by scripted keys. Each frame
// the program shows while it waits for a key is kept, so the menu itself can be checked.
#include "viewer/control/write_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "viewer/control/viewer.h"
#include "viewer/formats/load.h"
#include "viewer/formats/picture.h"
#include "host/key_script.h"
#include "pc/keyboard.h"
#include "pc/adapters/video_system.h"
#include "viewer/program_fixture.h"
#include "viewer/runtime/far_memory.h"
#include "viewer/runtime/files.h"
#include "viewer/runtime/near_heap.h"
#include "viewer/screen/screen.h"
#include "viewer/video/video.h"

namespace {

using tavro::Picture;
using tavro_test::ProgramFixture;
using tavro_test::ScratchDirectory;

// Keeps the screen each time the program waits for a key and the screen changed since.
class FrameKeeper : public pc::Host {
public:
    explicit FrameKeeper(pc::Machine& m) : machine_(m) {}
    // Called by the machine as the program runs; it keeps a frame only during a wait for a key,
    // and only when the video generation counter has moved since the last kept frame. Repeated
    // polls over an unchanged screen therefore add nothing, which is what lets the tests count
    // frames.
    void poll(bool waiting) override {
        if (!waiting || machine_.video().generation() == seen_) return;
        seen_ = machine_.video().generation();
        frames.emplace_back();
        machine_.video().render(frames.back());
    }
    bool interactive() const override { return false; }
    std::vector<pc::video::Frame> frames;

private:
    pc::Machine& machine_;
    // Starts at all ones so that the first wait records a frame, unless the generation already
    // equals that value.
    uint64_t seen_ = ~uint64_t{0};
};

// Renders the screen as it stands, outside any wait. The tests use it for the before and after
// images they compare.
pc::video::Frame screen_of(pc::Machine& m) {
    pc::video::Frame frame;
    m.video().render(frame);
    return frame;
}

// Pixel colour number at (x, row from the top).
uint8_t at(const pc::video::Frame& f, unsigned x, unsigned row) { return f.indexed.at(row * f.width + x); }

struct Rig {
    // The keeper is installed before anything draws. Adapters are detected before the mode letter
    // is entered, and the check treats 1 from enter_mode as success.
    explicit Rig(char letter = 'L') : keeper(f.machine) {
        f.machine.set_host(&keeper);
        tavro::detect_adapters(p);
        // Memory failures are reported, so the out-of-memory test can find its message on the
        // screen.
        p.load.report_memory_failure = true;
        p.mode.current.mode_letter = 0;  // nothing in force yet: the mode is always set
        EXPECT_EQ(tavro::enter_mode(p, letter), 1);
    }
    // A script that fails to parse stops the test with the parser's error text. The kept frames
    // are cleared so that frame 0 is the first wait of the next run.
    void keys(const std::string& script) {
        std::vector<pc::ScriptKey> list;
        std::string error;
        ASSERT_TRUE(host::parse_key_script(script, list, error)) << error;
        f.machine.keyboard().set_script(list);
        keeper.frames.clear();
    }

    // An 8-bit picture whose pixel (x, line from the bottom) is (3x + 5y + 1) mod 256, with a
    // 256-entry RGB palette of distinct levels.
    uint16_t picture(uint16_t width, uint16_t height) {
        // The arguments are width, height, 8 bits per pixel and one plane (planes minus one is 0),
        // so each pixel is one byte in one block.
        const uint16_t pic = tavro::picture_new(p, width, height, 8, 0);
        EXPECT_NE(pic, 0);
        const Picture& rec = p.near_ref<Picture>(pic);
        // Line y starts at byte y times width. For example, pixel (2, 1) holds 3*2 + 5*1 + 1 = 12.
        uint8_t* bytes = tavro::far_ptr(p, rec.data, 0, uint32_t{width} * height);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) bytes[y * width + x] = static_cast<uint8_t>(3 * x + 5 * y + 1);
        // 769 bytes hold a type byte followed by 256 RGB triples.
        const uint16_t record = tavro::near_alloc(p, 769);
        uint8_t* palette = p.near_ptr(record, 769);
        palette[0] = tavro::kPaletteRgb256;
        // Each level stays in 0..63. For example, entry byte 3 is (21 + 1) mod 64 = 22.
        for (int i = 0; i < 768; ++i) palette[1 + i] = static_cast<uint8_t>((i * 7 + i / 3) % 64);
        p.near_ref<Picture>(pic).palette = record;
        return pic;
    }

    // A picture in the pixel format of the mode in force, without a palette: its bytes count up
    // in steps of 37 so that every plane and pixel position differs.
    uint16_t mode_picture(uint16_t width, uint16_t height) {
        const tavro::CurrentMode& m = p.mode.current;
        // Uses the mode's bits per pixel and planes, so the picture's layout matches the screen
        // memory of that mode.
        const uint16_t pic = tavro::picture_new(p, width, height, m.mode_bits, m.mode_planes_minus_1);
        EXPECT_NE(pic, 0);
        const Picture& rec = p.near_ref<Picture>(pic);
        // Bytes per plane are whole 16-byte paragraphs, times the plane count. For example, 500
        // paragraphs in 4 planes gives 32,000 bytes.
        const uint32_t size = uint32_t{rec.plane_paragraphs} * 16u * (rec.planes_minus_1 + 1u);
        uint8_t* bytes = tavro::far_ptr(p, rec.data, 0, size);
        for (uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 37 + i / 251);
        return pic;
    }

    // Shows the picture as the viewer places it: centred, or at the /d corner; palette adjusted
    // by the program itself as in a DAC mode.
    void show(uint16_t pic, const std::string& name) {
        tavro::store_string(p, tavro::StaticData::kNameBuffer, name);
        p.view.current_picture = pic;
        tavro::ScreenState& s = p.screen;
        Picture& r = p.near_ref<Picture>(pic);
        // Either /d origin being non-zero puts the window at that corner instead of centring it.
        const bool corner = p.options.origin_x != 0 || p.options.origin_y != 0;
        s.window_left = corner ? p.options.origin_x : s.screen_left;
        s.window_bottom = corner ? p.options.origin_y : s.screen_bottom;
        // The window is clipped to the screen. The sum is taken in 32 bits so that a large height
        // cannot wrap. For example, a 100 by 60 picture on a 320 by 200 screen gives right 99 and
        // top 59.
        s.window_top = static_cast<uint16_t>(std::min<uint32_t>(r.height + s.window_bottom - 1u, s.screen_top));
        s.window_right = static_cast<uint16_t>(std::min<uint32_t>(r.width + s.window_left - 1u, s.screen_right));
        if (!corner) {
            // Half the spare width and height is added on both sides. With the example above, dx =
            // (319 - 99) / 2 = 110 and dy = (199 - 59) / 2 = 70, so the window spans 110..209 by
            // 70..129.
            const uint16_t dx = static_cast<uint16_t>((s.screen_right - s.screen_left - (s.window_right - s.window_left)) / 2);
            const uint16_t dy = static_cast<uint16_t>((s.screen_top - s.screen_bottom - (s.window_top - s.window_bottom)) / 2);
            s.window_left += dx;
            s.window_right += dx;
            s.window_bottom += dy;
            s.window_top += dy;
            // When the picture is larger than the window, the view starts at the middle of the
            // picture. For 400 by 300 on a 320 by 200 screen, x_origin = (400 - 320) / 2 = 40 and
            // y_origin = 50. A picture that fits gets 0.
            r.x_origin = static_cast<int16_t>((r.width - (s.window_right - s.window_left + 1)) / 2);
            r.y_origin = static_cast<int16_t>((r.height - (s.window_top - s.window_bottom + 1)) / 2);
        }
        // Only a picture with a palette gets the loop's RGB, work and saved palettes. picture_rgb
        // points past the record's type byte.
        if (r.palette != 0) {
            p.view.picture_rgb = static_cast<uint16_t>(r.palette + 1);
            p.view.work_palette = tavro::near_alloc(p, 768);
            p.view.saved_palette = tavro::near_alloc(p, 768);
            apply_levels();
        }
        tavro::draw_view(p);
    }
    // The viewing loop's palette pass.
    void apply_levels() {
        // Starts from a fresh copy of the picture's levels each time. The levels are adjusted only
        // when brightness or contrast is off the 32768 midpoint, and then all 256 DAC entries are
        // loaded.
        uint8_t* rgb = p.near_ptr(p.view.picture_rgb, 768);
        uint8_t* work = p.near_ptr(p.view.work_palette, 768);
        std::memcpy(work, rgb, 768);
        if (p.video.brightness_level != 32768 || p.video.contrast_level != 32768) tavro::adjust_levels(p, rgb, work);
        tavro::set_palette_rgb(p, work, 0, 256);
    }

    void run_dialog() {
        // The dialog must return to the caller; a run that ends with the program terminating fails
        // the test.
        const auto end = f.run([&] { tavro::write_dialog(p); });
        ASSERT_FALSE(end.terminated);
    }

    std::vector<uint8_t> palette_data() {
        // The current picture's 768 RGB bytes, without the type byte.
        const uint8_t* d = p.near_ptr(p.near_ref<Picture>(p.view.current_picture).palette, 769);
        return std::vector<uint8_t>(d + 1, d + 769);
    }

    // Reads a written file back: its picture record and its pixels (lines bottom first).
    struct Loaded {
        uint16_t width = 0, height = 0;
        std::vector<uint8_t> pixels, palette;
    };
    // Reads the file back through the program's own open routine and picture loader, so a written
    // file must be readable by the viewer itself.
    Loaded load(const std::string& name) {
        Loaded out;
        const uint16_t path = f.near_text(name);
        const uint16_t handle = tavro::open_file(p, path, "rb");
        EXPECT_NE(handle, 0) << name;
        if (handle == 0) return out;
        const uint16_t pic = tavro::load_picture(p, handle);
        tavro::close_file(p, handle);
        EXPECT_NE(pic, 0) << name;
        if (pic == 0) return out;
        // The record is copied by value, because picture_free below releases the original.
        const Picture r = p.near_ref<Picture>(pic);
        out.width = r.width;
        out.height = r.height;
        // Reads width times height bytes from the data block. This matches the single-plane 8-bit
        // pictures these tests write.
        const uint8_t* bytes = tavro::far_ptr(p, r.data, 0, uint32_t{r.width} * r.height);
        out.pixels.assign(bytes, bytes + uint32_t{r.width} * r.height);
        if (r.palette != 0) {
            const uint8_t* d = p.near_ptr(r.palette, 769);
            out.palette.assign(d + 1, d + 769);
        }
        // picture_free is handed a separate variable, so whatever it does to its argument leaves
        // pic as it is.
        uint16_t doomed = pic;
        tavro::picture_free(p, doomed);
        return out;
    }

    // Declared first, so it is built before the fixture and outlives it. The tests look for
    // written files in this directory.
    ScratchDirectory dir;
    ProgramFixture f;
    tavro::Program& p = f.program;
    // Declared after the fixture, because its constructor takes the fixture's machine and needs it
    // built already.
    FrameKeeper keeper;
};

// Names are sorted so that comparisons do not depend on the order the directory returns them.
std::vector<std::string> files_in(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The 8 x 8 cell of menu text (row, column) as drawn: ROM glyph bits in `ink`, the rest in
// `paper`. Returns the number of pixels that differ.
int cell_mismatches(pc::Machine& m, const pc::video::Frame& f, unsigned row, unsigned column, char c, uint8_t ink,
                    uint8_t paper) {
    int bad = 0;
    for (unsigned y = 0; y < 8; ++y) {
        // Reads glyph row y of character c from the ROM table at F000, eight bytes per character.
        // A space is forced to all paper.
        const uint8_t bits = c == ' ' ? 0 : m.peek8(0xF000, static_cast<uint16_t>(0xFA6E + c * 8 + y));
        for (unsigned x = 0; x < 8; ++x) {
            // Bit 7 is the leftmost pixel of the cell.
            const uint8_t want = (bits & (0x80 >> x)) ? ink : paper;
            bad += at(f, column * 8 + x, row * 8 + y) != want;
        }
    }
    return bad;
}

int row_mismatches(pc::Machine& m, const pc::video::Frame& f, unsigned row, const std::string& text, bool inverted) {
    // Each menu row is a blank cell, then the text, padded to 35 cells. For example, "PHOTO.GIF"
    // fills cells 1..9 and cells 10..34 must be blank. A selected row swaps ink and paper (255 on
    // 0).
    std::string cells = " " + text;
    cells.resize(35, ' ');
    int bad = 0;
    for (unsigned i = 0; i < cells.size(); ++i)
        bad += cell_mismatches(m, f, row, i, cells[i], inverted ? 255 : 0, inverted ? 0 : 255);
    return bad;
}

// In screen order: the entry for kMenu[i] is drawn on row i + 1.
const char* const kMenu[] = {".BAS  BASIC Bsave screen", ".PIC  Vortan/QUELB/Drawlix", ".PCX  PC/Publishers Paintbrush",
                             ".GIF  Graphics Interchange Format", ".IMG  Ventura/GEM Paint"};

TEST(WriteDialog, MenuShowsTheFormatsTheSelectionAndTheName) {
    Rig rig;
    rig.show(rig.picture(100, 60), "PHOTO.GIF");
    rig.p.load.write_format = tavro::kFormatGif;
    // Frame 0 is the menu waiting for 'x', which changes nothing. Each Up then moves one row, to
    // .PCX, .PIC and .BAS (frames 1 to 3). The next two Ups draw nothing, and Down gives frame 4.
    rig.keys("x up up up up up down esc");
    rig.run_dialog();
    auto& frames = rig.keeper.frames;
    // Five frames are required: one for the menu and one for each of the four moves.
    ASSERT_GE(frames.size(), 5u);
    pc::Machine& m = rig.f.machine;
    // First wait: rows 0 and 6 and 8 empty, the five formats with .GIF inverted, the name on row 7.
    const pc::video::Frame& menu = frames[0];
    EXPECT_EQ(row_mismatches(m, menu, 0, "", false), 0);
    for (unsigned i = 0; i < 5; ++i) EXPECT_EQ(row_mismatches(m, menu, i + 1, kMenu[i], i == 3), 0) << i;
    EXPECT_EQ(row_mismatches(m, menu, 6, "", false), 0);
    EXPECT_EQ(row_mismatches(m, menu, 7, "PHOTO.GIF", false), 0);
    EXPECT_EQ(row_mismatches(m, menu, 8, "", false), 0);
    // Up three times reaches .BAS; the two further Ups change nothing on the screen; Down to .PIC.
    const pc::video::Frame& top = frames[3];
    EXPECT_EQ(row_mismatches(m, top, 1, kMenu[0], true), 0);
    EXPECT_EQ(row_mismatches(m, top, 4, kMenu[3], false), 0);
    EXPECT_EQ(row_mismatches(m, top, 7, "PHOTO.BAS", false), 0);
    EXPECT_EQ(frames.size(), 5u);  // the ignored keys drew nothing
    EXPECT_EQ(row_mismatches(m, frames[4], 2, kMenu[1], true), 0);
    EXPECT_EQ(row_mismatches(m, frames[4], 7, "PHOTO.PIC", false), 0);
    // ESC: nothing written, the moved selection kept for the next time.
    EXPECT_EQ(rig.p.load.write_format, tavro::kFormatPic);
    EXPECT_EQ(files_in(rig.dir.path()).size(), 0u);
}

TEST(WriteDialog, ScreenUnderTheMenuComesBackExactly) {
    struct Case {
        const char* what;
        uint16_t width, height;
        int scroll_x, scroll_y;
        uint16_t corner_x, corner_y;
    } cases[] = {
        {"small picture, saved area", 100, 60, 0, 0, 0, 0},
        {"large picture, redrawn", 400, 300, 0, 0, 0, 0},
        {"large picture scrolled", 400, 300, -37, 21, 0, 0},
        {"large picture at a /d corner", 400, 300, 0, 0, 20, 30},
    };
    // A fresh rig for each case, so that scroll and corner settings do not carry over.
    for (const Case& c : cases) {
        Rig rig;
        rig.p.options.origin_x = c.corner_x;
        rig.p.options.origin_y = c.corner_y;
        const uint16_t pic = rig.picture(c.width, c.height);
        rig.show(pic, "SHOT.PCX");
        Picture& r = rig.p.near_ref<Picture>(pic);
        // The view is scrolled by moving the picture origin and then redrawn, so `before` shows
        // the scrolled view the dialog has to restore.
        r.x_origin = static_cast<int16_t>(r.x_origin + c.scroll_x);
        r.y_origin = static_cast<int16_t>(r.y_origin + c.scroll_y);
        tavro::draw_view(rig.p);
        const pc::video::Frame before = screen_of(rig.f.machine);
        const uint16_t window_left = rig.p.screen.window_left;
        // Both ways out are tried on the same rig: cancelling after a move, and writing with
        // Enter.
        for (const char* keys : {"down esc", "enter"}) {
            rig.keys(keys);
            rig.run_dialog();
            ASSERT_FALSE(rig.keeper.frames.empty());
            // The first kept frame must differ from the view; otherwise an unchanged screen
            // afterwards would prove nothing.
            EXPECT_NE(rig.keeper.frames[0].indexed, before.indexed) << c.what << ": no menu was drawn";
            EXPECT_EQ(screen_of(rig.f.machine).indexed, before.indexed) << c.what << " after " << keys;
        }
        // After both runs, the picture's origin and the window are as they were before the dialog.
        EXPECT_EQ(rig.p.near_ref<Picture>(rig.p.view.current_picture).x_origin, r.x_origin) << c.what;
        EXPECT_EQ(rig.p.screen.window_left, window_left) << c.what;
    }
}

TEST(WriteDialog, ScreenComesBackInEveryMemoryLayout) {
    // CGA interleave, EGA/VGA planes, unchained 256 colours, banked 256 colours.
    for (char letter : {'A', 'C', 'M', 'W', 'S'}) {
        // Smaller than the screen (saved area) and covering it (redrawn from the picture).
        for (uint16_t width : {100, 700}) {
            Rig rig(letter);
            // A 100 by 100 picture, or 700 by 500, which covers the screen.
            rig.show(rig.mode_picture(width, width == 100 ? 100 : 500), "MODE.PCX");
            const pc::video::Frame before = screen_of(rig.f.machine);
            rig.keys("down enter");
            rig.run_dialog();
            ASSERT_FALSE(rig.keeper.frames.empty()) << letter;
            EXPECT_NE(rig.keeper.frames[0].indexed, before.indexed) << letter << " " << width << ": no menu was drawn";
            EXPECT_EQ(screen_of(rig.f.machine).indexed, before.indexed) << letter << " " << width;
        }
    }
}

TEST(WriteDialog, ReturnWritesThePictureInTheChosenFormat) {
    Rig rig;
    const uint16_t pic = rig.picture(90, 70);
    rig.show(pic, "ART.PIC");
    rig.p.load.write_format = tavro::kFormatPic;
    // Counting from .PIC in menu order, the two Downs pass .PCX and stop on .GIF.
    rig.keys("down down enter");  // .GIF
    rig.run_dialog();
    // The listing is compared exactly, so no other file may exist and the name's case counts.
    EXPECT_EQ(files_in(rig.dir.path()), std::vector<std::string>{"art.gif"});
    const auto back = rig.load("ART.GIF");
    ASSERT_EQ(back.width, 90);
    ASSERT_EQ(back.height, 70);
    const Picture r = rig.p.near_ref<Picture>(pic);
    const uint8_t* bytes = tavro::far_ptr(rig.p, r.data, 0, 90 * 70);
    // Every one of the 90 by 70 pixel bytes must come back unchanged.
    EXPECT_TRUE(std::equal(back.pixels.begin(), back.pixels.end(), bytes));
    EXPECT_EQ(back.palette, rig.palette_data());
}

TEST(WriteDialog, ScaleModeWritesTheScreenAndShowsItUnscaled) {
    Rig rig;
    rig.p.options.scale_to_screen = true;
    const uint16_t pic = rig.picture(50, 40);
    // With scaling on, the 50 by 40 picture is drawn stretched over the screen.
    rig.show(pic, "SMALL.GIF");
    const std::vector<uint8_t> own_palette = rig.palette_data();
    const pc::video::Frame scaled = screen_of(rig.f.machine);
    rig.p.load.write_format = tavro::kFormatGif;
    rig.keys("enter");
    rig.run_dialog();
    const uint16_t now = rig.p.view.current_picture;
    // The dialog replaced the current picture with a new one built from the screen, at 320 by 200.
    ASSERT_NE(now, pic);
    EXPECT_FALSE(rig.p.options.scale_to_screen);
    const Picture r = rig.p.near_ref<Picture>(now);
    EXPECT_EQ(r.width, 320);
    EXPECT_EQ(r.height, 200);
    // The new picture carries the old picture's palette.
    EXPECT_EQ(rig.palette_data(), own_palette);
    // The file holds the screen: line 0 of the picture is the screen's bottom row.
    const auto back = rig.load("SMALL.GIF");
    ASSERT_EQ(back.width, 320);
    ASSERT_EQ(back.height, 200);
    for (unsigned line = 0; line < 200; ++line)
        for (unsigned x = 0; x < 320; ++x)
            ASSERT_EQ(back.pixels[line * 320 + x], at(scaled, x, 199 - line)) << x << "," << line;
    // Unscaled in the whole screen, the picture shows what the scaled view showed.
    tavro::draw_view(rig.p);
    EXPECT_EQ(screen_of(rig.f.machine).indexed, scaled.indexed);
    EXPECT_EQ(rig.p.screen.window_left, 0);
    EXPECT_EQ(rig.p.screen.window_top, 199);
}

TEST(WriteDialog, ScaleModeWithoutMemoryKeepsThePictureAndSaysSo) {
    Rig rig;
    rig.p.options.scale_to_screen = true;
    const uint16_t pic = rig.picture(50, 40);
    rig.show(pic, "SMALL.GIF");
    // A file already there with known content shows whether the failed write touched it.
    rig.dir.write("small.gif", "old");
    // Leave room for the menu's saved area, not for a screen-sized picture.
    while (tavro::largest_far_free(rig.p) > 0x0600) tavro::far_alloc(rig.p, static_cast<uint16_t>(tavro::largest_far_free(rig.p) - 0x0600));
    const pc::video::Frame before = screen_of(rig.f.machine);
    rig.p.load.write_format = tavro::kFormatGif;
    rig.keys("enter");
    rig.run_dialog();
    EXPECT_EQ(rig.p.view.current_picture, pic);
    EXPECT_TRUE(rig.p.options.scale_to_screen);
    EXPECT_EQ(rig.dir.read("small.gif"), "old");
    // Needs at least two frames: the menu and the error message.
    ASSERT_GE(rig.keeper.frames.size(), 2u);
    EXPECT_EQ(row_mismatches(rig.f.machine, rig.keeper.frames.back(), 1, "Cannot write SMALL.GIF", false), 0);
    EXPECT_EQ(screen_of(rig.f.machine).indexed, before.indexed);
}

// The contrast and brightness curve, written out independently of the program's.
uint8_t adjusted(uint8_t c, uint16_t brightness, uint16_t contrast) {
    // When x is not 0 and the level is 32768, the divisor is (2x * 32768) >> 16 = x, so the curve
    // returns x.
    const auto curve = [](uint32_t x, uint32_t level) -> uint32_t {
        if (x == 0) return 0;
        const uint32_t divisor = ((2 * x) * level) >> 16;
        return divisor == 0 ? 0 : (x * x) / divisor;
    };
    // At both midpoints, t = 63 - (63 - c) + c = 2c and v = c, so the colour is unchanged. The
    // uint16 then int16 cast turns a sum below zero into a negative value, which the clamp sends
    // to 0.
    const int32_t t = static_cast<int16_t>(static_cast<uint16_t>(63 - curve(63 - c, brightness) + curve(c, contrast)));
    const int32_t v = t / 2;
    return static_cast<uint8_t>(std::clamp(v, 0, 63));
}

std::vector<uint8_t> dac(pc::Machine& m) {
    std::vector<uint8_t> levels(768);
    // Writing index 0 to the VGA DAC read index port, then reading port 0x3C9, steps through R, G
    // and B of each entry in turn. 768 reads cover all 256 entries.
    m.out8(0x3C7, 0);
    for (uint8_t& v : levels) v = m.in8(0x3C9);
    return levels;
}

TEST(WriteDialog, AdjustedPaletteIsWrittenAndThePictureKeepsItsOwn) {
    for (bool loop_keeps_a_spare : {true, false}) {
        Rig rig;
        const uint16_t pic = rig.picture(64, 64);
        // Contrast is 9 * 512 below the midpoint and brightness 768 above it, so the levels
        // clearly differ from the picture's own.
        rig.p.video.contrast_level = 32768 - 9 * 512;
        rig.p.video.brightness_level = 32768 + 3 * 256;
        rig.show(pic, "LEVELS.GIF");
        // In the second pass the loop's saved palette is freed, so the dialog must work without
        // it.
        if (!loop_keeps_a_spare) tavro::free_and_clear(rig.p, rig.p.view.saved_palette);
        const std::vector<uint8_t> own = rig.palette_data();
        std::vector<uint8_t> expected(768);
        for (int i = 0; i < 768; ++i) expected[i] = adjusted(own[i], rig.p.video.brightness_level, rig.p.video.contrast_level);
        // Guards the test: if the levels changed nothing, comparing the file with `expected` would
        // not tell the two palettes apart.
        ASSERT_NE(expected, own);
        EXPECT_EQ(dac(rig.f.machine), expected);
        rig.p.load.write_format = tavro::kFormatGif;
        rig.keys("enter");
        rig.run_dialog();
        // Writing must leave the picture's own palette record untouched, while the file gets the
        // adjusted levels that were shown.
        EXPECT_EQ(rig.palette_data(), own) << loop_keeps_a_spare;
        EXPECT_EQ(rig.load("LEVELS.GIF").palette, expected) << loop_keeps_a_spare;
    }
}

TEST(WriteDialog, ShortPaletteRecordIsNotWrittenPast) {
    // Sixteen RGB entries shown in a 256-colour mode: the loop's palettes are longer than the record.
    Rig rig;
    const uint16_t pic = rig.picture(32, 32);
    Picture& r = rig.p.near_ref<Picture>(pic);
    tavro::free(rig.p, r.palette);
    // 49 bytes hold a type byte and 16 triples.
    const uint16_t record = tavro::near_alloc(rig.p, 49);
    const uint16_t sentinel = tavro::near_alloc(rig.p, 64);
    // The guard block lies at a higher address, where an overrun past the record can reach it.
    ASSERT_GT(sentinel, record);
    uint8_t* rec = rig.p.near_ptr(record, 49);
    rec[0] = tavro::kPaletteRgb16;
    for (int i = 1; i < 49; ++i) rec[i] = static_cast<uint8_t>(i);
    std::memset(rig.p.near_ptr(sentinel, 64), 0x5A, 64);
    rig.p.near_ref<Picture>(pic).palette = record;
    tavro::store_string(rig.p, tavro::StaticData::kNameBuffer, "SHORT.GIF");
    rig.p.view.current_picture = pic;
    rig.p.view.picture_rgb = static_cast<uint16_t>(record + 1);
    rig.p.view.work_palette = tavro::near_alloc(rig.p, 768);
    rig.p.view.saved_palette = tavro::near_alloc(rig.p, 768);
    // A work palette of all 63 stands for the levels on show. The file's first 48 palette bytes
    // must carry them.
    std::memset(rig.p.near_ptr(rig.p.view.work_palette, 768), 63, 768);
    rig.p.load.write_format = tavro::kFormatGif;
    rig.keys("enter");
    rig.run_dialog();
    const std::vector<uint8_t> untouched(64, 0x5A);
    const uint8_t* after = rig.p.near_ptr(sentinel, 64);
    EXPECT_EQ(std::vector<uint8_t>(after, after + 64), untouched);
    // The record's 48 level bytes keep their values 1..48.
    for (int i = 1; i < 49; ++i) ASSERT_EQ(rig.p.near_ptr(record, 49)[i], i);
    // The file carries the shown levels for the entries the record holds.
    const auto back = rig.load("SHORT.GIF");
    ASSERT_GE(back.palette.size(), 48u);
    EXPECT_EQ(std::vector<uint8_t>(back.palette.begin(), back.palette.begin() + 48), std::vector<uint8_t>(48, 63));
}

TEST(WriteDialog, FailedWriteKeepsTheOldFileAndNamesIt) {
    Rig rig;
    // Lines this long cannot be written as PCX: the writer fails after the file was made.
    const uint16_t pic = rig.picture(4200, 2);
    rig.show(pic, "WIDE.GIF");
    rig.dir.write("WIDE.PCX", "precious");
    rig.p.load.write_format = tavro::kFormatPcx;
    // Enter writes and fails; Space leaves the message that follows.
    rig.keys("enter space");
    rig.run_dialog();
    EXPECT_EQ(rig.dir.read("WIDE.PCX"), "precious");
    // No second or partial file is left beside the old one.
    EXPECT_EQ(files_in(rig.dir.path()), std::vector<std::string>{"WIDE.PCX"});
    ASSERT_FALSE(rig.keeper.frames.empty());
    EXPECT_EQ(row_mismatches(rig.f.machine, rig.keeper.frames.back(), 1, "Cannot write WIDE.PCX", false), 0);
}

TEST(WriteDialog, WritingOverAnExistingFileReplacesIt) {
    Rig rig;
    rig.show(rig.picture(32, 16), "OWN.GIF");
    rig.dir.write("own.gif", "the picture's own file");
    rig.p.load.write_format = tavro::kFormatGif;
    rig.keys("enter");
    rig.run_dialog();
    // The existing file is replaced in place: still one file, now loadable at width 32.
    EXPECT_EQ(files_in(rig.dir.path()), std::vector<std::string>{"own.gif"});
    EXPECT_EQ(rig.load("OWN.GIF").width, 32);
}

TEST(WriteDialog, OutputNameReplacesOnlyTheFileNamesExtension) {
    Rig rig;
    std::filesystem::create_directory(rig.dir.path() / "v1.0");
    // The directory part of the name holds a dot. The extension is added to FRAME, so a cut at the
    // first dot would write into the wrong place.
    rig.show(rig.picture(16, 16), "V1.0\\FRAME");
    rig.p.load.write_format = tavro::kFormatGif;
    rig.keys("enter");
    rig.run_dialog();
    EXPECT_EQ(files_in(rig.dir.path() / "v1.0"), std::vector<std::string>{"frame.gif"});
}

TEST(TestPattern, BandsCoverTheMiddleLinesAndFollowTheKeys) {
    struct Case {
        char letter;
        unsigned first_line, last_line, band;  // lines from the bottom
    } cases[] = {{'L', 4, 195, 1}, {'S', 48, 431, 2}};
    for (const Case& c : cases) {
        Rig rig(c.letter);
        rig.keys("9 + + 5 space * enter esc");
        const auto end = rig.f.run([&] { tavro::show_test_pattern(rig.p); });
        ASSERT_FALSE(end.terminated);
        ASSERT_FALSE(rig.keeper.frames.empty());
        const pc::video::Frame& f = rig.keeper.frames[0];
        const unsigned height = f.height;
        for (unsigned line = 0; line < height; ++line) {
            const unsigned row = height - 1 - line;
            uint8_t want = 0;
            if (line >= c.first_line && line <= c.last_line) want = static_cast<uint8_t>(64 + (line - c.first_line) / c.band);
            // Checks the left edge, middle and right edge of each row, so every band must span the
            // width.
            for (unsigned x : {0u, f.width / 2u, f.width - 1u}) ASSERT_EQ(at(f, x, row), want) << c.letter << " line " << line;
        }
        // '*' put the levels back: the DAC holds the default palette again.
        std::vector<uint8_t> defaults(768);
        tavro::fill_default_palette(defaults.data());
        EXPECT_EQ(dac(rig.f.machine), defaults) << c.letter;
        // After the keys, the first applied level is back at the 32768 midpoint and the adjust
        // step is back to 32.
        EXPECT_EQ(rig.p.view.applied_levels[0], 32768);
        EXPECT_EQ(rig.p.video.adjust_step, 32);
    }
}

TEST(TestPattern, ContrastKeysChangeTheRampsAtOnce) {
    Rig rig;
    rig.keys("9 + + del esc");
    std::vector<std::vector<uint8_t>> palettes;
    const auto end = rig.f.run([&] { tavro::show_test_pattern(rig.p); });
    ASSERT_FALSE(end.terminated);
    std::vector<uint8_t> base(768);
    tavro::fill_default_palette(base.data());
    std::vector<uint8_t> expected(768);
    // The expected levels use brightness 32768 - 512 and contrast 32768 - 1024, matching
    // applied_levels[0] and [1] below.
    for (int i = 0; i < 768; ++i) expected[i] = adjusted(base[i], 32768 - 512, 32768 - 1024);
    // The DAC already holds the adjusted default palette when the pattern returns, so the keys
    // took effect without a redraw.
    EXPECT_EQ(dac(rig.f.machine), expected);
    EXPECT_EQ(rig.p.view.applied_levels[0], 32768 - 512);
    EXPECT_EQ(rig.p.view.applied_levels[1], 32768 - 1024);
}

}  // namespace
