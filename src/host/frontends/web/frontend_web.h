// The browser frontend (the WebAssembly build only): the machine's screen on the page's canvas,
// the page's keys in the keyboard BIOS, and the program's waits handed back to the browser.
#pragma once
#include <memory>

#include "host/frontends/frontend.h"

namespace host {

// Shows `machine` through the page that loaded the module (its `page` object, see src/apps/web/index.html).
std::unique_ptr<Frontend> make_web_frontend(pc::Machine& machine);

// Thrown from a wait for a key when the page asks for a new start (another machine, other
// files): the program's run ends there, as it ends after DOS 4Ch.
struct RestartRequested {};

}  // namespace host
