// Chip register behaviour the viewer's probes do not reach on their own.
#include <gtest/gtest.h>

#include "video_test_util.h"

namespace {

TEST(ChipsetRegisters, Et4000ExtendedStartAddressFollowsTheKey) {
    VideoRig rig("et4000");
    rig.out_index(0x3D4, 0x33, 0x0B);
    EXPECT_EQ(rig.in_index(0x3D4, 0x33), 0x0B);  // the BIOS leaves the key set
    rig.ports.out8(0x3BF, 0x01);
    rig.ports.out8(0x3D8, 0x29);  // key cleared: the register is gone
    rig.out_index(0x3D4, 0x33, 0x05);
    EXPECT_EQ(rig.in_index(0x3D4, 0x33), 0x00);
    rig.ports.out8(0x3BF, 0x03);
    rig.ports.out8(0x3D8, 0xA0);
    EXPECT_EQ(rig.in_index(0x3D4, 0x33), 0x0B);

    VideoRig et3000("et3000");  // no such register on the ET3000
    et3000.out_index(0x3D4, 0x33, 0x0A);
    EXPECT_EQ(et3000.in_index(0x3D4, 0x33), 0x00);
}

TEST(ChipsetRegisters, TridentBankOnlyInTheNewRegisterSet) {
    VideoRig rig("trident");
    rig.int10(0x005D);  // 640x480x256
    rig.ports.out8(0x3C4, 0x0B);
    EXPECT_EQ(rig.ports.in8(0x3C5), 0x03);  // version; now the new set
    rig.out_index(0x3C4, 0x0E, 0x03);       // bank 1 (bit 1 goes in inverted)
    rig.poke(0xA000, 0, 0x11);
    rig.out_index(0x3C4, 0x0B, 0x00);       // writing the version selects the old set
    rig.out_index(0x3C4, 0x0E, 0x02);       // an old-set register: the bank stays
    rig.poke(0xA000, 1, 0x22);
    const pc::video::Frame f = rig.frame();
    ASSERT_EQ(f.indexed.size(), 640u * 480u);
    EXPECT_EQ(f.indexed[0x10000], 0x11);
    EXPECT_EQ(f.indexed[0x10001], 0x22);
    EXPECT_EQ(f.indexed[0], 0);
}

TEST(ChipsetRegisters, CirrusIdentificationFollowsStartAddressHigh) {
    VideoRig rig("cirrus");
    rig.out_index(0x3D4, 0x0C, 0x12);
    EXPECT_EQ(rig.in_index(0x3D4, 0x1F), 0x12 ^ 0xEA);
    rig.out_index(0x3C4, 0x06, 0x12 ^ 0xEA);
    EXPECT_EQ(rig.in_index(0x3C4, 0x06), 1);
    rig.out_index(0x3C4, 0x06, 0x8F);  // 0xF8 with its nibbles swapped
    EXPECT_EQ(rig.in_index(0x3C4, 0x06), 0);
}

}  // namespace
