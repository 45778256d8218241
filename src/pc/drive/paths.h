// The small helpers of host paths and DOS names that the drive's units share (and the launcher
// uses for the same things): one spelling of a path join, of a file's identity, of DOS's case
// folding.
#pragma once
#include <sys/types.h>

#include <string>
#include <string_view>

namespace pc {

// A host file by identity.
struct HostFileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const HostFileId& o) const { return device == o.device && inode == o.inode; }
    // "DEVICE:INODE", a key that any spelling of the file's path gives alike.
    std::string key() const;
};

// `name` in the host folder `dir`; "." (or empty) is the current folder, whose paths stay
// relative ("photo.gif", not "./photo.gif").
std::string host_join(const std::string& dir, const std::string& name);
// The last component of a host path (all of it when it has no '/').
std::string host_leaf_of(const std::string& path);
// The folder part of a host path ("." when it has none).
std::string host_folder_of(const std::string& path);

// What a host path names, its links followed.
enum class HostKind { kMissing, kFile, kFolder, kOther };  // kOther: a FIFO, device or socket
HostKind host_kind(const std::string& path);
// Is there an entry of that name at all (a link counts, even one pointing nowhere)?
bool host_present(const std::string& path);
// The identity of the file at `path` (of a link itself when `follow` is false).
bool host_identity(const std::string& path, HostFileId& id, bool follow = true);

}  // namespace pc

namespace pc::dosnames {

// ASCII letters to upper case, as DOS folds names; other bytes unchanged.
char fold(char c);
std::string upper(std::string_view s);
// ASCII letters to lower case.
std::string lower(std::string_view s);
bool has_lower(std::string_view s);
// A DOS name as DOS compares it: upper case, without the trailing dots it ignores ("NAME." is
// NAME).
std::string dos_key(std::string_view dos_leaf);
// Does a name hold DOS's wildcards?
bool has_wildcards(std::string_view s);

}  // namespace pc::dosnames
