// LZW decoding for GIF images.
//
// Data flow: file -> read-ahead space (16 KB pieces) -> sub-blocks of image data -> input buffer
// (8 KB, refilled in place) -> codes taken LSB first -> strings written into one host buffer of
// the whole image in decode order -> rows stored into the Picture's lines (top row = last line,
// interlace passes applied), packed eight, four or two pixels at a time for the layouts below
// 8 bits.
//
// The table keeps per code the string's first eight pixels, its length, and where it was last
// written. A code is one 8-byte store of its first pixels (most strings are that short, and no
// earlier output is read back for them); the pixels after the eighth are copied, 16 at a time,
// from where the string lies in the decoded pixels already. Bytes written past a string's end
// are overwritten by the strings after it, and the buffer has spare bytes after the image.
// While the input holds a whole code and the image has room for the longest string, a fast
// loop takes the codes without end checks; clear and end codes, bad codes and everything near
// either end go through the careful loop.
#include "viewer/formats/lzw_decoder.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "viewer/program.h"
#include "viewer/formats/picture.h"
#include "viewer/formats/reader_util.h"
#include "viewer/runtime/far_memory.h"

namespace tavro {

namespace {

using W = LzwWorkArea;

// The image data as one bit stream across sub-blocks. The file is read in large pieces into the
// read-ahead space of the work area, and the sub-blocks are taken from there exactly as if each
// were read on its own: a piece the file cannot give fails at the same point of the stream.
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
    uint32_t ahead_at = 0;  // next byte of the read-ahead space to take
    uint32_t ahead_end = 0;  // bytes in the read-ahead space

    // Up to `count` bytes of the file to `to`: how many the file still had, or -1 when it cannot
    // be read.
    int32_t take(uint8_t* to, uint32_t count) {
        const uint8_t* ahead = buffer + W::kReadAhead;
        uint32_t taken = 0;
        while (taken < count) {
            if (ahead_at == ahead_end) {
                const int32_t got = read_far_upto(p, handle, segment, W::kReadAhead, W::kReadAheadSize);
                if (got < 0) return -1;
                if (got == 0) break;
                ahead_at = 0;
                ahead_end = static_cast<uint32_t>(got);
            }
            const uint32_t n = count - taken < ahead_end - ahead_at ? count - taken : ahead_end - ahead_at;
            std::memcpy(to + taken, ahead + ahead_at, n);
            ahead_at += n;
            taken += n;
        }
        return static_cast<int32_t>(taken);
    }

    // Moves the unread tail to the front and takes whole sub-blocks (with the length byte after
    // each) while they fit; the rest of one that does not fit fills the buffer up. A file that
    // ends inside the data ends it there, as its end code would: what was read is decoded, an
    // interrupted download shows the rows it holds.
    void refill() {
        const uint32_t first = bit >> 3;
        const uint32_t tail = first < valid ? valid - first : 0;
        std::memmove(buffer, buffer + first, tail);
        valid = tail;
        bit &= 7;
        while (!ended && valid < W::kInputSize) {
            const uint32_t room = W::kInputSize - valid;
            const bool whole = block_left + 1 <= room;
            const uint32_t want = whole ? block_left + 1 : room;
            const int32_t got = take(buffer + valid, want);
            if (got < 0) {
                failed = true;
                ended = true;
                return;
            }
            if (static_cast<uint32_t>(got) < want) {
                // Whatever came of the sub-block is data; its length byte never came.
                valid += std::min<uint32_t>(static_cast<uint32_t>(got), block_left);
                ended = true;
                return;
            }
            if (whole) {
                const uint8_t length = buffer[valid + block_left];
                valid += block_left;
                block_left = length;
                if (length == 0) ended = true;
            } else {
                valid += room;
                block_left -= room;
            }
        }
    }
};

inline uint32_t le32(uint32_t v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return __builtin_bswap32(v);
#else
    return v;
#endif
}

constexpr uint32_t kSlack = 16;  // spare bytes after the image in the decode buffer
constexpr unsigned kMaxWidth = 12;
constexpr unsigned kCodes = 1u << kMaxWidth;
// Pixels that must remain after a code for the fast loop: the longest string, and the piece a
// copy may run past its end.
constexpr uint32_t kFastRoom = kCodes + 32;

// What the decoder keeps per code: the string's first eight pixels (zero past its end), and
// where it was last written (low half) with its length (high half); the pixels after the eighth
// are copied from there. One entry more than there are codes, written and never read once the
// table is full.
struct Entry {
    uint64_t first;
    uint64_t where;
};
constexpr uint32_t kEntries = kCodes + 1;
constexpr uint64_t kOnePixel = uint64_t{1} << 32;        // one more pixel in a `where`
constexpr uint64_t kLengthMask = ~uint64_t{0xFFFFFFFF};  // the length in a `where`

// The pixels of a string after its eighth, `n` of them, 16 at a time. Each piece is loaded
// before it is stored; the source ends before the destination starts (or, for the next free
// code, one pixel after it, a pixel the first eight already hold), so whatever a piece reads
// past the pixels it needs lands past the string's end, where the strings after it go.
inline void copy_rest(uint8_t* d, const uint8_t* s, uint32_t n) {
    for (uint32_t i = 0; i < n; i += 16) {
        uint8_t piece[16];
        std::memcpy(piece, s + i, 16);
        std::memcpy(d + i, piece, 16);
    }
}

// A string's first eight pixels to `d`, the first pixel at the lowest address.
inline void store_first(uint8_t* d, uint64_t first) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    first = __builtin_bswap64(first);
#endif
    std::memcpy(d, &first, 8);
}

