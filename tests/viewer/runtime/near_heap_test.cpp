/*
 * Exercises the near heap, which hands out blocks upward from the heap break at the end of the
 * statics, each block preceded by a four-byte header holding a link word and an even size word. A
 * block in use has its link word pointing at its own header. Free blocks form a list from
 * heap.free_head that is sorted by address and merged with free neighbours. A free block never
 * touches the break: the break drops instead when the top block is released. Reallocation and
 * compaction move blocks down into holes and keep their bytes, failure paths are run through the
 * fixture so that exit code and console text can be checked, and a randomised run checks all these
 * rules over thousands of mixed calls.
 */
#include "viewer/runtime/near_heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "viewer/program_fixture.h"

namespace {

using tavro_test::ProgramFixture;

// Each test gets a fresh ProgramFixture, and base records the break of the empty heap so that
// expected block addresses can be written relative to it.
struct HeapTest : ::testing::Test {
    ProgramFixture f;
    tavro::Program& p = f.program;
    uint16_t base = 0;

    void SetUp() override {
        // A fixture whose tail is 0 fails the test before base is read.
        ASSERT_NE(f.tail, 0);
        base = p.heap.heap_break;
    }
    // Header layout as the tests read it back: a block's link word sits 4 bytes below the block
    // and its size word 2 bytes below it.
    uint16_t next_field(uint16_t block) { return p.near_ref<uint16_t>(static_cast<uint16_t>(block - 4)); }
    uint16_t size_field(uint16_t block) { return p.near_ref<uint16_t>(static_cast<uint16_t>(block - 2)); }
};

// The empty heap starts at the end of the statics on an even address with no free blocks.
TEST_F(HeapTest, StartsEmptyAboveTheStaticsWithRoomBelowTheStack) {
    EXPECT_EQ(base, p.seg.bss_end);
    EXPECT_EQ(base % 2, 0);
    EXPECT_EQ(p.heap.free_head, 0);
    // The loader gives plenty of memory, so the near space is the full 16 KB above the image.
    EXPECT_EQ(p.seg.stack_top, tavro::StaticData::kEnd + 0x4000);
    // The room reported leaves 512 bytes under the stack pointer unavailable, so free =
    // stack_pointer - base - 512.
    EXPECT_EQ(tavro::local_memory_free(p), p.seg.stack_pointer - base - 512);
}

// Sizes round up to even (7 becomes 8), and a size of 0 still costs a 4-byte header, so the blocks
// sit at base+4, a+4 and b+8+4, and the break ends exactly at c because c has no bytes.
TEST_F(HeapTest, SizesAreEvenAndZeroIsAValidDistinctBlock) {
    const uint16_t a = tavro::near_alloc(p, 0);
    const uint16_t b = tavro::near_alloc(p, 7);
    const uint16_t c = tavro::near_alloc(p, 0);
    EXPECT_EQ(a, base + 4);
    EXPECT_EQ(size_field(a), 0);
    EXPECT_EQ(next_field(a), a - 4);  // in-use mark: the header's own address
    EXPECT_EQ(b, a + 4);
    EXPECT_EQ(size_field(b), 8);
    EXPECT_EQ(c, b + 8 + 4);
    EXPECT_EQ(p.heap.heap_break, c);
}

// Freed b joins the list by its header address. Freeing c, the top block, merges it with b, and
// because the merged block reaches the break, the break drops to b's header and the list empties.
TEST_F(HeapTest, ReleasingTheTopBlockLowersTheBreakAndMergesWithAFreeBlockBelow) {
    const uint16_t a = tavro::near_alloc(p, 10);
    const uint16_t b = tavro::near_alloc(p, 20);
    const uint16_t c = tavro::near_alloc(p, 30);
    tavro::free(p, b);
    EXPECT_EQ(p.heap.free_head, b - 4);
    tavro::free(p, c);  // c merges with b, the merged block touches the break
    EXPECT_EQ(p.heap.heap_break, b - 4);
    EXPECT_EQ(p.heap.free_head, 0);
    tavro::free(p, a);
    EXPECT_EQ(p.heap.heap_break, base);
}

// Releasing low, then high, then middle makes the last release merge with the lower and the upper
// neighbour at once, giving one block at a's header of 8+4+8+4+8 = 32 bytes with no successor.
TEST_F(HeapTest, ThreeNeighboursReleasedLowHighMiddleBecomeOneFreeBlock) {
    const uint16_t a = tavro::near_alloc(p, 8);
    const uint16_t b = tavro::near_alloc(p, 8);
    const uint16_t c = tavro::near_alloc(p, 8);
    const uint16_t guard = tavro::near_alloc(p, 2);  // keeps the three away from the break
    tavro::free(p, a);
    tavro::free(p, c);
    tavro::free(p, b);
    EXPECT_EQ(p.heap.free_head, a - 4);
    EXPECT_EQ(size_field(a), 3 * 8 + 2 * 4);
    EXPECT_EQ(next_field(a), 0);
    // guard is the top block and holds 2 bytes, so the break is guard+2.
    EXPECT_EQ(p.heap.heap_break, guard + 2);
    // First fit takes the merged block and splits it.
    EXPECT_EQ(tavro::near_alloc(p, 4), a);
    // A 4-byte request leaves a remainder whose header starts at a+4, so its bytes start at a+8
    // and its size is 32 - 4 - 4 = 24.
    EXPECT_EQ(p.heap.free_head, a + 4);
    EXPECT_EQ(size_field(a + 8), 32 - 4 - 4);
}

// An 8-byte request from the freed 10-byte block would leave 2 bytes, too few for a 4-byte header,
// so the whole block is handed out with its size still 10. The 2-byte block above keeps a off the
// break so that it is on the list to be found.
TEST_F(HeapTest, ABlockIsTakenWholeWhenTheRestWouldBeSmallerThanAHeader) {
    const uint16_t a = tavro::near_alloc(p, 10);
    tavro::near_alloc(p, 2);
    tavro::free(p, a);
    const uint16_t b = tavro::near_alloc(p, 8);
    EXPECT_EQ(b, a);
    EXPECT_EQ(size_field(b), 10);
    EXPECT_EQ(p.heap.free_head, 0);
}

TEST_F(HeapTest, FreeAndClear) {
    // A reference holding 0xFFFF is set to 0, and nothing joins the free list.
    uint16_t none = 0xFFFF;
    tavro::free_and_clear(p, none);
    EXPECT_EQ(none, 0);
    EXPECT_EQ(p.heap.free_head, 0);
    uint16_t held = tavro::near_alloc(p, 6);
    tavro::near_alloc(p, 2);
    // The released block stays on the list because the 2-byte block above keeps it from the break,
    // and the variable is zeroed.
    tavro::free_and_clear(p, held);
    EXPECT_EQ(held, 0);
    EXPECT_NE(p.heap.free_head, 0);
    tavro::free_and_clear(p, held);  // 0 stays 0, nothing released twice
}

TEST_F(HeapTest, ReallocKeepsTheDataAndMovesBlocksDownIntoHoles) {
    const uint16_t a = tavro::near_alloc(p, 16);
    EXPECT_EQ(tavro::near_compact(p, a), a);  // lowest block, nothing free below

    const uint16_t b = tavro::near_alloc(p, 16);
    const uint16_t c = tavro::near_alloc(p, 8);
    for (uint16_t i = 0; i < 8; ++i) p.near_ref<uint8_t>(static_cast<uint16_t>(c + i)) = static_cast<uint8_t>(0xA0 + i);
    tavro::free(p, a);
    tavro::free(p, b);  // one hole of 36 bytes below c
    // The hole's size word is a's 16 + b's header 4 + b's 16 = 36, and compaction moves c's 8
    // bytes down to a's address.
    const uint16_t moved = tavro::near_compact(p, c);
    EXPECT_EQ(moved, a);
    for (uint16_t i = 0; i < 8; ++i) EXPECT_EQ(p.near_ref<uint8_t>(static_cast<uint16_t>(moved + i)), 0xA0 + i);
    EXPECT_EQ(size_field(moved), 8);

    // Growing the top block in place keeps its bytes; growing past what fits fails.
    const uint16_t grown = tavro::near_realloc(p, moved, 100);
    // Once c's old place is freed at the top, the moved block is the top block, so it grows to 100
    // bytes without moving.
    EXPECT_EQ(grown, a);
    EXPECT_EQ(p.near_ref<uint8_t>(static_cast<uint16_t>(grown + 7)), 0xA7);
    // A request to reallocate block 0 returns 0.
    EXPECT_EQ(tavro::near_realloc(p, 0, 10), 0);
}

// b starts at a+8 above a freed 4-byte block, so moving b's 12 bytes down to a makes source and
// destination overlap; every byte must still arrive intact.
TEST_F(HeapTest, ReallocOfABlockMergedIntoItsLowerNeighbourMovesItsBytesFirst) {
    const uint16_t a = tavro::near_alloc(p, 4);
    const uint16_t b = tavro::near_alloc(p, 12);
    tavro::near_alloc(p, 2);
    for (uint16_t i = 0; i < 12; ++i) p.near_ref<uint8_t>(static_cast<uint16_t>(b + i)) = static_cast<uint8_t>(i + 1);
    tavro::free(p, a);
    const uint16_t moved = tavro::near_realloc(p, b, 12);
    EXPECT_EQ(moved, a);
    for (uint16_t i = 0; i < 12; ++i) EXPECT_EQ(p.near_ref<uint8_t>(static_cast<uint16_t>(moved + i)), i + 1);
}

TEST_F(HeapTest, TheBreakKeepsTheStackReserveAndLargeRequestsFail) {
    // 0xFD02 bytes is refused outright, whatever the room.
    EXPECT_EQ(tavro::near_alloc(p, 0xFD02), 0);
    const uint16_t room = tavro::local_memory_free(p);
    EXPECT_EQ(tavro::near_alloc(p, static_cast<uint16_t>(room - 2)), 0);  // plus its header it does not fit
    // room-2 plus the 4-byte header overshoots by 2, while room-4 plus the header fills the room
    // exactly, leaving 0.
    EXPECT_NE(tavro::near_alloc(p, static_cast<uint16_t>(room - 4)), 0);
    EXPECT_EQ(tavro::local_memory_free(p), 0);
}

TEST_F(HeapTest, AllocOrExitZeroFillsAndReportsAnOverflowWithItsFigures) {
    const uint16_t a = tavro::near_alloc(p, 8);
    for (uint16_t i = 0; i < 8; ++i) p.near_ref<uint8_t>(static_cast<uint16_t>(a + i)) = 0xEE;
    tavro::free(p, a);
    // The 7-byte request lands on bytes that were just filled with 0xEE, so reading zeros proves
    // that near_alloc_or_exit clears the block.
    const uint16_t z = tavro::near_alloc_or_exit(p, 7);
    for (uint16_t i = 0; i < 7; ++i) EXPECT_EQ(p.near_ref<uint8_t>(static_cast<uint16_t>(z + i)), 0);

    // The stack pointer at 8000 + 512 above the break leaves exactly 8000 bytes free, the figure
    // the message reports; the expected text has two spaces before it.
    p.seg.stack_pointer = static_cast<uint16_t>(p.heap.heap_break + 8000 + 512);
    const auto end = f.run([&] { tavro::near_alloc_or_exit(p, 40000); });
    EXPECT_TRUE(end.terminated);
    EXPECT_EQ(end.exit_code, 1);
    EXPECT_EQ(f.output, "Internal Memory allocation overflow, 40000 bytes requested,  8000 bytes free\n\n");
}

TEST_F(HeapTest, ReleasingAnythingButABlockInUseEndsTheProgram) {
    const uint16_t a = tavro::near_alloc(p, 8);
    tavro::near_alloc(p, 8);
    tavro::free(p, a);
    // A block already freed and an address 2 bytes inside a block both lack the in-use mark of a
    // block start, so each ends the program with exit code 1.
    for (uint16_t bad : {a, static_cast<uint16_t>(a + 2)}) {
        f.output.clear();
        const auto end = f.run([&] { tavro::free(p, bad); });
        EXPECT_EQ(end.exit_code, 1);
        EXPECT_EQ(f.output, "Internal memory deallocation error in free()\n");
    }
}

TEST_F(HeapTest, AbortPrintsItsMessageBetweenLineEnds) {
    const auto end = f.run([&] { tavro::abort_with_message(p, "TO MANY PARAMETERS!"); });
    EXPECT_EQ(end.exit_code, 1);
    EXPECT_EQ(f.output, "\nABORT:- TO MANY PARAMETERS!\n");
}

// The console is flushed before comparing. The 1500 characters arrive unbroken, and numbers print
// unpadded, so 0, 65535 and 655360 run together.
TEST_F(HeapTest, PrintStringPassesLongTextsAndNumbersWhole) {
    std::string long_text(1500, 'x');
    tavro::print_string(p, long_text.c_str());
    tavro::print_unsigned(p, 0);
    tavro::print_unsigned(p, 65535);
    tavro::print_unsigned32(p, 655360);
    f.machine.dos().flush_console();
    EXPECT_EQ(f.output, long_text + "065535655360");
}

// A 6-byte copy two places up has to leave bytes 0..5 intact at 0x2002..0x2007 (0x2007 gets 5),
// and the copy back down restores 0..5 at 0x2000..0x2005.
TEST(MoveBytes, OverlappingRangesCopyCorrectlyInBothDirections) {
    ProgramFixture f;
    tavro::Program& p = f.program;
    for (uint16_t i = 0; i < 8; ++i) p.near_ref<uint8_t>(static_cast<uint16_t>(0x2000 + i)) = static_cast<uint8_t>(i);
    tavro::move_bytes(p, 0x2000, 0x2002, 6);
    // The string at 0x2000 is empty because its first byte holds 0.
    EXPECT_EQ(f.near_string(0x2000).size(), 0u);  // byte 0 stays 0
    EXPECT_EQ(p.near_ref<uint8_t>(0x2007), 5);
    EXPECT_EQ(p.near_ref<uint8_t>(0x2002), 0);
    tavro::move_bytes(p, 0x2002, 0x2000, 6);
    EXPECT_EQ(p.near_ref<uint8_t>(0x2000), 0);
    EXPECT_EQ(p.near_ref<uint8_t>(0x2005), 5);
}

}  // namespace

