#include "pc/ports.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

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

// A word out goes low byte to the port, high byte to the next, in that order, whether one unit
// owns both ports (one call for the pair) or each has its own.
TEST(PortRegistry, WordOutIsTwoByteOutsInOrder) {
    struct Recorder final : pc::PortHandler {
        std::vector<std::pair<uint16_t, uint8_t>> outs;
        uint8_t in(uint16_t) override { return 0; }
        void out(uint16_t port, uint8_t v) override { outs.emplace_back(port, v); }
    };
    pc::PortRegistry ports;
    Recorder both, index, data;
    ports.attach_range(0x3C4, 0x3C5, &both);
    ports.attach(0x3CE, &index);
    ports.attach(0x3CF, &data);
    ports.out16(0x3C4, 0x0F02);
    ports.out16(0x3CE, 0x1803);
    ports.out16(0x3C5, 0x4455);  // the second port unclaimed: its byte goes nowhere
    using Outs = std::vector<std::pair<uint16_t, uint8_t>>;
    EXPECT_EQ(both.outs, (Outs{{0x3C4, 0x02}, {0x3C5, 0x0F}, {0x3C5, 0x55}}));
    EXPECT_EQ(index.outs, (Outs{{0x3CE, 0x03}}));
    EXPECT_EQ(data.outs, (Outs{{0x3CF, 0x18}}));
    EXPECT_EQ(ports.accesses(), 6u);
}

}  // namespace
