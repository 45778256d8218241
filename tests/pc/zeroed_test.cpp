#include "pc/zeroed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

bool all_zero(const pc::ZeroedArray<uint8_t>& a) {
    return std::all_of(a.begin(), a.end(), [](uint8_t b) { return b == 0; });
}

// Both kinds of block: a heap block below the mapping threshold and mappings above it, including
// sizes that end inside a page.
TEST(ZeroedArray, StartsZeroAndClearsBackToZero) {
    for (size_t size : {size_t{1}, size_t{4096}, size_t{65535}, size_t{65536}, size_t{0x110000}, size_t{0x200001}}) {
        SCOPED_TRACE(size);
        pc::ZeroedArray<uint8_t> a(size);
        ASSERT_EQ(a.size(), size);
        EXPECT_TRUE(all_zero(a));
        for (size_t i = 0; i < size; i += 997) a[i] = static_cast<uint8_t>(i | 1);
        a[size - 1] = 0xFF;
        a.clear();
        EXPECT_TRUE(all_zero(a));
        // Still writable after being cleared; a clear that writes its first part zeroes it all too.
        for (size_t i = 0; i < size; i += 997) a[i] = 7;
        a[size - 1] = 7;
        a.clear_keeping(size / 3 + 5);
        EXPECT_TRUE(all_zero(a));
    }
}

// A mapping given back is taken again by the next block of its size, which starts all zeros
// whatever the last one left in it.
TEST(ZeroedArray, MappingsGivenBackComeBackZeroed) {
    for (int round = 0; round < 3; ++round) {
        std::vector<pc::ZeroedArray<uint8_t>> blocks;
        for (size_t size : {size_t{0x10000}, size_t{0x110000}, size_t{0x110000}, size_t{0x80000}, size_t{0x200000},
                            size_t{0x20000}}) {
            blocks.emplace_back(size);
            ASSERT_TRUE(all_zero(blocks.back())) << round << " " << size;
            for (size_t i = 0; i < size; i += 4093) blocks.back()[i] = 0xA5;
            blocks.back()[size - 1] = 0x5A;
        }
    }
}

TEST(ZeroedArray, AssignZeroResizesAndMovesHandOver) {
    pc::ZeroedArray<uint8_t> a(0x20000);
    a[5] = 1;
    a.assign_zero(0x20000);
    EXPECT_TRUE(all_zero(a));
    a[5] = 1;
    a.assign_zero(100);
    ASSERT_EQ(a.size(), 100u);
    EXPECT_TRUE(all_zero(a));

    int owner = 0;
    pc::ZeroedArray<void*> table(0x10000);
    table[0x3D4] = &owner;
    pc::ZeroedArray<void*> moved(std::move(table));
    EXPECT_EQ(table.size(), 0u);
    EXPECT_EQ(moved[0x3D4], &owner);
    moved.clear();
    EXPECT_EQ(moved[0x3D4], nullptr);
}

}  // namespace