// `first` of a string with one pixel more, `pixel`, after its `length` pixels.
inline uint64_t append(uint64_t first, uint32_t length, uint64_t pixel) {
    return length < 8 ? first | (pixel << (8 * length)) : first;
}

// Decodes the codes into `out` (room for `total` pixels plus kSlack). Returns the result and
// sets `produced` to the pixels written; codes after the last pixel are still checked. Before
// each refill of the input, `rows(at)` is told how many pixels are final, so that finished rows
// can be stored while they are still in the cache.
template <class Rows>
uint16_t decode(CodeInput& in, Entry* entry, unsigned min_size, uint8_t* out, uint32_t total, uint32_t& produced,
                Rows&& rows) {
    const unsigned clear = 1u << min_size;
    const unsigned end = clear + 1;
    const unsigned first_free = clear + 2;
    // A root is one pixel: its low eight bits (a 9-bit code size has roots above 255).
    for (unsigned c = 0; c < clear; ++c) entry[c] = Entry{c & 0xFFu, kOnePixel};
    // The clear and end codes as strings of no pixels: the fast loop leaves them to the careful
    // one on the length it finds (no code is ever made in their place).
    entry[clear] = Entry{0, 0};
    entry[end] = Entry{0, 0};
    unsigned width = min_size + 1;
    unsigned limit = 1u << width;
    unsigned next = first_free;
    // A stream that does not open with a clear code starts as if it did.
    bool have_previous = false;
    uint64_t previous_first = 0;  // the previous code's string: its first pixels, length and place
    uint64_t previous_where = 0;  // as an entry keeps it

    uint32_t at = 0;  // pixels written so far

    const uint8_t* buffer = in.buffer;
    uint32_t safe_bits = in.ended ? in.valid * 8 : W::kRefillAt * 8;
    uint32_t bit = in.bit;
    uint16_t result = kLzwDone;
    // Codes before this pixel leave room for any string: the fast loop needs no end checks.
    const uint32_t fast_end = total > kFastRoom ? total - kFastRoom : 0;

    // The string of `code`: an entry, or for the next free code (not made yet) the previous
    // string and its own first pixel.
    auto string_of = [&](unsigned code, uint64_t& f, uint64_t& w) {
        if (code == next) {
            f = append(previous_first, static_cast<uint32_t>(previous_where >> 32), previous_first & 0xFF);
            w = previous_where + kOnePixel;
        } else {
            f = entry[code].first;
            w = entry[code].where;
        }
    };
    // After the string `f` was taken for a code: the previous string and the first pixel of this
    // one become the next free code.
    auto add_entry = [&](uint64_t f) {
        entry[next] = Entry{append(previous_first, static_cast<uint32_t>(previous_where >> 32), f & 0xFF),
                            previous_where + kOnePixel};
        if (next < kCodes) {
            ++next;
            if (next == limit && width < kMaxWidth) {
                ++width;
                limit <<= 1;
            }
        }
    };

    for (;;) {
        // Codes while the input holds a whole one and the image has room for any string; clear
        // and end codes, codes for no entry and everything near the ends go below.
        const uint32_t fast_bits = safe_bits > kMaxWidth ? safe_bits - kMaxWidth : 0;
        if (have_previous) {
            while (bit <= fast_bits && at < fast_end) {
                uint32_t raw;
                std::memcpy(&raw, buffer + (bit >> 3), 4);
                raw = le32(raw);
                const unsigned code = (raw >> (bit & 7)) & (limit - 1);
                if (code > next) break;
                uint64_t f, w;
                string_of(code, f, w);
                const uint32_t n = static_cast<uint32_t>(w >> 32);
                if (n == 0) break;
                bit += width;
                store_first(out + at, f);
                if (n > 8) copy_rest(out + at + 8, out + static_cast<uint32_t>(w) + 8, n - 8);
                add_entry(f);
                previous_first = f;
                previous_where = (w & kLengthMask) | at;
                at += n;
            }
        }

        if (bit + width > safe_bits) {
            if (in.ended) break;  // the data ended before the end code: keep what was stored
            in.bit = bit;
            rows(at);
            in.refill();
            if (in.failed) {
                result = kLzwBadData;
                break;
            }
            bit = in.bit;
            safe_bits = in.ended ? in.valid * 8 : W::kRefillAt * 8;
            if (bit + width > safe_bits) break;
            continue;
        }
        // Four bytes from the code's first: the input buffer has spare bytes after its end.
        uint32_t raw;
        std::memcpy(&raw, buffer + (bit >> 3), 4);
        raw = le32(raw);
        const unsigned code = (raw >> (bit & 7)) & (limit - 1);
        bit += width;

        if (code == clear) {
            width = min_size + 1;
            limit = 1u << width;
            next = first_free;
            have_previous = false;
            continue;
        }
        // An end code ends the data, also right after a clear code (which is not a pixel).
        if (code == end) break;
        // A code for no entry (above the next free code, or a string code before any pixel
        // since the clear) ends the data there as its end would: the rows decoded so far are
        // kept, and the rest of the picture stays 0.
        if (code > clear && (!have_previous || code > next)) break;
        // A root or a string; what lies past the image's last pixel is not written.
        uint64_t f, w;
        string_of(code, f, w);
        const uint32_t n = static_cast<uint32_t>(w >> 32);
        if (at < total) {
            const uint32_t room = total - at;
            store_first(out + at, f);
            const uint32_t k = n < room ? n : room;
            if (k > 8) copy_rest(out + at + 8, out + static_cast<uint32_t>(w) + 8, k - 8);
        }
        if (have_previous) add_entry(f);
        have_previous = true;
        previous_first = f;
        previous_where = (w & kLengthMask) | at;
        at = total - at > n ? at + n : total;
    }
    produced = at;
    return result;
}

