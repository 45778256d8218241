// A whole run (launcher, program, DOS over host files) on a random folder whose names come from
// the hard cases of the host boundary, with random command words and keys, and the invariant that
// matters to the user:
//   - only what the user named changes: a file is removed only by Alt-D and only when the user
//     named it (a word that is its name, or a wildcard that matches it); a file changes or appears
//     only by W, and only as the named picture itself, the file a named link points to, or the
//     named picture's own name with one of the written extensions (or the file that name, a
//     link, points to);
//   - nothing outside the folder changes, but the file a named link points to;
//   - nothing is lost: every file's old content is still under its name, under another link of
//     the same file, or in the trash;
//   - no hidden leftover of the run stays in the folder.
//
// The input is a plan, read byte by byte (missing bytes read as 0):
//   byte 0       number of entries of the folder (1 + n % 8)
//   per entry    2 bytes: a name of the hard set (index), and its kind: a picture, a hard link
//                to an earlier entry, a symlink to an earlier entry or to a picture outside
//   next         number of command words (1 + n % 4); per word a byte: an entry's name as a shell
//                glob hands it over, or the quoted wildcard *.gif
//   next         number of keys (n % 8); per key a byte: Alt-D, ESC, SPACE, or W with one of the
//                five formats
// Used by the fuzz target fuzz_host_boundary and by a seeded test of the test suite.
#pragma once
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../viewer/formats/gif_builder.h"
#include "viewer/control/startup.h"
#include "host/launcher.h"
#include "viewer/program.h"

