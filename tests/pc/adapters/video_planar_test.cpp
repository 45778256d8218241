// The EGA/VGA planar pipeline as a program drives it through the ports: map mask, set/reset,
// function select, bit mask, latches, write modes and the read side.
#include <gtest/gtest.h>

#include <array>

#include "video_test_util.h"

namespace {

constexpr uint16_t kSeq = 0x3C4, kGc = 0x3CE;

// Writes one byte per plane through the map mask.
void fill_planes(VideoRig& rig, uint16_t off, std::array<uint8_t, 4> v) {
    for (int p = 0; p < 4; ++p) {
        rig.out_index(kSeq, 2, static_cast<uint8_t>(1 << p));
        rig.poke(0xA000, off, v[p]);
    }
    rig.out_index(kSeq, 2, 0x0F);
}

std::array<uint8_t, 4> read_planes(VideoRig& rig, uint16_t off) {
    std::array<uint8_t, 4> v{};
    for (int p = 0; p < 4; ++p) {
        rig.out_index(kGc, 4, static_cast<uint8_t>(p));
        v[p] = rig.peek(0xA000, off);
    }
    rig.out_index(kGc, 4, 0);
    return v;
}

struct WriteCase {
    const char* what;
    uint8_t set_reset, enable_sr, function, bit_mask, mode, map_mask, cpu;
    std::array<uint8_t, 4> before, after;
};

// Latches are loaded from `before` by a read of the same address just before the write.
constexpr WriteCase kWrites[] = {
    {"mode 0 plain", 0, 0, 0, 0xFF, 0, 0x0F, 0xA5, {0, 0, 0, 0}, {0xA5, 0xA5, 0xA5, 0xA5}},
    {"map mask keeps planes", 0, 0, 0, 0xFF, 0, 0x05, 0x3C, {1, 2, 3, 4}, {0x3C, 2, 0x3C, 4}},
    {"set/reset on planes 0,1", 0x01, 0x03, 0, 0xFF, 0, 0x0F, 0x55, {0, 0, 0, 0}, {0xFF, 0x00, 0x55, 0x55}},
    {"bit mask keeps latch bits", 0, 0, 0, 0xF0, 0, 0x0F, 0x00, {0xFF, 0x0F, 0xAA, 0x00}, {0x0F, 0x0F, 0x0A, 0x00}},
    {"AND with latch", 0, 0, 0x08, 0xFF, 0, 0x0F, 0x0F, {0xFF, 0xF0, 0x33, 0}, {0x0F, 0x00, 0x03, 0}},
    {"OR with latch", 0, 0, 0x10, 0xFF, 0, 0x0F, 0x01, {0x80, 0x00, 0x10, 0x01}, {0x81, 0x01, 0x11, 0x01}},
    {"XOR with latch", 0, 0, 0x18, 0xFF, 0, 0x0F, 0xFF, {0xF0, 0x00, 0xFF, 0x0F}, {0x0F, 0xFF, 0x00, 0xF0}},
    {"rotated OR, set/reset only on a plane not written", 0x01, 0x01, 0x14, 0xFF, 0, 0x06, 0x0F,
     {0x11, 0x22, 0x33, 0x44}, {0x11, 0xF2, 0xF3, 0x44}},
    {"mode 1 copies latches", 0, 0, 0, 0x00, 1, 0x0F, 0x00, {0x12, 0x34, 0x56, 0x78}, {0x12, 0x34, 0x56, 0x78}},
    {"mode 2 colour to planes", 0, 0, 0, 0x81, 2, 0x0F, 0x05, {0, 0xFF, 0, 0xFF}, {0x81, 0x7E, 0x81, 0x7E}},
    {"mode 3 set/reset through rotated data", 0x0A, 0, 0, 0xFF, 3, 0x0F, 0xF0, {0, 0, 0xFF, 0xFF},
     {0x00, 0xF0, 0x0F, 0xFF}},
};

TEST(VideoPlanar, WriteModesFunctionsAndMasks) {
    for (const WriteCase& c : kWrites) {
        SCOPED_TRACE(c.what);
        VideoRig rig("vga");
        rig.int10(0x0012);
        fill_planes(rig, 100, c.before);
        rig.out_index(kGc, 0, c.set_reset);
        rig.out_index(kGc, 1, c.enable_sr);
        rig.out_index(kGc, 3, c.function);
        rig.out_index(kGc, 8, c.bit_mask);
        rig.out_index(kGc, 5, c.mode);
        (void)rig.peek(0xA000, 100);  // load the latches
        rig.out_index(kSeq, 2, c.map_mask);
        rig.poke(0xA000, 100, c.cpu);
        rig.out_index(kSeq, 2, 0x0F);
        rig.out_index(kGc, 0, 0);
        rig.out_index(kGc, 1, 0);
        rig.out_index(kGc, 3, 0);
        rig.out_index(kGc, 8, 0xFF);
        rig.out_index(kGc, 5, 0);
        EXPECT_EQ(read_planes(rig, 100), c.after);
    }
}

TEST(VideoPlanar, LatchesCopyAByteWithWriteMode1) {
    VideoRig rig("vga");
    rig.int10(0x0012);
    fill_planes(rig, 10, {0x11, 0x22, 0x33, 0x44});
    rig.out_index(kGc, 5, 1);
    (void)rig.peek(0xA000, 10);
    rig.poke(0xA000, 500, 0);
    rig.out_index(kGc, 5, 0);
    EXPECT_EQ(read_planes(rig, 500), (std::array<uint8_t, 4>{0x11, 0x22, 0x33, 0x44}));
}

TEST(VideoPlanar, ReadMode1ComparesColours) {
    VideoRig rig("vga");
    rig.int10(0x0012);
    // Pixels (left to right) of colour 5 where planes 0 and 2 are set and 1, 3 clear.
    fill_planes(rig, 0, {0xF0, 0x30, 0xCC, 0x00});
    rig.out_index(kGc, 5, 0x08);
    rig.out_index(kGc, 2, 0x05);
    rig.out_index(kGc, 7, 0x0F);
    EXPECT_EQ(rig.peek(0xA000, 0), 0xC0);  // only the first two pixels are 0101
    rig.out_index(kGc, 7, 0x05);           // planes 1 and 3 don't care
    EXPECT_EQ(rig.peek(0xA000, 0), 0xC0 | 0x00);
    rig.out_index(kGc, 7, 0x01);           // plane 0 only
    EXPECT_EQ(rig.peek(0xA000, 0), 0xF0);
}

TEST(VideoPlanar, Chain4AndUnchainedAddressing) {
    VideoRig rig("vga");
    rig.int10(0x0013);
    for (uint16_t i = 0; i < 8; ++i) rig.poke(0xA000, i, static_cast<uint8_t>(0x10 + i));
    EXPECT_EQ(rig.peek(0xA000, 5), 0x15);
    // Chain-4 off: byte address 1 in the plane chosen by the read map holds chain-4 pixel 4 + plane.
    rig.out_index(kSeq, 4, 0x06);
    EXPECT_EQ(read_planes(rig, 1), (std::array<uint8_t, 4>{0x14, 0x15, 0x16, 0x17}));
}

TEST(VideoPlanar, AttributeFlipFlopResetByStatusRead) {
    VideoRig rig("vga");
    rig.ports.out8(0x3C0, 0x05);  // index; the flip-flop now waits for data
    (void)rig.ports.in8(0x3DA);   // back to index
    rig.ports.out8(0x3C0, 0x02);
    rig.ports.out8(0x3C0, 0x2A);
    (void)rig.ports.in8(0x3DA);
    rig.ports.out8(0x3C0, 0x22);
    EXPECT_EQ(rig.ports.in8(0x3C1), 0x2A);
    (void)rig.ports.in8(0x3DA);
    rig.ports.out8(0x3C0, 0x25);
    EXPECT_EQ(rig.ports.in8(0x3C1), 0x05);  // register 5 untouched
}

TEST(VideoPlanar, DacIndexesAutoIncrement) {
    VideoRig rig("vga");
    rig.ports.out8(0x3C8, 254);
    for (uint8_t v : {1, 2, 3, 4, 5, 6, 7, 8, 9}) rig.ports.out8(0x3C9, v);  // 254, 255, wraps to 0
    rig.ports.out8(0x3C7, 255);
    EXPECT_EQ(rig.ports.in8(0x3C9), 4);
    EXPECT_EQ(rig.ports.in8(0x3C9), 5);
    EXPECT_EQ(rig.ports.in8(0x3C9), 6);
    EXPECT_EQ(rig.ports.in8(0x3C9), 7);  // entry 0
    EXPECT_EQ(rig.ports.in8(0x3C8), 1);
}

TEST(VideoPlanar, StatusBitsToggleSoRetraceWaitsEnd) {
    VideoRig rig("vga");
    int changes = 0;
    uint8_t last = rig.ports.in8(0x3DA) & 0x08;
    for (int i = 0; i < 4; ++i) {
        const uint8_t v = rig.ports.in8(0x3DA) & 0x08;
        changes += v != last;
        last = v;
    }
    EXPECT_EQ(changes, 4);
}

}  // namespace
