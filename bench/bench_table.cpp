// One round of the speed table that bench/speed_table.sh prints: each row's contenders timed in
// this process, alternating, and the fastest iteration of each printed as "row contender
// seconds". The script runs several rounds, interleaved with the programs measured outside
// (Wuffs, giftopnm, a whole headless run), and prints the ratios of the medians.
//
//   bench_table ROW [ITERATIONS]      ROW: forced | decode8 | encode | scroll | scale
//   bench_table decode8|forced ITERATIONS FILE   the decode rows on another GIF
//   bench_table write-gif FILE        writes the decode test picture (for the outside programs)
#include <gif_lib.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench_pictures.h"
#include "viewer/formats/dos_path.h"
#include "viewer/program.h"
#include "viewer/control/startup.h"
#include "viewer/formats/load.h"
#include "viewer/formats/picture.h"
#include "viewer/formats/writers.h"
#include "pc/dos/dos.h"
#include "pc/machine.h"
#include "viewer/runtime/far_memory.h"
#include "viewer/runtime/files.h"
#include "viewer/runtime/near_heap.h"
#include "viewer/screen/screen.h"
#include "viewer/video/video.h"

namespace {

using bench::Bytes;
using bench::photo_pixels;
using bench::test_pixels;
using bench::write_gif_with_giflib;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 640, kHeight = 480;

// The fastest of `n` calls, in seconds.
double fastest(int n, const std::function<void()>& f) {
    double best = 1e9;
    for (int i = 0; i < n; ++i) {
        const auto t0 = Clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return best;
}

// The program with its memory arranged, as after start-up.
struct World {
    explicit World(const char* profile = "vesa") : machine(pc::MachineConfig{profile, true}), p(machine) {
        tavro::arrange_memory(p, machine.dos().load_program("", tavro::ImageLayout::kImageParagraphs));
        p.load.report_memory_failure = true;
    }
    pc::Machine machine;
    tavro::Program p;

    // A host path by the DOS names the drive gives it, as the launcher hands every file over.
    uint16_t dos_name(const std::string& host_path) { return near_string(dos_path_of(machine, host_path)); }

    uint16_t near_string(const std::string& s) {
        const uint16_t at = tavro::near_alloc_or_exit(p, static_cast<uint16_t>(s.size() + 1));
        std::memcpy(p.near_ptr(at, static_cast<uint32_t>(s.size() + 1)), s.c_str(), s.size() + 1);
        return at;
    }

    bool load(uint16_t name) {
        const uint16_t handle = tavro::open_file(p, name, "rb");
        uint16_t pic = tavro::load_picture(p, handle);
        tavro::close_file(p, handle);
        const bool ok = pic != 0;
        tavro::picture_free(p, pic);
        return ok;
    }
};

void giflib_decode(const std::string& path) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif || DGifSlurp(gif) != GIF_OK) {
        std::fprintf(stderr, "giflib cannot decode %s\n", path.c_str());
        std::exit(1);
    }
    DGifCloseFile(gif, &error);
}

void print(const char* row, const char* who, double seconds) { std::printf("%s %s %.9f\n", row, who, seconds); }

// A folder of its own in /tmp, removed with what is in it when the benchmark exits.
std::string scratch_dir() {
    static std::vector<std::string> made;
    char pattern[] = "/tmp/tavro-bench-table-XXXXXX";
    const char* d = mkdtemp(pattern);
    if (!d) std::exit(1);
    if (made.empty()) std::atexit([] {
        std::error_code ignored;
        for (const std::string& folder : made) std::filesystem::remove_all(folder, ignored);
    });
    made.emplace_back(d);
    return d;
}

int decode_rows(const std::string& row, int n, const char* file) {
    const std::string dir = scratch_dir();
    const std::string path = file ? std::string(file) : dir + "/picture.gif";
    if (!file && !write_gif_with_giflib(path, kWidth, kHeight, test_pixels(kWidth, kHeight))) return 1;
    World w;
    if (row == "forced") {
        // /v:M: the reader builds a 16-colour planar picture (1 bit, 4 planes).
        tavro::detect_adapters(w.p);
        tavro::select_mode(w.p, 'M');
        w.p.mode.mode_forced = 1;
    }
    const uint16_t name = w.dos_name(path);
    if (!w.load(name)) {
        std::fprintf(stderr, "tavro cannot load the picture (load error %u)\n", w.p.load.load_error);
        return 1;
    }
    double ours = 1e9, theirs = 1e9;
    for (int i = 0; i < n; ++i) {  // alternating, a few calls at a time
        ours = std::min(ours, fastest(3, [&] { w.load(name); }));
        theirs = std::min(theirs, fastest(3, [&] { giflib_decode(path); }));
    }
    print(row.c_str(), "tavro", ours);
    print(row.c_str(), "giflib", theirs);
    std::system(("rm -rf " + dir).c_str());
    return 0;
}

