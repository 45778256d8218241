/*
 * Checks that the machine's timer gives a program one steady clock built from the PIT counter and
 * the BIOS tick count. ManualClock lets a test set the host count the timer reads by changing a
 * single variable. ProgramClock reads time the way a DOS program would: it latches counter 0 and
 * reads the tick words at 0x40:6C and 0x40:6E with interrupts off. It also waits across midnight
 * by comparing tick bytes. Tests either drive that variable or rely on the headless machine's own
 * clock.
 */
#include <memory>

#include <gtest/gtest.h>

#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/timer.h"

namespace {

class ManualClock : public pc::Clock {
public:
    // Holds a reference, so the variable must outlive the machine that reads it; each test
    // advances it directly.
    explicit ManualClock(uint64_t& now) : now_(now) {}
    uint64_t read() override { return now_; }
private:
    uint64_t& now_;
};

constexpr uint64_t kHundredth = 11931;
constexpr uint64_t kDay = 103090752000ull;  // counts in 86,400 seconds

// The program's clock: 48 bits of PIT input counts, read as it reads them.
struct ProgramClock {
    pc::Machine& m;
    bool set_up = false;

    uint64_t now() {
        // The first call reprograms counter 0 with a reload of 0 (65536 counts) and adds one to
        // the tick count, once per ProgramClock.
        if (!set_up) {
            m.disable_interrupts();
            m.out8(0x43, 0x34);
            m.out8(0x40, 0);
            m.out8(0x40, 0);
            const uint32_t ticks = m.peek16(0x40, 0x6C) | (m.peek16(0x40, 0x6E) << 16);
            m.poke16(0x40, 0x6C, static_cast<uint16_t>(ticks + 1));
            m.poke16(0x40, 0x6E, static_cast<uint16_t>((ticks + 1) >> 16));
            m.enable_interrupts();
            set_up = true;
        }
        m.disable_interrupts();
        // Latch command for counter 0, so both bytes read next belong to one count.
        m.out8(0x43, 0x04);
        const uint16_t count = static_cast<uint16_t>(m.in8(0x40) | (m.in8(0x40) << 8));
        const uint16_t middle = m.peek16(0x40, 0x6C);
        const uint16_t high = m.peek16(0x40, 0x6E);
        m.enable_interrupts();
        // The counter counts down, so 0 - count is the counts elapsed in the current tick: a count
        // of 65000 gives 536.
        return (static_cast<uint64_t>(high) << 32) | (static_cast<uint64_t>(middle) << 16) |
               static_cast<uint16_t>(0 - count);
    }

