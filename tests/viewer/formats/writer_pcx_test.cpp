// PCX writing: the run-length line coder, header fields, the 16-entry colour map and the
// 256-colour trailer per palette kind, failures, and the pixels as Pillow and netpbm see them.
#include <cstdint>
#include <vector>

#include "writer_support.h"

namespace tavro::test {
namespace {

using Rgb = std::vector<uint8_t>;

// Same mixing scheme as the GIF test's noise but with other constants, keeping bits 17 to 24, so
// its bytes differ from that file's.
uint8_t noise(unsigned plane, unsigned line, unsigned column) {
    uint32_t v = (plane * 7919u + line * 104729u + column * 15485863u) ^ 0x85EBCA6Bu;
    v ^= v >> 13;
    v *= 0xC2B2AE35u;
    return static_cast<uint8_t>(v >> 17);
}

Bytes repeat(size_t n, uint8_t v) { return Bytes(n, v); }
// Concatenates the parts in order, such as a short prefix followed by a run of zeros.
Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& b : parts) all.insert(all.end(), b.begin(), b.end());
    return all;
}

// The reader's side of the coder, written out independently.
Bytes unpack(const Bytes& in) {
    Bytes out;
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] >= 0xC0) {
            out.insert(out.end(), in[i] - 0xC0u, in.at(i + 1));
            ++i;
        } else {
            out.push_back(in[i]);
        }
    }
    return out;
}

// Each case gives a line and its exact packed bytes, then unpacks the expected bytes to confirm
// they describe the same line.
TEST(PcxWriter, PackLine) {
    const struct {
        const char* name;
        Bytes in, out;
    } cases[] = {
        {"nothing", {}, {}},
        {"two equal bytes", {0x20, 0x20}, {0xC2, 0x20}},
        {"single byte with the top bits set", {0xC5}, {0xC1, 0xC5}},
        {"single bytes below 0xC0 and at it", {0x01, 0xBF, 0xC0, 0x02}, {0x01, 0xBF, 0xC1, 0xC0, 0x02}},
        {"run of 63", repeat(63, 7), {0xFF, 7}},
        {"run of 64", repeat(64, 0x20), {0xFF, 0x20, 0x20}},
        {"run of 64 high bytes", repeat(64, 0xC5), {0xFF, 0xC5, 0xC1, 0xC5}},
        {"run of 127", repeat(127, 9), {0xFF, 9, 0xFF, 9, 9}},
        {"320 zeros: four planes of a blank 640-pixel row", repeat(320, 0),
         {0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xC5, 0}},
        {"runs meet", {1, 1, 1, 2, 2, 0xD0}, {0xC3, 1, 0xC2, 2, 0xC1, 0xD0}},
    };
    // Runs are capped at 63 (0xFF). 64 bytes become a full run plus one byte, and 127 become 63 +
    // 63 + 1. 320 zeros give five runs of 63 and 0xC5 for the last 5. A lone byte of 0xC0 or more
    // must be written as a run of one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The output buffer allows twice the input plus one and is filled with 0xEE; the returned
        // length says how much of it counts.
        Bytes out(2 * c.in.size() + 1, 0xEE);
        const uint16_t n = pcx_pack_line(c.in.data(), out.data(), static_cast<uint16_t>(c.in.size()));
        EXPECT_EQ(Bytes(out.begin(), out.begin() + n), c.out);
        // unpack is independent of the coder, so this checks the expected bytes themselves are a
        // valid coding of the input.
        EXPECT_EQ(unpack(c.out), c.in);
    }
    // Worst case: alternating high bytes double the line and no more.
    Bytes high(1000);
    // 0xC0 and 0xC1 alternate, so no run is longer than one and every byte needs a count byte:
    // 1,000 bytes become 2,000.
    for (size_t i = 0; i < high.size(); ++i) high[i] = static_cast<uint8_t>(0xC0 + i % 2);
    Bytes out(2000);
    EXPECT_EQ(pcx_pack_line(high.data(), out.data(), 1000), 2000);
    EXPECT_EQ(unpack(out), high);
}

