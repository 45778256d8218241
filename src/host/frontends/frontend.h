// Frontends: how the machine's screen reaches the Linux user, and keys reach the machine.
#pragma once
#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "host/close_request.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/timer.h"

namespace host {

class Frontend : public pc::Host {
public:
    // The program has ended: last frame out, window closed.
    virtual void finish() {}
    // A SIGTERM (or the frontend's own close) asked the run to end.
    bool closing() const override { return close_requested(); }
};

// How long a frontend may sleep while the program waits, unless a key or an event comes first;
// nothing when it may sleep until then. Waiting for a key, that is until a scripted key falls
// due, if one is timed. In a timed wait (a slide show's pause), also no later than the end the
// program announced for it (the program then sees its time has come at its next look at the
// clock), or a hundredth of a second, the finest wait the program makes, when it announced none.
// Rounded up to whole milliseconds, so that a sleep is never cut short into a busy loop.
inline std::optional<std::chrono::milliseconds> wait_sleep_limit(pc::Machine& machine) {
    static constexpr uint64_t kLongest = 60'000;  // a bound on one sleep, whatever the wait says
    const auto to_ms = [](uint64_t counts) {
        return std::chrono::milliseconds(std::min<uint64_t>((counts * 1000 + pc::kPitHz - 1) / pc::kPitHz, kLongest));
    };
    std::optional<std::chrono::milliseconds> limit;
    if (const auto key = machine.keyboard().counts_to_scripted_key()) limit = to_ms(*key);
    if (!machine.keyboard().waiting()) {
        const auto left = machine.timer().counts_to_wait_end();
        const auto wait = left ? to_ms(*left) : std::chrono::milliseconds(10);
        limit = limit ? std::min(*limit, wait) : wait;
    }
    return limit;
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
