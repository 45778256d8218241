// New files: begin (unnamed or hidden, 0600), write through the descriptor, publish (mode, owner,
// fsync, a link or rename that never replaces), or abandon.
#include "pc/drive/created_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pc {

namespace {

volatile sig_atomic_t g_work_depth = 0;
void (*volatile g_pending_end)() = nullptr;
unsigned g_counter = 0;

bool unsupported(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP; }

}  // namespace

int host_open_folder(const std::string& path) {
    return ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int host_create_exclusive(int dir_fd, const std::string& name) {
    // O_EXCL with O_CREAT never follows a link at the name; O_NOFOLLOW says so twice.
    const int fd = ::openat(dir_fd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) return -1;
    // A umask never widens 0600; a default ACL might: the mode is set on the descriptor.
    ::fchmod(fd, 0600);
    return fd;
}

int host_rename_new_at(int from_dir, const std::string& from, int to_dir, const std::string& to) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(from_dir, from.c_str(), to_dir, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (!unsupported(errno)) return errno;
#endif
    // A file system without the call: a second link first, which fails on an existing name.
    if (::linkat(from_dir, from.c_str(), to_dir, to.c_str(), 0) == 0) {
        ::unlinkat(from_dir, from.c_str(), 0);
        return 0;
    }
    if (errno != EPERM && errno != EMLINK && !unsupported(errno)) return errno;
    // Without links either (some shared folders): the name is looked at just before the rename.
    struct stat st{};
    if (::fstatat(to_dir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    return ::renameat(from_dir, from.c_str(), to_dir, to.c_str()) == 0 ? 0 : errno;
}

unsigned long long host_process_start(long pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[1024];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return 0;
    text[n] = 0;
    // The command name in parentheses may hold blanks and parentheses itself: fields are counted
    // from the last ')'.
    const char* at = std::strrchr(text, ')');
    if (!at) return 0;
    ++at;
    for (int field = 3; field < 22; ++field) {
        while (*at == ' ') ++at;
        while (*at && *at != ' ') ++at;
        if (!*at) return 0;
    }
    return std::strtoull(at, nullptr, 10);
}

std::string host_temporary_stem() {
    static unsigned long long start = 0;
    static long pid = 0;
    if (pid != static_cast<long>(::getpid())) {  // read once per process (a forked worker reads its own)
        pid = static_cast<long>(::getpid());
        start = host_process_start(pid);
    }
    return ".tavro-" + std::to_string(pid) + "-" + std::to_string(start) + "-" + std::to_string(++g_counter);
}

std::unique_ptr<CreatedFile> CreatedFile::begin(int dir_fd, int& error) {
    error = 0;
#if defined(O_TMPFILE) && !defined(__EMSCRIPTEN__)
    const int unnamed = ::openat(dir_fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (unnamed >= 0) {
        ::fchmod(unnamed, 0600);
        return std::unique_ptr<CreatedFile>(new CreatedFile(dir_fd, unnamed, {}));
    }
    if (!unsupported(errno) && errno != EISDIR) {
        error = errno;
        return nullptr;
    }
#endif
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = host_temporary_stem() + ".tmp";
        const int fd = host_create_exclusive(dir_fd, name);
        if (fd >= 0) return std::unique_ptr<CreatedFile>(new CreatedFile(dir_fd, fd, name));
        if (errno != EEXIST) {
            error = errno;
            return nullptr;
        }
    }
    error = EEXIST;
    return nullptr;
}

CreatedFile::~CreatedFile() { abandon(); }

bool CreatedFile::write(std::string_view bytes) {
    if (error_ != 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            fail(n < 0 ? errno : ENOSPC);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool CreatedFile::copy_from(int in_fd) {
    char buffer[65536];
    off_t at = 0;
    for (;;) {
        const ssize_t n = ::pread(in_fd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            fail(errno);
            return false;
        }
        if (n == 0) return error_ == 0;
        if (!write(std::string_view(buffer, static_cast<size_t>(n)))) return false;
        at += n;
    }
}

int CreatedFile::link_under(const std::string& name) {
    if (!temporary_.empty()) return host_rename_new_at(dir_fd_, temporary_, dir_fd_, name);
    // An unnamed file gets its name by a link from its descriptor (through /proc, which needs no
    // privilege); linkat never replaces.
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd_);
    if (::linkat(AT_FDCWD, proc, dir_fd_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    const int error = errno;
    if (error != ENOENT) return error;
    // No /proc: with the privilege to link a descriptor itself.
    if (::linkat(fd_, "", dir_fd_, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    return errno;
}

int CreatedFile::publish(const std::string& name, mode_t mode, uid_t uid, gid_t gid) {
    if (fd_ < 0) return EBADF;
    if (error_ != 0) return error_;
    FileWork work;
    if (!prepared_) {
        if (uid != static_cast<uid_t>(-1) || gid != static_cast<gid_t>(-1)) {
            if (::fchown(fd_, uid, gid) != 0 && gid != static_cast<gid_t>(-1)) {
                [[maybe_unused]] const int ignored = ::fchown(fd_, static_cast<uid_t>(-1), gid);  // the group where allowed
            }
        }
        // After the owner: a change of owner clears the set-id bits.
        if (::fchmod(fd_, mode & 07777) != 0) return error_ = errno;
        if (synced_ && ::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) return error_ = errno;
        prepared_ = true;
    }
    const int error = link_under(name);
    if (error != 0) return error;  // EEXIST: the caller may try another name
    if (synced_) ::fsync(dir_fd_);
    const int fd = fd_;
    fd_ = -1;
    temporary_.clear();
    if (::close(fd) != 0 && errno != EINTR) return 0;  // linked whole and synced: a late close error changes nothing
    return 0;
}

void CreatedFile::abandon() {
    if (fd_ < 0) return;
    if (!temporary_.empty()) {
        // Only the file this made, should the name have been changed meanwhile.
        struct stat mine{}, there{};
        if (::fstat(fd_, &mine) == 0 && ::fstatat(dir_fd_, temporary_.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
            mine.st_dev == there.st_dev && mine.st_ino == there.st_ino)
            ::unlinkat(dir_fd_, temporary_.c_str(), 0);
    }
    ::close(fd_);
    fd_ = -1;
    temporary_.clear();
}

int host_create_file(const std::string& dir, const std::string& name, std::string_view bytes, mode_t mode,
                     bool synced) {
    const int dir_fd = host_open_folder(dir);
    if (dir_fd < 0) return errno;
    int error = 0;
    {
        FileWork work;
        std::unique_ptr<CreatedFile> file = CreatedFile::begin(dir_fd, error);
        if (file) {
            if (!synced) file->without_sync();
            file->write(bytes);
            error = file->publish(name, mode);
        }
    }
    ::close(dir_fd);
    return error;
}

FileWork::FileWork() { g_work_depth = g_work_depth + 1; }

FileWork::~FileWork() {
    g_work_depth = g_work_depth - 1;
    if (g_work_depth == 0 && g_pending_end) {
        void (*end)() = g_pending_end;
        g_pending_end = nullptr;
        end();
    }
}

bool file_work_under_way() { return g_work_depth > 0; }

namespace {
constexpr int kUnfinishedSlots = 16;
char g_unfinished[kUnfinishedSlots][PATH_MAX];
volatile sig_atomic_t g_unfinished_used[kUnfinishedSlots] = {};
}  // namespace

void note_unfinished(const std::string& path) {
    if (path.size() >= PATH_MAX) return;
    for (int i = 0; i < kUnfinishedSlots; ++i) {
        if (g_unfinished_used[i]) continue;
        std::memcpy(g_unfinished[i], path.c_str(), path.size() + 1);
        g_unfinished_used[i] = 1;
        return;
    }
}

void forget_unfinished(const std::string& path) {
    for (int i = 0; i < kUnfinishedSlots; ++i)
        if (g_unfinished_used[i] && path == g_unfinished[i]) g_unfinished_used[i] = 0;
}

void remove_unfinished() {
    for (int i = 0; i < kUnfinishedSlots; ++i) {
        if (!g_unfinished_used[i]) continue;
        g_unfinished_used[i] = 0;
        ::unlink(g_unfinished[i]);
    }
}

void end_after_file_work(void (*end)()) {
    if (g_work_depth > 0) {
        g_pending_end = end;
        return;
    }
    end();
}

}  // namespace pc
