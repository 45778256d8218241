// The browser frontend.
//
// The program runs as a WebAssembly module built with Asyncify: whenever it polls the keyboard
// or reads the timer the machine calls poll(), and poll() is where the browser gets its turn.
// While the program works, that happens about every 25 ms (the page presents the newest frame
// and handles its events); while it waits for a key or for a time to come, poll() sleeps until
// a key arrives or a short timeout passes, so a waiting viewer costs no CPU. Timed waits follow
// the browser's clock (the machine's host clock is performance.now() there).
//
// Keys come from the page as KeyboardEvent.code values turned into USB usage numbers, which is
// what host::Key is, and go through the window's key translation.
#include "host/frontends/web/frontend_web.h"

#include <emscripten.h>

#include "host/keymap.h"
#include "pc/keyboard.h"
#include "pc/adapters/video_system.h"

namespace host {

namespace {

constexpr double kBusyYieldMs = 25;   // how long the program may work before the browser's turn
constexpr double kFrameMs = 16.6;     // at most about 60 frames a second
constexpr int kIdleWaitMs = 50;       // longest sleep of a wait; a key ends it at once

// The next key event from the page: -1 when none, -2 when the page lost the focus, else
// (usage << 8) | (num_lock << 2) | (caps_lock << 1) | down.
EM_JS(int, web_take_key, (), { return Module.page.takeKey(); });

// Shows a frame: RGB triples, row by row, with the aspect the frame is meant to be seen at.
EM_JS(void, web_show, (int width, int height, int aspect_x, int aspect_y, const uint8_t* rgb), {
    Module.page.show(width, height, aspect_x, aspect_y, HEAPU8.subarray(rgb, rgb + width * height * 3));
});

// True once the page wants the program started again.
EM_JS(int, web_restart_wanted, (), { return Module.page.restartWanted() ? 1 : 0; });

// Sleeps until a key comes or `ms` passes, whichever is first.
EM_ASYNC_JS(void, web_wait, (int ms), { await Module.page.wait(ms); });

class Web final : public Frontend {
public:
    explicit Web(pc::Machine& machine) : machine_(machine) {}

    bool interactive() const override { return true; }

    void poll(bool waiting) override {
        const double now = emscripten_get_now();
        if (!waiting && now - last_yield_ < kBusyYieldMs) return;
        pump();
        present_if_due(now);
        if (waiting) {
            if (web_restart_wanted()) throw RestartRequested{};
            // A key may have come in the pump: let the program take it before sleeping.
            // Not past a timed wait's end (a slide show's pause) or a scripted key's time.
            int ms = kIdleWaitMs;
            if (const auto limit = wait_sleep_limit(machine_))
                ms = static_cast<int>(std::min<int64_t>(ms, limit->count()));
            if (machine_.keyboard().empty()) web_wait(ms);
            pump();
        } else {
            emscripten_sleep(0);
        }
        last_yield_ = emscripten_get_now();
    }

    void finish() override {
        generation_ = ~machine_.video().generation();
        present_if_due(emscripten_get_now() + kFrameMs);
    }

private:
    void pump() {
        for (int event = web_take_key(); event != -1; event = web_take_key()) {
            if (event == -2) {
                keys_.release_all();
                continue;
            }
            const int code = event >> 8;
            if (code <= 0 || code >= kKeyCount) continue;
            const auto k = static_cast<Key>(code);
            const auto key = (event & 1) ? keys_.key_down(k, (event & 2) != 0, (event & 4) != 0) : keys_.key_up(k);
            if (key) machine_.keyboard().push(key->scan, key->character);
        }
    }

    void present_if_due(double now) {
        const uint64_t generation = machine_.video().generation();
        if (shown_ && generation == generation_) return;
        if (now - last_present_ < kFrameMs) return;
        generation_ = generation;
        shown_ = true;
        last_present_ = now;
        machine_.video().render(frame_);
        if (frame_.width == 0 || frame_.height == 0 ||
            frame_.rgb.size() != static_cast<size_t>(frame_.width) * frame_.height * 3)
            return;
        web_show(frame_.width, frame_.height, frame_.aspect_x, frame_.aspect_y, frame_.rgb.data());
    }

    pc::Machine& machine_;
    KeyTranslator keys_;
    pc::video::Frame frame_;
    uint64_t generation_ = 0;
    bool shown_ = false;
    double last_present_ = -1e9;
    double last_yield_ = 0;
};

}  // namespace

std::unique_ptr<Frontend> make_web_frontend(pc::Machine& machine) { return std::make_unique<Web>(machine); }

}  // namespace host
