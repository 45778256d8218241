// Bank switching: the exact register writes each chipset's routine makes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "port_recorder.h"
#include "viewer/video/internal.h"
#include "viewer/video/video.h"
#include "video_fixture.h"

namespace tavro::test {
namespace {

using W = std::vector<PortWrite>;

struct BankCase {
    const char* name;
    ChipsetInfo chips;
    uint16_t bank;
    W expected;
};

ChipsetInfo with(bool ChipsetInfo::*a, bool ChipsetInfo::*b = nullptr) {
    ChipsetInfo c;
    c.*a = true;
    if (b) c.*b = true;
    return c;
}

// Register contents before the switch: values whose bits show whether a routine keeps the bits it
// must keep.
void preset(PortRecorder& r) {
    r.reg(0x1CE, 0xB2) = 0xFF;  // ATI: bits outside the bank field all set
    r.reg(0x3C4, 0x08) = 0x00;  // Everex
    r.read_only(0x3CC, 0x47);   // Miscellaneous Output as read back: bit 5 clear
    r.reg(0x3CE, 0x06) = 0x01;  // Trident: memory map bits
    r.reg(0x3C4, 0xF6) = 0xA3;  // Video7: high nibble kept, low nibble replaced
    r.read_only(0x3D0, 0xFF);   // Ahead A
}

TEST(BankSwitch, WritesTheChipsetsBankRegisters) {
    const std::vector<BankCase> cases = {
        {"none", ChipsetInfo{}, 5, {}},
        {"cirrus", with(&ChipsetInfo::cirrus), 5, {}},
        // index 0xB2 read, then (v AND 0xE1) OR 2n as a word write
        {"ati", with(&ChipsetInfo::ati), 5, {{0x1CE, 0xB2}, {0x1CE, 0xB2}, {0x1CF, 0xEB}}},
        // sequencer 8 bit 7 = bit 0 of n; Misc bit 5 = NOT bit 1 of n
        {"everex", with(&ChipsetInfo::everex), 5, {{0x3C4, 0x08}, {0x3C5, 0x80}, {0x3C2, 0x67}}},
        {"everex bank 2", with(&ChipsetInfo::everex), 2, {{0x3C4, 0x08}, {0x3C5, 0x00}, {0x3C2, 0x47}}},
        // graphics 6 OR 4; read sequencer 0x0B; sequencer 0x0E = bank XOR 2
        {"trident", with(&ChipsetInfo::trident), 5,
         {{0x3CE, 0x06}, {0x3CF, 0x05}, {0x3C4, 0x0B}, {0x3C4, 0x0E}, {0x3C5, 0x07}}},
        {"everex on trident", with(&ChipsetInfo::everex, &ChipsetInfo::trident), 5,
         {{0x3CE, 0x06}, {0x3CF, 0x05}, {0x3C4, 0x0B}, {0x3C4, 0x0E}, {0x3C5, 0x07}}},
        {"video7", with(&ChipsetInfo::video7), 5,
         {{0x3C4, 0x06}, {0x3C5, 0xEA}, {0x3C4, 0xF9}, {0x3C5, 0x01}, {0x3C4, 0xF6}, {0x3C5, 0xA5}, {0x3C2, 0x47}}},
        {"video7 bank 14", with(&ChipsetInfo::video7), 14,
         {{0x3C4, 0x06}, {0x3C5, 0xEA}, {0x3C4, 0xF9}, {0x3C5, 0x00}, {0x3C4, 0xF6}, {0x3C5, 0xAF}, {0x3C2, 0x67}}},
        {"paradise", with(&ChipsetInfo::paradise), 5, {{0x3CE, 0x0F}, {0x3CF, 0x05}, {0x3CE, 0x09}, {0x3CF, 0x05}}},
        {"chips", with(&ChipsetInfo::chips_tech), 5,
         {{0x46E8, 0x1E}, {0x46E9, 0x00}, {0x103, 0x80}, {0x104, 0x00}, {0x46E8, 0x0E}, {0x46E9, 0x00},
          {0x3D6, 0x10}, {0x3D7, 0x14}}},
        {"et3000", with(&ChipsetInfo::et3000), 5, {{0x3CD, 0x6D}}},
        {"et4000", with(&ChipsetInfo::et3000, &ChipsetInfo::et4000), 5, {{0x3BF, 0x03}, {0x3D8, 0xA0}, {0x3CD, 0x55}}},
        {"ahead a", with(&ChipsetInfo::ahead_a), 5,
         {{0x3CE, 0x0F}, {0x3CF, 0x20}, {0x3C2, 0x67}, {0x3CF, 0x00}, {0x3CF, 0x00}, {0x3D0, 0xFA}}},
        {"ahead b", with(&ChipsetInfo::ahead_b), 5, {{0x3CE, 0x0F}, {0x3CF, 0x20}, {0x3CE, 0x0D}, {0x3CF, 0x55}}},
        {"oak", with(&ChipsetInfo::oak), 5, {{0x3DF, 0x55}}},
        {"oak bank 18", with(&ChipsetInfo::oak), 18, {{0x3DF, 0x22}}},
    };
    for (const BankCase& c : cases) {
        SCOPED_TRACE(c.name);
        VideoRig rig("vga");
        PortRecorder rec(rig.pc(), {0x1CE, 0x3C4, 0x3CE, 0x3D6},
                         {0x3C2, 0x3CC, 0x3CD, 0x3BF, 0x3D8, 0x3D0, 0x3DF, 0x46E8, 0x46E9, 0x103, 0x104});
        preset(rec);
        rig.program.video.chipset = c.chips;
        rig.program.video.chipset.bank_routine = video_detail::bank_routine_for(c.chips);
        bank_switch(rig.program, c.bank);
        EXPECT_EQ(rec.writes, c.expected);
        EXPECT_EQ(rig.program.video.current_bank, c.bank);
        EXPECT_TRUE(rig.pc().interrupts_enabled());
    }
}

}  // namespace
}  // namespace tavro::test
