#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/timer.h"

namespace {

class RecordingHost : public pc::Host {
public:
    void poll(bool waiting) override {
        ++polls;
        if (waiting) ++waiting_polls;
    }
    bool interactive() const override { return interactive_host; }
    int polls = 0;
    int waiting_polls = 0;
    bool interactive_host = false;
};

class ManualClock : public pc::Clock {
public:
    explicit ManualClock(uint64_t& now) : now_(now) {}
    uint64_t read() override { return now_; }
private:
    uint64_t& now_;
};

// How the program looks at the keyboard: compare the BIOS head and tail words.
bool program_sees_key(pc::Machine& m) { return m.peek16(0x40, 0x1A) != m.peek16(0x40, 0x1C); }

uint16_t take_key(pc::Machine& m) {
    pc::Regs r;
    r.ax = 0x0000;
    m.int16(r);
    return r.ax;
}

// Scripted keys as the host hands them over: typed at a wait, or `after` hundredths of a second
// after the key before.
pc::ScriptKey key(uint8_t scan, uint8_t character) { return {scan, character}; }
pc::ScriptKey timed_key(uint8_t scan, uint8_t character, uint32_t after) { return {scan, character, after, true}; }

TEST(KeyboardRing, SixteenWordsHoldFifteenKeysAndWrap) {
    pc::Machine m;
    pc::Keyboard& kb = m.keyboard();
    EXPECT_EQ(m.peek16(0x40, 0x80), 0x1E);
    EXPECT_EQ(m.peek16(0x40, 0x82), 0x3E);
    for (int round = 0; round < 3; ++round) {
        for (uint8_t i = 0; i < 15; ++i) EXPECT_TRUE(kb.push(0x10 + i, 'a' + i)) << int(i);
        EXPECT_FALSE(kb.push(0x01, 0x1B)) << "the sixteenth key does not fit";
        EXPECT_EQ(kb.pending(), 15u);
        for (uint8_t i = 0; i < 15; ++i) EXPECT_EQ(take_key(m), ((0x10 + i) << 8) | ('a' + i));
        EXPECT_TRUE(kb.empty());
        kb.push(0x39, ' ');  // shift the ring's phase so the next round wraps elsewhere
        take_key(m);
    }
    const uint16_t head = m.peek16(0x40, 0x1A);
    EXPECT_GE(head, 0x1E);
    EXPECT_LT(head, 0x3E);
}

TEST(KeyboardRing, Function01PeeksWithoutRemoving) {
    pc::Machine m;
    pc::Regs r;
    r.ax = 0x0100;
    m.int16(r);
    EXPECT_TRUE(r.zero);
    m.keyboard().push(0x48, 0);
    r.ax = 0x0100;
    m.int16(r);
    EXPECT_FALSE(r.zero);
    EXPECT_EQ(r.ax, 0x4800);
    EXPECT_EQ(m.keyboard().pending(), 1u);
    EXPECT_EQ(take_key(m), 0x4800);
    EXPECT_TRUE(m.keyboard().empty());
}

TEST(KeyboardIdle, KeysAreTypedOnlyWhileTheProgramWaits) {
    pc::Machine m;
    RecordingHost host;
    m.set_host(&host);
    m.keyboard().set_script({key(0x1E, 'a'), key(0x30, 'b')});

    // A slide show glancing at the keyboard between pieces of work is never fed.
    for (int i = 0; i < 100; ++i) {
        EXPECT_FALSE(program_sees_key(m));
        m.note_activity();
    }
    EXPECT_EQ(host.waiting_polls, 0);
    EXPECT_EQ(host.polls, 200) << "each head and tail read is a poll the host hears of";

    // Polling again and again with nothing in between: the next key arrives.
    int polls = 0;
    while (!program_sees_key(m)) ASSERT_LT(++polls, 20);
    EXPECT_GE(polls, 2);
    EXPECT_EQ(take_key(m), 0x1E00 | 'a');
    EXPECT_GT(host.waiting_polls, 0);

    // Display memory and port accesses count as work too.
    for (int i = 0; i < 50; ++i) {
        EXPECT_FALSE(program_sees_key(m));
        m.in8(0x3DA);
    }
    while (!program_sees_key(m)) {}
    EXPECT_EQ(take_key(m), 0x3000 | 'b');

    // Script used up, nobody at the keyboard: ESC, so the run ends through the program's own paths.
    while (!program_sees_key(m)) {}
    EXPECT_EQ(take_key(m), 0x011B);
}

TEST(KeyboardIdle, AnInteractiveHostGetsNoEscape) {
    pc::Machine m;
    RecordingHost host;
    host.interactive_host = true;
    m.set_host(&host);
    for (int i = 0; i < 50; ++i) EXPECT_FALSE(program_sees_key(m));
    EXPECT_GT(host.waiting_polls, 40) << "the host is told to idle while the program waits";
}

TEST(KeyboardIdle, Function00WaitsForTheScript) {
    pc::Machine m;
    m.keyboard().set_script({key(0x2D, 'x')});
    EXPECT_EQ(take_key(m), 0x2D00 | 'x');
    EXPECT_EQ(take_key(m), 0x011B);
}

TEST(KeyboardIdle, TimedKeysFollowTheClock) {
    uint64_t now = 1000000;
    pc::Machine m;
    m.timer().set_clock(std::make_unique<ManualClock>(now));
    m.keyboard().set_script({timed_key(0x39, ' ', 50), key(0x1C, 0x0D)});
    const uint64_t start = now;

    // Busy polls (a slide show's wait) get the timed key once its time has come, not before.
    now = start + pc::kPitHz * 49 / 100;
    for (int i = 0; i < 10; ++i) {
        EXPECT_FALSE(program_sees_key(m));
        m.note_activity();
    }
    now = start + pc::kPitHz / 2;
    ASSERT_TRUE(program_sees_key(m));
    EXPECT_EQ(take_key(m), 0x3920);
    // The next, untimed key still waits for the program to wait.
    for (int i = 0; i < 10; ++i) {
        EXPECT_FALSE(program_sees_key(m));
        m.note_activity();
    }
}

// A timed wait reads the timer and glances at the keyboard, nothing else: the host is told the
// program waits (a window sleeps then); reads between pieces of work are not a wait.
TEST(TimerIdle, ATimedWaitLetsTheHostSleep) {
    for (const bool working : {false, true}) {
        SCOPED_TRACE(working ? "working between reads" : "only waiting");
        pc::Machine m;
        RecordingHost host;
        host.interactive_host = true;
        m.set_host(&host);
        for (int i = 0; i < 200; ++i) {
            program_sees_key(m);
            m.out8(0x43, 0x04);
            m.in8(0x40);
            m.in8(0x40);
            if (working)
                for (int j = 0; j < 40; ++j) m.note_activity();
        }
        if (working)
            EXPECT_EQ(host.waiting_polls, 0);
        else
            EXPECT_GT(host.waiting_polls, 150);
    }
}

TEST(KeyboardIdle, ATimedKeyReachesASlideShowThatNeverReadsTheTime) {
    pc::Machine m;  // headless: virtual clock
    m.keyboard().set_script({timed_key(0x01, 0x1B, 50)});
    // Between glances the program only draws: the clock is never read, yet the key must come.
    int glances = 0;
    while (!program_sees_key(m) && glances < 100) {
        m.note_activity();
        ++glances;
    }
    // Each poll that finds the clock where it was counts as one tick (of 18.2 a second); a look
    // at the ring reads both its head and its tail.
    EXPECT_GE(glances, 4);
    ASSERT_LT(glances, 100);
    EXPECT_EQ(take_key(m), 0x011B);
}

TEST(KeyboardIdle, ATimedKeyMovesAVirtualClockWhenTheProgramWaits) {
    pc::Machine m;  // headless: virtual clock
    m.keyboard().set_script({timed_key(0x10, 'q', 1000)});
    const uint64_t before = m.timer().clock().peek();
    EXPECT_EQ(take_key(m), 0x1000 | 'q');
    EXPECT_GE(m.timer().clock().peek() - before, 10ull * pc::kPitHz);
}

}  // namespace
