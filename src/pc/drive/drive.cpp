/*
 * Maps DOS paths on drive C: to host paths and back through a NameTable that pairs DOS and host
 * names folder by folder. resolve walks each folder part, requires it to map to an existing host
 * folder, and classifies the leaf; dos_path builds DOS names part by part from the host side.
 * note_read and picture_target share the pictures map. A read of an existing file records its host
 * leaf under the folder's identity and DOS stem, so a later name with that stem reuses the
 * picture's host stem and letter case. entry_facts turns host stat data into DOS attribute, size,
 * date and time.
 */
#include "pc/drive/drive.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <unordered_map>
#include <vector>

#include "pc/cp437.h"
#include "pc/drive/paths.h"

namespace pc {

namespace {

// A folder by identity, so that any spelling of its path finds the same pictures.
std::string folder_id(const std::string& host_dir) {
    HostFileId id;
    // An empty path means the working folder. When identity fails, the empty key it returns is
    // never stored by note_read.
    return host_identity(host_dir.empty() ? "." : host_dir, id) ? id.key() : std::string();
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
    // Each early return hands back r as constructed, with no host_dir or leaf.
    dosnames::Resolution r;
    std::string_view rest = dos_path;
    if (rest.size() >= 2 && rest[1] == ':') {
        if (dosnames::fold(rest[0]) != 'C') return r;  // only drive C: exists
        rest.remove_prefix(2);
    }
    // Without a leading separator the path is relative to the host's working folder; with one it
    // starts at the host root.
    std::string dir = ".";
    if (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) {
        dir = "/";
        rest.remove_prefix(1);
    }
    // A trailing separator leaves an empty last part: "A\B\" splits into A, B and "", which later
    // gives kBadName.
    std::vector<std::string_view> parts;
    while (true) {
        const size_t sep = rest.find_first_of("\\/");
        parts.push_back(rest.substr(0, sep));
        if (sep == std::string_view::npos) break;
        rest.remove_prefix(sep + 1);
    }
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        const std::string_view part = parts[i];
        // Empty and "." parts are skipped, so doubled separators are harmless.
        if (part.empty() || part == ".") continue;
        if (dosnames::has_wildcards(part)) return r;
        if (part == "..") {
            // ".." at the root stays at the root.
            dir = dir == "/" ? "/" : host_join(dir, "..");
            continue;
        }
        const std::string host = impl_->names.host_name(dir, part);
        // A folder part that maps to no entry, or to one that is not a folder, fails the path.
        if (host.empty() || host_kind(host_join(dir, host)) != HostKind::kFolder) return r;
        dir = host_join(dir, host);
    }
    r.host_dir = dir;
    const std::string_view leaf = parts.back();
    r.leaf = std::string(leaf);
    // A search pattern is returned as the leaf, without a host_path.
    if (allow_wildcards) {
        r.result = leaf.empty() ? Resolved::kBadName : Resolved::kExisting;
        return r;
    }
    if (leaf.empty() || dosnames::has_wildcards(leaf)) {
        r.result = Resolved::kBadName;
        return r;
    }
    if (leaf == "." || leaf == "..") {
        r.host_path = host_join(dir, std::string(leaf));
        r.result = Resolved::kExisting;
        return r;
    }
    if (dosnames::dos_key(leaf).empty()) {
        r.result = Resolved::kBadName;
        return r;
    }
    const std::string host = impl_->names.host_name(dir, leaf);
    if (!host.empty()) {
        r.host_path = host_join(dir, host);
        // A known mapping whose host entry is gone still keeps its host name, as a missing leaf.
        r.result = host_present(r.host_path) ? Resolved::kExisting : Resolved::kMissingLeaf;
        return r;
    }
    r.host_path = host_join(dir, dosnames::new_host_name(leaf));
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
        // Empty segments from repeated slashes are dropped.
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
        // "." leaves the folder as it is, so the next part is looked up in the same place.
        dir = part == "." ? dir : host_join(dir, part);
    }
    if (parts.empty() && dos.empty()) dos.push_back('.');
    return true;
}

void HostDrive::note_read(const dosnames::Resolution& where) {
    if (where.result != dosnames::Resolved::kExisting) return;
    const std::string key = dosnames::dos_key(where.leaf);
    const std::string id = folder_id(where.host_dir);
    if (key.empty() || id.empty()) return;
    // The key is folder identity, '/', and the DOS key before its last dot; a later read of the
    // same stem replaces the entry.
    impl_->pictures[id + '/' + key.substr(0, key.rfind('.'))] = host_leaf_of(where.host_path);
}

// For example, a stored "Holiday.gif" and a request whose key ends in GIF give "Holiday.gif",
// using the picture's own spelling. A request ending in BMP gives "Holiday.bmp", lowered because
// the stem has lower case.
std::string HostDrive::picture_target(const dosnames::Resolution& where) {
    using dosnames::Resolved;
    if (where.result != Resolved::kExisting && where.result != Resolved::kMissingLeaf) return {};
    const std::string key = dosnames::dos_key(where.leaf);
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
    if (ext.empty()) return host_join(where.host_dir, stem);
    if (dosnames::upper(own_ext) == ext) ext = own_ext;
    else if (dosnames::has_lower(stem))
        ext = dosnames::lower(ext);
    return host_join(where.host_dir, stem + "." + ext);
}

DosEntryFacts HostDrive::entry_facts(const std::string& host_path, bool directory) {
    DosEntryFacts facts;
    // 0x10 is the DOS directory attribute and 0x01, below, is read-only.
    if (directory) facts.attribute = 0x10;
    struct stat st{};
    // When stat fails, the size, date and time stay zero.
    if (::stat(host_path.c_str(), &st) != 0) return facts;
    if (!directory) facts.size = st.st_size > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
    if (!(st.st_mode & S_IWUSR)) facts.attribute |= 0x01;
    std::tm local{};
    const std::time_t t = st.st_mtime;
    if (!localtime_r(&t, &local)) return facts;
    int year = local.tm_year + 1900;
    // Years before 1980 cannot be encoded and leave the date zero; 2107 is the 7-bit field's
    // limit.
    if (year < 1980) return facts;
    if (year > 2107) year = 2107;
    // For example, 1995-06-15 13:45:31 packs as (15<<9)|(6<<5)|15 and (13<<11)|(45<<5)|15, with
    // seconds halved.
    facts.date = static_cast<uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    facts.time = static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
    return facts;
}

}  // namespace pc
