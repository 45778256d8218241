/*
 * Turns the process's arguments into launcher options, picks a display (window, terminal or none),
 * builds the emulated machine with a frontend, runs the program image's entry and returns its exit
 * code. The launcher's own errors print "tavro: ..." on standard error and give exit code 2. The
 * order matters: options are read before anything is built, and the snapshot folder exists before
 * any frontend is made. The host is set on the machine before the program loads. After the entry
 * ends, the console is flushed before the frontend finishes and is detached.
 */
#include "platform/host/launcher.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/host/close_request.h"
#include "platform/host/frontend.h"
#include "platform/host/frontend_modules.h"
#include "platform/host/options.h"
#include "platform/pc/dos.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/timer.h"

namespace host {

namespace {

// Writes all of `text` to `fd`, retrying a write cut short by a signal; on any other error, or a
// write of zero bytes, it gives up silently with the rest unwritten.
void say(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

int launcher_error(const std::string& message) {
    say(2, "tavro: " + message + "\n");
    return 2;
}

// Works like mkdir -p: at each '/' after the first character, and at the end, the prefix so far is
// created, an existing one being fine. E.g. "a/b/c" makes "a", "a/b", then "a/b/c". The final stat
// decides success, so a path that exists as a plain file gives false.
bool make_folder(const std::string& dir) {
    std::string path;
    for (size_t i = 0; i <= dir.size(); ++i) {
        if (i == dir.size() || (dir[i] == '/' && i > 0)) {
            path = dir.substr(0, i);
            if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return false;
        }
    }
    struct stat st{};
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A variable that is set but empty counts as no display.
bool have_display() {
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

bool have_terminal() { return ::isatty(0) && ::isatty(1); }

}  // namespace

int run(int argc, char** argv, const ProgramImage& image) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    LaunchOptions options;
    std::string error;
    if (!parse_command_line(args, options, error)) return launcher_error(error);
    if (options.help) {
        say(1, usage_text());
        return 0;
    }
    if (options.version) {
        say(1, std::string(image.version_line) + "\n");
        return 0;
    }

    bool window = false;
    bool terminal = false;
    if (options.display == DisplayChoice::kWindow) {
        if (!have_display()) return launcher_error("--display=window needs a display (DISPLAY or WAYLAND_DISPLAY is not set)");
        window = true;
    } else if (options.display == DisplayChoice::kTerminal) {
        if (!have_terminal()) return launcher_error("--display=terminal needs standard input and output to be a terminal");
        terminal = true;
    } else if (options.display == DisplayChoice::kDefault) {
        // Default: a window when a display is advertised, else the terminal when there is one;
        // kNone leaves both false.
        window = have_display();
        terminal = !window && have_terminal();
        if (!window && !terminal && options.snapshot_dir.empty())
            say(2, "tavro: no display; running without a window (--snapshot=DIR saves the screens)\n");
    }
    if (!options.snapshot_dir.empty() && !make_folder(options.snapshot_dir))
        return launcher_error("cannot create the snapshot folder " + options.snapshot_dir);

    // SIGTERM asks the program to end, in every display mode (the frontends add their own ways).
    watch_close_signals();
    pc::MachineConfig config;
    config.profile = options.machine;
    // A headless run gets a virtual clock from the start; a frontend that fails to load below is
    // given one afterwards, since the machine was built for a real clock.
    config.virtual_clock = !window && !terminal;
    pc::Machine machine(config);

    std::unique_ptr<Frontend> frontend;
    if (window) {
        WindowOptions wo;
        wo.scale = options.scale;
        wo.fullscreen = options.fullscreen;
        frontend = load_window_frontend(machine, wo, options.snapshot_dir, error);
        if (!frontend) {
            // Only a window asked for by name makes a failure fatal; the default choice falls back
            // to running headless.
            if (options.display == DisplayChoice::kWindow) return launcher_error("cannot open a window: " + error);
            say(2, "tavro: cannot open a window (" + error + "); running without one\n");
            // Without a window nobody watches the clock: waits end at once, as in any headless run.
            machine.timer().set_clock(std::make_unique<pc::VirtualClock>(pc::Timer::kVirtualStartCounts));
        }
    }
    // `window` and `terminal` are never both true, so at most one of these blocks loads a
    // frontend.
    if (terminal) {
        TerminalOptions to;
        to.images = options.term;
        frontend = load_terminal_frontend(machine, to, options.snapshot_dir, error);
        if (!frontend) {
            if (options.display == DisplayChoice::kTerminal) return launcher_error("cannot use the terminal: " + error);
            say(2, "tavro: cannot use the terminal (" + error + "); running without it\n");
            machine.timer().set_clock(std::make_unique<pc::VirtualClock>(pc::Timer::kVirtualStartCounts));
        }
    }
    // The headless frontend still receives the snapshot folder.
    if (!frontend) frontend = make_headless_frontend(machine, options.snapshot_dir);
    machine.set_host(frontend.get());
    machine.keyboard().set_script(options.keys);

    const uint16_t psp = machine.dos().load_program(options.tail, image.image_paragraphs);
    int code = 0;
    try {
        // The entry ends by throwing ProgramTerminated with the exit code; if it returns instead,
        // or there is no entry, the code stays 0.
        if (image.entry) image.entry(machine, psp);
    } catch (const pc::ProgramTerminated& end) {
        code = end.exit_code;
    }
    close_settled();
    machine.dos().flush_console();
    std::fflush(nullptr);
    frontend->finish();
    // `frontend` is declared after `machine`, so it is destroyed first; detaching it here keeps
    // the machine from pointing at a destroyed frontend.
    machine.set_host(nullptr);
    return code;
}

}  // namespace host
