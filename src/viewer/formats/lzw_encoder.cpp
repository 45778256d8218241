// GIF LZW encoding.
//
// Pixels come out of the picture's planes, top row (the last Picture line) first, by a reader
// chosen once per picture (planar lines are unpacked to a byte per pixel first). Each new pixel
// extends the current prefix string: the string (prefix, pixel) is looked up first as the child
// last entered under the prefix, then in a closed hash of 5,003 slots; a hit makes it the new
// prefix, a miss sends the prefix's code, enters the string under the next free code and starts
// again from the pixel. When all 4,096 codes are given out a clear code empties the table.
//
// Codes are packed least significant bit first, whole bytes stored as they fill, into
// sub-blocks of 253 or 254 data bytes held in an output buffer; once the finished sub-blocks
// reach 7,931 bytes they go to the file in one write. Tables and buffer are one far block for
// the duration of the call.
#include "viewer/formats/lzw_encoder.h"

#include <bit>
#include <cstring>
#include <memory>

#include "viewer/program.h"
#include "viewer/formats/picture.h"
#include "viewer/formats/writers.h"
#include "viewer/runtime/far_memory.h"
#include "viewer/runtime/files.h"

namespace tavro {
namespace {

constexpr uint16_t kMaxCode = 4095;
constexpr unsigned kNoSlot = 0xFFFF;
constexpr uint16_t kSubBlockClose = 253;  // whole bytes at which a sub-block is closed
// Codes and unpacked pixels are stored a word at a time, lowest byte first.
static_assert(std::endian::native == std::endian::little);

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

// The packing state, which the encoding loops keep in their own variables while they run.
struct Packing {
    uint8_t* out = nullptr;  // the output buffer
    uint32_t bits = 0;       // bits not yet making a whole byte
    unsigned pending = 0;    // how many
    unsigned fill = 1;       // next free byte of the buffer
    unsigned length_at = 0;  // length byte of the sub-block being filled
    unsigned width = 0;      // bits per code
};

class CodeWriter {
public:
    CodeWriter(Program& p, uint16_t file, uint16_t segment, uint8_t* buffer)
        : p_(p), file_(file), segment_(segment) {
        state.out = buffer;
        std::memset(buffer, 0, kLzwOutputBytes);
    }

    Packing state;
    bool failed = false;

    // Whole bytes go out as they fill: at most two per code of up to 12 bits, as fewer than 8
    // bits wait before it. Four bytes are stored each time; the buffer's end is far enough from
    // where a sub-block can end for that, and the bytes past the whole ones are written again
    // later.
    void put(Packing& s, unsigned code) {
        if (s.fill - s.length_at - 1u >= kSubBlockClose) s = close_sub_block(s);
        s.bits |= static_cast<uint32_t>(code) << s.pending;
        s.pending += s.width;
        std::memcpy(s.out + s.fill, &s.bits, 4);
        const unsigned whole = s.pending >> 3;
        s.fill += whole;
        s.bits >>= whole * 8;
        s.pending &= 7u;
    }

    // The last sub-block (the byte partly filled included), the zero-length sub-block, and
    // everything still in the buffer goes to the file.
    void finish() {
        Packing& s = state;
        if (s.pending > 0) {
            s.out[s.fill++] = static_cast<uint8_t>(s.bits);
            s.pending = 0;
            s.bits = 0;
        }
        if (s.fill - s.length_at - 1u > 0) {
            s.out[s.length_at] = static_cast<uint8_t>(s.fill - s.length_at - 1u);
            s.length_at = s.fill++;
        }
        s.out[s.length_at] = 0;
        flush(static_cast<uint16_t>(s.length_at + 1u));
    }

    // Closes the sub-block being filled (for a loop that keeps the packing state itself).
    struct SubBlock {
        unsigned fill, length_at;
    };
    [[gnu::noinline]] SubBlock close_sub_block(SubBlock b) {
        Packing s = state;
        s.fill = b.fill;
        s.length_at = b.length_at;
        s = close_sub_block(s);
        return {s.fill, s.length_at};
    }

private:
    // The byte partly filled stays in `bits` and becomes byte 0 of the next sub-block.
    [[gnu::noinline]] Packing close_sub_block(Packing s) {
        s.out[s.length_at] = static_cast<uint8_t>(s.fill - s.length_at - 1u);
        s.length_at = s.fill++;
        if (s.length_at >= kLzwFlushBytes) {
            flush(static_cast<uint16_t>(s.length_at));
            s.length_at = 0;
            s.fill = 1;
        }
        return s;
    }

    void flush(uint16_t count) {
        if (!failed && count > 0 && write_far(p_, file_, static_cast<uint16_t>(kOutputBuffer), segment_, count) != 0)
            failed = true;
        std::memset(state.out, 0, count);
    }

