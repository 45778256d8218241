#include "pc/drive/name_table.h"

#include <dirent.h>
#include <sys/stat.h>

#include <time.h>

#include <algorithm>

#include "pc/cp437.h"
#include "pc/drive/paths.h"

namespace pc::dosnames {

namespace {

bool allowed_in_83(uint8_t c) {
    if (c >= 0x80) return true;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'()-@^_`{}~").find(static_cast<char>(c)) != std::string_view::npos;
}

// A character that means nothing to DOS or to the viewer's command words: '@' starts a list
// file, '~' marks an alias, and the rest of DOS's own set is kept. Control characters, 0x7F,
// blanks and the separators and wildcards are no 8.3 characters at all.
bool safe_in_name(uint8_t c) { return c != '@' && c != '~' && allowed_in_83(c); }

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

// Alias parts of a host name that keeps no 8.3 name of its own: its safe characters in upper
// case, every other one '_' (blanks and dots left out), never a leading '-'.
std::string alias_part(std::string_view part, size_t width) {
    std::string out;
    for (char ch : part) {
        if (out.size() >= width) break;
        const auto c = static_cast<uint8_t>(ch);
        if (c == ' ' || c == '.') continue;
        out += safe_in_name(c) && !(out.empty() && c == '-') ? fold(ch) : '_';
    }
    return out;
}

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Which of the names differing only in case keeps the 8.3 name: 0 all upper case, 1 all lower
// case, 2 mixed. Decided by the name alone, so a lookup need not read the whole folder.
int case_rank(std::string_view name) {
    bool has_upper = false, has_lower = false;
    for (char c : name) {
        has_upper = has_upper || (c >= 'A' && c <= 'Z');
        has_lower = has_lower || (c >= 'a' && c <= 'z');
    }
    return has_lower ? (has_upper ? 2 : 1) : 0;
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
    bool listed_before = false;  // list() has answered from `entries` already
    timespec changed{};
    timespec modified{};
    std::vector<DirEntry> entries;
    std::vector<std::string> hidden;  // the hidden dot-names of the last listing
    std::unordered_map<std::string, std::string> dos_of;           // host name -> DOS name
    std::unordered_map<std::string, std::string> host_of;          // DOS name -> host name
    // The light index: what a lookup of a plain 8.3 name needs, without numbering anything.
    bool indexed = false;
    bool index_uncertain = false;
    timespec index_changed{};
    timespec index_modified{};
    std::unordered_map<std::string, std::string> by_case;         // upper-cased host name -> first such host name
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
    // names keep their own name unless it is taken (of names differing only in case, the one in
    // upper case first, then the one in lower case, then the others in order), then the rest get
    // aliases.
    void bind_new(const std::vector<std::string>& hosts) {
        std::vector<const std::string*> need_alias;
        std::vector<std::pair<const std::string*, std::string>> valid[3];  // upper, lower, mixed
        for (const std::string& host : hosts) {
            std::string bytes;
            const bool exact = utf8_to_cp437(host, bytes);
            if (!exact || !keeps_dos_name(bytes)) {
                need_alias.push_back(&host);
                continue;
            }
            std::string dos = upper(bytes);
            valid[case_rank(bytes)].emplace_back(&host, std::move(dos));
        }
        for (auto& rank : valid) {
            for (auto& [host, dos] : rank) {
                if (!host_of.count(dos)) bind(*host, dos);
                else need_alias.push_back(host);
            }
        }
        // Hidden names come after the others, so that they never move a visible name's number.
        std::sort(need_alias.begin(), need_alias.end(), [](const std::string* a, const std::string* b) {
            const bool hidden_a = (*a)[0] == '.', hidden_b = (*b)[0] == '.';
            return hidden_a != hidden_b ? hidden_b : *a < *b;
        });
        for (const std::string* host : need_alias) {
            std::string bytes;
            utf8_to_cp437(*host, bytes);
            bind(*host, make_alias(bytes));
        }
    }

    // Was the directory changed so soon before `st` was taken that a change right after might
    // leave its times as they are (their granularity)?
    static bool recent(const struct stat& st) {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        return now.tv_sec - std::max(st.st_ctim.tv_sec, st.st_mtim.tv_sec) < 2;
    }

    // Of host names differing only in case, a lookup by either takes the one in upper case, else
    // the one in lower case, else the first in order: what two probes can also tell.
    void note_case(const std::string& host) {
        auto [at, added] = by_case.emplace(upper(host), host);
        if (added) return;
        const int rank = case_rank(host), held = case_rank(at->second);
        if (rank < held || (rank == held && host < at->second)) at->second = host;
    }

    // Reads the host names; `entries` gets them unsorted (hidden dot-names apart, in `hidden`),
    // the light index is rebuilt.
    void scan(const std::string& host_dir, const struct stat& st, bool kinds) {
        entries.clear();
        hidden.clear();
        by_case.clear();
        index_changed = st.st_ctim;
        index_modified = st.st_mtim;
        index_uncertain = recent(st);
        indexed = true;
        DIR* d = ::opendir(host_dir.empty() ? "." : host_dir.c_str());
        if (!d) return;
        while (const dirent* e = ::readdir(d)) {
            const std::string_view name(e->d_name);
            if (name == "." || name == "..") continue;
            if (name[0] == '.') {
                // A hidden name is in no directory search, but a path may pass through it.
                if (kinds) hidden.emplace_back(name);
                continue;
            }
            DirEntry entry;
            entry.host = e->d_name;
            // The kind comes with the entry on most file systems; links and the rest need a stat.
            entry.directory = e->d_type == DT_DIR;
            entry.special = e->d_type != DT_DIR && e->d_type != DT_REG && e->d_type != DT_UNKNOWN && e->d_type != DT_LNK;
            if (kinds && (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK)) {
                const HostKind kind = host_kind(host_join(host_dir, entry.host));
                entry.directory = kind == HostKind::kFolder;
                entry.special = kind == HostKind::kOther;
            }
            note_case(entry.host);
            entries.push_back(std::move(entry));
        }
        ::closedir(d);
    }

    void read(const std::string& host_dir, const struct stat& st) {
        scan(host_dir, st, true);
        changed = st.st_ctim;
        modified = st.st_mtim;
        uncertain = index_uncertain;
        listed = true;
        std::sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) { return a.host < b.host; });
        std::vector<std::string> fresh;
        for (const DirEntry& e : entries)
            if (!dos_of.count(e.host)) fresh.push_back(e.host);
        for (const std::string& h : hidden)
            if (!dos_of.count(h)) fresh.push_back(h);
        bind_new(fresh);
        for (DirEntry& e : entries) e.dos = dos_of[e.host];
    }
};


