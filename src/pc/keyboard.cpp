#include "pc/keyboard.h"

#include <algorithm>
#include <cctype>

#include "pc/machine.h"
#include "pc/timer.h"

namespace pc {

namespace {

constexpr uint32_t kBiosData = 0x400;
constexpr uint16_t kHead = 0x1A;
constexpr uint16_t kTail = 0x1C;
constexpr uint16_t kRingStartPointer = 0x80;
constexpr uint16_t kRingEndPointer = 0x82;

struct NamedKey {
    std::string_view name;
    uint8_t scan;
    uint8_t character;
};

constexpr NamedKey kNamedKeys[] = {
    {"esc", 0x01, 0x1B},   {"enter", 0x1C, 0x0D}, {"space", 0x39, 0x20}, {"tab", 0x0F, 0x09},
    {"backspace", 0x0E, 0x08},
    {"up", 0x48, 0},       {"down", 0x50, 0},     {"left", 0x4B, 0},     {"right", 0x4D, 0},
    {"home", 0x47, 0},     {"end", 0x4F, 0},      {"pgup", 0x49, 0},     {"pgdn", 0x51, 0},
    {"ins", 0x52, 0},      {"del", 0x53, 0},
    {"alt-d", 0x20, 0},    {"alt-n", 0x31, 0},    {"alt-m", 0x32, 0},
    {"f1", 0x3B, 0},       {"f2", 0x3C, 0},       {"f3", 0x3D, 0},       {"f4", 0x3E, 0},
    {"f5", 0x3F, 0},       {"f6", 0x40, 0},       {"f7", 0x41, 0},       {"f8", 0x42, 0},
    {"f9", 0x43, 0},       {"f10", 0x44, 0},
};

// US layout: the key each printable character sits on, unshifted and shifted.
struct KeyRow {
    uint8_t scan;
    char plain;
    char shifted;
};

constexpr KeyRow kCharacterKeys[] = {
    {0x02, '1', '!'}, {0x03, '2', '@'}, {0x04, '3', '#'}, {0x05, '4', '$'}, {0x06, '5', '%'},
    {0x07, '6', '^'}, {0x08, '7', '&'}, {0x09, '8', '*'}, {0x0A, '9', '('}, {0x0B, '0', ')'},
    {0x0C, '-', '_'}, {0x0D, '=', '+'}, {0x10, 'q', 'Q'}, {0x11, 'w', 'W'}, {0x12, 'e', 'E'},
    {0x13, 'r', 'R'}, {0x14, 't', 'T'}, {0x15, 'y', 'Y'}, {0x16, 'u', 'U'}, {0x17, 'i', 'I'},
    {0x18, 'o', 'O'}, {0x19, 'p', 'P'}, {0x1A, '[', '{'}, {0x1B, ']', '}'}, {0x1E, 'a', 'A'},
    {0x1F, 's', 'S'}, {0x20, 'd', 'D'}, {0x21, 'f', 'F'}, {0x22, 'g', 'G'}, {0x23, 'h', 'H'},
    {0x24, 'j', 'J'}, {0x25, 'k', 'K'}, {0x26, 'l', 'L'}, {0x27, ';', ':'}, {0x28, '\'', '"'},
    {0x29, '`', '~'}, {0x2B, '\\', '|'}, {0x2C, 'z', 'Z'}, {0x2D, 'x', 'X'}, {0x2E, 'c', 'C'},
    {0x2F, 'v', 'V'}, {0x30, 'b', 'B'}, {0x31, 'n', 'N'}, {0x32, 'm', 'M'}, {0x33, ',', '<'},
    {0x34, '.', '>'}, {0x35, '/', '?'},
};

bool equal_folded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool key_for_token(std::string_view token, ScriptKey& key) {
    if (token.size() == 1) {
        for (const KeyRow& row : kCharacterKeys) {
            if (token[0] == row.plain || token[0] == row.shifted) {
                key.scan = row.scan;
                key.character = static_cast<uint8_t>(token[0]);
                return true;
            }
        }
        return false;
    }
    for (const NamedKey& named : kNamedKeys) {
        if (equal_folded(token, named.name)) {
            key.scan = named.scan;
            key.character = named.character;
            return true;
        }
    }
    return false;
}

}  // namespace

bool parse_key_script(std::string_view text, std::vector<ScriptKey>& keys, std::string& error) {
    keys.clear();
    bool timed = false;
    uint32_t after = 0;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ' || text[i] == '\t' || text[i] == '\n') {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != '\n') ++end;
        const std::string_view token = text.substr(i, end - i);
        i = end;
        if (token.size() > 6 && equal_folded(token.substr(0, 6), "after:")) {
            const std::string_view digits = token.substr(6);
            uint64_t n = 0;
            for (char c : digits) {
                if (c < '0' || c > '9' || n > 100000000) {
                    error = "bad key script token \"" + std::string(token) + "\" (after:N wants hundredths of a second)";
                    return false;
                }
                n = n * 10 + static_cast<uint64_t>(c - '0');
            }
            timed = true;
            after = static_cast<uint32_t>(n);
            continue;
        }
        ScriptKey key;
        if (!key_for_token(token, key)) {
            error = "unknown key \"" + std::string(token) + "\" in the key script";
            return false;
        }
        key.timed = timed;
        key.after_hundredths = after;
        timed = false;
        after = 0;
        keys.push_back(key);
    }
    if (timed) {
        error = "after:N at the end of the key script has no key to type";
        return false;
    }
    return true;
}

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
