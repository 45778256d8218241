// GIF encoding against giflib: the same 8-bit pictures written by write_gif (through the
// emulated DOS) and by giflib's EGifPutLine (to a host file), in one process. Prints the time
// ratio (goal: at most 1.0) and the size ratio (goal: within 5% of giflib's output).
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench_pictures.h"
#include "viewer/program.h"
#include "viewer/control/startup.h"
#include "viewer/formats/picture.h"
#include "viewer/formats/writers.h"
#include "pc/dos/dos.h"
#include "pc/machine.h"
#include "viewer/runtime/far_memory.h"
#include "viewer/runtime/files.h"
#include "viewer/runtime/near_heap.h"

namespace {

// All three encode pictures share this size.
constexpr uint16_t kWidth = 800;
constexpr uint16_t kHeight = 600;

// The directory is made on the first call only; later calls return the same path, and main removes
// it at exit.
std::string scratch() {
    static const std::string dir = [] {
        char pattern[] = "/tmp/tavro-bench-encode-XXXXXX";
        return std::string(mkdtemp(pattern));
    }();
    return dir;
}

// Returns 0 when the file cannot be opened.
long file_size(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return 0;
    std::fseek(f, 0, SEEK_END);
    const long n = std::ftell(f);
    std::fclose(f);
    return n;
}

// Pictures as rows of colour numbers, top row first.
using Rows = std::vector<uint8_t>;

Rows photo_like() { return bench::photo_pixels(kWidth, kHeight); }

// The colour number is (x/50)*16 + y/40, which gives 16 by 15 flat blocks of 50 x 40 pixels with
// colours from 0 to 254. For example, pixel (120, 85) gets 2*16 + 2 = 34.
Rows flat_areas() {
    Rows r(size_t{kWidth} * kHeight);
    for (unsigned y = 0; y < kHeight; ++y)
        for (unsigned x = 0; x < kWidth; ++x) r[size_t{y} * kWidth + x] = static_cast<uint8_t>((x / 50) * 16 + y / 40);
    return r;
}

// Each pixel takes the top byte of a linear congruential step from the fixed seed 99, so every run
// encodes the same noise.
Rows noise() {
    Rows r(size_t{kWidth} * kHeight);
    uint32_t seed = 99;
    for (auto& v : r) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<uint8_t>(seed >> 24);
    }
    return r;
}

const std::map<std::string, Rows>& pictures() {
    // Built once, on first use. The map keeps its keys sorted, so pictures are registered and
    // reported as flat, noise, photo.
    static const std::map<std::string, Rows> all = {{"photo", photo_like()}, {"flat", flat_areas()}, {"noise", noise()}};
    return all;
}

// Filled after each benchmark's loop with the size of the last file that the benchmark wrote.
std::map<std::string, long> sizes;

void giflib_encode(benchmark::State& state, const std::string& name) {
    const Rows& rows = pictures().at(name);
    // A grey colour table (entry i is i, i, i), built once and reused on every iteration.
    ColorMapObject* map = GifMakeMapObject(256, nullptr);
    for (int i = 0; i < 256; ++i) map->Colors[i] = GifColorType{static_cast<GifByteType>(i), static_cast<GifByteType>(i),
                                                                static_cast<GifByteType>(i)};
    const std::string path = scratch() + "/giflib-" + name + ".gif";
    std::vector<GifPixelType> line(kWidth);
    for (auto _ : state) {
        int error = 0;
        GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
        EGifSetGifVersion(gif, false);
        EGifPutScreenDesc(gif, kWidth, kHeight, 8, 0, map);
        EGifPutImageDesc(gif, 0, 0, kWidth, kHeight, false, nullptr);
        for (unsigned y = 0; y < kHeight; ++y) {
            // Each row is copied into a line buffer because EGifPutLine takes a non-const pixel
            // pointer.
            std::memcpy(line.data(), rows.data() + size_t{y} * kWidth, kWidth);
            EGifPutLine(gif, line.data(), kWidth);
        }
        EGifCloseFile(gif, &error);
    }
    GifFreeMapObject(map);
    sizes["giflib/" + name] = file_size(path);
}

