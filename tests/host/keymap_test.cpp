#include "host/keymap.h"

#include <SDL_keyboard.h>
#include <gtest/gtest.h>

namespace host {
namespace {

struct Case {
    SDL_Scancode key;
    KeyMods mods;
    int expected;  // scan << 8 | character, -1 for no key
};

constexpr KeyMods kPlain{};
constexpr KeyMods kShift{.shift = true};
constexpr KeyMods kCtrl{.ctrl = true};
constexpr KeyMods kAlt{.alt = true};
constexpr KeyMods kCaps{.caps_lock = true};
constexpr KeyMods kCapsShift{.shift = true, .caps_lock = true};
constexpr KeyMods kNum{.num_lock = true};
constexpr KeyMods kNumShift{.shift = true, .num_lock = true};
constexpr KeyMods kCtrlAlt{.ctrl = true, .alt = true};

// Values as the AT BIOS stores them for int 16h function 00h.
const Case kCases[] = {
    {SDL_SCANCODE_A, kPlain, 0x1E61},        {SDL_SCANCODE_A, kShift, 0x1E41},
    {SDL_SCANCODE_A, kCaps, 0x1E41},         {SDL_SCANCODE_A, kCapsShift, 0x1E61},
    {SDL_SCANCODE_A, kCtrl, 0x1E01},         {SDL_SCANCODE_Z, kCtrl, 0x2C1A},
    {SDL_SCANCODE_D, kAlt, 0x2000},          {SDL_SCANCODE_N, kAlt, 0x3100},
    {SDL_SCANCODE_M, kAlt, 0x3200},          {SDL_SCANCODE_Q, kPlain, 0x1071},
    {SDL_SCANCODE_D, kCtrlAlt, 0x2000},      // Alt wins over Ctrl
    {SDL_SCANCODE_1, kPlain, 0x0231},        {SDL_SCANCODE_1, kShift, 0x0221},
    {SDL_SCANCODE_1, kCaps, 0x0231},         // Caps Lock leaves digits alone
    {SDL_SCANCODE_2, kShift, 0x0340},        {SDL_SCANCODE_2, kCtrl, 0x0300},
    {SDL_SCANCODE_6, kCtrl, 0x071E},         {SDL_SCANCODE_3, kCtrl, -1},
    {SDL_SCANCODE_0, kAlt, 0x8100},          {SDL_SCANCODE_EQUALS, kAlt, 0x8300},
    {SDL_SCANCODE_EQUALS, kShift, 0x0D2B},   {SDL_SCANCODE_MINUS, kCtrl, 0x0C1F},
    {SDL_SCANCODE_SLASH, kShift, 0x353F},    {SDL_SCANCODE_GRAVE, kShift, 0x297E},
    {SDL_SCANCODE_APOSTROPHE, kShift, 0x2822}, {SDL_SCANCODE_BACKSLASH, kPlain, 0x2B5C},
    {SDL_SCANCODE_LEFTBRACKET, kCtrl, 0x1A1B}, {SDL_SCANCODE_SEMICOLON, kAlt, -1},
    {SDL_SCANCODE_ESCAPE, kPlain, 0x011B},   {SDL_SCANCODE_RETURN, kPlain, 0x1C0D},
    {SDL_SCANCODE_RETURN, kCtrl, 0x1C0A},    {SDL_SCANCODE_KP_ENTER, kPlain, 0x1C0D},
    {SDL_SCANCODE_TAB, kPlain, 0x0F09},      {SDL_SCANCODE_TAB, kShift, 0x0F00},
    {SDL_SCANCODE_BACKSPACE, kPlain, 0x0E08}, {SDL_SCANCODE_BACKSPACE, kCtrl, 0x0E7F},
    {SDL_SCANCODE_SPACE, kAlt, 0x3920},
    {SDL_SCANCODE_F1, kPlain, 0x3B00},       {SDL_SCANCODE_F10, kPlain, 0x4400},
    {SDL_SCANCODE_F1, kShift, 0x5400},       {SDL_SCANCODE_F1, kCtrl, 0x5E00},
    {SDL_SCANCODE_F10, kAlt, 0x7100},        {SDL_SCANCODE_F11, kPlain, -1},
    // The separate cursor block ignores Num Lock.
    {SDL_SCANCODE_UP, kPlain, 0x4800},       {SDL_SCANCODE_UP, kNum, 0x4800},
    {SDL_SCANCODE_INSERT, kPlain, 0x5200},   {SDL_SCANCODE_DELETE, kPlain, 0x5300},
    {SDL_SCANCODE_HOME, kCtrl, 0x7700},      {SDL_SCANCODE_PAGEUP, kCtrl, 0x8400},
    {SDL_SCANCODE_PAGEDOWN, kCtrl, 0x7600},  {SDL_SCANCODE_LEFT, kCtrl, 0x7300},
    {SDL_SCANCODE_UP, kCtrl, -1},            {SDL_SCANCODE_END, kAlt, -1},
    // Keypad: digits under Num Lock, Shift inverting it.
    {SDL_SCANCODE_KP_8, kPlain, 0x4800},     {SDL_SCANCODE_KP_8, kNum, 0x4838},
    {SDL_SCANCODE_KP_8, kNumShift, 0x4800},  {SDL_SCANCODE_KP_8, kShift, 0x4838},
    {SDL_SCANCODE_KP_PERIOD, kNum, 0x532E},  {SDL_SCANCODE_KP_PERIOD, kPlain, 0x5300},
    {SDL_SCANCODE_KP_0, kPlain, 0x5200},     {SDL_SCANCODE_KP_5, kPlain, -1},
    {SDL_SCANCODE_KP_5, kNum, 0x4C35},       {SDL_SCANCODE_KP_7, kCtrl, 0x7700},
    {SDL_SCANCODE_KP_PLUS, kPlain, 0x4E2B},  {SDL_SCANCODE_KP_MINUS, kPlain, 0x4A2D},
    {SDL_SCANCODE_KP_MULTIPLY, kPlain, 0x372A}, {SDL_SCANCODE_KP_DIVIDE, kPlain, 0x352F},
    {SDL_SCANCODE_LSHIFT, kPlain, -1},       {SDL_SCANCODE_CAPSLOCK, kPlain, -1},
};

TEST(KeyMap, BiosPairsForKeysAndModifiers) {
    for (const Case& c : kCases) {
        const auto got = map_key(c.key, c.mods);
        const int value = got ? got->scan << 8 | got->character : -1;
        EXPECT_EQ(value, c.expected) << SDL_GetScancodeName(c.key) << " shift=" << c.mods.shift
                                     << " ctrl=" << c.mods.ctrl << " alt=" << c.mods.alt
                                     << " caps=" << c.mods.caps_lock << " num=" << c.mods.num_lock;
    }
}

TEST(KeyTranslator, ModifiersFollowHeldKeysAndFocusLossReleasesThem) {
    KeyTranslator t;
    EXPECT_FALSE(t.key_down(SDL_SCANCODE_RSHIFT, false, false));
    EXPECT_EQ(t.key_down(SDL_SCANCODE_X, false, false), (PcKey{0x2D, 'X'}));
    EXPECT_FALSE(t.key_up(SDL_SCANCODE_RSHIFT));
    EXPECT_EQ(t.key_down(SDL_SCANCODE_X, false, false), (PcKey{0x2D, 'x'}));

    // Alt held when the window lost focus must not turn the next letter into Alt+letter.
    t.key_down(SDL_SCANCODE_LALT, false, false);
    EXPECT_EQ(t.key_down(SDL_SCANCODE_D, false, false), (PcKey{0x20, 0}));
    t.release_all();
    EXPECT_FALSE(t.held(SDL_SCANCODE_LALT));
    EXPECT_EQ(t.key_down(SDL_SCANCODE_D, false, false), (PcKey{0x20, 'd'}));
}

TEST(KeyTranslator, AltKeypadDigitsComposeACharacterOnAltRelease) {
    KeyTranslator t;
    t.key_down(SDL_SCANCODE_LALT, false, true);
    for (SDL_Scancode d : {SDL_SCANCODE_KP_2, SDL_SCANCODE_KP_2, SDL_SCANCODE_KP_5}) {
        EXPECT_FALSE(t.key_down(d, false, true));
        EXPECT_FALSE(t.key_up(d));
    }
    EXPECT_EQ(t.key_up(SDL_SCANCODE_LALT), (PcKey{0, 225}));
    // Alone, Alt gives nothing; digits past 255 wrap as the BIOS's byte does.
    t.key_down(SDL_SCANCODE_RALT, false, false);
    EXPECT_FALSE(t.key_up(SDL_SCANCODE_RALT));
    t.key_down(SDL_SCANCODE_LALT, false, false);
    for (SDL_Scancode d : {SDL_SCANCODE_KP_3, SDL_SCANCODE_KP_0, SDL_SCANCODE_KP_0}) t.key_down(d, false, false);
    EXPECT_EQ(t.key_up(SDL_SCANCODE_LALT), (PcKey{0, 300 & 0xFF}));
    // Another key in between cancels the composition.
    t.key_down(SDL_SCANCODE_LALT, false, false);
    t.key_down(SDL_SCANCODE_KP_6, false, false);
    EXPECT_EQ(t.key_down(SDL_SCANCODE_D, false, false), (PcKey{0x20, 0}));
    EXPECT_FALSE(t.key_up(SDL_SCANCODE_LALT));
}

}  // namespace
}  // namespace host
