/*
 * Translates host key events into the (scan code, character) pairs of the keyboard BIOS. map_key
 * holds no state. It computes F1-F10 from a base scan code chosen by modifier, then searches the
 * character-key table and the cursor-key table; each search applies Alt, then Ctrl, then Shift and
 * the lock keys. KeyTranslator adds the state: a bitset of held keys yields Shift, Ctrl and Alt,
 * and the host passes Caps and Num Lock with each press. alt_code_ collects keypad digits while
 * Alt is held, and key_up of Alt emits the composed character. release_all clears both.
 */
#include "host/keymap.h"

namespace host {

namespace {

// Every pair() result is non-negative, so -1 can mark a combination that yields no BIOS word.
constexpr int kNone = -1;
// A BIOS buffer word: scan code in the high byte, character in the low byte.
constexpr int pair(int scan, int character) { return scan << 8 | character; }

// Keys whose character follows the US legend: plain, with Shift, and what Ctrl and Alt give
// (kNone where function 00h reports nothing). Letters also follow Caps Lock.
struct CharKey {
    Key key;
    uint8_t scan;
    uint8_t plain;
    uint8_t shifted;
    // Ctrl and Alt hold whole pairs rather than characters, because they can change the scan code
    // too: Alt+1 gives scan 0x78.
    int ctrl;
    int alt;
    // Only letters let Caps Lock invert Shift.
    bool letter;
};

// Worked example: 'c' - 'a' + 1 = 3, so Ctrl+C is pair(0x2E, 3) = 0x2E03.
constexpr int letter_ctrl(int scan, char c) { return pair(scan, c - 'a' + 1); }

// The table is searched from the top and the first entry for a key wins.
constexpr CharKey kCharKeys[] = {
    // Letters: Ctrl gives the control code, Alt the scan code alone.
    {Key::kA, 0x1E, 'a', 'A', letter_ctrl(0x1E, 'a'), pair(0x1E, 0), true},
    {Key::kB, 0x30, 'b', 'B', letter_ctrl(0x30, 'b'), pair(0x30, 0), true},
    {Key::kC, 0x2E, 'c', 'C', letter_ctrl(0x2E, 'c'), pair(0x2E, 0), true},
    {Key::kD, 0x20, 'd', 'D', letter_ctrl(0x20, 'd'), pair(0x20, 0), true},
    {Key::kE, 0x12, 'e', 'E', letter_ctrl(0x12, 'e'), pair(0x12, 0), true},
    {Key::kF, 0x21, 'f', 'F', letter_ctrl(0x21, 'f'), pair(0x21, 0), true},
    {Key::kG, 0x22, 'g', 'G', letter_ctrl(0x22, 'g'), pair(0x22, 0), true},
    {Key::kH, 0x23, 'h', 'H', letter_ctrl(0x23, 'h'), pair(0x23, 0), true},
    {Key::kI, 0x17, 'i', 'I', letter_ctrl(0x17, 'i'), pair(0x17, 0), true},
    {Key::kJ, 0x24, 'j', 'J', letter_ctrl(0x24, 'j'), pair(0x24, 0), true},
    {Key::kK, 0x25, 'k', 'K', letter_ctrl(0x25, 'k'), pair(0x25, 0), true},
    {Key::kL, 0x26, 'l', 'L', letter_ctrl(0x26, 'l'), pair(0x26, 0), true},
    {Key::kM, 0x32, 'm', 'M', letter_ctrl(0x32, 'm'), pair(0x32, 0), true},
    {Key::kN, 0x31, 'n', 'N', letter_ctrl(0x31, 'n'), pair(0x31, 0), true},
    {Key::kO, 0x18, 'o', 'O', letter_ctrl(0x18, 'o'), pair(0x18, 0), true},
    {Key::kP, 0x19, 'p', 'P', letter_ctrl(0x19, 'p'), pair(0x19, 0), true},
    {Key::kQ, 0x10, 'q', 'Q', letter_ctrl(0x10, 'q'), pair(0x10, 0), true},
    {Key::kR, 0x13, 'r', 'R', letter_ctrl(0x13, 'r'), pair(0x13, 0), true},
    {Key::kS, 0x1F, 's', 'S', letter_ctrl(0x1F, 's'), pair(0x1F, 0), true},
    {Key::kT, 0x14, 't', 'T', letter_ctrl(0x14, 't'), pair(0x14, 0), true},
    {Key::kU, 0x16, 'u', 'U', letter_ctrl(0x16, 'u'), pair(0x16, 0), true},
    {Key::kV, 0x2F, 'v', 'V', letter_ctrl(0x2F, 'v'), pair(0x2F, 0), true},
    {Key::kW, 0x11, 'w', 'W', letter_ctrl(0x11, 'w'), pair(0x11, 0), true},
    {Key::kX, 0x2D, 'x', 'X', letter_ctrl(0x2D, 'x'), pair(0x2D, 0), true},
    {Key::kY, 0x15, 'y', 'Y', letter_ctrl(0x15, 'y'), pair(0x15, 0), true},
    {Key::kZ, 0x2C, 'z', 'Z', letter_ctrl(0x2C, 'z'), pair(0x2C, 0), true},
    // Top row: Alt+digit has its own scan codes 0x78-0x83.
    {Key::k1, 0x02, '1', '!', kNone, pair(0x78, 0), false},
    {Key::k2, 0x03, '2', '@', pair(0x03, 0), pair(0x79, 0), false},
    {Key::k3, 0x04, '3', '#', kNone, pair(0x7A, 0), false},
    {Key::k4, 0x05, '4', '$', kNone, pair(0x7B, 0), false},
    {Key::k5, 0x06, '5', '%', kNone, pair(0x7C, 0), false},
    {Key::k6, 0x07, '6', '^', pair(0x07, 0x1E), pair(0x7D, 0), false},
    {Key::k7, 0x08, '7', '&', kNone, pair(0x7E, 0), false},
    {Key::k8, 0x09, '8', '*', kNone, pair(0x7F, 0), false},
    {Key::k9, 0x0A, '9', '(', kNone, pair(0x80, 0), false},
    {Key::k0, 0x0B, '0', ')', kNone, pair(0x81, 0), false},
    {Key::kMinus, 0x0C, '-', '_', pair(0x0C, 0x1F), pair(0x82, 0), false},
    {Key::kEquals, 0x0D, '=', '+', kNone, pair(0x83, 0), false},
    {Key::kLeftBracket, 0x1A, '[', '{', pair(0x1A, 0x1B), kNone, false},
    {Key::kRightBracket, 0x1B, ']', '}', pair(0x1B, 0x1D), kNone, false},
    {Key::kBackslash, 0x2B, '\\', '|', pair(0x2B, 0x1C), kNone, false},
    // The ISO key beside Enter sits where the US backslash key is.
    {Key::kNonUsHash, 0x2B, '\\', '|', pair(0x2B, 0x1C), kNone, false},
    {Key::kNonUsBackslash, 0x56, '\\', '|', kNone, kNone, false},
    {Key::kSemicolon, 0x27, ';', ':', kNone, kNone, false},
    {Key::kApostrophe, 0x28, '\'', '"', kNone, kNone, false},
    {Key::kGrave, 0x29, '`', '~', kNone, kNone, false},
    {Key::kComma, 0x33, ',', '<', kNone, kNone, false},
    {Key::kPeriod, 0x34, '.', '>', kNone, kNone, false},
    {Key::kSlash, 0x35, '/', '?', kNone, kNone, false},
    {Key::kSpace, 0x39, ' ', ' ', pair(0x39, ' '), pair(0x39, ' '), false},
    {Key::kEscape, 0x01, 0x1B, 0x1B, pair(0x01, 0x1B), kNone, false},
    {Key::kBackspace, 0x0E, 0x08, 0x08, pair(0x0E, 0x7F), kNone, false},
    {Key::kTab, 0x0F, 0x09, 0x00, kNone, kNone, false},  // Shift+Tab is (0x0F, 0)
    {Key::kReturn, 0x1C, 0x0D, 0x0D, pair(0x1C, 0x0A), kNone, false},
    // Keypad keys that are not digits; the enhanced keyboard's Enter and '/' read as the
    // main keys through function 00h.
    {Key::kKpEnter, 0x1C, 0x0D, 0x0D, pair(0x1C, 0x0A), kNone, false},
    {Key::kKpDivide, 0x35, '/', '/', kNone, kNone, false},
    {Key::kKpMultiply, 0x37, '*', '*', kNone, kNone, false},
    {Key::kKpMinus, 0x4A, '-', '-', kNone, kNone, false},
    {Key::kKpPlus, 0x4E, '+', '+', kNone, kNone, false},
};

// Cursor keys, on the keypad (with a digit under Num Lock) and in the separate block.
struct MoveKey {
    Key key;
    uint8_t scan;
    uint8_t digit;  // 0 for the separate block
    int ctrl;
};

// Each keypad key shares its scan code with its key in the separate block; only the digit tells
// them apart.
constexpr MoveKey kMoveKeys[] = {
    {Key::kKp7, 0x47, '7', pair(0x77, 0)},
    {Key::kKp8, 0x48, '8', kNone},
    {Key::kKp9, 0x49, '9', pair(0x84, 0)},
    {Key::kKp4, 0x4B, '4', pair(0x73, 0)},
    {Key::kKp5, 0x4C, '5', kNone},
    {Key::kKp6, 0x4D, '6', pair(0x74, 0)},
    {Key::kKp1, 0x4F, '1', pair(0x75, 0)},
    {Key::kKp2, 0x50, '2', kNone},
    {Key::kKp3, 0x51, '3', pair(0x76, 0)},
    {Key::kKp0, 0x52, '0', kNone},
    {Key::kKpPeriod, 0x53, '.', kNone},
    {Key::kHome, 0x47, 0, pair(0x77, 0)},
    {Key::kUp, 0x48, 0, kNone},
    {Key::kPageUp, 0x49, 0, pair(0x84, 0)},
    {Key::kLeft, 0x4B, 0, pair(0x73, 0)},
    {Key::kRight, 0x4D, 0, pair(0x74, 0)},
    {Key::kEnd, 0x4F, 0, pair(0x75, 0)},
    {Key::kDown, 0x50, 0, kNone},
    {Key::kPageDown, 0x51, 0, pair(0x76, 0)},
    {Key::kInsert, 0x52, 0, kNone},
    {Key::kDelete, 0x53, 0, kNone},
};

// The high byte becomes the scan code and the low byte the character: 0x2E03 gives scan 0x2E with
// character 3.
std::optional<PcKey> from_pair(int p) {
    if (p == kNone) return std::nullopt;
    return PcKey{static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p)};
}

// The arithmetic relies on kKp1..kKp9 running in order; kKp0 follows kKp9, so it is tested
// separately. For example, kKp5 gives 0x5D - 0x59 + 1 = 5. Any other key gives -1.
int keypad_digit(Key key) {
    if (key == Key::kKp0) return 0;
    if (key >= Key::kKp1 && key <= Key::kKp9) return key_index(key) - key_index(Key::kKp1) + 1;
    return -1;
}

bool is_alt(Key key) { return key == Key::kLeftAlt || key == Key::kRightAlt; }

}  // namespace

