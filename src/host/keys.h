// The host's keys, by physical position rather than by what they type: a key is where it sits on
// a US-layout keyboard, whatever layout the user's system has. The numbers are the USB HID usage
// IDs of the Keyboard/Keypad page (HID Usage Tables, page 07h), which every frontend's source
// speaks already or maps to directly: SDL scancodes are these numbers, and so are the browser's
// KeyboardEvent.code values once the page looks them up. The page's usages fit in a byte.
#pragma once
#include <cstdint>

namespace host {

enum class Key : uint8_t {
    kUnknown = 0x00,
    kA = 0x04, kB, kC, kD, kE, kF, kG, kH, kI, kJ, kK, kL, kM,
    kN, kO, kP, kQ, kR, kS, kT, kU, kV, kW, kX, kY, kZ,  // kZ = 0x1D
    k1 = 0x1E, k2, k3, k4, k5, k6, k7, k8, k9, k0,         // k0 = 0x27
    kReturn = 0x28,
    kEscape = 0x29,
    kBackspace = 0x2A,
    kTab = 0x2B,
    kSpace = 0x2C,
    kMinus = 0x2D,
    kEquals = 0x2E,
    kLeftBracket = 0x2F,
    kRightBracket = 0x30,
    kBackslash = 0x31,
    kNonUsHash = 0x32,  // the key left of Enter on ISO keyboards
    kSemicolon = 0x33,
    kApostrophe = 0x34,
    kGrave = 0x35,
    kComma = 0x36,
    kPeriod = 0x37,
    kSlash = 0x38,
    kCapsLock = 0x39,
    kF1 = 0x3A, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12,  // kF12 = 0x45
    kPrintScreen = 0x46,
    kScrollLock = 0x47,
    kPause = 0x48,
    kInsert = 0x49,
    kHome = 0x4A,
    kPageUp = 0x4B,
    kDelete = 0x4C,
    kEnd = 0x4D,
    kPageDown = 0x4E,
    kRight = 0x4F,
    kLeft = 0x50,
    kDown = 0x51,
    kUp = 0x52,
    kNumLock = 0x53,
    kKpDivide = 0x54,
    kKpMultiply = 0x55,
    kKpMinus = 0x56,
    kKpPlus = 0x57,
    kKpEnter = 0x58,
    kKp1 = 0x59, kKp2, kKp3, kKp4, kKp5, kKp6, kKp7, kKp8, kKp9, kKp0,  // kKp0 = 0x62
    kKpPeriod = 0x63,
    kNonUsBackslash = 0x64,  // the key right of left Shift on ISO keyboards
    kApplication = 0x65,
    kLeftCtrl = 0xE0,
    kLeftShift = 0xE1,
    kLeftAlt = 0xE2,
    kLeftGui = 0xE3,
    kRightCtrl = 0xE4,
    kRightShift = 0xE5,
    kRightAlt = 0xE6,
    kRightGui = 0xE7,
};

// Every Key is below this.
constexpr int kKeyCount = 256;

constexpr int key_index(Key key) { return static_cast<int>(key); }

// The key `n` places after `first`: the letters, the digits 1 to 0, F1 to F12 and keypad 1 to 0
// each run in order.
constexpr Key key_after(Key first, int n) { return static_cast<Key>(key_index(first) + n); }

}  // namespace host
