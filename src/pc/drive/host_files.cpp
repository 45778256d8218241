// What the run opened, its temporaries, replace, delete and the tidying of leftovers, over host
// files.
#include "pc/drive/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "pc/drive/created_file.h"
#include "pc/drive/paths.h"

namespace pc {

namespace {

constexpr char kPrefix[] = ".tavro-";
constexpr size_t kNameMax = 255;

// Has the process that made a temporary ended? A process of that number that started at another
// time is another process.
bool ended(long pid, unsigned long long start) {
    if (pid <= 0) return true;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return true;
    const unsigned long long now = host_process_start(pid);
    return now != 0 && now != start;
}

// A leftover's name: ".tavro-PID-START-N.tmp" or ".tavro-PID-START-N.old[-LEAF]".
struct Leftover {
    long pid = 0;
    unsigned long long start = 0;
    bool whole = false;  // .old: a whole picture
    std::string leaf;    // the name it was made for (empty when it did not fit)
};

bool parse_leftover(const std::string& name, Leftover& out) {
    if (name.rfind(kPrefix, 0) != 0) return false;
    const char* p = name.c_str() + std::strlen(kPrefix);
    char* end = nullptr;
    auto digit = [](const char* at) { return *at >= '0' && *at <= '9'; };
    if (!digit(p)) return false;
    out.pid = std::strtol(p, &end, 10);
    if (*end != '-' || !digit(end + 1)) return false;
    p = end + 1;
    out.start = std::strtoull(p, &end, 10);
    if (*end != '-' || !digit(end + 1)) return false;
    p = end + 1;
    std::strtoul(p, &end, 10);
    const std::string rest = end;
    if (rest == ".tmp") {
        out.whole = false;
        return true;
    }
    if (rest == ".old" || rest.rfind(".old-", 0) == 0) {
        out.whole = true;
        out.leaf = rest.size() > 5 ? rest.substr(5) : std::string();
        return out.leaf.find('/') == std::string::npos && out.leaf != "." && out.leaf != "..";
    }
    return false;
}

bool copy_into(int in, int out) {
    char buffer[65536];
    off_t at = 0;
    for (;;) {
        const ssize_t n = ::pread(in, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::pwrite(out, buffer + done, static_cast<size_t>(n - done), at + done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            done += w;
        }
        at += n;
    }
}

// Why no trash took a file, as far as errno tells.
std::string no_trash(int error) {
    if (error == ENOSPC || error == EDQUOT) return "no trash can take it (the disk is full)";
    if (error == ENAMETOOLONG) return "no trash can take it (its name is too long)";
    return "no trash can take it";
}

}  // namespace

bool host_can_write(const std::string& path) { return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0; }

void host_sync_folder(const std::string& path) {
    const int fd = ::open(host_folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

int host_rename_new(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
#endif
    // A file system without the call: a second link first, which fails on an existing name.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK && errno != ENOSYS) return errno;
    if (host_present(to)) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

HostFiles::HostFiles(std::function<void(const std::string&)> note) : note_(std::move(note)) {}

HostFiles::~HostFiles() { remove_temporaries(); }

void HostFiles::step() {
    if (stop_at_ != 0 && ++steps_ == stop_at_) ::raise(SIGKILL);
}

std::string HostFiles::temporary_stem() { return host_temporary_stem(); }

// --- leftovers -------------------------------------------------------------------------------

void HostFiles::visit_folder(const std::string& host_dir) {
    FileWork work;  // finished or undone before the process may end
    HostFileId folder;
    if (!host_identity(host_dir, folder)) return;
    if (std::find(visited_.begin(), visited_.end(), folder) != visited_.end()) return;
    visited_.push_back(folder);
    DIR* dir = ::opendir(host_dir.c_str());
    if (!dir) return;
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir))
        if (std::strncmp(e->d_name, kPrefix, sizeof kPrefix - 1) == 0) names.emplace_back(e->d_name);
    ::closedir(dir);
    for (const std::string& name : names) {
        Leftover left;
        if (!parse_leftover(name, left)) continue;
        if (!ended(left.pid, left.start)) continue;  // its run is still going (this one included)
        const std::string path = host_join(host_dir, name);
        struct stat st{};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
        if (!left.whole) {
            ::unlink(path.c_str());
            continue;
        }
        // A whole picture: the old content of LEAF after a swap (or, killed just before the swap,
        // a new one that never took its place). It goes to the trash under the name it was for.
        // (Without that name, under its own, not hidden.)
        const std::string original = host_join(host_dir, left.leaf.empty() ? name.substr(1) : left.leaf);
        if (trash_enabled_ && trash_.put(path, Trash::Method::kMove, nullptr, original)) continue;
        note("tavro: " + path + " holds an earlier picture of " + original +
             (trash_enabled_ ? " (no trash can take it); it was kept\n" : "; it was kept\n"));
    }
}

// --- identity --------------------------------------------------------------------------------

void HostFiles::opened(const std::string& path, const OpenFile& file) {
    HostFileId id;
    if (!file.identity(id)) return;
    for (Opened& o : opened_) {
        if (o.path == path) {
            o.id = id;
            return;
        }
    }
    opened_.push_back(Opened{path, id});
}

void HostFiles::rebind(const std::string& path) {
    HostFileId now;
    if (!host_identity(path, now)) return;
    for (Opened& o : opened_)
        if (o.path == path) o.id = now;
}

bool HostFiles::same_as_opened(const std::string& path) const {
    for (const Opened& o : opened_) {
        if (o.path != path) continue;
        HostFileId now;
        return host_identity(path, now) && now == o.id;
    }
    return true;
}

void HostFiles::delete_missing(const std::string& path) const {
    for (const Opened& o : opened_)
        if (o.path == path) note("tavro: " + path + " was not deleted: it is no longer there\n");
}

// --- temporaries -----------------------------------------------------------------------------

std::unique_ptr<OpenFile> HostFiles::create_temporary(const std::string& host_dir, const std::string& dos_leaf,
                                                      int& error) {
    HostFileId folder;
    if (!host_identity(host_dir, folder)) {
        error = errno;
        return nullptr;
    }
    const int dir_fd = host_open_folder(host_dir);
    if (dir_fd < 0) {
        error = errno;
        return nullptr;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Private from the start: the picture's own mode and group come only when it is whole and
        // about to take the picture's place.
        const std::string leaf = temporary_stem() + ".tmp";
        const int fd = host_create_exclusive(dir_fd, leaf);
        if (fd < 0) {
            error = errno;
            if (error == EEXIST) continue;
            ::close(dir_fd);
            return nullptr;
        }
        ::close(dir_fd);
        const std::string path = host_join(host_dir, leaf);
        std::unique_ptr<OpenFile> file = OpenFile::adopt(fd, true);
        HostFileId id;
        file->identity(id);
        temporaries_.push_back(Temporary{id, path, folder.key() + "/" + dosnames::upper(dos_leaf)});
        note_unfinished(path);
        step();
        return file;
    }
    ::close(dir_fd);
    error = EEXIST;
    return nullptr;
}

std::string HostFiles::unique_leaf() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const uint32_t mixed = static_cast<uint32_t>(now.tv_nsec) ^ (static_cast<uint32_t>(now.tv_sec) << 7) ^
                           (static_cast<uint32_t>(::getpid()) << 16) ^ (++unique_counter_ * 0x9E3779B9u);
    char leaf[9];
    std::snprintf(leaf, sizeof leaf, "%08X", static_cast<unsigned>(mixed));
    return leaf;
}

std::string HostFiles::temporary_named(const std::string& host_dir, const std::string& dos_leaf) const {
    HostFileId folder;
    if (temporaries_.empty() || !host_identity(host_dir, folder)) return {};
    const std::string key = folder.key() + "/" + dosnames::upper(dos_leaf);
    for (const Temporary& t : temporaries_)
        if (t.dos_key == key) return t.path;
    return {};
}

bool HostFiles::is_temporary(const std::string& path, HostFileId* id) const {
    HostFileId f;
    if (!host_identity(path, f)) return false;
    if (id) *id = f;
    for (const Temporary& t : temporaries_)
        if (t.id == f) return true;
    return false;
}

void HostFiles::forget_temporary(const HostFileId& id) {
    for (const Temporary& t : temporaries_)
        if (t.id == id) forget_unfinished(t.path);
    temporaries_.erase(std::remove_if(temporaries_.begin(), temporaries_.end(), [&](const Temporary& t) { return t.id == id; }),
                       temporaries_.end());
}

void HostFiles::remove_temporaries() {
    for (const Temporary& t : temporaries_) {
        forget_unfinished(t.path);
        HostFileId now;
        if (host_identity(t.path, now, false) && now == t.id) ::unlink(t.path.c_str());
    }
    temporaries_.clear();
}

// The process's umask, read without changing it where /proc tells it.
static mode_t process_umask() {
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char text[4096];
        const ssize_t n = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        if (n > 0) {
            text[n] = 0;
            if (const char* at = std::strstr(text, "\nUmask:")) return static_cast<mode_t>(std::strtoul(at + 8, nullptr, 8));
        }
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

int HostFiles::publish_temporary(const std::string& temporary, const HostFileId& temporary_id, const std::string& target) {
    FileWork work;
    // The mode is set on the file's own descriptor, the file checked to be the one this run made.
    const int fd = ::open(temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !(HostFileId{st.st_dev, st.st_ino} == temporary_id)) {
        ::close(fd);
        return EACCES;
    }
    const int changed = ::fchmod(fd, 0666 & ~process_umask()) == 0 ? 0 : errno;
    ::close(fd);
    if (changed != 0) return changed;
    if (const int error = host_rename_new(temporary, target)) return error;
    forget_temporary(temporary_id);
    host_sync_folder(target);
    return 0;
}

// --- delete ----------------------------------------------------------------------------------

int HostFiles::delete_file(const std::string& path) {
    FileWork work;  // finished or undone before the process may end
    HostFileId id;
    if (is_temporary(path, &id)) {
        if (::unlink(path.c_str()) != 0) return errno;
        forget_temporary(id);
        return 0;
    }
    auto refuse = [&](const std::string& why, int error) {
        ++refusals_;
        note("tavro: " + path + " was not deleted: " + why + "\n");
        return error != 0 ? error : EACCES;  // never taken for success
    };
    if (!same_as_opened(path)) return refuse("it is no longer the file that was shown", EACCES);
    // A file its user could not write is read-only to DOS, which refuses to delete it; so is
    // one in a folder the user could not change.
    if (!host_can_write(path)) return refuse("the file is read-only", EACCES);
    if (!host_can_write(host_folder_of(path))) return refuse("its folder is read-only", EACCES);
    step();
    if (!trash_enabled_) return ::unlink(path.c_str()) == 0 ? 0 : errno;
    if (trash_.put(path, Trash::Method::kMove)) return 0;
    const int error = errno;
    return refuse(no_trash(error), error != 0 ? error : EACCES);
}

// --- replace ---------------------------------------------------------------------------------

// Puts the temporary in the target's place. The temporary, already on the disk and given the
// target's permissions and group, swaps names with the target in one step, and the old file goes
// on to the trash, which was found able to take it before anything changed (where names cannot be swapped,
// a copy of the old file goes to the trash first and the temporary is renamed over it). A link of
// the user's own (or the system's) is followed: the file it points to is replaced. A file with more links keeps its identity:
// its content is saved to the trash and rewritten in place.
int HostFiles::replace_file(const std::string& temporary, const HostFileId& temporary_id, const std::string& target) {
    FileWork work;  // finished or undone before the process may end
    // A link is followed only when it is the user's own (or the system's): one another user put
    // in a folder both may write would send the write to a file of that user's choosing.
    struct stat link{};
    if (::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode) && link.st_uid != ::geteuid() && link.st_uid != 0) {
        ++refusals_;
        note("tavro: " + target + " was not replaced: it is a link another user made\n");
        return EACCES;
    }
    char resolved[PATH_MAX];
    if (!::realpath(target.c_str(), resolved)) return EACCES;
    const std::string real = resolved;
    struct stat st{};
    if (::stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return EACCES;
    auto refuse = [&](const std::string& why, int error) {
        ++refusals_;
        note("tavro: " + real + " was not replaced: " + why + "\n");
        return error != 0 ? error : EACCES;  // never taken for success
    };
    if (!same_as_opened(target)) return refuse("it is no longer the file that was shown", EACCES);
    if (!host_can_write(real)) return EACCES;  // a file its user could not write stays as it is
    const std::string folder = host_folder_of(real);
    if (st.st_nlink > 1 || !host_can_write(folder)) return rewrite_in_place(temporary, temporary_id, real);

    // The new file must lie in the target's folder to take its place in one step.
    std::string fresh = temporary;
    bool copied = false;  // fresh is a copy of the temporary, made here
    struct stat here{}, there{};
    if (::stat(host_folder_of(temporary).c_str(), &here) != 0 || ::stat(folder.c_str(), &there) != 0 ||
        here.st_dev != there.st_dev || here.st_ino != there.st_ino) {
        fresh.clear();
        const int folder_fd = host_open_folder(folder);
        for (int attempt = 0; attempt < 100 && fresh.empty() && folder_fd >= 0; ++attempt) {
            const std::string candidate_leaf = temporary_stem() + ".tmp";
            const std::string candidate = host_join(folder, candidate_leaf);
            const int in = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            const int out = host_create_exclusive(folder_fd, candidate_leaf);
            const int open_error = errno;
            const bool ok = in >= 0 && out >= 0 && copy_into(in, out) && ::fsync(out) == 0;
            if (in >= 0) ::close(in);
            if (out >= 0) ::close(out);
            if (ok) fresh = candidate;
            else if (out >= 0) ::unlink(candidate.c_str());
            if (out < 0 && open_error != EEXIST) break;
        }
        if (folder_fd >= 0) ::close(folder_fd);
        if (fresh.empty()) return EACCES;
        copied = true;
    }
    auto drop_copy = [&] {
        if (copied) ::unlink(fresh.c_str());
    };
    // The target's owner, group and mode, set on the new file's own descriptor (a name is never
    // followed: should it have been swapped meanwhile, nothing goes on).
    HostFileId fresh_id;
    {
        const int fd = ::open(fresh.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        struct stat made{};
        if (fd < 0 || ::fstat(fd, &made) != 0 || !S_ISREG(made.st_mode) ||
            (!copied && !(HostFileId{made.st_dev, made.st_ino} == temporary_id))) {
            if (fd >= 0) ::close(fd);
            drop_copy();
            return refuse("its new content was changed by someone else", EACCES);
        }
        fresh_id = HostFileId{made.st_dev, made.st_ino};
        if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
            [[maybe_unused]] int ignored = ::fchown(fd, static_cast<uid_t>(-1), st.st_gid);  // the group where allowed
        }
        ::fchmod(fd, st.st_mode & 07777);
        ::close(fd);
    }

    // When no trash can take the old file, nothing changes.
    if (trash_enabled_ && !trash_.can_take(real)) {
        const int error = errno;
        drop_copy();
        return refuse("the old file stays: " + no_trash(error), error != 0 ? error : EACCES);
    }

    // Whole now, the new file takes the name that says so; after the swap that name holds the old
    // file, and a run killed before it went to the trash leaves it there for the next run to find.
    const std::string leaf = host_leaf_of(real);
    std::string whole = temporary_stem() + ".old";
    if (whole.size() + 1 + leaf.size() <= kNameMax) whole += "-" + leaf;
    whole = host_join(folder, whole);
    step();
    if (::rename(fresh.c_str(), whole.c_str()) != 0) {
        const int error = errno;
        drop_copy();
        return error;
    }
    if (copied) fresh = whole;
    else
        for (Temporary& t : temporaries_)
            if (t.path == temporary) {
                forget_unfinished(t.path);  // whole now: a forced end leaves it to the next run
                t.path = whole;
            }
    step();

    // The two names swap in one step: the target holds the new file, the old one is under the
    // temporary's name. The target never holds less than a whole file, and never gains a second
    // link (which would make the next write rewrite it in place).
#ifdef RENAME_EXCHANGE
    const bool swapped = ::renameat2(AT_FDCWD, whole.c_str(), AT_FDCWD, real.c_str(), RENAME_EXCHANGE) == 0;
#else
    errno = EINVAL;  // a C library without the call (the browser's in-memory files)
    const bool swapped = false;
#endif
    if (swapped) {
        // In a folder others may change, the file now under the target's name must be the one
        // made here; another put in its place meanwhile goes back and away.
        HostFileId now;
        if (!host_identity(real, now, false) || !(now == fresh_id)) {
#ifdef RENAME_EXCHANGE
            if (::renameat2(AT_FDCWD, whole.c_str(), AT_FDCWD, real.c_str(), RENAME_EXCHANGE) == 0) {
                host_sync_folder(real);
                HostFileId back;
                if (host_identity(whole, back, false) && !(back == fresh_id)) ::unlink(whole.c_str());
            }
#endif
            return refuse("its new content was changed by someone else", EACCES);
        }
        host_sync_folder(real);
        step();
        if (trash_enabled_ && !trash_.put(whole, Trash::Method::kMove, nullptr, real)) {
            // The trash could not take it after all (the disk filled meanwhile): the names swap
            // back and the old file stays.
#ifdef RENAME_EXCHANGE
            const int error = errno != 0 ? errno : EACCES;
            if (::renameat2(AT_FDCWD, whole.c_str(), AT_FDCWD, real.c_str(), RENAME_EXCHANGE) == 0) {
                host_sync_folder(real);
                ::unlink(whole.c_str());
                if (copied) ::unlink(temporary.c_str());
                forget_temporary(temporary_id);
                return refuse("the old file stays: " + no_trash(error), error);
            }
#endif
            note("tavro: the old " + real + " is kept as " + whole + " (the trash could not take it)\n");
        } else if (!trash_enabled_) {
            ::unlink(whole.c_str());
        }
        step();
        if (copied) ::unlink(temporary.c_str());
        forget_temporary(temporary_id);
        rebind(target);
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        const int error = errno;
        drop_copy();
        return error;  // the temporary keeps its whole name; the caller deletes it
    }
    // A file system that cannot swap names: a copy of the old file goes to the trash first, then
    // the new one is renamed over it. (A copy, not a second link: a run killed between the two
    // would leave the picture linked to its own trash entry, and later rewrites in place would
    // change both.)
    Trash::Entry entry;
    if (trash_enabled_ && !trash_.put(real, Trash::Method::kCopy, &entry)) {
        const int error = errno;
        drop_copy();
        return refuse("the old file stays: " + no_trash(error), error);
    }
    if (::rename(whole.c_str(), real.c_str()) != 0) {
        const int error = errno;
        if (trash_enabled_) Trash::take_back(entry);
        drop_copy();
        return error;
    }
    host_sync_folder(real);
    if (copied) ::unlink(temporary.c_str());
    forget_temporary(temporary_id);
    rebind(target);
    return 0;
}

// A file with more names (or in a folder the user cannot change) is rewritten where it is. Its
// old content goes to the trash first (or, without a trash, is kept in memory) and the room for
// the new content is reserved: when either fails nothing is written. A rewrite that fails in the
// middle (a disk that fills where room cannot be reserved, an I/O error) puts the old content
// back; where even that fails, the message says where the old content is.
int HostFiles::rewrite_in_place(const std::string& temporary, const HostFileId& temporary_id, const std::string& real) {
    FileWork work;  // finished or undone before the process may end
    auto refuse = [&](const std::string& why, int error) {
        ++refusals_;
        note("tavro: " + real + " was not rewritten: " + why + "\n");
        return error != 0 ? error : EACCES;  // never taken for success
    };
    const int in = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0) return errno;
    struct stat source{};
    ::fstat(in, &source);
    const int out = ::open(real.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        return error;
    }
    auto finish = [&](int error) {
        ::close(in);
        ::close(out);
        return error;
    };
    struct stat old{};
    if (::fstat(out, &old) != 0) return finish(errno);
    Trash::Entry saved;
    std::string kept;  // the old content, without a trash
    if (trash_enabled_ && !trash_.put(real, Trash::Method::kCopy, &saved)) {
        const int error = errno;
        return finish(refuse("the old content stays: " + no_trash(error), error != 0 ? error : EACCES));
    }
    if (!trash_enabled_) {
        kept.resize(static_cast<size_t>(old.st_size));
        size_t got = 0;
        while (got < kept.size()) {
            const ssize_t n = ::pread(out, kept.data() + got, kept.size() - got, static_cast<off_t>(got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return finish(refuse(std::string("its old content cannot be read: ") + std::strerror(n < 0 ? errno : EIO), n < 0 ? errno : EIO));
            got += static_cast<size_t>(n);
        }
    }
// (The web page's folder is in memory: Emscripten declares fallocate but has none.)
#if defined(FALLOC_FL_KEEP_SIZE) && !defined(__EMSCRIPTEN__)
    if (source.st_size > 0 && ::fallocate(out, FALLOC_FL_KEEP_SIZE, 0, source.st_size) != 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS) {
        const int error = errno;
        if (trash_enabled_) Trash::take_back(saved);
        return finish(refuse(error == ENOSPC || error == EDQUOT ? "the disk has no room for it" : std::strerror(error), error));
    }
#endif
    step();
    bool ok = copy_into(in, out);
    int error = ok ? 0 : (errno != 0 ? errno : EIO);
    if (ok && (::ftruncate(out, source.st_size) != 0 || ::fsync(out) != 0)) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        // The old content back in its place, from the trash's copy or from memory.
        bool restored = false;
        if (trash_enabled_) {
            const int back = ::open(saved.file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            restored = back >= 0 && copy_into(back, out);
            if (back >= 0) ::close(back);
        } else {
            restored = ::pwrite(out, kept.data(), kept.size(), 0) == static_cast<ssize_t>(kept.size());
        }
        restored = restored && ::ftruncate(out, old.st_size) == 0 && ::fsync(out) == 0;
        const std::string why = std::strerror(error);
        if (restored) {
            if (trash_enabled_) Trash::take_back(saved);
            return finish(refuse(why + "; it is as it was", error));
        }
        // Neither: the new content stays under the temporary's name, for the person to see.
        forget_temporary(temporary_id);
        ++refusals_;
        note("tavro: " + real + " is damaged: it could not be rewritten (" + why + ") nor put back; " +
             (trash_enabled_ ? "its old content is in the trash as " + saved.file : std::string("its old content is lost")) +
             ", the new one is in " + temporary + "\n");
        return finish(error);
    }
    finish(0);
    ::unlink(temporary.c_str());
    forget_temporary(temporary_id);
    return 0;
}

}  // namespace pc
