// Block moves to and from display memory: every layout must end exactly as the same bytes moved
// one at a time would leave it (memory, change count, access count, bytes read).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "pc/machine.h"
#include "pc/adapters/vga/vga_core.h"
#include "video_test_util.h"

namespace {

constexpr uint16_t kSeq = 0x3C4, kGc = 0x3CE;

struct BlockCase {
    const char* what;
    const char* profile;
    std::function<void(VideoRig&)> setup;
    uint16_t segment, offset;
    uint32_t count;
};

const BlockCase kCases[] = {
    {"text, odd/even", "vesa", [](VideoRig& r) { r.int10(0x0003); }, 0xB800, 0, 4000},
    {"text, odd start, plane 1 only", "vesa", [](VideoRig& r) { r.int10(0x0003); r.out_index(kSeq, 2, 0x02); },
     0xB800, 0x0F3, 301},
    {"text, read map 2", "vesa", [](VideoRig& r) { r.int10(0x0003); r.out_index(kGc, 4, 0x02); }, 0xB800, 0x10, 500},
    {"text past the window end", "vesa", [](VideoRig& r) { r.int10(0x0003); }, 0xB800, 0x7F00, 0x200},
    {"text, odd start and end, all four planes", "vesa",
     [](VideoRig& r) { r.int10(0x0003); r.out_index(kSeq, 2, 0x0F); }, 0xB800, 0x101, 777},
    {"text, planes 0 and 3", "vesa", [](VideoRig& r) { r.int10(0x0003); r.out_index(kSeq, 2, 0x09); }, 0xB800, 0x40, 64},
    {"mode 13h, chain-4", "vesa", [](VideoRig& r) { r.int10(0x0013); }, 0xA000, 0, 64000},
    {"mode 13h, partial map mask", "vesa", [](VideoRig& r) { r.int10(0x0013); r.out_index(kSeq, 2, 0x05); },
     0xA000, 3, 999},
    {"S-VGA 640x480, bank 3, up to the window end", "vesa",
     [](VideoRig& r) { r.int10(0x4F02, 0x0101); r.int10(0x4F05, 0, 0, 3); }, 0xA000, 0xFE00, 0x200},
    {"S-VGA 640x480, past the window end", "vesa",
     [](VideoRig& r) { r.int10(0x4F02, 0x0101); r.int10(0x4F05, 0, 0, 4); }, 0xA000, 0xFFF0, 0x40},
    {"mode 12h, planar", "vesa", [](VideoRig& r) { r.int10(0x0012); r.out_index(kSeq, 2, 0x0B); }, 0xA000, 100, 800},
    {"EGA 64 KB, mode 10h", "ega64", [](VideoRig& r) { r.int10(0x0010); }, 0xA000, 0x40, 700},
    // Odd/even cells run past the end of the 16 KB planes and wrap to the first cell.
    {"EGA 64 KB, mode 10h, past the planes' end", "ega64", [](VideoRig& r) { r.int10(0x0010); }, 0xA000, 0x7EF1,
     0x301},
    {"EGA 64 KB, mode 10h, read map 3, past the planes' end", "ega64",
     [](VideoRig& r) { r.int10(0x0010); r.out_index(kGc, 4, 0x03); }, 0xA000, 0x7F00, 0x200},
};

std::vector<uint8_t> core_memory(VideoRig& rig) {
    auto* core = dynamic_cast<pc::video::VgaCore*>(rig.bus.display());
    if (!core) return {};
    return std::vector<uint8_t>(core->memory(), core->memory() + core->memory_bytes());
}

TEST(DisplayBlocks, MoveAsTheSameBytesOneByOne) {
    for (const BlockCase& c : kCases) {
        SCOPED_TRACE(c.what);
        if (!pc::video::find_profile(c.profile)) continue;
        VideoRig whole(c.profile), single(c.profile);
        c.setup(whole);
        c.setup(single);
        ASSERT_FALSE(core_memory(whole).empty());
        std::vector<uint8_t> bytes(c.count);
        for (uint32_t i = 0; i < c.count; ++i) bytes[i] = static_cast<uint8_t>(i * 37 + (i >> 7) + 1);
        const uint32_t at = pc::MemoryBus::linear(c.segment, c.offset);

        const uint64_t generation = single.video->generation();
        const uint64_t accesses = single.bus.display_accesses();
        whole.bus.write_block(at, bytes.data(), c.count);
        for (uint32_t i = 0; i < c.count; ++i) single.bus.write8(at + i, bytes[i]);
        EXPECT_EQ(core_memory(whole), core_memory(single));
        EXPECT_EQ(whole.video->generation() - generation, single.video->generation() - generation);
        EXPECT_EQ(whole.bus.display_accesses() - accesses, single.bus.display_accesses() - accesses);

        std::vector<uint8_t> read_whole(c.count), read_single(c.count);
        whole.bus.read_block(at - 7, read_whole.data(), c.count);
        for (uint32_t i = 0; i < c.count; ++i) read_single[i] = single.bus.read8(at - 7 + i);
        EXPECT_EQ(read_whole, read_single);
        EXPECT_EQ(whole.bus.display_accesses(), single.bus.display_accesses());
    }
}

// A string of DAC data bytes (a palette load) leaves the DAC as the same bytes written one at a
// time: levels cut to six bits, the write position running on and wrapping after entry 255.
TEST(DisplayBlocks, DacStringAsSingleWrites) {
    for (const uint8_t first : {uint8_t{0}, uint8_t{200}}) {
        SCOPED_TRACE(static_cast<int>(first));
        VideoRig whole("vesa"), single("vesa");
        std::vector<uint8_t> levels(3 * 100 + 1);
        for (size_t i = 0; i < levels.size(); ++i) levels[i] = static_cast<uint8_t>(i * 29 + 0xC1);
        for (VideoRig* r : {&whole, &single}) r->ports.out8(0x3C8, first);
        const uint64_t generation = single.video->generation();
        whole.ports.out8_string(0x3C9, levels.data(), static_cast<uint32_t>(levels.size()));
        for (uint8_t v : levels) single.ports.out8(0x3C9, v);
        EXPECT_EQ(whole.video->generation() - generation, single.video->generation() - generation);
        EXPECT_EQ(whole.ports.accesses(), single.ports.accesses());
        for (VideoRig* r : {&whole, &single}) r->ports.out8(0x3C7, 0);
        for (int i = 0; i < 768; ++i) ASSERT_EQ(whole.ports.in8(0x3C9), single.ports.in8(0x3C9)) << i;
        // Where the next byte goes: the entry after the last whole one, its second component.
        for (VideoRig* r : {&whole, &single}) r->ports.out8(0x3C9, 0x2A);
        for (VideoRig* r : {&whole, &single}) r->ports.out8(0x3C7, static_cast<uint8_t>(first + 100));
        for (int c = 0; c < 3; ++c) EXPECT_EQ(whole.ports.in8(0x3C9), single.ports.in8(0x3C9));
    }
    // From entry 200 on the string runs past entry 255 into entries 0-43. Entry 255's triple
    // and then entry 0's:
    VideoRig rig("vesa");
    const uint8_t triple[6] = {1, 2, 3, 4, 5, 6};
    rig.ports.out8(0x3C8, 255);
    rig.ports.out8_string(0x3C9, triple, 6);
    rig.ports.out8(0x3C7, 255);
    EXPECT_EQ(rig.ports.in8(0x3C9), 1);
    rig.ports.out8(0x3C7, 0);
    EXPECT_EQ(rig.ports.in8(0x3C9), 4);
}

// The offset wraps within the segment, as a string move's does.
TEST(DisplayBlocks, MachineBlockMovesWrapWithinTheSegment) {
    pc::Machine machine;
    std::vector<uint8_t> bytes(32);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(0x80 + i);
    machine.poke_block(0x2000, 0xFFF0, bytes.data(), 32);
    EXPECT_EQ(machine.peek8(0x2000, 0xFFFF), 0x8F);
    EXPECT_EQ(machine.peek8(0x2000, 0x0000), 0x90);
    EXPECT_EQ(machine.peek8(0x3000, 0x0000), 0x00);  // 0x2000:0x10000 is not reached
    std::vector<uint8_t> back(32);
    machine.peek_block(0x2000, 0xFFF0, back.data(), 32);
    EXPECT_EQ(back, bytes);
}

}  // namespace
