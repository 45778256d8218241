/*
 * Maps DOS paths made of code page 437 8.3 names onto host files. list_directory reads a host
 * folder, sorts it by host name and gives each entry a DOS name: valid 8.3 names in upper case
 * first, then FIRST6~N aliases for the rest, numbered in sorted order so the same folder yields
 * the same aliases. DirectoryCache::list keeps a few such listings and reuses one while the
 * folder's identity and times are unchanged. resolve walks a DOS path one component at a time,
 * trying the host name as typed, then the DOS names, then host names without regard to ASCII case.
 */
#include "platform/pc/host_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "platform/pc/cp437.h"

namespace pc::dosnames {

namespace {

// Bytes from 0x80 up all pass as code page 437 characters; below that only ASCII letters, digits
// and the listed punctuation pass, so space, dot, '*', '?' and '+' do not.
bool allowed_in_83(uint8_t c) {
    if (c >= 0x80) return true;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'()-@^_`{}~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Only ASCII a-z are folded; letters above 0x7F keep their case, so every comparison built on this
// ignores case for ASCII alone.
char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool equal_folded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

// The 11 characters of a name as DOS keeps it in a directory: 8 of name, 3 of extension,
// blank-padded. `pattern` expands '*'.
std::string to_fcb(std::string_view name, bool pattern) {
    std::string out(11, ' ');
    size_t dot = name.rfind('.');
    // The last dot splits base from extension; only for the name "." is the dot kept as the base,
    // giving a dot and ten blanks.
    if (dot == 0 && name.find_first_not_of('.') == std::string_view::npos) dot = std::string_view::npos;
    const std::string_view base = dot == std::string_view::npos ? name : name.substr(0, dot);
    const std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
    auto fill = [&](std::string_view part, size_t at, size_t width) {
        for (size_t i = 0; i < part.size() && i < width; ++i) {
            if (pattern && part[i] == '*') {
                for (size_t k = i; k < width; ++k) out[at + k] = '?';
                return;
            }
            out[at + i] = fold(part[i]);
        }
    };
    fill(base, 0, 8);
    fill(ext, 8, 3);
    return out;
}

// Alias parts of a host name that is no valid 8.3 name: what DOS allows, upper case.
std::string alias_part(std::string_view part, size_t width) {
    // Spaces and dots are dropped, any other forbidden byte becomes '_', and output stops at
    // `width` kept characters: "my file+1" gives "MYFILE_1".
    std::string out;
    for (char ch : part) {
        if (out.size() >= width) break;
        const auto c = static_cast<uint8_t>(ch);
        if (c == ' ' || c == '.') continue;
        out += allowed_in_83(c) ? fold(ch) : '_';
    }
    return out;
}

bool is_directory(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string join(const std::string& dir, const std::string& name) {
    // An empty or "." folder yields the bare name, so paths built under the current directory stay
    // relative.
    if (dir.empty() || dir == ".") return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

bool exists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

bool has_wildcards(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

}  // namespace

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = fold(c);
    return out;
}

// The base ends at the first dot, so a second dot makes the extension invalid; each part must be
// non-empty ("A." and ".A" fail), at most 8 and 3 bytes, every byte allowed.
bool is_valid_83(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    const size_t dot = name.find('.');
    const std::string_view base = name.substr(0, dot);
    if (base.empty() || base.size() > 8) return false;
    if (dot != std::string_view::npos) {
        const std::string_view ext = name.substr(dot + 1);
        if (ext.empty() || ext.size() > 3 || ext.find('.') != std::string_view::npos) return false;
        for (char c : ext)
            if (!allowed_in_83(static_cast<uint8_t>(c))) return false;
    }
    for (char c : base)
        if (!allowed_in_83(static_cast<uint8_t>(c))) return false;
    return true;
}

std::vector<DirEntry> list_directory(const std::string& host_dir) {
    std::vector<DirEntry> entries;
    DIR* d = ::opendir(host_dir.empty() ? "." : host_dir.c_str());
    if (!d) return entries;
    while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;  // ".", ".." and the host's hidden files
        DirEntry entry;
        entry.host = e->d_name;
        // The kind comes with the entry on most file systems; links and the rest need a stat.
        entry.directory = e->d_type == DT_DIR;
        if (e->d_type != DT_DIR && e->d_type != DT_REG) entry.directory = is_directory(join(host_dir, entry.host));
        entries.push_back(std::move(entry));
    }
    ::closedir(d);
    // Sorting by host bytes fixes the order in which entries claim names, whatever readdir
    // returns; upper case sorts first, so of "README" and "readme" the first keeps README.
    std::sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) { return a.host < b.host; });

