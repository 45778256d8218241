#include "host/keymap.h"

namespace host {

namespace {

constexpr int kNone = -1;
// A BIOS buffer word: scan code in the high byte, character in the low byte.
constexpr int pair(int scan, int character) { return scan << 8 | character; }

// Keys whose character follows the US legend: plain, with Shift, and what Ctrl and Alt give
// (kNone where function 00h reports nothing). Letters also follow Caps Lock.
struct CharKey {
    SDL_Scancode key;
    uint8_t scan;
    uint8_t plain;
    uint8_t shifted;
    int ctrl;
    int alt;
    bool letter;
};

constexpr int letter_ctrl(int scan, char c) { return pair(scan, c - 'a' + 1); }

constexpr CharKey kCharKeys[] = {
    // Letters: Ctrl gives the control code, Alt the scan code alone.
    {SDL_SCANCODE_A, 0x1E, 'a', 'A', letter_ctrl(0x1E, 'a'), pair(0x1E, 0), true},
    {SDL_SCANCODE_B, 0x30, 'b', 'B', letter_ctrl(0x30, 'b'), pair(0x30, 0), true},
    {SDL_SCANCODE_C, 0x2E, 'c', 'C', letter_ctrl(0x2E, 'c'), pair(0x2E, 0), true},
    {SDL_SCANCODE_D, 0x20, 'd', 'D', letter_ctrl(0x20, 'd'), pair(0x20, 0), true},
    {SDL_SCANCODE_E, 0x12, 'e', 'E', letter_ctrl(0x12, 'e'), pair(0x12, 0), true},
    {SDL_SCANCODE_F, 0x21, 'f', 'F', letter_ctrl(0x21, 'f'), pair(0x21, 0), true},
    {SDL_SCANCODE_G, 0x22, 'g', 'G', letter_ctrl(0x22, 'g'), pair(0x22, 0), true},
    {SDL_SCANCODE_H, 0x23, 'h', 'H', letter_ctrl(0x23, 'h'), pair(0x23, 0), true},
    {SDL_SCANCODE_I, 0x17, 'i', 'I', letter_ctrl(0x17, 'i'), pair(0x17, 0), true},
    {SDL_SCANCODE_J, 0x24, 'j', 'J', letter_ctrl(0x24, 'j'), pair(0x24, 0), true},
    {SDL_SCANCODE_K, 0x25, 'k', 'K', letter_ctrl(0x25, 'k'), pair(0x25, 0), true},
    {SDL_SCANCODE_L, 0x26, 'l', 'L', letter_ctrl(0x26, 'l'), pair(0x26, 0), true},
    {SDL_SCANCODE_M, 0x32, 'm', 'M', letter_ctrl(0x32, 'm'), pair(0x32, 0), true},
    {SDL_SCANCODE_N, 0x31, 'n', 'N', letter_ctrl(0x31, 'n'), pair(0x31, 0), true},
    {SDL_SCANCODE_O, 0x18, 'o', 'O', letter_ctrl(0x18, 'o'), pair(0x18, 0), true},
    {SDL_SCANCODE_P, 0x19, 'p', 'P', letter_ctrl(0x19, 'p'), pair(0x19, 0), true},
    {SDL_SCANCODE_Q, 0x10, 'q', 'Q', letter_ctrl(0x10, 'q'), pair(0x10, 0), true},
    {SDL_SCANCODE_R, 0x13, 'r', 'R', letter_ctrl(0x13, 'r'), pair(0x13, 0), true},
    {SDL_SCANCODE_S, 0x1F, 's', 'S', letter_ctrl(0x1F, 's'), pair(0x1F, 0), true},
    {SDL_SCANCODE_T, 0x14, 't', 'T', letter_ctrl(0x14, 't'), pair(0x14, 0), true},
    {SDL_SCANCODE_U, 0x16, 'u', 'U', letter_ctrl(0x16, 'u'), pair(0x16, 0), true},
    {SDL_SCANCODE_V, 0x2F, 'v', 'V', letter_ctrl(0x2F, 'v'), pair(0x2F, 0), true},
    {SDL_SCANCODE_W, 0x11, 'w', 'W', letter_ctrl(0x11, 'w'), pair(0x11, 0), true},
    {SDL_SCANCODE_X, 0x2D, 'x', 'X', letter_ctrl(0x2D, 'x'), pair(0x2D, 0), true},
    {SDL_SCANCODE_Y, 0x15, 'y', 'Y', letter_ctrl(0x15, 'y'), pair(0x15, 0), true},
    {SDL_SCANCODE_Z, 0x2C, 'z', 'Z', letter_ctrl(0x2C, 'z'), pair(0x2C, 0), true},
    // Top row: Alt+digit has its own scan codes 0x78-0x83.
    {SDL_SCANCODE_1, 0x02, '1', '!', kNone, pair(0x78, 0), false},
    {SDL_SCANCODE_2, 0x03, '2', '@', pair(0x03, 0), pair(0x79, 0), false},
    {SDL_SCANCODE_3, 0x04, '3', '#', kNone, pair(0x7A, 0), false},
    {SDL_SCANCODE_4, 0x05, '4', '$', kNone, pair(0x7B, 0), false},
    {SDL_SCANCODE_5, 0x06, '5', '%', kNone, pair(0x7C, 0), false},
    {SDL_SCANCODE_6, 0x07, '6', '^', pair(0x07, 0x1E), pair(0x7D, 0), false},
    {SDL_SCANCODE_7, 0x08, '7', '&', kNone, pair(0x7E, 0), false},
    {SDL_SCANCODE_8, 0x09, '8', '*', kNone, pair(0x7F, 0), false},
    {SDL_SCANCODE_9, 0x0A, '9', '(', kNone, pair(0x80, 0), false},
    {SDL_SCANCODE_0, 0x0B, '0', ')', kNone, pair(0x81, 0), false},
    {SDL_SCANCODE_MINUS, 0x0C, '-', '_', pair(0x0C, 0x1F), pair(0x82, 0), false},
    {SDL_SCANCODE_EQUALS, 0x0D, '=', '+', kNone, pair(0x83, 0), false},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A, '[', '{', pair(0x1A, 0x1B), kNone, false},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B, ']', '}', pair(0x1B, 0x1D), kNone, false},
    {SDL_SCANCODE_BACKSLASH, 0x2B, '\\', '|', pair(0x2B, 0x1C), kNone, false},
    // The ISO key beside Enter sits where the US backslash key is.
    {SDL_SCANCODE_NONUSHASH, 0x2B, '\\', '|', pair(0x2B, 0x1C), kNone, false},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56, '\\', '|', kNone, kNone, false},
    {SDL_SCANCODE_SEMICOLON, 0x27, ';', ':', kNone, kNone, false},
    {SDL_SCANCODE_APOSTROPHE, 0x28, '\'', '"', kNone, kNone, false},
    {SDL_SCANCODE_GRAVE, 0x29, '`', '~', kNone, kNone, false},
    {SDL_SCANCODE_COMMA, 0x33, ',', '<', kNone, kNone, false},
    {SDL_SCANCODE_PERIOD, 0x34, '.', '>', kNone, kNone, false},
    {SDL_SCANCODE_SLASH, 0x35, '/', '?', kNone, kNone, false},
    {SDL_SCANCODE_SPACE, 0x39, ' ', ' ', pair(0x39, ' '), pair(0x39, ' '), false},
    {SDL_SCANCODE_ESCAPE, 0x01, 0x1B, 0x1B, pair(0x01, 0x1B), kNone, false},
    {SDL_SCANCODE_BACKSPACE, 0x0E, 0x08, 0x08, pair(0x0E, 0x7F), kNone, false},
    {SDL_SCANCODE_TAB, 0x0F, 0x09, 0x00, kNone, kNone, false},  // Shift+Tab is (0x0F, 0)
    {SDL_SCANCODE_RETURN, 0x1C, 0x0D, 0x0D, pair(0x1C, 0x0A), kNone, false},
    // Keypad keys that are not digits; the enhanced keyboard's Enter and '/' read as the
    // main keys through function 00h.
    {SDL_SCANCODE_KP_ENTER, 0x1C, 0x0D, 0x0D, pair(0x1C, 0x0A), kNone, false},
    {SDL_SCANCODE_KP_DIVIDE, 0x35, '/', '/', kNone, kNone, false},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37, '*', '*', kNone, kNone, false},
    {SDL_SCANCODE_KP_MINUS, 0x4A, '-', '-', kNone, kNone, false},
    {SDL_SCANCODE_KP_PLUS, 0x4E, '+', '+', kNone, kNone, false},
};

