// Picture records and the fixed colour tables every reader, writer and palette loader relies on.
#include "viewer/formats/picture.h"

#include "viewer/program.h"
#include "viewer/runtime/far_memory.h"
#include "viewer/runtime/near_heap.h"

namespace tavro {

// Colour number (IRGB) to EGA register value (rgbRGB): intensity becomes the three secondary
// bits, and brown (6) takes secondary green instead of green so it is not dark yellow.
const uint8_t kColourToEga[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                  0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

// Rows 0-2: the CGA's two hardware palettes and the mixed one; rows 3-5 their intense forms.
const uint8_t kCgaPaletteTable[6][4] = {
    {0, 3, 5, 7}, {0, 2, 4, 6}, {0, 3, 4, 7}, {0, 11, 13, 15}, {0, 10, 12, 14}, {0, 11, 12, 15},
};

bool picture_geometry_valid(uint16_t width, uint16_t height, uint8_t bits, uint8_t planes_minus_1) {
    if (width == 0 || height == 0) return false;
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8) return false;
    // line_bytes is formed in 16 bits; anything wider would wrap.
    if (static_cast<uint32_t>(width) * bits > 65528u) return false;
    return picture_block_paragraphs(width, height, bits, planes_minus_1) <= 0xFFFFu;
}

uint16_t picture_geometry_error(uint16_t width, uint16_t height, uint8_t bits, uint8_t planes_minus_1) {
    if (picture_geometry_valid(width, height, bits, planes_minus_1)) return kLoaded;
    const bool sound = width != 0 && height != 0 && (bits == 1 || bits == 2 || bits == 4 || bits == 8) &&
                       static_cast<uint32_t>(width) * bits <= 65528u && bits * (planes_minus_1 + 1u) <= 8;
    return sound ? kNoMemory : kNotValid;
}

uint32_t picture_block_paragraphs(uint16_t width, uint16_t height, uint8_t bits, uint8_t planes_minus_1) {
    const uint32_t line = (static_cast<uint32_t>(width) * bits + 7) / 8;
    const uint32_t plane_paragraphs = (line * height + 15) / 16;
    return plane_paragraphs * (static_cast<uint32_t>(planes_minus_1) + 1);
}

uint16_t picture_new(Program& p, uint16_t width, uint16_t height, uint8_t bits, uint8_t planes_minus_1) {
    // A size the 16-bit fields cannot hold would give a block smaller than the lines written
    // into it; such a picture is never made.
    if (static_cast<uint32_t>(width) * bits > 65528u) return 0;
    const uint32_t block = picture_block_paragraphs(width, height, bits, planes_minus_1);
    if (block > 0xFFFFu) return 0;

    // Until start-up switches them to reporting failure, picture allocations end the run when
    // memory is short, as every other allocation the program cannot do without.
    const bool report = p.load.report_memory_failure;
    const uint16_t record = report ? near_alloc(p, sizeof(Picture)) : near_alloc_or_exit(p, sizeof(Picture));
    if (record == 0) return 0;
    Picture& pic = p.near_ref<Picture>(record);
    pic.data = 0;
    pic.width = width;
    pic.height = height;
    pic.x_origin = 0;
    pic.y_origin = 0;
    pic.bits = bits;
    pic.planes_minus_1 = planes_minus_1;
    pic.plane_paragraphs = static_cast<uint16_t>(block / (static_cast<uint32_t>(planes_minus_1) + 1));
    pic.palette = 0;

    const uint16_t data = report ? far_alloc(p, static_cast<uint16_t>(block))
                                 : far_alloc_or_exit(p, static_cast<uint16_t>(block));
    if (data == 0) {
        free(p, record);
        return 0;
    }
    p.near_ref<Picture>(record).data = data;
    return record;
}

void picture_free(Program& p, uint16_t& picture) {
    const uint16_t record = picture;
    picture = 0;
    if (record == 0 || record == 0xFFFF) return;
    const Picture pic = p.near_ref<Picture>(record);
    if (pic.data != 0 && pic.data != 0xFFFF) far_free(p, pic.data);
    if (pic.palette != 0 && pic.palette != 0xFFFF) free(p, pic.palette);
    free(p, record);
}

uint16_t palette_data_length(uint8_t kind) {
    switch (kind) {
        case kPaletteCga: return 2;
        case kPaletteColours: return 16;
        case kPaletteEga: return 16;
        case kPaletteRgb256: return 768;
        case kPaletteRgb16: return 48;
        default: return 0;
    }
}

void fill_default_palette(uint8_t* buffer) {
    uint8_t* out = buffer;
    auto put = [&out](uint8_t r, uint8_t g, uint8_t b) {
        out[0] = r;
        out[1] = g;
        out[2] = b;
        out += 3;
    };
    // The sixteen colour numbers as the EGA shows them.
    for (uint8_t ega : kColourToEga) {
        put(static_cast<uint8_t>(42 * ((ega >> 2) & 1) + 21 * ((ega >> 5) & 1)),
            static_cast<uint8_t>(42 * ((ega >> 1) & 1) + 21 * ((ega >> 4) & 1)),
            static_cast<uint8_t>(42 * (ega & 1) + 21 * ((ega >> 3) & 1)));
    }
    for (int i = 0; i < 16; ++i) put(static_cast<uint8_t>(4 * i + 3), static_cast<uint8_t>(4 * i + 3), 0);
    for (int i = 0; i < 16; ++i) put(0, static_cast<uint8_t>(4 * i + 3), static_cast<uint8_t>(4 * i + 3));
    for (int i = 0; i < 16; ++i) put(static_cast<uint8_t>(4 * i + 3), 0, static_cast<uint8_t>(4 * i + 3));
    for (int d = 0; d < 64; ++d) put(static_cast<uint8_t>(d), 0, 0);
    for (int d = 0; d < 64; ++d) put(0, static_cast<uint8_t>(d), 0);
    for (int d = 0; d < 64; ++d) put(0, 0, static_cast<uint8_t>(d));
}

}  // namespace tavro
