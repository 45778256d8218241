// The name table: which DOS name each host file has, and which host file each DOS name means.
//
// A host name keeps a plain 8.3 DOS name (in upper case) only when it is a valid 8.3 name that
// code page 437 holds exactly, made only of characters that mean nothing to DOS or to the
// viewer's command words (no '@', '~', '+', blanks, separators, wildcards or control characters,
// no leading '-', no trailing dot), and when no other name of its folder takes that name first:
// of names differing only in case, the one in upper case, then the one in lower case, then the
// others in sorted order. Every other name gets an alias, FIRST6~N.EXT, made of the same safe
// characters ('_' for the rest). So a DOS name with '~' is always an alias, and no DOS name
// reads as a list file, a range, an option or a wildcard. DOS names are code page 437 bytes;
// host names UTF-8. Hidden dot-names get aliases too (after the others), so that a path may pass
// through them, but no directory search lists them.
//
// A NameTable binds DOS names to host names for its whole life (the launcher's run): once a
// host file has a DOS name, that name means that file, whatever is created, renamed or deleted
// beside it, and no other file ever gets it. The first listing of a folder numbers its long
// names in sorted order, so the aliases are the same from run to run.
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pc/drive/paths.h"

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

    // The host name a DOS name stands for in `host_dir`: the file bound to it (even when that
    // file is gone meanwhile), else the file whose own name it is by the rule above. Empty when
    // neither: a host name is never read as a DOS name.
    std::string host_name(const std::string& host_dir, std::string_view dos_leaf);

    // The DOS name of the existing entry `host_leaf` of `host_dir` (hidden names included);
    // empty when there is no such entry.
    std::string dos_name(const std::string& host_dir, const std::string& host_leaf);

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

// True when `name` (code page 437) is a valid DOS 8.3 name, letters of either case.
bool is_valid_83(std::string_view name);

// True when a host name spelt `name` (code page 437) keeps it as its DOS name (see above).
bool keeps_dos_name(std::string_view name);

// What a DOS path means on the host (HostDrive::resolve).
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

// The host name a new file gets for a DOS name: an all-upper-case DOS name becomes lower case.
std::string new_host_name(std::string_view dos_leaf);

// DOS pattern matching on 8.3 names: '?' matches one character (or none at the end of a
// field), '*' fills the rest of its field with '?'. "*" alone matches names without extension.
bool match_pattern(std::string_view pattern, std::string_view dos_name);

}  // namespace pc::dosnames
