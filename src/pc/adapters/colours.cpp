/*
 * Builds 6-bit DAC levels (0-63) for the adapters' palettes. A set primary bit gives 42 and
 * intensity or a secondary bit adds 21. IRGB colour numbers go through irgb_levels and EGA rgbRGB
 * register values through ega_levels. These feed a 256-entry default table, built once on first
 * use, and three 64-entry blocks that are written into caller buffers of 192 bytes.
 */
#include "pc/adapters/colours.h"

namespace pc::video {

// Only bits 0-3 count. For example colour 12 (intensity plus red) gives red 42+21=63 and green and
// blue 21 each.
std::array<uint8_t, 3> irgb_levels(uint8_t colour) {
    const uint8_t i = (colour & 8) ? 21 : 0;
    std::array<uint8_t, 3> rgb = {static_cast<uint8_t>(((colour & 4) ? 42 : 0) + i),
                                  static_cast<uint8_t>(((colour & 2) ? 42 : 0) + i),
                                  static_cast<uint8_t>(((colour & 1) ? 42 : 0) + i)};
    // Colour 6 would otherwise be 42,42,0, so green is halved to 21. Colour 14 has intensity set
    // and keeps its yellow.
    if ((colour & 0x0F) == 6) rgb[1] = 21;  // the monitor turns dark yellow into brown
    return rgb;
}

// Bits 5, 4 and 3 add 21 to red, green and blue. For example 0x14 gives 42,21,0, the brown at
// kEgaPalette[6]. Bits 6-7 are ignored.
std::array<uint8_t, 3> ega_levels(uint8_t v) {
    return {static_cast<uint8_t>(((v & 4) ? 42 : 0) + ((v & 0x20) ? 21 : 0)),
            static_cast<uint8_t>(((v & 2) ? 42 : 0) + ((v & 0x10) ? 21 : 0)),
            static_cast<uint8_t>(((v & 1) ? 42 : 0) + ((v & 0x08) ? 21 : 0))};
}

namespace {

// Layout: entries 0-15 are IRGB, 16-31 a grey ramp, and 32-247 the 9×24=216 ring colours. The
// value-initialised rest stays zero.
std::array<uint8_t, 768> make_default_dac() {
    std::array<uint8_t, 768> d{};
    for (int i = 0; i < 16; ++i) {
        const auto c = irgb_levels(static_cast<uint8_t>(i));
        for (int k = 0; k < 3; ++k) d[i * 3 + k] = c[k];
    }
    constexpr uint8_t kGreys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    for (int i = 0; i < 16; ++i)
        for (int k = 0; k < 3; ++k) d[(16 + i) * 3 + k] = kGreys[i];
    // Nine rings of 24 hues: three intensities, each at three saturations.
    constexpr uint8_t kLevels[9][5] = {{0, 16, 31, 47, 63},  {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
                                       {0, 7, 14, 21, 28},   {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
                                       {0, 4, 8, 12, 16},    {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
    // Position in the ring -> level index (0 low .. 4 high) of r, g, b.
    constexpr uint8_t kRing[24][3] = {{0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3},
                                      {4, 0, 2}, {4, 0, 1}, {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0},
                                      {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0}, {0, 4, 0}, {0, 4, 1},
                                      {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4}};
    // Entry is 32 + ring×24 + position. For example ring 3 at position 5 ({4,0,3}) is entry 109,
    // with levels 28,0,21.
    int entry = 32;
    for (const auto& levels : kLevels)
        for (const auto& pos : kRing) {
            for (int k = 0; k < 3; ++k) d[entry * 3 + k] = levels[pos[k]];
            ++entry;
        }
    return d;  // 248-255 stay black
}

}  // namespace

const std::array<uint8_t, 768>& default_dac_256() {
    // A function-local static is built once, on the first call, and every caller shares the same
    // table.
    static const std::array<uint8_t, 768> table = make_default_dac();
    return table;
}

// t needs 192 bytes. Because the entry index is the EGA register value itself, entry 0x14 comes
// out brown.
void ega_dac_block(uint8_t* t) {
    for (int i = 0; i < 64; ++i) {
        const auto c = ega_levels(static_cast<uint8_t>(i));
        for (int k = 0; k < 3; ++k) t[i * 3 + k] = c[k];
    }
}

void cga_dac_block(uint8_t* t) {
    for (int i = 0; i < 64; ++i) {
        // Entry bits 0-2 give RGB and bit 4 acts as intensity; bits 3 and 5 are ignored. For
        // example entry 0x16 maps to colour 14, yellow 63,63,21.
        const auto c = irgb_levels(static_cast<uint8_t>((i & 7) | ((i & 0x10) ? 8 : 0)));
        for (int k = 0; k < 3; ++k) t[i * 3 + k] = c[k];
    }
}

void mono_dac_block(uint8_t* t) {
    for (int i = 0; i < 64; ++i) {
        // Only bits 3 (42) and 4 (21) count, so the block has four greys: 0, 21, 42 and 63.
        const uint8_t v = static_cast<uint8_t>(((i & 0x08) ? 42 : 0) + ((i & 0x10) ? 21 : 0));
        for (int k = 0; k < 3; ++k) t[i * 3 + k] = v;
    }
}

}  // namespace pc::video
