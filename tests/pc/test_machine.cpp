#include <gtest/gtest.h>

#include "pc/font8x8.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/timer.h"
#include "pc/profiles.h"
#include "pc/adapters/video_system.h"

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
        for (int row = 0; row < 8; ++row) bits += __builtin_popcount(pc::kFont8x8[c][row]);
        EXPECT_GT(bits, 10) << static_cast<char>(c);
    }
    m.poke8(0xF000, 0xFFFE, 0x12);
    EXPECT_NE(m.peek8(0xF000, 0xFFFE), 0x12);
}

// What a program can see of a machine: every byte of the address space, the display ports, the
// keyboard and the picture. Reading moves latches and flip-flops, the same way on both machines.
struct Seen {
    std::vector<uint8_t> memory, ports;
    bool keyboard_empty = false;
    pc::video::Frame frame;
};

Seen look_at(pc::Machine& m) {
    Seen seen;
    m.video().render(seen.frame);
    for (uint32_t linear = 0; linear < pc::MemoryBus::kSize; ++linear) seen.memory.push_back(m.bus().read8(linear));
    for (uint16_t port = 0x3B0; port <= 0x3DF; ++port) seen.ports.push_back(m.in8(port));
    seen.keyboard_empty = m.keyboard().empty();
    return seen;
}

// A machine used and then reset is the machine just built, whatever either profile: the
// fuzzers run input after input on one machine and rely on it.
TEST(MachineReset, IsTheMachineJustBuilt) {
    const std::pair<const char*, const char*> cases[] = {
        {"vesa", "cga"}, {"pcjr", "vga"}, {"vga", "pcjr"}, {"paradise", "hercules"}, {"tandy", "et4000"}, {"ega", "ega"},
    };
    for (const auto& [used_profile, next_profile] : cases) {
        SCOPED_TRACE(std::string(used_profile) + " then " + next_profile);
        pc::Machine used(pc::MachineConfig{.profile = used_profile});
        for (uint8_t mode : {0x13, 0x06, 0x04}) {
            pc::Regs r;
            r.ax = mode;
            used.int10(r);
            for (uint16_t offset = 0; offset < 4000; offset += 7) {
                used.poke8(0xA000, offset, 0x5A);
                used.poke8(0xB800, offset, 0xA5);
            }
        }
        used.out8(0x3C8, 3);
        for (int i = 0; i < 6; ++i) used.out8(0x3C9, 0x3F);
        used.out16(0x3C4, 0x0F02);
        used.out8(0x3DF, 0x12);
        used.poke16(0x1000, 0x10, 0xBEEF);
        used.poke8(0x1000, 0x0000, 0x77);
        used.keyboard().push(0x1E, 'a');
        used.disable_interrupts();

        used.reset(pc::MachineConfig{.profile = next_profile});
        pc::Machine fresh(pc::MachineConfig{.profile = next_profile});
        const Seen a = look_at(used), b = look_at(fresh);
        EXPECT_EQ(used.profile().name, fresh.profile().name);
        EXPECT_TRUE(used.interrupts_enabled());
        EXPECT_TRUE(a.memory == b.memory);
        EXPECT_EQ(a.ports, b.ports);
        EXPECT_TRUE(a.keyboard_empty);
        EXPECT_EQ(a.frame.width, b.frame.width);
        EXPECT_EQ(a.frame.height, b.frame.height);
        EXPECT_EQ(a.frame.cells, b.frame.cells);
        EXPECT_TRUE(a.frame.rgb == b.frame.rgb);
    }
}

}  // namespace
