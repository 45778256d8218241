// The emulated PC as the program reaches it.
//
// The program (control, runtime, formats, video, screen) talks to this class only through the
// platform operations below: memory reads and writes by segment:offset, port input and output,
// the video BIOS (int 10h), the keyboard BIOS (int 16h), typed DOS calls (int 21h), the
// interrupt flag and the two processor probes of the start-up code. Everything behind them
// (adapters, DOS over host files, the clock) lives in this folder and knows nothing of the
// program; the host side (src/host) looks at the machine and feeds it keys.
#pragma once
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "pc/bus.h"
#include "pc/ports.h"
#include "pc/regs.h"

namespace pc {

class Dos;
class HostDrive;
class Keyboard;
class Timer;
namespace video {
class VideoSystem;
struct Profile;
}  // namespace video

// Thrown by DOS function 4Ch and caught only by the launcher: the program's one way out.
// Program code never catches it.
struct ProgramTerminated {
    uint8_t exit_code;
};

// The host side's view of the machine's polling points (see Keyboard and Timer).
class Host {
public:
    virtual ~Host() = default;
    // Called whenever the program polls the keyboard or reads the timer. `waiting` is true when
    // the program is waiting for a key: it has polled again and again with nothing in between.
    // The host presents a changed frame, pumps its events and, when waiting, sleeps briefly.
    virtual void poll(bool waiting) = 0;
    // True when a person can still type keys (a window or a terminal is open).
    virtual bool interactive() const = 0;
    // True once the user asked the run to end (window closed, Ctrl+C, SIGTERM): the keyboard
    // then gives ESC at every poll, waiting or not, so that slide shows and timed waits end too.
    virtual bool closing() const { return false; }
};

struct MachineConfig {
    std::string profile = "vesa";
    bool virtual_clock = true;  // headless runs: the clock advances a fixed step at each read
    // Drive C: (the launcher's, kept across its runs of the program); null: the machine's own.
    HostDrive* drive = nullptr;
};

class Machine {
public:
    explicit Machine(const MachineConfig& config = {});
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Power-on again with `config`: every part as a machine just built with it (DOS without its
    // console sink, fault plan or trash setting, no host), only the storage of the memory and the
    // port table kept. For runs one after another that must not see each other's state.
    void reset(const MachineConfig& config);

    // --- platform operations used by the program -------------------------------------------
    uint8_t peek8(uint16_t segment, uint16_t offset) { return bus_.read8(MemoryBus::linear(segment, offset)); }
    void poke8(uint16_t segment, uint16_t offset, uint8_t v) { bus_.write8(MemoryBus::linear(segment, offset), v); }
    uint16_t peek16(uint16_t segment, uint16_t offset) { return bus_.read16(MemoryBus::linear(segment, offset)); }
    void poke16(uint16_t segment, uint16_t offset, uint16_t v) { bus_.write16(MemoryBus::linear(segment, offset), v); }
    // `count` bytes from segment:offset on, as as many peek8 / poke8 calls with the offset counting
    // up (and wrapping within the segment) would move them: a string move in one call.
    void peek_block(uint16_t segment, uint16_t offset, uint8_t* bytes, uint32_t count) {
        while (count != 0) {
            const uint32_t run = std::min<uint32_t>(count, 0x10000u - offset);
            bus_.read_block(MemoryBus::linear(segment, offset), bytes, run);
            bytes += run;
            count -= run;
            offset = static_cast<uint16_t>(offset + run);
        }
    }
    void poke_block(uint16_t segment, uint16_t offset, const uint8_t* bytes, uint32_t count) {
        while (count != 0) {
            const uint32_t run = std::min<uint32_t>(count, 0x10000u - offset);
            bus_.write_block(MemoryBus::linear(segment, offset), bytes, run);
            bytes += run;
            count -= run;
            offset = static_cast<uint16_t>(offset + run);
        }
    }

    uint8_t in8(uint16_t port) { return ports_.in8(port); }
    void out8(uint16_t port, uint8_t v) { ports_.out8(port, v); }
    void out8_string(uint16_t port, const uint8_t* values, uint32_t count) { ports_.out8_string(port, values, count); }
    uint16_t in16(uint16_t port) { return ports_.in16(port); }
    void out16(uint16_t port, uint16_t v) { ports_.out16(port, v); }

    void int10(Regs& r);  // video BIOS
    void int16(Regs& r);  // keyboard BIOS, functions 00h and 01h
    Dos& dos() { return *dos_; }
    HostDrive& drive() { return *drive_; }

    // The program is about to wait at most `counts` of the timer's input clock for a key, and
    // says so; end_wait() when the wait is over. Only the host looks at it: it may sleep until
    // then rather than wake to let the program look at the clock. Nothing the program sees changes.
    void expect_wait(uint64_t counts);
    void end_wait();

    void disable_interrupts() { interrupts_enabled_ = false; }
    void enable_interrupts() { interrupts_enabled_ = true; }
    bool interrupts_enabled() const { return interrupts_enabled_; }

    // PUSHF/POPF round trip: what the flags register reads back after `value` is loaded into it.
    // The machine is an 80386 or later: bits 12-14 stick, bit 15 always reads 0.
    uint16_t load_flags(uint16_t value) const { return static_cast<uint16_t>(value & 0x7FFF); }
    // SHL with a count in CL: from the 80186 on the count is taken modulo 32.
    uint16_t shift_left(uint16_t value, uint8_t count) const {
        const unsigned c = count & 31u;
        return c >= 16 ? 0 : static_cast<uint16_t>(value << c);
    }

    // --- the machine's parts, for the launcher, the frontends and tests ---------------------
    MemoryBus& bus() { return bus_; }
    PortRegistry& ports() { return ports_; }
    Keyboard& keyboard() { return *keyboard_; }
    Timer& timer() { return *timer_; }
    video::VideoSystem& video() { return *video_; }
    const video::Profile& profile() const { return *profile_; }

    void set_host(Host* host) { host_ = host; }
    Host* host() const { return host_; }

    // Something other than a keyboard poll happened (file or display access, timer read):
    // the program is busy, not waiting for a key.
    uint64_t activity() const { return bus_.display_accesses() + ports_.accesses() + other_activity_; }
    void note_activity() { ++other_activity_; }

private:
    void power_on(const MachineConfig& config);
    void take_apart();

    MemoryBus bus_;
    PortRegistry ports_;
    const video::Profile* profile_ = nullptr;
    std::unique_ptr<video::VideoSystem> video_;
    std::unique_ptr<Keyboard> keyboard_;
    std::unique_ptr<Timer> timer_;
    std::unique_ptr<HostDrive> own_drive_;
    HostDrive* drive_ = nullptr;
    std::unique_ptr<Dos> dos_;
    std::unique_ptr<ReadWatcher> bios_data_watch_;  // keyboard pointers and tick count reads
    Host* host_ = nullptr;
    bool interrupts_enabled_ = true;
    uint64_t other_activity_ = 0;
};

}  // namespace pc
