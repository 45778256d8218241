/*
 * Exercises the program's console layer against an emulated PC. It covers key codes and key
 * holding, the Alt+N then Alt+M exit with its memory report, case folding, timed waits, timer
 * reads, the text grid and cursor, standard output, and clearing a text screen. Each test builds a
 * ProgramFixture, which joins a Program to a Machine; keys are pushed into the machine's keyboard
 * buffer before the program's functions are called. KeyAtClock replaces the timer's clock so that
 * every read moves time by a fixed step, and WaitWatcher uses the host poll hook to record where
 * an announced wait ends.
 */
#include "viewer/control/console.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pc/keyboard.h"
#include "pc/timer.h"
#include "viewer/program_fixture.h"
#include "viewer/runtime/files.h"
#include "viewer/runtime/near_heap.h"
#include "viewer/video/video.h"

namespace {

using tavro_test::ProgramFixture;

TEST(Keys, CodesAreTheCharacterOrTheScanCodeAbove0x100) {
    ProgramFixture f;
    struct Case {
        uint8_t scan, character;
        uint16_t code;
    } cases[] = {{0x48, 0, 0x148}, {0x01, 27, 27}, {0x20, 0, 0x120}, {0x1E, 'a', 'a'}, {0x1C, 13, 13}, {0x50, 0, 0x150}};
    for (const Case& c : cases) f.machine.keyboard().push(c.scan, c.character);
    for (const Case& c : cases) EXPECT_EQ(tavro::read_key(f.program), c.code);
    // After every pushed key has been read, the program holds no key of its own.
    EXPECT_FALSE(f.program.console.key_taken);
}

TEST(Keys, KeyWaitingTakesTheKeyOnceAndKeepsIt) {
    ProgramFixture f;
    tavro::Program& p = f.program;
    f.machine.keyboard().push(0x39, ' ');
    EXPECT_TRUE(tavro::key_waiting(p));
    // key_waiting moves the key out of the BIOS buffer into the program's hold, so key_available
    // still reports it and the following read_key consumes it.
    EXPECT_TRUE(f.machine.keyboard().empty());  // out of the BIOS buffer, held by the program
    EXPECT_TRUE(tavro::key_available(p));
    EXPECT_EQ(tavro::read_key(p), ' ');
    EXPECT_FALSE(p.console.key_taken);
}

TEST(Keys, AltNThenAltMEndsTheRunWithTheMemoryReport) {
    ProgramFixture f;
    tavro::Program& p = f.program;
    auto& kb = f.machine.keyboard();
    kb.push(0x31, 0);
    kb.push(0x31, 0);
    kb.push(0x32, 0);
    kb.push(0x31, 0);
    kb.push(0x1E, 'a');
    kb.push(0x32, 0);
    const uint16_t expected[] = {tavro::kKeyAltN, tavro::kKeyAltN, tavro::kKeyAltM, tavro::kKeyAltN, 'a', tavro::kKeyAltM};
    // None of these reads ends the run, so each code comes back as pushed and nothing is printed.
    for (uint16_t code : expected) EXPECT_EQ(tavro::read_key(p), code);
    EXPECT_EQ(f.output, "");

    kb.push(0x31, 0);
    kb.push(0x32, 0);
    EXPECT_EQ(tavro::read_key(p), tavro::kKeyAltN);  // the first key of the sequence is delivered
    // Reading the Alt+M that directly follows the delivered Alt+N ends the run with exit code 1.
    // The output reports the number of bytes that local_memory_free gives.
    const auto end = f.run([&] { tavro::read_key(p); });
    EXPECT_EQ(end.exit_code, 1);
    EXPECT_EQ(f.output, "\n\t" + std::to_string(tavro::local_memory_free(p)) + " bytes of local memory free\n\n");
}

TEST(Keys, Folding) {
    EXPECT_EQ(tavro::fold_lower('A'), 'a');
    EXPECT_EQ(tavro::fold_lower('z'), 'z');
    EXPECT_EQ(tavro::fold_lower('['), '[');
    EXPECT_EQ(tavro::fold_upper('q'), 'Q');
    EXPECT_EQ(tavro::fold_upper('@'), '@');
    // A value above 0xFF, such as the scan-code form 0x161, passes through folding unchanged.
    EXPECT_EQ(tavro::fold_upper(0x161), 0x161);  // scan codes are never letters
}

// A clock that moves a fixed step at every read and types a key once it passes a given time.
class KeyAtClock : public pc::Clock {
public:
    KeyAtClock(pc::Machine& m, uint64_t start, uint64_t step, uint64_t key_at)
        : machine_(m), now_(start), step_(step), key_at_(key_at) {}
    // Each read advances by the step before the check. The key is therefore pushed on the first
    // read whose returned time is at or past key_at, and only once, while peek reports the time
    // without moving it.
    uint64_t read() override {
        now_ += step_;
        if (!typed_ && now_ >= key_at_) {
            typed_ = true;
            machine_.keyboard().push(0x39, ' ');
        }
        return now_;
    }
    uint64_t peek() override { return now_; }

private:
    pc::Machine& machine_;
    uint64_t now_, step_, key_at_;
    bool typed_ = false;
};

// Clock counts in a whole day: ticks per day times 65536 counts per tick. The tests treat this
// reading as midnight.
constexpr uint64_t kMidnight = uint64_t{pc::kTicksPerDay} * 65536;
// Every clock read moves 5000 counts, so the waits below are accepted within four steps, 20000
// counts, of their length.
constexpr uint64_t kStep = 5000;

// Clock counts a wait of `hundredths` took, started `before_midnight` counts before midnight.
uint64_t measured_wait(uint64_t before_midnight, uint16_t hundredths, uint16_t* result = nullptr,
                       uint64_t key_after = ~uint64_t{0}) {
    ProgramFixture f;
    tavro::Program& p = f.program;
    // The clock begins before_midnight counts short of midnight; for example, kMidnight / 2 starts
    // at midday.
    const uint64_t start = kMidnight - before_midnight;
    f.machine.timer().set_clock(std::make_unique<KeyAtClock>(f.machine, start, kStep,
                                                             key_after == ~uint64_t{0} ? key_after : start + key_after));
    tavro::TimerValue t;
    tavro::timer_now(p, t);
    // Measurement begins after timer_now has taken its own reads, so those reads do not count
    // toward the wait.
    const uint64_t begun = f.machine.timer().clock().peek();
    const uint16_t r = tavro::wait_hundredths(p, hundredths, t);
    if (result != nullptr) *result = r;
    return f.machine.timer().clock().peek() - begun;
}

TEST(Timer, WaitsLastTheirTimeAlsoAcrossMidnight) {
    struct Case {
        const char* what;
        uint64_t before_midnight;  // clock counts
        uint16_t hundredths;
    } cases[] = {
        {"midday", kMidnight / 2, 50},
        {"ending just before midnight", 3 * pc::kPitHz, 250},
        {"half a second before midnight", pc::kPitHz / 2, 100},
        {"a minute before midnight, two minutes long", 60ull * pc::kPitHz, 12000},
        {"longest wait", 300ull * pc::kPitHz, 65535},
    };
    for (const Case& c : cases) {
        // For example, 50 hundredths expects 50 * kCountsPerHundredth counts. The 65535 case is
        // the largest a uint16_t holds, and since it lasts over 655 seconds and starts 300 seconds
        // before midnight, it crosses midnight.
        const uint64_t want = uint64_t{c.hundredths} * tavro::kCountsPerHundredth;
        const uint64_t took = measured_wait(c.before_midnight, c.hundredths);
        // Four clock steps of slack in each direction allow for the reads the wait makes while it
        // checks the time.
        EXPECT_GE(took + 4 * kStep, want) << c.what;
        EXPECT_LE(took, want + 4 * kStep) << c.what;
    }
}

// Records, at each poll, where the wait the program announced ends on the machine's clock.
class WaitWatcher : public pc::Host {
public:
    explicit WaitWatcher(pc::Machine& m) : machine_(m) {}
    // counts_to_wait_end is empty when no wait is announced. Otherwise, adding it to the current
    // clock gives the absolute end, and this end must be the same at every poll of one wait.
    void poll(bool) override {
        if (const auto left = machine_.timer().counts_to_wait_end()) {
            ends.push_back(machine_.timer().clock().peek() + *left);
        }
    }
    bool interactive() const override { return false; }
    std::vector<uint64_t> ends;

private:
    pc::Machine& machine_;
};

TEST(Timer, AWaitTellsTheHostWhenItEnds) {
    // The host sleeps through a wait on what it is told: the end must be the wait's own, also
    // when the wait spans midnight, and nothing must be left announced once the wait is over.
    for (const uint64_t before_midnight : {kMidnight / 2, uint64_t{pc::kPitHz} / 2}) {
        ProgramFixture f;
        tavro::Program& p = f.program;
        // An all-ones key time means no key is typed, so the wait runs its full 100 hundredths.
        f.machine.timer().set_clock(std::make_unique<KeyAtClock>(f.machine, kMidnight - before_midnight, kStep, ~0ull));
        WaitWatcher watcher(f.machine);
        f.machine.set_host(&watcher);
        tavro::TimerValue t;
        tavro::timer_now(p, t);
        const uint64_t begun = f.machine.timer().clock().peek();
        tavro::wait_hundredths(p, 100, t);
        // The host is detached before the watcher leaves scope at the end of this iteration.
        f.machine.set_host(nullptr);
        ASSERT_FALSE(watcher.ends.empty());
        const uint64_t want = begun + 100 * uint64_t{tavro::kCountsPerHundredth};
        for (const uint64_t end : watcher.ends) {
            EXPECT_GE(end + 4 * kStep, want) << before_midnight;
            EXPECT_LE(end, want + 4 * kStep) << before_midnight;
        }
        EXPECT_FALSE(f.machine.timer().counts_to_wait_end());
    }
}

TEST(Timer, AKeyEndsAWaitAndStaysInTheBuffer) {
    ProgramFixture f;
    tavro::Program& p = f.program;
    f.machine.keyboard().push(0x1C, 13);
    tavro::TimerValue t;
    tavro::timer_now(p, t);
    // A key already in the buffer ends the wait at once with result 1 and is not consumed, so
    // read_key still returns it afterwards.
    EXPECT_EQ(tavro::wait_hundredths(p, 1000, t), 1);
    EXPECT_FALSE(f.machine.keyboard().empty());
    EXPECT_EQ(tavro::read_key(p), 13);

    uint16_t result = 0;
    // Here a key is typed 100 hundredths into a 300-hundredth wait. The wait must end early,
    // within 120 hundredths, which leaves room for clock steps.
    const uint64_t took = measured_wait(kMidnight / 2, 300, &result, 100 * tavro::kCountsPerHundredth);
    EXPECT_EQ(result, 1);
    EXPECT_LT(took, 120 * uint64_t{tavro::kCountsPerHundredth});
}

TEST(Timer, FirstReadProgramsChannelZeroInModeTwo) {
    ProgramFixture f;
    tavro::Program& p = f.program;
    // This is the BIOS tick count before the first timer read, assembled from its low and high
    // words.
    const uint32_t ticks_before = f.machine.peek16(0x40, 0x6C) | (uint32_t{f.machine.peek16(0x40, 0x6E)} << 16);
    tavro::TimerValue a, b;
    tavro::timer_now(p, a);
    EXPECT_FALSE(p.console.timer_setup_pending);
    // The high and middle words of a TimerValue together form the tick count, and the first read
    // must see at least one tick more than the count before it.
    EXPECT_GE((uint32_t{a.high} << 16 | a.middle), ticks_before + 1);
    tavro::timer_now(p, b);
    // The three words combine into one 48-bit value, with ticks in the upper 32 bits and the count
    // within the tick in the low 16.
    const uint64_t ta = (uint64_t{a.high} << 32) | (uint64_t{a.middle} << 16) | a.low;
    const uint64_t tb = (uint64_t{b.high} << 32) | (uint64_t{b.middle} << 16) | b.low;
    EXPECT_GT(tb, ta);
    EXPECT_LT(tb - ta, 65536u);  // one input clock per count: a few reads apart
}

TEST(Text, GridOfTextAndGraphicsScreens) {
    ProgramFixture f;
    tavro::Program& p = f.program;
    ASSERT_TRUE(tavro::select_mode(p, '3'));
    tavro::setup_font(p);
    EXPECT_EQ(p.text.first_column, 0);
    EXPECT_EQ(p.text.last_column, 79);
    EXPECT_EQ(p.text.first_row, 0);
    EXPECT_EQ(p.text.last_row, 24);
    EXPECT_EQ(p.text.font_chars, 255);

    // 640 x 480 with 8-pixel cells gives 80 columns and 60 rows, hence last_row 59. This mode's
    // font has 128 characters at F000:FA6E.
    ASSERT_TRUE(tavro::select_mode(p, 'M'));  // 640 x 480
    tavro::setup_font(p);
    EXPECT_EQ(p.text.last_column, 79);
    EXPECT_EQ(p.text.first_row, 0);
    EXPECT_EQ(p.text.last_row, 59);
    EXPECT_EQ(p.text.font_chars, 128);
    EXPECT_EQ(p.text.font_segment, 0xF000);
    EXPECT_EQ(p.text.font_offset, 0xFA6E);
}

TEST(Text, TheCursorWrapsToTheFirstRowInsteadOfScrolling) {
    ProgramFixture f;
    tavro::Program& p = f.program;
    p.text.first_column = 2;
    p.text.last_column = 4;
    p.text.first_row = 1;
    p.text.last_row = 3;
    tavro::set_text_cursor(p, 3, 3);
    // The window spans columns 2 to 4 and rows 1 to 3. Stepping past the last column goes to the
    // first column, and from the last row it returns to the first row rather than scrolling.
    tavro::advance_cursor(p);
    EXPECT_EQ(p.text.text_column, 4);
    tavro::advance_cursor(p);
    EXPECT_EQ(p.text.text_column, 2);
    EXPECT_EQ(p.text.text_row, 1);
    tavro::set_text_cursor(p, 2, 4);
    tavro::advance_cursor(p);
    EXPECT_EQ(p.text.text_row, 3);
}

TEST(Text, CentredTextAndLinesGoToStandardOutput) {
    ProgramFixture f;
    tavro::Program& p = f.program;
    p.files.handle_table[1] = tavro::kHandleBinary;  // as main leaves it
    // The text is centred in the given width: width 10 with "abc" gives four spaces before and
    // three after. Text longer than the width, as with width 4 and "abcdef", is printed with no
    // padding.
    tavro::centred_text(p, 10, "abc");
    tavro::centred_text(p, 4, "abcdef");
    tavro::print_line(p, "|");
    // A 700-character text checks that long output arrives whole; flush_console writes out
    // anything still pending before the output is compared.
    tavro::print_text(p, std::string(700, 'z').c_str());
    f.machine.dos().flush_console();
    EXPECT_EQ(f.output, "    abc   abcdef|\n" + std::string(700, 'z'));
}

TEST(Text, ClearingATextScreenFillsItWithBlanksInTheColour) {
    ProgramFixture f;
    tavro::Program& p = f.program;
    ASSERT_TRUE(tavro::select_mode(p, '3'));
    const uint16_t cells = static_cast<uint16_t>(p.screen.screen_span / 2);
    ASSERT_EQ(cells, 80 * 25);
    // A word planted just past the screen span shows that clearing stops at the span's end.
    f.machine.poke16(0xB800, cells * 2, 0x4142);
    tavro::clear_to_colour(p, 1);
    // Each cleared cell is a space, 0x20, with attribute 0x17: colour 1 in the high nibble and 7
    // in the low one.
    EXPECT_EQ(f.machine.peek16(0xB800, 0), 0x1720);
    EXPECT_EQ(f.machine.peek16(0xB800, static_cast<uint16_t>(cells * 2 - 2)), 0x1720);
    EXPECT_EQ(f.machine.peek16(0xB800, cells * 2), 0x4142);
}

}  // namespace
