// GIF LZW encoding.
//
// Pixels come straight out of the picture's planes, top row (the last Picture line) first, by a
// reader chosen once per picture. Each new pixel extends the current prefix string: the string
// (prefix, pixel) is looked up first among the children each prefix last led to, then in a
// closed hash of 5,003 slots; a hit makes it the new prefix, a miss sends the prefix's code,
// enters the string under the next free code and starts again from the pixel. When all 4,096
// codes are given out a clear code empties the table.
//
// Codes are packed least significant bit first into sub-blocks of 253 or 254 data bytes held in
// an output buffer; once the finished sub-blocks reach 7,931 bytes they go to the file in one
// write. Tables and buffer are one far block for the duration of the call.
#include "formats/lzw_encoder.h"

#include <cstring>
#include <memory>

#include "program.h"
#include "formats/picture.h"
#include "formats/writers.h"
#include "runtime/far_memory.h"
#include "runtime/files.h"

namespace tavro {
namespace {

constexpr uint16_t kMaxCode = 4095;
constexpr unsigned kNoSlot = 0xFFFF;
constexpr uint16_t kSubBlockClose = 253;  // whole bytes at which a sub-block is closed

// Work-area layout inside the far block. Each hash slot keeps its code, the string's prefix
// code and its last pixel together in one 32-bit word (code in bits 31-20, prefix in bits 19-8,
// pixel in bits 7-0), so that a probe is a single load; 0 marks an empty slot, as no string
// ever gets a code below 6.
constexpr uint32_t kSlotTable = 0;
// The last string found or entered for each prefix (modulo 1,024), in the slot format: in flat
// areas a prefix is usually followed by the same pixel as before, and this spares the probes.
constexpr uint32_t kRecentTable = kSlotTable + 4u * kLzwHashSlots;
constexpr uint32_t kRecentEntries = 1024;
constexpr uint32_t kOutputBuffer = kRecentTable + 4u * kRecentEntries;
static_assert(kOutputBuffer + kLzwOutputBytes <= kLzwWorkBytes);

class CodeWriter {
public:
    CodeWriter(Program& p, uint16_t file, uint16_t segment, uint8_t* buffer)
        : p_(p), file_(file), segment_(segment), out_(buffer) {
        std::memset(out_, 0, kLzwOutputBytes);
    }

    unsigned width = 0;
    bool failed = false;

    // Whole bytes go out as they fill: at most two per code of up to 12 bits, as fewer than 8
    // bits wait before it. Four bytes are stored each time; the buffer's end is far enough from
    // where a sub-block can end for that, and the bytes past the whole ones are written again
    // later.
    void put(unsigned code) {
        if (fill_ - length_at_ - 1u >= kSubBlockClose) close_sub_block();
        bits_ |= static_cast<uint32_t>(code) << pending_;
        pending_ += width;
        std::memcpy(out_ + fill_, &bits_, 4);
        const unsigned whole = pending_ >> 3;
        fill_ = static_cast<uint16_t>(fill_ + whole);
        bits_ >>= whole * 8;
        pending_ &= 7u;
    }

    // The last sub-block (the byte partly filled included), the zero-length sub-block, and
    // everything still in the buffer goes to the file.
    void finish() {
        if (pending_ > 0) {
            out_[fill_++] = static_cast<uint8_t>(bits_);
            pending_ = 0;
            bits_ = 0;
        }
        if (fill_ - length_at_ - 1u > 0) {
            out_[length_at_] = static_cast<uint8_t>(fill_ - length_at_ - 1u);
            length_at_ = fill_++;
        }
        out_[length_at_] = 0;
        flush(static_cast<uint16_t>(length_at_ + 1u));
    }

private:
    // The byte partly filled stays in `bits_` and becomes byte 0 of the next sub-block.
    void close_sub_block() {
        out_[length_at_] = static_cast<uint8_t>(fill_ - length_at_ - 1u);
        length_at_ = fill_++;
        if (length_at_ >= kLzwFlushBytes) {
            flush(length_at_);
            length_at_ = 0;
            fill_ = 1;
        }
    }

    void flush(uint16_t count) {
        if (!failed && count > 0 && write_far(p_, file_, static_cast<uint16_t>(kOutputBuffer), segment_, count) != 0)
            failed = true;
        std::memset(out_, 0, count);
    }