// The machine, picture and near path are set up once per run, so each iteration times only open,
// write_gif and close.
void tavro_encode(benchmark::State& state, const std::string& name) {
    const Rows& rows = pictures().at(name);
    pc::Machine machine;
    tavro::Program p(machine);
    tavro::arrange_memory(p, machine.dos().load_program("", tavro::ImageLayout::kImageParagraphs));
    // 8 bits and planes_minus_1 0: one plane holding one byte per pixel.
    const uint16_t pic = tavro::picture_new(p, kWidth, kHeight, 8, 0);
    if (pic == 0) {
        state.SkipWithError("no memory for the picture");
        return;
    }
    const tavro::Picture& r = p.near_ref<tavro::Picture>(pic);
    uint8_t* pixels = tavro::far_ptr(p, r.data, 0, uint32_t{kWidth} * kHeight);
    // Rows are stored at a stride of kWidth with the order reversed: top row y=0 lands at offset
    // 599 * 800.
    for (unsigned y = 0; y < kHeight; ++y)  // Picture line 0 is the bottom row
        std::memcpy(pixels + size_t{kHeight - 1 - y} * kWidth, rows.data() + size_t{y} * kWidth, kWidth);
    const std::string path = scratch() + "/tavro-" + name + ".gif";
    const uint16_t near_path = tavro::near_alloc_or_exit(p, static_cast<uint16_t>(path.size() + 1));
    std::memcpy(p.near_ptr(near_path, static_cast<uint32_t>(path.size() + 1)), path.c_str(), path.size() + 1);
    for (auto _ : state) {
        const uint16_t h = tavro::open_file(p, near_path, "wb");
        // A nonzero result from write_gif counts as a failure.
        if (tavro::write_gif(p, h, pic) != 0) state.SkipWithError("write_gif failed");
        tavro::close_file(p, h);
    }
    sizes["tavro/" + name] = file_size(path);
}

// Keeps the fastest repetition of each benchmark: on a shared machine the other load only
// ever adds time, so the minimum is the steadiest figure to compare.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Real and CPU times per iteration, each keyed by the function name, so all repetitions of one
    // benchmark fold into a single entry.
    std::map<std::string, double> times, cpu_times;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Only plain iteration runs are kept; aggregate rows such as the mean or median are
            // passed over.
            if (run.run_type != Run::RT_Iteration) continue;
            const std::string name = run.run_name.function_name;
            keep_min(times, name, run.GetAdjustedRealTime());
            keep_min(cpu_times, name, run.GetAdjustedCPUTime());
        }
        ConsoleReporter::ReportRuns(runs);
    }

private:
    // The first value for a name is inserted as it is; later values replace it only when smaller.
    static void keep_min(std::map<std::string, double>& m, const std::string& name, double v) {
        auto [it, fresh] = m.emplace(name, v);
        if (!fresh && v < it->second) it->second = v;
    }
};

}  // namespace

int main(int argc, char** argv) {
    for (const auto& [name, rows] : pictures()) {
        (void)rows;
        benchmark::RegisterBenchmark(("tavro/" + name).c_str(), tavro_encode, name)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("giflib/" + name).c_str(), giflib_encode, name)->Unit(benchmark::kMillisecond);
    }
    // The arguments are copied so that a default of five repetitions can go in at position 1,
    // ahead of the user's own options.
    std::vector<char*> args(argv, argv + argc);
    char repetitions[] = "--benchmark_repetitions=5";
    args.insert(args.begin() + 1, repetitions);  // an explicit option given later wins
    // Initialize takes the count by pointer and can shrink it as it consumes the options it
    // recognises.
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-8s %12s %12s %12s\n", "picture", "cpu ratio", "real ratio", "size ratio");
    for (const auto& [name, rows] : pictures()) {
        (void)rows;
        const auto ours = reporter.times.find("tavro/" + name), theirs = reporter.times.find("giflib/" + name);
        // Pictures missing from either side, for example because they were filtered out, print no
        // row.
        if (ours == reporter.times.end() || theirs == reporter.times.end()) continue;
        const std::string a = "tavro/" + name, b = "giflib/" + name;
        // Each column is tavro over giflib. For example, file sizes of 100,000 and 98,000 bytes
        // give a size ratio of 1.020, inside the 0.95 to 1.05 goal.
        std::printf("%-8s %12.3f %12.3f %12.3f\n", name.c_str(), reporter.cpu_times[a] / reporter.cpu_times[b],
                    ours->second / theirs->second,
                    static_cast<double>(sizes["tavro/" + name]) / static_cast<double>(sizes["giflib/" + name]));
    }
    std::printf("(time ratios: write_gif / EGifPutLine, goal <= 1.0; the CPU ratio is the steadier one on a busy\n"
                " machine, both include writing the file; size ratio: goal within 0.95-1.05)\n");
    benchmark::Shutdown();
    std::string cleanup = "rm -rf " + scratch();
    // The exit status reports whether removing the scratch directory succeeded.
    return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