// A 640 × 350 picture in four one-bit planes, all zero, checked field by field in the 128-byte
// header.
TEST(PcxWriter, HeaderOfSixteenPlanarColours) {
    WriterWorld w;
    // The screen bounds span 0 to 639 and 0 to 349, which the header reports as 640 × 350 at
    // offsets 12 and 14.
    w.p.screen.screen_left = 0;
    w.p.screen.screen_right = 639;
    w.p.screen.screen_bottom = 0;
    w.p.screen.screen_top = 349;
    const uint16_t pic = w.picture(640, 350, 1, 3, [](unsigned, unsigned, unsigned) { return uint8_t{0}; });
    ASSERT_EQ(w.write(write_pcx, pic, "e.pcx"), kWritten);
    const Bytes b = w.bytes("e.pcx");
    const Bytes blank_row = {0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xC5, 0};
    // Each row is four plane lines of 80 bytes, and its 320 zeros pack as one stream into 12
    // bytes, so the file is 128 + 350 × 12 bytes. Runs cross from one plane's line into the next.
    ASSERT_EQ(b.size(), 128u + 350u * blank_row.size());
    // Manufacturer 0x0A, version 5, run-length encoding 1, and one bit per pixel per plane.
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 4), Bytes({0x0A, 5, 1, 1}));
    EXPECT_EQ(word_at(b, 4), 1);    // xmin
    EXPECT_EQ(word_at(b, 6), 1);    // ymin
    EXPECT_EQ(word_at(b, 8), 640);  // xmax: xmax - xmin + 1 would be one short of the width
    EXPECT_EQ(word_at(b, 10), 350);
    EXPECT_EQ(word_at(b, 12), 640);  // the screen's resolution
    EXPECT_EQ(word_at(b, 14), 350);
    // Offset 64 is reserved and 0, offset 65 holds 4 planes, and offset 66 holds the bytes per
    // plane line, 640 / 8 = 80.
    EXPECT_EQ(b[64], 0);
    EXPECT_EQ(b[65], 4);
    EXPECT_EQ(word_at(b, 66), 80);
    // Every byte from offset 68 to the end of the header is zero.
    EXPECT_EQ(Bytes(b.begin() + 68, b.begin() + 128), Bytes(60, 0));
    EXPECT_EQ(Bytes(b.begin() + 128, b.begin() + 140), blank_row);
}

