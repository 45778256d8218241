/*
 * Checks a freshly powered-on machine. For every video profile, the ROM model byte and the BIOS
 * data area words must match what the profile and the timer define: the memory size, an empty
 * keyboard buffer and the starting tick count. The ROM must also carry the 8x8 font table and keep
 * its bytes when written to.
 */
#include <gtest/gtest.h>

#include "platform/pc/font8x8.h"
#include "platform/pc/machine.h"
#include "platform/pc/timer.h"
#include "platform/pc/video/profiles.h"

namespace {

TEST(MachinePowerOn, BiosDataAndRomFollowTheProfile) {
    for (std::string_view name : pc::video::profile_names()) {
        SCOPED_TRACE(std::string(name));
        pc::MachineConfig config;
        config.profile = std::string(name);
        pc::Machine m(config);
        const pc::video::Profile& profile = *pc::video::find_profile(name);
        EXPECT_EQ(m.peek8(0xF000, 0xFFFE), profile.model_byte);
        EXPECT_EQ(m.peek16(0x40, 0x13), 640) << "KB of conventional memory";
        EXPECT_EQ(m.peek16(0x40, 0x1A), m.peek16(0x40, 0x1C)) << "no key waiting";
        // The BIOS tick count is one 32-bit value split over two words, low at 0x6C and high at
        // 0x6E. Dividing the timer's start counts by 65536 gives the expected ticks, since each
        // tick spans 65536 counts.
        const uint32_t ticks = m.peek16(0x40, 0x6C) | (m.peek16(0x40, 0x6E) << 16);
        EXPECT_EQ(ticks, pc::Timer::kVirtualStartCounts / 65536) << "headless machines start at noon";
    }
}

TEST(MachinePowerOn, RomHoldsTheFontAndIgnoresWrites) {
    pc::Machine m;
    for (int glyph : {0, int{'A'}, int{'g'}, 0x7F}) {
        for (int row = 0; row < 8; ++row)
            EXPECT_EQ(m.peek8(pc::kFont8x8Segment, static_cast<uint16_t>(pc::kFont8x8Offset + glyph * 8 + row)),
                      pc::kFont8x8[glyph][row]);
    }
    // A few glyph shapes that a broken table would get wrong: blank space, a full-width
    // underscore on the last row, and letters that are not blank.
    for (int row = 0; row < 8; ++row) EXPECT_EQ(pc::kFont8x8[int{' '}][row], 0);
    EXPECT_EQ(pc::kFont8x8[int{'_'}][7], 0xFF);
    for (int c = 'A'; c <= 'Z'; ++c) {
        int bits = 0;
        // A letter with ten or fewer set pixels across its eight rows counts as a damaged glyph.
        for (int row = 0; row < 8; ++row) bits += __builtin_popcount(pc::kFont8x8[c][row]);
        EXPECT_GT(bits, 10) << static_cast<char>(c);
    }
    m.poke8(0xF000, 0xFFFE, 0x12);
    EXPECT_NE(m.peek8(0xF000, 0xFFFE), 0x12);
}

}  // namespace