namespace tavro_fuzz {

namespace boundary {

// Names that DOS or the program would read as something else, names like aliases, case twins.
inline const std::vector<std::string>& hard_names() {
    static const std::vector<std::string> names = {
        "..\\x.gif", "c:x.gif", "what?.gif", "whatx.gif", "@x.gif", "x.gif", "-k.gif", "frame01+20",
        "frame01.gif", "frame20.gif", "photo.", "photo.gif", "my photo.gif", "MYPHOT~1.PCX", "a.gif", "a.PcX",
        "two\nlines.gif", "Case.gif", "CASE.GIF", "case.gif", " lead.gif", "semi;colon.gif", "*.gif", "list.txt",
    };
    return names;
}

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t next() { return at < size ? data[at++] : 0; }
};

struct Entry {
    std::string name;
    enum Kind { kPicture, kHardLink, kSymlink, kOutsideLink } kind = kPicture;
    size_t of = 0;  // the earlier entry a link is made to
};

struct Plan {
    std::vector<Entry> entries;
    std::vector<std::string> words;
    std::vector<std::string> keys;
    bool wildcard = false;
    bool alt_d = false, write = false;
};

inline Plan read_plan(const uint8_t* data, size_t size) {
    Reader r{data, size};
    Plan plan;
    const size_t entries = 1 + r.next() % 8;
    std::set<std::string> used;
    for (size_t i = 0; i < entries; ++i) {
        const std::string& name = hard_names()[r.next() % hard_names().size()];
        const uint8_t kind = r.next();
        if (!used.insert(name).second) continue;
        Entry e;
        e.name = name;
        if (!plan.entries.empty() && kind % 8 >= 5) {
            e.kind = kind % 8 == 5 ? Entry::kHardLink : (kind % 8 == 6 ? Entry::kSymlink : Entry::kOutsideLink);
            e.of = (kind / 8) % plan.entries.size();
            while (plan.entries[e.of].kind != Entry::kPicture && e.of > 0) --e.of;
            if (plan.entries[e.of].kind != Entry::kPicture) e.kind = Entry::kPicture;
        }
        plan.entries.push_back(e);
    }
    const size_t words = 1 + r.next() % 4;
    for (size_t i = 0; i < words; ++i) {
        const uint8_t pick = r.next();
        if (pick % 8 == 7) {
            plan.words.push_back("*.gif");
            plan.wildcard = true;
        } else {
            plan.words.push_back(plan.entries[pick % plan.entries.size()].name);
        }
    }
    const size_t keys = r.next() % 8;
    for (size_t i = 0; i < keys; ++i) {
        const uint8_t pick = r.next() % 8;
        if (pick == 0) {
            plan.keys.push_back("alt-d");
            plan.alt_d = true;
        } else if (pick == 1) {
            plan.keys.push_back("esc");
        } else if (pick == 2) {
            plan.keys.push_back("space");
        } else {
            // Up four times reaches the first format whatever was preselected; then down to the one
            // wanted. A failed write shows its message until a key: z does nothing in the viewer.
            std::string w = "w up up up up";
            for (int d = 0; d < pick - 3; ++d) w += " down";
            plan.keys.push_back(w + " enter z");
            plan.write = true;
        }
    }
    return plan;
}

// A small GIF whose colour says which picture it is.
inline tavro::test::Bytes picture(unsigned id) {
    tavro::test::GifFile g;
    g.width = 8;
    g.height = 4;
    g.global_table = {static_cast<uint8_t>(id * 37), static_cast<uint8_t>(id * 11), static_cast<uint8_t>(255 - id), 0, 0, 0,
                      255, 255, 255, 9, 9, 9};
    g.min_size = 2;
    g.data = tavro::test::sub_blocks(tavro::test::lzw_roots(tavro::test::Bytes(32, static_cast<uint8_t>(id % 2)), 2));
    return g.bytes();
}

inline bool write_file(const std::string& path, const tavro::test::Bytes& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

inline std::string read_file(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return {};
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
    std::fclose(f);
    return out;
}

// One entry of a folder as the check sees it.
struct Seen {
    bool link = false;     // a symlink (its target in `content`)
    std::string content;   // a file's bytes
    ino_t inode = 0;
};

// Everything under `root` (folders walked, symlinks not followed), by path relative to it.
inline void walk(const std::string& root, const std::string& relative, std::map<std::string, Seen>& out) {
    const std::string dir = relative.empty() ? root : root + "/" + relative;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    ::closedir(d);
    for (const std::string& name : names) {
        const std::string rel = relative.empty() ? name : relative + "/" + name;
        const std::string path = root + "/" + rel;
        struct stat st{};
        if (::lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            walk(root, rel, out);
            continue;
        }
        Seen s;
        s.inode = st.st_ino;
        if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
            s.link = true;
            s.content.assign(target, n > 0 ? static_cast<size_t>(n) : 0);
        } else {
            s.content = read_file(path);
        }
        out[rel] = s;
    }
}

inline std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

inline std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// The names a write of the picture `name` may go to: itself, and its stem with each written
// extension (in lower or upper case, or the whole name in lower case as DOS makes new names).
inline std::set<std::string> write_targets(const std::string& name) {
    std::set<std::string> out{name};
    const size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    for (const char* ext : {".bas", ".pic", ".pcx", ".gif", ".img"}) {
        out.insert(stem + ext);
        out.insert(stem + upper(ext));
        out.insert(lower(stem + ext));
    }
    return out;
}

// Runs one plan in a fresh sandbox under `scratch`; an empty string when the invariant holds,
// else what broke it.
inline std::string run_plan(const Plan& plan, const std::string& scratch) {
    const std::string sandbox = scratch + "/box";
    const std::string folder = sandbox + "/pics";
    const std::string data = sandbox + "/data";
    std::string command = "rm -rf '" + sandbox + "'";
    if (std::system(command.c_str()) != 0) return "cannot clear the sandbox";
    ::mkdir(sandbox.c_str(), 0755);
    ::mkdir(folder.c_str(), 0755);
    ::mkdir(data.c_str(), 0755);
    // Outside the folder: what a name read as a path would reach.
    write_file(sandbox + "/x.gif", picture(100));
    write_file(sandbox + "/victim.gif", picture(101));
    write_file(sandbox + "/list.txt", tavro::test::Bytes{'x', '.', 'g', 'i', 'f', '\n'});
    unsigned id = 0;
    for (const Entry& e : plan.entries) {
        const std::string path = folder + "/" + e.name;
        int made = 0;
        if (e.kind == Entry::kPicture) made = write_file(path, picture(++id)) ? 0 : -1;
        else if (e.kind == Entry::kHardLink) made = ::link((folder + "/" + plan.entries[e.of].name).c_str(), path.c_str());
        else if (e.kind == Entry::kSymlink) made = ::symlink(plan.entries[e.of].name.c_str(), path.c_str());
        else made = ::symlink("../victim.gif", path.c_str());
        if (made != 0) return "cannot make " + path;
    }

    std::map<std::string, Seen> before;
    walk(sandbox, "", before);

    // What the user named: the files of the words, and for a wildcard every .gif of the folder.
    std::set<std::string> named;
    for (const std::string& w : plan.words)
        if (w != "*.gif" || before.count("pics/*.gif")) named.insert("pics/" + w);
    if (plan.wildcard)
        for (const auto& [path, seen] : before)
            if (path.rfind("pics/", 0) == 0 && lower(path).size() > 4 && lower(path).substr(path.size() - 4) == ".gif")
                named.insert(path);
    std::set<std::string> may_remove, may_write;
    for (const std::string& n : named) {
        if (!before.count(n)) continue;
        may_remove.insert(n);
        for (const std::string& t : write_targets(n.substr(5))) may_write.insert("pics/" + t);
        if (before.at(n).link) {
            // The file a named link points to may be rewritten; its link stays.
            const std::string& target = before.at(n).content;
            may_write.insert(target.rfind("../", 0) == 0 ? target.substr(3) : "pics/" + target);
        }
    }
    // A write target that is a link (the picture's own name with another extension may be one)
    // rewrites the file it points to, and so on along a chain of links.
    for (bool grew = true; grew;) {
        grew = false;
        for (const std::string& t : std::set<std::string>(may_write)) {
            const auto at = before.find(t);
            if (at == before.end() || !at->second.link) continue;
            const std::string& target = at->second.content;
            grew = may_write.insert(target.rfind("../", 0) == 0 ? target.substr(3) : "pics/" + target).second || grew;
        }
    }
    // A file with more links is rewritten in place: its other names see the new content.
    for (const auto& [path, seen] : before)
        if (!seen.link)
            for (const auto& [other, also] : before)
                if (!also.link && also.inode == seen.inode && may_write.count(other)) may_write.insert(path);

    std::string keys;
    for (const std::string& k : plan.keys) keys += (keys.empty() ? "" : " ") + k;
    std::vector<std::string> args = {"tavro", "--display=none", "--keys=" + keys};
    for (const std::string& w : plan.words) args.push_back(w);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());

    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd)) return "no current folder";
    const char* old_data = std::getenv("XDG_DATA_HOME");
    const std::string saved_data = old_data ? old_data : "";
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    if (::chdir(folder.c_str()) != 0) return "cannot enter the folder";
    // The run's own output goes to a file, not among the test's.
    std::fflush(stdout);
    std::fflush(stderr);
    const int out = ::open((sandbox + "/output").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int saved_out = ::dup(1), saved_err = ::dup(2);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::close(out);
    host::ProgramImage image;
    image.image_paragraphs = tavro::ImageLayout::kImageParagraphs;
    image.version_line = "TAVRO";
    image.entry = [](pc::Machine& machine, uint16_t psp) {
        tavro::Program program(machine);
        tavro::program_entry(program, psp);
    };
    host::run(static_cast<int>(argv.size()), argv.data(), image);
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(saved_out, 1);
    ::dup2(saved_err, 2);
    ::close(saved_out);
    ::close(saved_err);
    [[maybe_unused]] int back = ::chdir(cwd);
    if (old_data) ::setenv("XDG_DATA_HOME", saved_data.c_str(), 1);
    else ::unsetenv("XDG_DATA_HOME");

    std::map<std::string, Seen> after;
    walk(sandbox, "", after);
    std::multiset<std::string> trashed;
    for (const auto& [path, seen] : after)
        if (path.rfind("data/Trash/files/", 0) == 0) trashed.insert(seen.content);

    std::string folder_names, words;
    for (const Entry& e : plan.entries) {
        static const char* const kKinds[] = {"", " (hard link to ", " (symlink to ", " (symlink to ../victim.gif"};
        folder_names += " [" + e.name + "]" + kKinds[e.kind];
        if (e.kind == Entry::kHardLink || e.kind == Entry::kSymlink) folder_names += plan.entries[e.of].name;
        if (e.kind != Entry::kPicture) folder_names += ")";
    }
    for (const std::string& w : plan.words) words += " [" + w + "]";
    const std::string context = "; folder" + folder_names + "; words" + words + "; keys [" + keys + "]";
    for (const auto& [path, was] : before) {
        const auto now = after.find(path);
        const bool same = now != after.end() && now->second.link == was.link && now->second.content == was.content;
        if (same) continue;
        if (now == after.end()) {
            if (!plan.alt_d || !may_remove.count(path)) return "removed without being named and deleted: " + path + context;
        } else if (!plan.write || !may_write.count(path)) {
            return "changed without being named and written: " + path + context;
        }
        if (was.link) continue;
        // The old content is under another link of the file, or in the trash.
        bool kept = trashed.count(was.content) > 0;
        for (const auto& [other, seen] : after)
            if (!seen.link && seen.inode == was.inode && seen.content == was.content) kept = true;
        if (!kept) return "lost: the old content of " + path + context;
    }
    for (const auto& [path, seen] : after) {
        if (before.count(path) || path.rfind("data/", 0) == 0 || path == "output") continue;
        if (path.find("/.tavro-") != std::string::npos) return "left behind: " + path + context;
        if (!plan.write || !may_write.count(path)) return "made without being asked: " + path + context;
    }
    return {};
}

}  // namespace boundary

inline std::string check_host_boundary(const uint8_t* data, size_t size, const std::string& scratch) {
    return boundary::run_plan(boundary::read_plan(data, size), scratch);
}

}  // namespace tavro_fuzz
