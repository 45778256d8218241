// The host side of the files DOS changes: the run's own temporaries, the replace that puts a
// new file in an old one's place, and the delete of a user's file (to the trash when there is
// one).
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/pc/trash.h"

namespace pc {

// A host file by identity.
struct HostFileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const HostFileId& o) const { return device == o.device && inode == o.inode; }
};

// The folder part of a host path ("." when it has none).
std::string host_folder_of(const std::string& path);
// Can the user (by the effective ids) write to the path?
bool host_can_write(const std::string& path);
// Flushes the folder that holds `path`, so that a rename in it is on the disk.
void host_sync_folder(const std::string& path);

class HostFiles {
public:
    // `note` takes one line (UTF-8, with its line feed) for the person at the host.
    explicit HostFiles(std::function<void(const std::string&)> note);
    ~HostFiles();
    HostFiles(const HostFiles&) = delete;
    HostFiles& operator=(const HostFiles&) = delete;

    // Deletes and replaces move the old file to the trash, or delete for real.
    void set_trash(bool enabled) { trash_enabled_ = enabled; }

    // --- temporaries: files the run made that still carry their temporary name ------------
    void add_temporary(const HostFileId& id, const std::string& path);
    bool is_temporary(const std::string& path, HostFileId* id = nullptr) const;
    void forget_temporary(const HostFileId& id);
    // A run that ends in the middle of a write leaves no temporary behind.
    void remove_temporaries();

    // Takes a user's file away: to the trash when there is one, else for good with a word on
    // standard error. False (errno set) when it could not.
    bool remove_user_file(const std::string& path);

    // Puts the temporary in the target's place; 0, or the errno of the failure.
    int replace_file(const std::string& temporary, const HostFileId& temporary_id, const std::string& target);

private:
    void note(const std::string& line) const { note_(line); }

    std::function<void(const std::string&)> note_;
    Trash trash_;
    bool trash_enabled_ = false;  // the launcher turns it on; tests that build a machine do not
    std::vector<HostFileId> temporaries_;
    std::vector<std::string> temporary_paths_;  // where each of them is
};

}  // namespace pc
