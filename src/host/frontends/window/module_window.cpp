// The entry point of tavro-window.so.
#include <type_traits>

#include "host/modules/frontend_modules.h"

extern "C" __attribute__((visibility("default"))) host::Frontend* tavro_window_frontend(
    pc::Machine& machine, const host::WindowOptions& options, const std::string& snapshot_dir,
    std::string& error) {
    return host::make_window_frontend(machine, options, snapshot_dir, error).release();
}

// Checked against the loader's type, so that the two sides cannot drift apart unnoticed.
static_assert(std::is_same_v<decltype(&tavro_window_frontend), host::WindowModuleEntry>);
