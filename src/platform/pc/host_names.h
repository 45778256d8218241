// DOS names over host files: paths, 8.3 names and their aliases, wildcard matching.
//
// Drive C: is the host root; a path without a drive or leading separator starts in the host's
// current directory. '\' and '/' both separate. Each component is matched against the host
// directory: the exact host name first, then the directory's DOS names (8.3 names in upper case,
// and FIRST6~N.EXT aliases for host names that are not valid 8.3 names), then the host names
// compared without regard to ASCII case. DOS names are code page 437 bytes; host names UTF-8.
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pc::dosnames {

struct DirEntry {
    std::string host;      // the host name (UTF-8)
    std::string dos;       // its DOS name: 8.3, upper case, code page 437
    bool directory = false;
};

// The DOS names of a host directory's entries (hidden dot-names left out), in sorted host-name
// order. Aliases are numbered in that order, so they stay the same from run to run.
std::vector<DirEntry> list_directory(const std::string& host_dir);

// Keeps the last few directory listings, each as long as its directory's change time and
// identity stay the same: opening picture after picture by DOS name lists the folder once.
class DirectoryCache {
public:
    const std::vector<DirEntry>& list(const std::string& host_dir);

private:
    struct Slot {
        std::string path;
        dev_t device = 0;
        ino_t inode = 0;
        timespec changed{};
        timespec modified{};
        std::vector<DirEntry> entries;
    };
    static constexpr size_t kSlots = 8;
    std::vector<Slot> slots_;
    size_t next_ = 0;
    std::vector<DirEntry> uncached_;
};

// True when `name` (code page 437) is a valid DOS 8.3 name, letters of either case.
bool is_valid_83(std::string_view name);

// ASCII letters to upper case; other bytes unchanged.
std::string upper(std::string_view s);

enum class Resolved {
    kExisting,      // host_path names an existing entry
    kMissingLeaf,   // the directory exists, the last component does not: host_path is where it would be
    kPathNotFound,  // a directory on the way does not exist, or the drive is not C:
    kBadName,       // empty, or wildcards where a name is wanted
};

struct Resolution {
    Resolved result = Resolved::kPathNotFound;
    std::string host_path;   // for kExisting and kMissingLeaf
    std::string host_dir;    // the directory of the last component ("." style paths allowed)
    std::string leaf;        // the last component as the DOS path gave it
};

// `allow_wildcards`: the last component is a search pattern; it is left unresolved in `leaf`.
// `cache` may be null: every directory is then listed afresh.
Resolution resolve(std::string_view dos_path, bool allow_wildcards = false, DirectoryCache* cache = nullptr);

// The host name a new file gets for a DOS name: an all-upper-case DOS name becomes lower case.
std::string new_host_name(std::string_view dos_leaf);

// DOS pattern matching on 8.3 names: '?' matches one character (or none at the end of a
// field), '*' fills the rest of its field with '?'. "*" alone matches names without extension.
bool match_pattern(std::string_view pattern, std::string_view dos_name);

}  // namespace pc::dosnames
