// The keyboard BIOS: the 16-word ring at 0040:001E with its head (0040:001A) and tail (0040:001C)
// pointers, int 16h functions 00h and 01h, and the source of keys in runs nobody types into.
//
// Keys reach the ring from the interactive frontend (push) and from a script (--keys). The
// program polls the keyboard when it reads the head or tail word or calls int 16h 01h; when it
// polls again and again with nothing else in between (no timer read, no file, port or display
// access) it is waiting for a key, and that is when the next scripted key is typed. With the
// script used up and nobody at the keyboard, ESC is typed, so headless runs end through the
// program's own exits.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "pc/regs.h"

namespace pc {

class Machine;

// One scripted key: its scan code and character, typed at a wait for a key; or, when
// `after_hundredths` is set, at the first poll once that much clock time has passed since the
// previous scripted key.
struct ScriptKey {
    uint8_t scan = 0;
    uint8_t character = 0;
    uint32_t after_hundredths = 0;
    bool timed = false;
};

class Keyboard {
public:
    // Polls with nothing in between after which the program counts as waiting for a key.
    static constexpr uint32_t kWaitingPolls = 6;
    static constexpr uint16_t kBufferStart = 0x001E;  // offsets in segment 0040h
    static constexpr uint16_t kBufferEnd = 0x003E;

    explicit Keyboard(Machine& machine);

    // Power-on: empty ring, its bounds at 0040:0080/0082.
    void reset();

    // Types a key into the ring; false when the ring is full (the key is lost, as on a PC).
    bool push(uint8_t scan, uint8_t character);
    bool empty() const;
    size_t pending() const;  // keys in the ring

    void set_script(std::vector<ScriptKey> keys);
    bool script_exhausted() const { return next_script_ >= script_.size(); }
    // Clock counts until the next scripted key falls due (0 once it has), or nothing when the
    // next one is not timed or there is none: a host must not sleep past it.
    std::optional<uint64_t> counts_to_scripted_key();

    // The program looked at the keyboard (head/tail read, int 16h 01h).
    void poll();
    // True when the last poll found the program waiting for a key with no deadline: polls with
    // nothing in between, not even a timer read (a timed wait reads the timer between polls).
    bool waiting() const { return idle_polls_ >= kWaitingPolls; }

    void int16(Regs& r);
    // The last key the program took from the ring (scan code high, character low; 0 before any).
    uint16_t last_key() const { return last_key_; }
    void forget_last_key() { last_key_ = 0; }
    // How often the program has looked at the keyboard so far.
    uint64_t polls() const { return polls_; }

private:
    uint16_t word(uint16_t offset) const;
    void set_word(uint16_t offset, uint16_t value);
    uint16_t advance(uint16_t pointer) const;
    void feed(bool waiting);

    Machine& machine_;
    std::vector<ScriptKey> script_;
    size_t next_script_ = 0;
    uint64_t last_key_counts_ = 0;   // clock when the previous scripted key was typed
    uint64_t clock_at_glance_ = 0;   // clock when a timed key was last looked for
    bool glanced_ = false;
    uint64_t activity_seen_ = 0;     // machine activity at the previous poll
    uint32_t idle_polls_ = 0;
    uint16_t last_key_ = 0;
    uint64_t polls_ = 0;
};

}  // namespace pc
