// The 24-bit PCX colour reduction as bench/colour_reduction.sh measures it: loads one PCX file
// with load_picture, ROUNDS times, prints the fastest load in seconds of the thread's CPU time
// (user and system, so that other work on a busy machine counts less) as "load SECONDS", and
// writes the loaded picture as a PPM of the DAC's 6-bit levels (maxval 63), top row first, for
// the script to compare with the file's own colours.
//
//   bench_colours FILE.pcx OUT.ppm [ROUNDS]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <ctime>

#include "viewer/program.h"
#include "viewer/control/startup.h"
#include "viewer/formats/load.h"
#include "viewer/formats/picture.h"
#include "pc/dos/dos.h"
#include "pc/machine.h"
#include "viewer/runtime/far_memory.h"
#include "viewer/runtime/files.h"
#include "viewer/runtime/near_heap.h"

namespace {

double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_colours FILE.pcx OUT.ppm [ROUNDS]\n");
        return 2;
    }
    const std::string path = argv[1];
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;

    // The program with its memory arranged, as after start-up.
    pc::Machine machine(pc::MachineConfig{"vesa", true});
    tavro::Program p(machine);
    tavro::arrange_memory(p, machine.dos().load_program("", tavro::ImageLayout::kImageParagraphs));
    p.load.report_memory_failure = true;
    const uint16_t name = tavro::near_alloc_or_exit(p, static_cast<uint16_t>(path.size() + 1));
    std::memcpy(p.near_ptr(name, static_cast<uint32_t>(path.size() + 1)), path.c_str(), path.size() + 1);

    auto load = [&] {
        const uint16_t handle = tavro::open_file(p, name, "rb");
        if (handle == 0) return uint16_t{0};
        const uint16_t pic = tavro::load_picture(p, handle);
        tavro::close_file(p, handle);
        return pic;
    };

    double best = 1e9;
    for (int i = 0; i < rounds; ++i) {
        const double t0 = cpu_seconds();
        uint16_t pic = load();
        best = std::min(best, cpu_seconds() - t0);
        if (pic == 0) {
            std::fprintf(stderr, "cannot load %s (load error %u)\n", path.c_str(), p.load.load_error);
            return 1;
        }
        tavro::picture_free(p, pic);
    }
    std::printf("load %.9f\n", best);

    const uint16_t pic = load();
    const tavro::Picture r = p.near_ref<tavro::Picture>(pic);
    if (r.bits != 8 || r.planes_minus_1 != 0 || r.palette == 0) {
        std::fprintf(stderr, "%s did not load as a 256-colour picture\n", path.c_str());
        return 1;
    }
    const uint8_t* palette = p.near_ptr(static_cast<uint16_t>(r.palette + 1), 768);
    const uint32_t lb = tavro::line_bytes(r);
    FILE* out = std::fopen(argv[2], "wb");
    if (!out) return 1;
    std::fprintf(out, "P6\n%u %u\n63\n", r.width, r.height);
    for (unsigned y = 0; y < r.height; ++y) {
        const uint8_t* line = tavro::far_ptr(p, r.data, (r.height - 1u - y) * lb, lb);
        for (unsigned x = 0; x < r.width; ++x) std::fwrite(palette + 3u * line[x], 1, 3, out);
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
