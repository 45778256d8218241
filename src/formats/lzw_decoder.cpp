// LZW decoding for GIF images.
//
// Data flow: sub-blocks of image data -> input buffer (8 KB, refilled in place) -> codes taken
// LSB first -> strings expanded backwards on the stack -> the row store picked once per image,
// which packs them into the Picture's lines (top row = last line, interlace passes applied).
#include "formats/lzw_decoder.h"

#include <cstring>

#include "program.h"
#include "formats/picture.h"
#include "formats/reader_util.h"
#include "runtime/far_memory.h"

namespace tavro {

namespace {

using W = LzwWorkArea;

// The image data as one bit stream across sub-blocks.
struct CodeInput {
    Program& p;
    uint16_t handle;
    uint16_t segment;
    uint8_t* buffer;
    uint32_t valid = 0;     // bytes of image data in the buffer
    uint32_t bit = 0;       // next code's first bit
    uint32_t block_left = 0;  // bytes of the current sub-block not yet read
    bool ended = false;     // the zero-length sub-block has been read
    bool failed = false;

    // Moves the unread tail to the front and reads whole sub-blocks (with the length byte after
    // each) while they fit; the rest of one that does not fit fills the buffer up.
    void refill() {
        const uint32_t first = bit >> 3;
        const uint32_t tail = first < valid ? valid - first : 0;
        std::memmove(buffer, buffer + first, tail);
        valid = tail;
        bit &= 7;
        while (!ended && valid < W::kInputSize) {
            const uint32_t room = W::kInputSize - valid;
            if (block_left + 1 <= room) {
                if (!read_far_at(p, handle, segment, valid, static_cast<uint16_t>(block_left + 1))) {
                    failed = true;
                    ended = true;
                    return;
                }
                const uint8_t length = buffer[valid + block_left];
                valid += block_left;
                block_left = length;
                if (length == 0) ended = true;
            } else {
                if (!read_far_at(p, handle, segment, valid, static_cast<uint16_t>(room))) {
                    failed = true;
                    ended = true;
                    return;
                }
                valid += room;
                block_left -= room;
            }
        }
    }
};

// Where decoded pixels go: one image row after another, in interlace order when asked.
struct Rows {
    uint8_t* base = nullptr;  // plane 0 of the pixel block
    uint32_t line_bytes = 0;
    uint32_t plane_bytes = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    bool interlaced = false;
    uint8_t offset = 0;
    uint8_t planes = 1;

    uint16_t row = 0;
    uint8_t pass = 0;
    bool done = false;
    uint16_t x = 0;
    uint8_t* line = nullptr;

    void aim() { line = base + static_cast<uint32_t>(height - 1 - row) * line_bytes; }

    void next_row() {
        static constexpr uint8_t kStart[4] = {0, 4, 2, 1};
        static constexpr uint8_t kStep[4] = {8, 8, 4, 2};
        x = 0;
        if (!interlaced) {
            if (++row >= height) done = true;
        } else {
            uint32_t r = static_cast<uint32_t>(row) + kStep[pass];
            while (r >= height) {
                if (++pass >= 4) {
                    done = true;
                    return;
                }
                r = kStart[pass];
            }
            row = static_cast<uint16_t>(r);
        }
        if (!done) aim();
    }

