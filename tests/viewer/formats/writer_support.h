// A fresh program over a fresh machine for the writer tests: pictures made and filled from the
// host side, files written into a private directory of the host, read back as bytes, handed to
// outside decoders.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "viewer/program.h"
#include "viewer/control/startup.h"
#include "viewer/formats/load.h"
#include "viewer/formats/picture.h"
#include "viewer/formats/writers.h"
#include "pc/dos/dos.h"
#include "dos_path.h"
#include "pc/machine.h"
#include "viewer/runtime/far_memory.h"
#include "viewer/runtime/files.h"
#include "viewer/runtime/near_heap.h"

namespace tavro::test {

using Writer = int16_t (*)(Program&, uint16_t, uint16_t);
using Bytes = std::vector<uint8_t>;

inline uint16_t word_at(const Bytes& b, size_t at) { return static_cast<uint16_t>(b.at(at) | b.at(at + 1) << 8); }

class WriterWorld {
public:
    WriterWorld() : p(machine) {
        arrange_memory(p, machine.dos().load_program("", ImageLayout::kImageParagraphs));
        char pattern[] = "/tmp/tavro-writers-XXXXXX";
        dir = mkdtemp(pattern);
    }
    ~WriterWorld() { std::system(("rm -rf " + dir).c_str()); }

    pc::Machine machine;
    Program p;
    std::string dir;

    std::string path(const std::string& name) const { return dir + "/" + name; }

    uint16_t near_string(const std::string& s) {
        const uint16_t at = near_alloc_or_exit(p, static_cast<uint16_t>(s.size() + 1));
        std::memcpy(p.near_ptr(at, static_cast<uint32_t>(s.size() + 1)), s.c_str(), s.size() + 1);
        return at;
    }

    std::string dos_path(const std::string& host_path) { return dos_path_of(machine, host_path); }

    uint16_t open(const std::string& name, const char* mode) {
        const uint16_t at = near_string(dos_path(path(name)));
        const uint16_t h = open_file(p, at, mode);
        free(p, at);
        return h;
    }

    // A picture whose byte at (plane, line, column byte) is `byte(plane, line, column)`.
    uint16_t picture(uint16_t width, uint16_t height, uint8_t bits, uint8_t planes_minus_1,
                     const std::function<uint8_t(unsigned, unsigned, unsigned)>& byte) {
        const uint16_t pic = picture_new(p, width, height, bits, planes_minus_1);
        EXPECT_NE(pic, 0);
        if (pic == 0) return 0;
        Picture& r = record(pic);
        const unsigned lb = line_bytes(r);
        uint8_t* pixels = far_ptr(p, r.data, 0, plane_offset(r, planes_minus_1) + lb * height);
        for (unsigned k = 0; k <= planes_minus_1; ++k)
            for (unsigned line = 0; line < height; ++line)
                for (unsigned c = 0; c < lb; ++c) pixels[plane_offset(r, k) + line * lb + c] = byte(k, line, c);
        return pic;
    }

    Picture& record(uint16_t pic) { return p.near_ref<Picture>(pic); }

    // Gives the picture a palette record of `kind` followed by exactly `data`.
    void palette(uint16_t pic, uint8_t kind, const Bytes& data) {
        const uint16_t rec = near_alloc_or_exit(p, static_cast<uint16_t>(data.size() + 1));
        uint8_t* r = p.near_ptr(rec, static_cast<uint32_t>(data.size() + 1));
        r[0] = kind;
        std::copy(data.begin(), data.end(), r + 1);
        record(pic).palette = rec;
    }

    // The colour number of pixel x of the row `row_from_top`, as a GIF shows the picture.
    unsigned colour(uint16_t pic, unsigned x, unsigned row_from_top) {
        const Picture& r = record(pic);
        const unsigned lb = line_bytes(r);
        const unsigned line = r.height - 1 - row_from_top;
        const uint8_t* pixels = far_ptr(p, r.data, 0, plane_offset(r, r.planes_minus_1) + lb * r.height);
        auto value = [&](unsigned plane) {
            const uint8_t b = pixels[plane_offset(r, plane) + line * lb + x * r.bits / 8];
            const unsigned shift = 8 - r.bits - (x * r.bits) % 8;
            return (b >> shift) & ((1u << r.bits) - 1);
        };
        if (r.bits != 1) return value(0);
        unsigned v = 0;
        for (unsigned k = 0; k <= r.planes_minus_1; ++k) v |= value(k) << k;
        return v;
    }

    // Takes every free far block; `release_far_memory` gives them back.
    void exhaust_far_memory() {
        for (uint16_t n = largest_far_free(p); n != 0; n = largest_far_free(p)) {
            const uint16_t s = far_alloc(p, n);
            if (s == 0) break;
            held_.push_back(s);
        }
    }
    void release_far_memory() {
        for (uint16_t s : held_) far_free(p, s);
        held_.clear();
    }

    int16_t write(Writer writer, uint16_t pic, const std::string& name) {
        const uint16_t h = open(name, "wb");
        EXPECT_NE(h, 0);
        const int16_t result = writer(p, h, pic);
        close_file(p, h);
        return result;
    }

    // Writes `pic` once to make the file, then hands the writer that file opened for reading
    // only: what it returns when DOS refuses every write.
    int16_t write_to_read_only(Writer writer, uint16_t pic, const std::string& name) {
        EXPECT_EQ(write(writer, pic, name), 0);
        const uint16_t h = open(name, "rb");
        EXPECT_NE(h, 0);
        const int16_t result = writer(p, h, pic);
        close_file(p, h);
        return result;
    }

    Bytes bytes(const std::string& name) const {
        std::ifstream f(path(name), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(f), {});
    }

    // Loads a file through the program's own readers; 0 when the load fails.
    uint16_t load(const std::string& name) {
        const uint16_t h = open(name, "rb");
        EXPECT_NE(h, 0);
        const uint16_t pic = load_picture(p, h);
        close_file(p, h);
        return pic;
    }

private:
    std::vector<uint16_t> held_;
};

// Runs the outside decoders on a written file; returns the RGB pixels they agree on (top row
// first) and the size, or fails the test.
struct Decoded {
    unsigned width = 0, height = 0;
    Bytes rgb;
};

inline Decoded decode_outside(const std::string& file) {
    Decoded d;
    const char* source = std::getenv("TAVRO_SOURCE_DIR");
    const std::string script = std::string(source ? source : ".") + "/tests/viewer/formats/writer_oracle.py";
    const std::string out = file + ".ppm";
    const int rc = std::system(("/usr/bin/python3 " + script + " '" + file + "' '" + out + "'").c_str());
    EXPECT_EQ(rc, 0) << "outside decoders refused or disagreed on " << file;
    if (rc != 0) return d;
    std::ifstream f(out, std::ios::binary);
    std::string magic;
    unsigned maxval = 0;
    f >> magic >> d.width >> d.height >> maxval;
    f.get();
    d.rgb.assign(std::istreambuf_iterator<char>(f), {});
    EXPECT_EQ(d.rgb.size(), size_t{d.width} * d.height * 3);
    return d;
}

}  // namespace tavro::test
