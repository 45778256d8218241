// The 8x8 character shapes of glyphs 0-127 that the system ROM holds at F000:FA6E: eight bytes
// per glyph, top row first, the leftmost pixel in the high bit. Text-mode renderers use them too.
#pragma once
#include <cstdint>

namespace pc {

constexpr uint16_t kFont8x8Segment = 0xF000;
constexpr uint16_t kFont8x8Offset = 0xFA6E;

extern const uint8_t kFont8x8[128][8];

}  // namespace pc