    // Hands `n` pixels of the row at the current position to `store`, one row piece at a time.
    template <class Store>
    void put(const uint8_t* s, uint32_t n) {
        while (n != 0 && !done) {
            const uint32_t room = static_cast<uint32_t>(width - x);
            const uint32_t k = n < room ? n : room;
            Store::run(*this, s, k);
            x = static_cast<uint16_t>(x + k);
            s += k;
            n -= k;
            if (x == width) next_row();
        }
    }
};

// Stores whose pixels are whole bytes can take a string straight into the line (`direct`),
// written from its end while the chain is walked, when it fits in the rest of the row.
struct Copy8 {
    static constexpr bool kDirect = true;
    static uint8_t map(const Rows&, uint8_t v) { return v; }
    static void run(Rows& r, const uint8_t* s, uint32_t k) { std::memcpy(r.line + r.x, s, k); }
};
struct Offset8 {
    static constexpr bool kDirect = true;
    static uint8_t map(const Rows& r, uint8_t v) { return static_cast<uint8_t>(v + r.offset); }
    static void run(Rows& r, const uint8_t* s, uint32_t k) {
        uint8_t* d = r.line + r.x;
        const uint8_t o = r.offset;
        for (uint32_t i = 0; i < k; ++i) d[i] = static_cast<uint8_t>(s[i] + o);
    }
};
// 1, 2 or 4 bits in plane 0, packed from the high bits; the block starts cleared, so OR is enough.
template <unsigned Bits>
struct Packed {
    static constexpr bool kDirect = false;
    static uint8_t map(const Rows&, uint8_t v) { return v; }
    static void run(Rows& r, const uint8_t* s, uint32_t k) {
        constexpr unsigned kPerByte = 8 / Bits;
        constexpr uint8_t kMask = (1u << Bits) - 1;
        uint32_t x = r.x;
        for (uint32_t i = 0; i < k; ++i, ++x) {
            const unsigned shift = 8 - Bits - (x % kPerByte) * Bits;
            r.line[x / kPerByte] |= static_cast<uint8_t>((s[i] & kMask) << shift);
        }
    }
};
// One bit per plane: bit k of the pixel into plane k.
struct Planar1 {
    static constexpr bool kDirect = false;
    static uint8_t map(const Rows&, uint8_t v) { return v; }
    static void run(Rows& r, const uint8_t* s, uint32_t k) {
        uint32_t x = r.x;
        for (uint32_t i = 0; i < k; ++i, ++x) {
            const uint8_t bit = static_cast<uint8_t>(0x80u >> (x & 7));
            uint8_t* d = r.line + (x >> 3);
            const uint8_t v = s[i];
            for (unsigned plane = 0; plane < r.planes; ++plane, d += r.plane_bytes) {
                if ((v >> plane) & 1) *d |= bit;
            }
        }
    }
};

template <class Store>
uint16_t decode(CodeInput& in, Rows& out, uint8_t* work, unsigned min_size) {
    uint16_t* prefix = reinterpret_cast<uint16_t*>(work + W::kPrefix);
    uint8_t* suffix = work + W::kSuffix;
    uint8_t* const stack_top = work + W::kStack + 4096;

    const unsigned clear = 1u << min_size;
    const unsigned end = clear + 1;
    const unsigned first_free = clear + 2;
    unsigned width = min_size + 1;
    unsigned limit = 1u << width;
    unsigned next = first_free;
    // A stream that does not open with a clear code starts as if it did.
    bool have_previous = false;
    unsigned previous = 0;
    uint8_t previous_first = 0;

    // String length of every code, kept beside the tables so that a string's place in the
    // row is known before its chain is walked.
    uint16_t length[4096];
    for (unsigned i = 0; i < clear; ++i) length[i] = 1;

    const uint8_t* buffer = in.buffer;
    uint32_t safe_bits = in.ended ? in.valid * 8 : W::kRefillAt * 8;
    uint32_t bit = in.bit;

    for (;;) {
        if (bit + width > safe_bits) {
            if (in.ended) break;  // the data ended before the end code: keep what was stored
            in.bit = bit;
            in.refill();
            if (in.failed) return kLzwBadData;
            bit = in.bit;
            safe_bits = in.ended ? in.valid * 8 : W::kRefillAt * 8;
            if (bit + width > safe_bits) break;
        }
        const uint8_t* q = buffer + (bit >> 3);
        const uint32_t raw = static_cast<uint32_t>(q[0]) | (static_cast<uint32_t>(q[1]) << 8) |
                             (static_cast<uint32_t>(q[2]) << 16);
        const unsigned code = (raw >> (bit & 7)) & (limit - 1);
        bit += width;

        if (code == clear) {
            width = min_size + 1;
            limit = 1u << width;
            next = first_free;
            have_previous = false;
            continue;
        }
        if (code == end) break;
        if (!have_previous) {
            if (code >= first_free) return kLzwBadData;
            const uint8_t pixel = static_cast<uint8_t>(code);
            out.put<Store>(&pixel, 1);
            previous = code;
            previous_first = pixel;
            have_previous = true;
            continue;
        }

        if constexpr (Store::kDirect) {
            unsigned n = 1;
            if (code >= first_free) {
                if (code < next) n = length[code];
                else if (code == next) n = length[previous] + 1u;
                else return kLzwBadData;  // refers to no entry
            }
            if (!out.done && out.x + n <= out.width) {
                uint8_t* d = out.line + out.x + n;
                unsigned c = code;
                if (code == next) {
                    *--d = Store::map(out, previous_first);
                    c = previous;
                }
                while (c >= first_free) {
                    *--d = Store::map(out, suffix[c]);
                    c = prefix[c];
                }
                const uint8_t first = static_cast<uint8_t>(c);
                *--d = Store::map(out, first);
                if (next < 4096) {
                    prefix[next] = static_cast<uint16_t>(previous);
                    suffix[next] = first;
                    length[next] = static_cast<uint16_t>(length[previous] + 1);
                    ++next;
                    if (next == limit && width < 12) {
                        ++width;
                        limit <<= 1;
                    }
                }
                out.x = static_cast<uint16_t>(out.x + n);
                if (out.x == out.width) out.next_row();
                previous = code;
                previous_first = first;
                continue;
            }
        }

        uint8_t* sp = stack_top;
        uint8_t first;
        if (code < clear) {
            first = static_cast<uint8_t>(code);
            *--sp = first;
        } else {
            unsigned c = code;
            if (code >= next) {
                if (code > next) return kLzwBadData;  // refers to no entry
                *--sp = previous_first;
                c = previous;
            }
            while (c >= first_free) {
                *--sp = suffix[c];
                c = prefix[c];
            }
            first = static_cast<uint8_t>(c);
            *--sp = first;
        }
        // A full table takes no entry until the next clear code.
        if (next < 4096) {
            prefix[next] = static_cast<uint16_t>(previous);
            suffix[next] = first;
            length[next] = static_cast<uint16_t>(length[previous] + 1);
            ++next;
            if (next == limit && width < 12) {
                ++width;
                limit <<= 1;
            }
        }
        out.put<Store>(sp, static_cast<uint32_t>(stack_top - sp));
        previous = code;
        previous_first = first;
    }
    return kLzwDone;
}

}  // namespace

uint16_t lzw_decode(Program& p, uint16_t handle, uint16_t picture, uint16_t width, uint16_t height,
                    bool interlaced, uint8_t palette_offset) {
    const uint16_t segment = far_alloc_bytes(p, W::kBytes);
    if (segment == 0) return kLzwNoMemory;
    uint8_t* work = far_ptr(p, segment, 0, W::kBytes);

    uint16_t result = kLzwBadData;
    const Picture pic = p.near_ref<Picture>(picture);
    const uint32_t plane_bytes = static_cast<uint32_t>(pic.plane_paragraphs) * 16;
    const uint32_t block_bytes = plane_bytes * (pic.planes_minus_1 + 1u);
    uint8_t* block = far_ptr(p, pic.data, 0, block_bytes);

    // Minimum code size and the first sub-block's length.
    if (work != nullptr && block != nullptr && read_far_at(p, handle, segment, 0, 2)) {
        const unsigned min_size = work[0];
        if (min_size >= 2 && min_size <= 9 && width == pic.width && height == pic.height) {
            // Rows the data never reaches stay 0, and the packed stores rely on a cleared block.
            std::memset(block, 0, block_bytes);
            CodeInput in{p, handle, segment, work};
            in.block_left = work[1];
            in.ended = in.block_left == 0;
            in.valid = 0;
            in.refill();
            if (in.failed) {
                result = kLzwBadData;
            } else {
                Rows rows;
                rows.base = block;
                rows.line_bytes = line_bytes(pic);
                rows.plane_bytes = plane_bytes;
                rows.width = width;
                rows.height = height;
                rows.interlaced = interlaced;
                rows.offset = palette_offset;
                rows.planes = static_cast<uint8_t>(pic.planes_minus_1 + 1 > 8 ? 8 : pic.planes_minus_1 + 1);
                rows.aim();
                switch (pic.bits) {
                    case 8:
                        result = palette_offset == 0 ? decode<Copy8>(in, rows, work, min_size)
                                                     : decode<Offset8>(in, rows, work, min_size);
                        break;
                    case 4: result = decode<Packed<4>>(in, rows, work, min_size); break;
                    case 2: result = decode<Packed<2>>(in, rows, work, min_size); break;
                    case 1:
                        result = pic.planes_minus_1 == 0 ? decode<Packed<1>>(in, rows, work, min_size)
                                                         : decode<Planar1>(in, rows, work, min_size);
                        break;
                    default: result = kLzwBadData; break;
                }
            }
        }
    }
    far_free(p, segment);
    return result;
}

}  // namespace tavro