    Program& p_;
    uint16_t file_;
    uint16_t segment_;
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

// Byte b as eight pixels of one bit, leftmost first (little-endian: pixel j in byte j).
struct BitTable {
    uint64_t of[256];
};
constexpr BitTable make_bit_table() {
    BitTable t{};
    for (unsigned b = 0; b < 256; ++b)
        for (unsigned j = 0; j < 8; ++j) t.of[b] |= uint64_t{(b >> (7 - j)) & 1u} << (8 * j);
    return t;
}
constexpr BitTable kBitPixels = make_bit_table();

// Bit k of the colour number from plane k. A whole line is unpacked into a byte per pixel
// first, eight pixels at a time.
struct ReaderPlanar {
    const uint8_t* base;
    uint32_t line_bytes;
    uint8_t* line_;  // line_bytes x 8 bytes
    uint32_t plane_bytes;
    unsigned planes;
    unsigned at(unsigned x) const { return line_[x]; }
    void row(uint16_t line) {
        const uint8_t* src = base + line * line_bytes;
        for (uint32_t i = 0; i < line_bytes; ++i) {
            uint64_t v = 0;
            for (unsigned k = 0; k < planes; ++k) v |= kBitPixels.of[src[k * plane_bytes + i]] << k;
            std::memcpy(line_ + 8 * i, &v, 8);
        }
    }
};

// The slot of `k`, or of the first empty slot in its probe sequence, or kNoSlot when the
// sequence is full; `found` tells which.
inline unsigned probe_slots(const uint32_t* slots, uint32_t k, bool& found) {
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

// The dictionary: the hash holds every string that found a slot. In front of it, each prefix
// remembers the child last entered under it (one word per code, all emptied at a clear code),
// so that runs and repeated patterns are found without probing. That table stands in for the
// hash's own cache of recent strings (1,024 words shared by the prefixes), which answers as the
// hash does for every string in it as long as no string has been left out of the hash; once
// one is (its probe sequence full), the hash and that cache decide by themselves, as they
// always have, until the next clear code.
struct Dictionary {
    uint32_t* slots;
    uint32_t* recent;
    uint32_t* last;      // prefix -> (code << 8) | pixel of the child last entered, 0 for none

    unsigned probe(uint32_t k, bool& found) const { return probe_slots(slots, k, found); }

    void empty_last() { std::memset(last, 0, 4u * (kMaxCode + 1)); }
};

// Where the encoding stands between the two loops below.
struct Cursor {
    Packing s;
    unsigned prefix, next, limit;
    int line;    // Picture line being read
    unsigned x;  // next pixel of it
};

enum class Run { kEnd, kFailed, kSwitch };

// Encodes while no string has been left out of the hash: every string in the table has its
// slot. Returns at the end of the picture, when a write has failed (checked at each line), or
// after the first string left out (the hash and its cache then go on by themselves).
template <class Reader>
[[gnu::noinline]] Run encode_while_slotted(CodeWriter& out, Dictionary& dict, Reader& reader, Cursor& at,
                                           unsigned width, unsigned m) {
    const unsigned clear = 1u << m;
    uint32_t* const slots = dict.slots;
    uint32_t* const last = dict.last;
    // The packing state in variables of this loop's own, so that they can stay in registers.
    uint8_t* const buffer = at.s.out;
    uint32_t bits = at.s.bits;
    unsigned pending = at.s.pending, fill = at.s.fill, length_at = at.s.length_at, code_width = at.s.width;
    unsigned prefix = at.prefix, next = at.next, limit = at.limit, x = at.x;
    int line = at.line;
    Reader r = reader;
    Run result = Run::kEnd;
    auto put = [&](unsigned code) {
        if (fill - length_at - 1u >= kSubBlockClose) {
            const CodeWriter::SubBlock b = out.close_sub_block({fill, length_at});
            fill = b.fill;
            length_at = b.length_at;
        }
        bits |= static_cast<uint32_t>(code) << pending;
        pending += code_width;
        std::memcpy(buffer + fill, &bits, 4);
        const unsigned whole = pending >> 3;
        fill += whole;
        bits >>= whole * 8;
        pending &= 7u;
    };
    for (;;) {
        for (; x < width; ++x) {
            const unsigned c = r.at(x);
            const uint32_t l = last[prefix];
            if ((l & 0xFFu) == c && l != 0) {
                prefix = l >> 8;
                continue;
            }
            const uint32_t k = (prefix << 8) | c;
            bool found = false;
            const unsigned h = probe_slots(slots, k, found);
            if (found) {
                const uint32_t slot = slots[h];
                prefix = slot >> 20;
                continue;
            }

            put(prefix);
            const unsigned q = next;
            if (q <= kMaxCode) {
                next = q + 1;
                if (h == kNoSlot) {
                    // The first string left out. Its code is given out all the same (as the
                    // table is not full, no clear code can follow it).
                    dict.empty_last();
                    std::memset(dict.recent, 0, 4u * kRecentEntries);
                    dict.recent[prefix & (kRecentEntries - 1)] = (q << 20) | k;
                    if (q == limit) {
                        ++code_width;
                        limit <<= 1;
                    }
                    prefix = c;
                    ++x;
                    result = Run::kSwitch;
                    goto done;
                }
                slots[h] = (q << 20) | k;
                last[prefix] = (q << 8) | c;
            }
            if (q == limit) {
                if (code_width < 12) {
                    ++code_width;
                    limit <<= 1;
                } else {
                    put(clear);
                    dict.empty_last();
                    next = clear + 2;
                    code_width = m + 1;
                    limit = 1u << code_width;
                    std::memset(slots, 0, 4u * kLzwHashSlots);
                }
            }
            prefix = c;
        }
        if (--line < 0) break;
        x = 0;
        if (out.failed) {
            result = Run::kFailed;
            break;
        }
        r.row(static_cast<uint16_t>(line));
    }
done:
    at.s.bits = bits;
    at.s.pending = pending;
    at.s.fill = fill;
    at.s.length_at = length_at;
    at.s.width = code_width;
    at.prefix = prefix;
    at.next = next;
    at.limit = limit;
    at.x = x;
    at.line = line;
    reader = r;
    return result;
}

// Encodes after a string has been left out of the hash: strings are found through the cache
// of recent strings and the hash alone. Returns at the end of the picture, when a write has
// failed, or after the next clear code.
template <class Reader>
Run encode_while_hashing(CodeWriter& out, Dictionary& dict, Reader& reader, Cursor& at, unsigned width, unsigned m) {
    const unsigned clear = 1u << m;
    uint32_t* const slots = dict.slots;
    uint32_t* const recent = dict.recent;
    Packing s = at.s;
    unsigned prefix = at.prefix, next = at.next, limit = at.limit, x = at.x;
    int line = at.line;
    Reader r = reader;
    Run result = Run::kEnd;
    for (;;) {
        for (; x < width; ++x) {
            const unsigned c = r.at(x);
            const uint32_t k = (prefix << 8) | c;
            const uint32_t seen = recent[prefix & (kRecentEntries - 1)];
            if (seen != 0 && (seen & 0xFFFFFu) == k) {
                prefix = seen >> 20;
                continue;
            }
            bool found = false;
            const unsigned h = dict.probe(k, found);
            if (found) {
                const uint32_t slot = slots[h];
                recent[prefix & (kRecentEntries - 1)] = slot;
                prefix = slot >> 20;
                continue;
            }

            out.put(s, prefix);
            const unsigned q = next;
            if (q <= kMaxCode) {
                if (h != kNoSlot) slots[h] = (q << 20) | k;
                recent[prefix & (kRecentEntries - 1)] = (q << 20) | k;
                next = q + 1;
            }
            if (q == limit) {
                if (s.width < 12) {
                    ++s.width;
                    limit <<= 1;
                } else {
                    out.put(s, clear);
                    next = clear + 2;
                    s.width = m + 1;
                    limit = 1u << s.width;
                    std::memset(slots, 0, 4u * kLzwHashSlots);
                    prefix = c;
                    ++x;
                    result = Run::kSwitch;
                    goto done;
                }
            }
            prefix = c;
        }
        if (--line < 0) break;
        x = 0;
        if (out.failed) {
            result = Run::kFailed;
            break;
        }
        r.row(static_cast<uint16_t>(line));
    }
done:
    at.s = s;
    at.prefix = prefix;
    at.next = next;
    at.limit = limit;
    at.x = x;
    at.line = line;
    reader = r;
    return result;
}

template <class Reader>
void encode_pixels(CodeWriter& out, Dictionary& dict, Reader reader, uint16_t width, uint16_t height, unsigned m) {
    Cursor at{out.state, 0, (1u << m) + 2, 1u << (m + 1), height - 1, 1};
    reader.row(static_cast<uint16_t>(height - 1));
    at.prefix = reader.at(0);
    bool hashing = false;
    for (;;) {
        const Run run = hashing ? encode_while_hashing(out, dict, reader, at, width, m)
                                : encode_while_slotted(out, dict, reader, at, width, m);
        if (run == Run::kSwitch) {
            hashing = !hashing;
            continue;
        }
        if (run == Run::kEnd) out.put(at.s, at.prefix);
        break;
    }
    out.state = at.s;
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
    out.state.width = m + 1;
    out.put(out.state, 1u << m);
    if (!empty) {
        const uint16_t w = pic.width, h = pic.height;
        if (planar) {
            std::unique_ptr<uint8_t[]> line(new uint8_t[size_t{lb} * 8]);
            ReaderPlanar r{pixels, lb, line.get(), static_cast<uint32_t>(pic.plane_paragraphs) * 16u, planes};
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
    out.put(out.state, (1u << m) + 1);
    out.finish();
    const bool failed = out.failed;
    far_free(p, work);
    return failed ? kWriteFailed : kWritten;
}

}  // namespace tavro
