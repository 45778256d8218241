// The LZW code stream, byte for byte: the encoder's output for a table of pictures (every pixel
// layout, every minimum code size, noise, flat areas, gradients, long runs, and a picture that
// fills a whole probe sequence of the string table) is held as a checksum, and every stream is
// decoded by Pillow, netpbm and giflib back to the picture.
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "viewer/formats/lzw_encoder.h"
#include "writer_support.h"

namespace tavro::test {
namespace {

uint64_t fnv1a(const Bytes& b) {
    uint64_t h = 0xCBF29CE484222325u;
    for (uint8_t v : b) h = (h ^ v) * 0x100000001B3u;
    return h;
}

uint32_t mix(uint32_t v) {
    v ^= 0x9E3779B9u;
    v ^= v >> 15;
    v *= 0x2C1B3C6Du;
    v ^= v >> 12;
    v *= 0x297A2D39u;
    return v ^ (v >> 15);
}

// A stream of 8-bit pixels that fills every slot of one probe sequence of the encoder's string
// table, so that the next new string finds no slot at all. The table is a closed hash of 5,003
// slots; the string (prefix, pixel) starts at ((pixel << 5) XOR prefix) mod 5,003 and then
// steps by 1, 3, 5, ..., so it can only ever reach the 2,502 slots target + i * i. Each pixel
// chosen here makes a new two-pixel string (so the encoder gives out a code per pixel) whose
// first free slot is one of those, until all are taken; then two pixels make a new string
// that starts at the target itself. With target 2,500 that string is code 3,621, the first
// left out of the table; the rest of the table up to the clear code is then found through the
// hash and its cache of recent strings alone.
std::vector<uint8_t> full_probe_sequence(unsigned target) {
    constexpr unsigned kSlots = 5003;
    std::vector<uint32_t> key(kSlots, 0);  // (prefix << 8 | pixel) + 1, 0 when free
    std::vector<bool> wanted(kSlots, false);
    for (unsigned i = 0; i < kSlots; ++i) wanted[(target + i * i) % kSlots] = true;
    auto start = [](unsigned prefix, unsigned c) {
        const unsigned h = (c << 5) ^ prefix;
        return h >= kSlots ? h - kSlots : h;
    };
    // The slot the string would take: -1 when it is already in, -2 when no slot is free.
    auto place = [&](unsigned prefix, unsigned c) {
        const uint32_t k = (prefix << 8 | c) + 1;
        unsigned h = start(prefix, c);
        for (unsigned d = 1;; d += 2) {
            if (key[h] == 0) return static_cast<int>(h);
            if (key[h] == k) return -1;
            if (d > kSlots) return -2;
            h = (h + d) % kSlots;
        }
    };
    std::vector<uint8_t> stream = {0};
    unsigned missing = 0;
    for (unsigned s = 0; s < kSlots; ++s) missing += wanted[s];
    while (missing > 0) {
        const unsigned prefix = stream.back();
        int best = -1, best_slot = -1;
        for (unsigned pass = 0; pass < 3 && best < 0; ++pass)
            for (unsigned c = 0; c < 256 && best < 0; ++c) {
                const int slot = place(prefix, c);
                if (slot < 0) continue;
                const bool direct = static_cast<unsigned>(slot) == start(prefix, c);
                if ((pass == 0 && direct && wanted[slot]) || (pass == 1 && wanted[slot]) || pass == 2) {
                    best = static_cast<int>(c);
                    best_slot = slot;
                }
            }
        if (best < 0) return {};
        key[best_slot] = (prefix << 8 | static_cast<unsigned>(best)) + 1;
        missing -= wanted[best_slot];
        stream.push_back(static_cast<uint8_t>(best));
    }
    // A new string (c1, c2) starting at the target: c1 agrees with the target in its low five bits.
    const unsigned prefix = stream.back();
    for (unsigned c1 = target & 31u; c1 < 256; c1 += 32) {
        const unsigned c2 = (target ^ c1) >> 5;
        const int slot = place(prefix, c1);
        if (c2 > 255 || slot == -1) continue;
        if (slot >= 0) key[slot] = (prefix << 8 | c1) + 1;
        if (place(c1, c2) == -2) {
            stream.push_back(static_cast<uint8_t>(c1));
            stream.push_back(static_cast<uint8_t>(c2));
            return stream;
        }
        if (slot >= 0) key[slot] = 0;
    }
    return {};
}

using Fill = std::function<uint8_t(unsigned plane, unsigned line, unsigned column)>;

struct Case {
    const char* name;
    uint16_t width, height;
    uint8_t bits, planes_minus_1;
    Fill byte;
    std::vector<std::pair<unsigned, uint64_t>> streams;  // minimum code size, checksum of the stream
};

// Writes a GIF around an LZW stream: a 256-entry gray table, so that pixel value v shows as (v, v, v).
Bytes gif_around(uint16_t width, uint16_t height, unsigned code_size, const Bytes& stream) {
    Bytes g = {'G', 'I', 'F', '8', '7', 'a', static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8),
               static_cast<uint8_t>(height), static_cast<uint8_t>(height >> 8), 0x87, 0, 0};
    for (unsigned i = 0; i < 256; ++i) g.insert(g.end(), 3, static_cast<uint8_t>(i));
    g.insert(g.end(), {',', 0, 0, 0, 0, static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8),
                       static_cast<uint8_t>(height), static_cast<uint8_t>(height >> 8), 0,
                       static_cast<uint8_t>(code_size)});
    g.insert(g.end(), stream.begin(), stream.end());
    g.push_back(';');
    return g;
}

