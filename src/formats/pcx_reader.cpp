// PCX files: run-length coded lines holding every plane one after another, top row first.
//
// Data flow: file -> input buffer (two line lengths, refilled as items are taken) -> one file
// line in the line buffer (a run may reach past its end; the excess is carried to the next
// line) -> each plane's part copied into its Picture plane, bottom-up.
#include <cstring>

#include "program.h"
#include "formats/load.h"
#include "formats/picture.h"
#include "formats/reader_util.h"
#include "runtime/far_memory.h"
#include "runtime/near_heap.h"

namespace tavro {

namespace {

// Builds the palette record the header's depth calls for; 0 when it has none.
uint16_t pcx_header_palette(Program& p, const NearScratch& header, unsigned depth) {
    if (depth != 4 && depth != 8) return 0;
    const uint16_t length = depth == 4 ? 48 : 768;
    const uint16_t record = near_alloc_or_exit(p, static_cast<uint16_t>(1 + length));
    uint8_t* data = p.near_ptr(record, 1u + length);
    data[0] = depth == 4 ? kPaletteRgb16 : kPaletteRgb256;
    if (depth == 8) fill_default_palette(data + 1);
    for (int i = 0; i < 48; ++i) data[1 + i] = static_cast<uint8_t>(header.byte(static_cast<uint16_t>(16 + i)) >> 2);
    return record;
}

}  // namespace

uint16_t read_pcx(Program& p, uint16_t handle) {
    p.load.mode_hint = 0;
    p.load.load_error = kLoaded;
    NearScratch header(p, 68);
    if (!header.ok()) {
        p.load.load_error = kNoMemory;
        return 0;
    }
    if (!read_into(p, handle, header, 68) || header.byte(0) != 0x0A || header.byte(2) != 1) {
        p.load.load_error = kNotValid;
        return 0;
    }
    const uint8_t bits = header.byte(3);
    const uint16_t width = static_cast<uint16_t>(header.word(8) - header.word(4) + 1);
    const uint16_t height = static_cast<uint16_t>(header.word(10) - header.word(6) + 1);
    const uint8_t planes = header.byte(65) == 0 ? 1 : header.byte(65);
    const uint16_t plane_line = header.word(66);  // B: bytes of one plane in a file line
    if (!picture_geometry_valid(width, height, bits, static_cast<uint8_t>(planes - 1))) {
        p.load.load_error = kNotValid;
        return 0;
    }
    const uint32_t picture_line = (static_cast<uint32_t>(width) * bits + 7) / 8;
    const uint32_t file_line = static_cast<uint32_t>(planes) * plane_line;  // L
    // A plane's bytes must lie inside its part of the file line, and the two work buffers must
    // be sizes a far block request can carry.
    if (plane_line < picture_line || 2 * file_line > 0xFFF0u) {
        p.load.load_error = kNotValid;
        return 0;
    }

    uint16_t palette = pcx_header_palette(p, header, static_cast<unsigned>(bits) * planes);
    uint16_t picture = picture_new(p, width, height, bits, static_cast<uint8_t>(planes - 1));
    if (picture == 0) {
        free_and_clear(p, palette);
        p.load.load_error = kNoMemory;
        return 0;
    }
    p.near_ref<Picture>(picture).palette = palette;
    const Picture pic = p.near_ref<Picture>(picture);

    const uint32_t input_size = 2 * file_line;
    const uint16_t line_segment = far_alloc_bytes_or_exit(p, static_cast<uint16_t>(file_line + 64));
    const uint16_t input_segment = far_alloc_bytes_or_exit(p, static_cast<uint16_t>(input_size));
    uint8_t* line = far_ptr(p, line_segment, 0, file_line + 64);
    uint8_t* input = far_ptr(p, input_segment, 0, input_size);
    const uint32_t plane_bytes = static_cast<uint32_t>(pic.plane_paragraphs) * 16;
    uint8_t* block = far_ptr(p, pic.data, 0, plane_bytes * planes);

    bool ok = line != nullptr && input != nullptr && block != nullptr && skip(p, handle, 60);
    uint32_t avail = 0;  // bytes in the input buffer
    uint32_t used = 0;   // of which taken
    bool at_end = false;
    // Moves the untaken bytes to the front and reads as many as fit after them.
    auto refill = [&]() -> bool {
        std::memmove(input, input + used, avail - used);
        avail -= used;
        used = 0;
        if (at_end || avail >= input_size) return true;
        const uint16_t want = static_cast<uint16_t>(input_size - avail);
        const int32_t got = read_far_upto(p, handle, input_segment, static_cast<uint16_t>(avail), want);
        if (got < 0) return false;
        if (got < want) at_end = true;
        avail += static_cast<uint32_t>(got);
        return true;
    };

    const uint8_t last_mask = static_cast<uint8_t>(0xFFu << (picture_line * 8 - static_cast<uint32_t>(width) * bits));
    uint32_t carry = 0;
    for (uint32_t row = pic.height; ok && row-- > 0;) {
        ok = refill();
        uint32_t pos = carry;
        while (ok && pos < file_line) {
            if (used >= avail || (input[used] >= 0xC0 && used + 1 >= avail)) {
                if (!at_end) {
                    ok = refill();
                    continue;
                }
                // The file ended: the rest of the picture is 0.
                std::memset(line + pos, 0, file_line - pos);
                pos = file_line;
                break;
            }
            const uint8_t b = input[used];
            if (b >= 0xC0) {
                const uint32_t count = b & 0x3Fu;
                std::memset(line + pos, input[used + 1], count);
                pos += count;
                used += 2;
            } else {
                line[pos++] = b;
                ++used;
            }
        }
        if (!ok) break;
        carry = pos - file_line;
        for (uint32_t plane = 0; plane < planes; ++plane) {
            uint8_t* target = block + plane * plane_bytes + row * picture_line;
            std::memcpy(target, line + plane * plane_line, picture_line);
            target[picture_line - 1] &= last_mask;
        }
        // A run longer than the next line completes it without input; the rest carries on.
        if (carry != 0) std::memmove(line, line + file_line, carry);
    }

    if (ok && static_cast<unsigned>(bits) * planes == 8) {
        // The 256-colour palette, when present, follows the image data after a 0x0C byte.
        ok = skip(p, handle, -static_cast<int32_t>(avail - used));
        if (ok && read_into(p, handle, header, 1)) {
            if (header.byte(0) == 0x0C) {
                const uint16_t record = p.near_ref<Picture>(picture).palette;
                ok = read_exact(p, handle, static_cast<uint16_t>(record + 1), 768) == 0;
                if (ok) {
                    uint8_t* data = p.near_ptr(static_cast<uint16_t>(record + 1), 768);
                    for (int i = 0; i < 768; ++i) data[i] >>= 2;
                }
            } else {
                skip(p, handle, -1);
            }
        }
    }

    far_free(p, input_segment);
    far_free(p, line_segment);
    if (!ok) {
        picture_free(p, picture);
        p.load.load_error = kNotValid;
        return 0;
    }
    p.load.write_format = kFormatPcx;
    return picture;
}

}  // namespace tavro