// Where the rows go: the Picture's layout, and the order the rows arrive in.
struct Layout {
    uint8_t* base = nullptr;  // plane 0 of the pixel block
    uint32_t line_bytes = 0;
    uint32_t plane_bytes = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    unsigned bits = 8;
    unsigned planes = 1;
    uint8_t offset = 0;
    bool cleared = true;  // the block was cleared before the rows came (else rows are whole bytes)

    uint8_t* line_of(uint16_t row) const { return base + static_cast<uint32_t>(height - 1 - row) * line_bytes; }
};

// One row of 8-bit pixels into a Picture line (which arrives cleared).
void store_row(const Layout& l, const uint8_t* s, uint8_t* d) {
    const uint32_t w = l.width;
    if (l.bits == 8) {
        if (l.offset == 0) {
            std::memcpy(d, s, w);
        } else {
            const uint8_t o = l.offset;
            for (uint32_t i = 0; i < w; ++i) d[i] = static_cast<uint8_t>(s[i] + o);
        }
        return;
    }
    if (l.bits == 1 && l.planes > 1) {
        // Bit k of eight pixels into one byte of plane k: the multiply gathers bit 0 of each
        // byte of the word into the top byte, the first pixel highest.
        const uint32_t groups = w / 8;
        for (uint32_t g = 0; g < groups; ++g) {
            uint64_t v;
            std::memcpy(&v, s + g * 8, 8);
            uint8_t* plane = d + g;
            for (unsigned k = 0; k < l.planes; ++k, plane += l.plane_bytes)
                *plane = static_cast<uint8_t>((((v >> k) & 0x0101010101010101ull) * 0x8040201008040201ull) >> 56);
        }
        for (uint32_t x = groups * 8; x < w; ++x) {
            const uint8_t bit = static_cast<uint8_t>(0x80u >> (x & 7));
            uint8_t* plane = d + (x >> 3);
            for (unsigned k = 0; k < l.planes; ++k, plane += l.plane_bytes)
                if ((s[x] >> k) & 1) *plane |= bit;
        }
        return;
    }
    if (l.bits == 1) {
        const uint32_t groups = w / 8;
        for (uint32_t g = 0; g < groups; ++g) {
            uint64_t v;
            std::memcpy(&v, s + g * 8, 8);
            d[g] = static_cast<uint8_t>(((v & 0x0101010101010101ull) * 0x8040201008040201ull) >> 56);
        }
        for (uint32_t x = groups * 8; x < w; ++x) d[x >> 3] |= static_cast<uint8_t>((s[x] & 1u) << (7 - (x & 7)));
        return;
    }
    if (l.bits == 4) {
        const uint32_t pairs = w / 2;
        for (uint32_t i = 0; i < pairs; ++i)
            d[i] = static_cast<uint8_t>(((s[2 * i] & 0x0Fu) << 4) | (s[2 * i + 1] & 0x0Fu));
        if (w & 1) d[pairs] = static_cast<uint8_t>((s[w - 1] & 0x0Fu) << 4);
        return;
    }
    // 2 bits
    const uint32_t quads = w / 4;
    for (uint32_t i = 0; i < quads; ++i)
        d[i] = static_cast<uint8_t>(((s[4 * i] & 3u) << 6) | ((s[4 * i + 1] & 3u) << 4) | ((s[4 * i + 2] & 3u) << 2) |
                                    (s[4 * i + 3] & 3u));
    for (uint32_t x = quads * 4; x < w; ++x) d[x >> 2] |= static_cast<uint8_t>((s[x] & 3u) << (6 - 2 * (x & 3)));
}

