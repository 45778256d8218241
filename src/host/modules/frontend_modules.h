// The window and terminal frontends live in modules beside the executable (tavro-window.so,
// tavro-terminal.so), opened only when a run uses them: SDL2 and libchafa pull in dozens of
// shared libraries that a headless run would otherwise pay for at every start.
#pragma once
#include <memory>
#include <string>

#include "host/frontends/frontend.h"

namespace host {

// What each module exports under an unmangled name; the same contract as the factories in
// frontend.h, with ownership handed over as a plain pointer.
using WindowModuleEntry = Frontend* (*)(pc::Machine& machine, const WindowOptions& options,
                                        const std::string& snapshot_dir, std::string& error);
using TerminalModuleEntry = Frontend* (*)(pc::Machine& machine, const TerminalOptions& options,
                                          const std::string& snapshot_dir, std::string& error);
inline constexpr const char* kWindowModule = "tavro-window.so";
inline constexpr const char* kWindowEntry = "tavro_window_frontend";
inline constexpr const char* kTerminalModule = "tavro-terminal.so";
inline constexpr const char* kTerminalEntry = "tavro_terminal_frontend";

// make_window_frontend / make_terminal_frontend reached through their module; nullptr with a
// one-line reason in `error` when the module is missing or cannot be loaded, as when the
// frontend itself cannot open.
std::unique_ptr<Frontend> load_window_frontend(pc::Machine& machine, const WindowOptions& options,
                                               const std::string& snapshot_dir, std::string& error);
std::unique_ptr<Frontend> load_terminal_frontend(pc::Machine& machine, const TerminalOptions& options,
                                                 const std::string& snapshot_dir, std::string& error);

}  // namespace host
