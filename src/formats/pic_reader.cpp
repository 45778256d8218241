// PIC files: the Picture's own planes, bottom line first, raw or in marker run-length blocks,
// with a palette record kept verbatim and a suggested video mode.
#include <algorithm>

#include "program.h"
#include "formats/load.h"
#include "formats/marker_rle.h"
#include "formats/picture.h"
#include "formats/reader_util.h"
#include "runtime/far_memory.h"
#include "runtime/near_heap.h"

namespace tavro {

namespace {

// Largest single read for raw planes: each plane is read in pieces of at most this many bytes, so
// every piece fits the 16-bit length that read_far_at takes.
constexpr uint16_t kReadPiece = 8192;

}  // namespace

// Returns the new Picture's handle, or 0 with p.load.load_error set; mode_hint is cleared first so
// a failed load leaves no hint behind.
uint16_t read_pic(Program& p, uint16_t handle) {
    p.load.mode_hint = 0;
    p.load.load_error = kLoaded;
    // Twenty bytes hold the whole file header (offsets 0 to 18); later each 4-byte block header is
    // read over its first bytes.
    NearScratch header(p, 20);
    if (!header.ok()) {
        p.load.load_error = kNoMemory;
        return 0;
    }
    uint16_t palette = 0;
    // Every failure goes through here, freeing the palette record while this function still owns
    // it; once the Picture takes it, palette is zeroed and picture_free must release it instead.
    auto fail = [&](uint16_t error) -> uint16_t {
        free_and_clear(p, palette);
        p.load.load_error = error;
        return 0;
    };
    // The first ten bytes: word 0 is the signature, then width, height, x origin and y origin at
    // 2, 4, 6 and 8.
    if (!read_into(p, handle, header, 10) || header.word(0) != 0x1234) return fail(kNotValid);
    // Byte 10 packs bits and planes; the six bytes at 11 are a 0xFF marker, the mode hint, the
    // palette kind and, at 15, the palette length.
    if (!read_into(p, handle, header, 1, 10) || !read_into(p, handle, header, 6, 11)) return fail(kNotValid);
    if (header.byte(11) != 0xFF) return fail(kNotValid);
    p.load.mode_hint = header.byte(12);

    const uint16_t palette_length = header.word(15);
    if (palette_length != 0) {
        // With 0xFFFF, held + 1 would wrap to 0.
        if (palette_length == 0xFFFF) return fail(kNoMemory);  // the record would not fit the segment
        // The record is never shorter than its kind says: the palette code reads a kind's whole
        // length and converts some kinds in place, so a short one gets zeros after the file's
        // bytes instead of reaching into the blocks beside it.
        const uint16_t kind_length = palette_data_length(header.byte(13));
        // The record is the kind byte followed by the data. For example, a kind length of 768 and
        // a file length of 48 allocate 769 bytes; the file fills bytes 1 to 48, and 49 to 768 are
        // zeroed.
        const uint16_t held = palette_length < kind_length ? kind_length : palette_length;
        palette = near_alloc(p, static_cast<uint16_t>(held + 1));
        if (palette == 0) return fail(kNoMemory);
        uint8_t* record = p.near_ptr(palette, held + 1u);
        record[0] = header.byte(13);
        std::fill(record + 1 + palette_length, record + 1 + held, uint8_t{0});
        // A nonzero result from read_exact counts as a failed read.
        if (read_exact(p, handle, static_cast<uint16_t>(palette + 1), palette_length) != 0) return fail(kNotValid);
    }
    // The word at 17 is the block count; 0 means the planes follow raw.
    if (!read_into(p, handle, header, 2, 17)) return fail(kNotValid);
    const uint16_t block_count = header.word(17);

    const uint16_t width = header.word(2);
    const uint16_t height = header.word(4);
    // For example, byte 10 = 0x31 gives 1 bit per pixel and planes_minus_1 = 3, so 4 planes.
    const uint8_t bits = header.byte(10) & 0x0F;
    const uint8_t planes_minus_1 = header.byte(10) >> 4;
    if (!picture_geometry_valid(width, height, bits, planes_minus_1)) return fail(kNotValid);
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
    // Planes sit plane_bytes apart, a whole number of paragraphs, but only plane_size bytes of
    // each are filled. With 40-byte lines and height 3, that is 120 bytes; with 8 paragraphs, the
    // stride is 128.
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
        uint32_t blocks_used = 0;
        for (unsigned plane = 0; ok && plane < planes; ++plane) {
            // The blocks say where the data goes by their unpacked lengths; expansion never
            // passes the end of the plane they belong to.
            uint8_t* plane_start = pixels + plane * plane_bytes;
            uint32_t written = 0;
            // Signed, so blocks whose unpacked lengths overshoot the plane still end the loop.
            int32_t remaining = static_cast<int32_t>(plane_size);
            while (ok && remaining > 0) {
                if (!read_into(p, handle, header, 4)) {
                    ok = false;
                    break;
                }
                const uint16_t total = header.word(0);
                const uint16_t unpacked = header.word(2);
                // total counts the 4-byte header, so a block needs at least one byte of body.
                if (total < 5) {
                    ok = false;
                    break;
                }
                uint16_t block = far_alloc_bytes(p, total);
                if (block == 0) {
                    // The Picture now owns the palette, so it is freed before fail.
                    picture_free(p, picture);
                    return fail(kNoMemory);
                }
                uint8_t* host = far_ptr(p, block, 0, total);
                // The header goes back in front of the body so that the unpacker gets the whole
                // block.
                host[0] = header.byte(0);
                host[1] = header.byte(1);
                host[2] = header.byte(2);
                host[3] = header.byte(3);
                ok = read_far_at(p, handle, block, 4, static_cast<uint16_t>(total - 4));
                if (ok) {
                    // Output is capped at what is left of the plane, but written still grows by
                    // the declared length, so once the plane is full, later blocks are read and
                    // dropped.
                    if (written < plane_size) unpack_marker_block(host, total, plane_start + written, plane_size - written);
                    written += unpacked;
                }
                far_free(p, block);
                // A block whose unpacked length is 0 never lowers remaining; this count check is
                // what stops such a loop.
                if (++blocks_used > block_count) ok = false;
                remaining -= unpacked;
            }
        }
        // Fewer blocks than the header states are rejected too.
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