// The decoded pixels, row after row in the order they arrive, into the Picture; rows the data
// never reached stay as the cleared block has them, or are cleared at the end.
class RowStore {
public:
    RowStore(const Layout& l, const uint8_t* pixels, bool interlaced)
        : l_(l), pixels_(pixels), interlaced_(interlaced), pass_(interlaced ? 0 : 3), step_(interlaced ? kStep[0] : 1) {}

    // Stores the rows the first `produced` pixels complete.
    void store_until(uint32_t produced) {
        const uint32_t w = l_.width;
        while (produced - done_ >= w && row_ < l_.height) {
            store_row(l_, pixels_ + done_, l_.line_of(static_cast<uint16_t>(row_)));
            done_ += w;
            advance();
        }
    }

    // After the last code: the rest of the rows, and the last one only partly there (the rest of
    // it stays 0).
    void finish(uint32_t produced) {
        store_until(produced);
        const uint32_t part = produced - done_;
        if (part != 0 && row_ < l_.height) {
            Layout piece = l_;
            piece.width = static_cast<uint16_t>(part);
            store_row(piece, pixels_ + done_, l_.line_of(static_cast<uint16_t>(row_)));
        }
        if (!l_.cleared && row_ < l_.height) {
            // The block was not cleared first: the rest of the last row and the rows the data
            // never reached are cleared now.
            std::memset(l_.line_of(static_cast<uint16_t>(row_)) + part, 0, l_.width - part);
            advance();
            for (; row_ < l_.height; advance()) std::memset(l_.line_of(static_cast<uint16_t>(row_)), 0, l_.width);
        }
    }

private:
    static constexpr uint8_t kStart[4] = {0, 4, 2, 1};
    static constexpr uint8_t kStep[4] = {8, 8, 4, 2};

    void advance() {
        row_ += step_;
        while (interlaced_ && row_ >= l_.height && pass_ < 3) {
            ++pass_;
            row_ = kStart[pass_];
            step_ = kStep[pass_];
        }
    }

    const Layout& l_;
    const uint8_t* pixels_;
    bool interlaced_;
    unsigned pass_;
    uint32_t step_;
    uint32_t row_ = 0;
    uint32_t done_ = 0;  // pixels of the rows stored
};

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
        const bool layout_known = pic.bits == 8 || pic.bits == 4 || pic.bits == 2 || pic.bits == 1;
        if (min_size >= 2 && min_size <= 9 && width == pic.width && height == pic.height && layout_known) {
            // Rows the data never reaches stay 0. Whole 8-bit rows need no clearing before they
            // are stored: only the bytes after the last line are cleared now, the rest after
            // decoding.
            const uint32_t lines_bytes = static_cast<uint32_t>(line_bytes(pic)) * height;
            const bool whole_bytes = pic.bits == 8 && pic.planes_minus_1 == 0 && lines_bytes <= block_bytes;
            std::memset(block + (whole_bytes ? lines_bytes : 0), 0, block_bytes - (whole_bytes ? lines_bytes : 0));
            CodeInput in{p, handle, segment, work};
            in.block_left = work[1];
            in.ended = in.block_left == 0;
            in.valid = 0;
            in.refill();
            if (in.failed) {
                result = kLzwBadData;
            } else {
                const uint32_t total = static_cast<uint32_t>(width) * height;
                std::unique_ptr<Entry[]> table(new Entry[kEntries]);
                std::unique_ptr<uint8_t[]> scratch(new uint8_t[total + kSlack]);
                uint8_t* pixels = scratch.get();
                Layout l;
                l.base = block;
                l.line_bytes = line_bytes(pic);
                l.plane_bytes = plane_bytes;
                l.width = width;
                l.height = height;
                l.bits = pic.bits;
                l.planes = pic.planes_minus_1 + 1u > 8 ? 8 : pic.planes_minus_1 + 1u;
                l.offset = palette_offset;
                l.cleared = !whole_bytes;
                RowStore rows(l, pixels, interlaced);
                uint32_t produced = 0;
                result = decode(in, table.get(), min_size, pixels, total, produced,
                                [&rows](uint32_t at) { rows.store_until(at); });
                if (result == kLzwDone) rows.finish(produced);
            }
        }
    }
    far_free(p, segment);
    return result;
}

}  // namespace tavro
