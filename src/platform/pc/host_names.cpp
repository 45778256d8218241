#include "platform/pc/host_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <time.h>

#include <algorithm>

#include "platform/pc/cp437.h"

namespace pc::dosnames {

namespace {

bool allowed_in_83(uint8_t c) {
    if (c >= 0x80) return true;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'()-@^_`{}~").find(static_cast<char>(c)) != std::string_view::npos;
}

char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The 11 characters of a name as DOS keeps it in a directory: 8 of name, 3 of extension,
// blank-padded. `pattern` expands '*'.
std::string to_fcb(std::string_view name, bool pattern) {
    std::string out(11, ' ');
    size_t dot = name.rfind('.');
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
    if (dir.empty() || dir == ".") return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

bool exists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

bool has_wildcards(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// A DOS name as a table key: upper case, without the trailing dots DOS ignores ("NAME." is NAME).
std::string dos_key(std::string_view dos_leaf) {
    std::string key = upper(dos_leaf);
    while (!key.empty() && key.back() == '.') key.pop_back();
    return key;
}

// The parts of a host name (code page 437) an alias is made of.
struct AliasParts {
    std::string base;  // up to 8 characters DOS allows, never empty
    std::string ext;   // up to 3
    std::string stem;  // the host name before its extension, as it is
};

AliasParts alias_parts(const std::string& bytes) {
    AliasParts parts;
    const size_t dot = bytes.rfind('.');
    const bool has_ext = dot != std::string::npos && dot > 0 && bytes.find_first_not_of('.') < dot;
    parts.stem = has_ext ? bytes.substr(0, dot) : bytes;
    parts.base = alias_part(parts.stem, 8);
    parts.ext = has_ext ? alias_part(std::string_view(bytes).substr(dot + 1), 3) : std::string();
    if (parts.base.empty()) parts.base.push_back('_');
    return parts;
}

std::string alias_name(const std::string& base, unsigned number, const std::string& ext) {
    std::string tail(1, '~');
    tail.append(std::to_string(number));
    std::string name(base, 0, tail.size() < 8 ? 8 - tail.size() : 0);
    name.append(tail);
    if (!ext.empty()) {
        name.push_back('.');
        name.append(ext);
    }
    return name;
}

}  // namespace

// One folder's names. The maps hold every binding ever made; `entries` is the last listing.
struct NameTable::Folder {
    bool listed = false;
    bool uncertain = false;  // listed so soon after a change that the change time may not move again
    timespec changed{};
    timespec modified{};
    std::vector<DirEntry> entries;
    std::unordered_map<std::string, std::string> dos_of;           // host name -> DOS name
    std::unordered_map<std::string, std::string> host_of;          // DOS name -> host name
    std::unordered_map<std::string, size_t> folded;                // upper-cased host name -> entry
    std::unordered_map<std::string, unsigned> next_number;         // alias prefix (6 characters) -> next number
    std::unordered_map<std::string, unsigned> number_of_stem;      // prefix '/' host stem -> its number
    std::unordered_map<std::string, std::string> stem_of_number;   // "PREFIX~N" -> host stem

    void bind(const std::string& host, const std::string& dos) {
        dos_of.emplace(host, dos);
        host_of.emplace(dos, host);
    }

    // A long name's alias: the number its stem already has with this prefix when that name is
    // free, else the prefix's next free number. Numbers only grow: no search over the folder.
    std::string make_alias(const std::string& bytes) {
        const AliasParts parts = alias_parts(bytes);
        const std::string prefix = parts.base.substr(0, 6);
        const std::string stem_key = prefix + '/' + parts.stem;
        const auto known = number_of_stem.find(stem_key);
        if (known != number_of_stem.end()) {
            std::string name = alias_name(parts.base, known->second, parts.ext);
            if (!host_of.count(name)) return name;
        }
        unsigned& next = next_number.emplace(prefix, 1).first->second;
        for (;;) {
            const unsigned n = next++;
            std::string name = alias_name(parts.base, n, parts.ext);
            if (host_of.count(name)) continue;
            number_of_stem.emplace(stem_key, n);
            stem_of_number.emplace(alias_name(parts.base, n, ""), parts.stem);
            return name;
        }
    }

    // Gives DOS names to the host names not seen before, in the order given (sorted): valid 8.3
    // names keep their own name unless it is taken, then the rest get aliases.
    void bind_new(const std::vector<std::string>& hosts) {
        std::vector<const std::string*> need_alias;
        for (const std::string& host : hosts) {
            std::string bytes;
            const bool exact = utf8_to_cp437(host, bytes);
            std::string dos = upper(bytes);
            if (exact && is_valid_83(bytes) && !host_of.count(dos))
                bind(host, dos);
            else
                need_alias.push_back(&host);
        }
        for (const std::string* host : need_alias) {
            std::string bytes;
            utf8_to_cp437(*host, bytes);
            bind(*host, make_alias(bytes));
        }
    }

    void read(const std::string& host_dir, const struct stat& st) {
        entries.clear();
        folded.clear();
        changed = st.st_ctim;
        modified = st.st_mtim;
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        uncertain = now.tv_sec - std::max(changed.tv_sec, modified.tv_sec) < 2;
        listed = true;
        DIR* d = ::opendir(host_dir.empty() ? "." : host_dir.c_str());
        if (!d) return;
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
        std::sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) { return a.host < b.host; });
        std::vector<std::string> fresh;
        for (const DirEntry& e : entries)
            if (!dos_of.count(e.host)) fresh.push_back(e.host);
        bind_new(fresh);
        for (size_t i = 0; i < entries.size(); ++i) {
            entries[i].dos = dos_of[entries[i].host];
            folded.emplace(upper(entries[i].host), i);
        }
    }
};


std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = fold(c);
    return out;
}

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

