// Placeholder headless frontend; the snapshot writer replaces it.
#include "platform/host/frontend.h"

namespace host {

namespace {
// poll does nothing, whether or not the program is waiting, and interactive() is always false, so
// this frontend never sleeps and never delivers a key.
class Headless final : public Frontend {
public:
    void poll(bool) override {}
    bool interactive() const override { return false; }
};
}  // namespace

// The machine and the snapshot folder are ignored; no frame is ever taken or written.
std::unique_ptr<Frontend> make_headless_frontend(pc::Machine&, const std::string&) {
    return std::make_unique<Headless>();
}

// Never opens a window: the caller always gets nullptr, with the one-line reason in error.
std::unique_ptr<Frontend> make_window_frontend(pc::Machine&, const WindowOptions&, const std::string&,
                                               std::string& error) {
    error = "no window support built in";
    return nullptr;
}

}  // namespace host
