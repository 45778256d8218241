// Recognition order and fall-through, the load status, and the picture record's geometry.
#include "reader_support.h"

namespace tavro::test {
namespace {

Bytes pcx_file(uint8_t version, uint8_t bits) {
    Bytes b{0x0A, version, 1, bits};
    put16(b, 0);
    put16(b, 0);
    put16(b, 7);  // xmax: 8 pixels
    put16(b, 0);  // ymax: 1 line
    b.resize(65, 0);
    b.push_back(1);  // planes
    put16(b, 8);     // bytes per line
    b.resize(128, 0);
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(i));
    return b;
}

// A CLP file whose first bytes are `lead`; packed, 8 bits, 102 wide, 1 high.
Bytes clip_starting_with(const Bytes& lead, uint16_t width) {
    // The lead's first two bytes, read low byte first, give the file's length; only they are kept,
    // so a third lead byte such as the 'f' of "gif" is overwritten by the width. For "gif" the
    // length is 0x6967, 26,983 bytes.
    Bytes b = lead;
    const uint16_t length = static_cast<uint16_t>(b[0] | b[1] << 8);
    b.resize(2);
    put16(b, width);
    put16(b, 1);   // height
    put16(b, 0);
    put16(b, 0);
    b.push_back(0xFF);  // packed
    b.push_back(0x08);  // 8 bits, 1 plane
    b.push_back(0xEE);  // marker
    b.push_back(0xEE);
    b.push_back(0);
    put16(b, width);    // one run over the whole line
    b.push_back(0x5C);
    // Pads with zeros up to the length the first two bytes state, so that length is also the
    // file's size.
    b.resize(length, 0);
    return b;
}

TEST(LoadPicture, RecognitionOrderAndFallThrough) {
    // Read low byte first, the first two bytes give 0x1234 = 4,660, which is 11 header bytes plus
    // 4,649 one-byte lines of 8 one-bit pixels, exactly the size after the resize.
    Bytes pic_old_header = {0x34, 0x12, 8, 0, 0x29, 0x12, 0, 0, 0, 0, 0x01, 0x00};  // byte 11 not 0xFF
    pic_old_header.resize(11 + 0x1229, 0x81);  // a valid raw CLP: 8 x 4649, 1 bit
    Bytes bsave_odd_segment = {0xFD, 0x01, 0xB8, 0, 0};  // load segment low byte not 0
    struct Case {
        const char* name;
        Bytes file;
        uint16_t error, write_format;
        uint16_t width;  // of the picture when it loads
    };
    // The width is checked only when the file loads; cases that fail carry 0.
    const Case cases[] = {
        {"GIF signature, damaged file", {'G', 'I', 'F', '8', '7', 'a', 0x0A, 1, 1, 8, 0, 0}, 1, kFormatPic, 0},
        {"lower-case gif is a CLP file", clip_starting_with({'g', 'i', 'f'}, 102), 0, kFormatPic, 102},
        {"PIC without 0xFF at byte 11 is a CLP file", pic_old_header, 0, kFormatPic, 8},
        {"PCX version 16", pcx_file(16, 8), 0, kFormatPcx, 8},
        {"PCX version 17 is a CLP file", pcx_file(17, 8), 1, kFormatPic, 0},
        {"PCX with 0 bits is a CLP file", pcx_file(5, 0), 1, kFormatPic, 0},
        {"BSAVE with an odd load segment", [&] { Bytes b = bsave_odd_segment; b.resize(40, 0); return b; }(), 1,
         kFormatPic, 0},
        {"2 bytes", {'G', 'I'}, 1, kFormatPic, 0},
        {"11 bytes", Bytes(11, 0x22), 1, kFormatPic, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReaderWorld w;
        // Both fields start at values no load leaves behind, so the checks show that every path
        // resets them, a failed load included.
        w.p.load.mode_hint = 'X';
        w.p.load.write_format = kFormatGif;
        const uint16_t pic = w.load(c.file);
        EXPECT_EQ(w.p.load.load_error, c.error);
        EXPECT_EQ(w.p.load.write_format, c.write_format);
        EXPECT_EQ(w.p.load.mode_hint, 0);
        if (c.error == 0) {
            ASSERT_NE(pic, 0);
            EXPECT_EQ(w.record(pic).width, c.width);
        } else {
            EXPECT_EQ(pic, 0);
        }
    }
}

// The line size is width times bits, rounded up to whole bytes, and a plane is rounded up to whole
// paragraphs. For example, 13 one-bit pixels need 2 bytes, and 320 x 200 at 2 bits gives 80 x 200
// = 16,000 bytes, or 1,000 paragraphs. For 640 x 350 planar, plane 2 starts 2 x 1,750 x 16 =
// 56,000 bytes in.
TEST(PictureRecord, Geometry) {
    struct Case {
        uint16_t width, height;
        uint8_t bits, planes_minus_1;
        uint16_t line_bytes, plane_paragraphs;
        uint32_t plane_2_offset;
    };
    const Case cases[] = {
        {1, 1, 1, 0, 1, 1, 0},
        {13, 3, 1, 0, 2, 1, 0},
        {320, 200, 2, 0, 80, 1000, 0},
        {640, 350, 1, 3, 80, 1750, 56000},
        {640, 480, 1, 3, 80, 2400, 76800},
        {320, 200, 8, 0, 320, 4000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << int{c.bits});
        ReaderWorld w;
        uint16_t pic = picture_new(w.p, c.width, c.height, c.bits, c.planes_minus_1);
        ASSERT_NE(pic, 0);
        const Picture r = w.record(pic);
        EXPECT_EQ(line_bytes(r), c.line_bytes);
        EXPECT_EQ(r.plane_paragraphs, c.plane_paragraphs);
        EXPECT_EQ(r.x_origin, 0);
        EXPECT_EQ(r.palette, 0);
        if (c.planes_minus_1 >= 2) {
            EXPECT_EQ(plane_offset(r, 2), c.plane_2_offset);
        }
        // The whole block is there: its last byte can be reached.
        const uint32_t block = static_cast<uint32_t>(r.plane_paragraphs) * 16 * (c.planes_minus_1 + 1u);
        EXPECT_NE(far_ptr(w.p, r.data, 0, block), nullptr);
        EXPECT_EQ(far_ptr(w.p, r.data, 0, block + 16), nullptr);
    }
}

// picture_free takes the variable by reference and zeros it. It releases the far block and the
// 49-byte near palette attached here, so both free counts come back.
TEST(PictureRecord, FreeReleasesEverythingOnce) {
    ReaderWorld w;
    const uint16_t far_before = w.far_free_now();
    const uint16_t near_before = local_memory_free(w.p);
    uint16_t pic = picture_new(w.p, 640, 480, 1, 3);
    ASSERT_NE(pic, 0);
    w.p.near_ref<Picture>(pic).palette = near_alloc_or_exit(w.p, 49);
    picture_free(w.p, pic);
    EXPECT_EQ(pic, 0);
    picture_free(w.p, pic);  // a second call on the cleared variable does nothing
    EXPECT_EQ(w.far_free_now(), far_before);
    EXPECT_EQ(local_memory_free(w.p), near_before);
}

// The cases below show the limits. 8,192 pixels at 8 bits make 65,536 bits on a line. 800 x 600 at
// 8 bits over three planes makes 30,000 paragraphs per plane, 90,000 in all. Three bits is not an
// accepted depth, and a zero width is refused.
TEST(PictureRecord, UnrepresentableSizesAreNeverMade) {
    ReaderWorld w;
    EXPECT_TRUE(picture_geometry_valid(8191, 1, 8, 0));
    EXPECT_FALSE(picture_geometry_valid(8192, 1, 8, 0));    // 65,536 bits on a line
    EXPECT_FALSE(picture_geometry_valid(800, 600, 8, 2));   // 90,000 paragraphs
    EXPECT_FALSE(picture_geometry_valid(16, 16, 3, 0));
    EXPECT_FALSE(picture_geometry_valid(0, 16, 1, 0));
    EXPECT_EQ(picture_new(w.p, 8192, 1, 8, 0), 0);
    EXPECT_EQ(picture_new(w.p, 800, 600, 8, 2), 0);
}

// kNoMemory marks a picture that is well formed but too big: 1280 x 1024 bytes is 1,310,720 bytes,
// or 81,920 paragraphs. kNotValid marks a shape that cannot be stored. The planar 1024 x 768 case
// needs 4 x 6,144 paragraphs and fits.
TEST(PictureRecord, SoundPicturesTooLargeAreAMemoryShortage) {
    EXPECT_EQ(picture_geometry_error(640, 480, 8, 0), kLoaded);
    EXPECT_EQ(picture_geometry_error(1280, 1024, 8, 0), kNoMemory);  // 81,920 paragraphs
    EXPECT_EQ(picture_geometry_error(1024, 768, 1, 3), kLoaded);
    EXPECT_EQ(picture_geometry_error(800, 600, 8, 2), kNotValid);  // 24 bits kept in planes
    EXPECT_EQ(picture_geometry_error(8192, 1, 8, 0), kNotValid);
    EXPECT_EQ(picture_geometry_error(16, 16, 3, 0), kNotValid);
    EXPECT_EQ(picture_geometry_error(0, 16, 1, 0), kNotValid);
    // Through the readers: a 1280 x 1024 256-colour PIC header, and the same size as 24-bit PCX.
    Bytes pic = {0x34, 0x12, 0x00, 0x05, 0x00, 0x04, 0, 0, 0, 0, 0x08, 0xFF, 'Z', 0, 0, 0, 0, 0, 0};
    // The PCX header gives xmax 0x04FF and ymax 0x03FF, so the picture is 1,280 x 1,024. Below, it
    // sets three planes and 1,280 bytes per line at bytes 65 to 67.
    Bytes pcx = {0x0A, 5, 1, 8, 0, 0, 0, 0, 0xFF, 0x04, 0xFF, 0x03};
    pcx.resize(128, 0);
    pcx[65] = 3;
    pcx[66] = 0x00;
    pcx[67] = 0x05;
    for (const Bytes& file : {pic, pcx}) {
        ReaderWorld w;
        EXPECT_EQ(w.load(file), 0);
        EXPECT_EQ(w.p.load.load_error, kNoMemory);
    }
}

// The palette starts with 16 entries whose levels are 0, 21, 42 and 63. After them come ramps:
// entries 16 to 63 in pairs of channels, then 64 to 127 in red, 128 to 191 in green and 192 to 255
// in blue, each rising from near 0 to 63.
TEST(PictureRecord, DefaultPaletteAndColourTables) {
    uint8_t pal[768];
    fill_default_palette(pal);
    const uint8_t first16[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                                    {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                                    {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                    {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(pal[3 * i + c], first16[i][c]) << i;
    const struct {
        int entry;
        uint8_t r, g, b;
    } spots[] = {{16, 3, 3, 0},  {31, 63, 63, 0}, {32, 0, 3, 3},  {47, 0, 63, 63}, {48, 3, 0, 3},
                 {63, 63, 0, 63}, {64, 0, 0, 0},  {127, 63, 0, 0}, {128, 0, 0, 0},  {191, 0, 63, 0},
                 {192, 0, 0, 0},  {255, 0, 0, 63}};
    for (const auto& s : spots) {
        EXPECT_EQ(pal[3 * s.entry], s.r) << s.entry;
        EXPECT_EQ(pal[3 * s.entry + 1], s.g) << s.entry;
        EXPECT_EQ(pal[3 * s.entry + 2], s.b) << s.entry;
    }
    // Kinds 0, 6 and 7 carry no palette bytes. Kind 4 holds 256 entries of three bytes, and kind 5
    // holds 16.
    const uint16_t lengths[] = {0, 2, 16, 16, 768, 48, 0, 0};
    for (uint8_t kind = 0; kind < 8; ++kind) EXPECT_EQ(palette_data_length(kind), lengths[kind]);
    // Six-bit levels widen to eight bits with 63 mapping to full 255.
    EXPECT_EQ(level_6_to_8(21), 85);
    EXPECT_EQ(level_6_to_8(63), 255);
    EXPECT_EQ(kColourToEga[6], 0x14);
    EXPECT_EQ(kCgaPaletteTable[5][2], 12);
}

}  // namespace
}  // namespace tavro::test
