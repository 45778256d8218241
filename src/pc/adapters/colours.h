// Colour tables the adapters and the BIOS share.
#pragma once
#include <array>
#include <cstdint>

namespace pc::video {

// 6-bit levels of the sixteen IRGB colours (colour 6 is brown).
std::array<uint8_t, 3> irgb_levels(uint8_t colour);
// 6-bit levels of an EGA register value rgbRGB (primary bits 0-2, secondary bits 3-5).
std::array<uint8_t, 3> ega_levels(uint8_t value);
// The VGA BIOS's default 256-entry DAC contents (mode 13h), 6-bit levels.
const std::array<uint8_t, 768>& default_dac_256();
// The 64-entry DAC block a VGA BIOS loads for 16-colour modes of 350 lines and more (entry =
// EGA register value) and for the 200-line modes (entry bits as IRGB with bit 4 as intensity).
void ega_dac_block(uint8_t* triples64);
void cga_dac_block(uint8_t* triples64);
void mono_dac_block(uint8_t* triples64);
// 6-bit level to 8-bit intensity.
constexpr uint8_t level8(uint8_t level6) { return static_cast<uint8_t>((level6 & 0x3F) * 255 / 63); }

// The default attribute palette: colour number to EGA register value.
constexpr uint8_t kEgaPalette[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                     0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

}  // namespace pc::video
