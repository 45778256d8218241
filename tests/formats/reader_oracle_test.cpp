// GIF and PCX files made by Pillow and netpbm at test time: every pixel and palette entry must
// match what Pillow decodes from the same file.
#include <dirent.h>

#include <algorithm>
#include <sstream>

#include "reader_support.h"

namespace tavro::test {
namespace {

// The reference decoding of one picture, read from its .expect file; palette and indices hold raw
// bytes.
struct Expected {
    unsigned width = 0, height = 0, entries = 0;
    Bytes palette;  // entries x RGB, 8-bit levels
    Bytes indices;  // top row first
};

// The first line carries width, height and entry count as decimal text; then come 3 x entries
// palette bytes, then one index byte per pixel to the end. For example, "4 2 16\n" is followed by
// 48 palette bytes and 8 indices.
Expected parse_expect(const Bytes& raw) {
    Expected e;
    const auto eol = std::find(raw.begin(), raw.end(), '\n');
    std::istringstream head(std::string(raw.begin(), eol));
    head >> e.width >> e.height >> e.entries;
    auto at = eol + 1;
    e.palette.assign(at, at + 3 * e.entries);
    at += 3 * e.entries;
    e.indices.assign(at, raw.end());
    return e;
}

class ReaderOracle : public ::testing::Test {
protected:
    // Runs once for the suite: it makes a fresh temporary folder and lets the script fill it. A
    // failed run is recorded in generated_, so each test fails at its first assertion instead of
    // setup ending the suite.
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/tavro-oracle-XXXXXX";
        dir_ = mkdtemp(pattern);
        const std::string cmd =
            "/usr/bin/python3 " + source_dir() + "/tests/formats/oracle_readers.py " + dir_ + " >/dev/null";
        generated_ = std::system(cmd.c_str()) == 0;
    }
    static void TearDownTestSuite() { std::system(("rm -rf " + dir_).c_str()); }

    // Returns the base names of the folder's files that end in extension and are longer than it,
    // so a bare ".gif" is skipped. Sorting makes the order independent of readdir.
    static std::vector<std::string> cases(const std::string& extension) {
        std::vector<std::string> names;
        if (DIR* d = opendir(dir_.c_str())) {
            while (dirent* e = readdir(d)) {
                const std::string n = e->d_name;
                if (n.size() > extension.size() && n.compare(n.size() - extension.size(), extension.size(), extension) == 0)
                    names.push_back(n.substr(0, n.size() - extension.size()));
            }
            closedir(d);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    static inline std::string dir_;
    static inline bool generated_ = false;
};

// A GIF's colours go to the top of the 256 entries, so indices shift by 256 - entries. A 16-entry
// GIF gives offset 240, and an expected index 3 becomes 243.
TEST_F(ReaderOracle, GifPixelsAndPaletteMatchPillow) {
    ASSERT_TRUE(generated_);
    const auto names = cases(".gif");
    ASSERT_GE(names.size(), 10u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const Expected e = parse_expect(read_host_file(dir_ + "/" + name + ".expect"));
        ReaderWorld w;
        const uint16_t pic = w.load_path(dir_ + "/" + name + ".gif");
        ASSERT_NE(pic, 0) << "load_error " << w.p.load.load_error;
        EXPECT_EQ(w.p.load.write_format, kFormatGif);
        const Picture& r = w.record(pic);
        ASSERT_EQ(r.width, e.width);
        ASSERT_EQ(r.height, e.height);
        EXPECT_EQ(r.bits, 8);
        const unsigned offset = 256 - e.entries;
        const Bytes got = w.colours(pic);
        Bytes want;
        for (uint8_t v : e.indices) want.push_back(static_cast<uint8_t>(v + offset));
        EXPECT_EQ(got, want);

        const Bytes pal = w.palette(pic);
        // One format byte followed by 256 RGB triples.
        ASSERT_EQ(pal.size(), 769u);
        EXPECT_EQ(pal[0], kPaletteRgb256);
        uint8_t defaults[768];
        fill_default_palette(defaults);
        // The entries below the picture's own colours keep the default palette.
        EXPECT_TRUE(std::equal(defaults, defaults + 3 * offset, pal.begin() + 1));
        // The palette holds 6-bit levels, so each 8-bit level from the oracle is compared after >>
        // 2; for example, 255 is expected as 63.
        for (unsigned i = 0; i < 3 * e.entries; ++i)
            ASSERT_EQ(pal[1 + 3 * offset + i], e.palette[i] >> 2) << "component " << i;
    }
}

TEST_F(ReaderOracle, PcxPixelsAndPaletteMatchPillow) {
    ASSERT_TRUE(generated_);
    const auto names = cases(".pcx");
    ASSERT_GE(names.size(), 4u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const Expected e = parse_expect(read_host_file(dir_ + "/" + name + ".expect"));
        ReaderWorld w;
        const uint16_t pic = w.load_path(dir_ + "/" + name + ".pcx");
        ASSERT_NE(pic, 0) << "load_error " << w.p.load.load_error;
        EXPECT_EQ(w.p.load.write_format, kFormatPcx);
        const Picture& r = w.record(pic);
        ASSERT_EQ(r.width, e.width);
        ASSERT_EQ(r.height, e.height);
        EXPECT_EQ(w.colours(pic), e.indices);
        // Padding bits after each line's last pixel are cleared.
        const unsigned spare = line_bytes(r) * 8 - r.width * r.bits;
        for (unsigned plane = 0; plane <= r.planes_minus_1; ++plane)
            for (unsigned l = 0; l < r.height; ++l)
                ASSERT_EQ(w.line(pic, plane, l).back() & ((1u << spare) - 1), 0u);

        const Bytes pal = w.palette(pic);
        // A file whose expectation lists no entries must load with no palette at all.
        if (e.entries == 0) {
            EXPECT_TRUE(pal.empty());
            continue;
        }
        ASSERT_EQ(pal.size(), 1u + 3 * e.entries);
        // Only a 16-entry palette is tagged as the 16-colour kind; any other count is tagged as
        // 256.
        EXPECT_EQ(pal[0], e.entries == 16 ? kPaletteRgb16 : kPaletteRgb256);
        for (unsigned i = 0; i < 3 * e.entries; ++i) ASSERT_EQ(pal[1 + i], e.palette[i] >> 2) << "component " << i;
    }
}

}  // namespace
}  // namespace tavro::test
