/*
 * Checks the far-memory allocator by reading the DOS memory control blocks it leaves in the
 * emulated machine's memory. Each block's header is read straight from the paragraph below its
 * data segment, so the chain's layout can be checked apart from the allocator's own bookkeeping.
 * The tests cover where the first allocation finds the arena, splitting, merging and exact fits,
 * rounding of byte requests, growth and compaction, the overflow messages and exit code, and far
 * pointers and copies. A seeded random run checks the chain and the data after each step.
 */
#include "viewer/runtime/far_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "pc/dos/dos.h"
#include "viewer/program_fixture.h"

namespace {

using tavro_test::ProgramFixture;

// One memory control block header: type 'M' for a middle block or 'Z' for the last one, owning PSP
// segment (0 when free), and size in paragraphs, not counting the header.
struct Mcb {
    uint8_t type;
    uint16_t owner;
    uint16_t size;
};

struct FarTest : ::testing::Test {
    ProgramFixture f;
    tavro::Program& p = f.program;

    // The header sits one paragraph below the data segment: type at byte 0, owner at byte 1 and
    // size at byte 3.
    Mcb header_of(uint16_t data_segment) {
        const uint16_t h = static_cast<uint16_t>(data_segment - 1);
        return {f.machine.peek8(h, 0), f.machine.peek16(h, 1), f.machine.peek16(h, 3)};
    }
    // Free paragraphs left in the arena after `first` is allocated.
    uint16_t free_after_first(uint16_t& first, uint16_t n) {
        // The first allocation is what locates the arena, so largest_far_free only reports a real
        // figure after this call.
        first = tavro::far_alloc(p, n);
        return tavro::largest_far_free(p);
    }
};

TEST_F(FarTest, TheFirstAllocationFindsTheArenaRightAboveTheProgram) {
    EXPECT_EQ(tavro::largest_far_free(p), 0);  // nothing known before the first allocation
    const uint16_t a = tavro::far_alloc(p, 10);
    const Mcb program = header_of(f.psp);
    // The program's own block has its header at psp - 1, so the next header, and the arena, starts
    // at psp + size.
    EXPECT_EQ(p.far.arena_start, f.psp + program.size);
    EXPECT_EQ(a, p.far.arena_start + 1);
    const Mcb h = header_of(a);
    EXPECT_EQ(h.type, 'M');
    EXPECT_EQ(h.owner, f.psp);
    EXPECT_EQ(h.size, 10);
    // Ten data paragraphs from a put the next header at a + 10, and header_of(a + 11) reads it.
    EXPECT_EQ(header_of(a + 11).size, tavro::largest_far_free(p));  // the rest stays free
    EXPECT_EQ(header_of(a + 11).owner, 0);
    // The high-water mark is the first paragraph after the highest block handed out.
    EXPECT_EQ(p.far.high_water, a + 10);
}

TEST_F(FarTest, ExactFitsSplitsAndMerges) {
    const uint16_t a = tavro::far_alloc(p, 4);
    const uint16_t b = tavro::far_alloc(p, 5);
    const uint16_t c = tavro::far_alloc(p, 6);
    // guard stops c's block from merging with the arena's free rest when c is released, so the
    // merged sizes checked below are exact.
    const uint16_t guard = tavro::far_alloc(p, 1);
    ASSERT_EQ(b, a + 5);
    ASSERT_EQ(c, b + 6);

    // Releasing two neighbours, in either order, leaves one block of both sizes plus a header.
    tavro::far_free(p, b);
    tavro::far_free(p, a);
    EXPECT_EQ(header_of(a).owner, 0);
    // Merging 4 and 5 also takes in b's header: 4 + 5 + 1 = 10.
    EXPECT_EQ(header_of(a).size, 4 + 5 + 1);
    const uint16_t again = tavro::far_alloc(p, 10);  // exact fit: no new header
    EXPECT_EQ(again, a);
    EXPECT_EQ(header_of(c).owner, f.psp);
    EXPECT_EQ(header_of(c).size, 6);

    tavro::far_free(p, again);
    // n + 1 paragraphs asked for n: a bare header of size 0 is left, merged at the next release.
    const uint16_t nine = tavro::far_alloc(p, 9);
    EXPECT_EQ(nine, a);
    EXPECT_EQ(header_of(a + 10).size, 0);
    EXPECT_EQ(header_of(a + 10).owner, 0);
    tavro::far_free(p, c);
    // Releasing c merges it into that empty block: 0 + 6 data + c's 1 header.
    EXPECT_EQ(header_of(a + 10).size, 0 + 6 + 1);
    EXPECT_EQ(header_of(guard).owner, f.psp);
}

TEST_F(FarTest, ByteRequestsRoundUpToParagraphs) {
    const uint16_t small = tavro::far_alloc_bytes(p, 17);
    EXPECT_EQ(header_of(small).size, 2);
    // 0xFFFF bytes round up to 0x1000 paragraphs, so the rounding must not wrap at 16 bits.
    const uint16_t whole = tavro::far_alloc_bytes(p, 0xFFFF);
    EXPECT_EQ(header_of(whole).size, 0x1000);
    // 0xFFF0 is an exact multiple of 16, so no extra paragraph is added.
    EXPECT_EQ(header_of(tavro::far_alloc_bytes(p, 0xFFF0)).size, 0x0FFF);
}

TEST_F(FarTest, FreeAndClear) {
    uint16_t none = 0xFFFF;
    // The variable reads 0 after the call whatever value it held.
    tavro::far_free_and_clear(p, none);
    EXPECT_EQ(none, 0);
    uint16_t held = tavro::far_alloc(p, 3);
    // This block stops the released three paragraphs from merging with the free rest, so the next
    // request for 3 is an exact fit at the arena's first block.
    tavro::far_alloc(p, 1);
    tavro::far_free_and_clear(p, held);
    EXPECT_EQ(held, 0);
    EXPECT_EQ(tavro::far_alloc(p, 3), p.far.arena_start + 1);
}

TEST_F(FarTest, ReallocGrowsInPlaceOrMovesDownKeepingTheData) {
    const uint16_t a = tavro::far_alloc(p, 2);
    const uint16_t b = tavro::far_alloc(p, 2);
    uint8_t* bytes = tavro::far_ptr(p, b, 0, 32);
    ASSERT_NE(bytes, nullptr);
    for (int i = 0; i < 32; ++i) bytes[i] = static_cast<uint8_t>(i + 1);

    // Free space right behind b: same segment, bytes kept.
    EXPECT_EQ(tavro::far_realloc(p, b, 40), b);
    EXPECT_EQ(header_of(b).size, 40);
    EXPECT_EQ(tavro::far_ptr(p, b, 0, 32)[31], 32);

    // A hole below after a is released: compaction moves b down into it.
    tavro::far_free(p, a);
    // Releasing a leaves a hole below b, and compaction moves b down so that it starts at a's old
    // segment.
    const uint16_t moved = tavro::far_compact(p, b);
    EXPECT_EQ(moved, a);
    EXPECT_EQ(header_of(moved).size, 40);
    const uint8_t* kept = tavro::far_ptr(p, moved, 0, 32);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(kept[i], i + 1);
    // Segment 0 gives 0 from both compaction and reallocation.
    EXPECT_EQ(tavro::far_compact(p, 0), 0);
    EXPECT_EQ(tavro::far_realloc(p, 0, 5), 0);
}

TEST_F(FarTest, AllocationOverflowReportsKilobytesRequestedAndFree) {
    uint16_t first = 0;
    const uint16_t largest = free_after_first(first, 1);
    // Leave a largest free block of 30,000 paragraphs: 468.75 KB, reported as 468.
    ASSERT_NE(tavro::far_alloc(p, static_cast<uint16_t>(largest - 30000 - 1)), 0);
    ASSERT_EQ(tavro::largest_far_free(p), 30000);
    const auto end = f.run([&] { tavro::far_alloc_or_exit(p, 40000); });
    EXPECT_TRUE(end.terminated);
    EXPECT_EQ(end.exit_code, 1);
    // 40000 paragraphs × 16 = 640000 bytes = 625 KB, and 30000 × 16 = 480000 bytes = 468.75 KB,
    // printed as 468.
    EXPECT_EQ(f.output, "External Memory allocation overflow, 625k requested,  468k free\n\n");
}

TEST_F(FarTest, SmallFailingRequestsRoundTheirKilobytesUp) {
    uint16_t first = 0;
    const uint16_t largest = free_after_first(first, 1);
    ASSERT_NE(tavro::far_alloc(p, static_cast<uint16_t>(largest - 50 - 1)), 0);
    EXPECT_EQ(tavro::far_alloc(p, 100), 0);
    const uint16_t mark = p.far.high_water;
    const auto end = f.run([&] { tavro::far_alloc_or_exit(p, 100); });
    EXPECT_EQ(end.exit_code, 1);
    // 100 paragraphs is 1600 bytes, about 1.56 KB, printed as 2. The 50 free paragraphs, 800
    // bytes, print as 0.
    EXPECT_EQ(f.output, "External Memory allocation overflow, 2k requested,  0k free\n\n");
    // A failed request leaves the high-water mark where it was.
    EXPECT_EQ(p.far.high_water, mark);
}

TEST_F(FarTest, ReallocationOverflowReleasesTheBlockAndReports) {
    const uint16_t a = tavro::far_alloc(p, 64);
    const auto end = f.run([&] { tavro::far_realloc_or_exit(p, a, 0xFFFF); });
    EXPECT_EQ(end.exit_code, 1);
    // 0xFFFF paragraphs is just under 1024 KB and prints as 1024. The check only looks at the
    // start of the message.
    EXPECT_EQ(f.output.rfind("External Memory reallocation overflow, 1024k requested,  ", 0), 0u);
    EXPECT_EQ(header_of(a).owner, 0);
}

TEST_F(FarTest, ArenaIsRetriedWhileDosRefusesAndABrokenChainEndsTheWalk) {
    pc::Dos& dos = f.machine.dos();
    // DOS refuses the request and reports in bx the largest block it could give.
    const pc::DosResult probe = dos.allocate_48(0xFFFF);
    ASSERT_FALSE(probe.ok);
    const pc::DosResult all = dos.allocate_48(probe.bx);
    ASSERT_TRUE(all.ok);
    // With every DOS paragraph taken, the arena cannot be found: far_alloc returns 0 and
    // arena_start stays 0.
    EXPECT_EQ(tavro::far_alloc(p, 1), 0);
    EXPECT_EQ(p.far.arena_start, 0);
    dos.free_49(all.value);
    // Once DOS has room again, the next allocation looks for the arena again.
    const uint16_t a = tavro::far_alloc(p, 1);
    EXPECT_NE(a, 0);

    // A one-paragraph block at a puts the free rest's header at a + 1. A type byte that is neither
    // 'M' nor 'Z' makes the walk fail.
    f.machine.poke8(static_cast<uint16_t>(a + 1), 0, 'X');  // the free rest's header
    EXPECT_EQ(tavro::far_alloc(p, 1), 0);
}

TEST_F(FarTest, FarPointersStayInsideTheirBlock) {
    // 0x1100 paragraphs is 0x11000 bytes, so a valid offset plus length may run up to 0x11000.
    const uint16_t a = tavro::far_alloc(p, 0x1100);  // more than 64 KB
    EXPECT_NE(tavro::far_ptr(p, a, 0, 0x11000), nullptr);
    EXPECT_NE(tavro::far_ptr(p, a, 0x10FFF, 1), nullptr);
    EXPECT_EQ(tavro::far_ptr(p, a, 0x10FFF, 2), nullptr);
    // offset + length would wrap past 32 bits here, and the range check still refuses it.
    EXPECT_EQ(tavro::far_ptr(p, a, 0xFFFFFFFFu, 2), nullptr);
    EXPECT_EQ(tavro::far_ptr(p, 0, 0, 1), nullptr);
    // Segment 0xB800 is not an allocated block, so no pointer is given for it.
    EXPECT_EQ(tavro::far_ptr(p, 0xB800, 0, 1), nullptr);
}

TEST_F(FarTest, CopiesRunLowToHighAndReachDisplayMemory) {
    // 0x1002 paragraphs is 0x10020 bytes, more than one 64 KB segment, so the copy must cross a
    // segment boundary.
    const uint16_t a = tavro::far_alloc(p, 0x1002);
    const uint16_t b = tavro::far_alloc(p, 0x1002);
    uint8_t* src = tavro::far_ptr(p, a, 0, 0x10020);
    for (uint32_t i = 0; i < 0x10020; ++i) src[i] = static_cast<uint8_t>(i * 7);
    tavro::copy_paragraphs(p, a, b, 0x1002);
    EXPECT_EQ(std::memcmp(tavro::far_ptr(p, b, 0, 0x10020), src, 0x10020), 0);

    // Overlapping, destination above the source: low-to-high repeats the first paragraph.
    tavro::copy_paragraphs(p, a, static_cast<uint16_t>(a + 1), 2);
    EXPECT_EQ(src[16], src[0]);
    EXPECT_EQ(src[32], src[0]);

    // Text memory of the start display: far to near to far through B800.
    p.near_ref<uint8_t>(0x2000) = 'H';
    p.near_ref<uint8_t>(0x2001) = 0x1E;
    tavro::copy_near_to_far(p, 0xB800, 0, 0x2000, 2);
    EXPECT_EQ(f.machine.peek8(0xB800, 0), 'H');
    tavro::copy_far_to_near(p, 0xB800, 0, 0x2100, 2);
    EXPECT_EQ(p.near_ref<uint8_t>(0x2101), 0x1E);
}

}  // namespace

