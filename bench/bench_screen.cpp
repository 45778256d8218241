// Screen drawing per memory layout: a full-window draw_window (the redraw after every scroll
// step) and a full-screen draw_scaled, each against a host memcpy of the same number of display
// bytes. Prints the times and the ratios; a scroll redraw should stay well inside one 60 Hz frame
// (16.7 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "viewer/program.h"
#include "viewer/control/startup.h"
#include "viewer/formats/load.h"
#include "viewer/formats/picture.h"
#include "pc/dos/dos.h"
#include "pc/machine.h"
#include "viewer/runtime/far_memory.h"
#include "viewer/screen/screen.h"
#include "viewer/video/video.h"

namespace {

// profile picks the machine's video adapter, and letter is the mode letter handed to set_mode and
// select_mode.
struct Case {
    const char* name;
    const char* profile;
    uint16_t letter;
};

// The same letter can appear under two profiles, as 'X' does, and '1', being below 'A', gets only
// a draw_window benchmark.
constexpr Case kCases[] = {
    {"cga_interleave_A", "vga", 'A'},  {"hercules_H", "hercules", 'H'}, {"incolor_N", "incolor", 'N'},
    {"planar_M", "vga", 'M'},          {"packed_L", "vga", 'L'},        {"unchained_W", "vga", 'W'},
    {"banked_S", "vesa", 'S'},         {"banked_X", "vesa", 'X'},       {"banked_planar_V", "vesa", 'V'},
    {"banked_planar_Y", "vesa", 'Y'},
    {"paradise_X", "paradise", 'X'},   {"text_1", "vga", '1'},
};

// Everything one layout needs: the machine in the mode, and a Picture filling as much of the
// screen as conventional memory allows.
struct Setup {
    explicit Setup(const Case& c) : machine(pc::MachineConfig{c.profile, true}), p(machine) {
        const uint16_t psp = machine.dos().load_program("", tavro::ImageLayout::kImageParagraphs);
        tavro::arrange_memory(p, psp);
        p.load.report_memory_failure = true;
        // Adapters must be detected before set_mode and select_mode run; the picture's size is
        // then read from the selected mode.
        tavro::detect_adapters(p);
        tavro::set_mode(p, c.letter);
        tavro::select_mode(p, c.letter);
        const tavro::CurrentMode& m = p.mode.current;
        width = p.screen.screen_right + 1u;
        // A line's pixel bits are rounded up to whole bytes, then multiplied by the plane count.
        // For example, 640 pixels at 1 bit in 4 planes give (640 + 7) / 8 * 4 = 320 bytes, and 640
        // pixels at 8 bits in one plane give 640 bytes.
        const uint32_t line_bytes = (width * m.mode_bits + 7) / 8 * (m.mode_planes_minus_1 + 1u);
        // The screen's height, capped so the picture stays within about 400,000 bytes. For
        // example, 1024 bytes a line allows at most 390 lines.
        lines = std::min<uint32_t>(p.screen.screen_top + 1u, 400000u / line_bytes);
        // The window covers exactly the picture, from the screen's origin.
        tavro::set_window(p, 0, 0, static_cast<uint16_t>(width - 1), static_cast<uint16_t>(lines - 1));
        picture = tavro::picture_new(p, static_cast<uint16_t>(width), static_cast<uint16_t>(lines), m.mode_bits,
                                     m.mode_planes_minus_1);
        // A zero picture leaves display_bytes at 0, and draw then skips the case.
        if (picture == 0) return;
        const tavro::Picture& r = p.near_ref<tavro::Picture>(picture);
        // The fill covers every paragraph of every plane, including any padding past the pixels,
        // with a pattern that varies from byte to byte.
        const uint32_t total = static_cast<uint32_t>(r.plane_paragraphs) * 16u * (r.planes_minus_1 + 1u);
        uint8_t* bytes = tavro::far_ptr(p, r.data, 0, total);
        for (uint32_t i = 0; i < total; ++i) bytes[i] = static_cast<uint8_t>(i * 37 + i / 640);
        display_bytes = line_bytes * lines;
    }

    pc::Machine machine;
    tavro::Program p;
    uint16_t picture = 0;
    uint32_t width = 0, lines = 0, display_bytes = 0;
};

double memcpy_seconds(uint32_t bytes) {
    // The static 4 MiB buffers are shared by every call, so bytes must stay at most 4 MiB minus 7.
    static std::vector<uint8_t> from(4 << 20, 1), to(4 << 20);
    const auto start = std::chrono::steady_clock::now();
    constexpr int kRounds = 50;
    for (int i = 0; i < kRounds; ++i) {
        // The source offset moves through 0 to 7, which varies its alignment from one round to the
        // next.
        std::memcpy(to.data(), from.data() + (i & 7), bytes);
        benchmark::DoNotOptimize(to.data());
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kRounds;
}

void draw(benchmark::State& state, const Case& c, bool scaled) {
    Setup s(c);
    if (s.picture == 0) {
        state.SkipWithError("picture does not fit");
        return;
    }
    tavro::Program& p = s.p;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // Pushes a full-screen window, puts the draw origin at its bottom left, scales the whole
        // picture to the window's right and top, then pops the window back to the picture's
        // window.
        if (scaled) {
            tavro::push_full_window(p);
            tavro::set_draw_origin(p, p.screen.window_left, p.screen.window_bottom);
            tavro::draw_scaled(p, s.picture, 0, 0, static_cast<uint16_t>(s.width - 1), static_cast<uint16_t>(s.lines - 1),
                               p.screen.window_right, p.screen.window_top);
            tavro::pop_window(p);
        } else {
            tavro::draw_window(p, s.picture);
        }
    }
    const double per_draw = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                            static_cast<double>(state.iterations());
    const double copy = memcpy_seconds(s.display_bytes);
    state.counters["display_bytes"] = s.display_bytes;
    state.counters["memcpy_us"] = copy * 1e6;
    state.counters["ratio_to_memcpy"] = per_draw / copy;
}

void register_all() {
    for (const Case& c : kCases) {
        // The lambda captures c by reference; c is an element of the namespace-scope kCases array,
        // so it stays valid after register_all returns.
        benchmark::RegisterBenchmark((std::string("draw_window/") + c.name).c_str(),
                                     [&c](benchmark::State& st) { draw(st, c, false); })
            ->Unit(benchmark::kMillisecond);
        // Only letter modes at 'A' or above get draw_scaled, which excludes the text mode '1';
        // each such case runs exactly 3 iterations.
        if (c.letter >= 'A')
            benchmark::RegisterBenchmark((std::string("draw_scaled/") + c.name).c_str(),
                                         [&c](benchmark::State& st) { draw(st, c, true); })
                ->Unit(benchmark::kMillisecond)
                ->Iterations(3);
    }
}

}  // namespace

int main(int argc, char** argv) {
    register_all();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
