// Presenting a frame as the window does (texture upload, nearest-neighbour scaling into the
// window's pixels) with SDL's software renderer, which is what runs where no GPU is. The
// counter frame_budget is the share of a 60 Hz frame one present takes: below 1 the window
// keeps up with the program at its 60-a-second cap (Google Benchmark prints the ratio with an "s"
// suffix, the unit of an inverted rate).
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "host/frontends/window/window_layout.h"
#include "pc/machine.h"
#include "pc/regs.h"
#include "pc/adapters/video_system.h"

namespace {

constexpr double kFrameSeconds = 1.0 / 60.0;

struct Target {
    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    Target(int window_w, int window_h, int frame_w, int frame_h) {
        surface = SDL_CreateRGBSurfaceWithFormat(0, window_w, window_h, 32, SDL_PIXELFORMAT_XRGB8888);
        renderer = SDL_CreateSoftwareRenderer(surface);
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, frame_w, frame_h);
    }
    ~Target() {
        SDL_DestroyTexture(texture);
        SDL_DestroyRenderer(renderer);
        SDL_FreeSurface(surface);
    }
    void present(const std::vector<uint8_t>& rgb, int frame_w, int frame_h) {
        SDL_UpdateTexture(texture, nullptr, rgb.data(), frame_w * 3);
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        const host::Placement p =
            host::fit(host::aspect_size(frame_w, frame_h, 4, 3), {surface->w, surface->h});
        const SDL_Rect dst{p.x, p.y, p.width, p.height};
        SDL_RenderCopy(renderer, texture, nullptr, &dst);
        SDL_RenderPresent(renderer);
    }
};

void report(benchmark::State& state) {
    state.counters["frame_budget"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kFrameSeconds,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// 640x480 scaled twice into a 1280x960 window.
void BM_Present640x480(benchmark::State& state) {
    const int w = 640, h = 480;
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7);
    Target target(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), w, h);
    for (auto _ : state) target.present(rgb, w, h);
    report(state);
}
BENCHMARK(BM_Present640x480)->Args({1280, 960})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole step of a poll that finds a new screen: render the machine's 640x480x256 frame, then
// present it.
void BM_RenderAndPresent640x480(benchmark::State& state) {
    pc::Machine machine(pc::MachineConfig{"vesa", true});
    pc::Regs r;
    r.ax = 0x4F02;
    r.bx = 0x0101;
    machine.int10(r);
    for (uint32_t i = 0; i < 0x10000; ++i) machine.poke8(0xA000, static_cast<uint16_t>(i), static_cast<uint8_t>(i));
    pc::video::Frame frame;
    machine.video().render(frame);
    Target target(1280, 960, frame.width, frame.height);
    for (auto _ : state) {
        machine.video().render(frame);
        target.present(frame.rgb, frame.width, frame.height);
    }
    report(state);
}
BENCHMARK(BM_RenderAndPresent640x480)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    SDL_SetMainReady();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
