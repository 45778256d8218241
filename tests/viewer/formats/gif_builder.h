// Hand-built GIF files for the reader tests: an LZW coder that sends every pixel as a root
// code (so a test controls exactly where clear and end codes fall), a plain greedy LZW coder
// (strings, and codes for the entry the decoder has not made yet), and the file around it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <utility>
#include <vector>

namespace tavro::test {

using Bytes = std::vector<uint8_t>;

// Codes packed least significant bit first, as GIF data carries them.
struct CodeBits {
    Bytes out;
    uint32_t acc = 0;
    unsigned bits = 0;

    void put(unsigned code, unsigned width) {
        acc |= code << bits;
        bits += width;
        while (bits >= 8) {
            out.push_back(static_cast<uint8_t>(acc));
            acc >>= 8;
            bits -= 8;
        }
    }
    // The stream, its last byte partly filled.
    Bytes finish() {
        if (bits) out.push_back(static_cast<uint8_t>(acc));
        bits = 0;
        acc = 0;
        return out;
    }
};

// `codes`, each `width` bits wide.
inline Bytes pack_codes(std::initializer_list<unsigned> codes, unsigned width) {
    CodeBits b;
    for (unsigned code : codes) b.put(code, width);
    return b.finish();
}

struct LzwOptions {
    bool leading_clear = true;
    bool clear_when_full = true;  // false: go on with a full table (a deferred clear)
    bool end_code = true;
};

// Code stream (without sub-blocks) for `pixels`, following the decoder's table growth.
inline Bytes lzw_roots(const Bytes& pixels, unsigned min_size, LzwOptions o = {}) {
    CodeBits stream;
    auto put = [&](unsigned code, unsigned width) { stream.put(code, width); };
    const unsigned clear = 1u << min_size;
    unsigned width = min_size + 1, next = clear + 2;
    bool first = true;
    auto reset = [&] {
        width = min_size + 1;
        next = clear + 2;
        first = true;
    };
    if (o.leading_clear) put(clear, width);
    for (uint8_t v : pixels) {
        if (o.clear_when_full && next == 4096) {
            put(clear, width);
            reset();
        }
        put(v, width);
        if (first) {
            first = false;
        } else if (next < 4096) {
            ++next;
            if (next == (1u << width) && width < 12) ++width;
        }
    }
    if (o.end_code) put(clear + 1, width);
    return stream.finish();
}

// Code stream (without sub-blocks) for `pixels` by the textbook coder: the longest string in the
// table each time, a clear code when the table is full.
inline Bytes lzw_strings(const Bytes& pixels, unsigned min_size, bool end_code = true) {
    CodeBits stream;
    const unsigned clear = 1u << min_size;
    std::map<std::pair<unsigned, uint8_t>, unsigned> table;
    unsigned next = clear + 2;  // the coder's next code
    // The decoder's code width: it makes its entry one code later than the coder.
    unsigned width = min_size + 1, decoder_next = clear + 2;
    bool decoder_first = true;
    auto put = [&](unsigned code) { stream.put(code, width); };
    auto put_string = [&](unsigned code) {
        put(code);
        if (!decoder_first && decoder_next < 4096) {
            ++decoder_next;
            if (decoder_next == (1u << width) && width < 12) ++width;
        }
        decoder_first = false;
    };
    auto reset = [&] {
        put(clear);
        table.clear();
        next = clear + 2;
        width = min_size + 1;
        decoder_next = clear + 2;
        decoder_first = true;
    };
    reset();
    if (!pixels.empty()) {
        unsigned string = pixels[0];
        for (size_t i = 1; i < pixels.size(); ++i) {
            const auto found = table.find({string, pixels[i]});
            if (found != table.end()) {
                string = found->second;
                continue;
            }
            put_string(string);
            if (next < 4096)
                table[{string, pixels[i]}] = next++;
            else
                reset();
            string = pixels[i];
        }
        put_string(string);
    }
    if (end_code) put(clear + 1);
    return stream.finish();
}

// Data sub-blocks of at most 255 bytes, with or without the closing zero-length block.
inline Bytes sub_blocks(const Bytes& data, bool terminator = true) {
    Bytes out;
    for (size_t at = 0; at < data.size(); at += 255) {
        const size_t n = data.size() - at < 255 ? data.size() - at : 255;
        out.push_back(static_cast<uint8_t>(n));
        out.insert(out.end(), data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + n));
    }
    if (terminator) out.push_back(0);
    return out;
}

struct GifFile {
    uint16_t width = 4, height = 2;
    Bytes global_table;   // 3 x 2^(k+1) bytes, or empty
    Bytes before_image;   // extensions or stray bytes between the table and the separator
    Bytes after_separator;  // bytes between the separator and the descriptor
    Bytes local_table;
    bool interlaced = false;
    uint8_t min_size = 8;
    Bytes data;  // image data: sub-blocks, terminator included
    Bytes after_image{0x3B};

    static uint8_t size_bits(const Bytes& table) {
        uint8_t k = 0;
        while ((2u << k) * 3 < table.size()) ++k;
        return k;
    }

    Bytes bytes() const {
        Bytes b{'G', 'I', 'F', '8', '9', 'a'};
        auto put16 = [&b](uint16_t v) {
            b.push_back(static_cast<uint8_t>(v));
            b.push_back(static_cast<uint8_t>(v >> 8));
        };
        put16(width);                        // logical screen width (ignored)
        put16(height);                       // logical screen height (ignored)
        b.push_back(global_table.empty() ? 0x00 : static_cast<uint8_t>(0x80 | 0x70 | size_bits(global_table)));
        b.push_back(0);                      // background colour index
        b.push_back(0);                      // aspect
        b.insert(b.end(), global_table.begin(), global_table.end());
        b.insert(b.end(), before_image.begin(), before_image.end());
        b.push_back(0x2C);                   // image separator
        b.insert(b.end(), after_separator.begin(), after_separator.end());
        put16(0);                            // left
        put16(0);                            // top
        put16(width);
        put16(height);
        uint8_t flags = interlaced ? 0x40 : 0;
        if (!local_table.empty()) flags |= static_cast<uint8_t>(0x80 | size_bits(local_table));
        b.push_back(flags);
        b.insert(b.end(), local_table.begin(), local_table.end());
        b.push_back(min_size);
        b.insert(b.end(), data.begin(), data.end());
        b.insert(b.end(), after_image.begin(), after_image.end());
        return b;
    }
};

// A table whose entry i is (4i, 4i + 1, 4i + 2) mod 256: distinct channels show swaps.
inline Bytes ramp_table(unsigned entries) {
    Bytes t;
    for (unsigned i = 0; i < entries; ++i)
        for (unsigned c = 0; c < 3; ++c) t.push_back(static_cast<uint8_t>(4 * i + c));
    return t;
}

}  // namespace tavro::test
