/*
 * Tests the PNG and text snapshot writer. write_png output is read back through libpng's
 * simplified reader, and frame_text is checked for its UTF-8 rendering of text screens.
 * SnapshotSeries is checked for how it numbers files, labels them and refuses names that are
 * already taken, including planted links. Each test writes into folders from temp_dir, which are
 * deleted when the test program exits. One test installs a process-wide picture-name source
 * through set_picture_name_source and resets it to nullptr before it ends, so later tests see no
 * name.
 */
#include <gtest/gtest.h>

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "host/output/snapshot.h"

namespace host {
namespace {

using pc::video::Frame;

// The test program's scratch folders, removed when it ends.
struct ScratchFolders {
    // Every folder here is removed recursively in the destructor, and errors are ignored so a
    // half-made folder cannot abort the exit.
    std::vector<std::string> paths;
    ~ScratchFolders() {
        std::error_code ignored;
        for (const std::string& path : paths) std::filesystem::remove_all(path, ignored);
    }
};

// Each call makes a new unique folder. A failure is recorded and a path that was never created is
// returned, so the writes that follow fail instead of crashing.
std::string temp_dir() {
    static ScratchFolders folders;
    // mkdtemp fills in the XXXXXX in place, so the template must be a writable array and not a
    // string literal.
    char tmpl[] = "/tmp/tavro-snapshot-XXXXXX";
    const char* d = mkdtemp(tmpl);
    EXPECT_NE(d, nullptr);
    if (d == nullptr) return "/tmp/tavro-snapshot-unmade";
    folders.paths.push_back(d);
    return d;
}

// ok stays false unless decoding finishes. colormapped records the file's own format before it is
// expanded.
struct Decoded {
    bool ok = false;
    bool colormapped = false;
    unsigned width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// Read back with libpng's reader, expanded to RGB.
Decoded read_png(const std::string& path) {
    Decoded d;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return d;
    d.colormapped = (image.format & PNG_FORMAT_FLAG_COLORMAP) != 0;
    // Asking for RGB before finishing makes libpng expand palette files to three bytes per pixel,
    // so both kinds of file compare directly with Frame::rgb.
    image.format = PNG_FORMAT_RGB;
    d.width = image.width;
    d.height = image.height;
    // The size follows the format chosen above: 3x2 RGB gives 3*2*3 = 18 bytes.
    d.rgb.resize(PNG_IMAGE_SIZE(image));
    // A stride of 0 gives tightly packed rows, and no colormap buffer is needed because the output
    // is plain RGB.
    d.ok = png_image_finish_read(&image, nullptr, d.rgb.data(), 0, nullptr) != 0;
    return d;
}

// 3x2 picture with distinct channel values so swapped channels or rows show.
Frame small_rgb_frame() {
    Frame f;
    f.width = 3;
    f.height = 2;
    f.rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255,  //
             10, 20, 30, 40, 50, 60, 70, 80, 90};
    return f;
}

TEST(Snapshot, RgbFrameRoundTrips) {
    const std::string path = temp_dir() + "/rgb.png";
    std::string error;
    const Frame f = small_rgb_frame();
    ASSERT_TRUE(write_png(path, f, error)) << error;
    const Decoded d = read_png(path);
    ASSERT_TRUE(d.ok);
    // A true-colour frame must not come back as a palette file.
    EXPECT_FALSE(d.colormapped);
    EXPECT_EQ(d.width, 3u);
    EXPECT_EQ(d.height, 2u);
    EXPECT_EQ(d.rgb, f.rgb);
}

TEST(Snapshot, IndexedFrameIsWrittenWithItsPalette) {
    const std::string path = temp_dir() + "/indexed.png";
    Frame f;
    f.width = 4;
    f.height = 1;
    f.indexed = {0, 1, 2, 1};
    f.palette = {0, 0, 0, 0xAA, 0x55, 0x00, 0xFF, 0xFF, 0xFF};
    // rgb is the palette lookup of indexed, so the decoded pixels must equal it.
    f.rgb = {0, 0, 0, 0xAA, 0x55, 0, 255, 255, 255, 0xAA, 0x55, 0};
    std::string error;
    ASSERT_TRUE(write_png(path, f, error)) << error;
    const Decoded d = read_png(path);
    ASSERT_TRUE(d.ok);
    EXPECT_TRUE(d.colormapped);
    EXPECT_EQ(d.rgb, f.rgb);

    // A file is never written over (nor through a link at its name).
    EXPECT_FALSE(write_png(path, f, error));
    // "File exists" is the system's text for EEXIST, which is passed through into error.
    EXPECT_NE(error.find("File exists"), std::string::npos) << error;
    // The file is deleted so the next write can create the same name again.
    ASSERT_EQ(std::remove(path.c_str()), 0);

    // An index beyond the palette still gives a valid file (black there).
    f.indexed = {0, 1, 7, 2};
    ASSERT_TRUE(write_png(path, f, error)) << error;
    const Decoded e = read_png(path);
    ASSERT_TRUE(e.ok);
    // Bytes 6..8 are the third pixel, whose index 7 lies past the three palette entries.
    EXPECT_EQ(std::vector<uint8_t>(e.rgb.begin() + 6, e.rgb.begin() + 9), (std::vector<uint8_t>{0, 0, 0}));
}

TEST(Snapshot, FramesWithoutPixelsAreRefused) {
    std::string error;
    Frame f;
    EXPECT_FALSE(write_png("/tmp/never.png", f, error));
    f.width = 2;
    f.height = 2;
    f.rgb.resize(5);
    // 2x2 needs 12 RGB bytes, so 5 bytes must be refused.
    EXPECT_FALSE(write_png("/tmp/never.png", f, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(write_png("/nonexistent-dir/x.png", small_rgb_frame(), error));
}

TEST(Snapshot, TextShowsCodePage437AsUtf8WithTrailingBlanksTrimmed) {
    Frame f;
    f.text = true;
    f.columns = 5;
    f.rows = 3;
    // Each cell holds the character in the low byte and the attribute 0x07 in the high byte.
    auto cell = [](uint8_t ch) { return static_cast<uint16_t>(ch | 0x0700); };
    f.cells = {cell('H'), cell(0x82), cell(0xC9), cell(' '), cell(0),   // "Hé╔" then blanks
               cell(0), cell(0), cell(0), cell(0), cell(0),             // empty row
               cell(0x01), cell(0), cell('x'), cell(0xFF), cell(0x20)}; // ☺, blank inside, NBSP kept
    // Row 0 drops its trailing space and NUL. The all-NUL row leaves only its newline. In row 2
    // the inner NUL becomes a space, 0xFF becomes U+00A0 and is kept, and only the final 0x20 is
    // trimmed.
    EXPECT_EQ(frame_text(f), "H\u00E9\u2554\n\n\u263A x\u00A0\n");
    f.text = false;
    EXPECT_EQ(frame_text(f), "");
    EXPECT_EQ(cp437_to_utf8(0xB0), "\u2591");
    EXPECT_EQ(cp437_to_utf8(0x7F), "\u2302");
    EXPECT_EQ(cp437_to_utf8(0xE1), "\u00DF");
}

// A text screen of two cells, "OK".
Frame small_text_frame() {
    Frame t = small_rgb_frame();
    t.text = true;
    t.columns = 2;
    t.rows = 1;
    // The cells have attribute 0, and only the characters matter for the text file.
    t.cells = {'O', 'K'};
    return t;
}

TEST(Snapshot, SeriesNumbersFilesAndWritesTextBeside) {
    const std::string dir = temp_dir() + "/nested/shots";
    SnapshotSeries series(dir);
    std::string error;
    ASSERT_TRUE(series.save(small_rgb_frame(), error)) << error;
    EXPECT_EQ(series.last_path(), dir + "/0001.png");
    ASSERT_TRUE(series.save(small_text_frame(), error)) << error;
    EXPECT_EQ(series.last_path(), dir + "/0002.png");
    EXPECT_TRUE(read_png(dir + "/0001.png").ok);
    // A graphics frame gets no .txt beside its PNG.
    EXPECT_EQ(access((dir + "/0001.txt").c_str(), F_OK), -1);
    std::ifstream txt(dir + "/0002.txt");
    std::stringstream s;
    s << txt.rdbuf();
    EXPECT_EQ(s.str(), "OK\n");

    // A later series in the same folder (a second run, or snapshots taken by hand) goes on after
    // the highest number there, also past gaps and named snapshots.
    std::fclose(std::fopen((dir + "/0007-OLD.GIF.png").c_str(), "wb"));
    std::fclose(std::fopen((dir + "/0123x.png").c_str(), "wb"));  // not a snapshot's name
    std::fclose(std::fopen((dir + "/notes.txt").c_str(), "wb"));
    SnapshotSeries by_hand(dir, true);
    ASSERT_TRUE(by_hand.save(small_rgb_frame(), error));
    EXPECT_EQ(by_hand.last_path(), dir + "/0008.png");
    SnapshotSeries next_run(dir);
    ASSERT_TRUE(next_run.save_labelled(small_rgb_frame(), "SUNSET.GIF", error));
    EXPECT_EQ(next_run.last_path(), dir + "/0009-SUNSET.GIF.png");
    EXPECT_TRUE(read_png(dir + "/0009-SUNSET.GIF.png").ok);
    EXPECT_TRUE(read_png(dir + "/0001.png").ok) << "earlier snapshots are kept";
}

// 99999999999999999999 is larger than any 64-bit integer. Continuing after it to
// 100000000000000000000 shows that numbers are handled as digit strings.
TEST(Snapshot, NumbersNeverWrapAndNamesTakenAreNeverFollowed) {
    const std::string dir = temp_dir() + "/planted";
    std::filesystem::create_directories(dir);
    const std::string victim = temp_dir() + "/victim";
    std::ofstream(victim) << "private";
    // Another user's links: one with a number past any integer, then one at the next text name.
    ASSERT_EQ(symlink(victim.c_str(), (dir + "/99999999999999999999.txt").c_str()), 0);
    SnapshotSeries series(dir);
    std::string error;
    ASSERT_TRUE(series.save(small_rgb_frame(), error)) << error;
    EXPECT_EQ(series.last_path(), dir + "/100000000000000000000.png");
    // A link at the next .txt name makes number ...001 unusable as a whole, so its PNG is not
    // written either.
    ASSERT_EQ(symlink(victim.c_str(), (dir + "/100000000000000000001.txt").c_str()), 0);
    ASSERT_TRUE(series.save(small_text_frame(), error)) << error;
    EXPECT_EQ(series.last_path(), dir + "/100000000000000000002.png") << "the number whose name is taken is passed over";
    std::ifstream txt(dir + "/100000000000000000002.txt");
    std::stringstream s;
    s << txt.rdbuf();
    EXPECT_EQ(s.str(), "OK\n");
    std::ifstream kept(victim);
    std::stringstream k;
    k << kept.rdbuf();
    // The target's contents are unchanged, so no write went through the link.
    EXPECT_EQ(k.str(), "private");
    struct stat st{};
    ASSERT_EQ(lstat((dir + "/100000000000000000001.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_FALSE(std::filesystem::exists(dir + "/100000000000000000001.png"));
}

TEST(Snapshot, GraphicsFramesCarryThePictureNameTextFramesDoNot) {
    const std::string dir = temp_dir() + "/named";
    std::string shown = "/pictures/holiday/sunset.gif";
    // The lambda captures shown by reference, so changing shown later alters what the next save
    // sees.
    set_picture_name_source([&] { return shown; });
    SnapshotSeries series(dir);
    std::string error;
    ASSERT_TRUE(series.save(small_rgb_frame(), error)) << error;
    EXPECT_EQ(series.last_path(), dir + "/0001-sunset.gif.png");
    ASSERT_TRUE(series.save(small_text_frame(), error)) << error;
    EXPECT_EQ(series.last_path(), dir + "/0002.png") << "the picker and messages";
    shown.clear();
    ASSERT_TRUE(series.save(small_rgb_frame(), error)) << error;
    EXPECT_EQ(series.last_path(), dir + "/0003.png") << "no picture read yet";
    // The hook is cleared so that tests after this one get unnamed snapshots.
    set_picture_name_source(nullptr);
    ASSERT_TRUE(series.save(small_rgb_frame(), error)) << error;
    EXPECT_EQ(series.last_path(), dir + "/0004.png");

    // Names as they may stand in a file name.
    EXPECT_EQ(snapshot_label("/a/b/SUNSET.GIF"), "SUNSET.GIF");
    // The space and '$' become '_', while the parentheses and the dot are kept.
    EXPECT_EQ(snapshot_label("my pic$(x).gif"), "my_pic_(x).gif");
    EXPECT_EQ(snapshot_label("tab\there\nnew.gif"), "tab_here_new.gif");
    EXPECT_EQ(snapshot_label(""), "");
    const std::string long_name = std::string(63, 'a') + "\u00E9" + ".gif";  // 'é' across byte 64
    // The 'é' takes bytes 63 and 64. A 64-byte limit would split it, so the whole character is
    // dropped and 63 bytes remain.
    EXPECT_EQ(snapshot_label(long_name), std::string(63, 'a'));
}

TEST(Snapshot, FramesDifferOnPixelsSizeOrCharacters) {
    Frame a = small_rgb_frame(), b = a;
    EXPECT_FALSE(frames_differ(a, b));
    // One bit of the middle pixel's green byte is flipped.
    b.rgb[4] ^= 1;
    EXPECT_TRUE(frames_differ(a, b));
    b = a;
    // Cells count even though the frame is not marked as text.
    b.cells = {1};
    EXPECT_TRUE(frames_differ(a, b));
    b = a;
    b.width = 2;
    EXPECT_TRUE(frames_differ(a, b));
}

}  // namespace
}  // namespace host
