// The system timer: PIT channel 0 (ports 40h and 43h) and the BIOS tick count at 0040:006C with
// the midnight flag at 0040:0070, both driven by one clock of the PIT's 1,193,180 Hz input.
//
// The clock is the host's monotonic clock in a window, a virtual clock that moves a fixed step at
// each read in headless runs (timed waits end at once and runs repeat exactly), or one a test
// injects. The tick count in RAM is advanced by the ticks that passed since it was last brought
// up to date, as the BIOS timer interrupt would have done, so a value the program writes there
// stays in force; it wraps to 0 at 0x1800B0 ticks (midnight) and sets the midnight flag.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>

#include "pc/ports.h"

namespace pc {

class Machine;

constexpr uint32_t kPitHz = 1193180;
constexpr uint32_t kTicksPerDay = 0x1800B0;

// Counts of the PIT input clock since midnight of the day the machine started (it runs past
// one day; the tick count wraps, this does not).
class Clock {
public:
    virtual ~Clock() = default;
    virtual uint64_t read() = 0;                  // a read by the machine (the virtual clock moves)
    virtual uint64_t peek() { return read(); }    // look without moving
    virtual void skip_to(uint64_t) {}             // a virtual clock jumps forward; others ignore it
};

// Steps `step_counts` at each read; starts at `start_counts`.
class VirtualClock : public Clock {
public:
    explicit VirtualClock(uint64_t start_counts, uint64_t step_counts = kPitHz / 1000)
        : now_(start_counts), step_(step_counts) {}
    uint64_t read() override { return now_ += step_; }
    uint64_t peek() override { return now_; }
    void skip_to(uint64_t counts) override { if (counts > now_) now_ = counts; }
private:
    uint64_t now_;
    uint64_t step_;
};

// The host's monotonic clock, started at the host's local time of day.
std::unique_ptr<Clock> make_host_clock();

class Timer final : public PortHandler {
public:
    // Headless runs start at noon, so that runs repeat.
    static constexpr uint64_t kVirtualStartCounts = 12ull * 3600 * kPitHz;
    // A timer read calls host->poll(false) once in this many reads.
    static constexpr uint32_t kReadsPerHostPoll = 64;
    // Reads in a row with at most this much other activity between each two (the latch command,
    // keyboard glances) are a program waiting for a time to come: each then calls
    // host->poll(true), so that a window may sleep instead of spinning.
    static constexpr uint32_t kQuietReads = 8;
    static constexpr uint64_t kQuietActivity = 16;

    Timer(Machine& machine, std::unique_ptr<Clock> clock);

    // Power-on: channel 0 in mode 3 with count 0 (18.2 Hz), tick count from the clock's time of day.
    void reset();
    void set_clock(std::unique_ptr<Clock> clock);
    Clock& clock() { return *clock_; }

    // Brings the tick count in RAM up to the clock (the program is about to read it).
    void sync_ticks();

    uint8_t in(uint16_t port) override;
    void out(uint16_t port, uint8_t value) override;

    // Clock reads so far (for the host-poll pacing and tests).
    uint64_t reads() const { return reads_; }

    // The program says it waits at most `counts` more for a key (a slide show's pause): a hint
    // for the host, which may then sleep until then or a key instead of waking to look at the
    // clock. Nothing the program can see changes. The hint holds until end_wait().
    void expect_wait(uint64_t counts) { wait_end_ = clock_->peek() + counts; }
    void end_wait() { wait_end_.reset(); }
    // Counts until the announced wait is over (0 once it is), or nothing when none is announced.
    std::optional<uint64_t> counts_to_wait_end() {
        if (!wait_end_) return std::nullopt;
        const uint64_t now = clock_->peek();
        return *wait_end_ > now ? *wait_end_ - now : 0;
    }

private:
    uint64_t now();  // one clock read: counts activity and paces the host
    void sync_ticks_at(uint64_t counts);
    uint16_t counter_at(uint64_t counts) const;

    Machine& machine_;
    std::unique_ptr<Clock> clock_;
    uint64_t reads_ = 0;
    uint64_t activity_after_read_ = 0;  // machine activity right after the previous read
    uint32_t quiet_reads_ = 0;
    std::optional<uint64_t> wait_end_;  // clock value an announced wait ends at
    uint64_t synced_counts_ = 0;   // clock value the RAM tick count corresponds to
    uint64_t reload_start_ = 0;    // clock value when channel 0 was last loaded
    uint32_t reload_ = 0x10000;    // count 0 stands for 65536
    uint8_t mode_ = 3;
    uint8_t access_ = 3;           // 1 low, 2 high, 3 low then high
    bool write_high_next_ = false;
    uint8_t pending_low_ = 0;
    bool latched_ = false;
    uint16_t latch_ = 0;
    bool read_high_next_ = false;
};

}  // namespace pc
