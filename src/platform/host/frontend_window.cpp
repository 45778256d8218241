// The window frontend (SDL2).
//
// The program drives everything: each time it polls the keyboard or reads the timer the machine
// calls poll(). There the window pumps host events (keys become BIOS keys in the machine's
// buffer, hotkeys act on the window), renders the machine's screen again when its generation
// moved — at most about 60 times a second — and, when the program is only waiting for a key,
// sleeps in SDL_WaitEventTimeout so that an idle viewer costs no CPU.
//
// The frame is drawn at its intended aspect (Frame::aspect), scaled by whole multiples where the
// window has room for them, nearest-neighbour, centred with black borders; the fit is computed
// anew whenever the window or the frame changes size.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "platform/host/frontend.h"
#include "platform/host/keymap.h"
#include "platform/host/snapshot.h"
#include "platform/host/window_layout.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/video/video_system.h"

namespace host {

namespace {

using Clock = std::chrono::steady_clock;
// The frame interval is a sixtieth of a second, the least time between two presents. The pump
// interval bounds how often busy polls look at the event queue. kIdleWaitMs is the longest a
// single wait for an event lasts.
constexpr auto kFrameInterval = std::chrono::microseconds(16'667);
constexpr auto kPumpInterval = std::chrono::milliseconds(4);
constexpr int kIdleWaitMs = 10;

// True only when the variable exists and is not empty, so DISPLAY= counts as unset.
bool env_set(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0';
}

// Owns the SDL video subsystem, the window, its renderer and one streaming texture. close_sdl
// nulls each handle as it releases it, so finish followed by the destructor releases everything
// only once.
class Window final : public Frontend {
public:
    Window(pc::Machine& machine, const WindowOptions& options, const std::string& snapshot_dir)
        : machine_(machine), options_(options), fullscreen_(options.fullscreen) {
        // Without a folder series_ stays empty and auto_save does nothing; Ctrl+F5 then falls back
        // to its own series.
        if (!snapshot_dir.empty()) series_.emplace(snapshot_dir);
    }

    ~Window() override { close_sdl(); }

    // Steps in order: the video subsystem, a first render so the window's first size fits the
    // current mode, the window, a renderer, then the first upload and draw. On any failure it
    // returns false with error set; whatever was already made is released by the destructor
    // through close_sdl.
    bool open(std::string& error) {
        // The driver is named outright: a user's SDL_VIDEODRIVER or SDL's own fallback list must
        // never put the viewer on a display nobody sees.
        const char* driver = env_set("DISPLAY") ? "x11" : env_set("WAYLAND_DISPLAY") ? "wayland" : nullptr;
        if (driver == nullptr) {
            error = "no display to open a window on (neither DISPLAY nor WAYLAND_DISPLAY is set)";
            return false;
        }
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, driver, SDL_HINT_OVERRIDE);
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            // env_set has just seen this variable non-empty, so name is not null here.
            const char* name = std::getenv(driver[0] == 'x' ? "DISPLAY" : "WAYLAND_DISPLAY");
            error = std::string(driver) + " display " + name + ": " + SDL_GetError();
            return false;
        }
        sdl_started_ = true;

        machine_.video().render(frame_);
        corrected_ = corrected_of(frame_);
        const Extent size = window_size(corrected_, options_.scale, desktop());
        Uint32 flags = SDL_WINDOW_RESIZABLE;
        if (fullscreen_) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        window_ = SDL_CreateWindow("TAVRO", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.width,
                                   size.height, flags);
        if (window_ == nullptr) {
            error = std::string("cannot create a window: ") + SDL_GetError();
            return false;
        }
        // Remembered so that a later resize event with other numbers can be told apart from the
        // sizes this code asks for.
        requested_ = size;
        renderer_ = SDL_CreateRenderer(window_, -1, 0);
        // When the default renderer cannot be made, a software renderer is tried before giving up.
        if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        if (renderer_ == nullptr) {
            error = std::string("cannot draw in the window: ") + SDL_GetError();
            return false;
        }
        SDL_StopTextInput();  // keys come by scancode; no input method in between
        // Taking the generation now keeps the first poll from redrawing a screen that has not
        // changed since this render.
        generation_ = machine_.video().generation();
        // A frame of width 0 leaves have_frame_ false: upload skips it and redraw shows only
        // black.
        have_frame_ = frame_.width > 0;
        upload();
        redraw();
        last_present_ = Clock::now();
        return true;
    }

    bool interactive() const override { return !closed_; }

