// Rendering speed of the largest modes against a plain copy of a frame of the same size.
// Prints frames per second; the "ratio" counter is render time over memcpy time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "pc/bus.h"
#include "pc/ports.h"
#include "pc/regs.h"
#include "pc/profiles.h"
#include "pc/adapters/video_system.h"

namespace {

// bus and ports must be declared before video, which is built from both in its member initializer.
struct Rig {
    pc::MemoryBus bus;
    pc::PortRegistry ports;
    pc::video::VideoSystem video{bus, ports, *pc::video::find_profile("vesa")};
    // Resets the video system, then sets the VESA mode with AX 0x4F02 and the mode number in BX.
    explicit Rig(uint16_t vesa_mode) {
        video.reset();
        pc::Regs r;
        r.ax = 0x4F02;
        r.bx = vesa_mode;
        video.int10(r);
    }
};

// Averages 50 copies of the given size, timed on the steady clock.
double memcpy_seconds(size_t bytes) {
    std::vector<uint8_t> a(bytes, 1), b(bytes);
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 50; ++i) {
        std::memcpy(b.data(), a.data(), bytes);
        benchmark::DoNotOptimize(b.data());
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / 50;
}

void render_mode(benchmark::State& state, uint16_t mode) {
    Rig rig(mode);
    pc::video::Frame f;
    // The time is measured over the whole loop with the steady clock. max(…, 1) avoids a division
    // by zero when no iteration ran.
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        rig.video.render(f);
        benchmark::DoNotOptimize(f.rgb.data());
    }
    const double per_frame = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() /
                             static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    // The frame's RGB size comes from the last render, so the copy moves exactly one frame's worth
    // of bytes.
    const double copy = memcpy_seconds(f.rgb.size());
    state.counters["fps"] = 1.0 / per_frame;
    // For example, a ratio of 4 means one render costs as much as four memcpys of the frame.
    state.counters["ratio_to_memcpy"] = per_frame / copy;
}

void BM_Render1280x1024x256(benchmark::State& s) { render_mode(s, 0x107); }
void BM_Render1280x1024x16(benchmark::State& s) { render_mode(s, 0x106); }
void BM_Render640x480x256(benchmark::State& s) { render_mode(s, 0x101); }

}  // namespace

BENCHMARK(BM_Render1280x1024x256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render1280x1024x16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render640x480x256)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
