// SDL's scancodes as the host's keys. Both number a key by its USB HID usage on the keyboard page,
// so the conversion is the number itself; the checks below hold that for every key the host
// names. SDL's codes past the keyboard page (media and application keys) are no key of a PC.
#pragma once
#include <SDL_scancode.h>

#include "host/keys.h"

namespace host {

inline Key key_from_sdl(SDL_Scancode scancode) {
    return scancode > 0 && scancode < kKeyCount ? static_cast<Key>(scancode) : Key::kUnknown;
}

namespace window_keys_check {

constexpr bool same(SDL_Scancode scancode, Key key) { return static_cast<int>(scancode) == key_index(key); }

static_assert(same(SDL_SCANCODE_A, Key::kA) && same(SDL_SCANCODE_Z, Key::kZ));
static_assert(same(SDL_SCANCODE_1, Key::k1) && same(SDL_SCANCODE_9, Key::k9) && same(SDL_SCANCODE_0, Key::k0));
static_assert(same(SDL_SCANCODE_RETURN, Key::kReturn) && same(SDL_SCANCODE_ESCAPE, Key::kEscape) &&
              same(SDL_SCANCODE_BACKSPACE, Key::kBackspace) && same(SDL_SCANCODE_TAB, Key::kTab) &&
              same(SDL_SCANCODE_SPACE, Key::kSpace));
static_assert(same(SDL_SCANCODE_MINUS, Key::kMinus) && same(SDL_SCANCODE_EQUALS, Key::kEquals) &&
              same(SDL_SCANCODE_LEFTBRACKET, Key::kLeftBracket) &&
              same(SDL_SCANCODE_RIGHTBRACKET, Key::kRightBracket) &&
              same(SDL_SCANCODE_BACKSLASH, Key::kBackslash) && same(SDL_SCANCODE_NONUSHASH, Key::kNonUsHash) &&
              same(SDL_SCANCODE_SEMICOLON, Key::kSemicolon) && same(SDL_SCANCODE_APOSTROPHE, Key::kApostrophe) &&
              same(SDL_SCANCODE_GRAVE, Key::kGrave) && same(SDL_SCANCODE_COMMA, Key::kComma) &&
              same(SDL_SCANCODE_PERIOD, Key::kPeriod) && same(SDL_SCANCODE_SLASH, Key::kSlash) &&
              same(SDL_SCANCODE_CAPSLOCK, Key::kCapsLock));
static_assert(same(SDL_SCANCODE_F1, Key::kF1) && same(SDL_SCANCODE_F10, Key::kF10) &&
              same(SDL_SCANCODE_F12, Key::kF12));
static_assert(same(SDL_SCANCODE_PRINTSCREEN, Key::kPrintScreen) &&
              same(SDL_SCANCODE_SCROLLLOCK, Key::kScrollLock) && same(SDL_SCANCODE_PAUSE, Key::kPause) &&
              same(SDL_SCANCODE_INSERT, Key::kInsert) && same(SDL_SCANCODE_HOME, Key::kHome) &&
              same(SDL_SCANCODE_PAGEUP, Key::kPageUp) && same(SDL_SCANCODE_DELETE, Key::kDelete) &&
              same(SDL_SCANCODE_END, Key::kEnd) && same(SDL_SCANCODE_PAGEDOWN, Key::kPageDown) &&
              same(SDL_SCANCODE_RIGHT, Key::kRight) && same(SDL_SCANCODE_LEFT, Key::kLeft) &&
              same(SDL_SCANCODE_DOWN, Key::kDown) && same(SDL_SCANCODE_UP, Key::kUp));
static_assert(same(SDL_SCANCODE_NUMLOCKCLEAR, Key::kNumLock) && same(SDL_SCANCODE_KP_DIVIDE, Key::kKpDivide) &&
              same(SDL_SCANCODE_KP_MULTIPLY, Key::kKpMultiply) && same(SDL_SCANCODE_KP_MINUS, Key::kKpMinus) &&
              same(SDL_SCANCODE_KP_PLUS, Key::kKpPlus) && same(SDL_SCANCODE_KP_ENTER, Key::kKpEnter) &&
              same(SDL_SCANCODE_KP_1, Key::kKp1) && same(SDL_SCANCODE_KP_9, Key::kKp9) &&
              same(SDL_SCANCODE_KP_0, Key::kKp0) && same(SDL_SCANCODE_KP_PERIOD, Key::kKpPeriod) &&
              same(SDL_SCANCODE_NONUSBACKSLASH, Key::kNonUsBackslash) &&
              same(SDL_SCANCODE_APPLICATION, Key::kApplication));
static_assert(same(SDL_SCANCODE_LCTRL, Key::kLeftCtrl) && same(SDL_SCANCODE_LSHIFT, Key::kLeftShift) &&
              same(SDL_SCANCODE_LALT, Key::kLeftAlt) && same(SDL_SCANCODE_LGUI, Key::kLeftGui) &&
              same(SDL_SCANCODE_RCTRL, Key::kRightCtrl) && same(SDL_SCANCODE_RSHIFT, Key::kRightShift) &&
              same(SDL_SCANCODE_RALT, Key::kRightAlt) && same(SDL_SCANCODE_RGUI, Key::kRightGui));

}  // namespace window_keys_check

}  // namespace host