    // The generation check runs on every call, so a change is never missed between pumps; events
    // are pumped on every waiting call but at most once per 4 ms otherwise. A present happens only
    // once a frame interval has passed since the last one. When waiting and no event came, it
    // blocks for one event or the timeout.
    void poll(bool waiting) override {
        if (closed_) return;
        const auto now = Clock::now();
        const uint64_t generation = machine_.video().generation();
        if (generation != generation_) dirty_ = true;
        // Polls come thousands of times a second while the program works; the host's event
        // queue does not need looking at that often.
        if (!waiting && now - last_pump_ < kPumpInterval) return;
        last_pump_ = now;
        bool had_event = pump();
        if (closed_) return;
        if (dirty_ && now - last_present_ >= kFrameInterval) present(now);
        if (waiting && !had_event) {
            int timeout = kIdleWaitMs;
            // With a frame pending, the sleep ends when that frame is due: last present 12 ms ago
            // gives 16.667 − 12 = 4.667 ms, truncated to 4; an overdue frame clamps to 0, and 10
            // ms is the most.
            if (dirty_) {
                const auto due = std::chrono::duration_cast<std::chrono::milliseconds>(
                    last_present_ + kFrameInterval - now);
                timeout = static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(due.count(), kIdleWaitMs)));
            }
            SDL_Event e;
            if (SDL_WaitEventTimeout(&e, timeout)) handle(e);
            // The event handled above may have closed the window; otherwise a frame that came due
            // during the wait is shown now.
            if (dirty_ && !closed_ && Clock::now() - last_present_ >= kFrameInterval) present(Clock::now());
        }
    }

    // Saves the final screen only if it differs from the last frame saved, then takes SDL down;
    // closed_ is set, so later polls return at once.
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

    // Falls back to 1024×768 when SDL cannot report the usable area of display 0.
    Extent desktop() const {
        SDL_Rect r{};
        if (SDL_GetDisplayUsableBounds(0, &r) == 0 && r.w > 0 && r.h > 0) return {r.w, r.h};
        return {1024, 768};
    }

    // Returns true when at least one event came.
    bool pump() {
        bool any = false;
        SDL_Event e;
        // Stops draining as soon as an event closes the window; later events stay queued.
        while (!closed_ && SDL_PollEvent(&e)) {
            any = true;
            handle(e);
        }
        return any;
    }

    void handle(const SDL_Event& e) {
        switch (e.type) {
        case SDL_QUIT:
            close_window();
            break;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
            case SDL_WINDOWEVENT_CLOSE:
                close_window();
                break;
            // Held keys are released here; otherwise a key whose release goes to another window
            // would stay down in the machine.
            case SDL_WINDOWEVENT_FOCUS_LOST:
                keys_.release_all();
                break;
            case SDL_WINDOWEVENT_RESIZED:
                // A size equal to requested_ is one this code asked for. Any other size outside
                // fullscreen marks the window as sized by hand, and present stops following the
                // mode's size.
                if (!fullscreen_ && (e.window.data1 != requested_.width || e.window.data2 != requested_.height))
                    user_sized_ = true;
                redraw();
                break;
            case SDL_WINDOWEVENT_SIZE_CHANGED:
            case SDL_WINDOWEVENT_EXPOSED:
                redraw();
                break;
            default:
                break;
            }
            break;
        case SDL_KEYDOWN: {
            const SDL_Scancode sc = e.key.keysym.scancode;
            const auto key = keys_.key_down(sc, (e.key.keysym.mod & KMOD_CAPS) != 0,
                                            (e.key.keysym.mod & KMOD_NUM) != 0);
            const KeyMods mods = keys_.mods();
            // Checked after key_down, so mods() already counts this press. The hotkey presses
            // (Alt+Enter, Ctrl+F5, Ctrl+F9) never reach the machine, and auto-repeat is ignored
            // for the first two.
            if (mods.alt && (sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER)) {
                if (!e.key.repeat) toggle_fullscreen();
            } else if (mods.ctrl && sc == SDL_SCANCODE_F5) {
                if (!e.key.repeat) snapshot_by_hand();
            } else if (mods.ctrl && sc == SDL_SCANCODE_F9) {
                close_window();
            } else if (key) {
                machine_.keyboard().push(key->scan, key->character);
            }
            break;
        }
        case SDL_KEYUP:
            // A release is pushed whenever the translator turns it into a key for the machine.
            if (const auto key = keys_.key_up(e.key.keysym.scancode))
                machine_.keyboard().push(key->scan, key->character);
            break;
        default:
            break;
        }
    }

    // From here on nobody types: the keyboard gives ESC at every wait until the program ends.
    void close_window() {
        // The window is hidden, not destroyed; close_sdl takes it down later. From now on poll
        // returns at once and interactive() is false.
        closed_ = true;
        keys_.release_all();
        if (window_ != nullptr) SDL_HideWindow(window_);
    }

    void toggle_fullscreen() {
        fullscreen_ = !fullscreen_;
        // SDL_WINDOW_FULLSCREEN_DESKTOP takes the desktop's resolution; redraw then fits the frame
        // to the new output size.
        SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        redraw();
    }

    // Writes into the automatic series when a folder was given, otherwise into a series in
    // "tavro-snapshots", made on the first press and kept for later ones. A failure is only
    // reported; it does not turn off automatic saving.
    void snapshot_by_hand() {
        pc::video::Frame now;
        machine_.video().render(now);
        std::string error;
        SnapshotSeries* series = series_ ? &*series_ : nullptr;
        if (series == nullptr) {
            if (!hand_series_) hand_series_.emplace("tavro-snapshots", true);
            series = &*hand_series_;
        }
        if (series->save(now, error))
            std::fprintf(stderr, "tavro: snapshot %s\n", series->last_path().c_str());
        else
            std::fprintf(stderr, "tavro: snapshot: %s\n", error.c_str());
    }

    // Skips empty frames and frames equal to the last one saved. The first failing save is
    // reported and turns automatic saving off for the rest of the run.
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

    // The steps, in order: render anew, clear dirty_, save a snapshot if one is due, follow a
    // changed aspect-corrected size with the window, upload, draw.
    void present(Clock::time_point now) {
        generation_ = machine_.video().generation();
        machine_.video().render(frame_);
        have_frame_ = frame_.width > 0;
        dirty_ = false;
        last_present_ = now;
        auto_save(frame_);
        const Extent corrected = corrected_of(frame_);
        // An empty frame changes neither corrected_ nor the window, so the last mode's fit stays.
        if (have_frame_ && !(corrected == corrected_)) {
            corrected_ = corrected;
            // Follow the mode's size until the user has sized the window by hand.
            if (!fullscreen_ && !user_sized_) {
                requested_ = window_size(corrected_, options_.scale, desktop());
                SDL_SetWindowSize(window_, requested_.width, requested_.height);
            }
        }
        upload();
        redraw();
    }

    void upload() {
        // A buffer that does not hold exactly width × height × 3 bytes (640×200 needs 384,000) is
        // not uploaded; the texture keeps the picture it had.
        if (!have_frame_ || frame_.rgb.size() != static_cast<size_t>(frame_.width) * frame_.height * 3) return;
        // The texture is remade only when the frame's dimensions change; otherwise each upload
        // writes over the same texture.
        if (texture_ == nullptr || texture_w_ != frame_.width || texture_h_ != frame_.height) {
            if (texture_ != nullptr) SDL_DestroyTexture(texture_);
            texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING,
                                         frame_.width, frame_.height);
            texture_w_ = frame_.width;
            texture_h_ = frame_.height;
            if (texture_ == nullptr) return;
        }
        SDL_UpdateTexture(texture_, nullptr, frame_.rgb.data(), frame_.width * 3);
    }

    // Draws only the last uploaded picture, fitted to the renderer's output size, without
    // rendering the machine again; this is all resize and expose events cost.
    void redraw() {
        if (renderer_ == nullptr) return;
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        int ow = 0, oh = 0;
        SDL_GetRendererOutputSize(renderer_, &ow, &oh);
        if (texture_ != nullptr) {
            const Placement p = fit(corrected_, {ow, oh});
            const SDL_Rect dst{p.x, p.y, p.width, p.height};
            SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
        }
        SDL_RenderPresent(renderer_);
    }

    // Each handle is nulled once released and sdl_started_ cleared, so a second call does nothing
    // more.
    void close_sdl() {
        if (texture_ != nullptr) SDL_DestroyTexture(texture_);
        if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
        if (window_ != nullptr) SDL_DestroyWindow(window_);
        texture_ = nullptr;
        renderer_ = nullptr;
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
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    // The dimensions the current texture was made with, compared with each new frame.
    int texture_w_ = 0, texture_h_ = 0;

    pc::video::Frame frame_;
    // The frame's size at its intended aspect, from aspect_size; it is what fit and window_size
    // work from.
    Extent corrected_;
    Extent requested_;
    bool user_sized_ = false;
    // The video generation at the last render; a different value means the screen needs a present.
    uint64_t generation_ = 0;
    bool have_frame_ = false;
    bool dirty_ = false;
    bool closed_ = false;
    Clock::time_point last_present_{};
    Clock::time_point last_pump_{};

    KeyTranslator keys_;
    std::optional<SnapshotSeries> series_;
    std::optional<SnapshotSeries> hand_series_;
    pc::video::Frame last_saved_;
    // last_saved_ is compared only once this is true, so the first frame is always saved.
    bool saved_any_ = false;
    bool series_failed_ = false;
};

}  // namespace

std::unique_ptr<Frontend> make_window_frontend(pc::Machine& machine, const WindowOptions& options,
                                               const std::string& snapshot_dir, std::string& error) {
    auto window = std::make_unique<Window>(machine, options, snapshot_dir);
    // On failure the half-opened window is destroyed here, and its destructor releases whatever
    // open had made.
    if (!window->open(error)) return nullptr;
    return window;
}

}  // namespace host
