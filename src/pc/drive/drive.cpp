#include "pc/drive/drive.h"

#include <sys/stat.h>

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "pc/cp437.h"

namespace pc {

namespace {

bool is_directory(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string join(const std::string& dir, const std::string& name) {
    if (dir.empty() || dir == ".") return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

bool has_wildcards(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// A DOS name as DOS compares it: upper case, without the trailing dots it ignores.
std::string dos_key(std::string_view dos_leaf) {
    std::string key = dosnames::upper(dos_leaf);
    while (!key.empty() && key.back() == '.') key.pop_back();
    return key;
}

// A folder by identity, so that any spelling of its path finds the same pictures.
std::string folder_id(const std::string& host_dir) {
    struct stat st{};
    if (::stat(host_dir.empty() ? "." : host_dir.c_str(), &st) != 0) return {};
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

std::string leaf_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool has_lower(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

}  // namespace

struct HostDrive::Impl {
    dosnames::NameTable names;
    // Folder identity '/' DOS stem -> the host name of the picture last read under that stem.
    std::unordered_map<std::string, std::string> pictures;
};

HostDrive::HostDrive() : impl_(std::make_unique<Impl>()) {}
HostDrive::~HostDrive() = default;

dosnames::NameTable& HostDrive::names() { return impl_->names; }

dosnames::Resolution HostDrive::resolve(std::string_view dos_path, bool allow_wildcards) {
    using dosnames::Resolved;
    dosnames::Resolution r;
    std::string_view rest = dos_path;
    if (rest.size() >= 2 && rest[1] == ':') {
        if (fold(rest[0]) != 'C') return r;  // only drive C: exists
        rest.remove_prefix(2);
    }
    std::string dir = ".";
    if (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) {
        dir = "/";
        rest.remove_prefix(1);
    }
    std::vector<std::string_view> parts;
    while (true) {
        const size_t sep = rest.find_first_of("\\/");
        parts.push_back(rest.substr(0, sep));
        if (sep == std::string_view::npos) break;
        rest.remove_prefix(sep + 1);
    }
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        const std::string_view part = parts[i];
        if (part.empty() || part == ".") continue;
        if (has_wildcards(part)) return r;
        if (part == "..") {
            dir = dir == "/" ? "/" : join(dir, "..");
            continue;
        }
        const std::string host = impl_->names.host_name(dir, part);
        if (host.empty() || !is_directory(join(dir, host))) return r;
        dir = join(dir, host);
    }
    r.host_dir = dir;
    const std::string_view leaf = parts.back();
    r.leaf = std::string(leaf);
    if (allow_wildcards) {
        r.result = leaf.empty() ? Resolved::kBadName : Resolved::kExisting;
        return r;
    }
    if (leaf.empty() || has_wildcards(leaf)) {
        r.result = Resolved::kBadName;
        return r;
    }
    if (leaf == "." || leaf == "..") {
        r.host_path = join(dir, std::string(leaf));
        r.result = Resolved::kExisting;
        return r;
    }
    if (dos_key(leaf).empty()) {
        r.result = Resolved::kBadName;
        return r;
    }
    const std::string host = impl_->names.host_name(dir, leaf);
    if (!host.empty()) {
        r.host_path = join(dir, host);
        struct stat st{};
        r.result = ::lstat(r.host_path.c_str(), &st) == 0 ? Resolved::kExisting : Resolved::kMissingLeaf;
        return r;
    }
    r.host_path = join(dir, dosnames::new_host_name(leaf));
    r.result = Resolved::kMissingLeaf;
    return r;
}

bool HostDrive::dos_path(const std::string& host_path, std::string& dos, const std::string& from) {
    dos.clear();
    if (host_path.empty()) return false;
    const bool absolute = host_path[0] == '/';
    std::string dir = absolute ? std::string(1, '/') : (from.empty() ? std::string(1, '.') : from);
    size_t at = 0;
    if (absolute) {
        dos.append("C:\\");
        at = 1;
    }
    std::vector<std::string> parts;
    while (at <= host_path.size()) {
        size_t end = host_path.find('/', at);
        if (end == std::string::npos) end = host_path.size();
        if (end > at) parts.push_back(host_path.substr(at, end - at));
        at = end + 1;
    }
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        std::string name;
        if (part == "." || part == "..") {
            name = part;
        } else {
            name = impl_->names.dos_name(dir, part);
            if (name.empty()) return false;
        }
        dos += name;
        if (i + 1 < parts.size()) dos += '\\';
        dir = part == "." ? dir : join(dir, part);
    }
    if (parts.empty() && dos.empty()) dos.push_back('.');
    return true;
}

void HostDrive::note_read(const dosnames::Resolution& where) {
    if (where.result != dosnames::Resolved::kExisting) return;
    const std::string key = dos_key(where.leaf);
    const std::string id = folder_id(where.host_dir);
    if (key.empty() || id.empty()) return;
    impl_->pictures[id + '/' + key.substr(0, key.rfind('.'))] = leaf_of(where.host_path);
}

std::string HostDrive::picture_target(const dosnames::Resolution& where) {
    using dosnames::Resolved;
    if (where.result != Resolved::kExisting && where.result != Resolved::kMissingLeaf) return {};
    const std::string key = dos_key(where.leaf);
    const size_t dot = key.rfind('.');
    const auto found = impl_->pictures.find(folder_id(where.host_dir) + '/' + key.substr(0, dot));
    if (found == impl_->pictures.end()) return {};
    const std::string& picture = found->second;
    // The picture's stem: its name before the last dot (a leading dot starts no extension).
    const size_t picture_dot = picture.rfind('.');
    const bool picture_has_ext = picture_dot != std::string::npos && picture_dot > 0;
    const std::string stem = picture_has_ext ? picture.substr(0, picture_dot) : picture;
    const std::string own_ext = picture_has_ext ? picture.substr(picture_dot + 1) : std::string();
    std::string ext = dot == std::string::npos ? std::string() : cp437_to_utf8(key.substr(dot + 1));
    if (ext.empty()) return join(where.host_dir, stem);
    if (dosnames::upper(own_ext) == ext) ext = own_ext;
    else if (has_lower(stem))
        for (char& c : ext)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return join(where.host_dir, stem + "." + ext);
}

}  // namespace pc
