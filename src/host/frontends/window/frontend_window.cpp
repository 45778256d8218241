// The window frontend (SDL2).
//
// The program drives everything: each time it polls the keyboard or reads the timer the machine
// calls poll(). There the window pumps host events (keys become BIOS keys in the machine's
// buffer, hotkeys act on the window) and shows the machine's screen again when its generation
// moved, at most about 60 times a second while the program works. When the program waits for a
// key with no deadline (the keyboard says so: polls with nothing, not even a timer read, in
// between) the window sleeps in SDL_WaitEvent until something happens; in a timed wait (a slide
// show's pause) until the time the program announced for the wait is up, or a key comes.
//
// One scaled frame is all a viewer draws, so the window has no GPU renderer: the frame is scaled
// into the window's own surface (shared memory with the X server) and handed over with
// SDL_UpdateWindowSurface. That spares the start-up of an OpenGL stack and its memory. The
// window stays hidden until the program shows a graphics screen, waits, or has worked for
// 150 ms, so a picture named on the command line appears at once in its own mode's size.
//
// The frame is drawn at its intended aspect (Frame::aspect), scaled by whole multiples in a
// window of our sizing or full screen, or filling a window the user sized by hand,
// nearest-neighbour, centred with black borders.
#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <dlfcn.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/close_request.h"
#include "host/frontends/frontend.h"
#include "host/frontends/window/window_keys.h"
#include "host/keymap.h"
#include "host/output/snapshot.h"
#include "host/frontends/window/window_layout.h"
#include "pc/dos/dos.h"
#include "pc/keyboard.h"
#include "pc/adapters/video_system.h"