namespace {

// Random allocations, releases and reallocations against a model of the blocks held: data
// survives moves, the chain stays walkable to its last block, every held block keeps its owner
// and size, and after a release no two free blocks are neighbours.
TEST_F(FarTest, RandomUseKeepsTheChainSoundAndTheDataInPlace) {
    struct Held {
        uint16_t segment;
        uint16_t paragraphs;
        uint8_t fill;
    };
    std::vector<Held> held;
    // The fixed seed makes each run repeat the same steps, so a failing step number can be
    // reproduced.
    uint32_t seed = 99;
    const auto next = [&seed](uint32_t bound) {
        seed = seed * 1103515245u + 12345u;
        // Returns the generator's upper bits, which vary more than its low bits.
        return (seed >> 16) % bound;
    };
    const auto fill = [&](const Held& h) {
        std::memset(tavro::far_ptr(p, h.segment, 0, h.paragraphs * 16u), h.fill, h.paragraphs * 16u);
    };
    for (int step = 0; step < 1500; ++step) {
        // Values 0–4 allocate (so do all values while nothing is held), 5–7 release, 8 reallocates
        // to size 0, and 9 reallocates to a random size.
        const uint32_t op = next(10);
        bool released = false;
        if (op < 5 || held.empty()) {
            const uint16_t n = static_cast<uint16_t>(1 + next(3000));
            const uint16_t s = tavro::far_alloc(p, n);
            // When the arena is full the step is skipped and the model stays as it was.
            if (s == 0) continue;
            held.push_back({s, n, static_cast<uint8_t>(next(256))});
            fill(held.back());
        } else if (op < 8) {
            const size_t i = next(static_cast<uint32_t>(held.size()));
            tavro::far_free(p, held[i].segment);
            held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
            released = true;
        } else {
            const size_t i = next(static_cast<uint32_t>(held.size()));
            const uint16_t n = op == 8 ? 0 : static_cast<uint16_t>(1 + next(3000));
            // Size 0 keeps the block's size. Otherwise only the smaller of the old and new sizes
            // is sure to keep its data.
            const uint16_t kept = n == 0 ? held[i].paragraphs : std::min(n, held[i].paragraphs);
            const uint16_t moved = tavro::far_realloc(p, held[i].segment, n);
            if (moved == 0) {
                // The model counts a failed reallocation as a block that is no longer held.
                held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            const uint8_t* bytes = tavro::far_ptr(p, moved, 0, kept * 16u);
            ASSERT_NE(bytes, nullptr);
            // Checks the first byte of each paragraph that was kept.
            for (uint32_t b = 0; b < kept * 16u; b += 16) ASSERT_EQ(bytes[b], held[i].fill) << "step " << step;
            // A fresh fill byte ensures that a stale copy left by a later move is caught.
            held[i] = {moved, n == 0 ? held[i].paragraphs : n, static_cast<uint8_t>(next(256))};
            fill(held[i]);
        }
        for (const Held& h : held) {
            const Mcb m = header_of(h.segment);
            ASSERT_EQ(m.owner, f.psp) << "step " << step;
            ASSERT_EQ(m.size, h.paragraphs) << "step " << step;
            ASSERT_EQ(tavro::far_ptr(p, h.segment, h.paragraphs * 16u - 1, 1)[0], h.fill) << "step " << step;
        }
        uint16_t segment = p.far.arena_start;
        bool previous_free = false;
        for (;;) {
            const Mcb m = header_of(static_cast<uint16_t>(segment + 1));
            ASSERT_TRUE(m.type == 'M' || m.type == 'Z') << "step " << step;
            // Adjacent free blocks are checked only after a release. Allocations and reallocations
            // are allowed to leave them, such as a size-0 header from a split.
            if (released) {
                ASSERT_FALSE(previous_free && m.owner == 0) << "step " << step;
            }
            previous_free = m.owner == 0;
            if (m.type == 'Z') break;
            // The next header follows this one's header paragraph and data.
            segment = static_cast<uint16_t>(segment + 1 + m.size);
        }
    }
}

}  // namespace
