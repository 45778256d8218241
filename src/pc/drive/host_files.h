// The host side of the files DOS changes: what the run opened (by identity), its own temporaries,
// the replace that puts a new file in an old one's place, the delete of a user's file, and the
// tidying of what an earlier run left behind.
//
// Nothing a user had is lost: a file deleted or replaced goes to the trash, and when no trash can
// take it the delete or the replace is refused and the file stays (unless the trash is turned
// off, as --no-trash does). A name that no longer holds the file the run opened under it is not
// deleted or replaced. Every refusal is said on standard error with the host name.
//
// Temporaries are hidden files named after the process: ".tavro-PID-START-N.tmp" while they are
// written, ".tavro-PID-START-N.old-LEAF" once whole (just before they swap names with LEAF, whose
// old content they hold afterwards). START is the process's start time, so that a later process
// with the same number is not taken for the one that made them. The first time a run touches a
// folder, it removes the .tmp files of processes that have ended and moves their .old files to
// the trash, recorded under LEAF.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pc/drive/open_file.h"
#include "pc/drive/paths.h"
#include "pc/drive/trash.h"

namespace pc {

// Can the user (by the effective ids) write to the path?
bool host_can_write(const std::string& path);
// Flushes the folder that holds `path`, so that a rename in it is on the disk.
void host_sync_folder(const std::string& path);
// Renames onto a name no file has, never over one made meanwhile: 0, or the errno.
int host_rename_new(const std::string& from, const std::string& to);

class HostFiles {
public:
    // `note` takes one line (UTF-8, with its line feed) for the person at the host.
    explicit HostFiles(std::function<void(const std::string&)> note);
    ~HostFiles();
    HostFiles(const HostFiles&) = delete;
    HostFiles& operator=(const HostFiles&) = delete;

    // Deletes and replaces move the old file to the trash, or delete for real.
    void set_trash(bool enabled) { trash_enabled_ = enabled; }
    // For tests of a killed run: the process kills itself (SIGKILL) at the nth step of a change
    // (a temporary made, renamed, swapped, its old file moved to the trash; a delete). 0: never.
    void set_stop(unsigned step) { stop_at_ = step; }

    // The first touch of a folder in this run: leftovers of ended runs are tidied (see above).
    void visit_folder(const std::string& host_dir);

    // A file opened for reading under `path`: the name is bound to that file.
    void opened(const std::string& path, const OpenFile& file);

    // --- temporaries: files the run made that still carry their temporary name ------------
    // A new temporary in `host_dir` ("." for the current folder) for the DOS name `dos_leaf`,
    // open for reading and writing; null with `error` (an errno value).
    std::unique_ptr<OpenFile> create_temporary(const std::string& host_dir, const std::string& dos_leaf, int& error);
    // Eight hexadecimal digits for a temporary's DOS name, from the clock, the process and a
    // counter, as DOS makes them from the time.
    std::string unique_leaf();
    // The host path of the temporary made for the DOS name `dos_leaf` in `host_dir`; empty when
    // there is none.
    std::string temporary_named(const std::string& host_dir, const std::string& dos_leaf) const;
    bool is_temporary(const std::string& path, HostFileId* id = nullptr) const;
    void forget_temporary(const HostFileId& id);
    // A run that ends in the middle of a write leaves no temporary behind.
    void remove_temporaries();

    // Deletes a file for DOS: a temporary of the run for real, a user's file to the trash. 0, or
    // the errno of the refusal (said on standard error for a user's file).
    int delete_file(const std::string& path);

    // Gives the temporary, whole, the mode a new file gets (0666 less the umask) and renames it
    // to `target`, a name no file has; 0, or the errno of the failure.
    int publish_temporary(const std::string& temporary, const HostFileId& temporary_id, const std::string& target);

    // Puts the temporary in the target's place; 0, or the errno of the failure.
    int replace_file(const std::string& temporary, const HostFileId& temporary_id, const std::string& target);

    // A delete found no file under `path`: said when the run had opened one there.
    void delete_missing(const std::string& path) const;

    // Deletes, replaces and rewrites refused or failed in the run.
    unsigned refusals() const { return refusals_; }

    // Is the file at `path` still the one opened under that name (true when none was opened)?
    bool same_as_opened(const std::string& path) const;

private:
    struct Temporary {
        HostFileId id;
        std::string path;
        std::string dos_key;  // host folder, '/', the DOS name in upper case
    };
    struct Opened {
        std::string path;
        HostFileId id;
    };
    void note(const std::string& line) const { note_(line); }
    // The name now holds the file this run put there: it stays bound to the name.
    void rebind(const std::string& path);
    void step();
    std::string temporary_stem();
    int rewrite_in_place(const std::string& temporary, const HostFileId& temporary_id, const std::string& real);

    std::function<void(const std::string&)> note_;
    Trash trash_;
    bool trash_enabled_ = false;  // the launcher turns it on; tests that build a machine do not
    unsigned stop_at_ = 0;
    unsigned steps_ = 0;
    unsigned long long start_time_ = 0;  // this process's, in clock ticks after boot (0: not read yet)
    unsigned counter_ = 0;
    mutable unsigned refusals_ = 0;
    unsigned unique_counter_ = 0;
    std::vector<Temporary> temporaries_;
    std::vector<Opened> opened_;
    std::vector<HostFileId> visited_;  // folders already tidied
};

}  // namespace pc
