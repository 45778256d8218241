// GIF writing: header and colour table per palette kind, the LZW code stream (clear codes,
// code widths, a table that fills at 12 bits), sub-block sizes, failures, and the pixels as
// Pillow, netpbm and giflib decode them.
#include <cstdint>
#include <vector>

#include "viewer/formats/lzw_encoder.h"
#include "writer_support.h"

namespace tavro::test {
namespace {

using Rgb = std::vector<uint8_t>;

// Deterministic noise: pixels that rarely repeat a pair, so the string table fills quickly.
uint8_t noise(unsigned plane, unsigned line, unsigned column) {
    // Mixes the three coordinates with prime multipliers, an xor-shift and a multiply, and keeps
    // bits 15 to 22 of the result. Neighbouring pixels seldom match, and the same coordinates
    // always give the same byte.
    uint32_t v = (plane * 7919u + line * 104729u + column * 15485863u) ^ 0x9E3779B9u;
    v ^= v >> 13;
    v *= 0x5BD1E995u;
    return static_cast<uint8_t>(v >> 15);
}

// Reads fields of a written file at the fixed GIF87a offsets: six signature bytes, a seven-byte
// screen descriptor ending at offset 12, then the global colour table. The table's size comes from
// the low three bits of the flags byte at offset 10. For flags 0x93, depth is 3 + 1 = 4 and the
// table holds 3 << 4 = 48 bytes. The image descriptor then starts at 13 + 48 = 61, and the code
// size byte sits 10 bytes later at 71. Every accessor assumes the global table flag is set, as
// every case here expects.
struct GifFile {
    Bytes b;
    unsigned depth() const { return (b.at(10) & 7) + 1; }
    size_t table_bytes() const { return 3u << depth(); }
    size_t descriptor() const { return 13 + table_bytes(); }
    uint8_t code_size() const { return b.at(descriptor() + 10); }
    Rgb entry(unsigned i) const { return Rgb(b.begin() + 13 + 3 * i, b.begin() + 16 + 3 * i); }