    std::set<std::string> used;
    std::vector<size_t> need_alias;
    for (size_t i = 0; i < entries.size(); ++i) {
        DirEntry& entry = entries[i];
        std::string bytes;
        // All valid names are claimed in this first pass, so the aliases made afterwards avoid
        // every one of them.
        const bool exact = utf8_to_cp437(entry.host, bytes);
        std::string dos = upper(bytes);
        // Names differing only in case: the first keeps the 8.3 name, the others get aliases.
        if (exact && is_valid_83(bytes) && used.insert(dos).second)
            entry.dos = std::move(dos);
        else
            need_alias.push_back(i);
    }
    for (size_t i : need_alias) {
        DirEntry& entry = entries[i];
        std::string bytes;
        utf8_to_cp437(entry.host, bytes);
        const size_t dot = bytes.rfind('.');
        // An extension counts only when the last dot follows a non-dot character: "a..b" gives
        // base "A" and alias "A~1.B".
        const bool has_ext = dot != std::string::npos && dot > 0 && bytes.find_first_not_of('.') < dot;
        std::string base = alias_part(has_ext ? std::string_view(bytes).substr(0, dot) : std::string_view(bytes), 8);
        const std::string ext = has_ext ? alias_part(std::string_view(bytes).substr(dot + 1), 3) : std::string();
        // A base that loses every character still needs a stem, so it becomes "_".
        if (base.empty()) base.push_back('_');
        // "vacation_photo.jpeg" gives VACATI~1.JPE, then VACATI~2.JPE if taken; from ~10 the stem
        // shrinks to five characters. If no number below 1000000 is free, the DOS name stays
        // empty.
        for (unsigned n = 1; n < 1000000; ++n) {
            std::string tail(1, '~');  // (built in steps: g++ 12 warns wrongly of an overlapping copy)
            tail += std::to_string(n);
            std::string candidate = base.substr(0, 8 - tail.size()) + tail;
            if (!ext.empty()) candidate += "." + ext;
            if (used.insert(candidate).second) {
                entry.dos = std::move(candidate);
                break;
            }
        }
    }
    return entries;
}

std::string new_host_name(std::string_view dos_leaf) {
    std::string name = cp437_to_utf8(dos_leaf);
    // "README.TXT" becomes "readme.txt"; a name with any lower-case letter keeps its spelling.
    const bool has_lower = std::any_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    if (!has_lower)
        for (char& c : name)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return name;
}

const std::vector<DirEntry>& DirectoryCache::list(const std::string& host_dir) {
    struct stat st{};
    // An unreadable folder gets the member vector, cleared, so the reference stays valid until the
    // next such failure empties it again.
    if (::stat(host_dir.empty() ? "." : host_dir.c_str(), &st) != 0) {
        uncached_.clear();
        return uncached_;
    }
    auto same_time = [](const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; };
    // A hit needs the same path string, device, inode, ctime and mtime to the nanosecond; adding,
    // removing or renaming an entry changes the folder's mtime.
    for (Slot& slot : slots_) {
        if (slot.path == host_dir && slot.device == st.st_dev && slot.inode == st.st_ino &&
            same_time(slot.changed, st.st_ctim) && same_time(slot.modified, st.st_mtim))
            return slot.entries;
    }
    if (slots_.size() < kSlots) {
        slots_.reserve(kSlots);  // a listing handed out stays put while others are added
        slots_.emplace_back();
    }
    // Slots are overwritten in turn, so an earlier reference sees another folder's entries once
    // its slot comes round again.
    Slot& slot = slots_[next_];
    next_ = (next_ + 1) % kSlots;
    slot.path = host_dir;
    slot.device = st.st_dev;
    slot.inode = st.st_ino;
    slot.changed = st.st_ctim;
    slot.modified = st.st_mtim;
    slot.entries = list_directory(host_dir);
    return slot.entries;
}

Resolution resolve(std::string_view dos_path, bool allow_wildcards, DirectoryCache* cache) {
    std::vector<DirEntry> fresh;
    // Without a cache each listing lands in `fresh`, overwritten by the next call; each component
    // uses its listing before asking for another.
    auto listing = [&](const std::string& dir) -> const std::vector<DirEntry>& {
        if (cache) return cache->list(dir);
        fresh = list_directory(dir);
        return fresh;
    };
    Resolution r;
    std::string_view rest = dos_path;
    // Any drive other than C: or c: leaves the default kPathNotFound.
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
        // Empty pieces are kept: "A\\" ends in an empty leaf (kBadName later), and doubled
        // separators give empty parts that are skipped.
        const size_t sep = rest.find_first_of("\\/");
        parts.push_back(rest.substr(0, sep));
        if (sep == std::string_view::npos) break;
        rest.remove_prefix(sep + 1);
    }
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        const std::string_view part = parts[i];
        if (part.empty() || part == ".") continue;
        // ".." at the root stays there; elsewhere it is appended as a host component. A wildcard
        // in a directory part ends the walk as kPathNotFound.
        if (part == ".." || has_wildcards(part)) {
            if (has_wildcards(part)) return r;
            dir = dir == "/" ? "/" : join(dir, "..");
            continue;
        }
        std::string host;
        // An exact host spelling costs one stat and no listing; only on a miss is the folder
        // listed.
        const std::string direct = join(dir, cp437_to_utf8(part));
        if (is_directory(direct)) {
            dir = direct;
            continue;
        }
        bool found = false;
        const std::string want = upper(part);
        const auto& entries = listing(dir);
        for (const DirEntry& e : entries)
            if (e.directory && e.dos == want) { dir = join(dir, e.host); found = true; break; }
        if (!found) {
            const std::string want_host = cp437_to_utf8(part);
            for (const DirEntry& e : entries)
                if (e.directory && equal_folded(e.host, want_host)) { dir = join(dir, e.host); found = true; break; }
        }
        if (!found) return r;
    }
    r.host_dir = dir;
    std::string_view leaf = parts.back();
    r.leaf = std::string(leaf);
    // For a search the leaf stays as given for match_pattern; only an empty leaf is refused.
    if (allow_wildcards) {
        r.result = Resolved::kExisting;
        if (leaf.empty()) r.result = Resolved::kBadName;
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
    const std::string leaf_host = cp437_to_utf8(leaf);
    const std::string direct = join(dir, leaf_host);
    if (exists(direct)) {
        r.host_path = direct;
        r.result = Resolved::kExisting;
        return r;
    }
    // "NAME." is "NAME" to DOS.
    std::string want = upper(leaf);
    while (!want.empty() && want.back() == '.') want.pop_back();
    const auto& entries = listing(dir);
    for (const DirEntry& e : entries) {
        if (e.dos == want) {
            r.host_path = join(dir, e.host);
            r.result = Resolved::kExisting;
            return r;
        }
    }
    for (const DirEntry& e : entries) {
        if (equal_folded(e.host, leaf_host)) {
            r.host_path = join(dir, e.host);
            r.result = Resolved::kExisting;
            return r;
        }
    }
    // Nothing matched: "NEW.TXT" in "docs" gives "docs/new.txt".
    r.host_path = join(dir, new_host_name(leaf));
    r.result = Resolved::kMissingLeaf;
    return r;
}

bool match_pattern(std::string_view pattern, std::string_view dos_name) {
    // A '?' matches any byte including padding blanks, so "*" (eight '?', three blanks) matches
    // only names without extension, while "*.*" matches every name.
    const std::string p = to_fcb(pattern, true);
    const std::string n = to_fcb(dos_name, false);
    for (size_t i = 0; i < 11; ++i)
        if (p[i] != '?' && p[i] != n[i]) return false;
    return true;
}

}  // namespace pc::dosnames
