/*
 * Checks parse_key_script, which turns a script of space-separated key names, single characters
 * and after:N delays into pc::ScriptKey entries carrying a BIOS scan code and character. It also
 * checks that malformed scripts are refused with an error message.
 */
#include "host/key_script.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace host {
namespace {

// Parses a script that is expected to be valid, and reports the parser's error text if it is not.
std::vector<pc::ScriptKey> script(const char* text) {
    std::vector<pc::ScriptKey> keys;
    std::string error;
    EXPECT_TRUE(parse_key_script(text, keys, error)) << error;
    return keys;
}

TEST(KeyScript, NamesCharactersAndTimedKeys) {
    const auto keys = script("esc enter  space tab backspace up down left right home end pgup pgdn ins del "
                             "alt-d alt-n alt-m f1 f10 a Z 5 + ? after:150 ESC");
    struct Expect {
        uint8_t scan, character;
    } expected[] = {
        {0x01, 0x1B}, {0x1C, 0x0D}, {0x39, 0x20}, {0x0F, 0x09}, {0x0E, 0x08}, {0x48, 0}, {0x50, 0},
        {0x4B, 0},    {0x4D, 0},    {0x47, 0},    {0x4F, 0},    {0x49, 0},    {0x51, 0}, {0x52, 0},
        {0x53, 0},    {0x20, 0},    {0x31, 0},    {0x32, 0},    {0x3B, 0},    {0x44, 0}, {0x1E, 'a'},
        {0x2C, 'Z'},  {0x06, '5'},  {0x0D, '+'},  {0x35, '?'},  {0x01, 0x1B},
    };
    ASSERT_EQ(keys.size(), std::size(expected));
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(keys[i].scan, expected[i].scan) << i;
        EXPECT_EQ(keys[i].character, expected[i].character) << i;
        // after:150 is not a key of its own but marks the key after it. That is why 27 words give
        // 26 entries, and only the final ESC is timed, 150 hundredths later.
        EXPECT_EQ(keys[i].timed, i == keys.size() - 1) << i;
    }
    EXPECT_EQ(keys.back().after_hundredths, 150u);

    // Each of these must be refused and must leave an error message. Among them are an unknown
    // name, an F key the parser does not know, a non-numeric or empty delay, and a delay with no
    // key after it.
    for (const char* bad : {"escape", "f11", "after:x esc", "space after:10", "\xC3\xA9", "after:"}) {
        std::vector<pc::ScriptKey> out;
        std::string error;
        EXPECT_FALSE(parse_key_script(bad, out, error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

}  // namespace
}  // namespace host