    Program& p_;
    uint16_t file_;
    uint16_t segment_;
    uint8_t* out_;
    uint16_t length_at_ = 0;  // length byte of the sub-block being filled
    uint16_t fill_ = 1;       // next free byte of the buffer
    uint32_t bits_ = 0;       // bits not yet making a whole byte
    unsigned pending_ = 0;
};

// Pixel readers, one per picture layout. `row` selects a Picture line; `at` gives pixel x of it.
struct Reader8 {
    const uint8_t* base;
    uint32_t line_bytes;
    const uint8_t* row_ = nullptr;
    void row(uint16_t line) { row_ = base + line * line_bytes; }
    unsigned at(unsigned x) const { return row_[x]; }
};

struct Reader4 {
    const uint8_t* base;
    uint32_t line_bytes;
    const uint8_t* row_ = nullptr;
    void row(uint16_t line) { row_ = base + line * line_bytes; }
    unsigned at(unsigned x) const { return (row_[x >> 1] >> ((~x & 1u) << 2)) & 0x0Fu; }
};

struct Reader2 {
    const uint8_t* base;
    uint32_t line_bytes;
    const uint8_t* row_ = nullptr;
    void row(uint16_t line) { row_ = base + line * line_bytes; }
    unsigned at(unsigned x) const { return (row_[x >> 2] >> ((~x & 3u) << 1)) & 0x03u; }
};

struct Reader1 {
    const uint8_t* base;
    uint32_t line_bytes;
    const uint8_t* row_ = nullptr;
    void row(uint16_t line) { row_ = base + line * line_bytes; }
    unsigned at(unsigned x) const { return (row_[x >> 3] >> (~x & 7u)) & 1u; }
};

// Bit k of the colour number from plane k.
struct ReaderPlanar {
    const uint8_t* base;
    uint32_t line_bytes;
    uint32_t plane_bytes;
    unsigned planes;
    const uint8_t* rows_[8] = {};
    void row(uint16_t line) {
        for (unsigned k = 0; k < planes; ++k) rows_[k] = base + k * plane_bytes + line * line_bytes;
    }
    unsigned at(unsigned x) const {
        const unsigned byte = x >> 3, shift = ~x & 7u;
        unsigned v = 0;
        for (unsigned k = 0; k < planes; ++k) v |= ((rows_[k][byte] >> shift) & 1u) << k;
        return v;
    }
};


// The dictionary: the hash holds every string that found a slot. In front of it, each prefix
// remembers the child it last led to (one word per code, all emptied at a clear code), so that
// runs and repeated patterns are found without probing. That table stands in for the hash's
// own cache of recent strings (1,024 words shared by the prefixes), which answers as the hash
// does for every string in it as long as no string has been left out of the hash; once one is
// (its probe sequence full), the hash and that cache decide by themselves, as they always
// have, until the next clear code.
struct Dictionary {
    uint32_t* slots;
    uint32_t* recent;
    uint32_t* last;      // prefix -> (code << 8) | pixel of the child last found or entered, 0 for none
    bool hashing = false;

    // The slot of `k`, or of the first empty slot in its probe sequence, or kNoSlot when the
    // sequence is full; `found` tells which.
    unsigned probe(uint32_t k, bool& found) const {
        const unsigned c = k & 0xFFu, prefix = k >> 8;
        // (c x 32) XOR prefix stays below 8,192, so one subtraction takes it modulo 5,003.
        unsigned h = (c << 5) ^ prefix;
        if (h >= kLzwHashSlots) h -= kLzwHashSlots;
        found = false;
        uint32_t slot = slots[h];
        if (slot == 0) return h;
        if ((slot & 0xFFFFFu) == k) {
            found = true;
            return h;
        }
        for (unsigned d = 1;; d += 2) {
            // The probe sequence repeats after this many steps; the string then stays out of
            // the table, its code is given out all the same and the file stays valid.
            if (d > kLzwHashSlots) return kNoSlot;
            h += d;
            if (h >= kLzwHashSlots) h -= kLzwHashSlots;
            slot = slots[h];
            if (slot == 0) return h;
            if ((slot & 0xFFFFFu) == k) {
                found = true;
                return h;
            }
        }
    }

