// The trash: choose the trash folder of the file's file system (checked as the trash
// specification requires), reserve a unique name by creating its .trashinfo record exclusively,
// move, link or copy the file into files/ without replacing anything, and only then write the
// record's text; when the file cannot be put there the record goes.
#include "pc/drive/trash.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pc/drive/created_file.h"
#include "pc/drive/host_streams.h"
#include "pc/drive/paths.h"

namespace pc {

namespace {

// The absolute path of `path` with its folders' links resolved but not the last component's
// (a link that is deleted goes to the trash as a link).
std::string absolute(const std::string& path) {
    char resolved[PATH_MAX];
    if (!::realpath(host_folder_of(path).c_str(), resolved)) return {};
    const std::string dir = resolved;
    return (dir == "/" ? "" : dir) + "/" + host_leaf_of(path);
}

// A trash folder as the trash specification requires it: a real folder (no link), the user's own,
// which no one else may change.
bool private_folder(const std::string& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Makes a folder of the trash (when missing) and checks it.
bool make_dir(const std::string& path, mode_t mode) {
    if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return false;
    if (private_folder(path)) return true;
    errno = EACCES;
    return false;
}

// Makes the folders of the home trash, whose parents may be links (a home folder or ~/.local on
// another disk) as long as each link belongs to the user or to the system; the trash folder
// itself, and the folders made here, are the user's own.
bool make_home_dirs(const std::string& path) {
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i != path.size() && path[i] != '/') continue;
        const std::string part = path.substr(0, i);
        struct stat st{};
        if (::lstat(part.c_str(), &st) != 0) {
            if (errno != ENOENT || ::mkdir(part.c_str(), 0700) != 0) {
                if (errno != EEXIST) return false;
            }
            if (::lstat(part.c_str(), &st) != 0) return false;
        }
        if (S_ISLNK(st.st_mode)) {
            if (st.st_uid != ::geteuid() && st.st_uid != 0) {
                errno = EACCES;
                return false;
            }
            struct stat target{};
            if (::stat(part.c_str(), &target) != 0 || !S_ISDIR(target.st_mode)) {
                errno = ENOTDIR;
                return false;
            }
        } else if (!S_ISDIR(st.st_mode)) {
            errno = ENOTDIR;
            return false;
        }
    }
    // The trash folder itself, its links followed: the user's, writable by nobody else.
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        errno = EACCES;
        return false;
    }
    return true;
}

// The device of the nearest existing folder at or above `path`.
bool device_of(std::string path, dev_t& device) {
    struct stat st{};
    while (::stat(path.c_str(), &st) != 0) {
        if (path == "/" || path.empty()) return false;
        path = host_folder_of(path);
    }
    device = st.st_dev;
    return true;
}

// The mount point of the file system holding `dir` (an absolute, resolved folder).
std::string top_of(std::string dir) {
    struct stat st{};
    if (::stat(dir.c_str(), &st) != 0) return {};
    while (dir != "/") {
        const std::string up = host_folder_of(dir);
        struct stat above{};
        if (::stat(up.c_str(), &above) != 0 || above.st_dev != st.st_dev) break;
        dir = up;
    }
    return dir;
}

std::string url_escaped(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            std::strchr("-._~/", c) != nullptr) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// A trash folder with its files/ and info/ ready.
struct Place {
    std::string trash;    // the trash folder
    std::string top;      // the folder Path= is relative to; empty: Path= is absolute
};

bool ready(const std::string& trash) {
    return make_dir(trash + "/files", 0700) && make_dir(trash + "/info", 0700);
}

bool choose(const std::string& file, Place& place) {
    const std::string dir = host_folder_of(file);
    dev_t file_device{};
    if (!device_of(dir, file_device)) return false;
    const std::string home = Trash::home_trash();
    dev_t home_device{};
    if (!home.empty() && device_of(home, home_device) && home_device == file_device) {
        // A file of the home's file system goes to the home trash or nowhere, as file managers
        // have it.
        if (!make_home_dirs(home) || !ready(home)) return false;
        place.trash = home;
        place.top.clear();
        return true;
    }
    const std::string top = top_of(dir);
    if (top.empty()) return false;
    const std::string base = top == "/" ? "" : top;
    const std::string uid = std::to_string(::getuid());
    // An administrator's shared .Trash: a real folder with the sticky bit, one folder per user,
    // which must be the user's own (one another user made is passed over).
    struct stat st{};
    const std::string shared = base + "/.Trash";
    if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        const std::string mine = shared + "/" + uid;
        if (make_dir(mine, 0700) && ready(mine)) {
            place.trash = mine;
            place.top = top;
            return true;
        }
    }
    const std::string own = base + "/.Trash-" + uid;
    if (make_dir(own, 0700) && ready(own)) {
        place.trash = own;
        place.top = top;
        return true;
    }
    return false;
}