std::optional<PcKey> map_key(Key key, const KeyMods& mods) {
    // The BIOS looks at Alt first, then Ctrl, then Shift.
    if (key >= Key::kF1 && key <= Key::kF10) {
        // F11 and F12 fall outside the range and match neither table, so they give nothing. For
        // example, Shift+F3 gives n = 2, base 0x54, and so scan 0x56 with character 0.
        const int n = key_index(key) - key_index(Key::kF1);
        const int base = mods.alt ? 0x68 : mods.ctrl ? 0x5E : mods.shift ? 0x54 : 0x3B;
        return PcKey{static_cast<uint8_t>(base + n), 0};
    }
    for (const CharKey& k : kCharKeys) {
        if (k.key != key) continue;
        if (mods.alt) return from_pair(k.alt);
        if (mods.ctrl) return from_pair(k.ctrl);
        // For letters, Shift and Caps Lock cancel each other out: with both on, 'a' is typed.
        const bool upper = k.letter ? mods.shift != mods.caps_lock : mods.shift;
        return PcKey{k.scan, upper ? k.shifted : k.plain};
    }
    for (const MoveKey& k : kMoveKeys) {
        if (k.key != key) continue;
        // KeyTranslator collects Alt+keypad digits before map_key is reached, so this case is met
        // only through a direct call or for the separate block.
        if (mods.alt) return std::nullopt;  // keypad digits compose a code instead
        if (mods.ctrl) return from_pair(k.ctrl);
        // Num Lock and Shift cancel each other out as well: either one alone gives the digit, both
        // together give the cursor pair.
        if (k.digit != 0 && mods.num_lock != mods.shift) return PcKey{k.scan, k.digit};
        if (k.scan == 0x4C) return std::nullopt;  // the keypad centre has no cursor meaning
        return PcKey{k.scan, 0};
    }
    return std::nullopt;
}

