// A host file open for DOS: its descriptor, what was read ahead of the program and what the
// program wrote that has not reached the file yet.
//
// As DOS's sector buffers spared the disk a program's small reads and gathered its small writes,
// a file opened only for reading is read 32 KB at a time, and up to 32 KB of writes are held
// back. Held-back bytes reach the file before anything else is done with it: a read, a seek, the
// close, the program's end. When they cannot all be written the file is lost (the errno is kept):
// its later writes give the short count of a full disk (or access denied), and its close fails,
// so that no caller takes the file for complete. A write of 32 KB or more goes straight to the
// file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pc/drive/paths.h"

namespace pc {

class OpenFile {
public:
    static constexpr size_t kReadAhead = 32 * 1024;
    static constexpr size_t kWriteBehind = 32 * 1024;

    enum class Access { kRead, kWrite, kReadWrite };
    enum class Disposition {
        kExisting,   // the file as it is
        kTruncate,   // an existing file emptied
        kCreateNew,  // a new file, never one that exists
    };
    // Opens a regular file only: a FIFO, device or socket is missing to DOS, and is never opened
    // in a way that could wait. Null with `error` set on failure: an errno value, ENOENT for a
    // file that is no regular file, EISDIR for a folder.
    static std::unique_ptr<OpenFile> open_path(const std::string& path, Access access, Disposition disposition, int& error);

    // Takes over a descriptor of a regular file made elsewhere (created_file.h): null, the
    // descriptor closed, when it is no regular file.
    static std::unique_ptr<OpenFile> adopt(int fd, bool writable);

    // What is held back reaches the file, then the descriptor is closed; nothing is flushed to
    // the disk (as at the program's end).
    ~OpenFile();
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    bool writable() const { return writable_; }
    bool identity(HostFileId& id) const;

    // Up to `count` bytes into `to`: the count read (short at the file's end, or where an error
    // follows some bytes), or -1 with `error` set (EIO when bytes held back were lost).
    long read_bytes(uint8_t* to, size_t count, int& error);
    // The count taken (short, down to 0, on a full disk), or -1 when the write is refused: a file
    // opened for reading only, lost bytes other than for a full disk, a failed write.
    long write_bytes(const uint8_t* from, size_t count);
    // Moves the position (origin 0 the start, 1 the current position, 2 the end): the new one,
    // kLost when bytes held back were lost, kSeekFailed when the host refused the position.
    static constexpr int64_t kLost = -1;
    static constexpr int64_t kSeekFailed = -2;
    int64_t seek(int64_t offset, int origin);
    // Closes the file; a file written to is on the disk first. False when any of it may be missing.
    bool close_synced();
    // Why the last write, flush or close that failed did (an errno value; 0: none failed).
    int last_error() const { return lost_ != 0 ? lost_ : error_; }
    // Closes the file leaving what is held back unwritten (a close that failed on purpose).
    void discard();

private:
    OpenFile(int fd, bool writable) : fd_(fd), writable_(writable) {}
    bool write_behind();
    long host_read(uint8_t* to, size_t count);

    int fd_;
    bool writable_;       // opened for writing: closing it changes the file
    bool written_ = false;  // written to: closing it flushes the file to the disk
    // ahead_[ahead_used_..] come next in the file; the host's position lies past them.
    std::vector<uint8_t> ahead_;
    size_t ahead_used_ = 0;
    // behind_[] follow the host file's bytes at its position.
    std::vector<uint8_t> behind_;
    int lost_ = 0;  // why bytes held back did not reach the file (an errno value)
    int error_ = 0;  // why the last direct write, flush or close failed
};

}  // namespace pc
