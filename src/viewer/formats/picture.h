// The in-memory picture: a near record naming a far block of bit planes, bottom line first,
// pixels packed from the high bit; and its palette record in one of five kinds.
#pragma once
#include <cstdint>

#include "viewer/runtime/segments.h"

namespace tavro {

struct Program;

struct TAVRO_PACKED Picture {
    uint16_t data;              // far block of the pixel data, by segment; 0 = none
    uint16_t width;             // pixels per line
    uint16_t height;            // lines
    int16_t x_origin;           // picture column shown at the window's left edge
    int16_t y_origin;           // picture line shown at the window's bottom edge
    uint8_t bits;               // bits per pixel within one plane
    uint8_t planes_minus_1;
    uint16_t plane_paragraphs;  // one plane, in paragraphs
    uint16_t palette;           // near PaletteRecord (kind byte + data), 0 = none
};
static_assert(sizeof(Picture) == 16);

enum PaletteKind : uint8_t {
    kPaletteCga = 1,        // 2 bytes: CGA palette row 0-5, background colour number
    kPaletteColours = 2,    // 16 colour numbers
    kPaletteEga = 3,        // 16 EGA register values
    kPaletteRgb256 = 4,     // 256 RGB triples, 6-bit levels
    kPaletteRgb16 = 5,      // 16 RGB triples, 6-bit levels
};

inline uint16_t line_bytes(const Picture& pic) {
    return static_cast<uint16_t>(static_cast<uint16_t>(pic.width * pic.bits + 7) / 8);
}
inline uint32_t plane_offset(const Picture& pic, unsigned plane) {
    return static_cast<uint32_t>(plane) * pic.plane_paragraphs * 16u;
}

uint16_t picture_new(Program& p, uint16_t width, uint16_t height, uint8_t bits, uint8_t planes_minus_1);
void picture_free(Program& p, uint16_t& picture);
uint16_t palette_data_length(uint8_t kind);
// Paragraphs of the whole pixel block, in 32 bits so that callers can see when it overflows.
uint32_t picture_block_paragraphs(uint16_t width, uint16_t height, uint8_t bits, uint8_t planes_minus_1);
// False for sizes the record cannot represent (0 pixels, width x bits over 65,528, a block over
// 65,535 paragraphs) and for depths without pixel routines (bits other than 1, 2, 4, 8).
bool picture_geometry_valid(uint16_t width, uint16_t height, uint8_t bits, uint8_t planes_minus_1);
// The load error for a picture of this geometry: 0 when the record can hold it, 3 (not enough
// memory) when it is a sound picture only too large for one pixel block (over 65,535
// paragraphs, which is more than conventional memory anyway) with at most 256 colours, 1
// otherwise.
uint16_t picture_geometry_error(uint16_t width, uint16_t height, uint8_t bits, uint8_t planes_minus_1);
void fill_default_palette(uint8_t* buffer);  // 768 bytes

// Fixed colour tables.
extern const uint8_t kColourToEga[16];
extern const uint8_t kCgaPaletteTable[6][4];
inline uint8_t level_6_to_8(uint8_t v) { return static_cast<uint8_t>(v * 4 + v / 16); }

}  // namespace tavro
