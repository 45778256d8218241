// Every file the host side creates (snapshots, screens as text, exports, W's temporaries, trash
// files and records, the launcher's list files) is made here, in one way: in a folder held by its
// descriptor, exclusively and never through a link, private (0600) from the start, written
// through its own descriptor only, given its final mode and owner on that descriptor, and put
// under its name by a link or a rename that never replaces what is there. A file that is not
// finished is removed: a name holds a whole file or none.
//
// Where the file system has unnamed files (O_TMPFILE), a file being written has no name at all;
// elsewhere it has a hidden exclusive one, ".tavro-PID-START-N.tmp", which the drive's tidying of
// leftovers removes after a run that was killed.
//
// A file operation under way holds a FileWork: a signal that ends the process (a close request's
// deadline) waits for it to finish or undo itself.
#pragma once
#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>

namespace pc {

// Opens a folder for the *at() calls: -1 with errno on failure.
int host_open_folder(const std::string& path);

// A new file `name` in the folder `dir_fd`, made exclusively and never through a link, mode 0600:
// the descriptor (read-write, close-on-exec), or -1 with errno.
int host_create_exclusive(int dir_fd, const std::string& name);

// Renames within or between folders onto a name no entry has, never replacing one made
// meanwhile: 0, or the errno (EEXIST for a name taken).
int host_rename_new_at(int from_dir, const std::string& from, int to_dir, const std::string& to);

// The hidden name a temporary of this process gets: ".tavro-PID-START-N" (N counts up in the
// process; START is the process's start time, so that a later process of the same number is not
// taken for this one).
std::string host_temporary_stem();
// When the process `pid` started, in clock ticks after boot; 0 when that cannot be read.
unsigned long long host_process_start(long pid);

class CreatedFile {
public:
    // Begins a new file in the folder `dir_fd` (which must stay open while this lives): null with
    // `error` (an errno value) when none can be made there.
    static std::unique_ptr<CreatedFile> begin(int dir_fd, int& error);
    // Unpublished, the file is removed.
    ~CreatedFile();
    CreatedFile(const CreatedFile&) = delete;
    CreatedFile& operator=(const CreatedFile&) = delete;

    int fd() const { return fd_; }
    // Appends bytes; false (and error() set) when they do not all reach the file.
    bool write(std::string_view bytes);
    // Appends the whole of another descriptor's content from its start.
    bool copy_from(int in_fd);
    // The errno of the first failure (0: none).
    int error() const { return error_; }
    void fail(int error) {
        if (error_ == 0) error_ = error;
    }

    // Gives the file its final mode (and owner and group, where `uid`/`gid` are not -1 and the
    // user may), puts it on the disk, then links it under `name` in the folder, never replacing an
    // entry: 0 (published, closed), EEXIST when the name is taken (the file stays unpublished:
    // another name may be tried), or another errno (unpublished too).
    int publish(const std::string& name, mode_t mode, uid_t uid = static_cast<uid_t>(-1), gid_t gid = static_cast<gid_t>(-1));
    // Removes the unpublished file.
    void abandon();
    // For a file that replaces nothing and can be made again (an export, a snapshot, a list
    // file): it is not put on the disk before it is named. A kill or a signal still leaves its
    // name with the whole file or with none; only a crash of the whole system may leave the name
    // with less. Files that stand for the user's own (W's pictures, the trash's copies) keep the
    // sync.
    void without_sync() { synced_ = false; }

private:
    CreatedFile(int dir_fd, int fd, std::string temporary_name)
        : dir_fd_(dir_fd), fd_(fd), temporary_(std::move(temporary_name)) {}
    int link_under(const std::string& name);

    int dir_fd_;
    int fd_;
    std::string temporary_;  // empty: an unnamed file
    bool prepared_ = false;  // mode set and synced
    bool synced_ = true;     // put on the disk before it is named
    int error_ = 0;
};

// Writes `bytes` as a new file `name` in the folder `dir`, whole or not at all, never replacing
// an entry: 0, or the errno.
int host_create_file(const std::string& dir, const std::string& name, std::string_view bytes, mode_t mode,
                     bool synced = true);

// A file operation under way: the process is not ended in the middle of it. While one is held, a
// deadline that comes is kept back and run (by the hook) when the last one ends.
class FileWork {
public:
    FileWork();
    ~FileWork();
    FileWork(const FileWork&) = delete;
    FileWork& operator=(const FileWork&) = delete;
};
// True while a FileWork is held (safe in a signal handler).
bool file_work_under_way();
// From a signal handler: runs `end` once the file operations under way have ended (at once when
// none is). `end` need not return.
void end_after_file_work(void (*end)());

// Temporaries that a forced end removes (async-signal-safe): a file the run is still writing,
// which no one will finish. At most a few at once; past that they are left to the next run's
// tidying.
void note_unfinished(const std::string& path);
void forget_unfinished(const std::string& path);
void remove_unfinished();

}  // namespace pc