// Cursor keys, on the keypad (with a digit under Num Lock) and in the separate block.
struct MoveKey {
    SDL_Scancode key;
    uint8_t scan;
    uint8_t digit;  // 0 for the separate block
    int ctrl;
};

constexpr MoveKey kMoveKeys[] = {
    {SDL_SCANCODE_KP_7, 0x47, '7', pair(0x77, 0)},
    {SDL_SCANCODE_KP_8, 0x48, '8', kNone},
    {SDL_SCANCODE_KP_9, 0x49, '9', pair(0x84, 0)},
    {SDL_SCANCODE_KP_4, 0x4B, '4', pair(0x73, 0)},
    {SDL_SCANCODE_KP_5, 0x4C, '5', kNone},
    {SDL_SCANCODE_KP_6, 0x4D, '6', pair(0x74, 0)},
    {SDL_SCANCODE_KP_1, 0x4F, '1', pair(0x75, 0)},
    {SDL_SCANCODE_KP_2, 0x50, '2', kNone},
    {SDL_SCANCODE_KP_3, 0x51, '3', pair(0x76, 0)},
    {SDL_SCANCODE_KP_0, 0x52, '0', kNone},
    {SDL_SCANCODE_KP_PERIOD, 0x53, '.', kNone},
    {SDL_SCANCODE_HOME, 0x47, 0, pair(0x77, 0)},
    {SDL_SCANCODE_UP, 0x48, 0, kNone},
    {SDL_SCANCODE_PAGEUP, 0x49, 0, pair(0x84, 0)},
    {SDL_SCANCODE_LEFT, 0x4B, 0, pair(0x73, 0)},
    {SDL_SCANCODE_RIGHT, 0x4D, 0, pair(0x74, 0)},
    {SDL_SCANCODE_END, 0x4F, 0, pair(0x75, 0)},
    {SDL_SCANCODE_DOWN, 0x50, 0, kNone},
    {SDL_SCANCODE_PAGEDOWN, 0x51, 0, pair(0x76, 0)},
    {SDL_SCANCODE_INSERT, 0x52, 0, kNone},
    {SDL_SCANCODE_DELETE, 0x53, 0, kNone},
};

