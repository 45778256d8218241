// PCX reading from hand-built files: plane splitting, runs carried across lines, palettes from
// the header and the 0x0C trailer, short files and refused headers.
#include <algorithm>

#include "reader_support.h"

namespace tavro::test {
namespace {

struct PcxFile {
    uint8_t bits = 8;
    uint16_t xmin = 0, ymin = 0, xmax = 3, ymax = 1;
    uint8_t planes = 1;
    uint16_t plane_line = 4;  // B
    Bytes colour_map = Bytes(48, 0);
    Bytes data;

    Bytes bytes() const {
        Bytes b{0x0A, 5, 1, bits};           // manufacturer, version, encoding, bits per pixel
        put16(b, xmin);
        put16(b, ymin);
        put16(b, xmax);
        put16(b, ymax);
        put16(b, 72);                        // resolutions (ignored)
        put16(b, 72);
        b.insert(b.end(), colour_map.begin(), colour_map.end());  // offset 16
        b.push_back(0);                      // reserved, offset 64
        b.push_back(planes);                 // offset 65
        put16(b, plane_line);                // offset 66
        b.resize(128, 0);
        b.insert(b.end(), data.begin(), data.end());
        return b;
    }
};

Bytes distinct_map() {
    Bytes m;
    for (int i = 0; i < 48; ++i) m.push_back(static_cast<uint8_t>(4 * i + (i % 3)));
    return m;
}

TEST(PcxReader, SixteenColourPlanesAreSplitFromEachFileLine) {
    ReaderWorld w;
    PcxFile f;
    f.bits = 1;
    f.planes = 4;
    f.xmax = 15;  // 16 pixels: line_bytes 2 = B
    f.ymax = 1;
    f.plane_line = 2;
    f.colour_map = distinct_map();
    // Top row: one bit set in each plane byte; bottom row: every plane byte 0x0F.
    f.data = {0x01, 0x80, 0x02, 0x40, 0x04, 0x20, 0x08, 0x10,
              0xC8, 0x0F};  // a run of 8: the whole bottom line is 0x0F
    const uint16_t pic = w.load(f.bytes());
    ASSERT_NE(pic, 0);
    EXPECT_EQ(w.p.load.write_format, kFormatPcx);
    EXPECT_EQ(w.p.load.mode_hint, 0);
    EXPECT_EQ(w.line(pic, 2, 1), (Bytes{0x04, 0x20}));  // top row is line 1
    EXPECT_EQ(w.line(pic, 3, 0), (Bytes{0x0F, 0x0F}));
    EXPECT_EQ(w.colour(pic, 7, 0), 1u);   // plane 0 bit 0 of byte 0
    EXPECT_EQ(w.colour(pic, 8, 0), 1u);   // plane 0 bit 7 of byte 1
    EXPECT_EQ(w.colour(pic, 10, 0), 4u);   // plane 2, 0x20 of byte 1
    EXPECT_EQ(w.colour(pic, 4, 0), 8u);    // plane 3, 0x08 of byte 0
    EXPECT_EQ(w.colour(pic, 4, 1), 15u);
    const Bytes pal = w.palette(pic);
    ASSERT_EQ(pal.size(), 49u);
    EXPECT_EQ(pal[0], kPaletteRgb16);
    for (int i = 0; i < 48; ++i) EXPECT_EQ(pal[1 + i], (4 * i + i % 3) >> 2);
}

TEST(PcxReader, TwoHundredFiftySixColourPalette) {
    Bytes trailer{0x0C};
    for (int i = 0; i < 768; ++i) trailer.push_back(static_cast<uint8_t>(255 - i % 256));
    struct Case {
        const char* name;
        Bytes after_data;
        bool from_trailer;
        uint16_t error;
    };
    const Case cases[] = {
        {"with the 0x0C trailer", trailer, true, 0},
        {"without a trailer", {}, false, 0},
        {"another byte after the data", {0x0D, 1, 2, 3}, false, 0},
        {"trailer cut short", Bytes(trailer.begin(), trailer.begin() + 500), false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReaderWorld w;
        PcxFile f;
        f.colour_map = distinct_map();
        f.data = {0x01, 0x02, 0x03, 0x04, 0xC4, 0x05};
        f.data.insert(f.data.end(), c.after_data.begin(), c.after_data.end());
        const uint16_t pic = w.load(f.bytes());
        EXPECT_EQ(w.p.load.load_error, c.error);
        if (c.error) {
            EXPECT_EQ(pic, 0);
            continue;
        }
        ASSERT_NE(pic, 0);
        EXPECT_EQ(w.colours(pic), (Bytes{1, 2, 3, 4, 5, 5, 5, 5}));
        const Bytes pal = w.palette(pic);
        ASSERT_EQ(pal.size(), 769u);
        EXPECT_EQ(pal[0], kPaletteRgb256);
        uint8_t defaults[768];
        fill_default_palette(defaults);
        for (int i = 0; i < 768; ++i) {
            const uint8_t want = c.from_trailer ? static_cast<uint8_t>((255 - i % 256) >> 2)
                                 : i < 48    ? static_cast<uint8_t>((4 * i + i % 3) >> 2)
                                             : defaults[i];
            ASSERT_EQ(pal[1 + i], want) << i;
        }
    }
}

TEST(PcxReader, RunsCarriedIntoFollowingLines) {
    struct Case {
        const char* name;
        uint16_t width, height;
        Bytes data;
        Bytes expect;  // colour numbers, top row first
    };
    const Case cases[] = {
        {"excess of a run begins the next line", 4, 2, {0x12, 0xC6, 0x33, 0x44},
         {0x12, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x44}},
        {"a carry longer than whole lines", 2, 4, {0xC7, 0x11, 0x22},
         {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x22}},
        {"runs of count 0 write nothing", 3, 1, {0xC0, 0x99, 0x01, 0xC0, 0x98, 0x02, 0x03}, {1, 2, 3}},
        {"file ends early: the rest is 0", 3, 3, {0x07, 0x08, 0x09, 0x0A}, {7, 8, 9, 10, 0, 0, 0, 0, 0}},
        {"file ends inside a run item", 2, 2, {0x05, 0x06, 0xC2}, {5, 6, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReaderWorld w;
        PcxFile f;
        f.xmax = static_cast<uint16_t>(c.width - 1);
        f.ymax = static_cast<uint16_t>(c.height - 1);
        f.plane_line = c.width;
        f.data = c.data;
        const uint16_t pic = w.load(f.bytes());
        ASSERT_NE(pic, 0) << w.p.load.load_error;
        EXPECT_EQ(w.colours(pic), c.expect);
    }
}

TEST(PcxReader, HeaderGeometry) {
    struct Case {
        const char* name;
        PcxFile file;
        uint16_t error;
        uint16_t width, height;
    };
    PcxFile cga;  // xmin = ymin = 1 up to 320, 200; 2 bits: no palette record
    cga.bits = 2;
    cga.xmin = 1;
    cga.ymin = 1;
    cga.xmax = 320;
    cga.ymax = 200;
    cga.plane_line = 80;
    for (int row = 0; row < 200; ++row) cga.data.insert(cga.data.end(), {0xFF, 0x1B, 0xD1, 0x1B});
    PcxFile narrow_b = cga;  // B below the picture's line bytes
    narrow_b.plane_line = 79;
    PcxFile three_bits = cga;
    three_bits.bits = 3;
    PcxFile no_planes = cga;  // a plane count of 0 is taken as 1
    no_planes.planes = 0;
    PcxFile empty = cga;  // xmax below xmin: width 0
    empty.xmax = 0;
    const Case cases[] = {
        {"320 x 200 from xmin = ymin = 1", cga, 0, 320, 200},
        {"plane count 0", no_planes, 0, 320, 200},
        {"bytes per line below the picture's", narrow_b, 1, 0, 0},
        {"3 bits per pixel", three_bits, 1, 0, 0},
        {"width 0", empty, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReaderWorld w;
        const uint16_t far_before = w.far_free_now();
        const uint16_t pic = w.load(c.file.bytes());
        EXPECT_EQ(w.p.load.load_error, c.error);
        if (c.error) {
            EXPECT_EQ(pic, 0);
            EXPECT_EQ(w.far_free_now(), far_before);
            continue;
        }
        ASSERT_NE(pic, 0);
        EXPECT_EQ(w.record(pic).width, c.width);
        EXPECT_EQ(w.record(pic).height, c.height);
        EXPECT_EQ(w.record(pic).palette, 0);
        EXPECT_EQ(w.line(pic, 0, 0)[63], 0x1B);
        EXPECT_EQ(w.line(pic, 0, 199)[79], 0x1B);
    }
}

TEST(PcxReader, BitsAfterTheLastPixelAreCleared) {
    ReaderWorld w;
    PcxFile f;
    f.bits = 1;
    f.xmax = 12;  // 13 pixels: line_bytes 2
    f.ymax = 0;
    f.plane_line = 2;
    f.data = {0xC2, 0xFF};
    const uint16_t pic = w.load(f.bytes());
    ASSERT_NE(pic, 0);
    EXPECT_EQ(w.line(pic, 0, 0), (Bytes{0xFF, 0xF8}));
}

TEST(PcxReader, TrueColourLoadsWhereOnlyItsEightBitFormFits) {
    // 320 x 200 in 24-bit colour, more than 256 colours: 64,000 bytes as one 8-bit plane, three
    // times that as it is stored. With less free memory than the 24-bit form needs, the picture
    // is still reduced line by line into its 8-bit form.
    PcxFile f;
    f.bits = 8;
    f.planes = 3;
    f.xmax = 319;
    f.ymax = 199;
    f.plane_line = 320;
    auto red = [](unsigned x, unsigned) { return static_cast<uint8_t>(x * 3 / 5 % 192); };
    auto green = [](unsigned, unsigned y) { return static_cast<uint8_t>(y % 192); };
    auto blue = [](unsigned x, unsigned y) { return static_cast<uint8_t>((x + y) / 4 % 192); };
    for (unsigned y = 0; y < 200; ++y)
        for (auto plane : {+red, +green, +blue})
            for (unsigned x = 0; x < 320; ++x) f.data.push_back(plane(x, y));  // literals: all below 0xC0
    ReaderWorld w;
    while (w.far_free_now() > 9800) far_alloc(w.p, static_cast<uint16_t>(std::min(1000, w.far_free_now() - 9600)));
    ASSERT_LT(w.far_free_now(), 12000);  // paragraphs of the 24-bit form
    const uint16_t before = w.far_free_now();
    const uint16_t pic = w.load(f.bytes());
    ASSERT_NE(pic, 0) << w.p.load.load_error;
    const Picture& r = w.record(pic);
    EXPECT_EQ(r.bits, 8);
    EXPECT_EQ(r.planes_minus_1, 0);
    const Bytes pal = w.palette(pic);
    ASSERT_EQ(pal.size(), 769u);
    for (unsigned y = 0; y < 200; y += 13)
        for (unsigned x = 0; x < 320; x += 17) {
            const unsigned c = w.colour(pic, x, y);
            const int want[3] = {red(x, y) >> 2, green(x, y) >> 2, blue(x, y) >> 2};
            for (int k = 0; k < 3; ++k) ASSERT_NEAR(pal[1 + 3 * c + k], want[k], 4) << x << "," << y << " " << k;
        }
    uint16_t held = pic;
    picture_free(w.p, held);
    EXPECT_EQ(w.far_free_now(), before);  // the work memory was given back
}

TEST(PcxReader, TrueColourNeedsNoMoreMemoryThanAGifOfItsSize) {
    // 320 x 240 in 24-bit colour, thousands of colours, the lower half the upper half again.
    // With the far memory that a 256-colour GIF of this size needs (the picture and its decode
    // work area), the 24-bit form loads too: the reduction works in the picture's own block. The
    // lines written last lie over the cell pairs, which are made again as they are met: each
    // pixel of the lower half gets the entry the same pixel of the upper half got.
    constexpr unsigned kWidth = 320, kHeight = 240;
    PcxFile f;
    f.bits = 8;
    f.planes = 3;
    f.xmax = kWidth - 1;
    f.ymax = kHeight - 1;
    f.plane_line = kWidth;
    uint32_t seed = 31;
    std::vector<Bytes> rows;
    for (unsigned y = 0; y < kHeight / 2; ++y) {
        Bytes row;
        for (unsigned i = 0; i < 3 * kWidth; ++i) {
            seed = seed * 1103515245u + 12345u;
            row.push_back(static_cast<uint8_t>((seed >> 16) % 192));  // literals: all below 0xC0
        }
        rows.push_back(row);
    }
    for (unsigned y = 0; y < kHeight; ++y) f.data.insert(f.data.end(), rows[y % (kHeight / 2)].begin(), rows[y % (kHeight / 2)].end());

    ReaderWorld w;
    const uint16_t picture_paragraphs = (kWidth * kHeight + 15) / 16;
    const uint16_t gif_work_paragraphs = (24628 + 15) / 16;
    const uint16_t target = picture_paragraphs + gif_work_paragraphs + 4;  // and the blocks' headers
    while (w.far_free_now() > target)
        far_alloc(w.p, static_cast<uint16_t>(std::min(1000, w.far_free_now() - target - 1)));
    ASSERT_LE(w.far_free_now(), target);
    ASSERT_GE(w.far_free_now(), target - 2);
    const uint16_t before = w.far_free_now();
    const uint16_t pic = w.load(f.bytes());
    ASSERT_NE(pic, 0) << w.p.load.load_error;
    const Bytes colours = w.colours(pic);  // top row first
    ASSERT_EQ(colours.size(), kWidth * kHeight);
    const Bytes pal = w.palette(pic);
    uint64_t error = 0;
    for (unsigned y = 0; y < kHeight / 2; ++y)
        for (unsigned x = 0; x < kWidth; ++x) {
            const unsigned c = colours[y * kWidth + x];
            ASSERT_EQ(colours[(y + kHeight / 2) * kWidth + x], c) << x << "," << y;
            for (unsigned k = 0; k < 3; ++k)
                error += static_cast<unsigned>(std::abs(pal[1 + 3 * c + k] - (rows[y][k * kWidth + x] >> 2)));
        }
    EXPECT_LT(static_cast<double>(error) / (3.0 * kWidth * kHeight / 2), 4.0);  // random colours: a few levels
    uint16_t held = pic;
    picture_free(w.p, held);
    EXPECT_EQ(w.far_free_now(), before);
}

}  // namespace
}  // namespace tavro::test