TEST(LzwEncoder, StreamsStayByteForByteAndDecodeToThePicture) {
    auto noise = [](unsigned plane, unsigned line, unsigned column) {
        return static_cast<uint8_t>(mix(plane * 7919u + line * 104729u + column * 15485863u) >> 9);
    };
    auto flat = [](unsigned, unsigned, unsigned) { return uint8_t{0x5A}; };
    auto gradient = [](unsigned plane, unsigned line, unsigned column) {
        return static_cast<uint8_t>((line / 3 + column / 5 + plane * 3) * 7);
    };
    // Runs of 1 to 400 bytes of one value, the value and the length drawn from the run's number.
    std::vector<uint8_t> run_bytes;
    for (uint32_t n = 0; run_bytes.size() < 640u * 300u; ++n)
        run_bytes.insert(run_bytes.end(), 1 + mix(n) % 400, static_cast<uint8_t>(mix(n + 77777u) >> 24));
    auto runs = [&](unsigned, unsigned line, unsigned column) { return run_bytes[line * 640u + column]; };
    // The benchmark's photograph-like picture: smooth waves and a little noise.
    auto photo = [](unsigned, unsigned line, unsigned column) {
        const double v =
            96 + 40 * std::sin(column / 37.0) + 40 * std::cos(line / 23.0) + 20 * std::sin((column + line) / 11.0);
        return static_cast<uint8_t>(static_cast<int>(v) + mix(line * 800u + column) % 3);
    };
    // The full probe sequence first (top row first, as the encoder reads), then the last new
    // string again right after the one that found no slot, then the whole sequence once more
    // and noise below it.
    const std::vector<uint8_t> full = full_probe_sequence(2500);
    ASSERT_FALSE(full.empty());
    std::vector<uint8_t> top_down = full;
    top_down.insert(top_down.end(), full.end() - 2, full.end());
    top_down.insert(top_down.end(), full.begin(), full.end());
    constexpr uint16_t kProbeWidth = 96, kProbeHeight = 120;
    ASSERT_LE(top_down.size(), size_t{kProbeWidth} * kProbeHeight);
    auto probe_picture = [&](unsigned plane, unsigned line, unsigned column) {
        const size_t at = size_t{kProbeHeight - 1u - line} * kProbeWidth + column;
        return at < top_down.size() ? top_down[at] : noise(plane, line, column);
    };

    // Checksums recorded from the encoder as it was before its dictionary and code packing were
    // rewritten for speed (closed hash with probe chains, 32-bit bit buffer).
    const std::vector<Case> cases = {
        {"one pixel", 1, 1, 1, 0, noise, {{8, 0xe2d29436b4608d9aull}, {2, 0x855e948f23d6f9daull}}},
        {"256 colours of noise", 320, 200, 8, 0, noise, {{8, 0x7c9ed09c3443ecd4ull}}},
        {"256 colours of noise, many clears", 640, 400, 8, 0, noise, {{8, 0xabbfc80f9b9462f3ull}}},
        {"sixteen colours of noise", 321, 200, 4, 0, noise,
         {{4, 0x6b0d24ace9fc11f1ull}, {5, 0x5fee1439a913db1aull}, {8, 0xefca803cd14f4b65ull}}},
        {"four colours of noise", 643, 150, 2, 0, noise,
         {{2, 0x8090309f51ff76cdull}, {3, 0x714d2f1ff2cd739ull}, {7, 0x6fb03a7db488da49ull}}},
        {"two colours of noise", 645, 300, 1, 0, noise, {{2, 0xedb9bac8c4c323daull}, {6, 0xb9f400d664aa6934ull}}},
        {"two planes", 333, 120, 1, 1, noise, {{2, 0x9dde847c1a937507ull}, {4, 0xaabd85eb3a274803ull}}},
        {"three planes", 333, 120, 1, 2, noise, {{3, 0xdcaf75f72f311a47ull}}},
        {"four planes", 640, 350, 1, 3, noise, {{4, 0xc721940da6a1b4f8ull}, {8, 0x702c5d17b5feb1f5ull}}},
        {"eight planes", 200, 100, 1, 7, noise, {{8, 0xf955d7ccbf51f9deull}}},
        {"flat, 256 colours", 640, 480, 8, 0, flat, {{8, 0x1e4da7b600ae8ae3ull}}},
        {"one byte repeated, one bit", 640, 480, 1, 0, flat, {{2, 0x6583da9e4d4c116aull}}},
        {"gradient, 256 colours", 640, 400, 8, 0, gradient, {{8, 0x11b5e27df615f5ceull}}},
        {"gradient, four planes", 640, 350, 1, 3, gradient, {{4, 0xb0874d3b26170b1cull}}},
        {"gradient, sixteen colours", 320, 200, 4, 0, gradient, {{4, 0xb968d8a326d5ef11ull}}},
        {"long runs, 256 colours", 640, 300, 8, 0, runs, {{8, 0x8521ec9e276acb8aull}}},
        {"long runs, two colours", 640, 300, 1, 0, runs, {{2, 0xe1328fb15d9ed1e1ull}}},
        {"photograph-like", 640, 400, 8, 0, photo, {{8, 0xe0af42d222f954c3ull}}},
        {"a probe sequence filled", kProbeWidth, kProbeHeight, 8, 0, probe_picture, {{8, 0x2127fda61d9d2cdfull}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriterWorld w;
        const uint16_t pic = w.picture(c.width, c.height, c.bits, c.planes_minus_1, c.byte);
        ASSERT_NE(pic, 0);
        for (const auto& [m, checksum] : c.streams) {
            SCOPED_TRACE("minimum code size " + std::to_string(m));
            const uint16_t h = w.open("stream", "wb");
            ASSERT_NE(h, 0);
            ASSERT_EQ(lzw_encode(w.p, static_cast<uint8_t>(m), h, pic), kWritten);
            close_file(w.p, h);
            const Bytes stream = w.bytes("stream");
            EXPECT_EQ(fnv1a(stream), checksum) << std::hex << "0x" << fnv1a(stream);

            const std::string name = "m" + std::to_string(m) + ".gif";
            const Bytes gif = gif_around(c.width, c.height, m, stream);
            std::ofstream(w.path(name), std::ios::binary).write(reinterpret_cast<const char*>(gif.data()),
                                                               static_cast<std::streamsize>(gif.size()));
            const Decoded d = decode_outside(w.path(name));
            ASSERT_EQ(d.width, c.width);
            ASSERT_EQ(d.height, c.height);
            unsigned wrong = 0;
            for (unsigned y = 0; y < c.height; ++y)
                for (unsigned x = 0; x < c.width; ++x) {
                    const unsigned v = w.colour(pic, x, y);
                    const size_t at = (size_t{y} * c.width + x) * 3;
                    if ((d.rgb[at] != v || d.rgb[at + 1] != v || d.rgb[at + 2] != v) && wrong++ < 3)
                        ADD_FAILURE() << "pixel " << x << "," << y;
                }
            EXPECT_EQ(wrong, 0u);
        }
    }
}

}  // namespace
}  // namespace tavro::test
