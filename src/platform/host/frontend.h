// Frontends: how the machine's screen reaches the Linux user, and keys reach the machine.
#pragma once
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "platform/host/close_request.h"
#include "platform/pc/machine.h"
#include "platform/pc/timer.h"

namespace host {

class Frontend : public pc::Host {
public:
    // The program has ended: last frame out, window closed.
    virtual void finish() {}
    // A SIGTERM (or the frontend's own close) asked the run to end.
    bool closing() const override { return close_requested(); }
};

// How long a frontend may sleep while the program waits for a key or a time (a slide show's
// pause), unless a key or an event comes first: to the end of the wait the program announced,
// rounded up (the program then sees its time has come at its next look at the clock), or a
// hundredth of a second (the finest wait the program makes) when it announced none.
inline std::chrono::milliseconds timed_wait_sleep(pc::Machine& machine) {
    constexpr int64_t kLongest = 60'000;  // a bound on one sleep, whatever the wait says
    const auto left = machine.timer().counts_to_wait_end();
    if (!left) return std::chrono::milliseconds(10);
    const uint64_t ms = (*left * 1000 + pc::kPitHz - 1) / pc::kPitHz;
    return std::chrono::milliseconds(std::min<uint64_t>(ms, kLongest));
}

struct WindowOptions {
    int scale = 0;  // 0 = fit to the desktop
    bool fullscreen = false;
};

// No display. With a snapshot folder, every new frame seen at a keyboard poll is written there
// as NNNN.png (and NNNN.txt beside text-mode frames).
std::unique_ptr<Frontend> make_headless_frontend(pc::Machine& machine, const std::string& snapshot_dir);

// An SDL2 window; nullptr (with a one-line reason in `error`) when no window can be opened.
std::unique_ptr<Frontend> make_window_frontend(pc::Machine& machine, const WindowOptions& options,
                                               const std::string& snapshot_dir, std::string& error);

// How the terminal frontend shows graphics modes: as libchafa finds the terminal in the
// environment, or as asked (--term=symbols|sixel|kitty|iterm).
enum class TerminalImages { kDetect, kSymbols, kSixel, kKitty, kIterm };

struct TerminalOptions {
    TerminalImages images = TerminalImages::kDetect;
    int input_fd = 0;
    int output_fd = 1;
};

// The screen drawn in the text terminal on standard input and output, keys read from it; nullptr
// (with a one-line reason in `error`) when they are not a terminal. The terminal is given back as
// it was when the frontend finishes, on SIGINT/SIGTERM/SIGHUP/SIGQUIT and around Ctrl+Z; what the
// program writes to standard output meanwhile is kept and printed once the terminal is back.
std::unique_ptr<Frontend> make_terminal_frontend(pc::Machine& machine, const TerminalOptions& options,
                                                 const std::string& snapshot_dir, std::string& error);

}  // namespace host
