// A text mode's clear and a graphics mode's clear as a program sees them, whichever way they reach
// display memory: every one of the 0x4000 cells blank (20h, attribute 07h) with planes 2 and 3
// untouched; after a graphics clear nothing of the text left, also in a text mode set that keeps
// memory; writes into cells not yet looked at kept beside their blank neighbours.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pc/adapters/vga/vga_core.h"
#include "video_test_util.h"

namespace {

constexpr uint16_t kSeq = 0x3C4, kGc = 0x3CE;
constexpr uint32_t kCells = 0x4000;

pc::video::VgaCore& core_of(VideoRig& rig) { return *dynamic_cast<pc::video::VgaCore*>(rig.bus.display()); }

// The four plane bytes of every text cell, read through the odd/even window as a program reads
// them (read map 0 for planes 0 and 1, read map 2 for planes 2 and 3).
std::vector<uint8_t> planes_through_window(VideoRig& rig) {
    std::vector<uint8_t> out(kCells * 4);
    for (uint8_t map : {0, 2}) {
        rig.out_index(kGc, 4, map);
        std::vector<uint8_t> pairs(kCells * 2);
        rig.bus.read_block(pc::MemoryBus::linear(0xB800, 0), pairs.data(), static_cast<uint32_t>(pairs.size()));
        for (uint32_t c = 0; c < kCells; ++c) {
            out[c * 4 + map] = pairs[c * 2];
            out[c * 4 + map + 1] = pairs[c * 2 + 1];
        }
    }
    rig.out_index(kGc, 4, 0);
    return out;
}

TEST(TextClear, EveryCellBlankPlanesTwoAndThreeKept) {
    VideoRig rig("vesa");
    // Planes 2 and 3 of a few cells written (map mask), then the text mode set again with a clear.
    rig.out_index(kSeq, 2, 0x0C);
    for (uint16_t cell : {0, 1023, 1024, 9000, 16383}) {
        rig.poke(0xB800, static_cast<uint16_t>(cell * 2), static_cast<uint8_t>(cell));
        rig.poke(0xB800, static_cast<uint16_t>(cell * 2 + 1), 0xA5);
    }
    rig.int10(0x0003);
    const std::vector<uint8_t> seen = planes_through_window(rig);
    for (uint32_t c = 0; c < kCells; ++c) {
        ASSERT_EQ(seen[c * 4], 0x20) << c;
        ASSERT_EQ(seen[c * 4 + 1], 0x07) << c;
        const bool written = c == 0 || c == 1023 || c == 1024 || c == 9000 || c == 16383;
        ASSERT_EQ(seen[c * 4 + 2], written ? static_cast<uint8_t>(c) : 0) << c;
        ASSERT_EQ(seen[c * 4 + 3], written ? 0xA5 : 0) << c;
    }
    // The stored planes say the same.
    const uint8_t* memory = core_of(rig).memory();
    EXPECT_EQ(std::vector<uint8_t>(memory, memory + kCells * 4), seen);
}

TEST(TextClear, ByteAccessAndRenderSeeTheBlanks) {
    VideoRig rig("vesa");
    // A character written into a cell nobody has looked at yet, read back byte by byte.
    rig.poke(0xB800, 5000 * 2, 'Q');
    EXPECT_EQ(rig.peek(0xB800, 5000 * 2), 'Q');
    EXPECT_EQ(rig.peek(0xB800, 5000 * 2 + 1), 0x07);
    EXPECT_EQ(rig.peek(0xB800, 4999 * 2), 0x20);
    EXPECT_EQ(rig.peek(0xB800, 12000 * 2 + 1), 0x07);
    // The second page of the screen (cells 2048 on) shown: all blanks in light grey on black.
    rig.int10(0x0501);
    const pc::video::Frame f = rig.frame();
    ASSERT_TRUE(f.text);
    for (size_t i = 0; i < f.cells.size(); ++i) ASSERT_EQ(f.cells[i], 0x0720) << i;
}

TEST(TextClear, GraphicsClearLeavesNoTextBehind) {
    struct Case {
        const char* what;
        uint16_t mode_ax, mode_bx;
    };
    const Case cases[] = {
        {"mode 12h", 0x0012, 0},
        {"mode 13h", 0x0013, 0},
        {"S-VGA 640x480x256", 0x4F02, 0x0101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VideoRig rig("vesa");
        rig.poke(0xB800, 3 * 2, 'x');  // one cell looked at and written; the rest still a promise
        rig.int10(c.mode_ax, c.mode_bx);
        // The text mode again, keeping memory: the planes are as the graphics clear left them.
        rig.int10(0x0083);
        const std::vector<uint8_t> seen = planes_through_window(rig);
        for (uint32_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], 0) << i;
        // And a text clear after that blanks them again.
        rig.int10(0x0003);
        EXPECT_EQ(rig.peek(0xB800, 3 * 2), 0x20);
        EXPECT_EQ(rig.peek(0xB800, 16383 * 2 + 1), 0x07);
    }
}

// A graphics mode set that keeps memory shows the blanks as the bytes they are: chain-4 reads
// them in order, planar reads them plane by plane.
TEST(TextClear, KeptIntoGraphicsModes) {
    VideoRig chained("vesa");
    chained.int10(0x0093);
    for (uint16_t at : {0, 4 * 3000}) {
        EXPECT_EQ(chained.peek(0xA000, at), 0x20) << at;
        EXPECT_EQ(chained.peek(0xA000, static_cast<uint16_t>(at + 1)), 0x07) << at;
        EXPECT_EQ(chained.peek(0xA000, static_cast<uint16_t>(at + 2)), 0x00) << at;
    }
    VideoRig planar("vesa");
    planar.int10(0x0092);
    EXPECT_EQ(planar.peek(0xA000, 7000), 0x20);
    planar.out_index(kGc, 4, 1);
    EXPECT_EQ(planar.peek(0xA000, 7001), 0x07);
    planar.out_index(kGc, 4, 2);
    EXPECT_EQ(planar.peek(0xA000, 7002), 0x00);
}

// Graphics written over the text pages, then cleared by the next graphics mode set: nothing left.
TEST(TextClear, GraphicsClearAfterGraphics) {
    VideoRig rig("vesa");
    rig.int10(0x0013);
    for (uint16_t at : {0, 4096, 40000, 63999}) rig.poke(0xA000, at, 0x5A);
    rig.int10(0x0003);
    rig.int10(0x0013);
    for (uint16_t at : {0, 4096, 40000, 63999}) EXPECT_EQ(rig.peek(0xA000, at), 0) << at;
    rig.int10(0x0012);
    rig.int10(0x0093);  // mode 13h again, keeping memory: still all zeros
    for (uint32_t at = 0; at < 64000; at += 97) ASSERT_EQ(rig.peek(0xA000, static_cast<uint16_t>(at)), 0) << at;
}

// Pictures past the first 64 KB of display memory (S-VGA banks) are cleared by the next mode set
// too, also when nothing was written below them; a clear with nothing written there leaves zeros.
TEST(TextClear, ClearsPastTheFirst64K) {
    VideoRig rig("vesa");
    rig.int10(0x4F02, 0x0101);  // 640 x 480 x 256
    rig.int10(0x4F05, 0, 0, 3);  // the window at 192 KB
    for (uint16_t at : {0, 0x1234, 0xFFFF}) rig.poke(0xA000, at, 0x77);
    EXPECT_EQ(rig.peek(0xA000, 0x1234), 0x77);
    for (int round = 0; round < 2; ++round) {
        rig.int10(0x4F02, 0x0101);
        rig.int10(0x4F05, 0, 0, 3);
        for (uint32_t at = 0; at < 0x10000; at += 0x91) ASSERT_EQ(rig.peek(0xA000, static_cast<uint16_t>(at)), 0) << at;
        EXPECT_EQ(rig.peek(0xA000, 0xFFFF), 0);
    }
    // Written through the stored planes directly, then cleared.
    core_of(rig).memory()[0x30000 + 5] = 0x42;
    EXPECT_EQ(rig.peek(0xA000, 5), 0x42);
    rig.int10(0x4F02, 0x0101);
    rig.int10(0x4F05, 0, 0, 3);
    EXPECT_EQ(rig.peek(0xA000, 5), 0);
}

}  // namespace