int encode_row(int n) {
    const std::string dir = scratch_dir();
    const Bytes rows = photo_pixels(800, 600);
    World w;
    const uint16_t pic = tavro::picture_new(w.p, 800, 600, 8, 0);
    if (pic == 0) return 1;
    const tavro::Picture& r = w.p.near_ref<tavro::Picture>(pic);
    uint8_t* pixels = tavro::far_ptr(w.p, r.data, 0, 800u * 600u);
    for (int y = 0; y < 600; ++y)  // Picture line 0 is the bottom row
        std::memcpy(pixels + static_cast<size_t>(599 - y) * 800, rows.data() + static_cast<size_t>(y) * 800, 800);
    const uint16_t name = w.dos_name(dir + "/tavro.gif");
    auto ours = [&] {
        const uint16_t h = tavro::open_file(w.p, name, "wb");
        if (tavro::write_gif(w.p, h, pic) != 0) std::exit(1);
        tavro::close_file(w.p, h);
    };
    ColorMapObject* map = GifMakeMapObject(256, nullptr);
    for (int i = 0; i < 256; ++i)
        map->Colors[i] = GifColorType{static_cast<GifByteType>(i), static_cast<GifByteType>(i), static_cast<GifByteType>(i)};
    const std::string giflib_path = dir + "/giflib.gif";
    std::vector<GifPixelType> line(800);
    auto theirs = [&] {
        int error = 0;
        GifFileType* gif = EGifOpenFileName(giflib_path.c_str(), false, &error);
        EGifSetGifVersion(gif, false);
        EGifPutScreenDesc(gif, 800, 600, 8, 0, map);
        EGifPutImageDesc(gif, 0, 0, 800, 600, false, nullptr);
        for (int y = 0; y < 600; ++y) {
            std::memcpy(line.data(), rows.data() + static_cast<size_t>(y) * 800, 800);
            EGifPutLine(gif, line.data(), 800);
        }
        EGifCloseFile(gif, &error);
    };
    double a = 1e9, b = 1e9;
    for (int i = 0; i < n; ++i) {
        a = std::min(a, fastest(2, ours));
        b = std::min(b, fastest(2, theirs));
    }
    GifFreeMapObject(map);
    print("encode", "tavro", a);
    print("encode", "giflib", b);
    std::system(("rm -rf " + dir).c_str());
    return 0;
}

// Enters a 16-colour planar mode of the VESA profile; false (with a message) when the mode is
// not `width` x `lines` x 16 there.
bool planar_mode(tavro::Program& p, char letter, uint32_t width, uint32_t lines) {
    tavro::detect_adapters(p);
    tavro::set_mode(p, letter);
    tavro::select_mode(p, letter);
    const tavro::CurrentMode& m = p.mode.current;
    if (p.screen.screen_right + 1u == width && p.screen.screen_top + 1u == lines && m.mode_bits == 1 &&
        m.mode_planes_minus_1 == 3)
        return true;
    std::fprintf(stderr, "mode %c is not %u x %u x 16 here\n", letter, width, lines);
    return false;
}

// A 16-colour planar picture filled with a pattern; 0 when it does not fit.
uint16_t planar_picture(tavro::Program& p, uint16_t width, uint16_t lines) {
    const uint16_t picture = tavro::picture_new(p, width, lines, 1, 3);
    if (picture == 0) return 0;
    const tavro::Picture& r = p.near_ref<tavro::Picture>(picture);
    const uint32_t total = static_cast<uint32_t>(r.plane_paragraphs) * 16u * 4u;
    uint8_t* bytes = tavro::far_ptr(p, r.data, 0, total);
    for (uint32_t i = 0; i < total; ++i) bytes[i] = static_cast<uint8_t>(i * 37 + i / 640);
    return picture;
}

// The redraw after one arrow key in 1024 x 768 x 16 (VESA 104h, planar, banked): the whole
// window drawn from a picture filling it, against a memcpy of the same number of bytes.
int scroll_row(int n) {
    World w("vesa");
    tavro::Program& p = w.p;
    const uint32_t width = 1024, lines = 768;
    if (!planar_mode(p, 'V', width, lines)) return 1;
    tavro::set_window(p, 0, 0, static_cast<uint16_t>(width - 1), static_cast<uint16_t>(lines - 1));
    const uint16_t picture = planar_picture(p, static_cast<uint16_t>(width), static_cast<uint16_t>(lines));
    if (picture == 0) return 1;
    const uint32_t display_bytes = width / 8 * lines * 4;
    Bytes from(display_bytes, 1), to(display_bytes);
    double a = 1e9, b = 1e9;
    for (int i = 0; i < n; ++i) {
        a = std::min(a, fastest(3, [&] { tavro::draw_window(p, picture); }));
        b = std::min(b, fastest(3, [&] {
                         std::memcpy(to.data(), from.data(), display_bytes);
                         asm volatile("" : : "r"(to.data()) : "memory");
                     }));
    }
    print("scroll", "tavro", a);
    print("scroll", "memcpy", b);
    return 0;
}

// TAB in 1280 x 1024 x 16 (VESA 106h, planar, banked): a 640 x 480 picture scaled onto the
// whole screen, the viewer's redraw while scaling is on.
int scale_row(int n) {
    World w("vesa");
    tavro::Program& p = w.p;
    if (!planar_mode(p, 'Y', 1280, 1024)) return 1;
    const uint16_t picture = planar_picture(p, 640, 480);
    if (picture == 0) return 1;
    double a = 1e9;
    for (int i = 0; i < n; ++i)
        a = std::min(a, fastest(3, [&] {
                         tavro::push_full_window(p);
                         tavro::set_draw_origin(p, p.screen.window_left, p.screen.window_bottom);
                         tavro::draw_scaled(p, picture, 0, 0, 639, 479, p.screen.window_right, p.screen.window_top);
                         tavro::pop_window(p);
                     }));
    print("scale", "tavro", a);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_table forced|decode8|encode|scroll|scale [ITERATIONS] | decode8|forced ITERATIONS FILE | write-gif FILE\n");
        return 2;
    }
    const std::string row = argv[1];
    if (row == "write-gif") return argc > 2 && write_gif_with_giflib(argv[2], kWidth, kHeight, test_pixels(kWidth, kHeight)) ? 0 : 1;
    const int n = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    if (row == "forced" || row == "decode8") return decode_rows(row, n, argc > 3 ? argv[3] : nullptr);
    if (row == "encode") return encode_row(n);
    if (row == "scroll") return scroll_row(n);
    if (row == "scale") return scale_row(n);
    std::fprintf(stderr, "unknown row %s\n", row.c_str());
    return 2;
}
