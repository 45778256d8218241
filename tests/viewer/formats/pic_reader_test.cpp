// PIC reading from hand-built files: raw and marker-block planes, block counts, palette
// records kept verbatim, and expansions that would leave their plane.
#include "reader_support.h"

namespace tavro::test {
namespace {

struct PicFile {
    uint16_t width = 8, height = 2;
    int16_t x = 0, y = 0;
    uint8_t bits = 1, planes_minus_1 = 0;
    uint8_t mode = 'E';
    uint16_t palette_kind = 0;
    Bytes palette;
    uint16_t blocks = 0;
    Bytes data;

    Bytes bytes() const {
        Bytes b;
        put16(b, 0x1234);                    // magic
        put16(b, width);
        put16(b, height);
        put16(b, static_cast<uint16_t>(x));  // x offset
        put16(b, static_cast<uint16_t>(y));  // y offset
        b.push_back(static_cast<uint8_t>(bits | planes_minus_1 << 4));
        b.push_back(0xFF);                   // newer header form
        b.push_back(mode);                   // video mode letter
        put16(b, palette_kind);
        put16(b, static_cast<uint16_t>(palette.size()));
        b.insert(b.end(), palette.begin(), palette.end());
        put16(b, blocks);
        b.insert(b.end(), data.begin(), data.end());
        return b;
    }
};

// One marker block: length T, unpacked length U, marker, items.
Bytes block(uint16_t unpacked, uint8_t marker, const Bytes& items) {
    Bytes b;
    put16(b, static_cast<uint16_t>(5 + items.size()));
    put16(b, unpacked);
    b.push_back(marker);
    b.insert(b.end(), items.begin(), items.end());
    return b;
}

TEST(PicReader, RawPlanesWithHeaderFields) {
    ReaderWorld w;
    PicFile f;
    f.width = 320;
    f.height = 200;
    f.bits = 2;
    f.x = -3;
    f.y = 17;
    f.mode = 'A';
    f.palette_kind = 0x0103;  // only the low byte is the kind
    for (int i = 0; i < 16; ++i) f.palette.push_back(static_cast<uint8_t>(i * 3));
    for (int i = 0; i < 16000; ++i) f.data.push_back(static_cast<uint8_t>(i * 31 + i / 256));
    const uint16_t pic = w.load(f.bytes());
    ASSERT_NE(pic, 0) << w.p.load.load_error;
    EXPECT_EQ(w.p.load.mode_hint, 'A');
    EXPECT_EQ(w.p.load.write_format, kFormatPic);
    const Picture& r = w.record(pic);
    EXPECT_EQ(r.x_origin, -3);
    EXPECT_EQ(r.y_origin, 17);
    EXPECT_EQ(r.plane_paragraphs, 1000);
    const Bytes pixels = w.block(pic);
    EXPECT_TRUE(std::equal(f.data.begin(), f.data.end(), pixels.begin()));
    Bytes pal{3};
    pal.insert(pal.end(), f.palette.begin(), f.palette.end());
    EXPECT_EQ(w.palette(pic), pal);
}

TEST(PicReader, NoPaletteDataMeansNoRecord) {
    ReaderWorld w;
    PicFile f;
    f.palette_kind = 4;
    f.data = Bytes(2, 0x5A);
    const uint16_t pic = w.load(f.bytes());
    ASSERT_NE(pic, 0);
    EXPECT_EQ(w.record(pic).palette, 0);
}

// A record shorter than its kind would have the palette code read, or for kind 2 convert in
// place, bytes of the heap blocks beside it: it is made as long as the kind, zeros after the
// file's bytes. A longer one stays as the file gives it.
TEST(PicReader, ShortPaletteIsFilledToItsKind) {
    struct Case {
        uint16_t kind;
        Bytes data;
        Bytes expected;
    };
    auto padded = [](uint8_t kind, Bytes data, size_t length) {
        data.resize(length, 0);
        data.insert(data.begin(), kind);
        return data;
    };
    const Case cases[] = {
        {1, {4}, padded(1, {4}, 2)},
        {2, {9}, padded(2, {9}, 16)},
        {3, {0x3F, 0x14}, padded(3, {0x3F, 0x14}, 16)},
        {4, {1, 2, 3}, padded(4, {1, 2, 3}, 768)},
        {5, {63}, padded(5, {63}, 48)},
        {2, Bytes(20, 7), padded(2, Bytes(20, 7), 20)},
    };
    for (const Case& c : cases) {
        ReaderWorld w;
        PicFile f;
        f.palette_kind = c.kind;
        f.palette = c.data;
        f.data = Bytes(2, 0x5A);
        // The record is carved from heap memory that held other bytes before.
        const uint16_t dirty = near_alloc(w.p, 2000);
        ASSERT_NE(dirty, 0);
        fill_bytes(w.p, dirty, 2000, 0xEE);
        free(w.p, dirty);
        const uint16_t pic = w.load(f.bytes());
        ASSERT_NE(pic, 0) << "kind " << c.kind;
        const uint16_t rec = w.record(pic).palette;
        const uint8_t* d = w.p.near_ptr(rec, static_cast<uint32_t>(c.expected.size()));
        EXPECT_EQ(Bytes(d, d + c.expected.size()), c.expected) << "kind " << c.kind;
    }
}

TEST(PicReader, BlockCountMustMatchThePlanes) {
    // 640 x 350, 1 bit, 4 planes, one block per plane of U = 28,000: 0xA0 + plane in runs.
    auto file = [](uint16_t count) {
        PicFile f;
        f.width = 640;
        f.height = 350;
        f.planes_minus_1 = 3;
        f.blocks = count;
        for (uint8_t plane = 0; plane < 4; ++plane) {
            // 27,999 copies through the 16-bit count form, then a literal byte.
            const Bytes b = block(28000, 0xEE, {0xEE, 0, 0x5F, 0x6D, static_cast<uint8_t>(0xA0 + plane), 0x42});
            f.data.insert(f.data.end(), b.begin(), b.end());
        }
        return f.bytes();
    };
    for (uint16_t count : {3, 4, 5}) {
        SCOPED_TRACE(count);
        ReaderWorld w;
        const uint16_t far_before = w.far_free_now();
        const uint16_t pic = w.load(file(count));
        EXPECT_EQ(w.p.load.mode_hint, 'E');  // set before the data is read, kept on failure
        if (count != 4) {
            EXPECT_EQ(pic, 0);
            EXPECT_EQ(w.p.load.load_error, 1);
            EXPECT_EQ(w.far_free_now(), far_before);
            continue;
        }
        ASSERT_NE(pic, 0);
        const Picture& r = w.record(pic);
        EXPECT_EQ(r.plane_paragraphs, 1750);
        for (unsigned plane = 0; plane < 4; ++plane) {
            EXPECT_EQ(w.line(pic, plane, 0)[0], 0xA0 + plane);
            EXPECT_EQ(w.line(pic, plane, 349)[78], 0xA0 + plane);
            EXPECT_EQ(w.line(pic, plane, 349)[79], 0x42);
        }
    }
}

TEST(PicReader, MarkerItems) {
    // 2 lines of 160 bytes (8-bit, 160 wide) = 320 bytes in two blocks of 160.
    PicFile f;
    f.width = 160;
    f.bits = 8;
    f.blocks = 2;
    Bytes items{0x01, 0x7E, 0x00, 0x00, 0x01, 0x33};  // literal 1; 256 x 0x33 (16-bit count)
    const Bytes first = block(160, 0x7E, {0x01, 0x7E, 0x01, 0x7E, 0x7E, 0x9F, 0x02});  // 1, marker, 159 x 2
    const Bytes second = block(160, 0x7E, items);
    f.data = first;
    f.data.insert(f.data.end(), second.begin(), second.end());
    ReaderWorld w;
    const uint16_t pic = w.load(f.bytes());
    ASSERT_NE(pic, 0) << w.p.load.load_error;
    const Bytes line0 = w.line(pic, 0, 0);
    EXPECT_EQ(line0[0], 0x01);
    EXPECT_EQ(line0[1], 0x7E);
    EXPECT_EQ(line0[2], 0x02);
    EXPECT_EQ(line0[159], 0x02);
    // The second block's 257 bytes stop at the end of the plane (160 of them fit).
    const Bytes line1 = w.line(pic, 0, 1);
    EXPECT_EQ(line1[0], 0x01);
    EXPECT_EQ(line1[159], 0x33);
}

TEST(PicReader, ExpansionStaysInsideItsPlane) {
    // 8 x 2, 1 bit, 2 planes: planes of 2 bytes, 16 apart. Plane 0's block claims U = 2 but
    // its items give 40 bytes; plane 1 must still hold exactly its own data.
    PicFile f;
    f.planes_minus_1 = 1;
    f.blocks = 2;
    const Bytes a = block(2, 0x00, {0x00, 40, 0xAA});
    const Bytes b = block(2, 0x00, {0x55, 0x66});
    f.data = a;
    f.data.insert(f.data.end(), b.begin(), b.end());
    ReaderWorld w;
    const uint16_t pic = w.load(f.bytes());
    ASSERT_NE(pic, 0);
    const Bytes pixels = w.block(pic);
    EXPECT_EQ(pixels[0], 0xAA);
    EXPECT_EQ(pixels[1], 0xAA);
    EXPECT_EQ(pixels[16], 0x55);
    EXPECT_EQ(pixels[17], 0x66);
}

TEST(PicReader, BlocksAreOneStreamAcrossPlaneEnds) {
    // 8 x 2, 1 bit, 2 planes of 2 bytes, 16 apart. Files written as one run-length stream have
    // blocks that end inside a plane and runs that pass a plane's end.
    struct Case {
        const char* name;
        std::vector<Bytes> blocks;
        Bytes plane0, plane1;
    };
    const Case cases[] = {
        {"blocks of 3 and 1", {block(3, 0xEE, {0x01, 0x02, 0x03}), block(1, 0xEE, {0x04})}, {1, 2}, {3, 4}},
        {"one run over both planes", {block(4, 0xEE, {0xEE, 4, 0x77})}, {0x77, 0x77}, {0x77, 0x77}},
        {"blocks of 1 and 3", {block(1, 0xEE, {0x09}), block(3, 0xEE, {0x08, 0xEE, 2, 0x07})}, {9, 8}, {7, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PicFile f;
        f.planes_minus_1 = 1;
        f.blocks = static_cast<uint16_t>(c.blocks.size());
        for (const Bytes& b : c.blocks) f.data.insert(f.data.end(), b.begin(), b.end());
        ReaderWorld w;
        const uint16_t pic = w.load(f.bytes());
        ASSERT_NE(pic, 0) << w.p.load.load_error;
        const Bytes pixels = w.block(pic);
        EXPECT_EQ(Bytes(pixels.begin(), pixels.begin() + 2), c.plane0);
        EXPECT_EQ(Bytes(pixels.begin() + 16, pixels.begin() + 18), c.plane1);
    }
}

TEST(PicReader, DamagedFiles) {
    PicFile good;
    good.blocks = 1;
    good.data = block(2, 0, {1, 2});
    const Bytes whole = good.bytes();
    struct Case {
        const char* name;
        Bytes file;
        uint16_t error;
    };
    PicFile short_palette = good;
    short_palette.palette = Bytes(700, 1);
    Bytes cut_palette = short_palette.bytes();
    cut_palette.resize(17 + 300);
    PicFile tiny_block = good;
    tiny_block.data = {3, 0, 2, 0};  // T = 3: shorter than a block header
    PicFile bits_3 = good;
    bits_3.bits = 3;
    const Case cases[] = {
        {"palette data cut short", cut_palette, 1},
        {"no block count", Bytes(whole.begin(), whole.begin() + 18), 1},
        {"block cut short", Bytes(whole.begin(), whole.end() - 1), 1},
        {"block shorter than its header", tiny_block.bytes(), 1},
        {"3 bits per pixel", bits_3.bytes(), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReaderWorld w;
        const uint16_t far_before = w.far_free_now();
        const uint16_t near_before = local_memory_free(w.p);
        EXPECT_EQ(w.load(c.file), 0);
        EXPECT_EQ(w.p.load.load_error, c.error);
        EXPECT_EQ(w.far_free_now(), far_before);
        EXPECT_EQ(local_memory_free(w.p), near_before);
    }
}

}  // namespace
}  // namespace tavro::test
