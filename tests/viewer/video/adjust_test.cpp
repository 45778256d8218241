// Contrast and brightness: the keys, the curve and the adjusted palette.
#include <gtest/gtest.h>

#include <vector>

#include "viewer/video/video.h"
#include "video_fixture.h"

namespace tavro::test {
namespace {

// Every test starts from this rig. Components run from 0 to 63 and the mode has 256 colours, so a
// whole palette is 256 * 3 = 768 bytes, the buffer size the tests use.
struct AdjustRig {
    AdjustRig() : rig("vga"), p(rig.program) {
        p.mode.max_component = 63;
        p.mode.current.max_colour = 255;
    }
    VideoRig rig;
    Program& p;
};

// Default levels must give back each component unchanged. out starts filled with 0xEE, so any byte
// left unwritten would fail the comparison. The source repeats 0..63, the full component range.
TEST(Adjust, NeutralLevelsKeepEveryComponent) {
    AdjustRig r;
    std::vector<uint8_t> source(768), out(768, 0xEE);
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i % 64);
    adjust_levels(r.p, source.data(), out.data());
    EXPECT_EQ(out, source);
}

// With max_colour 15, only 16 * 3 = 48 bytes are processed. The first 48 output bytes match the
// source, and byte 48 keeps its 0xEE marker.
TEST(Adjust, ReadsAndWritesOnlyTheModesColours) {
    AdjustRig r;
    r.p.mode.current.max_colour = 15;
    std::vector<uint8_t> source(48, 63), out(60, 0xEE);
    adjust_levels(r.p, source.data(), out.data());
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 48), source);
    EXPECT_EQ(out[48], 0xEE);
}

// The table fits result = x * x / ((2 * x * level) >> 16), with 0 when that divisor is 0. At the
// neutral 32768 the divisor is x, so 63 gives 3969 / 63 = 63.
TEST(Adjust, Curve) {
    struct Case {
        uint16_t x, level, result;
    };
    const std::vector<Case> cases = {
        {0, 1000, 0},      {0, 32768, 0},    {63, 32768, 63},  {1, 32768, 1},
        {63, 16384, 128},  // a lower level gives a larger result: 3969 / (126 * 16384 >> 16 = 31)
        {63, 65535, 31},   // a higher one a smaller
        {63, 520, 0},      // divisor 2 * 63 * 520 >> 16 = 0
        {63, 521, 3969},   // divisor 1: x * x
    };
    for (const Case& c : cases) EXPECT_EQ(adjust_curve(c.x, c.level), c.result) << c.x << " " << c.level;
}

// At contrast 520 the curve's divisor for 63 is 0 (see Curve). Every adjusted component of the
// repeated 0..63 source must still stay at or below 31.
TEST(Adjust, LowContrastLevelKeepsEverythingInTheLowerHalf) {
    AdjustRig r;
    r.p.video.contrast_level = 520;
    std::vector<uint8_t> source(768), out(768);
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i % 64);
    adjust_levels(r.p, source.data(), out.data());
    for (uint8_t v : out) EXPECT_LE(v, 31);
}

// Brightness above the neutral 32768 raises dark components, including the 0 that starts the
// second colour. The 63 stays at the top of the range.
TEST(Adjust, BrighterLevelLiftsDarkComponents) {
    AdjustRig r;
    r.p.video.brightness_level = 40000;
    const uint8_t source[3] = {10, 32, 63};
    std::vector<uint8_t> out(768);
    std::vector<uint8_t> in(768, 0);
    std::copy(source, source + 3, in.begin());
    adjust_levels(r.p, in.data(), out.data());
    EXPECT_GT(out[0], 10);
    EXPECT_EQ(out[2], 63);
    EXPECT_GT(out[3], 0);  // even black is lifted
}

// Digits set the step to 1 << digit, so '0' gives 1 and '9' gives 512. '+' lowers and '-' raises
// contrast; Ins raises and Del lowers brightness; each moves by the step. A move that would leave
// 0..65535 is dropped, not clamped. '*' resets both levels to 32768. Handled keys return 1; other
// keys return 0 and change nothing, not even the step.
TEST(Adjust, Keys) {
    AdjustRig r;
    VideoState& v = r.p.video;
    EXPECT_EQ(handle_adjust_key(r.p, '0'), 1);
    EXPECT_EQ(v.adjust_step, 1);
    EXPECT_EQ(handle_adjust_key(r.p, '9'), 1);
    EXPECT_EQ(v.adjust_step, 512);
    handle_adjust_key(r.p, '8');
    EXPECT_EQ(v.adjust_step, 256);

    // From 32768 in steps of 256, exactly 128 presses reach 0.
    for (int i = 0; i < 128; ++i) EXPECT_EQ(handle_adjust_key(r.p, '+'), 1);
    EXPECT_EQ(v.contrast_level, 0);
    handle_adjust_key(r.p, '+');  // would go below 0
    EXPECT_EQ(v.contrast_level, 0);

    v.contrast_level = 65535 - 100;
    handle_adjust_key(r.p, '-');  // would pass 65535
    EXPECT_EQ(v.contrast_level, 65535 - 100);
    v.contrast_level = 65535 - 256;
    handle_adjust_key(r.p, '-');
    EXPECT_EQ(v.contrast_level, 65535);

    handle_adjust_key(r.p, 0x152);  // Ins
    EXPECT_EQ(v.brightness_level, 32768 + 256);
    handle_adjust_key(r.p, 0x153);  // Del
    handle_adjust_key(r.p, 0x153);
    EXPECT_EQ(v.brightness_level, 32768 - 256);
    v.brightness_level = 65500;
    handle_adjust_key(r.p, 0x152);
    EXPECT_EQ(v.brightness_level, 65500);

    EXPECT_EQ(handle_adjust_key(r.p, '*'), 1);
    EXPECT_EQ(v.contrast_level, 32768);
    EXPECT_EQ(v.brightness_level, 32768);

    for (const uint16_t other : std::initializer_list<uint16_t>{'a', '/', 0x148, 0x1B, 0})
        EXPECT_EQ(handle_adjust_key(r.p, other), 0) << other;
    EXPECT_EQ(v.adjust_step, 256);
}

}  // namespace
}  // namespace tavro::test
