// S-VGA chipsets on the emulated boards: detection runs once and each bank routine moves the
// window at A000 the way the board's bank registers do.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "viewer/program_fixture.h"
#include "pc/adapters/video_system.h"
#include "viewer/video/video.h"

namespace tavro::test {
namespace {

using tavro_test::ProgramFixture;

TEST(Chipsets, SecondDetectionTouchesNothing) {
    for (const char* profile : {"vesa", "paradise", "et4000", "oak"}) {
        ProgramFixture f("", pc::MachineConfig{profile, true});
        detect_adapters(f.program);
        const uint64_t accesses = f.machine.ports().accesses();
        f.program.video.current_bank = 9;
        detect_chipset(f.program);
        EXPECT_EQ(f.machine.ports().accesses(), accesses) << profile;
        EXPECT_EQ(f.program.video.current_bank, 9) << profile;
    }
}

TEST(Chipsets, NoChipsetOnlyRecordsTheBank) {
    ProgramFixture f("", pc::MachineConfig{"vga", true});
    detect_adapters(f.program);
    const uint64_t accesses = f.machine.ports().accesses();
    bank_switch(f.program, 3);
    EXPECT_EQ(f.program.video.current_bank, 3);
    EXPECT_EQ(f.machine.ports().accesses(), accesses);
}

// In 640x480 with 256 colours, display memory from 64 KB on shows from line 102, column 256.
TEST(Chipsets, BankRoutinesMoveTheWindow) {
    struct Case {
        const char* profile;
        uint16_t units_per_64k;  // the bank register's unit: 4 KB on Paradise, 16 KB on C&T
    };
    const std::vector<Case> cases = {
        {"vesa", 1},    {"ati", 1},     {"everex-trident", 1}, {"trident", 1}, {"video7", 1},
        {"paradise", 16}, {"ct", 4},    {"et3000", 1},         {"et4000", 1},  {"ahead-a", 1},
        {"ahead-b", 1}, {"oak", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        ProgramFixture f("", pc::MachineConfig{c.profile, true});
        Program& p = f.program;
        const char letter = std::string(c.profile) == "et3000" ? 'R' : 'S';
        ASSERT_EQ(enter_mode(p, static_cast<uint8_t>(letter)), 1);
        EXPECT_EQ(p.video.current_bank, 0xFFFF);
        bank_switch(p, c.units_per_64k);
        f.machine.poke8(0xA000, 0, 0x11);
        bank_switch(p, 0);
        f.machine.poke8(0xA000, 0, 0x22);
        bank_switch(p, c.units_per_64k);
        EXPECT_EQ(f.machine.peek8(0xA000, 0), 0x11);
        EXPECT_EQ(p.video.current_bank, c.units_per_64k);
        EXPECT_TRUE(f.machine.interrupts_enabled());

        pc::video::Frame frame;
        f.machine.video().render(frame);
        ASSERT_EQ(frame.width, 640);
        ASSERT_FALSE(frame.indexed.empty());
        EXPECT_EQ(frame.indexed[0], 0x22);
        EXPECT_EQ(frame.indexed[102 * 640 + 256], 0x11);
    }
}

}  // namespace
}  // namespace tavro::test