std::string new_host_name(std::string_view dos_leaf) {
    std::string name = cp437_to_utf8(dos_leaf);
    const bool has_lower = std::any_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    if (!has_lower)
        for (char& c : name)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return name;
}

NameTable::NameTable() = default;
NameTable::~NameTable() = default;

NameTable::Folder* NameTable::folder(const std::string& host_dir, bool refresh) {
    struct stat st{};
    if (::stat(host_dir.empty() ? "." : host_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
    const std::string key = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    std::unique_ptr<Folder>& slot = folders_[key];
    if (!slot) slot = std::make_unique<Folder>();
    Folder& f = *slot;
    if (refresh && (!f.listed || !same_time(f.changed, st.st_ctim) || !same_time(f.modified, st.st_mtim)))
        f.read(host_dir, st);
    return &f;
}

const std::vector<DirEntry>& NameTable::list(const std::string& host_dir) {
    Folder* f = folder(host_dir, true);
    return f ? f->entries : empty_;
}

bool NameTable::listed(const std::string& host_dir) {
    Folder* f = folder(host_dir, false);
    return f && f->listed;
}

std::string NameTable::host_name(const std::string& host_dir, std::string_view dos_leaf) {
    const std::string key = dos_key(dos_leaf);
    const std::string as_host = cp437_to_utf8(dos_leaf);
    for (int attempt = 0; attempt < 2; ++attempt) {
        Folder* f = folder(host_dir, true);
        if (!f) return {};
        const auto bound = f->host_of.find(key);
        if (bound != f->host_of.end()) return bound->second;
        const auto same = f->folded.find(upper(as_host));
        if (same != f->folded.end()) return f->entries[same->second].host;
        // A file made within the change time's granularity of the listing does not show in
        // the directory's times: look once more.
        if (!f->uncertain) break;
        f->listed = false;
    }
    return {};
}

std::string NameTable::name_new_file(const std::string& host_dir, std::string_view dos_leaf) {
    const std::string key = dos_key(dos_leaf);
    Folder* f = folder(host_dir, true);
    std::string host = new_host_name(dos_leaf);
    if (!f) return host;
    const auto bound = f->host_of.find(key);
    if (bound != f->host_of.end()) return bound->second;
    const size_t dot = key.rfind('.');
    const std::string stem = key.substr(0, dot);
    const auto long_stem = f->stem_of_number.find(stem);
    if (long_stem != f->stem_of_number.end() && stem.find('~') != std::string::npos) {
        std::string ext = dot == std::string::npos ? std::string() : key.substr(dot);
        const bool lower = std::any_of(long_stem->second.begin(), long_stem->second.end(),
                                       [](char c) { return c >= 'a' && c <= 'z'; });
        if (lower)
            for (char& c : ext)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        const std::string candidate = cp437_to_utf8(long_stem->second + ext);
        if (!f->dos_of.count(candidate) && !exists(join(host_dir, candidate))) host = candidate;
    }
    if (!f->dos_of.count(host) && !f->host_of.count(key)) f->bind(host, key);
    return host;
}

std::vector<DirEntry> list_directory(const std::string& host_dir) {
    NameTable table;
    return table.list(host_dir);
}

Resolution resolve(std::string_view dos_path, bool allow_wildcards, NameTable* table) {
    NameTable fresh;
    NameTable& names = table ? *table : fresh;
    Resolution r;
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
        if (part == ".." || has_wildcards(part)) {
            if (has_wildcards(part)) return r;
            dir = dir == "/" ? "/" : join(dir, "..");
            continue;
        }
        // A folder on the way is taken as typed or in lower case before its parent is listed:
        // an absolute path does not list every folder above the picture.
        const std::string as_host = cp437_to_utf8(part);
        if (!names.listed(dir)) {
            if (is_directory(join(dir, as_host))) {
                dir = join(dir, as_host);
                continue;
            }
            const std::string lower = new_host_name(upper(part));
            if (is_directory(join(dir, lower))) {
                dir = join(dir, lower);
                continue;
            }
        }
        const std::string host = names.host_name(dir, part);
        if (host.empty() || !is_directory(join(dir, host))) return r;
        dir = join(dir, host);
    }
    r.host_dir = dir;
    std::string_view leaf = parts.back();
    r.leaf = std::string(leaf);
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
    // Before the folder is listed, a name that exists as typed is that file; once it is listed,
    // the bound names decide, so an alias keeps meaning its file.
    const std::string direct = join(dir, cp437_to_utf8(leaf));
    if (!names.listed(dir) && exists(direct)) {
        r.host_path = direct;
        r.result = Resolved::kExisting;
        return r;
    }
    const std::string host = names.host_name(dir, leaf);
    if (!host.empty()) {
        r.host_path = join(dir, host);
        struct stat st{};
        r.result = ::lstat(r.host_path.c_str(), &st) == 0 ? Resolved::kExisting : Resolved::kMissingLeaf;
        return r;
    }
    r.host_path = join(dir, new_host_name(leaf));
    r.result = Resolved::kMissingLeaf;
    return r;
}

bool match_pattern(std::string_view pattern, std::string_view dos_name) {
    const std::string p = to_fcb(pattern, true);
    const std::string n = to_fcb(dos_name, false);
    for (size_t i = 0; i < 11; ++i)
        if (p[i] != '?' && p[i] != n[i]) return false;
    return true;
}

}  // namespace pc::dosnames
