// PIC writing, always packed: each plane is cut into pieces of whole lines of at most 8,192
// bytes, each piece becomes one marker-RLE block whose marker is its least frequent byte, and
// the number of blocks, known only at the end, is written back into the header.
#include <algorithm>
#include <cstring>

#include "viewer/program.h"
#include "viewer/formats/marker_rle.h"
#include "viewer/formats/picture.h"
#include "viewer/formats/writers.h"
#include "viewer/runtime/far_memory.h"
#include "viewer/runtime/files.h"
#include "viewer/runtime/near_heap.h"

namespace tavro {
namespace {

// Stored low byte first, so the file starts 34h 12h, the bytes is_pic and read_pic test.
constexpr uint16_t kMagic = 0x1234;
// No block unpacks to more than this, so a block's unpacked count and any run count fit in a word.
constexpr uint16_t kPieceLimit = 8192;
// Length word, unpacked count word and marker byte, which read_pic reads before the packed data.
constexpr uint16_t kBlockHeaderBytes = 5;
// A coded run costs three bytes, so up to three copies of a non-marker byte are written out as
// they are.
constexpr unsigned kLongestPlainRun = 3;

void put_word(uint8_t* at, uint16_t v) {
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

// Returns how many of `wanted` bytes the record holds after its kind byte. It gives 0 for no
// record and `wanted` when near_block_bytes fails. A block of 17 payload bytes asked for 48 gives
// 16.
uint16_t palette_record_held(Program& p, uint16_t record, uint16_t wanted) {
    if (record == 0) return 0;
    // The kind byte is the block's first payload byte.
    uint16_t payload = 0;
    if (!near_block_bytes(p, record, payload)) return wanted;
    return std::min<uint16_t>(wanted, payload > 0 ? static_cast<uint16_t>(payload - 1) : 0);
}

// Bytes past what the record holds stay zero, so callers always get `wanted` bytes.
void palette_record_data(Program& p, uint16_t record, uint8_t* out, uint16_t wanted) {
    std::memset(out, 0, wanted);
    const uint16_t held = palette_record_held(p, record, wanted);
    if (held > 0) std::memcpy(out, p.near_ptr(static_cast<uint16_t>(record + 1), held), held);
}

uint16_t pack_marker_block(const uint8_t* source, uint8_t* destination, uint16_t count) {
    uint16_t frequency[256] = {};
    for (unsigned i = 0; i < count; ++i) ++frequency[source[i]];
    // The marker is the least frequent byte value, the lowest one on ties. The scan stops at the
    // first value that never occurs, so such a marker never needs coding.
    unsigned marker = 0;
    for (unsigned v = 0; v < 256 && frequency[marker] != 0; ++v)
        if (frequency[v] < frequency[marker]) marker = v;

    uint16_t out = kBlockHeaderBytes;
    unsigned i = 0;
    while (i < count) {
        const uint8_t v = source[i];
        unsigned run = 1;
        while (i + run < count && source[i + run] == v) ++run;
        if (run <= kLongestPlainRun && v != marker) {
            for (unsigned k = 0; k < run; ++k) destination[out++] = v;
        } else {
            destination[out++] = static_cast<uint8_t>(marker);
            if (run < 256) {
                destination[out++] = static_cast<uint8_t>(run);
            } else {
                destination[out++] = 0;
                put_word(destination + out, static_cast<uint16_t>(run));
                out += 2;
            }
            destination[out++] = v;
        }
        i += run;
    }
    // The header is filled last and its length counts its own five bytes. For example, AAAAAB with
    // marker 0 gives 0, 5, A, B, a length of 9.
    put_word(destination, out);
    put_word(destination + 2, count);
    destination[4] = static_cast<uint8_t>(marker);
    return out;
}

int16_t write_pic(Program& p, uint16_t file, uint16_t picture) {
    const Picture pic = p.near_ref<Picture>(picture);
    const uint16_t lb = line_bytes(pic);
    // The header holds bits and planes in 4 bits each.
    if (lb >= kMaxWriterLineBytes || pic.bits > 15 || pic.planes_minus_1 > 15) return kWriteFailed;
    const unsigned planes = pic.planes_minus_1 + 1u;
    // Only the used bytes of each plane are packed; the padding up to where plane_offset puts the
    // next plane is skipped.
    const uint32_t plane_bytes = static_cast<uint32_t>(lb) * pic.height;
    const uint8_t* pixels = nullptr;
    if (plane_bytes > 0) {
        pixels = far_ptr(p, pic.data, 0, plane_offset(pic, planes - 1) + plane_bytes);
        if (pixels == nullptr) return kWriteFailed;
    }

    const uint8_t kind = pic.palette == 0 ? 0 : p.near_ref<uint8_t>(pic.palette);
    const uint16_t n = pic.palette == 0 ? 0 : palette_data_length(kind);
    // A fixed part of 17 bytes, then the palette data, then the block count word, in the order
    // read_pic reads them.
    const uint16_t head_bytes = static_cast<uint16_t>(17 + n + 2);
    const uint16_t head = near_alloc(p, head_bytes);
    if (head == 0) return kWriteNoMemory;
    uint8_t* h = p.near_ptr(head, head_bytes);
    put_word(h, kMagic);
    put_word(h + 2, pic.width);
    put_word(h + 4, pic.height);
    put_word(h + 6, static_cast<uint16_t>(pic.x_origin));
    put_word(h + 8, static_cast<uint16_t>(pic.y_origin));
    // Planes go in the high nibble and bits in the low one: 4 planes of 1 bit give 31h.
    h[10] = static_cast<uint8_t>(pic.planes_minus_1 * 16 + pic.bits);
    h[11] = 0xFF;
    h[12] = static_cast<uint8_t>(p.mode.current.mode_letter);
    put_word(h + 13, kind);
    put_word(h + 15, n);
    palette_record_data(p, pic.palette, h + 17, n);
    put_word(h + 17 + n, 0);  // block count, set at the end

    int16_t result = kWritten;
    int64_t count_at = -1;
    if (write_checked(p, file, head, 11) != 0 || write_checked(p, file, static_cast<uint16_t>(head + 11), 6) != 0 ||
        (n > 0 && write_checked(p, file, static_cast<uint16_t>(head + 17), n) != 0)) {
        result = kWriteFailed;
    } else {
        // A zero relative seek gives the position of the count word, so the real count can later
        // be written over the placeholder.
        count_at = seek(p, file, 0, 1);
        if (count_at < 0 || write_checked(p, file, static_cast<uint16_t>(head + 17 + n), 2) != 0) result = kWriteFailed;
    }

    // Pieces of whole lines: a block never holds bytes of two planes.
    const uint32_t piece = lb == 0 ? 0 : kPieceLimit - kPieceLimit % lb;
    uint16_t blocks = 0;
    for (unsigned k = 0; k < planes && result == kWritten; ++k) {
        uint32_t read_at = plane_offset(pic, k);
        for (uint32_t remaining = plane_bytes; remaining > 0 && result == kWritten;) {
            // The last piece of a plane may be shorter: a 16,000-byte plane goes as 8,160 and then
            // 7,840.
            const uint16_t count = static_cast<uint16_t>(std::min(piece, remaining));
            const uint32_t bound = marker_block_bound(count);
            const uint16_t buffer = far_alloc_bytes(p, static_cast<uint16_t>(bound));
            uint8_t* block = buffer == 0 ? nullptr : far_ptr(p, buffer, 0, bound);
            if (block == nullptr) {
                if (buffer != 0) far_free(p, buffer);
                result = kWriteNoMemory;
                break;
            }
            const uint16_t length = pack_marker_block(pixels + read_at, block, count);
            read_at += count;
            if (write_far(p, file, 0, buffer, length) != 0) result = kWriteFailed;
            far_free(p, buffer);
            ++blocks;
            remaining -= count;
        }
    }

    if (result == kWritten) {
        put_word(h + 17 + n, blocks);
        // The file is left just after the count word, not at its end. With no pixel bytes the
        // count stays 0, which read_pic takes as raw planes of no length.
        if (seek(p, file, static_cast<int32_t>(count_at), 0) < 0 ||
            write_checked(p, file, static_cast<uint16_t>(head + 17 + n), 2) != 0)
            result = kWriteFailed;
    }
    free(p, head);
    return result;
}

}  // namespace tavro
