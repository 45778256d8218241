// The fuzzers' scratch space: one folder per fuzzer process, named tavro-fuzz-<what>-<pid> in the
// temporary folder ($TMPDIR, else /dev/shm where it can be written, else /tmp), removed when the
// process exits. A run that ends through a crash or a kill cannot remove its folder; the next
// fuzzer to start removes every such folder whose process is gone, so none piles up. Folders of
// running fuzzers (any pid that still exists) are left alone.
#pragma once
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace tavro_fuzz {

namespace detail {

inline std::filesystem::path& scratch_path() {
    static std::filesystem::path path;
    return path;
}

inline void remove_scratch() {
    std::error_code ignored;
    if (!scratch_path().empty()) std::filesystem::remove_all(scratch_path(), ignored);
}

// Removes tavro-fuzz-*-<pid> folders whose process no longer runs.
inline void remove_orphans(const std::filesystem::path& temp) {
    std::error_code error;
    for (std::filesystem::directory_iterator it(temp, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("tavro-fuzz-", 0) != 0) continue;
        const size_t dash = name.rfind('-');
        const std::string digits = name.substr(dash + 1);
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9) continue;
        const long pid = std::strtol(digits.c_str(), nullptr, 10);
        if (pid <= 0 || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)) {
            std::error_code ignored;
            std::filesystem::remove_all(it->path(), ignored);
        }
    }
}

}  // namespace detail

// The process's scratch folder, made on first use (the first call's `what` names it).
inline const std::filesystem::path& scratch_folder(const char* what) {
    std::filesystem::path& path = detail::scratch_path();
    if (path.empty()) {
        std::error_code error;
        // Memory-backed when nothing else is asked for: the targets write and sync files for
        // every input, and a disk's syncs would be most of their time.
        std::filesystem::path temp = std::getenv("TMPDIR") == nullptr && ::access("/dev/shm", W_OK | X_OK) == 0
                                         ? std::filesystem::path("/dev/shm")
                                         : std::filesystem::temp_directory_path(error);
        if (error) temp = "/tmp";
        detail::remove_orphans(temp);
        path = temp / ("tavro-fuzz-" + std::string(what) + "-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path, error);
        if (error) std::abort();
        std::atexit(detail::remove_scratch);
    }
    return path;
}

// Empties the scratch folder, keeping the folder itself.
inline void clear_scratch_folder() {
    std::error_code error;
    for (std::filesystem::directory_iterator it(detail::scratch_path(), error), end; !error && it != end;
         it.increment(error)) {
        std::error_code ignored;
        std::filesystem::remove_all(it->path(), ignored);
    }
}

}  // namespace tavro_fuzz
