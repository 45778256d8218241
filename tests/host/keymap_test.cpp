/*
 * Checks how host keys become the scan-code and character pairs a PC program reads through the
 * BIOS. map_key is tested against a table of keys and modifier sets. KeyTranslator keeps modifier
 * state across key_down and key_up calls, and its tests feed such sequences and check what each
 * call returns. They cover Shift held and released, release_all after a focus loss, and Alt with
 * keypad digits composing a character code when Alt is released.
 */
#include "host/keymap.h"

#include <gtest/gtest.h>

namespace host {
namespace {

// One table row: a key, the modifiers it is pressed under, and the pair map_key must give. The
// pair is packed into one int so that -1 can never match a real pair.
struct Case {
    Key key;
    KeyMods mods;
    int expected;  // scan << 8 | character, -1 for no key
};

// Modifier sets used by the table. Fields left unnamed stay false, so kPlain has every modifier
// off. kCapsShift turns on both Shift and Caps Lock, which cancel for letters: kA gives 0x1E61,
// lower case.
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
    {Key::kA, kPlain, 0x1E61},        {Key::kA, kShift, 0x1E41},
    {Key::kA, kCaps, 0x1E41},         {Key::kA, kCapsShift, 0x1E61},
    {Key::kA, kCtrl, 0x1E01},         {Key::kZ, kCtrl, 0x2C1A},
    {Key::kD, kAlt, 0x2000},          {Key::kN, kAlt, 0x3100},
    {Key::kM, kAlt, 0x3200},          {Key::kQ, kPlain, 0x1071},
    {Key::kD, kCtrlAlt, 0x2000},      // Alt wins over Ctrl
    {Key::k1, kPlain, 0x0231},        {Key::k1, kShift, 0x0221},
    {Key::k1, kCaps, 0x0231},         // Caps Lock leaves digits alone
    {Key::k2, kShift, 0x0340},        {Key::k2, kCtrl, 0x0300},
    {Key::k6, kCtrl, 0x071E},         {Key::k3, kCtrl, -1},
    {Key::k0, kAlt, 0x8100},          {Key::kEquals, kAlt, 0x8300},
    {Key::kEquals, kShift, 0x0D2B},   {Key::kMinus, kCtrl, 0x0C1F},
    {Key::kSlash, kShift, 0x353F},    {Key::kGrave, kShift, 0x297E},
    {Key::kApostrophe, kShift, 0x2822}, {Key::kBackslash, kPlain, 0x2B5C},
    {Key::kLeftBracket, kCtrl, 0x1A1B}, {Key::kSemicolon, kAlt, -1},
    {Key::kEscape, kPlain, 0x011B},   {Key::kReturn, kPlain, 0x1C0D},
    {Key::kReturn, kCtrl, 0x1C0A},    {Key::kKpEnter, kPlain, 0x1C0D},
    {Key::kTab, kPlain, 0x0F09},      {Key::kTab, kShift, 0x0F00},
    {Key::kBackspace, kPlain, 0x0E08}, {Key::kBackspace, kCtrl, 0x0E7F},
    {Key::kSpace, kAlt, 0x3920},
    {Key::kF1, kPlain, 0x3B00},       {Key::kF10, kPlain, 0x4400},
    {Key::kF1, kShift, 0x5400},       {Key::kF1, kCtrl, 0x5E00},
    {Key::kF10, kAlt, 0x7100},        {Key::kF11, kPlain, -1},
    // The separate cursor block ignores Num Lock.
    {Key::kUp, kPlain, 0x4800},       {Key::kUp, kNum, 0x4800},
    {Key::kInsert, kPlain, 0x5200},   {Key::kDelete, kPlain, 0x5300},
    {Key::kHome, kCtrl, 0x7700},      {Key::kPageUp, kCtrl, 0x8400},
    {Key::kPageDown, kCtrl, 0x7600},  {Key::kLeft, kCtrl, 0x7300},
    {Key::kUp, kCtrl, -1},            {Key::kEnd, kAlt, -1},
    // Keypad: digits under Num Lock, Shift inverting it.
    {Key::kKp8, kPlain, 0x4800},      {Key::kKp8, kNum, 0x4838},
    {Key::kKp8, kNumShift, 0x4800},   {Key::kKp8, kShift, 0x4838},
    {Key::kKpPeriod, kNum, 0x532E},   {Key::kKpPeriod, kPlain, 0x5300},
    {Key::kKp0, kPlain, 0x5200},      {Key::kKp5, kPlain, -1},
    {Key::kKp5, kNum, 0x4C35},        {Key::kKp7, kCtrl, 0x7700},
    {Key::kKpPlus, kPlain, 0x4E2B},   {Key::kKpMinus, kPlain, 0x4A2D},
    {Key::kKpMultiply, kPlain, 0x372A}, {Key::kKpDivide, kPlain, 0x352F},
    {Key::kLeftShift, kPlain, -1},    {Key::kCapsLock, kPlain, -1},
};

TEST(KeyMap, BiosPairsForKeysAndModifiers) {
    for (const Case& c : kCases) {
        const auto got = map_key(c.key, c.mods);
        // An empty result becomes -1. A present one puts the scan code in the high byte, e.g. kA
        // with Shift gives 0x1E << 8 | 0x41 = 0x1E41.
        const int value = got ? got->scan << 8 | got->character : -1;
        // The message gives key_index and every modifier flag, so a failing row can be found in
        // the table.
        EXPECT_EQ(value, c.expected) << "usage " << key_index(c.key) << " shift=" << c.mods.shift
                                     << " ctrl=" << c.mods.ctrl << " alt=" << c.mods.alt
                                     << " caps=" << c.mods.caps_lock << " num=" << c.mods.num_lock;
    }
}

// Shift yields no pair of its own: pressing Right Shift returns nothing, but it changes the next
// letter. X gives 0x2D with 'X' while Shift is held and 'x' after its release.
TEST(KeyTranslator, ModifiersFollowHeldKeysAndFocusLossReleasesThem) {
    KeyTranslator t;
    EXPECT_FALSE(t.key_down(Key::kRightShift, false, false));
    EXPECT_EQ(t.key_down(Key::kX, false, false), (PcKey{0x2D, 'X'}));
    EXPECT_FALSE(t.key_up(Key::kRightShift));
    EXPECT_EQ(t.key_down(Key::kX, false, false), (PcKey{0x2D, 'x'}));

    // Alt held when the window lost focus must not turn the next letter into Alt+letter.
    t.key_down(Key::kLeftAlt, false, false);
    // While Alt is held, D gives scan 0x20 with character 0, the Alt form. release_all then clears
    // every held modifier, so the same key afterwards gives plain 'd'.
    EXPECT_EQ(t.key_down(Key::kD, false, false), (PcKey{0x20, 0}));
    t.release_all();
    EXPECT_FALSE(t.held(Key::kLeftAlt));
    EXPECT_EQ(t.key_down(Key::kD, false, false), (PcKey{0x20, 'd'}));
}

// Alt with keypad digits 2, 2, 5: each digit's down and up return nothing, and the digits build a
// decimal number. Alt's release then returns scan 0 with character 225.
TEST(KeyTranslator, AltKeypadDigitsComposeACharacterOnAltRelease) {
    KeyTranslator t;
    t.key_down(Key::kLeftAlt, false, true);
    for (Key d : {Key::kKp2, Key::kKp2, Key::kKp5}) {
        EXPECT_FALSE(t.key_down(d, false, true));
        EXPECT_FALSE(t.key_up(d));
    }
    EXPECT_EQ(t.key_up(Key::kLeftAlt), (PcKey{0, 225}));
    // Alone, Alt gives nothing; digits past 255 wrap as the BIOS's byte does.
    t.key_down(Key::kRightAlt, false, false);
    EXPECT_FALSE(t.key_up(Key::kRightAlt));
    t.key_down(Key::kLeftAlt, false, false);
    // Digits 3, 0, 0 make 300, of which only the low byte is kept: 300 & 0xFF = 44.
    for (Key d : {Key::kKp3, Key::kKp0, Key::kKp0}) t.key_down(d, false, false);
    EXPECT_EQ(t.key_up(Key::kLeftAlt), (PcKey{0, 300 & 0xFF}));
    // Another key in between cancels the composition.
    t.key_down(Key::kLeftAlt, false, false);
    // Keypad 6 starts a composition, then D arrives as an ordinary Alt+D pair (0x20, 0). That
    // drops the composition, so Alt's release returns nothing rather than character 6.
    t.key_down(Key::kKp6, false, false);
    EXPECT_EQ(t.key_down(Key::kD, false, false), (PcKey{0x20, 0}));
    EXPECT_FALSE(t.key_up(Key::kLeftAlt));
}

}  // namespace
}  // namespace host
