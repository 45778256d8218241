#include "host/modules/frontend_modules.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace host {

namespace {

// The folder of the running executable: modules are found beside it, not through the library
// search path, so a build directory or an unpacked copy works as it is.
std::string own_folder() {
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    const std::string exe(path, static_cast<size_t>(n));
    const size_t slash = exe.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : exe.substr(0, slash);
}

// Where an installed tavro keeps its modules, from the folder of the executable (bin/): the
// private library folder of the same prefix, so the tree works wherever it is installed or
// unpacked. The build passes it in; ../lib/tavro is the layout without GNUInstallDirs.
#ifndef TAVRO_MODULE_DIR
#define TAVRO_MODULE_DIR "../lib/tavro"
#endif

// The entry `name` of module `file`, or nullptr with the reason in `error`. A loaded module stays
// loaded for the life of the process: its frontend may have left exit hooks and signal handlers.
// The module is looked for beside the executable (the build tree), then in the module folder.
void* module_entry(const char* file, const char* name, std::string& error) {
    const std::string folder = own_folder();
    std::string path = folder + "/" + file;
    if (::access(path.c_str(), F_OK) != 0) {
        const std::string installed = folder + "/" TAVRO_MODULE_DIR "/" + file;
        if (::access(installed.c_str(), F_OK) != 0) {
            error = path + " and " + installed + " are missing";
            return nullptr;
        }
        path = installed;
    }
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* why = ::dlerror();
        error = why ? why : "cannot load " + path;
        return nullptr;
    }
    void* entry = ::dlsym(module, name);
    if (!entry) error = path + " has no " + name;
    return entry;
}

}  // namespace

std::unique_ptr<Frontend> load_window_frontend(pc::Machine& machine, const WindowOptions& options,
                                               const std::string& snapshot_dir, std::string& error) {
    auto entry = reinterpret_cast<WindowModuleEntry>(module_entry(kWindowModule, kWindowEntry, error));
    if (!entry) return nullptr;
    return std::unique_ptr<Frontend>(entry(machine, options, snapshot_dir, error));
}

std::unique_ptr<Frontend> load_terminal_frontend(pc::Machine& machine, const TerminalOptions& options,
                                                 const std::string& snapshot_dir, std::string& error) {
    auto entry = reinterpret_cast<TerminalModuleEntry>(module_entry(kTerminalModule, kTerminalEntry, error));
    if (!entry) return nullptr;
    return std::unique_ptr<Frontend>(entry(machine, options, snapshot_dir, error));
}

}  // namespace host