    // Waits until t + n hundredths as the viewer does, midnight included; false if it never ends.
    bool wait(uint64_t t, uint16_t n, uint64_t& clock, uint64_t step, int& rounds) {
        uint64_t target = t + n * kHundredth;
        if (target >= kDay) target -= kDay;
        for (rounds = 0; rounds < 1000000; ++rounds) {
            clock += step;
            const uint64_t c = now();
            // Compares only bits 32..39, the low byte of the tick high word, which reaches 0x18
            // late in the day. Target byte 0 with clock byte 0x18 gives -0x18: the target has
            // wrapped past midnight and is not reached yet. A result of +0x18 means the clock has
            // wrapped and the target is passed.
            const auto d = static_cast<int8_t>(static_cast<uint8_t>(target >> 32) - static_cast<uint8_t>(c >> 32));
            bool reached;
            if (d == 0) reached = (c & 0xFFFFFFFFFFFFull) >= target;
            else if (d > 0) reached = d == 0x18;
            else reached = d != -0x18;
            if (reached) return true;
        }
        return false;
    }
};

TEST(Timer, CounterAndTickCountMakeOneSteadyClock) {
    uint64_t clock = 5 * 3600ull * pc::kPitHz + 12345;
    pc::Machine m;
    m.timer().set_clock(std::make_unique<ManualClock>(clock));
    EXPECT_EQ(m.peek16(0x40, 0x6C) | (m.peek16(0x40, 0x6E) << 16), clock / 65536) << "ticks since midnight";
    ProgramClock pc_clock{m};
    uint64_t previous = pc_clock.now();
    const uint64_t start_clock = clock;
    for (int i = 0; i < 3000; ++i) {
        clock += 997;  // crosses many tick edges at varied phases
        const uint64_t t = pc_clock.now();
        ASSERT_GT(t, previous) << i;
        // Each read advances by exactly the 997 counts the clock moved, with no jump or repeat at
        // a tick edge.
        ASSERT_EQ(t - previous, 997u) << i;
        previous = t;
    }
    EXPECT_EQ(clock - start_clock, 3000u * 997u);
}

TEST(Timer, TickCountWrapsAtMidnightAndSetsTheFlag) {
    uint64_t clock = (pc::kTicksPerDay - 2) * 65536ull;
    pc::Machine m;
    m.timer().set_clock(std::make_unique<ManualClock>(clock));
    EXPECT_EQ(m.peek16(0x40, 0x6C) | (m.peek16(0x40, 0x6E) << 16), pc::kTicksPerDay - 2);
    EXPECT_EQ(m.peek8(0x40, 0x70), 0);
    // Three ticks from two before the end of the day land on tick 1 of the next day.
    clock += 3 * 65536ull;
    EXPECT_EQ(m.peek16(0x40, 0x6C) | (m.peek16(0x40, 0x6E) << 16), 1u);
    EXPECT_EQ(m.peek8(0x40, 0x70), 1);
}

TEST(Timer, AWaitAcrossMidnightEndsOnTime) {
    // Two seconds before midnight, wait five seconds.
    uint64_t clock = kDay - 2 * pc::kPitHz;
    pc::Machine m;
    m.timer().set_clock(std::make_unique<ManualClock>(clock));
    ProgramClock pc_clock{m};
    const uint64_t t = pc_clock.now();
    const uint64_t started = clock;
    int rounds = 0;
    ASSERT_TRUE(pc_clock.wait(t, 500, clock, kHundredth / 4, rounds));
    const uint64_t waited = clock - started;
    // The BIOS day is 0x1800B0 ticks, 0xA00 counts shorter than the 86,400 seconds the viewer
    // subtracts, so a wait across midnight may end up to that much early.
    EXPECT_GE(waited, 500 * kHundredth - 0xA00);
    // The clock moves a quarter hundredth per round, so the wait ends within one hundredth of the
    // target.
    EXPECT_LT(waited, 501 * kHundredth);
}

TEST(Timer, HeadlessClockMovesAtEachReadSoWaitsEndAtOnce) {
    pc::Machine m;  // virtual clock
    ProgramClock pc_clock{m};
    const uint64_t t = pc_clock.now();
    uint64_t unused = 0;
    int rounds = 0;
    // The step is 0, so only reads move the headless clock; the round limit checks that the wait
    // still ends.
    ASSERT_TRUE(pc_clock.wait(t, 6000, unused, 0, rounds));  // a minute
    EXPECT_LT(rounds, 100000);
    pc::Machine again;
    ProgramClock second{again};
    EXPECT_EQ(second.now(), t) << "headless runs repeat exactly";
}

TEST(Timer, ReadingTheTimerIsWorkNotAWaitForAKey) {
    pc::Machine m;
    std::vector<pc::ScriptKey> keys(1);
    keys[0].scan = 0x1E;
    keys[0].character = 'a';
    m.keyboard().set_script(keys);
    ProgramClock pc_clock{m};
    for (int i = 0; i < 200; ++i) {
        // Head equals tail: the scripted key is not delivered while the program only reads the
        // timer.
        ASSERT_EQ(m.peek16(0x40, 0x1A), m.peek16(0x40, 0x1C)) << i;
        pc_clock.now();
    }
    // The tick count alone (no latch) counts as well.
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(m.peek16(0x40, 0x1A), m.peek16(0x40, 0x1C)) << i;
        m.peek16(0x40, 0x6C);
    }
}

}  // namespace
