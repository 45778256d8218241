// Measures what a viewer waiting for a key costs: a loop that polls the keyboard BIOS as the
// viewer's key reading does, for three seconds, then the same with a timed wait (keyboard and
// timer polled in turn, as a slide show's /w pause does). Prints the CPU time used in percent
// of one core. With a display (DISPLAY or WAYLAND_DISPLAY, e.g. under xvfb-run) the real window
// frontend is the host; otherwise a stand-in that sleeps as the window does when polled idle.
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "platform/host/frontend.h"
#include "platform/pc/machine.h"

namespace {

class SleepingHost final : public host::Frontend {
public:
    void poll(bool waiting) override {
        if (waiting) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    bool interactive() const override { return true; }
};

double cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// `with_timer`: read the timer between keyboard polls, as a timed wait does.
double measure(pc::Machine& m, bool with_timer, double seconds) {
    const auto wall_start = std::chrono::steady_clock::now();
    const double cpu_start = cpu_seconds();
    uint64_t polls = 0;
    while (std::chrono::steady_clock::now() - wall_start < std::chrono::duration<double>(seconds)) {
        m.disable_interrupts();
        const bool key = m.peek16(0x40, 0x1A) != m.peek16(0x40, 0x1C);
        m.enable_interrupts();
        if (key) {
            pc::Regs r;
            m.int16(r);  // take it, as the viewer would
        }
        if (with_timer) {
            m.disable_interrupts();
            m.out8(0x43, 0x04);
            m.in8(0x40);
            m.in8(0x40);
            m.peek16(0x40, 0x6C);
            m.peek16(0x40, 0x6E);
            m.enable_interrupts();
        }
        ++polls;
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    std::printf("  %llu polls\n", static_cast<unsigned long long>(polls));
    return 100.0 * (cpu_seconds() - cpu_start) / wall;
}

}  // namespace

int main() {
    pc::MachineConfig config;
    config.virtual_clock = false;
    pc::Machine machine(config);
    std::unique_ptr<host::Frontend> frontend;
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    std::string error;
    if ((display && *display) || (wayland && *wayland))
        frontend = host::make_window_frontend(machine, host::WindowOptions{}, "", error);
    const bool window = frontend != nullptr;
    if (!frontend) frontend = std::make_unique<SleepingHost>();
    machine.set_host(frontend.get());
    std::printf("host: %s\n", window ? "window frontend" : "stand-in sleeping 10 ms per idle poll");

    std::printf("waiting for a key (3 s):\n");
    const double idle = measure(machine, false, 3.0);
    std::printf("  CPU use: %.1f%% of one core\n", idle);
    std::printf("timed wait, keyboard and timer polled (3 s):\n");
    const double timed = measure(machine, true, 3.0);
    std::printf("  CPU use: %.1f%% of one core\n", timed);
    frontend->finish();
    machine.set_host(nullptr);
    return 0;
}
