// GIF and PCX files made by Pillow and netpbm at test time: every pixel and palette entry must
// match what Pillow decodes from the same file.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "reader_support.h"

namespace tavro::test {
namespace {

struct Expected {
    unsigned width = 0, height = 0, entries = 0;
    Bytes palette;  // entries x RGB, 8-bit levels
    Bytes indices;  // top row first
};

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
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/tavro-oracle-XXXXXX";
        dir_ = mkdtemp(pattern);
        const std::string cmd =
            "/usr/bin/python3 " + source_dir() + "/tests/viewer/formats/oracle_readers.py " + dir_ + " >/dev/null";
        generated_ = std::system(cmd.c_str()) == 0;
    }
    static void TearDownTestSuite() { std::system(("rm -rf " + dir_).c_str()); }

    // Names of the files with `extension` that have a `companion` beside them.
    static std::vector<std::string> cases(const std::string& extension, const std::string& companion = ".expect") {
        std::vector<std::string> names;
        if (DIR* d = opendir(dir_.c_str())) {
            while (dirent* e = readdir(d)) {
                const std::string n = e->d_name;
                if (n.size() > extension.size() && n.compare(n.size() - extension.size(), extension.size(), extension) == 0)
                    if (access((dir_ + "/" + n.substr(0, n.size() - extension.size()) + companion).c_str(), F_OK) == 0)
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

// A GIF cut short inside its image data, `truncated` as Pillow's truncated loading shows it and
// `whole` as the uncut file ("interlaced\n", then its pixels). In the order the rows arrive, the
// picture is the whole one up to some pixel and 0 after it, and reaches at least as far as
// Pillow's (which leaves out the codes of a sub-block that the end of the file cuts).
void expect_cut_short(const Bytes& got, const Bytes& truncated, const Bytes& whole, unsigned width) {
    const auto eol = std::find(whole.begin(), whole.end(), '\n');
    const bool interlaced = std::string(whole.begin(), eol) == "1";
    const Bytes full(eol + 1, whole.end());
    ASSERT_EQ(full.size(), got.size());
    const unsigned height = static_cast<unsigned>(got.size() / width);
    std::vector<unsigned> rows;
    for (auto [start, step] : {std::pair{0u, 8u}, {4u, 8u}, {2u, 4u}, {1u, 2u}})
        for (unsigned r = interlaced ? start : (start == 0 ? 0 : height); r < height; r += interlaced ? step : 1)
            rows.push_back(r);
    ASSERT_EQ(rows.size(), height);
    auto in_order = [&](const Bytes& px) {
        Bytes out;
        for (unsigned r : rows) out.insert(out.end(), px.begin() + r * width, px.begin() + (r + 1) * width);
        return out;
    };
    const Bytes ours = in_order(got), pillow = in_order(truncated), all = in_order(full);
    size_t reached = 0, pillow_reached = 0;
    while (reached < ours.size() && ours[reached] == all[reached]) ++reached;
    while (pillow_reached < pillow.size() && pillow[pillow_reached] == all[pillow_reached]) ++pillow_reached;
    // A pixel of the whole picture that happens to be 0 is not told from the rest.
    while (reached > 0 && all[reached - 1] == 0) --reached;
    while (pillow_reached > 0 && all[pillow_reached - 1] == 0) --pillow_reached;
    EXPECT_EQ(std::count(ours.begin() + static_cast<std::ptrdiff_t>(reached), ours.end(), 0),
              static_cast<std::ptrdiff_t>(ours.size() - reached)) << "after pixel " << reached << " of " << ours.size();
    EXPECT_GE(reached, pillow_reached);
    EXPECT_LT(reached, ours.size());
}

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
        ASSERT_EQ(got.size(), want.size());
        if (access((dir_ + "/" + name + ".full").c_str(), F_OK) == 0) {
            expect_cut_short(got, want, read_host_file(dir_ + "/" + name + ".full"), e.width);
        } else {
            EXPECT_EQ(got, want);
        }

        const Bytes pal = w.palette(pic);
        ASSERT_EQ(pal.size(), 769u);
        EXPECT_EQ(pal[0], kPaletteRgb256);
        uint8_t defaults[768];
        fill_default_palette(defaults);
        EXPECT_TRUE(std::equal(defaults, defaults + 3 * offset, pal.begin() + 1));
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
        if (e.entries == 0) {
            EXPECT_TRUE(pal.empty());
            continue;
        }
        ASSERT_EQ(pal.size(), 1u + 3 * e.entries);
        EXPECT_EQ(pal[0], e.entries == 16 ? kPaletteRgb16 : kPaletteRgb256);
        for (unsigned i = 0; i < 3 * e.entries; ++i) ASSERT_EQ(pal[1 + i], e.palette[i] >> 2) << "component " << i;
    }
}

// Direct-colour PCX files: eight colours in three bit planes become a 16-colour picture with a
// clear fourth plane and the header's colours, sixteen colours packed in one 4-bit plane the same
// 16-colour picture in four bit planes; 24-bit colour (and colour plus a fourth plane)
// becomes one 8-bit plane whose palette gives every pixel its colour exactly when the picture
// has no more than 256, and close to it otherwise. Colours are compared as 6-bit levels.
// The pixels a direct-colour case was made from: "W H\n", then RGB, top row first.
struct Direct {
    unsigned width = 0, height = 0;
    Bytes rgb;
};

Direct read_direct(const std::string& path) {
    const Bytes raw = read_host_file(path);
    const auto eol = std::find(raw.begin(), raw.end(), '\n');
    Direct d;
    std::istringstream(std::string(raw.begin(), eol)) >> d.width >> d.height;
    d.rgb.assign(eol + 1, raw.end());
    return d;
}

TEST_F(ReaderOracle, DirectColourPcxShowsItsOwnColours) {
    ASSERT_TRUE(generated_);
    const auto names = cases(".pcx", ".rgb");
    ASSERT_EQ(names.size(), 7u);
    for (const std::string& name : names) {
        if (access((dir_ + "/" + name + ".median").c_str(), F_OK) == 0) continue;  // photographs: below
        SCOPED_TRACE(name);
        const Direct d = read_direct(dir_ + "/" + name + ".rgb");
        const unsigned width = d.width, height = d.height;
        const Bytes& rgb = d.rgb;
        ASSERT_EQ(rgb.size(), 3u * width * height);

        ReaderWorld w;
        const uint16_t pic = w.load_path(dir_ + "/" + name + ".pcx");
        ASSERT_NE(pic, 0) << "load_error " << w.p.load.load_error;
        const Picture& r = w.record(pic);
        ASSERT_EQ(r.width, width);
        ASSERT_EQ(r.height, height);
        const Bytes pal = w.palette(pic);
        const bool eight = name == "pcx_8colour", sixteen = name == "pcx_packed16";
        if (eight || sixteen) {
            EXPECT_EQ(r.bits, 1);
            EXPECT_EQ(r.planes_minus_1, 3);
            for (unsigned l = 0; eight && l < height; ++l) ASSERT_EQ(w.line(pic, 3, l), Bytes(line_bytes(r), 0));
            ASSERT_EQ(pal.size(), 49u);
            EXPECT_EQ(pal[0], kPaletteRgb16);
        } else {
            EXPECT_EQ(r.bits, 8);
            EXPECT_EQ(r.planes_minus_1, 0);
            ASSERT_EQ(pal.size(), 769u);
            EXPECT_EQ(pal[0], kPaletteRgb256);
        }
        const bool exact = name != "pcx_24_many";
        const Bytes colours = w.colours(pic);
        uint64_t error = 0;
        unsigned worst = 0, far_off = 0;
        for (unsigned i = 0; i < width * height; ++i) {
            for (unsigned k = 0; k < 3; ++k) {
                const int want = rgb[3 * i + k] >> 2, got = pal[1 + 3 * colours[i] + k];
                if (exact) {
                    ASSERT_EQ(got, want) << "pixel " << i << " component " << k;
                }
                const unsigned d = static_cast<unsigned>(got > want ? got - want : want - got);
                error += d;
                worst = std::max(worst, d);
                if (d > 4) ++far_off;
            }
        }
        if (!exact) {
            // A smooth picture of about 150,000 colours: a level or two off on average, hardly
            // any pixel more than four levels off, and none wildly.
            EXPECT_LT(static_cast<double>(error) / (3.0 * width * height), 1.5);
            EXPECT_LT(far_off, width * height / 100) << "worst " << worst;
            EXPECT_LE(worst, 20u);
        }
    }
}

// A photograph in 24-bit colour, and a dark grainy picture whose colours lie in few 5-bit
// cells, come out at least as close to their own colours as Pillow's median cut brings them,
// measured as the mean error per channel at the DAC's 6 bits.
TEST_F(ReaderOracle, TrueColourPhotographsAtLeastAsCloseAsPillowsMedianCut) {
    ASSERT_TRUE(generated_);
    const auto names = cases(".pcx", ".median");
    ASSERT_EQ(names.size(), 2u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const Direct d = read_direct(dir_ + "/" + name + ".rgb");
        double pillow = 0;
        const Bytes text = read_host_file(dir_ + "/" + name + ".median");
        std::istringstream(std::string(text.begin(), text.end())) >> pillow;
        ASSERT_GT(pillow, 0.0);
        ReaderWorld w;
        const uint16_t pic = w.load_path(dir_ + "/" + name + ".pcx");
        ASSERT_NE(pic, 0) << "load_error " << w.p.load.load_error;
        const Bytes pal = w.palette(pic);
        ASSERT_EQ(pal.size(), 769u);
        const Bytes colours = w.colours(pic);
        ASSERT_EQ(colours.size(), d.width * d.height);
        uint64_t error = 0;
        for (unsigned i = 0; i < d.width * d.height; ++i)
            for (unsigned k = 0; k < 3; ++k)
                error += static_cast<unsigned>(std::abs(pal[1 + 3 * colours[i] + k] - (d.rgb[3 * i + k] >> 2)));
        EXPECT_LE(static_cast<double>(error) / (3.0 * d.width * d.height), pillow);
    }
}

}  // namespace
}  // namespace tavro::test
