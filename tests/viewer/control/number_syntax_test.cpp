/*
 * Checks scan_number on decimal and 0x-prefixed hexadecimal text. The cases cover stray letters,
 * the order of signs, stopping characters, empty text and wraparound past 32 bits.
 */
#include "viewer/control/number_syntax.h"

#include <gtest/gtest.h>

namespace {

TEST(ScanNumber, DecimalAndHexadecimalForms) {
    struct Case {
        const char* text;
        int32_t value;
    } cases[] = {
        {"0x1F", 31}, {"0x1f", 31}, {"0X10", 16}, {"0xg", 16},       // letters past f still count
        {"0xz", 35}, {"0x", 0},     {"+-5", -5},  {"-+5", 0},        // '+' only before '-'
        {"012", 12}, {"0", 0},      {"00", 0},    {"20,30", 20},
        {"abc", 0},  {"", 0},       {"-1", -1},   {"4294967297", 1},  // carries out of 32 bits are lost
        {"0x123456789", 0x23456789},
    };
    for (const Case& c : cases) EXPECT_EQ(tavro::scan_number(c.text), c.value) << c.text;
    // -1 read back as a 16-bit value is 65535.
    EXPECT_EQ(static_cast<uint16_t>(tavro::scan_number("-1")), 65535);
}

}  // namespace
