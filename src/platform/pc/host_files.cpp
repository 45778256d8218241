// Temporaries, replace and delete over host files.
#include "platform/pc/host_files.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>

namespace pc {

std::string host_folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool host_can_write(const std::string& path) { return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0; }

void host_sync_folder(const std::string& path) {
    const int fd = ::open(host_folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

HostFiles::HostFiles(std::function<void(const std::string&)> note) : note_(std::move(note)) {}

HostFiles::~HostFiles() { remove_temporaries(); }

void HostFiles::add_temporary(const HostFileId& id, const std::string& path) {
    temporaries_.push_back(id);
    temporary_paths_.push_back(path);
}

bool HostFiles::is_temporary(const std::string& path, HostFileId* id) const {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return false;
    const HostFileId f{st.st_dev, st.st_ino};
    if (id) *id = f;
    return std::find(temporaries_.begin(), temporaries_.end(), f) != temporaries_.end();
}

void HostFiles::forget_temporary(const HostFileId& id) {
    for (size_t i = temporaries_.size(); i-- > 0;) {
        if (temporaries_[i] == id) {
            temporaries_.erase(temporaries_.begin() + static_cast<long>(i));
            temporary_paths_.erase(temporary_paths_.begin() + static_cast<long>(i));
        }
    }
}

void HostFiles::remove_temporaries() {
    for (size_t i = 0; i < temporaries_.size(); ++i) {
        struct stat st{};
        if (::lstat(temporary_paths_[i].c_str(), &st) == 0 && HostFileId{st.st_dev, st.st_ino} == temporaries_[i])
            ::unlink(temporary_paths_[i].c_str());
    }
    temporaries_.clear();
    temporary_paths_.clear();
}

bool HostFiles::remove_user_file(const std::string& path) {
    if (trash_enabled_ && trash_.put(path, Trash::Method::kMove)) return true;
    if (::unlink(path.c_str()) != 0) return false;
    if (trash_enabled_) note("tavro: " + path + " was deleted for good (no trash folder can take it)\n");
    return true;
}

// Puts the temporary in the target's place. The temporary, already on the disk and given the
// target's permissions and group, swaps names with the target in one step, and the old file goes
// on to the trash (where names cannot be swapped, the old file first gets a second name in the
// trash and the temporary is renamed over it: it never leaves its own name before the new one
// takes it). A link is followed: the file it points to is replaced. A file with more links keeps
// its identity: its content is saved to the trash and rewritten in place.
int HostFiles::replace_file(const std::string& temporary, const HostFileId& temporary_id, const std::string& target) {
    char resolved[PATH_MAX];
    if (!::realpath(target.c_str(), resolved)) return EACCES;
    const std::string real = resolved;
    struct stat st{};
    if (::stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return EACCES;
    if (!host_can_write(real)) return EACCES;  // a file its user could not write stays as it is
    const std::string folder = host_folder_of(real);
    const bool in_place = st.st_nlink > 1 || !host_can_write(folder);

    if (in_place) {
        Trash::Entry saved;
        const bool kept = trash_enabled_ && trash_.put(real, Trash::Method::kCopy, &saved);
        const int in = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
        const int out = in < 0 ? -1 : ::open(real.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
        bool ok = in >= 0 && out >= 0;
        off_t size = 0;
        char buffer[65536];
        while (ok) {
            const ssize_t n = ::read(in, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) ok = false;
            if (n <= 0) break;
            for (ssize_t done = 0; ok && done < n;) {
                const ssize_t w = ::pwrite(out, buffer + done, static_cast<size_t>(n - done), size + done);
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) ok = false;
                else done += w;
            }
            size += n;
        }
        if (ok && (::ftruncate(out, size) != 0 || ::fsync(out) != 0)) ok = false;
        if (in >= 0) ::close(in);
        if (out >= 0) ::close(out);
        if (!ok) {
            // The old content is in the trash when one took it; say where the file stands.
            note("tavro: " + real + " could not be rewritten" + (kept ? "; its old content is in the trash\n" : "\n"));
            return EACCES;
        }
        if (!kept && trash_enabled_) note("tavro: the old content of " + real + " is gone for good (no trash folder can take it)\n");
        ::unlink(temporary.c_str());
        forget_temporary(temporary_id);
        return 0;
    }

    // The new file must lie in the target's folder to take its place in one step.
    std::string fresh = temporary;
    struct stat here{}, there{};
    if (::stat(host_folder_of(temporary).c_str(), &here) != 0 || ::stat(folder.c_str(), &there) != 0 ||
        here.st_dev != there.st_dev || here.st_ino != there.st_ino) {
        fresh.clear();
        for (int attempt = 0; attempt < 100 && fresh.empty(); ++attempt) {
            char leaf[32];
            std::snprintf(leaf, sizeof leaf, "/.tavro-%d-%d.tmp", static_cast<int>(::getpid()), attempt);
            const std::string candidate = folder + leaf;
            const int in = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
            const int out = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            bool ok = in >= 0 && out >= 0;
            char buffer[65536];
            while (ok) {
                const ssize_t n = ::read(in, buffer, sizeof buffer);
                if (n <= 0) {
                    ok = n == 0;
                    break;
                }
                if (::write(out, buffer, static_cast<size_t>(n)) != n) ok = false;
            }
            if (ok && ::fsync(out) != 0) ok = false;
            if (in >= 0) ::close(in);
            if (out >= 0) ::close(out);
            if (ok) fresh = candidate;
            else if (out >= 0) ::unlink(candidate.c_str());
            if (out < 0 && errno != EEXIST) break;
        }
        if (fresh.empty()) return EACCES;
    }
    if (::chown(fresh.c_str(), st.st_uid, st.st_gid) != 0) {
        [[maybe_unused]] int ignored = ::chown(fresh.c_str(), static_cast<uid_t>(-1), st.st_gid);  // the group where allowed
    }
    ::chmod(fresh.c_str(), st.st_mode & 07777);

    // The two names swap in one step: the target holds the new file, and the old one, now under
    // the temporary name, goes to the trash. A kill in between leaves the old file under that
    // name; the target never holds less than a whole file, and never gains a second link (which
    // would make the next write rewrite it in place).
#ifdef RENAME_EXCHANGE
    const bool swapped = ::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, real.c_str(), RENAME_EXCHANGE) == 0;
#else
    errno = EINVAL;  // a C library without the call (the browser's in-memory files)
    const bool swapped = false;
#endif
    if (swapped) {
        host_sync_folder(real);
        const bool kept = trash_enabled_ && trash_.put(fresh, Trash::Method::kMove, nullptr, real);
        if (!kept) ::unlink(fresh.c_str());
        if (fresh != temporary) ::unlink(temporary.c_str());
        forget_temporary(temporary_id);
        if (!kept && trash_enabled_) note("tavro: the old " + real + " is gone for good (no trash folder can take it)\n");
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        const int e = errno;
        if (fresh != temporary) ::unlink(fresh.c_str());
        return e;
    }
    // A file system that cannot swap names: the old file gets its name in the trash first, then
    // the new one is renamed over it.
    Trash::Entry saved;
    const bool kept = trash_enabled_ && trash_.put(real, Trash::Method::kLink, &saved);
    if (::rename(fresh.c_str(), real.c_str()) != 0) {
        const int e = errno;
        if (kept) Trash::take_back(saved);
        if (fresh != temporary) ::unlink(fresh.c_str());
        return e;
    }
    host_sync_folder(real);
    if (fresh != temporary) ::unlink(temporary.c_str());
    forget_temporary(temporary_id);
    if (!kept && trash_enabled_) note("tavro: the old " + real + " is gone for good (no trash folder can take it)\n");
    return 0;
}

}  // namespace pc
