// PIC writing: marker block packing, the header, pieces of whole lines per plane with the block
// count written back, failures, and files that read back through the program's own reader.
#include <cstdint>
#include <vector>

#include "viewer/formats/marker_rle.h"
#include "writer_support.h"

namespace tavro::test {
namespace {

// Another deterministic hash of the coordinates with its own constants and shifts, keeping bits 16
// to 23.
uint8_t noise(unsigned plane, unsigned line, unsigned column) {
    uint32_t v = (plane * 7919u + line * 104729u + column * 15485863u) ^ 0x27D4EB2Fu;
    v ^= v >> 15;
    v *= 0x165667B1u;
    return static_cast<uint8_t>(v >> 16);
}

// Runs of every length from 1 up, so that plain bytes, short and long marker items all occur.
uint8_t runs(unsigned plane, unsigned line, unsigned column) {
    // Positions count 97 per line whatever the width, so runs continue from one line into the
    // next. Run n covers n positions, so positions 0, 1 to 2 and 3 to 5 belong to runs 1, 2 and 3.
    const unsigned i = line * 97 + column;
    unsigned n = 1, start = 0;
    while (start + n <= i) start += n++;
    // n * 13 mod 7 moves by 6 from one run to the next, so neighbouring runs on a plane never
    // share a value.
    return static_cast<uint8_t>((n * 13 + plane) % 7);
}

Bytes pack(const Bytes& source) {
    // Sized by marker_block_bound for the worst case, then cut to the length pack_marker_block
    // reports.
    Bytes out(marker_block_bound(static_cast<uint16_t>(source.size())));
    out.resize(pack_marker_block(source.data(), out.data(), static_cast<uint16_t>(source.size())));
    return out;
}

// Each case pins the exact block for a source and unpacks it again to that source.
TEST(PicWriter, MarkerBlocks) {
    Bytes all_once(256);
    for (unsigned i = 0; i < 256; ++i) all_once[i] = static_cast<uint8_t>(i);
    Bytes one_rare;  // every value twice, 0x07 once
    for (unsigned i = 0; i < 256; ++i) one_rare.insert(one_rare.end(), i == 7 ? 1 : 2, static_cast<uint8_t>(i));
    // Four placeholder bytes stand for the two length words, filled in once the body is known,
    // followed by marker 7.
    Bytes one_rare_block = {0, 0, 0, 0, 7};
    for (unsigned i = 0; i < 256; ++i) {
        if (i == 7) {
            // The marker value itself can only appear as an item, here M, 1, M for its single 7.
            one_rare_block.insert(one_rare_block.end(), {7, 1, 7});
        } else {
            // Pairs of the other values stay as plain bytes.
            one_rare_block.insert(one_rare_block.end(), 2, static_cast<uint8_t>(i));
        }
    }
    // T counts the whole block including its header, 5 + 510 + 3 = 518; U is the source length,
    // 511.
    one_rare_block[0] = static_cast<uint8_t>(one_rare_block.size());
    one_rare_block[1] = static_cast<uint8_t>(one_rare_block.size() >> 8);
    one_rare_block[2] = static_cast<uint8_t>(one_rare.size());
    one_rare_block[3] = static_cast<uint8_t>(one_rare.size() >> 8);

    // A block is a word T with the whole block length, a word U with the unpacked length, the
    // marker M, then plain bytes and items. An item is M, n, v for a run of n up to 255, or M, 0,
    // n as a word, v for longer runs. Runs of four or more become items and three stay plain. The
    // marker is the least frequent value, the lowest on a tie.
    const struct {
        const char* name;
        Bytes source, block;
    } cases[] = {
        {"8,000 zeros: marker 1, one long item", Bytes(8000, 0), {10, 0, 0x40, 0x1F, 1, 1, 0, 0x40, 0x1F, 0}},
        {"three zeros stay bytes", {0, 0, 0, 5}, {9, 0, 4, 0, 1, 0, 0, 0, 5}},
        {"four zeros become an item", {0, 0, 0, 0}, {8, 0, 4, 0, 1, 1, 4, 0}},
        {"255 and 256 equal bytes", [] {
             Bytes b(255, 9);
             b.insert(b.end(), 256, 3);
             return b;
         }(),
         {13, 0, 0xFF, 0x01, 0, 0, 0xFF, 9, 0, 0, 0, 0x01, 3}},
        {"every value once: the lowest is the marker", all_once, [&] {
             // T = 0x0107 = 263: 5 header bytes, the item 0, 1, 0 for the value 0, which is the
             // marker, and the 255 other values.
             Bytes b = {0x07, 0x01, 0x00, 0x01, 0, 0, 1, 0};
             b.insert(b.end(), all_once.begin() + 1, all_once.end());
             return b;
         }()},
        {"the least frequent value is the marker, written as M, 1, M", one_rare, one_rare_block},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes block = pack(c.source);
        EXPECT_EQ(block, c.block);
        // The output has 8 spare bytes of 0xEE, and the returned count must be exactly the source
        // length.
        Bytes back(c.source.size() + 8, 0xEE);
        EXPECT_EQ(unpack_marker_block(block.data(), static_cast<uint32_t>(block.size()), back.data(),
                                      static_cast<uint32_t>(back.size())),
                  c.source.size());
        EXPECT_EQ(Bytes(back.begin(), back.begin() + c.source.size()), c.source);
    }
}

// The blocks of a written file: each one's (T, U) and where the next begins.
struct PicBlocks {
    std::vector<std::pair<uint16_t, uint16_t>> blocks;
    size_t end = 0;
};

// Each block starts with its total length, so adding it steps to the next block. The walk stops
// once fewer than five bytes, a block header, remain, and end records where it stopped.
PicBlocks walk(const Bytes& b, size_t at) {
    PicBlocks r;
    while (at + 5 <= b.size()) {
        r.blocks.emplace_back(word_at(b, at), word_at(b, at + 2));
        at += word_at(b, at);
    }
    r.end = at;
    return r;
}

// Writes three picture shapes and checks the 19-byte header and that the blocks after it hold
// whole lines per plane up to the file's end.
TEST(PicWriter, HeaderPiecesAndBlockCount) {
    const struct {
        const char* name;
        uint16_t width, height;
        uint8_t bits, planes_minus_1;
        // Expected with planes − 1 in the high nibble and bits per pixel in the low one, so 0x31
        // is four planes of one bit.
        uint8_t layout;
        std::vector<uint16_t> unpacked;  // U of each block, all planes
    } cases[] = {
        {"320 x 200, 256 colours: 8 pieces of 25 lines", 320, 200, 8, 0, 0x08, std::vector<uint16_t>(8, 8000)},
        {"640 x 480, four planes: pieces of 102 lines", 640, 480, 1, 3, 0x31,
         [] {
             std::vector<uint16_t> u;
             // Pieces hold whole lines. 102 lines of 80 bytes give U = 8,160, and four such blocks
             // cover 408 lines. The last 72 lines give 5,760, making five blocks per plane and 20
             // in all. The 256-colour case takes 25 lines of 320 bytes, 8,000.
             for (int k = 0; k < 4; ++k) u.insert(u.end(), {8160, 8160, 8160, 8160, 5760});
             return u;
         }()},
        {"13 x 3, one bit", 13, 3, 1, 0, 0x01, {6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriterWorld w;
        w.p.mode.current.mode_letter = 'Q';
        const uint16_t pic = w.picture(c.width, c.height, c.bits, c.planes_minus_1, runs);
        // Origins are stored as words, so y_origin −2 is expected as 0xFFFE.
        w.record(pic).x_origin = 300;
        w.record(pic).y_origin = -2;
        ASSERT_EQ(w.write(write_pic, pic, "out.pic"), kWritten);
        const Bytes b = w.bytes("out.pic");
        ASSERT_GE(b.size(), 19u);
        // Header: magic word 0x1234 at 0, then width, height, x and y origins, the layout byte at
        // 10, 0xFF at 11, the mode letter at 12, palette kind and length words at 13 and 15, and
        // the block count at 17.
        EXPECT_EQ(word_at(b, 0), 0x1234);
        EXPECT_EQ(word_at(b, 2), c.width);
        EXPECT_EQ(word_at(b, 4), c.height);
        EXPECT_EQ(word_at(b, 6), 300);
        EXPECT_EQ(word_at(b, 8), 0xFFFE);
        EXPECT_EQ(b[10], c.layout);
        EXPECT_EQ(b[11], 0xFF);
        EXPECT_EQ(b[12], 'Q');
        EXPECT_EQ(word_at(b, 13), 0);  // no palette record: kind 0, no data
        EXPECT_EQ(word_at(b, 15), 0);
        // The count at 17 must equal the number of blocks actually found after the header.
        EXPECT_EQ(word_at(b, 17), c.unpacked.size());
        const PicBlocks blocks = walk(b, 19);
        // The blocks must end exactly at the end of the file, with nothing after the last one.
        EXPECT_EQ(blocks.end, b.size());
        ASSERT_EQ(blocks.blocks.size(), c.unpacked.size());
        for (size_t i = 0; i < c.unpacked.size(); ++i) EXPECT_EQ(blocks.blocks[i].second, c.unpacked[i]) << "block " << i;
    }
}

// Each case attaches a palette record and checks it sits after the kind and length words and
// before the block count.
TEST(PicWriter, PaletteRecordIsCopiedAndShortOnesPadded) {
    const struct {
        const char* name;
        uint8_t kind;
        Bytes data;
        uint16_t n;
        Bytes written;
    } cases[] = {
        {"CGA", kPaletteCga, {4, 9}, 2, {4, 9}},
        {"EGA registers", kPaletteEga, Bytes(16, 0x3A), 16, Bytes(16, 0x3A)},
        {"RGB cut short", kPaletteRgb256, {63, 42, 21}, 768, [] {
             // A three-byte RGB record is padded with zeros to the full 768 bytes.
             Bytes b = {63, 42, 21};
             b.resize(768, 0);
             return b;
         }()},
        {"unknown kind: no data", 9, {1, 2, 3, 4}, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriterWorld w;
        const uint16_t pic = w.picture(8, 2, 4, 0, noise);
        w.palette(pic, c.kind, c.data);
        ASSERT_EQ(w.write(write_pic, pic, "pal.pic"), kWritten);
        const Bytes b = w.bytes("pal.pic");
        // An unknown kind keeps its kind word but writes length 0 and none of its data.
        EXPECT_EQ(word_at(b, 13), c.kind);
        EXPECT_EQ(word_at(b, 15), c.n);
        EXPECT_EQ(Bytes(b.begin() + 17, b.begin() + 17 + c.n), c.written);
        // An 8 × 2 picture of 4 bits fits in one block, so the count right after the palette data
        // is 1.
        EXPECT_EQ(word_at(b, 17 + c.n), 1);
    }
}

// Writes each picture with a mode letter and origins, loads it back with the program's own reader,
// and compares the record, every plane's raw bytes and the palette record.
TEST(PicWriter, ReadsBackThroughTheReader) {
    Bytes rgb(768);
    for (unsigned i = 0; i < 768; ++i) rgb[i] = static_cast<uint8_t>((i * 7) % 64);
    const struct {
        const char* name;
        uint16_t width, height;
        uint8_t bits, planes_minus_1;
        int kind;
        Bytes palette;
        uint8_t (*byte)(unsigned, unsigned, unsigned);
    } cases[] = {
        {"256 colours of noise", 320, 200, 8, 0, kPaletteRgb256, rgb, noise},
        {"four planes with runs, odd width", 637, 350, 1, 3, kPaletteEga, Bytes(16, 0x15), runs},
        {"CGA four colours", 320, 200, 2, 0, kPaletteCga, {2, 14}, runs},
        {"two planes of four bits", 75, 33, 4, 1, -1, {}, noise},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriterWorld w;
        w.p.mode.current.mode_letter = 'M';
        const uint16_t pic = w.picture(c.width, c.height, c.bits, c.planes_minus_1, c.byte);
        if (c.kind >= 0) w.palette(pic, static_cast<uint8_t>(c.kind), c.palette);
        w.record(pic).x_origin = 17;
        w.record(pic).y_origin = 23;
        ASSERT_EQ(w.write(write_pic, pic, "back.pic"), kWritten);

        const uint16_t back = w.load("back.pic");
        ASSERT_NE(back, 0) << "load error " << w.p.load.load_error;
        // The mode letter stored at offset 12 comes back as mode_hint.
        EXPECT_EQ(w.p.load.mode_hint, 'M');
        const Picture a = w.record(pic), r = w.record(back);
        EXPECT_EQ(r.width, a.width);
        EXPECT_EQ(r.height, a.height);
        EXPECT_EQ(r.bits, a.bits);
        EXPECT_EQ(r.planes_minus_1, a.planes_minus_1);
        EXPECT_EQ(r.x_origin, 17);
        EXPECT_EQ(r.y_origin, 23);
        // A plane is line_bytes × height bytes, compared as one span starting at plane_offset for
        // each plane k.
        const uint32_t plane = uint32_t{line_bytes(a)} * a.height;
        for (unsigned k = 0; k <= a.planes_minus_1; ++k) {
            const uint8_t* pa = far_ptr(w.p, a.data, plane_offset(a, k), plane);
            const uint8_t* pr = far_ptr(w.p, r.data, plane_offset(r, k), plane);
            ASSERT_TRUE(pa && pr);
            EXPECT_EQ(Bytes(pa, pa + plane), Bytes(pr, pr + plane)) << "plane " << k;
        }
        if (c.kind < 0) {
            // Without a palette record, the loaded picture has palette 0.
            EXPECT_EQ(r.palette, 0);
        } else {
            ASSERT_NE(r.palette, 0);
            // The palette record in near memory is a kind byte followed by its data, which must
            // match the attached bytes one for one.
            EXPECT_EQ(w.p.near_ref<uint8_t>(r.palette), c.kind);
            const uint8_t* data = w.p.near_ptr(static_cast<uint16_t>(r.palette + 1), static_cast<uint32_t>(c.palette.size()));
            EXPECT_EQ(Bytes(data, data + c.palette.size()), c.palette);
        }
    }
}

TEST(PicWriter, RefusalsAndFailures) {
    WriterWorld w;
    // A 4,096-byte line at 8 bits is refused, and nothing is written.
    const uint16_t wide = w.picture(4096, 1, 8, 0, noise);
    EXPECT_EQ(w.write(write_pic, wide, "wide.pic"), kWriteFailed);
    EXPECT_TRUE(w.bytes("wide.pic").empty());

    const uint16_t pic = w.picture(320, 200, 8, 0, noise);
    // An output that refuses writes must make the writer report failure.
    EXPECT_EQ(w.write_to_read_only(write_pic, pic, "ro.pic"), kWriteFailed);

    // No room for a block buffer: the header stays with a block count of 0.
    w.exhaust_far_memory();
    EXPECT_EQ(w.write(write_pic, pic, "nomem.pic"), kWriteNoMemory);
    const Bytes b = w.bytes("nomem.pic");
    // 19 bytes is the whole header, so no block was written and the count at 17 stays 0.
    ASSERT_EQ(b.size(), 19u);
    EXPECT_EQ(word_at(b, 17), 0);
    w.release_far_memory();
}

}  // namespace
}  // namespace tavro::test
