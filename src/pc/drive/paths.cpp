/*
 * Joins and splits host paths as plain strings, asks stat or lstat what a path names and its
 * device and inode, and folds ASCII letters the way DOS compares names.
 */
#include "pc/drive/paths.h"

#include <sys/stat.h>

#include <algorithm>

namespace pc {

// Both numbers in decimal around a colon: device 2049 and inode 17 give "2049:17".
std::string HostFileId::key() const { return std::to_string(device) + ":" + std::to_string(inode); }

std::string host_join(const std::string& dir, const std::string& name) {
    if (dir.empty() || dir == ".") return name;
    // A trailing slash is not doubled: "a/" and "b" give "a/b".
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

std::string host_leaf_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string host_folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    // A slash at position 0 is the root itself: "/etc" gives "/", while "a/b" gives "a".
    return slash == 0 ? "/" : path.substr(0, slash);
}

HostKind host_kind(const std::string& path) {
    struct stat st{};
    // stat follows links, so a link pointing nowhere is kMissing here, though host_present's lstat
    // finds it.
    if (::stat(path.c_str(), &st) != 0) return HostKind::kMissing;
    if (S_ISREG(st.st_mode)) return HostKind::kFile;
    return S_ISDIR(st.st_mode) ? HostKind::kFolder : HostKind::kOther;
}

bool host_present(const std::string& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0;
}

bool host_identity(const std::string& path, HostFileId& id, bool follow) {
    struct stat st{};
    if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return false;
    id = HostFileId{st.st_dev, st.st_ino};
    return true;
}

}  // namespace pc

namespace pc::dosnames {

// Only 'a' to 'z' change; bytes above 127 stay as they are, whatever the locale.
char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = fold(c);
    return out;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool has_lower(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

std::string dos_key(std::string_view dos_leaf) {
    std::string key = upper(dos_leaf);
    while (!key.empty() && key.back() == '.') key.pop_back();
    return key;
}

bool has_wildcards(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

}  // namespace pc::dosnames
