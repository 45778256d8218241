// DOS names over host files: paths, 8.3 names and their aliases, wildcard matching.
//
// Drive C: is the host root; a path without a drive or leading separator starts in the host's
// current directory. '\' and '/' both separate. Each component is matched against the host
// directory: the directory's DOS names first (8.3 names in upper case, and FIRST6~N.EXT aliases
// for host names that are not valid 8.3 names), then the host names compared without regard to
// ASCII case. DOS names are code page 437 bytes; host names UTF-8.
//
// A NameTable binds DOS names to host names for its whole life (the process's run): once a host
// file has a DOS name, that name means that file, whatever is created, renamed or deleted beside
// it, and no other file ever gets it. The first listing of a folder numbers its long names in
// sorted order, so the aliases are the same from run to run.
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pc::dosnames {

struct DirEntry {
    std::string host;      // the host name (UTF-8)
    std::string dos;       // its DOS name: 8.3, upper case, code page 437
    bool directory = false;
    bool special = false;  // a FIFO, device or socket: no file to DOS
};

class NameTable {
public:
    NameTable();
    ~NameTable();
    NameTable(const NameTable&) = delete;
    NameTable& operator=(const NameTable&) = delete;

    // The entries of a host directory (hidden dot-names left out) with their DOS names, in
    // sorted host-name order. Listed again only when the directory changed.
    const std::vector<DirEntry>& list(const std::string& host_dir);

    // The host name a DOS name stands for in `host_dir`: a bound DOS name (even when its file is
    // gone meanwhile), else an existing host name equal but for ASCII case. Empty when neither.
    std::string host_name(const std::string& host_dir, std::string_view dos_leaf);

    // The host name a new file named `dos_leaf` gets: a free alias of a long name takes that
    // long name's stem ("VACATI~1.PCX" beside vacation_photo.gif: vacation_photo.pcx); other
    // names as new_host_name(). The DOS name is bound to it at once.
    std::string name_new_file(const std::string& host_dir, std::string_view dos_leaf);

    // Is the DOS name (upper case, as a key) bound to a file of the folder?
    bool bound(const std::string& host_dir, const std::string& dos_key);

private:
    struct Folder;
    enum class Refresh { kNone, kIndex, kListing };
    Folder* folder(const std::string& host_dir, Refresh refresh);
    std::unordered_map<std::string, std::unique_ptr<Folder>> folders_;  // by device and inode
    std::vector<DirEntry> empty_;
};

// The first listing of a host directory, as a fresh NameTable numbers it.
std::vector<DirEntry> list_directory(const std::string& host_dir);

// How many entries of a host directory spell `host_name` but for ASCII case (itself included).
// One pass over the directory, nothing numbered.
int case_matches(const std::string& host_dir, std::string_view host_name);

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
// `table` may be null: a fresh table is used for this call alone.
Resolution resolve(std::string_view dos_path, bool allow_wildcards = false, NameTable* table = nullptr);

// The host name a new file gets for a DOS name: an all-upper-case DOS name becomes lower case.
std::string new_host_name(std::string_view dos_leaf);

// DOS pattern matching on 8.3 names: '?' matches one character (or none at the end of a
// field), '*' fills the rest of its field with '?'. "*" alone matches names without extension.
bool match_pattern(std::string_view pattern, std::string_view dos_name);

}  // namespace pc::dosnames
