// PIC files: the Picture's own planes, bottom line first, raw or in marker run-length blocks,
// with a palette record kept verbatim and a suggested video mode.
#include <algorithm>

#include "viewer/program.h"
#include "viewer/formats/load.h"
#include "viewer/formats/marker_rle.h"
#include "viewer/formats/picture.h"
#include "viewer/formats/reader_util.h"
#include "viewer/runtime/far_memory.h"
#include "viewer/runtime/near_heap.h"

namespace tavro {

namespace {

constexpr uint16_t kReadPiece = 8192;

}  // namespace

uint16_t read_pic(Program& p, uint16_t handle) {
    p.load.mode_hint = 0;
    p.load.load_error = kLoaded;
    NearScratch header(p, 20);
    if (!header.ok()) {
        p.load.load_error = kNoMemory;
        return 0;
    }
    uint16_t palette = 0;
    auto fail = [&](uint16_t error) -> uint16_t {
        free_and_clear(p, palette);
        p.load.load_error = error;
        return 0;
    };
    if (!read_into(p, handle, header, 10) || header.word(0) != 0x1234) return fail(kNotValid);
    if (!read_into(p, handle, header, 1, 10) || !read_into(p, handle, header, 6, 11)) return fail(kNotValid);
    if (header.byte(11) != 0xFF) return fail(kNotValid);
    p.load.mode_hint = header.byte(12);

    const uint16_t palette_length = header.word(15);
    if (palette_length != 0) {
        if (palette_length == 0xFFFF) return fail(kNoMemory);  // the record would not fit the segment
        // The record is never shorter than its kind says: the palette code reads a kind's whole
        // length and converts some kinds in place, so a short one gets zeros after the file's
        // bytes instead of reaching into the blocks beside it.
        const uint16_t kind_length = palette_data_length(header.byte(13));
        const uint16_t held = palette_length < kind_length ? kind_length : palette_length;
        palette = near_alloc(p, static_cast<uint16_t>(held + 1));
        if (palette == 0) return fail(kNoMemory);
        uint8_t* record = p.near_ptr(palette, held + 1u);
        record[0] = header.byte(13);
        std::fill(record + 1 + palette_length, record + 1 + held, uint8_t{0});
        if (read_exact(p, handle, static_cast<uint16_t>(palette + 1), palette_length) != 0) return fail(kNotValid);
    }
    if (!read_into(p, handle, header, 2, 17)) return fail(kNotValid);
    const uint16_t block_count = header.word(17);

    const uint16_t width = header.word(2);
    const uint16_t height = header.word(4);
    const uint8_t bits = header.byte(10) & 0x0F;
    const uint8_t planes_minus_1 = header.byte(10) >> 4;
    if (const uint16_t e = picture_geometry_error(width, height, bits, planes_minus_1)) return fail(e);
    uint16_t picture = picture_new(p, width, height, bits, planes_minus_1);
    if (picture == 0) return fail(kNoMemory);
    {
        Picture& pic = p.near_ref<Picture>(picture);
        pic.x_origin = static_cast<int16_t>(header.word(6));
        pic.y_origin = static_cast<int16_t>(header.word(8));
        pic.palette = palette;
        palette = 0;
    }
    const Picture pic = p.near_ref<Picture>(picture);
    const uint32_t plane_size = static_cast<uint32_t>(line_bytes(pic)) * pic.height;
    const uint32_t plane_bytes = static_cast<uint32_t>(pic.plane_paragraphs) * 16;
    const unsigned planes = pic.planes_minus_1 + 1u;
    uint8_t* pixels = far_ptr(p, pic.data, 0, plane_bytes * planes);

    bool ok = pixels != nullptr;
    if (block_count == 0) {
        for (unsigned plane = 0; ok && plane < planes; ++plane) {
            for (uint32_t done = 0; ok && done < plane_size;) {
                const uint32_t piece = plane_size - done < kReadPiece ? plane_size - done : kReadPiece;
                ok = read_far_at(p, handle, pic.data, plane * plane_bytes + done, static_cast<uint16_t>(piece));
                done += piece;
            }
        }
    } else {
        // The blocks form one run-length stream over the planes, as other readers of the format
        // take it: a block may end inside a plane and the next one go on from there, and a run
        // that passes a plane's end goes on at the start of the next plane. Each block's data
        // starts where the unpacked lengths before it say; nothing goes past the last plane.
        const uint32_t total = plane_size * planes;
        uint32_t position = 0;
        uint32_t blocks_used = 0;
        while (ok && position < total) {
            if (!read_into(p, handle, header, 4)) {
                ok = false;
                break;
            }
            const uint16_t length = header.word(0);
            const uint16_t unpacked = header.word(2);
            if (length < 5) {
                ok = false;
                break;
            }
            uint16_t block = far_alloc_bytes(p, length);
            if (block == 0) {
                picture_free(p, picture);
                return fail(kNoMemory);
            }
            uint8_t* host = far_ptr(p, block, 0, length);
            for (uint16_t i = 0; i < 4; ++i) host[i] = header.byte(i);
            ok = read_far_at(p, handle, block, 4, static_cast<uint16_t>(length - 4));
            if (ok) {
                MarkerStream stream;
                stream.input = host + 5;
                stream.input_length = length - 5u;
                stream.marker = host[4];
                for (uint32_t at = position; at < total;) {
                    const uint32_t plane = at / plane_size, offset = at % plane_size;
                    const uint32_t room = plane_size - offset;
                    const uint32_t filled = stream.fill(pixels + plane * plane_bytes + offset, room);
                    at += filled;
                    if (filled < room) break;
                }
                position += unpacked;
            }
            far_free(p, block);
            if (++blocks_used > block_count) ok = false;
        }
        if (ok && blocks_used != block_count) ok = false;
    }
    if (!ok) {
        picture_free(p, picture);
        return fail(kNotValid);
    }
    p.load.write_format = kFormatPic;
    return picture;
}

}  // namespace tavro