    void empty_last() { std::memset(last, 0, 4u * (kMaxCode + 1)); }
};

template <class Reader>
void encode_pixels(CodeWriter& out, Dictionary& dict, Reader reader, uint16_t width, uint16_t height, unsigned m) {
    const unsigned clear = 1u << m;
    unsigned next = clear + 2;
    unsigned limit = 1u << (m + 1);
    uint32_t* const slots = dict.slots;
    uint32_t* const recent = dict.recent;
    uint32_t* const last = dict.last;

    reader.row(static_cast<uint16_t>(height - 1));
    unsigned prefix = reader.at(0);
    unsigned x = 1;
    for (int line = height - 1; line >= 0; --line, x = 0) {
        if (out.failed) return;
        reader.row(static_cast<uint16_t>(line));
        for (; x < width; ++x) {
            const unsigned c = reader.at(x);
            const uint32_t l = last[prefix];
            if ((l & 0xFFu) == c && l != 0) {
                prefix = l >> 8;
                continue;
            }
            const uint32_t k = (prefix << 8) | c;
            if (dict.hashing) {
                const uint32_t seen = recent[prefix & (kRecentEntries - 1)];
                if (seen != 0 && (seen & 0xFFFFFu) == k) {
                    prefix = seen >> 20;
                    continue;
                }
            }
            bool found = false;
            const unsigned h = dict.probe(k, found);
            if (found) {
                const uint32_t slot = slots[h];
                if (dict.hashing) recent[prefix & (kRecentEntries - 1)] = slot;
                else last[prefix] = ((slot >> 20) << 8) | c;
                prefix = slot >> 20;
                continue;
            }

            out.put(prefix);
            const unsigned q = next;
            if (q <= kMaxCode) {
                if (h != kNoSlot) slots[h] = (q << 20) | k;
                if (h == kNoSlot && !dict.hashing) {
                    // The first string left out: from here on the hash and its cache decide.
                    dict.empty_last();
                    std::memset(recent, 0, 4u * kRecentEntries);
                    dict.hashing = true;
                }
                if (dict.hashing) {
                    recent[prefix & (kRecentEntries - 1)] = (q << 20) | k;
                } else {
                    last[prefix] = (q << 8) | c;
                }
                next = q + 1;
            }
            if (q == limit) {
                if (out.width < 12) {
                    ++out.width;
                    limit <<= 1;
                } else {
                    out.put(clear);
                    if (!dict.hashing) dict.empty_last();
                    dict.hashing = false;
                    next = clear + 2;
                    out.width = m + 1;
                    limit = 1u << out.width;
                    std::memset(slots, 0, 4u * kLzwHashSlots);
                }
            }
            prefix = c;
        }
    }
    out.put(prefix);
}

}  // namespace

int16_t lzw_encode(Program& p, uint8_t minimum_code_size, uint16_t file, uint16_t picture) {
    const Picture pic = p.near_ref<Picture>(picture);
    const unsigned m = minimum_code_size;
    const unsigned planes = pic.planes_minus_1 + 1u;
    const uint32_t lb = line_bytes(pic);
    const uint32_t plane_bytes = lb * pic.height;
    const bool planar = pic.bits == 1 && planes > 1;
    const bool empty = pic.width == 0 || pic.height == 0;
    const bool readable = pic.bits == 1 || pic.bits == 2 || pic.bits == 4 || pic.bits == 8;
    if (m < 2 || m > 8 || !readable || (planar && planes > 8)) return kWriteFailed;

    const uint8_t* pixels = nullptr;
    if (!empty) {
        const unsigned planes_read = planar ? planes : 1u;
        pixels = far_ptr(p, pic.data, 0, plane_offset(pic, planes_read - 1) + plane_bytes);
        if (pixels == nullptr) return kWriteFailed;
    }

    const uint16_t work = far_alloc_bytes(p, kLzwWorkBytes);
    if (work == 0) return kWriteNoMemory;
    uint8_t* area = far_ptr(p, work, 0, kLzwWorkBytes);
    if (area == nullptr) {
        far_free(p, work);
        return kWriteNoMemory;
    }
    // The slot table starts the paragraph-aligned block.
    uint32_t* slots = reinterpret_cast<uint32_t*>(area + kSlotTable);
    uint32_t* recent = reinterpret_cast<uint32_t*>(area + kRecentTable);
    std::memset(slots, 0, 4u * kLzwHashSlots);
    std::memset(recent, 0, 4u * kRecentEntries);
    // Host memory: a cache in front of the tables in the work area.
    std::unique_ptr<uint32_t[]> last(new uint32_t[kMaxCode + 1]());
    Dictionary dict{slots, recent, last.get()};

    CodeWriter out(p, file, work, area + kOutputBuffer);
    out.width = m + 1;
    out.put(1u << m);
    if (!empty) {
        const uint16_t w = pic.width, h = pic.height;
        if (planar) {
            ReaderPlanar r{pixels, lb, static_cast<uint32_t>(pic.plane_paragraphs) * 16u, planes};
            encode_pixels(out, dict, r, w, h, m);
        } else if (pic.bits == 8) {
            encode_pixels(out, dict, Reader8{pixels, lb}, w, h, m);
        } else if (pic.bits == 4) {
            encode_pixels(out, dict, Reader4{pixels, lb}, w, h, m);
        } else if (pic.bits == 2) {
            encode_pixels(out, dict, Reader2{pixels, lb}, w, h, m);
        } else {
            encode_pixels(out, dict, Reader1{pixels, lb}, w, h, m);
        }
    }
    out.put((1u << m) + 1);
    out.finish();
    const bool failed = out.failed;
    far_free(p, work);
    return failed ? kWriteFailed : kWritten;
}

}  // namespace tavro