std::string deletion_date() {
    const time_t now = ::time(nullptr);
    struct tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    ::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

// The name of the nth entry for a file called `leaf`: the leaf itself, then "leaf.2" and so on.
// A leaf so long that its record's name ("NAME.trashinfo") would pass the 255 bytes a file name
// may have is shortened, keeping its extension and whole UTF-8 characters; the record keeps the
// full path.
std::string entry_name(const std::string& leaf, unsigned n) {
    std::string suffix;
    if (n != 1) suffix.append(".").append(std::to_string(n));
    constexpr size_t kNameMax = 255;
    const size_t budget = kNameMax - std::strlen(".trashinfo") - suffix.size();
    if (leaf.size() <= budget) return leaf + suffix;
    const size_t dot = leaf.rfind('.');
    std::string ext = dot != std::string::npos && dot > 0 && leaf.size() - dot <= 16 ? leaf.substr(dot) : std::string();
    size_t keep = budget - ext.size();
    while (keep > 0 && (static_cast<unsigned char>(leaf[keep]) & 0xC0) == 0x80) --keep;  // not inside a character
    return leaf.substr(0, keep) + ext + suffix;
}

}  // namespace

std::string Trash::home_trash() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/') return std::string(data) + "/Trash";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.local/share/Trash";
    // Without HOME, the home the user database gives (as file managers find it); none when that
    // folder does not exist (the home of an account such as nobody).
    char buffer[4096];
    struct passwd entry{};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) != 0 || !found || !found->pw_dir ||
        found->pw_dir[0] != '/')
        return {};
    struct stat st{};
    if (::stat(found->pw_dir, &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    return std::string(found->pw_dir) + "/.local/share/Trash";
}

namespace {

// A record reserved: its name taken (an empty file, made exclusively), its text still to come.
struct Reserved {
    Trash::Entry entry;
    std::string record;  // the text it gets once its file is in place
    int fd = -1;
};

// An empty record without its file was left by a run that ended between reserving the name and
// putting the file in place: it is removed, so that the name serves again. A run that is still
// at it holds a lock on its record.
bool tidy_orphan(const std::string& info, const std::string& file) {
    struct stat st{};
    if (::lstat(file.c_str(), &st) == 0) return false;
    const int fd = ::open(info.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    bool removed = false;
    struct stat now{};
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &now) == 0 && S_ISREG(now.st_mode) && now.st_size == 0 &&
        ::lstat(info.c_str(), &st) == 0 && st.st_ino == now.st_ino && st.st_dev == now.st_dev &&
        ::lstat(file.c_str(), &st) != 0)
        removed = ::unlink(info.c_str()) == 0;
    ::close(fd);
    return removed;
}

// Once a run, the records of a trash that a killed run left without their files are removed.
void tidy_once(const std::string& trash) {
    static std::vector<std::string> tidied;
    if (std::find(tidied.begin(), tidied.end(), trash) != tidied.end()) return;
    tidied.push_back(trash);
    DIR* dir = ::opendir((trash + "/info").c_str());
    if (!dir) return;
    std::vector<std::string> empty;
    constexpr std::string_view kSuffix = ".trashinfo";
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name.size() <= kSuffix.size() || name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0) continue;
        struct stat st{};
        if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) && st.st_size == 0)
            empty.push_back(name.substr(0, name.size() - kSuffix.size()));
    }
    ::closedir(dir);
    for (const std::string& name : empty) tidy_orphan(trash + "/info/" + name + ".trashinfo", trash + "/files/" + name);
}