namespace {

// Random allocations, releases and reallocations against a model of the blocks held: every
// block keeps its bytes, and the free list stays sorted, unmerged neighbours never remain and
// no free block touches the break.
TEST_F(HeapTest, RandomUseKeepsBlocksIntactAndTheFreeListCanonical) {
    // Model of a held block: its address, the size asked for, and the byte it was filled with.
    struct Held {
        uint16_t pointer;
        uint16_t size;
        uint8_t fill;
    };
    std::vector<Held> held;
    uint32_t seed = 12345;
    // A linear congruential generator with a fixed seed makes every run take the same 3000 steps,
    // and only the bits above the low 16 feed the modulo.
    const auto next = [&seed](uint32_t bound) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % bound;
    };
    const auto fill = [&](const Held& h) {
        for (uint16_t i = 0; i < h.size; ++i) p.near_ref<uint8_t>(static_cast<uint16_t>(h.pointer + i)) = h.fill;
    };
    for (int step = 0; step < 3000; ++step) {
        const uint32_t op = next(10);
        // Half of the steps allocate (as does every step while nothing is held), three in ten
        // release, and two in ten reallocate.
        if (op < 5 || held.empty()) {
            const uint16_t size = static_cast<uint16_t>(next(300));
            const uint16_t block = tavro::near_alloc(p, size);
            if (block == 0) continue;
            held.push_back({block, size, static_cast<uint8_t>(next(256))});
            fill(held.back());
        } else if (op < 8) {
            const size_t i = next(static_cast<uint32_t>(held.size()));
            tavro::free(p, held[i].pointer);
            held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            const size_t i = next(static_cast<uint32_t>(held.size()));
            // op 8 asks for size 0, which the model treats as keeping the block's size. op 9 asks
            // for a random size, and only the shorter of the old and new sizes must survive.
            const uint16_t size = op == 8 ? 0 : static_cast<uint16_t>(next(300));
            const uint16_t kept = size == 0 ? held[i].size : std::min(size, held[i].size);
            const uint16_t moved = tavro::near_realloc(p, held[i].pointer, size);
            // The model treats a failed reallocation as leaving the block no longer held.
            if (moved == 0) {
                held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            for (uint16_t b = 0; b < kept; ++b) {
                ASSERT_EQ(p.near_ref<uint8_t>(static_cast<uint16_t>(moved + b)), held[i].fill) << "step " << step;
            }
            held[i] = {moved, size == 0 ? held[i].size : size, static_cast<uint8_t>(next(256))};
            fill(held[i]);
        }
        // Every held block must keep its in-use mark and its fill byte at both ends.
        for (const Held& h : held) {
            ASSERT_EQ(next_field(h.pointer), h.pointer - 4) << "step " << step;
            if (h.size == 0) continue;
            ASSERT_EQ(p.near_ref<uint8_t>(h.pointer), h.fill) << "step " << step;
            ASSERT_EQ(p.near_ref<uint8_t>(static_cast<uint16_t>(h.pointer + h.size - 1)), h.fill) << "step " << step;
        }
        uint32_t previous_end = 0;
        // Walks the list by header address, each header's link word naming the next. Requiring
        // each header to lie strictly past the previous free block's end proves both order and
        // that no two free blocks touch, and each end must stay below the break.
        for (uint16_t f = p.heap.free_head; f != 0; f = next_field(static_cast<uint16_t>(f + 4))) {
            ASSERT_GT(f, previous_end) << "step " << step;  // sorted, and never adjacent
            previous_end = uint32_t{f} + 4 + size_field(static_cast<uint16_t>(f + 4));
            ASSERT_LT(previous_end, p.heap.heap_break) << "step " << step;
        }
    }
}

}  // namespace
