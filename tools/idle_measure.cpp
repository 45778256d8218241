// Measures what a viewer waiting costs: a loop that polls the keyboard BIOS as the viewer's key
// reading does (a wait with no deadline), then one that polls keyboard and timer in turn as a
// slide show's /w pause does (a timed wait, announced to the machine as the program does). Each runs for three seconds in a child process and
// the parent reads the child's CPU time and context switches (wakeups) from /proc. With a
// display (DISPLAY or WAYLAND_DISPLAY, e.g. under xvfb-run) the real window frontend is the
// host; otherwise a stand-in that sleeps as the window does (until a key, or the wait's end).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "host/frontends/frontend.h"
#include "pc/keyboard.h"
#include "pc/machine.h"

namespace {

class SleepingHost final : public host::Frontend {
public:
    explicit SleepingHost(pc::Machine& m) : machine_(m) {}
    void poll(bool waiting) override {
        if (!waiting) return;
        if (const auto limit = host::wait_sleep_limit(machine_)) std::this_thread::sleep_for(*limit);
        else ::pause();  // until a signal: nobody types here
    }
    bool interactive() const override { return true; }

private:
    pc::Machine& machine_;
};

// `with_timer`: read the timer between keyboard polls, as a timed wait does.
[[noreturn]] void wait_loop(bool with_timer) {
    pc::MachineConfig config;
    config.virtual_clock = false;
    pc::Machine m(config);
    std::unique_ptr<host::Frontend> frontend;
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    std::string error;
    if ((display && *display) || (wayland && *wayland))
        frontend = host::make_window_frontend(m, host::WindowOptions{}, "", error);
    if (!frontend) frontend = std::make_unique<SleepingHost>(m);
    m.set_host(frontend.get());
    const uint64_t end = m.timer().clock().peek() + 60ull * pc::kPitHz;  // a minute's pause
    for (;;) {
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
            const uint64_t now = m.timer().clock().peek();
            if (now < end) m.expect_wait(end - now);
        }
    }
}

// CPU clock ticks and context switches of all the process's threads.
void sample(pid_t pid, long& ticks, long& switches) {
    ticks = switches = 0;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 15 && rest >> field; ++i)
        if (i == 14 || i == 15) ticks += std::stol(field);
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.find("ctxt_switches:") != std::string::npos) switches += std::stol(line.substr(line.find(':') + 1));
}

void measure(const char* label, bool with_timer) {
    const pid_t child = ::fork();
    if (child == 0) wait_loop(with_timer);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));  // started and settled
    long t0, s0, t1, s1;
    sample(child, t0, s0);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    sample(child, t1, s1);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    const double hz = static_cast<double>(::sysconf(_SC_CLK_TCK));
    std::printf("%s: %.1f%% of one core, %.1f wakeups a second\n", label, 100.0 * (t1 - t0) / hz / 3.0,
                (s1 - s0) / 3.0);
}

}  // namespace

int main() {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const bool window = (display && *display) || (wayland && *wayland);
    std::printf("host: %s\n", window ? "window frontend" : "stand-in sleeping as the window does");
    measure("waiting for a key (3 s)", false);
    measure("timed wait, keyboard and timer polled (3 s)", true);
    return 0;
}
