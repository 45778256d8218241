#include "platform/pc/ports.h"

#include <gtest/gtest.h>

namespace {

struct Latch final : pc::PortHandler {
    uint8_t value = 0;
    uint8_t in(uint16_t) override { return value; }
    void out(uint16_t, uint8_t v) override { value = v; }
};

// Detaching leaves every port unclaimed, wherever units were attached: reads float high and
// writes go nowhere.
TEST(PortRegistry, DetachAllFreesEveryPort) {
    pc::PortRegistry ports;
    Latch low, high;
    ports.attach(0x0000, &low);
    ports.attach_range(0x3C0, 0x3CF, &high);
    ports.attach(0xFFFF, &high);
    ports.out8(0x3C5, 0x12);
    EXPECT_EQ(ports.in8(0x3C5), 0x12);
    ports.detach_all();
    for (uint32_t p : {0x0000u, 0x3C0u, 0x3C5u, 0x3CFu, 0xFFFFu}) {
        EXPECT_EQ(ports.owner(static_cast<uint16_t>(p)), nullptr) << p;
        EXPECT_EQ(ports.in8(static_cast<uint16_t>(p)), 0xFF) << p;
    }
    ports.out8(0x3C5, 0x34);
    EXPECT_EQ(high.value, 0x12);
}

}  // namespace
