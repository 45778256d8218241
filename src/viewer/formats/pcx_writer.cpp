// PCX version 5 writing: the 128-byte header with a 16-entry colour map, one run-length file
// line per picture row from the top down with the planes of the row side by side, and for
// 256-colour pictures the 0x0C palette trailer.
#include <cstring>

#include "viewer/program.h"
#include "viewer/formats/picture.h"
#include "viewer/formats/writers.h"
#include "viewer/runtime/far_memory.h"
#include "viewer/runtime/files.h"
#include "viewer/runtime/near_heap.h"

namespace tavro {
namespace {

constexpr uint16_t kHeaderFields = 68;
constexpr uint16_t kHeaderBytes = 128;
constexpr uint16_t kTrailerBytes = 769;
constexpr uint8_t kTrailerMark = 0x0C;
constexpr uint8_t kRunMark = 0xC0;
constexpr unsigned kLongestRun = 63;

void put_word(uint8_t* at, uint16_t v) {
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}

// The header's 16-entry colour map. Colour numbers (kind 2) go through their EGA register
// values, as for GIF: taken as register values themselves, brown and the eight bright colours
// would come out wrong.
void build_colour_map(Program& p, const Picture& pic, unsigned depth, uint8_t* map) {
    const uint8_t kind = pic.palette == 0 ? 0 : p.near_ref<uint8_t>(pic.palette);
    if (kind >= kPaletteColours && kind <= kPaletteRgb16) {
        uint8_t data[48];
        palette_record_data(p, pic.palette, data, kind == kPaletteColours || kind == kPaletteEga ? 16 : 48);
        if (kind == kPaletteColours || kind == kPaletteEga) {
            for (unsigned i = 0; i < 16; ++i) {
                uint8_t v = data[i];
                if (kind == kPaletteColours) v = v < 16 ? kColourToEga[v] : 0;
                map[3 * i + 0] = static_cast<uint8_t>(0xAA * ((v >> 2) & 1) + 0x55 * ((v >> 5) & 1));
                map[3 * i + 1] = static_cast<uint8_t>(0xAA * ((v >> 1) & 1) + 0x55 * ((v >> 4) & 1));
                map[3 * i + 2] = static_cast<uint8_t>(0xAA * (v & 1) + 0x55 * ((v >> 3) & 1));
            }
        } else {
            for (unsigned i = 0; i < 48; ++i) map[i] = level_6_to_8(data[i]);
        }
        return;
    }
    // Gray ramp over the picture's colours, at most 16 of them; a 1-colour picture is black.
    const unsigned g = depth >= 4 ? 15u : (1u << depth) - 1u;
    for (unsigned i = 0; i <= g && g > 0; ++i) std::memset(map + 3 * i, static_cast<int>(i * 255 / g), 3);
}

}  // namespace

uint16_t pcx_pack_line(const uint8_t* source, uint8_t* destination, uint16_t count) {
    uint16_t out = 0;
    unsigned i = 0;
    while (i < count) {
        const uint8_t v = source[i];
        unsigned run = 1;
        while (i + run < count && run < kLongestRun && source[i + run] == v) ++run;
        if (run > 1 || v >= kRunMark) destination[out++] = static_cast<uint8_t>(kRunMark + run);
        destination[out++] = v;
        i += run;
    }
    return out;
}

int16_t write_pcx(Program& p, uint16_t file, uint16_t picture) {
    const Picture pic = p.near_ref<Picture>(picture);
    const uint16_t lb = line_bytes(pic);
    const unsigned planes = pic.planes_minus_1 + 1u;
    const unsigned depth = pic.bits * planes;
    const uint32_t file_line = static_cast<uint32_t>(planes) * lb;
    // The header holds the planes in one byte; the encode buffer of twice the file line must
    // be one far block of at most 64 KB.
    if (lb >= kMaxWriterLineBytes || planes > 255 || 2 * file_line > 0xFFFF) return kWriteFailed;
    const uint32_t plane_bytes = static_cast<uint32_t>(lb) * pic.height;
    const uint8_t* pixels = nullptr;
    if (plane_bytes > 0) {
        pixels = far_ptr(p, pic.data, 0, plane_offset(pic, planes - 1) + plane_bytes);
        if (pixels == nullptr) return kWriteFailed;
    }

    const uint16_t head = near_alloc_or_exit(p, kHeaderBytes);
    uint8_t* h = p.near_ptr(head, kHeaderBytes);
    h[0] = 0x0A;
    h[1] = 5;
    h[2] = 1;
    h[3] = pic.bits;
    put_word(h + 4, 1);
    put_word(h + 6, 1);
    put_word(h + 8, pic.width);
    put_word(h + 10, pic.height);
    put_word(h + 12, static_cast<uint16_t>(p.screen.screen_right - p.screen.screen_left + 1));
    put_word(h + 14, static_cast<uint16_t>(p.screen.screen_top - p.screen.screen_bottom + 1));
    build_colour_map(p, pic, depth, h + 16);
    h[64] = 0;
    h[65] = static_cast<uint8_t>(planes);
    put_word(h + 66, lb);
    const bool header_written = write_checked(p, file, head, kHeaderFields) == 0 &&
                                write_checked(p, file, static_cast<uint16_t>(head + kHeaderFields),
                                              kHeaderBytes - kHeaderFields) == 0;
    free(p, head);
    if (!header_written) return kWriteFailed;

    // A picture without pixels (no width or no height) has no file lines to encode.
    const bool has_lines = plane_bytes > 0;
    uint16_t line_buffer = 0, encode_buffer = 0;
    uint8_t *line = nullptr, *encoded = nullptr;
    int16_t result = kWritten;
    if (has_lines) {
        line_buffer = far_alloc_bytes(p, static_cast<uint16_t>(file_line));
        encode_buffer = line_buffer == 0 ? 0 : far_alloc_bytes(p, static_cast<uint16_t>(2 * file_line));
        line = line_buffer == 0 ? nullptr : far_ptr(p, line_buffer, 0, file_line);
        encoded = encode_buffer == 0 ? nullptr : far_ptr(p, encode_buffer, 0, 2 * file_line);
        if (line == nullptr || encoded == nullptr) result = kWriteNoMemory;
    }

    for (int row = pic.height - 1; has_lines && result == kWritten && row >= 0; --row) {
        for (unsigned k = 0; k < planes; ++k)
            std::memcpy(line + k * lb, pixels + plane_offset(pic, k) + static_cast<uint32_t>(row) * lb, lb);
        const uint16_t n = pcx_pack_line(line, encoded, static_cast<uint16_t>(file_line));
        if (write_far(p, file, 0, encode_buffer, n) != 0) result = kWriteFailed;
    }

    if (result == kWritten && depth == 8) {
        const uint16_t trailer = near_alloc_or_exit(p, kTrailerBytes);
        uint8_t* t = p.near_ptr(trailer, kTrailerBytes);
        t[0] = kTrailerMark;
        const bool own = pic.palette != 0 && p.near_ref<uint8_t>(pic.palette) == kPaletteRgb256;
        if (own)
            palette_record_data(p, pic.palette, t + 1, 768);
        else
            fill_default_palette(t + 1);
        for (unsigned i = 1; i < kTrailerBytes; ++i) t[i] = level_6_to_8(t[i]);
        if (write_checked(p, file, trailer, kTrailerBytes) != 0) result = kWriteFailed;
        free(p, trailer);
    }

    if (encode_buffer != 0) far_free(p, encode_buffer);
    if (line_buffer != 0) far_free(p, line_buffer);
    return result;
}

}  // namespace tavro
