// Planar block moves take a shortcut only in the plain read and write modes; in every register
// state they must leave display memory, the latches and the bytes read exactly as the same bytes
// moved one at a time do.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pc/adapters/vga/vga_core.h"
#include "video_test_util.h"

namespace {

// Index ports of the sequencer and the graphics controller; every register below is reached
// through out_index with one of these and the register's index.
constexpr uint16_t kSeq = 0x3C4, kGc = 0x3CE;

// One register state per case; set() sends map_mask to sequencer register 2 and the other fields
// to graphics controller registers 1, 0, 3, 5, 8 and 4 in that order.
struct Registers {
    const char* what;
    uint8_t map_mask, enable_set_reset, set_reset, rotate_function, mode, bit_mask, read_map;
};

// Only the first two rows are plain (no set/reset, rotate or function, write mode 0, bit mask
// 0xFF). Each other row turns on one feature the plain path lacks, so the block move must leave
// the same result as single writes. For example, 0x18 puts function 3 (XOR) in bits 3-4 with a
// rotate count of 0, and mode 0x0A is write mode 2 in bits 0-1 plus read mode 1 in bit 3.
const Registers kStates[] = {
    {"plain, all planes", 0x0F, 0, 0, 0, 0, 0xFF, 0},
    {"plain, planes 0 and 2, read map 3", 0x05, 0, 0, 0, 0, 0xFF, 3},
    {"set/reset on for an unwritten plane", 0x03, 0x0C, 0x0F, 0, 0, 0xFF, 1},
    {"set/reset on for a written plane", 0x0F, 0x01, 0x01, 0, 0, 0xFF, 0},
    {"bit mask", 0x0F, 0, 0, 0, 0, 0x3C, 2},
    {"rotate 3", 0x0F, 0, 0, 0x03, 0, 0xFF, 0},
    {"XOR function", 0x0F, 0, 0, 0x18, 0, 0xFF, 0},
    {"write mode 1", 0x0F, 0, 0, 0, 0x01, 0xFF, 0},
    {"write mode 2, read mode 1", 0x0F, 0, 0, 0, 0x0A, 0xFF, 0},
};

// Applied identically to both rigs after the fill, so the later block move and the single writes
// start from the same register state and the same latches.
void set(VideoRig& r, const Registers& s) {
    r.out_index(kSeq, 2, s.map_mask);
    r.out_index(kGc, 1, s.enable_set_reset);
    r.out_index(kGc, 0, s.set_reset);
    r.out_index(kGc, 3, s.rotate_function);
    r.out_index(kGc, 5, s.mode);
    r.out_index(kGc, 8, s.bit_mask);
    r.out_index(kGc, 4, s.read_map);
    r.out_index(kGc, 2, 0x05);  // colour compare, for read mode 1
    // Colour don't care 0x0F makes all four planes take part in the read mode 1 compare, so reads
    // in that state have a fixed answer.
    r.out_index(kGc, 7, 0x0F);
}

// Two rigs go through the same setup. One moves the data with write_block and read_block, the
// other with write8 and read8. Memory, latches and the change count must then match.
TEST(PlanarBlocks, MoveAsTheSameBytesOneByOne) {
    for (const Registers& s : kStates) {
        SCOPED_TRACE(s.what);
        VideoRig whole("vesa"), single("vesa");
        for (VideoRig* r : {&whole, &single}) {
            r->int10(0x0012);
            // Something in every plane, and latches loaded from it.
            r->out_index(kSeq, 2, 0x0F);
            // Written with all planes enabled and before set(), so the fill runs in the state the
            // mode call left. Bytes differ from their neighbours: i = 0 gives 3, i = 1 gives 10.
            for (uint32_t i = 0; i < 2000; ++i) r->bus.write8(0xA0000 + i, static_cast<uint8_t>(i * 7 + 3));
            (void)r->bus.read8(0xA0000 + 5);
            set(*r, s);
        }
        // dynamic_cast gives null when the display is not a VgaCore, and the ASSERT then ends this
        // case before any dereference.
        auto* a = dynamic_cast<pc::video::VgaCore*>(whole.bus.display());
        auto* b = dynamic_cast<pc::video::VgaCore*>(single.bus.display());
        ASSERT_TRUE(a && b);

        // The i >> 5 term keeps the pattern from repeating every 256 bytes: i = 32 gives 1184 + 1
        // = 1185, stored as 0xA1.
        std::vector<uint8_t> bytes(1500);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + (i >> 5));
        // Offset 301 is odd, and the 1500 bytes end at offset 1800, inside the 2000 filled bytes.
        const uint32_t at = 0xA0000 + 301;
        whole.bus.write_block(at, bytes.data(), static_cast<uint32_t>(bytes.size()));
        for (size_t i = 0; i < bytes.size(); ++i) single.bus.write8(at + static_cast<uint32_t>(i), bytes[i]);
        // Both rigs use the same profile, so b's buffer is as long as a's and std::equal over a's
        // length stays in range.
        EXPECT_TRUE(std::equal(a->memory(), a->memory() + a->memory_bytes(), b->memory()));
        EXPECT_EQ(a->regs.latch, b->regs.latch);
        // Compared as absolute counts, since both rigs made the same calls before the move.
        EXPECT_EQ(whole.video->generation(), single.video->generation());

        std::vector<uint8_t> read_whole(1200), read_single(1200);
        // Reads offsets 341 to 1540, all inside the written range. The latch check after it
        // requires the block read to leave the latches where the last single read leaves them.
        whole.bus.read_block(at + 40, read_whole.data(), 1200);
        for (uint32_t i = 0; i < 1200; ++i) read_single[i] = single.bus.read8(at + 40 + i);
        EXPECT_EQ(read_whole, read_single);
        EXPECT_EQ(a->regs.latch, b->regs.latch);
    }
}

}  // namespace