    // The data sub-blocks: their sizes and their bytes joined.
    std::vector<unsigned> sizes;
    Bytes data;
    size_t after_data = 0;
    // Walks the sub-blocks from just past the code size byte: each length byte is followed by that
    // many data bytes, and a zero length ends the chain. after_data then points past that zero. It
    // appends to sizes and data, so calling it twice on one file doubles both.
    void split() {
        size_t at = descriptor() + 11;
        while (b.at(at) != 0) {
            sizes.push_back(b[at]);
            data.insert(data.end(), b.begin() + at + 1, b.begin() + at + 1 + b[at]);
            at += 1 + b[at];
        }
        after_data = at + 1;
    }
};

// The codes of the data stream, read the way a GIF decoder reads them: the width grows once
// the decoder's next free code passes the width's range, and starts again at each clear code.
std::vector<unsigned> read_codes(const Bytes& data, unsigned m) {
    // Codes are packed least significant bit first. With m = 8 the clear code is 256, the end code
    // 257, and the first code is read at 9 bits.
    const unsigned clear = 1u << m, end = clear + 1;
    unsigned width = m + 1, next = clear + 2;
    size_t bit = 0;
    std::vector<unsigned> codes;
    // Stops once fewer than width bits remain, which drops the padding of the last byte if no end
    // code was met.
    while (bit + width <= data.size() * 8) {
        unsigned code = 0;
        for (unsigned i = 0; i < width; ++i, ++bit) code |= ((data[bit / 8] >> (bit % 8)) & 1u) << i;
        codes.push_back(code);
        if (code == end) break;
        if (code == clear) {
            width = m + 1;
            next = clear + 2;
            continue;
        }
        // Every code other than clear counts one more table entry. With m = 8, next starts at 258
        // and passes 512 after 255 codes, so the 256th code after a clear is read at 10 bits. The
        // width stops at 12, and next is held at 4,097.
        if (next < 4097 && ++next > (1u << width) && width < 12) ++width;
    }
    return codes;
}

// Each case attaches one kind of palette record, or none, then checks the fixed header, the flags
// byte, spot entries and the black tail of the colour table, the image descriptor and the code
// size.
TEST(GifWriter, HeaderAndColourTableFollowThePalette) {
    struct Case {
        const char* name;
        uint16_t width, height;
        uint8_t bits, planes_minus_1;
        int kind;  // -1 = no palette record
        Bytes palette;
        // Expected flags keep bit 7 (global table) set and the low three bits as depth − 1. The
        // colour resolution in bits 4 to 6 is 5 for RGB records, 1 for EGA, CGA and colour-number
        // records, and 0 for gray and unknown kinds.
        uint8_t flags, code_size;
        std::vector<std::pair<unsigned, Rgb>> entries;  // spot checks
        unsigned black_from;                            // entries from here on are (0, 0, 0)
    };
    Bytes ega16 = {0x00, 0x01, 0x14, 0x38, 0x3F, 0x24, 0x12, 0x09, 0, 0, 0, 0, 0, 0, 0, 0x07};
    Bytes rgb256(768);
    // The RGB records hold 6-bit levels, and the expected entries fit v * 4 + v / 16: 1 becomes 4,
    // 2 becomes 8 and 63 becomes 255. Entry 21 reads bytes 63 to 65, that is levels 63, 0 and 1,
    // giving (255, 0, 4).
    for (unsigned i = 0; i < 768; ++i) rgb256[i] = static_cast<uint8_t>(i % 64);
    Bytes rgb16(48);
    // Counting down from 63 makes entry 0 levels (63, 62, 61), expected as (255, 251, 247).
    for (unsigned i = 0; i < 48; ++i) rgb16[i] = static_cast<uint8_t>(63 - i);
    // A one-bit picture still expects code size 2. Two planes of four bits are written at depth 8
    // with only the four CGA entries filled and the rest black.
    const std::vector<Case> cases = {
        {"one bit, no palette", 13, 5, 1, 0, -1, {}, 0x80, 2, {{0, {0, 0, 0}}, {1, {255, 255, 255}}}, 2},
        {"four planes, EGA registers", 37, 11, 1, 3, kPaletteEga, ega16, 0x93, 4,
         {{1, {0, 0, 170}}, {2, {170, 85, 0}}, {3, {85, 85, 85}}, {4, {255, 255, 255}},
          {5, {255, 0, 0}}, {6, {0, 255, 0}}, {7, {0, 0, 255}}, {15, {170, 170, 170}}},
         16},
        {"256 colours, RGB record", 320, 200, 8, 0, kPaletteRgb256, rgb256, 0xD7, 8,
         {{0, {0, 4, 8}}, {1, {12, 16, 20}}, {21, {255, 0, 4}}, {255, {247, 251, 255}}},
         256},
        {"256 colours, gray", 16, 16, 8, 0, -1, {}, 0x87, 8, {{0, {0, 0, 0}}, {1, {1, 1, 1}}, {200, {200, 200, 200}}},
         256},
        {"four colours, gray", 9, 3, 2, 0, -1, {}, 0x81, 2,
         {{0, {0, 0, 0}}, {1, {85, 85, 85}}, {2, {170, 170, 170}}, {3, {255, 255, 255}}}, 4},
        {"CGA row 3, background 1", 9, 3, 2, 0, kPaletteCga, {3, 1}, 0x91, 2,
         {{0, {0, 0, 170}}, {1, {85, 255, 255}}, {2, {255, 85, 255}}, {3, {255, 255, 255}}}, 4},
        {"CGA record beyond four colours", 9, 3, 4, 1, kPaletteCga, {0, 6}, 0x97, 8,
         {{0, {170, 85, 0}}, {1, {0, 170, 170}}, {2, {170, 0, 170}}, {3, {170, 170, 170}}}, 4},
        {"CGA row out of range", 9, 3, 2, 0, kPaletteCga, {9, 2}, 0x91, 2, {{0, {0, 170, 0}}}, 1},
        {"colour numbers beyond sixteen", 9, 3, 8, 0, kPaletteColours,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, 0x97, 8,
         {{6, {170, 85, 0}}, {8, {85, 85, 85}}, {15, {255, 255, 255}}}, 16},
        {"sixteen RGB triples", 9, 3, 4, 0, kPaletteRgb16, rgb16, 0xD3, 4, {{0, {255, 251, 247}}, {15, {73, 69, 65}}},
         16},
        {"sixteen RGB triples, 256 colours", 9, 3, 8, 0, kPaletteRgb16, rgb16, 0xD7, 8, {{15, {73, 69, 65}}}, 16},
        {"unknown kind", 9, 3, 4, 0, 9, {1, 2, 3}, 0x83, 4, {}, 0},
        {"RGB record cut short", 9, 3, 8, 0, kPaletteRgb256, {63, 42, 21}, 0xD7, 8, {{0, {255, 170, 85}}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriterWorld w;
        const uint16_t pic = w.picture(c.width, c.height, c.bits, c.planes_minus_1, noise);
        // Cases with kind −1 get no palette record at all, and the expected tables are then gray
        // ramps or black and white.
        if (c.kind >= 0) w.palette(pic, static_cast<uint8_t>(c.kind), c.palette);
        ASSERT_EQ(w.write(write_gif, pic, "out.gif"), kWritten);
        GifFile f;
        f.b = w.bytes("out.gif");
        // Anything this short could not hold the header, a table and a descriptor, and the reads
        // below would run past the end.
        ASSERT_GT(f.b.size(), 30u);
        EXPECT_EQ(std::string(f.b.begin(), f.b.begin() + 6), "GIF87a");
        EXPECT_EQ(word_at(f.b, 6), c.width);
        EXPECT_EQ(word_at(f.b, 8), c.height);
        EXPECT_EQ(f.b[10], c.flags);
        // Background colour index and pixel aspect ratio are both expected to be 0.
        EXPECT_EQ(f.b[11], 0);
        EXPECT_EQ(f.b[12], 0);
        for (const auto& [i, rgb] : c.entries) EXPECT_EQ(f.entry(i), rgb) << "entry " << i;
        // Entries from black_from up to the table's 2 ^ depth must all be (0, 0, 0). With
        // black_from 0, the unknown kind expects an all-black table.
        for (unsigned i = c.black_from; i < (1u << f.depth()); ++i) EXPECT_EQ(f.entry(i), Rgb({0, 0, 0})) << "entry " << i;
        const size_t d = f.descriptor();
        const Bytes descriptor(f.b.begin() + d, f.b.begin() + d + 10);
        const uint8_t depth_minus_1 = static_cast<uint8_t>(f.depth() - 1);
        // The image descriptor is the ',' separator, left and top 0, width and height little
        // endian, and a packed byte holding depth − 1 with the local-table and interlace bits
        // clear.
        EXPECT_EQ(descriptor, Bytes({',', 0, 0, 0, 0, static_cast<uint8_t>(c.width), static_cast<uint8_t>(c.width >> 8),
                                     static_cast<uint8_t>(c.height), static_cast<uint8_t>(c.height >> 8), depth_minus_1}));
        EXPECT_EQ(f.code_size(), c.code_size);
        // A GIF ends with the ';' trailer byte.
        EXPECT_EQ(f.b.back(), ';');
    }
}

// Writes noise big enough to fill the 12-bit string table more than twice. It then checks that
// output repeats, the sub-block layout, and the rhythm of clear codes in the code stream.
TEST(GifWriter, CodeStreamSubBlocksAndTableResets) {
    struct Case {
        const char* name;
        uint16_t width, height;
        uint8_t bits, planes_minus_1;
        unsigned clear;
    };
    const Case cases[] = {
        {"256 colours of noise", 320, 200, 8, 0, 256},
        {"two colours of noise", 640, 480, 1, 0, 4},
        {"sixteen planar colours", 320, 200, 1, 3, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriterWorld w;
        const uint16_t pic = w.picture(c.width, c.height, c.bits, c.planes_minus_1, noise);
        ASSERT_EQ(w.write(write_gif, pic, "a.gif"), kWritten);
        ASSERT_EQ(w.write(write_gif, pic, "b.gif"), kWritten);
        GifFile f;
        f.b = w.bytes("a.gif");
        // Writing the same picture twice must give identical files, which catches encoder state
        // leaking from one write into the next.
        EXPECT_EQ(f.b, w.bytes("b.gif")) << "the same picture gives the same file";
        f.split();
        ASSERT_FALSE(f.sizes.empty());
        for (size_t i = 0; i + 1 < f.sizes.size(); ++i) {
            // Every sub-block but the last must hold 253 or 254 bytes; the last may be shorter.
            EXPECT_TRUE(f.sizes[i] == 253 || f.sizes[i] == 254) << "sub-block " << i << " holds " << f.sizes[i];
            // Stops at the first bad size so one fault does not produce hundreds of failures.
            if (f.sizes[i] != 253 && f.sizes[i] != 254) break;
        }
        // after_data is the index just past the zero terminator, so exactly one more byte means
        // only the ';' trailer follows.
        EXPECT_EQ(f.after_data + 1, f.b.size()) << "only the trailer follows the data";

        // The code size byte gives m: 8 for 256 colours, 2 for one bit and 4 for sixteen planar
        // colours, hence clear codes 256, 4 and 16.
        const std::vector<unsigned> codes = read_codes(f.data, f.code_size());
        ASSERT_GE(codes.size(), 2u);
        EXPECT_EQ(codes.front(), c.clear);
        EXPECT_EQ(codes.back(), c.clear + 1);
        // Between two clear codes the encoder gives out codes clear + 2 to 4,095 and sends one
        // more code (the prefix that found the table full) before clearing at 12 bits.
        std::vector<size_t> clears;
        for (size_t i = 0; i < codes.size(); ++i)
            if (codes[i] == c.clear) clears.push_back(i);
        // At least three clears means the starting clear plus two table fills, so at least two
        // full spans are measured.
        ASSERT_GE(clears.size(), 3u) << "the table never filled";
        for (size_t k = 0; k + 1 < clears.size(); ++k)
            EXPECT_EQ(clears[k + 1] - clears[k] - 1, 4096u - (c.clear + 2) + 1) << "between clears " << k;
        // No code may need more than the 12-bit maximum width.
        for (unsigned code : codes) EXPECT_LT(code, 4096u);
    }
}

// Each picture is written and handed to decode_outside. Every decoded pixel must equal the colour
// table entry in the written file for that pixel's colour index.
TEST(GifWriter, OutsideDecodersSeeThePicture) {
    struct Case {
        const char* name;
        uint16_t width, height;
        uint8_t bits, planes_minus_1;
        int kind;
        Bytes palette;
        uint8_t (*byte)(unsigned, unsigned, unsigned);
    };
    Bytes rgb256(768);
    for (unsigned i = 0; i < 768; ++i) rgb256[i] = static_cast<uint8_t>((i * 37) % 64);
    // Constant over 17 columns and 3 lines, with the byte wrapping past 255, so repeated strings
    // get long and the encoder builds long table entries.
    auto gradient = [](unsigned, unsigned line, unsigned column) { return static_cast<uint8_t>((line / 3 + column / 17) * 11); };
    const std::vector<Case> cases = {
        {"one bit, odd width", 13, 7, 1, 0, -1, {}, noise},
        {"four planes, EGA registers", 37, 11, 1, 3, kPaletteEga,
         {0, 1, 2, 3, 4, 5, 0x14, 7, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F}, noise},
        {"CGA four colours", 21, 9, 2, 0, kPaletteCga, {4, 9}, noise},
        {"sixteen colours in one plane", 33, 17, 4, 0, -1, {}, noise},
        {"two planes of two bits: first plane only", 19, 5, 2, 1, -1, {}, noise},
        {"256 colours of noise", 320, 200, 8, 0, kPaletteRgb256, rgb256, noise},
        {"256 colours with long strings", 300, 60, 8, 0, -1, {}, gradient},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriterWorld w;
        const uint16_t pic = w.picture(c.width, c.height, c.bits, c.planes_minus_1, c.byte);
        if (c.kind >= 0) w.palette(pic, static_cast<uint8_t>(c.kind), c.palette);
        ASSERT_EQ(w.write(write_gif, pic, "out.gif"), kWritten);
        GifFile f;
        f.b = w.bytes("out.gif");
        // d.rgb is indexed below as three bytes per pixel, row after row.
        const Decoded d = decode_outside(w.path("out.gif"));
        ASSERT_EQ(d.width, c.width);
        ASSERT_EQ(d.height, c.height);
        unsigned wrong = 0;
        for (unsigned y = 0; y < c.height; ++y)
            for (unsigned x = 0; x < c.width; ++x) {
                // The expected colour comes from the file's own table, so this checks the index
                // stream; the table itself is checked in the header test.
                const Rgb want = f.entry(w.colour(pic, x, y));
                const size_t at = (size_t{y} * c.width + x) * 3;
                // Every mismatch is counted, but only the first three are reported one by one.
                if (Rgb(d.rgb.begin() + at, d.rgb.begin() + at + 3) != want && wrong++ < 3)
                    ADD_FAILURE() << "pixel " << x << "," << y;
            }
        EXPECT_EQ(wrong, 0u);
    }
}

TEST(GifWriter, RefusalsAndFailures) {
    WriterWorld w;
    // No pixel reader for 3 bits, and no GIF of 16 bits per pixel.
    const uint16_t three_bits = w.picture(8, 2, 3, 0, noise);
    // A picture with three bits per pixel is refused, and its file stays empty.
    EXPECT_EQ(w.write(write_gif, three_bits, "3.gif"), kWriteFailed);
    EXPECT_TRUE(w.bytes("3.gif").empty());
    const uint16_t deep = w.picture(8, 2, 8, 1, noise);
    // One 8-bit plane plus a second one (planes_minus_1 = 1) makes 16 bits per pixel, which is
    // also refused.
    EXPECT_EQ(w.write(write_gif, deep, "16.gif"), kWriteFailed);

    // A file that refuses writes.
    const uint16_t pic = w.picture(16, 4, 8, 0, noise);
    EXPECT_EQ(w.write_to_read_only(write_gif, pic, "ro.gif"), kWriteFailed);

    // No room for the encoder's work area: the file stops after the code size byte.
    w.exhaust_far_memory();
    EXPECT_EQ(w.write(write_gif, pic, "nomem.gif"), kWriteNoMemory);
    // Header and screen descriptor take 13 bytes, the 256-entry table 768, the image descriptor 10
    // and the code size byte 1. That makes 792 bytes, with no sub-blocks and no trailer.
    EXPECT_EQ(w.bytes("nomem.gif").size(), 13u + 768u + 10u + 1u);
    w.release_far_memory();
}

TEST(GifWriter, PictureWithoutPixelsIsAnEmptyImage) {
    WriterWorld w;
    // A bare record with no pixel data: width 0 and height 3 give a picture with no pixels at all.
    const uint16_t pic = near_alloc_or_exit(w.p, sizeof(Picture));
    Picture& r = w.record(pic);
    r.width = 0;
    r.height = 3;
    r.bits = 1;
    // The write still succeeds, producing an image whose code stream carries no pixels.
    ASSERT_EQ(w.write(write_gif, pic, "empty.gif"), kWritten);
    GifFile f;
    f.b = w.bytes("empty.gif");
    // The stream must be one sub-block of a single byte followed by the zero terminator.
    f.split();
    // Clear code 4 and end code 5 at 3 bits each: 100 then 101, least significant bit first.
    EXPECT_EQ(f.data, Bytes({0x2C}));
    EXPECT_EQ(f.b.back(), ';');
}

}  // namespace
}  // namespace tavro::test
