// Drawing a graphics frame in a terminal as the terminal frontend does: libchafa turns the
// 640x480 frame into half blocks for an 80x24 terminal, then the cells become escape sequences.
// The counter frame_budget is the share of a 60 Hz frame one drawing takes: below 1 the terminal
// frontend could keep up with 60 frames a second (it draws half blocks at most 20 a second).
// bytes_per_frame is what one frame costs on the line.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "host/frontends/terminal/terminal_render.h"
#include "pc/adapters/video_system.h"

namespace {

constexpr double kFrameSeconds = 1.0 / 60.0;

pc::video::Frame test_frame(int shift) {
    pc::video::Frame f;
    f.width = 640;
    f.height = 480;
    f.rgb.resize(640u * 480 * 3);
    // Smooth ramps with some detail: neither a flat area chafa settles at once nor pure noise.
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            uint8_t* p = &f.rgb[(static_cast<size_t>(y) * 640 + x) * 3];
            p[0] = static_cast<uint8_t>((x + shift) * 255 / 640);
            p[1] = static_cast<uint8_t>(y * 255 / 480);
            p[2] = static_cast<uint8_t>(((x / 16 + y / 16) & 1) ? 200 : 40);
        }
    return f;
}

void report(benchmark::State& state, size_t bytes) {
    state.counters["frame_budget"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kFrameSeconds,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["bytes_per_frame"] = static_cast<double>(bytes);
}

// Every frame drawn on a blank terminal (the first frame, or after a resize).
void BM_HalfBlocks640x480To80x24(benchmark::State& state) {
    const auto depth = state.range(0) ? host::term::ColourDepth::kTrueColour : host::term::ColourDepth::k256;
    host::term::PictureRenderer renderer(host::term::PixelMode::kSymbols, depth, nullptr);
    const pc::video::Frame frame = test_frame(0);
    const host::term::Area area = host::term::fit_picture(80, 24, 0, 0, 4, 3);
    host::term::Grid next, shown;
    std::string out;
    for (auto _ : state) {
        next.reset(80, 24);
        renderer.to_grid(frame, area, next);
        out.clear();
        host::term::paint(next, shown, true, out);
        benchmark::DoNotOptimize(out.data());
    }
    report(state, out.size());
}
BENCHMARK(BM_HalfBlocks640x480To80x24)->Arg(0)->Arg(1)->ArgNames({"truecolor"})->Unit(benchmark::kMillisecond)->UseRealTime();

// A picture that keeps changing (two frames in turn), drawn over the previous one.
void BM_HalfBlocksChangingFrame(benchmark::State& state) {
    host::term::PictureRenderer renderer(host::term::PixelMode::kSymbols, host::term::ColourDepth::kTrueColour,
                                         nullptr);
    const pc::video::Frame frames[2] = {test_frame(0), test_frame(40)};
    const host::term::Area area = host::term::fit_picture(80, 24, 0, 0, 4, 3);
    host::term::Grid next, shown;
    std::string out;
    size_t bytes = 0;
    int i = 0;
    for (auto _ : state) {
        next.reset(80, 24);
        renderer.to_grid(frames[i ^= 1], area, next);
        out.clear();
        host::term::paint(next, shown, false, out);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    report(state, bytes);
}
BENCHMARK(BM_HalfBlocksChangingFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