std::optional<PcKey> from_pair(int p) {
    if (p == kNone) return std::nullopt;
    return PcKey{static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p)};
}

int keypad_digit(SDL_Scancode key) {
    if (key == SDL_SCANCODE_KP_0) return 0;
    if (key >= SDL_SCANCODE_KP_1 && key <= SDL_SCANCODE_KP_9) return key - SDL_SCANCODE_KP_1 + 1;
    return -1;
}

bool is_alt(SDL_Scancode key) { return key == SDL_SCANCODE_LALT || key == SDL_SCANCODE_RALT; }

}  // namespace

std::optional<PcKey> map_key(SDL_Scancode key, const KeyMods& mods) {
    // The BIOS looks at Alt first, then Ctrl, then Shift.
    if (key >= SDL_SCANCODE_F1 && key <= SDL_SCANCODE_F10) {
        const int n = key - SDL_SCANCODE_F1;
        const int base = mods.alt ? 0x68 : mods.ctrl ? 0x5E : mods.shift ? 0x54 : 0x3B;
        return PcKey{static_cast<uint8_t>(base + n), 0};
    }
    for (const CharKey& k : kCharKeys) {
        if (k.key != key) continue;
        if (mods.alt) return from_pair(k.alt);
        if (mods.ctrl) return from_pair(k.ctrl);
        const bool upper = k.letter ? mods.shift != mods.caps_lock : mods.shift;
        return PcKey{k.scan, upper ? k.shifted : k.plain};
    }
    for (const MoveKey& k : kMoveKeys) {
        if (k.key != key) continue;
        if (mods.alt) return std::nullopt;  // keypad digits compose a code instead
        if (mods.ctrl) return from_pair(k.ctrl);
        if (k.digit != 0 && mods.num_lock != mods.shift) return PcKey{k.scan, k.digit};
        if (k.scan == 0x4C) return std::nullopt;  // the keypad centre has no cursor meaning
        return PcKey{k.scan, 0};
    }
    return std::nullopt;
}

std::optional<PcKey> KeyTranslator::key_down(SDL_Scancode key, bool caps_lock, bool num_lock) {
    if (key < 0 || key >= SDL_NUM_SCANCODES) return std::nullopt;
    held_.set(key);
    KeyMods m = mods();
    m.caps_lock = caps_lock;
    m.num_lock = num_lock;
    const int digit = keypad_digit(key);
    if (m.alt && !m.ctrl && digit >= 0) {
        alt_code_ = ((alt_code_ < 0 ? 0 : alt_code_) * 10 + digit) & 0xFF;
        return std::nullopt;
    }
    if (!is_alt(key)) alt_code_ = -1;
    return map_key(key, m);
}

std::optional<PcKey> KeyTranslator::key_up(SDL_Scancode key) {
    if (key < 0 || key >= SDL_NUM_SCANCODES) return std::nullopt;
    held_.reset(key);
    if (is_alt(key) && !mods().alt && alt_code_ >= 0) {
        const int code = alt_code_;
        alt_code_ = -1;
        if (code != 0) return PcKey{0, static_cast<uint8_t>(code)};
    }
    return std::nullopt;
}

void KeyTranslator::release_all() {
    held_.reset();
    alt_code_ = -1;
}

KeyMods KeyTranslator::mods() const {
    KeyMods m;
    m.shift = held_[SDL_SCANCODE_LSHIFT] || held_[SDL_SCANCODE_RSHIFT];
    m.ctrl = held_[SDL_SCANCODE_LCTRL] || held_[SDL_SCANCODE_RCTRL];
    m.alt = held_[SDL_SCANCODE_LALT] || held_[SDL_SCANCODE_RALT];
    return m;
}

bool KeyTranslator::held(SDL_Scancode key) const {
    return key >= 0 && key < SDL_NUM_SCANCODES && held_[key];
}

}  // namespace host
