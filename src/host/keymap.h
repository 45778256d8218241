// Host keys to PC keys. Keys are taken by their physical position (host::Key) and become the
// (scan code, character) pair that the keyboard BIOS of a US-layout AT keyboard puts in its
// buffer for interrupt 16h function 00h. Key combinations that only the enhanced-keyboard
// functions report (F11, Alt+Tab, Ctrl+Up, ...) give nothing, as function 00h drops them.
#pragma once
#include <bitset>
#include <cstdint>
#include <optional>

#include "host/keys.h"

namespace host {

struct PcKey {
    uint8_t scan = 0;
    uint8_t character = 0;
    bool operator==(const PcKey&) const = default;
};

struct KeyMods {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool caps_lock = false;
    bool num_lock = false;
};

// The BIOS pair for one key press with the given modifiers, or nothing.
std::optional<PcKey> map_key(Key key, const KeyMods& mods);

// Follows the keys held down, so that the modifiers are known at each press and can be let go
// of at once when the window loses focus, and composes Alt+keypad-digit character codes the way
// the BIOS does (the code is typed when Alt is released).
class KeyTranslator {
public:
    // A key went down (or repeats). Lock states come from the host, which owns the lock LEDs.
    std::optional<PcKey> key_down(Key key, bool caps_lock, bool num_lock);
    // A key came up; releasing Alt after keypad digits types the composed character.
    std::optional<PcKey> key_up(Key key);
    // Focus went elsewhere: every key counts as released, nothing is typed.
    void release_all();

    KeyMods mods() const;
    bool held(Key key) const;

private:
    std::bitset<kKeyCount> held_;
    int alt_code_ = -1;  // Alt+keypad digits so far, -1 when none
};

}  // namespace host