// A unique entry for the file: its record's name reserved, nothing moved yet.
bool reserve(const std::string& path, Reserved& out, const std::string& original) {
    const std::string file = absolute(path);
    const std::string named = original.empty() ? file : absolute(original);
    if (file.empty() || named.empty()) return false;
    Place place;
    if (!choose(file, place)) return false;
    tidy_once(place.trash);
    std::string recorded = named;
    if (!place.top.empty() && place.top != "/" && named.rfind(place.top + "/", 0) == 0) recorded = named.substr(place.top.size() + 1);
    else if (place.top == "/") recorded = named.substr(1);
    out.record = "[Trash Info]\nPath=" + url_escaped(recorded) + "\nDeletionDate=" + deletion_date() + "\n";

    const int info_dir = host_open_folder(place.trash + "/info");
    if (info_dir < 0) return false;
    const std::string leaf = host_leaf_of(named);
    for (unsigned n = 1; n < 100000; ++n) {
        const std::string name = entry_name(leaf, n);
        const std::string info = place.trash + "/info/" + name + ".trashinfo";
        const std::string target = place.trash + "/files/" + name;
        struct stat st{};
        if (::lstat(target.c_str(), &st) == 0) continue;
        int fd = host_create_exclusive(info_dir, name + ".trashinfo");
        if (fd < 0 && errno == EEXIST && tidy_orphan(info, target)) fd = host_create_exclusive(info_dir, name + ".trashinfo");
        if (fd < 0) {
            if (errno == EEXIST) continue;
            const int e = errno;
            ::close(info_dir);
            errno = e;
            return false;
        }
        ::flock(fd, LOCK_EX);
        out.entry = Trash::Entry{target, info};
        out.fd = fd;
        ::close(info_dir);
        return true;
    }
    ::close(info_dir);
    errno = EEXIST;
    return false;
}

// The record's text, once its file is in place; false (the record removed) when it cannot be
// written whole.
bool complete(Reserved& r) {
    bool ok = host_write_all(r.fd, r.record);
    int e = errno;
    if (ok && ::fsync(r.fd) != 0 && errno != EINVAL) {
        ok = false;
        e = errno;
    }
    if (!ok) ::unlink(r.entry.info.c_str());
    ::close(r.fd);
    r.fd = -1;
    errno = ok ? 0 : (e != 0 ? e : ENOSPC);
    return ok;
}

void drop(Reserved& r) {
    const int e = errno;
    ::unlink(r.entry.info.c_str());
    if (r.fd >= 0) ::close(r.fd);
    r.fd = -1;
    errno = e;
}

// A copy of the file's content under `name` in the trash's files/, whole or not at all.
bool copy_in(const std::string& from, const std::string& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0) return false;
    const int dir = host_open_folder(host_folder_of(to));
    if (dir < 0) {
        const int e = errno;
        ::close(in);
        errno = e;
        return false;
    }
    int e = 0;
    {
        std::unique_ptr<CreatedFile> copy = CreatedFile::begin(dir, e);
        if (copy) {
            copy->copy_from(in);
            e = copy->publish(host_leaf_of(to), 0600);
        }
    }
    ::close(in);
    ::close(dir);
    errno = e;
    return e == 0;
}

}  // namespace

bool Trash::can_take(const std::string& path) {
    const std::string file = absolute(path);
    Place place;
    if (file.empty() || !choose(file, place)) return false;
    return ::faccessat(AT_FDCWD, (place.trash + "/info").c_str(), W_OK, AT_EACCESS) == 0 &&
           ::faccessat(AT_FDCWD, (place.trash + "/files").c_str(), W_OK, AT_EACCESS) == 0;
}

bool Trash::put(const std::string& path, Method method, Entry* made, const std::string& original) {
    FileWork work;  // the file in the trash and its record, or neither
    Reserved reserved;
    if (!reserve(path, reserved, original)) return false;
    const Entry& entry = reserved.entry;
    const std::string file = absolute(path);
    bool moved = false;
    switch (method) {
        case Method::kMove: moved = host_rename_new_at(AT_FDCWD, file, AT_FDCWD, entry.file) == 0; break;
        case Method::kLink: moved = ::link(file.c_str(), entry.file.c_str()) == 0 || copy_in(file, entry.file); break;
        case Method::kCopy: moved = copy_in(file, entry.file); break;
    }
    if (!moved) {
        drop(reserved);
        return false;
    }
    if (!complete(reserved)) {
        // No record, no entry: the file goes back where it was.
        const int e = errno;
        if (method == Method::kMove) host_rename_new_at(AT_FDCWD, entry.file, AT_FDCWD, file);
        else ::unlink(entry.file.c_str());
        errno = e;
        return false;
    }
    if (made) *made = entry;
    return true;
}

void Trash::take_back(const Entry& entry) {
    ::unlink(entry.file.c_str());
    ::unlink(entry.info.c_str());
}

}  // namespace pc