// For each palette kind, compares the 16-entry map at offset 16 and, for 256-colour pictures, the
// 769-byte trailer of 0x0C and 768 colour bytes.
TEST(PcxWriter, ColourMapAndTrailerFollowThePalette) {
    Bytes ega = {0x14, 0x3F, 0x38, 0x01, 0x24, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x12};
    Bytes rgb256(768);
    for (unsigned i = 0; i < 768; ++i) rgb256[i] = static_cast<uint8_t>((i * 5) % 64);
    Bytes rgb16(48);
    for (unsigned i = 0; i < 48; ++i) rgb16[i] = static_cast<uint8_t>(i);
    Bytes gray16;
    // Sixteen grays stepping by 17, from 0 to 255.
    for (unsigned i = 0; i < 16; ++i) gray16.insert(gray16.end(), 3, static_cast<uint8_t>(i * 17));
    Bytes default_trailer = {0x0C};
    {
        uint8_t six[768];
        fill_default_palette(six);
        // The default trailer is fill_default_palette's 6-bit table widened entry by entry with
        // level_6_to_8.
        for (uint8_t v : six) default_trailer.push_back(level_6_to_8(v));
    }
    // Entry 1 of the default table must be (0, 0, 170), a check that the reference itself was
    // built.
    ASSERT_EQ(Bytes(default_trailer.begin() + 4, default_trailer.begin() + 7), Bytes({0, 0, 170}));
    Bytes own_trailer = {0x0C};
    for (uint8_t v : rgb256) own_trailer.push_back(level_6_to_8(v));
    Bytes short_trailer = {0x0C, 255, 170, 85};
    // A three-byte record fills entry 0 and leaves the other 255 entries zero.
    short_trailer.resize(769, 0);

    // The expected maps spread gray levels by depth: four grays step by 85 and eight by 36. A CGA
    // record on two bits is still treated as gray. Register 0x14 and colour 6 both give (0xAA,
    // 0x55, 0), and colour 16 gives black. 6-bit RGB levels widen as v * 4 + v / 16, so 20 becomes
    // 81.
    const struct {
        const char* name;
        uint8_t bits, planes_minus_1;
        int kind;
        Bytes palette;
        Bytes map;      // the 48 bytes at offset 16
        Bytes trailer;  // the file's last bytes; empty: no trailer
    } cases[] = {
        {"256 gray levels", 8, 0, -1, {}, gray16, default_trailer},
        {"two gray levels", 1, 0, -1, {}, join({{0, 0, 0, 255, 255, 255}, repeat(42, 0)}), {}},
        {"four gray levels", 2, 0, -1, {}, join({{0, 0, 0, 85, 85, 85, 170, 170, 170, 255, 255, 255}, repeat(36, 0)}), {}},
        {"eight gray levels in three planes", 1, 2, -1, {}, join({{0, 0, 0, 36, 36, 36, 72, 72, 72}}), {}},
        {"CGA record is gray", 2, 0, kPaletteCga, {3, 1}, join({{0, 0, 0, 85, 85, 85}}), {}},
        {"EGA registers", 1, 3, kPaletteEga, ega,
         join({{0xAA, 0x55, 0, 0xFF, 0xFF, 0xFF, 0x55, 0x55, 0x55, 0, 0, 0xAA, 0xFF, 0, 0}, repeat(30, 0), {0, 0xFF, 0}}),
         {}},
        {"colour numbers through their EGA registers", 4, 0, kPaletteColours,
         {6, 8, 14, 1, 15, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7},
         join({{0xAA, 0x55, 0, 0x55, 0x55, 0x55, 0xFF, 0xFF, 0x55, 0, 0, 0xAA, 0xFF, 0xFF, 0xFF, 0, 0, 0}, repeat(27, 0),
               {0xAA, 0xAA, 0xAA}}),
         {}},
        {"256 RGB triples", 8, 0, kPaletteRgb256, rgb256, join({{0, 20, 40, 60, 81, 101}}), own_trailer},
        {"RGB record cut short", 8, 0, kPaletteRgb256, {63, 42, 21}, join({{255, 170, 85}, repeat(45, 0)}),
         short_trailer},
        {"16 RGB triples", 4, 0, kPaletteRgb16, rgb16, join({{0, 4, 8, 12, 16, 20}}), {}},
        {"16 RGB triples on 256 colours", 8, 0, kPaletteRgb16, rgb16, join({{0, 4, 8}}), default_trailer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriterWorld w;
        // Every case uses a 24 × 5 picture, so only the palette kind and pixel depth change.
        const uint16_t pic = w.picture(24, 5, c.bits, c.planes_minus_1, noise);
        if (c.kind >= 0) w.palette(pic, static_cast<uint8_t>(c.kind), c.palette);
        ASSERT_EQ(w.write(write_pcx, pic, "p.pcx"), kWritten);
        const Bytes b = w.bytes("p.pcx");
        // The file must be longer than the header plus any trailer, or the slices below would run
        // out of range.
        ASSERT_GT(b.size(), 128u + c.trailer.size());
        EXPECT_EQ(Bytes(b.begin() + 16, b.begin() + 16 + c.map.size()), c.map);
        if (!c.trailer.empty()) {
            // The trailer is expected as the last 769 bytes of the file.
            EXPECT_EQ(Bytes(b.end() - 769, b.end()), c.trailer);
        }
        // Without a trailer the file is header and lines only: the lines decode to the picture.
        const Bytes lines = unpack(Bytes(b.begin() + 128, b.end() - c.trailer.size()));
        // The unpacked lines must be exactly 5 rows of planes × bytes per line, the latter read
        // back from offset 66. A trailer counted as line data would break this.
        EXPECT_EQ(lines.size(), 5u * (c.planes_minus_1 + 1u) * word_at(b, 66));
    }
}

// Each picture is written and decoded by decode_outside, and every pixel must equal the written
// file's colour for its index.
TEST(PcxWriter, OutsideDecodersSeeThePicture) {
    Bytes rgb256(768);
    for (unsigned i = 0; i < 768; ++i) rgb256[i] = static_cast<uint8_t>((i * 29) % 64);
    const struct {
        const char* name;
        uint16_t width, height;
        uint8_t bits, planes_minus_1;
        int kind;
        Bytes palette;
    } cases[] = {
        {"one bit, odd width", 13, 7, 1, 0, -1, {}},
        {"sixteen planar colours", 37, 11, 1, 3, kPaletteEga,
         {0, 1, 2, 3, 4, 5, 0x14, 7, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F}},
        {"256 colours", 320, 200, 8, 0, kPaletteRgb256, rgb256},
        {"256 gray levels", 65, 9, 8, 0, -1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriterWorld w;
        const uint16_t pic = w.picture(c.width, c.height, c.bits, c.planes_minus_1, noise);
        if (c.kind >= 0) w.palette(pic, static_cast<uint8_t>(c.kind), c.palette);
        ASSERT_EQ(w.write(write_pcx, pic, "out.pcx"), kWritten);
        const Bytes b = w.bytes("out.pcx");
        // Only 8-bit pictures carry the 256-entry trailer, so only they take colours from it.
        const bool trailer = c.bits == 8;
        const Decoded d = decode_outside(w.path("out.pcx"));
        ASSERT_EQ(d.width, c.width);
        ASSERT_EQ(d.height, c.height);
        unsigned wrong = 0;
        for (unsigned y = 0; y < c.height; ++y)
            for (unsigned x = 0; x < c.width; ++x) {
                const unsigned colour = w.colour(pic, x, y);
                // With a trailer, colour c is read from the last 768 bytes at 3 × c. Without one,
                // it comes from the map at 16 + 3 × c, so colour 5 is bytes 31 to 33.
                const size_t entry = trailer ? b.size() - 768 + 3 * colour : 16 + 3 * colour;
                const Rgb want(b.begin() + entry, b.begin() + entry + 3);
                const size_t at = (size_t{y} * c.width + x) * 3;
                // Counts every mismatch but reports only the first three.
                if (Rgb(d.rgb.begin() + at, d.rgb.begin() + at + 3) != want && wrong++ < 3)
                    ADD_FAILURE() << "pixel " << x << "," << y;
            }
        EXPECT_EQ(wrong, 0u);
    }
}

TEST(PcxWriter, RefusalsAndFailures) {
    WriterWorld w;
    // A line of 4,096 bytes is beyond the format's signed line arithmetic.
    const uint16_t wide = w.picture(32768, 1, 1, 0, noise);
    EXPECT_EQ(w.write(write_pcx, wide, "wide.pcx"), kWriteFailed);
    EXPECT_TRUE(w.bytes("wide.pcx").empty());
    // 32,760 pixels need 4,095 bytes, the widest line accepted.
    const uint16_t widest_allowed = w.picture(32760, 1, 1, 0, noise);
    EXPECT_EQ(w.write(write_pcx, widest_allowed, "ok.pcx"), kWritten);

    const uint16_t pic = w.picture(16, 4, 8, 0, noise);
    // An output that refuses writes must make the writer report failure.
    EXPECT_EQ(w.write_to_read_only(write_pcx, pic, "ro.pcx"), kWriteFailed);

    // No room for the line buffers: the header is written, nothing more.
    w.exhaust_far_memory();
    EXPECT_EQ(w.write(write_pcx, pic, "nomem.pcx"), kWriteNoMemory);
    // The 128-byte header is all that reaches the file.
    EXPECT_EQ(w.bytes("nomem.pcx").size(), 128u);
    w.release_far_memory();
}

}  // namespace
}  // namespace tavro::test