namespace host {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kFrameInterval = std::chrono::microseconds(16'667);
constexpr auto kPumpInterval = std::chrono::milliseconds(4);
constexpr auto kShowTextAfter = std::chrono::milliseconds(150);  // the program's waits count in hundredths of a second

bool env_set(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0';
}

// SDL wakes its SDL_WaitEvent with an X client message sent to the window over a second
// connection to the server, whenever an event is added while it may be waiting (from the waker
// thread below, and in SDL 2.26 also from its own pump, for a key that comes in as the run ends).
// Nothing orders that connection's requests with the window's own: the server may take the
// message after the window's connection has destroyed the window, and Xlib's default answer to
// the BadWindow that follows is to end the process with status 1. A wake-up for a window that is
// gone has nothing left to wake, so that one error is let pass; every other goes on to the
// handler that was there.
using XErrorHandlerFn = int (*)(Display*, XErrorEvent*);
XErrorHandlerFn g_previous_x_error = nullptr;

int on_x_error(Display* display, XErrorEvent* e) {
    if (e->error_code == BadWindow && e->request_code == X_SendEvent) return 0;
    return g_previous_x_error != nullptr ? g_previous_x_error(display, e) : 0;
}

// Before SDL starts on X11: SDL chains its own handler to the one it finds and puts that one
// back when it closes its connections, which is when such an error is read. Loads the same Xlib
// SDL is about to load, and keeps it.
void let_late_wakeups_pass() {
    static void* xlib = nullptr;
    if (xlib != nullptr) return;
    xlib = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (xlib == nullptr) return;  // SDL cannot start on X11 either, and says why
    using SetHandler = XErrorHandlerFn (*)(XErrorHandlerFn);
    if (const auto set = reinterpret_cast<SetHandler>(::dlsym(xlib, "XSetErrorHandler"))) {
        const XErrorHandlerFn previous = set(on_x_error);
        if (previous != on_x_error) g_previous_x_error = previous;
    }
}

// Colours of the standard BIOS and VESA graphics modes, known by the mode byte at 0040:0049 and
// the frame's size; 0 when unknown.
int standard_colours(uint8_t mode, const pc::video::Frame& f) {
    struct Mode {
        uint8_t number;
        uint16_t width, height;
        int colours;
    };
    static constexpr Mode kModes[] = {
        {0x04, 320, 200, 4},  {0x05, 320, 200, 4},  {0x06, 640, 200, 2},  {0x0D, 320, 200, 16},
        {0x0E, 640, 200, 16}, {0x0F, 640, 350, 2},  {0x10, 640, 350, 16}, {0x11, 640, 480, 2},
        {0x12, 640, 480, 16}, {0x13, 320, 200, 256},
        // the numbers the VESA BIOS keeps there for its modes 100h-107h
        {0x61, 640, 400, 256}, {0x62, 640, 480, 256}, {0x6A, 800, 600, 16}, {0x63, 800, 600, 256},
        {0x64, 1024, 768, 16}, {0x65, 1024, 768, 256}, {0x66, 1280, 1024, 16}, {0x67, 1280, 1024, 256},
    };
    for (const Mode& m : kModes)
        if (m.number == mode && m.width == f.width && m.height == f.height) return m.colours;
    return 0;
}

std::string leaf_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A folder as the user would write it: absolute, the home folder as ~.
std::string folder_for_title(const std::string& folder) {
    std::string path = folder;
    if (char* real = ::realpath(folder.c_str(), nullptr)) {
        path = real;
        std::free(real);
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0' && std::strcmp(home, "/") != 0) {
        const std::string h(home);
        if (path == h) return "~";
        if (path.size() > h.size() && path.compare(0, h.size(), h) == 0 && path[h.size()] == '/')
            return path.substr(h.size()).insert(0, 1, '~');
    }
    return path;
}

// Nearest-neighbour scaling of an RGB24 frame into a rectangle of a 32-bit surface.
void scale_into(const pc::video::Frame& f, SDL_Surface* s, const Placement& p) {
    if (p.width <= 0 || p.height <= 0 || f.width == 0 || f.height == 0) return;
    const SDL_PixelFormat* fmt = s->format;
    std::vector<uint32_t> xmap(static_cast<size_t>(p.width));
    for (int x = 0; x < p.width; ++x)
        xmap[x] = static_cast<uint32_t>((2 * static_cast<int64_t>(x) + 1) * f.width / (2 * p.width)) * 3;
    const uint32_t alpha = fmt->Amask;
    int previous = -1;
    uint8_t* base = static_cast<uint8_t*>(s->pixels) + static_cast<size_t>(p.y) * s->pitch + static_cast<size_t>(p.x) * 4;
    for (int y = 0; y < p.height; ++y) {
        const int sy = static_cast<int>((2 * static_cast<int64_t>(y) + 1) * f.height / (2 * p.height));
        uint32_t* row = reinterpret_cast<uint32_t*>(base + static_cast<size_t>(y) * s->pitch);
        if (sy == previous) {
            std::memcpy(row, base + static_cast<size_t>(y - 1) * s->pitch, static_cast<size_t>(p.width) * 4);
            continue;
        }
        previous = sy;
        const uint8_t* src = f.rgb.data() + static_cast<size_t>(sy) * f.width * 3;
        for (int x = 0; x < p.width; ++x) {
            const uint8_t* c = src + xmap[x];
            row[x] = (static_cast<uint32_t>(c[0]) << fmt->Rshift) | (static_cast<uint32_t>(c[1]) << fmt->Gshift) |
                     (static_cast<uint32_t>(c[2]) << fmt->Bshift) | alpha;
        }
    }
}

class Window final : public Frontend {
public:
    Window(pc::Machine& machine, const WindowOptions& options, const std::string& snapshot_dir)
        : machine_(machine), options_(options), fullscreen_(options.fullscreen) {
        if (!snapshot_dir.empty()) series_.emplace(snapshot_dir);
        report_first_picture_ = env_set("TAVRO_REPORT_FIRST_PICTURE");
    }

    ~Window() override { close_sdl(); }

    bool open(std::string& error) {
        // The driver is named outright: a user's SDL_VIDEODRIVER or SDL's own fallback list must
        // never put the viewer on a display nobody sees.
        const char* driver = env_set("DISPLAY") ? "x11" : env_set("WAYLAND_DISPLAY") ? "wayland" : nullptr;
        if (driver == nullptr) {
            error = "no display to open a window on (neither DISPLAY nor WAYLAND_DISPLAY is set)";
            return false;
        }
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, driver, SDL_HINT_OVERRIDE);
        if (driver[0] == 'x') let_late_wakeups_pass();
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // The window's surface is drawn into directly: no renderer behind it.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        // A picture left on screen does not keep the desktop awake.
        SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
        // Without a session bus (a bare X server, ssh -X) SDL's input-method set-up would have
        // D-Bus autolaunch one, a fork and exec that cost more than the rest of opening the
        // window and leaves a daemon behind. A viewer reads keys by scancode and needs no bus.
        // Likewise its X input method is opened in the user's locale, which for a UTF-8 locale
        // means reading and parsing the whole compose table: the C locale's is empty.
        const bool no_bus = !env_set("DBUS_SESSION_BUS_ADDRESS");
        if (no_bus) ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
        const char* lc_all = std::getenv("LC_ALL");
        const std::optional<std::string> saved_lc_all =
            lc_all != nullptr ? std::optional<std::string>(lc_all) : std::nullopt;
        ::setenv("LC_ALL", "C", 1);
        const int started = SDL_InitSubSystem(SDL_INIT_VIDEO);
        if (saved_lc_all) ::setenv("LC_ALL", saved_lc_all->c_str(), 1);
        else ::unsetenv("LC_ALL");
        if (no_bus) ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        if (started != 0) {
            const char* name = std::getenv(driver[0] == 'x' ? "DISPLAY" : "WAYLAND_DISPLAY");
            error = std::string(driver) + " display " + name + ": " + SDL_GetError();
            return false;
        }
        sdl_started_ = true;

        machine_.video().render(frame_);
        corrected_ = corrected_of(frame_);
        int reduced = 0;
        const Extent size = window_size(corrected_, options_.scale, desktop(), &reduced);
        if (reduced > 0)
            std::fprintf(stderr, "tavro: --scale=%d does not fit the desktop; using --scale=%d\n", options_.scale,
                         reduced);
        // Hidden until there is something worth showing (see present()).
        Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN;
        if (fullscreen_) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        window_ = SDL_CreateWindow("TAVRO", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.width,
                                   size.height, flags);
        if (window_ == nullptr) {
            error = std::string("cannot create a window: ") + SDL_GetError();
            return false;
        }
        requested_ = size;
        SDL_StopTextInput();  // keys come by scancode; no input method in between
        wake_event_ = SDL_RegisterEvents(1);
        start_waker();
        generation_ = machine_.video().generation();
        have_frame_ = frame_.width > 0;
        dirty_ = true;  // shown at the first presentation
        opened_ = Clock::now();
        return true;
    }

    bool interactive() const override { return !closed_ && !close_requested(); }
    bool closing() const override { return closed_ || close_requested(); }

    void poll(bool waiting) override {
        if (closed_) return;
        if (close_requested()) {
            close_window();
            return;
        }
        const auto now = Clock::now();
        if (machine_.video().generation() != generation_) dirty_ = true;
        // Polls come thousands of times a second while the program works; the host's event
        // queue does not need looking at that often.
        if (!waiting && now - last_pump_ < kPumpInterval) return;
        last_pump_ = now;
        const bool had_event = pump();
        if (closed_) return;
        // A program that waits has finished drawing: show it now rather than at the next frame.
        if (dirty_ && (waiting || now - last_present_ >= kFrameInterval)) present(now, waiting);
        // A key already in the ring is the program's to take first.
        if (!waiting || had_event || !machine_.keyboard().empty()) return;
        SDL_Event e;
        if (const auto limit = wait_sleep_limit(machine_)) {
            if (SDL_WaitEventTimeout(&e, static_cast<int>(limit->count()))) handle(e);
        } else if (SDL_WaitEvent(&e)) {
            // Nothing to do until the user (or the desktop) does something.
            handle(e);
        }
        if (closed_) return;
        if (machine_.video().generation() != generation_) dirty_ = true;
        if (dirty_) present(Clock::now(), true);
    }

    void finish() override {
        if (series_ && !series_failed_ && sdl_started_) {
            pc::video::Frame last;
            machine_.video().render(last);
            auto_save(last);
        }
        close_sdl();
    }

private:
    static Extent corrected_of(const pc::video::Frame& f) {
        return aspect_size(f.width, f.height, f.aspect_x, f.aspect_y);
    }

    Rect desktop_rect() const {
        SDL_Rect r{};
        const int display = window_ != nullptr ? std::max(0, SDL_GetWindowDisplayIndex(window_)) : 0;
        if (SDL_GetDisplayUsableBounds(display, &r) == 0 && r.w > 0 && r.h > 0) return {r.x, r.y, r.w, r.h};
        return {0, 0, 1024, 768};
    }
    Extent desktop() const {
        const Rect r = desktop_rect();
        return {r.width, r.height};
    }

    // A SIGTERM while SDL sleeps: a small thread turns the close request's wake-up pipe into an
    // SDL event, so the wait ends at once.
    void start_waker() {
        const int wake_fd = close_wake_fd();
        if (wake_fd < 0 || wake_event_ == static_cast<Uint32>(-1) || ::pipe(stop_pipe_) != 0) return;
        sigset_t all, old;
        sigfillset(&all);
        ::pthread_sigmask(SIG_BLOCK, &all, &old);  // signals stay with the main thread
        const Uint32 type = wake_event_;
        const int stop_fd = stop_pipe_[0];
        waker_ = std::thread([wake_fd, stop_fd, type] {
            struct pollfd fds[2] = {{wake_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
            while (::poll(fds, 2, -1) < 0) {
            }
            if (fds[0].revents != 0 && fds[1].revents == 0) {
                SDL_Event e{};
                e.type = type;
                SDL_PushEvent(&e);
            }
        });
        ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }

    void stop_waker() {
        if (waker_.joinable()) {
            [[maybe_unused]] const ssize_t n = ::write(stop_pipe_[1], "x", 1);
            waker_.join();
        }
        for (int& fd : stop_pipe_) {
            if (fd >= 0) ::close(fd);
            fd = -1;
        }
    }

    // Returns true when at least one event came.
    bool pump() {
        bool any = false;
        SDL_Event e;
        while (!closed_ && SDL_PollEvent(&e)) {
            any = true;
            handle(e);
        }
        return any;
    }

    void handle(const SDL_Event& e) {
        if (e.type == wake_event_) {
            if (close_requested()) close_window();
            return;
        }
        switch (e.type) {
        case SDL_QUIT:
            close_window();
            break;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
            case SDL_WINDOWEVENT_CLOSE:
                close_window();
                break;
            case SDL_WINDOWEVENT_FOCUS_LOST:
                keys_.release_all();
                break;
            case SDL_WINDOWEVENT_RESIZED:
                if (!fullscreen_ && (e.window.data1 != requested_.width || e.window.data2 != requested_.height))
                    user_sized_ = true;
                draw();
                break;
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                draw();
                break;
            case SDL_WINDOWEVENT_EXPOSED:
                if (SDL_UpdateWindowSurface(window_) != 0) draw();
                break;
            default:
                break;
            }
            break;
        case SDL_KEYDOWN: {
            const Key pressed = key_from_sdl(e.key.keysym.scancode);
            const auto key = keys_.key_down(pressed, (e.key.keysym.mod & KMOD_CAPS) != 0,
                                            (e.key.keysym.mod & KMOD_NUM) != 0);
            const KeyMods mods = keys_.mods();
            if (mods.alt && (pressed == Key::kReturn || pressed == Key::kKpEnter)) {
                if (!e.key.repeat) toggle_fullscreen();
            } else if (mods.ctrl && pressed == Key::kF5) {
                if (!e.key.repeat) snapshot_by_hand();
            } else if (mods.ctrl && pressed == Key::kF9) {
                close_window();
            } else if (key) {
                machine_.keyboard().push(key->scan, key->character);
            }
            break;
        }
        case SDL_KEYUP:
            if (const auto key = keys_.key_up(key_from_sdl(e.key.keysym.scancode)))
                machine_.keyboard().push(key->scan, key->character);
            break;
        default:
            break;
        }
    }

    // From here on nobody types: the keyboard gives ESC at every poll until the program ends,
    // and the process is ended if it has not a second later.
    void close_window() {
        closed_ = true;
        keys_.release_all();
        // Nothing waits in SDL from here on: the waker goes first, so that the request below
        // sends no wake-up to a window about to go.
        stop_waker();
        request_close(0);
        if (window_ != nullptr) SDL_HideWindow(window_);
    }

    void toggle_fullscreen() {
        fullscreen_ = !fullscreen_;
        SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        draw();
    }

    // Ctrl+F5: into the --snapshot series when there is one, else ./tavro-snapshots/ (after the
    // numbers already there), and the path on standard error.
    void snapshot_by_hand() {
        pc::video::Frame now;
        machine_.video().render(now);
        std::string error;
        if (!series_ && !hand_series_) hand_series_.emplace("tavro-snapshots", true);
        SnapshotSeries& series = series_ ? *series_ : *hand_series_;
        if (series.save(now, error)) {
            std::string path = series.last_path();
            if (char* real = ::realpath(path.c_str(), nullptr)) {
                path = real;
                std::free(real);
            }
            std::fprintf(stderr, "tavro: snapshot written to %s\n", path.c_str());
        } else {
            std::fprintf(stderr, "tavro: snapshot: %s\n", error.c_str());
        }
    }

    void auto_save(const pc::video::Frame& f) {
        if (!series_ || series_failed_ || f.width == 0 || f.height == 0) return;
        if (saved_any_ && !frames_differ(f, last_saved_)) return;
        std::string error;
        if (!series_->save(f, error)) {
            std::fprintf(stderr, "tavro: snapshot: %s\n", error.c_str());
            series_failed_ = true;
            return;
        }
        last_saved_ = f;
        saved_any_ = true;
    }

    void present(Clock::time_point now, bool waiting) {
        generation_ = machine_.video().generation();
        machine_.video().render(frame_);
        have_frame_ = frame_.width > 0;
        last_present_ = now;
        // The window first appears with the program's first graphics screen, or with whatever
        // is there once it waits or has been busy for a moment: a picture named on the command
        // line opens the window at its own mode's size, drawn once, with no start screen before.
        if (!shown_ && frame_.text && !waiting && now - opened_ < kShowTextAfter) return;
        dirty_ = false;
        auto_save(frame_);
        const Extent corrected = corrected_of(frame_);
        if (have_frame_ && !(corrected == corrected_)) {
            corrected_ = corrected;
            // Follow the mode's size until the user has sized the window by hand, on the same
            // centre and inside the desktop.
            if (!fullscreen_ && !user_sized_) {
                requested_ = window_size(corrected_, options_.scale, desktop());
                Rect old;
                SDL_GetWindowPosition(window_, &old.x, &old.y);
                SDL_GetWindowSize(window_, &old.width, &old.height);
                const Rect placed = keep_centre(old, requested_, desktop_rect());
                SDL_SetWindowSize(window_, requested_.width, requested_.height);
                SDL_SetWindowPosition(window_, placed.x, placed.y);
            }
        }
        update_title();
        if (!shown_) {
            SDL_ShowWindow(window_);
            shown_ = true;
        }
        draw();
        if (report_first_picture_ && have_frame_ && !frame_.text) {
            report_first_picture_ = false;
            timespec ts{};
            clock_gettime(CLOCK_MONOTONIC, &ts);
            std::fprintf(stderr, "tavro: first picture at %lld.%06ld\n", static_cast<long long>(ts.tv_sec),
                         ts.tv_nsec / 1000);
        }
    }

    // "SUNSET.GIF - 320x200x256 - TAVRO" while a picture is shown, "~/pictures - TAVRO" while
    // the program lists a folder (the picker), as the emulated DOS last saw the program look;
    // after a refused Alt-D or write, what was refused and why, until the picture after it.
    void update_title() {
        const pc::Dos& dos = machine_.dos();
        std::string title;
        if (dos.searched_last() && !dos.last_search_folder().empty()) {
            if (dos.last_search_folder() != titled_folder_) {
                titled_folder_ = dos.last_search_folder();
                titled_folder_text_ = folder_for_title(titled_folder_);
            }
            title = titled_folder_text_ + " - TAVRO";
        } else if (!dos.last_read_file().empty() && have_frame_) {
            title = leaf_of(dos.last_read_file()) + " - ";
            if (frame_.text) {
                title += std::to_string(frame_.columns) + "x" + std::to_string(frame_.rows) + " text";
            } else {
                title += std::to_string(frame_.width) + "x" + std::to_string(frame_.height);
                if (const int colours = standard_colours(machine_.bus().read8(0x449), frame_))
                    title += "x" + std::to_string(colours);
            }
            title += " - TAVRO";
            // A delete or write just refused says so here too (also on standard error).
            if (!dos.recent_refusal().empty()) title += " - " + dos.recent_refusal();
        } else {
            title = "TAVRO";
        }
        if (title != title_) {
            title_ = title;
            SDL_SetWindowTitle(window_, title_.c_str());
        }
    }

    // The frame scaled into the window's surface and shown.
    void draw() {
        if (window_ == nullptr || !shown_) return;
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        if (surface == nullptr) return;
        SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
        const bool usable = have_frame_ && frame_.rgb.size() == static_cast<size_t>(frame_.width) * frame_.height * 3;
        if (usable) {
            const Extent out{surface->w, surface->h};
            const Placement p = user_sized_ && !fullscreen_ ? fill(corrected_, out) : fit(corrected_, out);
            if (surface->format->BytesPerPixel == 4) {
                if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
                scale_into(frame_, surface, p);
                if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
            } else {
                // An unusual visual: let SDL convert and scale.
                SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(
                    const_cast<uint8_t*>(frame_.rgb.data()), frame_.width, frame_.height, 24, frame_.width * 3,
                    SDL_PIXELFORMAT_RGB24);
                if (src != nullptr) {
                    SDL_Rect dst{p.x, p.y, p.width, p.height};
                    SDL_BlitScaled(src, nullptr, surface, &dst);
                    SDL_FreeSurface(src);
                }
            }
        }
        SDL_UpdateWindowSurface(window_);
    }

    void close_sdl() {
        stop_waker();
        if (window_ != nullptr) SDL_DestroyWindow(window_);
        window_ = nullptr;
        if (sdl_started_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        sdl_started_ = false;
        closed_ = true;
    }

    pc::Machine& machine_;
    WindowOptions options_;
    bool fullscreen_ = false;
    bool sdl_started_ = false;
    SDL_Window* window_ = nullptr;
    Uint32 wake_event_ = static_cast<Uint32>(-1);
    std::thread waker_;
    int stop_pipe_[2] = {-1, -1};
    bool report_first_picture_ = false;

    pc::video::Frame frame_;
    Extent corrected_;
    Extent requested_;
    bool user_sized_ = false;
    uint64_t generation_ = 0;
    bool have_frame_ = false;
    bool dirty_ = false;
    bool closed_ = false;
    bool shown_ = false;
    Clock::time_point opened_{};
    Clock::time_point last_present_{};
    Clock::time_point last_pump_{};
    std::string title_;
    std::string titled_folder_;
    std::string titled_folder_text_;

    KeyTranslator keys_;
    std::optional<SnapshotSeries> series_;
    std::optional<SnapshotSeries> hand_series_;
    pc::video::Frame last_saved_;
    bool saved_any_ = false;
    bool series_failed_ = false;
};

}  // namespace

std::unique_ptr<Frontend> make_window_frontend(pc::Machine& machine, const WindowOptions& options,
                                               const std::string& snapshot_dir, std::string& error) {
    auto window = std::make_unique<Window>(machine, options, snapshot_dir);
    if (!window->open(error)) return nullptr;
    return window;
}

}  // namespace host
