// Frontends: how the machine's screen reaches the Linux user, and keys reach the machine.
#pragma once
#include <memory>
#include <string>

#include "platform/pc/machine.h"

namespace host {

class Frontend : public pc::Host {
public:
    // The program has ended: last frame out, window closed.
    virtual void finish() {}
};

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

}  // namespace host
