#include "pc/keyboard.h"

#include <algorithm>

#include "pc/machine.h"
#include "pc/timer.h"

namespace pc {

namespace {

constexpr uint32_t kBiosData = 0x400;
constexpr uint16_t kHead = 0x1A;
constexpr uint16_t kTail = 0x1C;
constexpr uint16_t kRingStartPointer = 0x80;
constexpr uint16_t kRingEndPointer = 0x82;

}  // namespace

Keyboard::Keyboard(Machine& machine) : machine_(machine) {}

uint16_t Keyboard::word(uint16_t offset) const {
    const uint8_t* p = machine_.bus().ram(kBiosData + offset, 2);
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

void Keyboard::set_word(uint16_t offset, uint16_t value) {
    uint8_t* p = machine_.bus().ram(kBiosData + offset, 2);
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

void Keyboard::reset() {
    set_word(kRingStartPointer, kBufferStart);
    set_word(kRingEndPointer, kBufferEnd);
    set_word(kHead, kBufferStart);
    set_word(kTail, kBufferStart);
    idle_polls_ = 0;
    activity_seen_ = machine_.activity();
}

// The ring's bounds come from 0040:0080/0082 as on a PC/AT BIOS; nonsense there falls back to
// the standard ring, so a stray write cannot send keys outside the BIOS data area.
uint16_t Keyboard::advance(uint16_t pointer) const {
    uint16_t start = word(kRingStartPointer);
    uint16_t end = word(kRingEndPointer);
    if (start < 0x1E || end > 0xFE || start >= end || ((end - start) & 1)) {
        start = kBufferStart;
        end = kBufferEnd;
    }
    pointer = static_cast<uint16_t>(pointer + 2);
    if (pointer >= end || pointer < start) pointer = start;
    return pointer;
}

bool Keyboard::empty() const { return word(kHead) == word(kTail); }

size_t Keyboard::pending() const {
    size_t n = 0;
    uint16_t p = word(kHead);
    const uint16_t tail = word(kTail);
    while (p != tail && n < 128) {
        p = advance(p);
        ++n;
    }
    return n;
}

bool Keyboard::push(uint8_t scan, uint8_t character) {
    const uint16_t tail = word(kTail);
    const uint16_t next = advance(tail);
    if (next == word(kHead)) return false;  // full: the PC beeps and drops the key
    const uint16_t at = (tail >= 0x1E && tail <= 0xFE) ? tail : kBufferStart;
    set_word(at, static_cast<uint16_t>((scan << 8) | character));
    set_word(kTail, next);
    return true;
}

void Keyboard::set_script(std::vector<ScriptKey> keys) {
    script_ = std::move(keys);
    next_script_ = 0;
    last_key_counts_ = machine_.timer().clock().peek();
    glanced_ = false;
}

std::optional<uint64_t> Keyboard::counts_to_scripted_key() {
    if (next_script_ >= script_.size() || !script_[next_script_].timed) return std::nullopt;
    const uint64_t due =
        last_key_counts_ + static_cast<uint64_t>(script_[next_script_].after_hundredths) * kPitHz / 100;
    const uint64_t now = machine_.timer().clock().peek();
    return due > now ? due - now : 0;
}

void Keyboard::feed(bool waiting) {
    if (!empty()) return;
    Host* host = machine_.host();
    if (host && host->closing()) {
        push(0x01, 0x1B);
        return;
    }
    if (next_script_ < script_.size()) {
        const ScriptKey& key = script_[next_script_];
        if (key.timed) {
            Clock& clock = machine_.timer().clock();
            const uint64_t due = last_key_counts_ + static_cast<uint64_t>(key.after_hundredths) * kPitHz / 100;
            // Nobody waits for a virtual clock: a program waiting for the key moves it on. One
            // that glances at the keyboard without ever reading the time (a slide show with no
            // pause) would never see the key: each such glance counts as one timer tick.
            const bool clock_stood_still = glanced_ && clock.peek() == clock_at_glance_;
            if (clock.peek() < due && waiting) clock.skip_to(due);
            if (clock.peek() < due && clock_stood_still) clock.skip_to(std::min(due, clock.peek() + 0x10000));
            glanced_ = true;
            clock_at_glance_ = clock.peek();
            if (clock.peek() < due) return;
        } else if (!waiting) {
            return;
        }
        push(key.scan, key.character);
        ++next_script_;
        last_key_counts_ = machine_.timer().clock().peek();
        return;
    }
    if (waiting && !(host && host->interactive())) push(0x01, 0x1B);
}

void Keyboard::poll() {
    ++polls_;
    const uint64_t activity = machine_.activity();
    if (activity == activity_seen_) {
        if (idle_polls_ < kWaitingPolls) ++idle_polls_;
    } else {
        idle_polls_ = 0;
    }
    const bool is_waiting = waiting();
    feed(is_waiting);
    if (Host* host = machine_.host()) host->poll(is_waiting);
    // The host may have looked at display memory to present a frame: that is not the program's.
    activity_seen_ = machine_.activity();
}

void Keyboard::int16(Regs& r) {
    switch (r.ah()) {
        case 0x00:
        case 0x10: {
            // Waits: the program does nothing else meanwhile, so it is waiting for a key.
            while (empty()) {
                idle_polls_ = kWaitingPolls;
                feed(true);
                if (empty()) {
                    if (Host* host = machine_.host()) host->poll(true);
                }
            }
            // A key handed out starts a new count: a program that empties the buffer before it
            // waits must not be fed the next key by that glance.
            idle_polls_ = 0;
            activity_seen_ = machine_.activity();
            const uint16_t head = word(kHead);
            r.ax = word(head);
            last_key_ = r.ax;
            set_word(kHead, advance(head));
            break;
        }
        case 0x01:
        case 0x11:
            poll();
            if (empty()) {
                r.zero = true;
            } else {
                r.zero = false;
                r.ax = word(word(kHead));
            }
            break;
        case 0x02:
        case 0x12:
            r.set_al(0);  // no shift key held
            break;
        default:
            break;
    }
}

}  // namespace pc