// The key is marked held before the modifiers are read, so a Shift going down counts itself.
// Modifier keys appear in neither table, so map_key returns nothing for them. While Alt is held
// without Ctrl, keypad digits accumulate modulo 256: 2, 6, 5 gives 2, 26, then 265 & 0xFF = 9.
std::optional<PcKey> KeyTranslator::key_down(Key key, bool caps_lock, bool num_lock) {
    held_.set(key_index(key));
    KeyMods m = mods();
    m.caps_lock = caps_lock;
    m.num_lock = num_lock;
    const int digit = keypad_digit(key);
    if (m.alt && !m.ctrl && digit >= 0) {
        alt_code_ = ((alt_code_ < 0 ? 0 : alt_code_) * 10 + digit) & 0xFF;
        return std::nullopt;
    }
    // Any other key abandons the composition; a repeating Alt keeps it.
    if (!is_alt(key)) alt_code_ = -1;
    return map_key(key, m);
}

// The code is emitted only once no Alt is held any longer; with both Alts down, releasing one of
// them waits. A composed 0 types nothing. The result carries scan code 0.
std::optional<PcKey> KeyTranslator::key_up(Key key) {
    held_.reset(key_index(key));
    if (is_alt(key) && !mods().alt && alt_code_ >= 0) {
        const int code = alt_code_;
        alt_code_ = -1;
        if (code != 0) return PcKey{0, static_cast<uint8_t>(code)};
    }
    return std::nullopt;
}

// The partial Alt code is dropped along with the held keys, so nothing is typed on regaining
// focus.
void KeyTranslator::release_all() {
    held_.reset();
    alt_code_ = -1;
}

// The lock states are always false here; key_down fills them in from the host.
KeyMods KeyTranslator::mods() const {
    KeyMods m;
    m.shift = held(Key::kLeftShift) || held(Key::kRightShift);
    m.ctrl = held(Key::kLeftCtrl) || held(Key::kRightCtrl);
    m.alt = held(Key::kLeftAlt) || held(Key::kRightAlt);
    return m;
}

bool KeyTranslator::held(Key key) const { return held_[key_index(key)]; }

}  // namespace host
