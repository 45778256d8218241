// GIF87a writing: header and global colour table from the picture's palette record, one image
// descriptor, then the LZW encoder's sub-blocks and the trailer.
#include <cstring>

#include "viewer/program.h"
#include "viewer/formats/lzw_encoder.h"
#include "viewer/formats/picture.h"
#include "viewer/formats/writers.h"
#include "viewer/runtime/files.h"
#include "viewer/runtime/near_heap.h"

namespace tavro {
namespace {

constexpr uint16_t kScreenDescriptorBytes = 13;
constexpr uint16_t kImageDescriptorBytes = 10;  // separator and descriptor
constexpr uint8_t kTrailer = ';';

// An EGA register value as three 8-bit levels.
void ega_to_rgb(uint8_t ega, uint8_t* rgb) {
    rgb[0] = level_6_to_8(static_cast<uint8_t>(42 * ((ega >> 2) & 1) + 21 * ((ega >> 5) & 1)));
    rgb[1] = level_6_to_8(static_cast<uint8_t>(42 * ((ega >> 1) & 1) + 21 * ((ega >> 4) & 1)));
    rgb[2] = level_6_to_8(static_cast<uint8_t>(42 * (ega & 1) + 21 * ((ega >> 3) & 1)));
}

// A colour number 0-15; others name no colour and stay black.
void colour_number_to_rgb(uint8_t colour, uint8_t* rgb) {
    if (colour < 16) ega_to_rgb(kColourToEga[colour], rgb);
}

// Fills n entries (the table arrives zeroed, so entries the record cannot give stay black) and
// returns the colour resolution for the header.
uint8_t build_colour_table(Program& p, const Picture& pic, uint8_t* table, unsigned n) {
    if (pic.palette == 0) {
        for (unsigned i = 0; i < n; ++i) std::memset(table + 3 * i, static_cast<int>(i * 255 / (n - 1)), 3);
        return 0;
    }
    const uint8_t kind = p.near_ref<uint8_t>(pic.palette);
    uint8_t data[768];
    palette_record_data(p, pic.palette, data, palette_data_length(kind));
    switch (kind) {
        case kPaletteCga: {
            colour_number_to_rgb(data[1], table);
            if (data[0] < 6)
                for (unsigned i = 1; i < n && i < 4; ++i) colour_number_to_rgb(kCgaPaletteTable[data[0]][i], table + 3 * i);
            return 1;
        }
        case kPaletteColours:
            for (unsigned i = 0; i < n && i < 16; ++i) colour_number_to_rgb(data[i], table + 3 * i);
            return 1;
        case kPaletteEga:
            for (unsigned i = 0; i < n && i < 16; ++i) ega_to_rgb(data[i], table + 3 * i);
            return 1;
        case kPaletteRgb256:
        case kPaletteRgb16: {
            const unsigned held = kind == kPaletteRgb256 ? 256 : 16;
            for (unsigned i = 0; i < 3 * n && i < 3 * held; ++i) table[i] = level_6_to_8(data[i]);
            return 5;
        }
        default:
            return 0;
    }
}

void put_word(uint8_t* at, uint16_t v) {
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

int16_t write_gif(Program& p, uint16_t file, uint16_t picture) {
    const Picture pic = p.near_ref<Picture>(picture);
    // Only these layouts have a pixel reader, and a GIF holds at most 8 bits per pixel.
    const bool readable = pic.bits == 1 || pic.bits == 2 || pic.bits == 4 || pic.bits == 8;
    const unsigned depth = pic.bits * (pic.planes_minus_1 + 1u);
    if (!readable || depth > 8) return kWriteFailed;
    const unsigned n = 1u << depth;

    const uint16_t head_bytes = static_cast<uint16_t>(kScreenDescriptorBytes + 3 * n + kImageDescriptorBytes + 1);
    const uint16_t head = near_alloc_or_exit(p, head_bytes);
    uint8_t* b = p.near_ptr(head, head_bytes);
    std::memcpy(b, "GIF87a", 6);
    put_word(b + 6, pic.width);
    put_word(b + 8, pic.height);
    const uint8_t resolution = build_colour_table(p, pic, b + kScreenDescriptorBytes, n);
    b[10] = static_cast<uint8_t>(0x80 + resolution * 16 + (depth - 1));
    b[11] = 0;  // background colour index
    b[12] = 0;  // aspect
    uint8_t* d = b + kScreenDescriptorBytes + 3 * n;
    d[0] = ',';
    put_word(d + 1, 0);
    put_word(d + 3, 0);
    put_word(d + 5, pic.width);
    put_word(d + 7, pic.height);
    d[9] = static_cast<uint8_t>(depth - 1);
    const uint8_t code_size = static_cast<uint8_t>(depth == 1 ? 2 : depth);
    d[10] = code_size;

    int16_t result = kWritten;
    if (write_checked(p, file, head, head_bytes) != 0) result = kWriteFailed;
    if (result == kWritten) result = lzw_encode(p, code_size, file, picture);
    if (result == kWritten) {
        p.near_ref<uint8_t>(head) = kTrailer;
        if (write_checked(p, file, head, 1) != 0) result = kWriteFailed;
    }
    free(p, head);
    return result;
}

}  // namespace tavro
