#include "pc/timer.h"

#include <algorithm>
#include <chrono>
#include <ctime>

#include "pc/machine.h"

namespace pc {

namespace {

constexpr uint32_t kTickCount = 0x46C;

class HostClock final : public Clock {
public:
    HostClock() : start_(std::chrono::steady_clock::now()) {
        const std::time_t t = std::time(nullptr);
        std::tm local{};
        localtime_r(&t, &local);
        const uint64_t seconds = static_cast<uint64_t>(local.tm_hour) * 3600 + local.tm_min * 60 + local.tm_sec;
        start_counts_ = seconds * kPitHz;
    }
    uint64_t read() override {
        const auto elapsed = std::chrono::steady_clock::now() - start_;
        const uint64_t ns = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
        // ns * 1193180 / 1e9 without overflow for centuries of uptime.
        return start_counts_ + (ns / 1000000000ull) * kPitHz + (ns % 1000000000ull) * kPitHz / 1000000000ull;
    }

private:
    std::chrono::steady_clock::time_point start_;
    uint64_t start_counts_ = 0;
};

}  // namespace

std::unique_ptr<Clock> make_host_clock() { return std::make_unique<HostClock>(); }

Timer::Timer(Machine& machine, std::unique_ptr<Clock> clock) : machine_(machine), clock_(std::move(clock)) {}

void Timer::set_clock(std::unique_ptr<Clock> clock) {
    clock_ = std::move(clock);
    reset();
}

void Timer::reset() {
    const uint64_t counts = clock_->peek();
    reload_ = 0x10000;
    mode_ = 3;
    access_ = 3;
    write_high_next_ = false;
    latched_ = false;
    read_high_next_ = false;
    wait_end_.reset();
    reload_start_ = 0;  // the BIOS started the counter at midnight, so ticks fall on 65536-count edges
    synced_counts_ = counts;
    const uint32_t ticks = static_cast<uint32_t>((counts / reload_) % kTicksPerDay);
    uint8_t* p = machine_.bus().ram(kTickCount, 5);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(ticks >> (8 * i));
    p[4] = 0;  // the midnight flag
}

uint64_t Timer::now() {
    ++reads_;
    const uint64_t between = machine_.activity() - activity_after_read_;
    quiet_reads_ = between <= kQuietActivity ? std::min(quiet_reads_ + 1, kQuietReads) : 0;
    machine_.note_activity();
    const bool waiting = quiet_reads_ >= kQuietReads;
    if (waiting || reads_ % kReadsPerHostPoll == 0) {
        if (Host* host = machine_.host()) host->poll(waiting);
    }
    // The host may have looked at display memory to present a frame: that is not the program's.
    activity_after_read_ = machine_.activity();
    return clock_->read();
}

void Timer::sync_ticks() {
    // With interrupts off the BIOS tick handler cannot run: the count stands still.
    if (!machine_.interrupts_enabled()) {
        machine_.note_activity();
        return;
    }
    sync_ticks_at(now());
}

void Timer::sync_ticks_at(uint64_t counts) {
    if (counts <= synced_counts_) return;
    const uint64_t base = reload_start_;
    const uint64_t before = synced_counts_ >= base ? (synced_counts_ - base) / reload_ : 0;
    const uint64_t after = (counts - base) / reload_;
    synced_counts_ = counts;
    if (after <= before) return;
    uint64_t elapsed = after - before;
    uint8_t* p = machine_.bus().ram(kTickCount, 5);
    uint32_t ticks = static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
    // One tick at a time past midnight, as the interrupt handler does it.
    while (elapsed > 0) {
        const uint64_t to_midnight = ticks < kTicksPerDay ? kTicksPerDay - ticks : 1;
        if (elapsed < to_midnight) {
            ticks += static_cast<uint32_t>(elapsed);
            break;
        }
        elapsed -= to_midnight;
        ticks = 0;
        p[4] = 1;  // 0040:0070: midnight has passed
    }
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(ticks >> (8 * i));
}

uint16_t Timer::counter_at(uint64_t counts) const {
    const uint64_t elapsed = counts >= reload_start_ ? counts - reload_start_ : 0;
    if (mode_ == 3) {
        // Square wave: the counter runs down by two, twice per period.
        const uint64_t half = reload_ / 2 ? reload_ / 2 : 1;
        return static_cast<uint16_t>(reload_ - 2 * (elapsed % half));
    }
    return static_cast<uint16_t>(reload_ - elapsed % reload_);
}

uint8_t Timer::in(uint16_t port) {
    if (port != 0x40) return 0xFF;
    if (!latched_) {
        // Reading without a latch sees the counter running.
        latch_ = counter_at(now());
        latched_ = true;
        read_high_next_ = access_ == 2;
    }
    uint8_t value;
    if (access_ == 1) {
        value = static_cast<uint8_t>(latch_);
        latched_ = false;
    } else if (access_ == 2) {
        value = static_cast<uint8_t>(latch_ >> 8);
        latched_ = false;
    } else if (!read_high_next_) {
        value = static_cast<uint8_t>(latch_);
        read_high_next_ = true;
    } else {
        value = static_cast<uint8_t>(latch_ >> 8);
        read_high_next_ = false;
        latched_ = false;
    }
    return value;
}

void Timer::out(uint16_t port, uint8_t value) {
    if (port == 0x43) {
        if ((value >> 6) != 0) return;  // channels 1 and 2 are not the program's
        const uint8_t access = (value >> 4) & 3;
        if (access == 0) {
            // Counter latch: the count and the tick count it belongs to are taken together, so
            // that a reader never sees a wrapped counter beside a tick count not yet moved on.
            const uint64_t counts = now();
            sync_ticks_at(counts);
            latch_ = counter_at(counts);
            latched_ = true;
            read_high_next_ = false;
            return;
        }
        access_ = access;
        mode_ = (value >> 1) & 7;
        if (mode_ > 5) mode_ &= 3;
        write_high_next_ = false;
        latched_ = false;
        read_high_next_ = false;
        return;
    }
    if (port != 0x40) return;
    uint16_t count;
    if (access_ == 1) {
        count = value;
    } else if (access_ == 2) {
        count = static_cast<uint16_t>(value << 8);
    } else if (!write_high_next_) {
        pending_low_ = value;
        write_high_next_ = true;
        return;
    } else {
        count = static_cast<uint16_t>(pending_low_ | (value << 8));
        write_high_next_ = false;
    }
    // A new count starts a new period now; ticks counted so far are kept.
    const uint64_t counts = now();
    sync_ticks_at(counts);
    reload_ = count == 0 ? 0x10000 : count;
    reload_start_ = counts;
    synced_counts_ = counts;
}

}  // namespace pc