bool keeps_dos_name(std::string_view name) {
    if (!is_valid_83(name) || name[0] == '-') return false;
    for (char c : name)
        if (c != '.' && !safe_in_name(static_cast<uint8_t>(c))) return false;
    return true;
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
    const std::string name = cp437_to_utf8(dos_leaf);
    return has_lower(name) ? name : lower(name);
}

NameTable::NameTable() = default;
NameTable::~NameTable() = default;

NameTable::Folder* NameTable::folder(const std::string& host_dir, Refresh refresh) {
    struct stat st{};
    if (::stat(host_dir.empty() ? "." : host_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
    const std::string key = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    std::unique_ptr<Folder>& slot = folders_[key];
    if (!slot) slot = std::make_unique<Folder>();
    Folder& f = *slot;
    const bool list_stale = !f.listed || !same_time(f.changed, st.st_ctim) || !same_time(f.modified, st.st_mtim);
    const bool index_stale = !f.indexed || !same_time(f.index_changed, st.st_ctim) || !same_time(f.index_modified, st.st_mtim);
    if (refresh == Refresh::kListing && list_stale) f.read(host_dir, st);
    if (refresh == Refresh::kIndex && index_stale) {
        f.listed = false;
        f.scan(host_dir, st, false);
    }
    return &f;
}

const std::vector<DirEntry>& NameTable::list(const std::string& host_dir) {
    Folder* f = folder(host_dir, Refresh::kListing);
    // A change made within the change time's granularity of the last listing leaves the folder's
    // times as they were: a folder listed that soon after a change is read again.
    if (f && f->uncertain && f->listed_before) {
        f->listed = false;
        f = folder(host_dir, Refresh::kListing);
    }
    if (f) f->listed_before = true;
    return f ? f->entries : empty_;
}

bool NameTable::bound(const std::string& host_dir, const std::string& dos_key) {
    Folder* f = folder(host_dir, Refresh::kNone);
    return f && f->host_of.count(dos_key) != 0;
}

std::string NameTable::host_name(const std::string& host_dir, std::string_view dos_leaf) {
    const std::string key = dos_key(dos_leaf);
    // Only a name a host file keeps as its own can be found without the folder's aliases: the
    // name in upper case, else in lower case, is the file when it exists (two probes, no
    // reading of the folder), else the index of names by case tells. Such a file found is bound
    // to the name at once. Every other DOS name is one of the listing's aliases, or nothing.
    const bool plain = keeps_dos_name(key);
    Folder* f = folder(host_dir, Refresh::kNone);
    if (!f) return {};
    const auto known = f->host_of.find(key);
    if (known != f->host_of.end()) return known->second;
    const std::string as_host = cp437_to_utf8(key);
    if (plain) {
        for (const std::string& candidate : {upper(as_host), lower(as_host)}) {
            if (!host_present(host_join(host_dir, candidate)) || f->dos_of.count(candidate)) continue;
            f->bind(candidate, key);
            return candidate;
        }
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        f = folder(host_dir, plain ? Refresh::kIndex : Refresh::kListing);
        if (!f) return {};
        const auto bound = f->host_of.find(key);
        if (bound != f->host_of.end()) return bound->second;
        if (plain) {
            const auto same = f->by_case.find(as_host);
            if (same != f->by_case.end() && !f->dos_of.count(same->second)) {
                const std::string host = same->second;
                std::string bytes;
                if (utf8_to_cp437(host, bytes) && keeps_dos_name(bytes) && upper(bytes) == key) {
                    f->bind(host, key);
                    return host;
                }
            }
        }
        // A file made within the change time's granularity of the listing does not show in
        // the directory's times: look once more.
        if (!(plain ? f->index_uncertain : f->uncertain)) break;
        f->listed = false;
        f->indexed = false;
    }
    return {};
}

std::string NameTable::dos_name(const std::string& host_dir, const std::string& host_leaf) {
    // A name that may keep its own 8.3 name does, unless a case twin takes it first: the probes
    // of host_name tell, without numbering the folder.
    std::string bytes;
    if (utf8_to_cp437(host_leaf, bytes) && keeps_dos_name(bytes)) {
        Folder* f = folder(host_dir, Refresh::kNone);
        if (!f || !host_present(host_join(host_dir, host_leaf))) return {};
        const auto bound = f->dos_of.find(host_leaf);
        if (bound != f->dos_of.end()) return bound->second;
        const std::string key = upper(bytes);
        if (host_name(host_dir, key) == host_leaf) return key;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        Folder* f = folder(host_dir, Refresh::kListing);
        if (!f) return {};
        const auto bound = f->dos_of.find(host_leaf);
        if (bound != f->dos_of.end() && host_present(host_join(host_dir, host_leaf))) return bound->second;
        if (!f->uncertain) break;
        f->listed = false;
        f->indexed = false;
    }
    return {};
}

std::string NameTable::name_new_file(const std::string& host_dir, std::string_view dos_leaf) {
    const std::string key = dos_key(dos_leaf);
    Folder* f = folder(host_dir, Refresh::kNone);
    std::string host = new_host_name(dos_leaf);
    if (!f) return host;
    const auto bound = f->host_of.find(key);
    if (bound != f->host_of.end()) return bound->second;
    const size_t dot = key.rfind('.');
    const std::string stem = key.substr(0, dot);
    const auto long_stem = f->stem_of_number.find(stem);
    if (long_stem != f->stem_of_number.end() && stem.find('~') != std::string::npos) {
        std::string ext = dot == std::string::npos ? std::string() : key.substr(dot);
        if (has_lower(long_stem->second)) ext = lower(ext);
        const std::string candidate = cp437_to_utf8(long_stem->second + ext);
        if (!f->dos_of.count(candidate) && host_kind(host_join(host_dir, candidate)) == HostKind::kMissing) host = candidate;
    }
    if (!f->dos_of.count(host) && !f->host_of.count(key)) f->bind(host, key);
    return host;
}

std::vector<DirEntry> list_directory(const std::string& host_dir) {
    NameTable table;
    return table.list(host_dir);
}

bool match_pattern(std::string_view pattern, std::string_view dos_name) {
    const std::string p = to_fcb(pattern, true);
    const std::string n = to_fcb(dos_name, false);
    for (size_t i = 0; i < 11; ++i)
        if (p[i] != '?' && p[i] != n[i]) return false;
    return true;
}

}  // namespace pc::dosnames
