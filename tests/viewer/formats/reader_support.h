// A fresh program over a fresh machine for the reader tests: files written into a private host
// directory, loaded through load_picture, and the Picture read back as colour numbers.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "viewer/program.h"
#include "viewer/formats/load.h"
#include "viewer/formats/picture.h"
#include "pc/dos/dos.h"
#include "dos_path.h"
#include "pc/machine.h"
#include "viewer/runtime/far_memory.h"
#include "viewer/runtime/files.h"
#include "viewer/runtime/near_heap.h"

namespace tavro::test {

using Bytes = std::vector<uint8_t>;

inline void put16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

inline Bytes read_host_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

inline std::string source_dir() {
    const char* s = std::getenv("TAVRO_SOURCE_DIR");
    if (s) return s;
    const std::string here = __FILE__;  // <source>/tests/viewer/formats/reader_support.h
    return here.substr(0, here.rfind("/tests/"));
}

class ReaderWorld {
public:
    ReaderWorld() : p(machine) {
        const uint16_t psp = machine.dos().load_program("", ImageLayout::kImageParagraphs);
        p.seg.psp = psp;
        p.seg.data = static_cast<uint16_t>(psp + ImageLayout::kImageParagraphs - ImageLayout::kStaticDataParagraphs);
        machine.dos().resize_4a(psp, static_cast<uint16_t>(p.seg.data + 0x1000 - psp));
        p.seg.stack_top = 0;
        p.seg.stack_pointer = 0xFF00;
        p.seg.bss_end = StaticData::kEnd + 0x400;
        p.heap.heap_break = p.seg.bss_end;
        p.load.report_memory_failure = true;
        far_free(p, far_alloc(p, 1));  // finds the arena, so that free memory can be measured
        char pattern[] = "/tmp/tavro-readers-XXXXXX";
        dir = mkdtemp(pattern);
    }
    ~ReaderWorld() { std::system(("rm -rf " + dir).c_str()); }

    pc::Machine machine;
    Program p;
    std::string dir;

    // Loads `file` as a picture file; the handle is closed again afterwards.
    uint16_t load(const Bytes& file, const std::string& name = "PICTURE.DAT") {
        const std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                    static_cast<std::streamsize>(file.size()));
        return load_path(path);
    }

    std::string dos_path(const std::string& host_path) { return dos_path_of(machine, host_path); }

    uint16_t load_path(const std::string& host_path) {
        const std::string path = dos_path(host_path);
        const uint16_t name = near_alloc_or_exit(p, static_cast<uint16_t>(path.size() + 1));
        std::memcpy(p.near_ptr(name, static_cast<uint32_t>(path.size() + 1)), path.c_str(), path.size() + 1);
        const uint16_t handle = open_file(p, name, "rb");
        free(p, name);
        EXPECT_NE(handle, 0) << path;
        if (handle == 0) return 0;
        const uint16_t pic = load_picture(p, handle);
        close_file(p, handle);
        return pic;
    }

    const Picture& record(uint16_t pic) { return p.near_ref<Picture>(pic); }

    // Every byte of the pixel block.
    Bytes block(uint16_t pic) {
        const Picture& r = record(pic);
        const uint32_t n = static_cast<uint32_t>(r.plane_paragraphs) * 16 * (r.planes_minus_1 + 1u);
        const uint8_t* b = far_ptr(p, r.data, 0, n);
        return Bytes(b, b + n);
    }

    // Bytes of one plane line (line 0 = bottom).
    Bytes line(uint16_t pic, unsigned plane, unsigned line_number) {
        const Picture& r = record(pic);
        const uint32_t lb = line_bytes(r);
        const uint8_t* b = far_ptr(p, r.data, plane_offset(r, plane) + line_number * lb, lb);
        return Bytes(b, b + lb);
    }

    // Colour number of pixel x in the row `row_from_top`: one plane holds it whole, several
    // 1-bit planes hold one bit each.
    unsigned colour(uint16_t pic, unsigned x, unsigned row_from_top) {
        const Picture& r = record(pic);
        const unsigned lb = line_bytes(r);
        const unsigned line_number = r.height - 1 - row_from_top;
        auto value = [&](unsigned plane) {
            const uint8_t* b = far_ptr(p, r.data, plane_offset(r, plane) + line_number * lb + x * r.bits / 8, 1);
            const unsigned shift = 8 - r.bits - (x * r.bits) % 8;
            return (*b >> shift) & ((1u << r.bits) - 1);
        };
        if (r.bits != 1) return value(0);
        unsigned v = 0;
        for (unsigned k = 0; k <= r.planes_minus_1; ++k) v |= value(k) << k;
        return v;
    }

    // Colour numbers of the whole picture, top row first.
    Bytes colours(uint16_t pic) {
        const Picture& r = record(pic);
        Bytes out;
        for (unsigned y = 0; y < r.height; ++y)
            for (unsigned x = 0; x < r.width; ++x) out.push_back(static_cast<uint8_t>(colour(pic, x, y)));
        return out;
    }

    // Kind byte followed by the data bytes its kind has; empty when there is no record.
    Bytes palette(uint16_t pic) {
        const uint16_t rec = record(pic).palette;
        if (rec == 0) return {};
        const uint8_t kind = *p.near_ptr(rec);
        const uint16_t n = static_cast<uint16_t>(1 + palette_data_length(kind));
        const uint8_t* d = p.near_ptr(rec, n);
        return Bytes(d, d + n);
    }

    // Free memory in paragraphs after merging: equal before and after a load that failed.
    uint16_t far_free_now() { return largest_far_free(p); }
};

}  // namespace tavro::test
