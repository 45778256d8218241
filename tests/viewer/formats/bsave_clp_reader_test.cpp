// BSAVE screen images and CLP clips: geometry from the image length, bank interleave, the
// Drawlix palette signature, the packed forms, and the CLP header checks.
#include "reader_support.h"

namespace tavro::test {
namespace {

// Builds the seven-byte header: the 0xFD byte, then the segment, offset and length words.
Bytes bsave_header(uint16_t length, uint16_t segment = 0xB800) {
    Bytes b{0xFD};
    put16(b, segment);  // load segment (low byte 0)
    put16(b, 0);       // load offset
    put16(b, length);  // image length; 0 = packed
    return b;
}

// The mixed step keeps bytes different between positions and between banks, so a line taken from
// the wrong place shows up.
Bytes image_bytes(uint32_t n) {
    Bytes b;
    for (uint32_t i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(i * 7 + i / 251));
    return b;
}

Bytes bsave(const Bytes& image, uint16_t segment = 0xB800) {
    // The length word is the image size cut to 16 bits, so 65,535 is the largest length these
    // files can carry.
    Bytes b = bsave_header(static_cast<uint16_t>(image.size()), segment);
    b.insert(b.end(), image.begin(), image.end());
    return b;
}

Bytes slice(const Bytes& b, uint32_t at, uint32_t n) { return Bytes(b.begin() + at, b.begin() + at + n); }

TEST(BsaveReader, CgaImageLinesComeFromBothBanks) {
    ReaderWorld w;
    const Bytes image = image_bytes(16384);
    const uint16_t pic = w.load(bsave(image));
    ASSERT_NE(pic, 0) << w.p.load.load_error;
    EXPECT_EQ(w.p.load.mode_hint, 'A');
    EXPECT_EQ(w.p.load.write_format, kFormatBas);
    const Picture& r = w.record(pic);
    EXPECT_EQ(r.width, 320);
    EXPECT_EQ(r.height, 200);
    EXPECT_EQ(r.bits, 2);
    EXPECT_EQ(r.palette, 0);
    EXPECT_EQ(w.line(pic, 0, 199), slice(image, 0, 80));
    EXPECT_EQ(w.line(pic, 0, 198), slice(image, 8192, 80));
    EXPECT_EQ(w.line(pic, 0, 197), slice(image, 80, 80));
    EXPECT_EQ(w.line(pic, 0, 0), slice(image, 8192 + 99 * 80, 80));
}

TEST(BsaveReader, PaintSignatureGivesACgaPalette) {
    // Real screens carry "PCPaint" and a version at offset 8,000.
    const struct {
        const char* name;
        const char* text;
        bool palette;
    } cases[] = {{"version 1.0", "PCPaint V1.0", true}, {"version 1.5", "PCPaint V1.5", true},
                 {"other signature", "Drawlix\0\0\0\0\0", true},
                 {"seven zeros", "\0\0\0\0\0\0\0\0\0\0\0\0", false},
                 {"one letter changed", "PCPaunt V1.0", false}, {"lower case", "pcpaint V1.0", false},
                 {"one letter changed", "Drawlax\0\0\0\0\0", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReaderWorld w;
        Bytes image = image_bytes(16384);
        // Bank 0's 100 lines of 80 bytes end at 8000, so the signature sits in the unused tail of
        // that bank.
        std::copy(c.text, c.text + 12, image.begin() + 8000);
        image[8012] = 4;   // CGA palette row
        image[8013] = 9;   // background colour number
        const uint16_t pic = w.load(bsave(image));
        ASSERT_NE(pic, 0);
        // A recognised signature gives a record of the CGA palette type, the palette row and the
        // background. Any other signature gives no palette.
        EXPECT_EQ(w.palette(pic), c.palette ? (Bytes{kPaletteCga, 4, 9}) : Bytes{});
    }
}

TEST(BsaveReader, ImageLengthDecidesTheGeometry) {
    struct Case {
        uint32_t length;
        uint16_t mode_letter;  // of the mode in force
        uint16_t segment;      // the image was saved from
        uint16_t hint;
        uint16_t width, height;
        uint8_t bits;
    };
    const Case cases[] = {
        {16192, 'C', 0xB800, 'A', 320, 200, 2},  {16512, 'C', 0xB800, 'A', 320, 200, 2},
        {28000, 'C', 0xA000, 'E', 640, 350, 1},  {38400, 'C', 0xA000, 'O', 640, 480, 1},
        {40960, 'C', 0xA000, 'O', 640, 480, 1},  {32768, 'C', 0xB000, 'H', 720, 348, 1},
        {32406, 'C', 0xB000, 'H', 720, 348, 1},  {32768, 'B', 0xB800, 'B', 320, 200, 4},
        {32576, 'B', 0xB800, 'B', 320, 200, 4},  {32500, 'B', 0xB800, 'A', 320, 200, 2},
        {64000, 'C', 0xA000, 'L', 320, 200, 8},  {65535, 'C', 0xA000, 'L', 320, 200, 8},
        {20000, 'C', 0xB800, 0, 0, 0, 0},        {16513, 'C', 0xB800, 0, 0, 0, 0},
        {32405, 'C', 0xB800, 0, 0, 0, 0},
        // Where the length fits a Hercules screen too, the segment decides: a CGA screen saved
        // with 32 KB (BSAVE "X",0,32767), a PCjr page in system RAM, a Hercules page in any mode.
        {32767, 'C', 0xB800, 'A', 320, 200, 2},  {32768, 'A', 0xB800, 'A', 320, 200, 2},
        {32768, 'B', 0x1800, 'B', 320, 200, 4},  {32768, 'B', 0xB000, 'H', 720, 348, 1},
        {32768, 'W', 0xB000, 'H', 720, 348, 1},  {32768, 'C', 0xA000, 'H', 720, 348, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " in mode " << char(c.mode_letter));
        ReaderWorld w;
        w.p.mode.current.mode_letter = c.mode_letter;
        const Bytes image = image_bytes(c.length);
        const uint16_t pic = w.load(bsave(image, c.segment));
        // A hint of 0 marks lengths that must be rejected with load error 1.
        if (c.hint == 0) {
            EXPECT_EQ(pic, 0);
            EXPECT_EQ(w.p.load.load_error, 1);
            continue;
        }
        ASSERT_NE(pic, 0);
        EXPECT_EQ(w.p.load.mode_hint, c.hint);
        const Picture& r = w.record(pic);
        EXPECT_EQ(r.width, c.width);
        EXPECT_EQ(r.height, c.height);
        EXPECT_EQ(r.bits, c.bits);
        EXPECT_EQ(r.planes_minus_1, 0);
        // Bytes per line. For example, 720 at 1 bit gives 90, and 320 at 4 bits gives 160.
        const uint32_t row = static_cast<uint32_t>(c.width) * c.bits / 8;
        if (c.hint == 'L') {
            EXPECT_EQ(w.line(pic, 0, 0), slice(image, 199 * 320, 320));
        }
        if (c.hint == 'A') {
            EXPECT_EQ(w.line(pic, 0, 198), slice(image, 8192, 80));
            EXPECT_EQ(w.line(pic, 0, 0), slice(image, 8192 + 99 * 80, 80));
        }
        if (c.hint == 'H' || c.hint == 'B') {
            // Screen line 2 (from the top) is in bank 2; line 5 is the second line of bank 1.
            EXPECT_EQ(w.line(pic, 0, c.height - 1 - 2), slice(image, 2 * 8192, row));
            EXPECT_EQ(w.line(pic, 0, c.height - 1 - 5), slice(image, 8192 + row, row));
        }
    }
}

// A block that stores its bytes as literals, except runs of 0x00 and the marker 0xEE.
Bytes literal_block(const Bytes& data) {
    Bytes items;
    for (uint8_t v : data) {
        // 0xEE in the data is written as 0xEE, 1, 0xEE, so the marker is never read as the start
        // of a plain byte.
        if (v == 0xEE) items.insert(items.end(), {0xEE, 1, 0xEE});
        else items.push_back(v);
    }
    Bytes b;
    // The first word counts the whole block: its two words, the marker byte and the items. The
    // second word is the unpacked length.
    put16(b, static_cast<uint16_t>(5 + items.size()));
    put16(b, static_cast<uint16_t>(data.size()));
    b.push_back(0xEE);
    b.insert(b.end(), items.begin(), items.end());
    return b;
}

TEST(BsaveReader, PackedForms) {
    const Bytes image = image_bytes(16384);
    // A length word of 0 marks the packed form, followed here by the buffer size and the block
    // count.
    Bytes counted = bsave_header(0);
    put16(counted, 16384);  // image buffer size
    put16(counted, 2);      // block count
    for (uint32_t at : {0u, 8192u}) {
        const Bytes b = literal_block(slice(image, at, 8192));
        counted.insert(counted.end(), b.begin(), b.end());
    }
    // No count: one block from offset 7, whose words are its packed and unpacked lengths.
    Bytes single = bsave_header(0);
    const Bytes whole = literal_block(image);
    single.insert(single.end(), whole.begin(), whole.end());
    // The single block's unpacked length (its second word, 16,384) must be above 4096.
    ASSERT_GT(whole[2] | whole[3] << 8, 4096);

    for (const Bytes* file : {&counted, &single}) {
        ReaderWorld w;
        const uint16_t pic = w.load(*file);
        ASSERT_NE(pic, 0) << w.p.load.load_error;
        EXPECT_EQ(w.p.load.mode_hint, 'A');
        EXPECT_EQ(w.line(pic, 0, 198), slice(image, 8192, 80));
        EXPECT_EQ(w.line(pic, 0, 0), slice(image, 8192 + 99 * 80, 80));
    }
}

TEST(BsaveReader, BlocksLargerThanTheirBufferStayInside) {
    // The buffer word says 100 bytes; the two blocks unpack to 16,384.
    const Bytes image = image_bytes(16384);
    Bytes file = bsave_header(0);
    put16(file, 100);
    put16(file, 2);
    for (uint32_t at : {0u, 8192u}) {
        const Bytes b = literal_block(slice(image, at, 8192));
        file.insert(file.end(), b.begin(), b.end());
    }
    ReaderWorld w;
    const uint16_t pic = w.load(file);
    ASSERT_NE(pic, 0);
    Bytes top = slice(image, 0, 80);
    Bytes second = slice(image, 80, 20);
    second.resize(80, 0);  // the buffer ends after 100 bytes (rounded up to 112 by paragraphs)
    EXPECT_EQ(w.line(pic, 0, 199), top);
    EXPECT_EQ(w.line(pic, 0, 198), Bytes(80, 0));
    // Only the first 20 bytes are compared, because bytes past 100 in the rounded buffer are not
    // pinned down.
    EXPECT_EQ(slice(w.line(pic, 0, 197), 0, 20), slice(second, 0, 20));
}

TEST(BsaveReader, NoRoomForTheImageBuffer) {
    ReaderWorld w;
    while (largest_far_free(w.p) > 3000) far_alloc(w.p, 1000);
    const uint16_t far_before = w.far_free_now();
    EXPECT_EQ(w.load(bsave(image_bytes(64000))), 0);
    EXPECT_EQ(w.p.load.load_error, 4);
    // The failed load gives error 4 and leaves the far free space as it was.
    EXPECT_EQ(w.far_free_now(), far_before);
}

Bytes clip_header(uint16_t file_length, uint16_t width, uint16_t height, int16_t x, int16_t y) {
    Bytes b;
    // Five words: file length, width, height and x and y origin. The depth byte that follows makes
    // an 11-byte header.
    put16(b, file_length);
    put16(b, width);
    put16(b, height);
    put16(b, static_cast<uint16_t>(x));
    put16(b, static_cast<uint16_t>(y));
    return b;
}

TEST(ClipReader, RawPlanes) {
    ReaderWorld w;
    // 11 + 2 * 8 is the header plus two planes of 8 bytes each: 2 bytes per line times 4 lines.
    Bytes file = clip_header(11 + 2 * 8, 16, 4, 5, -2);
    file.push_back(0x11);  // 1 bit, 2 planes
    for (int i = 0; i < 16; ++i) file.push_back(static_cast<uint8_t>(0x10 + i));
    const uint16_t pic = w.load(file);
    ASSERT_NE(pic, 0) << w.p.load.load_error;
    EXPECT_EQ(w.p.load.write_format, kFormatPic);
    EXPECT_EQ(w.p.load.mode_hint, 0);
    const Picture& r = w.record(pic);
    EXPECT_EQ(r.x_origin, 5);
    EXPECT_EQ(r.y_origin, -2);
    EXPECT_EQ(w.line(pic, 0, 0), (Bytes{0x10, 0x11}));
    EXPECT_EQ(w.line(pic, 1, 3), (Bytes{0x1E, 0x1F}));
}

TEST(ClipReader, HeaderChecks) {
    struct Case {
        const char* name;
        uint16_t length, width, height;
        uint8_t depth;
        uint16_t error;
    };
    const Case cases[] = {
        {"sizes agree", 11 + 2 * 8, 16, 4, 0x11, 0},
        {"one byte short", 11 + 15, 16, 4, 0x11, 1},
        {"zero length", 0, 16, 4, 0x11, 1},
        {"zero width", 27, 0, 4, 0x11, 1},
        {"zero height", 27, 16, 0, 0x11, 1},
        {"0 bits", 27, 16, 4, 0x10, 1},
        {"16 bits of depth", 11 + 2 * 64, 16, 4, 0x18, 1},
        {"3 bits", 11 + 24, 16, 4, 0x03, 1},
        {"8 planes of 1 bit", 11 + 8 * 8, 16, 4, 0x71, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReaderWorld w;
        Bytes file = clip_header(c.length, c.width, c.height, 0, 0);
        file.push_back(c.depth);
        // The file is padded to 200 bytes, so each error comes from the header values and not from
        // the end of the file.
        file.resize(200, 0x3C);
        const uint16_t pic = w.load(file);
        EXPECT_EQ(w.p.load.load_error, c.error);
        EXPECT_EQ(pic != 0, c.error == 0);
    }
}

TEST(ClipReader, PackedStreamRunsAcrossPlanes) {
    // 16 x 4, 1 bit, 2 planes: planes of 8 bytes. A run of 12 fills plane 0 and goes on in
    // plane 1, then 3 literals; the stream ends one byte short, which stays 0.
    const Bytes stream{0x99, 0x99, 12, 0xAB, 0x01, 0x02, 0x03};
    // The length counts the 11-byte header, the packed flag byte and the stream.
    Bytes file = clip_header(static_cast<uint16_t>(12 + stream.size()), 16, 4, 0, 0);
    file.push_back(0xFF);  // packed
    file.push_back(0x11);
    file.insert(file.end(), stream.begin(), stream.end());
    ReaderWorld w;
    const uint16_t pic = w.load(file);
    ASSERT_NE(pic, 0) << w.p.load.load_error;
    const Bytes pixels = w.block(pic);
    EXPECT_EQ(slice(pixels, 0, 8), Bytes(8, 0xAB));
    // Plane 1 starts at offset 16, because each plane takes whole 16-byte paragraphs. It carries
    // the rest of the run, the three literals, and a last byte that stays 0.
    EXPECT_EQ(slice(pixels, 16, 8), (Bytes{0xAB, 0xAB, 0xAB, 0xAB, 0x01, 0x02, 0x03, 0x00}));
}

}  // namespace
}  // namespace tavro::test
