// The trash: choose the trash folder of the file's file system, reserve a unique name by
// creating its .trashinfo record exclusively, then move, link or copy the file into files/.
#include "pc/drive/trash.h"

#include <fcntl.h>
#include <pwd.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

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

bool make_dir(const std::string& path, mode_t mode) {
    if (::mkdir(path.c_str(), mode) == 0) return true;
    struct stat st{};
    return errno == EEXIST && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool make_dirs(const std::string& path, mode_t mode) {
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            if (!make_dir(path.substr(0, i), mode)) return false;
        }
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

bool copy_file(const std::string& from, const std::string& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0) return false;
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        if (!host_write_all(out, std::string_view(buffer, static_cast<size_t>(n)))) {
            ok = false;
            break;
        }
    }
    if (ok && ::fsync(out) != 0) ok = false;
    ::close(in);
    if (::close(out) != 0) ok = false;
    if (!ok) ::unlink(to.c_str());
    return ok;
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
        if (!make_dirs(home, 0700) || !ready(home)) return false;
        place.trash = home;
        place.top.clear();
        return true;
    }
    const std::string top = top_of(dir);
    if (top.empty()) return false;
    const std::string base = top == "/" ? "" : top;
    const std::string uid = std::to_string(::getuid());
    // An administrator's shared .Trash: a real folder with the sticky bit, one folder per user.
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
    if (make_dir(own, 0700) && ::lstat(own.c_str(), &st) == 0 && st.st_uid == ::getuid() && ready(own)) {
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

// A unique entry for the file with its record written, nothing moved yet.
static bool reserve(const std::string& path, Trash::Entry& entry, const std::string& original) {
    const std::string file = absolute(path);
    const std::string named = original.empty() ? file : absolute(original);
    if (file.empty() || named.empty()) return false;
    Place place;
    if (!choose(file, place)) return false;
    std::string recorded = named;
    if (!place.top.empty() && place.top != "/" && named.rfind(place.top + "/", 0) == 0) recorded = named.substr(place.top.size() + 1);
    else if (place.top == "/") recorded = named.substr(1);
    const std::string record = "[Trash Info]\nPath=" + url_escaped(recorded) + "\nDeletionDate=" + deletion_date() + "\n";

    const std::string leaf = host_leaf_of(named);
    for (unsigned n = 1; n < 100000; ++n) {
        const std::string name = entry_name(leaf, n);
        const std::string info = place.trash + "/info/" + name + ".trashinfo";
        const std::string target = place.trash + "/files/" + name;
        struct stat st{};
        if (::lstat(target.c_str(), &st) == 0) continue;
        const int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        const bool written = host_write_all(fd, record) && ::fsync(fd) == 0;
        if (::close(fd) != 0 || !written) {
            ::unlink(info.c_str());
            return false;
        }
        entry = Trash::Entry{target, info};
        return true;
    }
    return false;
}

bool Trash::can_take(const std::string& path) {
    const std::string file = absolute(path);
    Place place;
    if (file.empty() || !choose(file, place)) return false;
    return ::faccessat(AT_FDCWD, (place.trash + "/info").c_str(), W_OK, AT_EACCESS) == 0 &&
           ::faccessat(AT_FDCWD, (place.trash + "/files").c_str(), W_OK, AT_EACCESS) == 0;
}

bool Trash::put(const std::string& path, Method method, Entry* made, const std::string& original) {
    Entry entry;
    if (!reserve(path, entry, original)) return false;
    const std::string file = absolute(path);
    bool moved = false;
    switch (method) {
        case Method::kMove: moved = ::rename(file.c_str(), entry.file.c_str()) == 0; break;
        case Method::kLink: moved = ::link(file.c_str(), entry.file.c_str()) == 0 || copy_file(file, entry.file); break;
        case Method::kCopy: moved = copy_file(file, entry.file); break;
    }
    if (!moved) {
        const int e = errno;
        ::unlink(entry.info.c_str());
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
