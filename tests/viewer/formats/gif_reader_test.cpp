// GIF reading from hand-built files: palette placement, forced pixel formats, code sizes, the
// code stream's irregular ends, and the search for the first image.
#include "gif_builder.h"
#include "reader_support.h"

namespace tavro::test {
namespace {

Bytes pattern(unsigned n, unsigned modulo) {
    Bytes v;
    for (unsigned i = 0; i < n; ++i) v.push_back(static_cast<uint8_t>((i * 7 + i / 5) % modulo));
    return v;
}

GifFile simple_gif(uint16_t w, uint16_t h, unsigned colours, const Bytes& pixels, uint8_t min_size = 8) {
    GifFile g;
    g.width = w;
    g.height = h;
    g.global_table = ramp_table(colours);
    g.min_size = min_size;
    g.data = sub_blocks(lzw_roots(pixels, min_size));
    return g;
}

void force_mode(Program& p, uint8_t bits, uint8_t planes_minus_1) {
    p.mode.mode_forced = 1;
    p.mode.current.mode_bits = bits;
    p.mode.current.mode_planes_minus_1 = planes_minus_1;
    p.mode.current.max_colour = static_cast<uint16_t>((1u << (bits * (planes_minus_1 + 1))) - 1);
}

TEST(GifReader, ShortTableSitsAtTopOfDefaultPalette) {
    ReaderWorld w;
    const Bytes px = pattern(13 * 5, 16);
    const uint16_t pic = w.load(simple_gif(13, 5, 16, px, 4).bytes());
    ASSERT_NE(pic, 0);
    EXPECT_EQ(w.p.load.load_error, 0);
    EXPECT_EQ(w.p.load.mode_hint, 0);
    const Bytes pal = w.palette(pic);
    ASSERT_EQ(pal.size(), 769u);
    EXPECT_EQ(pal[0], kPaletteRgb256);
    EXPECT_EQ(pal[1 + 3 * 1 + 2], 42);  // entry 1 of the default palette: (0, 0, 42)
    EXPECT_EQ(pal[1 + 3 * 239 + 2], 47);  // entry 239 of the default palette: (0, 0, 47)
    for (unsigned i = 0; i < 16; ++i) {
        EXPECT_EQ(pal[1 + 3 * (240 + i) + 0], i);  // (4i) >> 2
        EXPECT_EQ(pal[1 + 3 * (240 + i) + 1], i);  // (4i + 1) >> 2
    }
    Bytes want;
    for (uint8_t v : px) want.push_back(static_cast<uint8_t>(v + 240));
    EXPECT_EQ(w.colours(pic), want);
    // Bottom line first: the file's first row is the picture's last line.
    EXPECT_EQ(w.line(pic, 0, 4)[0], 240 + px[0]);
}

TEST(GifReader, ForcedModesDecodeIntoTheModesPixelFormat) {
    struct Case {
        const char* name;
        uint8_t bits, planes_minus_1;
        unsigned table, modulo;
    };
    const Case cases[] = {
        {"16-colour planar", 1, 3, 16, 16},
        {"256-colour file in 16 colours", 1, 3, 256, 256},
        {"CGA 4 colours", 2, 0, 16, 16},
        {"16 colours packed", 4, 0, 4, 4},
        {"monochrome", 1, 0, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReaderWorld w;
        force_mode(w.p, c.bits, c.planes_minus_1);
        const unsigned colours = 1u << (c.bits * (c.planes_minus_1 + 1));
        const Bytes px = pattern(21 * 6, c.modulo);
        const uint16_t pic = w.load(simple_gif(21, 6, c.table, px).bytes());
        ASSERT_NE(pic, 0);
        EXPECT_EQ(w.record(pic).bits, c.bits);
        EXPECT_EQ(w.record(pic).planes_minus_1, c.planes_minus_1);
        Bytes want;
        for (uint8_t v : px) want.push_back(static_cast<uint8_t>(v & (colours - 1)));  // offset 0
        EXPECT_EQ(w.colours(pic), want);
        const Bytes pal = w.palette(pic);
        ASSERT_EQ(pal.size(), 49u);
        EXPECT_EQ(pal[0], kPaletteRgb16);
        for (unsigned i = 0; i < 16 && i < c.table; ++i) EXPECT_EQ(pal[1 + 3 * i + 2], (4 * i + 2) % 256 >> 2);
    }
}

TEST(GifReader, MinimumCodeSize) {
    const struct {
        uint8_t size;
        bool loads;
    } cases[] = {{0, false}, {1, false}, {2, true}, {8, true}, {9, true}, {10, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int{c.size});
        ReaderWorld w;
        const unsigned roots = c.size < 2 ? 4 : (1u << c.size);
        const Bytes px = pattern(40, roots < 256 ? roots : 256);
        GifFile g = simple_gif(8, 5, 4, px, c.size);
        if (c.size < 2 || c.size > 9) g.data = sub_blocks(lzw_roots(px, 8));
        const uint16_t pic = w.load(g.bytes());
        EXPECT_EQ(pic != 0, c.loads);
        EXPECT_EQ(w.p.load.load_error, c.loads ? 0 : 1);
        EXPECT_EQ(w.p.load.write_format, c.loads ? kFormatGif : kFormatPic);
        if (pic) {
            Bytes want;
            for (uint8_t v : px) want.push_back(static_cast<uint8_t>(v + 252));
            EXPECT_EQ(w.colours(pic), want);
        }
    }
}

TEST(GifReader, NineBitRootsAbove255GiveTheirLowEightBits) {
    // Minimum code size 9: root 300 is pixel 44, also inside the strings made from it (514 =
    // 300 300, then 516, the next free code, = 514 and its own first pixel).
    const Bytes codes = pack_codes({512u, 300u, 300u, 514u, 516u, 7u, 513u}, 10);
    GifFile g;
    g.width = 8;
    g.height = 1;
    g.global_table = ramp_table(256);
    g.min_size = 9;
    g.data = sub_blocks(codes);
    ReaderWorld w;
    const uint16_t pic = w.load(g.bytes());
    ASSERT_NE(pic, 0);
    EXPECT_EQ(w.colours(pic), (Bytes{44, 44, 44, 44, 44, 44, 44, 7}));
}

TEST(GifReader, IrregularCodeStreams) {
    // 5,000 pixels fill the 4,096-entry table, so the deferred clear is really exercised.
    const uint16_t width = 100, height = 50;
    const Bytes px = pattern(width * height, 256);
    Bytes half(px.begin(), px.begin() + width * 20);
    Bytes zero_rows(px.begin(), px.begin() + width * 20);
    zero_rows.resize(px.size(), 0);

    struct Case {
        const char* name;
        Bytes data;
        uint16_t error;
        Bytes expect;
    };
    const Case cases[] = {
        {"no leading clear", sub_blocks(lzw_roots(px, 8, {.leading_clear = false})), 0, px},
        {"deferred clear", sub_blocks(lzw_roots(px, 8, {.clear_when_full = false})), 0, px},
        {"data ends without an end code", sub_blocks(lzw_roots(px, 8, {.end_code = false})), 0, px},
        {"data ends after 20 rows", sub_blocks(lzw_roots(half, 8, {.end_code = false})), 0, zero_rows},
        // As an interrupted download shows it: the pixels decoded before the end, the rest 0.
        {"file ends inside the data", sub_blocks(lzw_roots(px, 8), false), 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReaderWorld w;
        GifFile g;
        g.width = width;
        g.height = height;
        g.global_table = ramp_table(256);
        g.data = c.data;
        g.after_image.clear();
        Bytes file = g.bytes();
        const bool cut = c.expect.empty();
        if (cut) file.resize(file.size() - 300);
        const uint16_t pic = w.load(file);
        EXPECT_EQ(w.p.load.load_error, c.error);
        if (c.error == 0) {
            ASSERT_NE(pic, 0);
            if (!cut) {
                EXPECT_EQ(w.colours(pic), c.expect);
                continue;
            }
            // 300 bytes hold at most 300 x 8 / 9 codes, one pixel each.
            const Bytes got = w.colours(pic);
            size_t kept = 0;
            while (kept < got.size() && got[kept] == px[kept]) ++kept;
            EXPECT_GE(kept, px.size() - 300 * 8 / 9);
            EXPECT_LT(kept, px.size());
            EXPECT_EQ(std::count(got.begin() + static_cast<std::ptrdiff_t>(kept), got.end(), 0), static_cast<std::ptrdiff_t>(got.size() - kept));
        } else {
            EXPECT_EQ(pic, 0);
        }
    }
}

TEST(GifReader, StringsAcrossTheImageEnd) {
    // Runs of one colour (strings growing by a pixel, each sent while the decoder has yet to
    // make it) between stretches of noise, over more pixels than the small fixed-size paths
    // handle. A run crosses the image's end: the data goes on for 2,000 pixels more.
    const uint16_t width = 200, height = 100;
    const unsigned total = width * height;
    Bytes px;
    uint32_t seed = 7;
    auto noise = [&]() {
        seed = seed * 1103515245u + 12345u;
        return static_cast<uint8_t>(seed >> 24);
    };
    for (unsigned run = 1; px.size() < total - 1000; run = run * 3 % 997 + 1) {
        const uint8_t colour = noise();
        px.insert(px.end(), run, colour);
        for (unsigned k = 0; k < run % 13; ++k) px.push_back(noise());
    }
    px.resize(total - 1000);
    px.insert(px.end(), 3000, 77);
    const Bytes image(px.begin(), px.begin() + total);
    const unsigned mid_row = width * 61 + 123;
    Bytes part(image.begin(), image.begin() + mid_row);
    Bytes part_then_zero = part;
    part_then_zero.resize(total, 0);

    struct Case {
        const char* name;
        Bytes data;
        Bytes expect;
    };
    const Case cases[] = {
        {"strings past the last pixel", lzw_strings(px, 8), image},
        {"image exactly", lzw_strings(image, 8), image},
        {"data ends inside a row", lzw_strings(part, 8, false), part_then_zero},
        {"end code inside a row", lzw_strings(part, 8), part_then_zero},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool interlaced : {false, true}) {
            SCOPED_TRACE(interlaced ? "interlaced" : "in order");
            ReaderWorld w;
            GifFile g;
            g.width = width;
            g.height = height;
            g.global_table = ramp_table(256);
            g.interlaced = interlaced;
            g.data = sub_blocks(c.data);
            const uint16_t pic = w.load(g.bytes());
            ASSERT_NE(pic, 0);
            EXPECT_EQ(w.p.load.load_error, 0);
            // Interlaced rows arrive in their four passes.
            Bytes expect(total, 0);
            unsigned row = 0;
            for (unsigned pass = 0, i = 0; pass < (interlaced ? 4u : 1u); ++pass) {
                static constexpr unsigned kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
                for (row = interlaced ? kStart[pass] : 0; row < height; row += interlaced ? kStep[pass] : 1, ++i)
                    std::copy_n(c.expect.begin() + i * width, width, expect.begin() + row * width);
            }
            EXPECT_TRUE(w.colours(pic) == expect);
        }
    }
}

TEST(GifReader, ClearCodesAndCodesForNoEntry) {
    // 8-bit roots, so every code here is 9 bits wide: clear 256, end 257, first free 258. A
    // clear code right after a clear resets again and an end code right after one ends the
    // data, as the GIF standard has it (neither is taken for a pixel). A code for an entry not
    // made yet (above the next free code, or a string code before any pixel since the clear)
    // ends the data as its end would: the pixels before it are kept and the rest stay 0, as
    // Pillow shows such a file when it keeps a broken image; giflib agrees on the pixels kept.
    Bytes rows;  // two rows of 8 and 3 pixels of the third
    for (unsigned i = 0; i < 19; ++i) rows.push_back(static_cast<uint8_t>(i * 37 % 256));
    std::vector<unsigned> rows_then_bad{256};
    rows_then_bad.insert(rows_then_bad.end(), rows.begin(), rows.end());  // next free code: 276
    for (unsigned code : {300u, 1u, 1u, 257u}) rows_then_bad.push_back(code);
    Bytes rows_then_zero = rows;
    rows_then_zero.resize(32, 0);
    auto pack = [](const std::vector<unsigned>& codes) {
        CodeBits b;
        for (unsigned code : codes) b.put(code, 9);
        return b.finish();
    };

    struct Case {
        const char* name;
        uint16_t width, height;
        std::vector<unsigned> codes;
        Bytes expect;
    };
    const Case cases[] = {
        {"a second clear, then an end after a clear", 6, 1, {256, 1, 2, 256, 256, 3, 3, 256, 257, 4}, {1, 2, 3, 3, 0, 0}},
        {"a code above the next free code", 8, 4, rows_then_bad, rows_then_zero},
        {"a string code right after a clear", 6, 1, {256, 1, 2, 256, 258, 3, 257}, {1, 2, 0, 0, 0, 0}},
        {"no pixel before the code", 3, 1, {256, 300, 1, 257}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GifFile g;
        g.width = c.width;
        g.height = c.height;
        g.global_table = ramp_table(256);
        g.data = sub_blocks(pack(c.codes));
        ReaderWorld w;
        const uint16_t before = w.far_free_now();
        const uint16_t near_before = local_memory_free(w.p);
        uint16_t pic = w.load(g.bytes());
        ASSERT_NE(pic, 0) << "load_error " << w.p.load.load_error;
        EXPECT_EQ(w.p.load.load_error, 0);
        EXPECT_EQ(w.colours(pic), c.expect);
        picture_free(w.p, pic);
        EXPECT_EQ(w.far_free_now(), before);
        EXPECT_EQ(local_memory_free(w.p), near_before);
    }
}

TEST(GifReader, FindsTheFirstImage) {
    const Bytes px = pattern(6 * 3, 4);
    const Bytes comment_with_comma{0x21, 0xFE, 4, 'a', ',', 'b', ',', 0};
    const Bytes control_index_44{0x21, 0xF9, 4, 0x01, 0, 0, 44, 0};
    const Bytes application{0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0',
                            3, 1, 0, 0, 0};
    struct Case {
        const char* name;
        Bytes before, after_separator;
        uint16_t error;
    };
    const Case cases[] = {
        {"extensions holding 0x2C", comment_with_comma, {}, 0},
        {"control extension, transparent 44", control_index_44, {}, 0},
        {"every kind of extension", [&] {
             Bytes b = application;
             b.insert(b.end(), comment_with_comma.begin(), comment_with_comma.end());
             b.insert(b.end(), control_index_44.begin(), control_index_44.end());
             return b;
         }(), {}, 0},
        {"stray bytes", {0x00, 0x17, 0xFF}, {}, 0},
        {"extension after the separator", {}, control_index_44, 0},
        {"trailer before any image", {0x3B}, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReaderWorld w;
        GifFile g = simple_gif(6, 3, 4, px);
        g.before_image = c.before;
        g.after_separator = c.after_separator;
        const uint16_t pic = w.load(g.bytes());
        EXPECT_EQ(w.p.load.load_error, c.error);
        if (c.error == 0) {
            ASSERT_NE(pic, 0);
            EXPECT_EQ(w.colours(pic)[5], px[5] + 252);
        }
    }
}

TEST(GifReader, OnlyTheFirstImageIsRead) {
    ReaderWorld w;
    const Bytes px = pattern(5 * 4, 16);
    GifFile g = simple_gif(5, 4, 16, px);
    // A second image with a code size the reader would refuse.
    g.after_image = {0x2C, 0, 0, 0, 0, 5, 0, 4, 0, 0, 12, 1, 0xFF, 0, 0x3B};
    const uint16_t pic = w.load(g.bytes());
    ASSERT_NE(pic, 0);
    EXPECT_EQ(w.colours(pic)[19], px[19] + 240);
}

TEST(GifReader, NoColourTableMeansNoPaletteAndNoOffset) {
    ReaderWorld w;
    const Bytes px = pattern(7 * 2, 200);
    GifFile g = simple_gif(7, 2, 2, px);
    g.global_table.clear();
    const uint16_t pic = w.load(g.bytes());
    ASSERT_NE(pic, 0);
    EXPECT_EQ(w.record(pic).palette, 0);
    EXPECT_EQ(w.colours(pic), px);
}

TEST(GifReader, RefusedSizesAndShortMemory) {
    struct Case {
        const char* name;
        uint16_t width, height;
        bool forced_planar;
        bool squeeze;
        uint16_t error;
    };
    const Case cases[] = {
        {"width 0", 0, 4, false, false, 1},
        {"height 0", 4, 0, false, false, 1},
        {"line wider than 65,528 bits", 8192, 1, false, false, 1},
        // A sound picture, only too large for conventional memory.
        {"block over 65,535 paragraphs", 4000, 300, false, false, 3},
        {"no memory for the picture", 320, 200, false, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReaderWorld w;
        GifFile g;
        g.width = c.width;
        g.height = c.height;
        g.global_table = ramp_table(4);
        g.data = sub_blocks(lzw_roots(pattern(16, 4), 8));
        if (c.squeeze) {
            // Leave less free external memory than the 4,000 paragraphs the picture needs.
            while (largest_far_free(w.p) > 3000) far_alloc(w.p, 1000);
        }
        const uint16_t far_before = w.far_free_now();
        const uint16_t near_before = local_memory_free(w.p);
        EXPECT_EQ(w.load(g.bytes()), 0);
        EXPECT_EQ(w.p.load.load_error, c.error);
        EXPECT_EQ(w.far_free_now(), far_before);
        EXPECT_EQ(local_memory_free(w.p), near_before);
    }
}

}  // namespace
}  // namespace tavro::test
