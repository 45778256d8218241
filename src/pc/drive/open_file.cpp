/*
 * Wraps a host descriptor of a regular file for DOS reads, writes and seeks. A file comes from
 * open_path, which checks the kind before and after opening, or from adopt, which takes an already
 * open descriptor. Small writes are held in behind_ and go out in one write; small reads of a
 * read-only file are served from the ahead_ buffer. Every read and seek first writes out what is
 * held back, so the host position and contents match what the program wrote. The first failed
 * write is kept in lost_ and refuses later writes; close_synced reports it together with fsync and
 * close errors.
 */
#include "pc/drive/open_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pc {

std::unique_ptr<OpenFile> OpenFile::open_path(const std::string& path, Access access, Disposition disposition, int& error) {
    error = 0;
    switch (host_kind(path)) {
        case HostKind::kFolder: error = EISDIR; return nullptr;
        case HostKind::kOther: error = ENOENT; return nullptr;
        default: break;
    }
    // kCreateNew adds O_EXCL and O_NOFOLLOW, so an existing name, or a symbolic link in its place,
    // makes the open fail rather than be followed.
    int flags = access == Access::kRead ? O_RDONLY : (access == Access::kWrite ? O_WRONLY : O_RDWR);
    if (disposition == Disposition::kTruncate) flags |= O_TRUNC;
    if (disposition == Disposition::kCreateNew) flags |= O_CREAT | O_EXCL | O_NOFOLLOW;
    // Not blocking while it opens: a FIFO made meanwhile would wait for a writer.
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
    if (fd < 0) {
        // ENXIO, which a FIFO or device opened without its other end gives, is reported as no file
        // at all.
        error = errno == ENXIO ? ENOENT : errno;
        return nullptr;
    }
    struct stat st{};
    // The kind is checked again on the open descriptor, since the name may have been replaced by a
    // non-regular entry after host_kind looked at it.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = ENOENT;
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return std::unique_ptr<OpenFile>(new OpenFile(fd, access != Access::kRead));
}

std::unique_ptr<OpenFile> OpenFile::adopt(int fd, bool writable) {
    struct stat st{};
    if (fd < 0) return nullptr;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<OpenFile>(new OpenFile(fd, writable));
}

OpenFile::~OpenFile() {
    if (fd_ < 0) return;
    // Whatever is held back is written here, but a failure is not reported; only close_synced
    // tells the caller.
    write_behind();
    ::close(fd_);
}

bool OpenFile::identity(HostFileId& id) const {
    struct stat st{};
    if (::fstat(fd_, &st) != 0) return false;
    id = HostFileId{st.st_dev, st.st_ino};
    return true;
}

// Writes what is held back; false when some of it (or some of what was held before) did not
// reach the file.
bool OpenFile::write_behind() {
    size_t done = 0;
    while (lost_ == 0 && done < behind_.size()) {
        const ssize_t n = ::write(fd_, behind_.data() + done, behind_.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write taking nothing counts as a full disk. Once lost_ is set, the loop stops and the
        // held bytes are dropped by the clear below.
        if (n <= 0) lost_ = n < 0 ? errno : ENOSPC;
        else done += static_cast<size_t>(n);
    }
    behind_.clear();
    return lost_ == 0;
}

long OpenFile::host_read(uint8_t* to, size_t count) {
    ssize_t got;
    do got = ::read(fd_, to, count);
    while (got < 0 && errno == EINTR);
    return static_cast<long>(got);
}

long OpenFile::read_bytes(uint8_t* to, size_t count, int& error) {
    if (!write_behind()) {
        error = EIO;
        return -1;
    }
    size_t done = 0;
    while (done < count) {
        if (ahead_used_ < ahead_.size()) {
            const size_t n = std::min(count - done, ahead_.size() - ahead_used_);
            std::memcpy(to + done, ahead_.data() + ahead_used_, n);
            ahead_used_ += n;
            done += n;
            continue;
        }
        long n = 0;
        // Writable files read straight from the host, so ahead_ never holds bytes older than a
        // write. Large reads on a read-only file also bypass ahead_.
        if (writable_ || count - done >= kReadAhead) {
            n = host_read(to + done, count - done);
        } else {
            ahead_.resize(kReadAhead);
            n = host_read(ahead_.data(), kReadAhead);
            // errno is saved across the resize so that the n < 0 check below sees the read's own
            // error.
            const int read_error = errno;
            ahead_.resize(n > 0 ? static_cast<size_t>(n) : 0);
            errno = read_error;
            ahead_used_ = 0;
            if (n > 0) continue;
        }
        if (n < 0) {
            // Bytes already copied are returned as a short count; the error shows up on the next
            // call.
            if (done > 0) break;
            error = errno;
            return -1;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<long>(done);
}

long OpenFile::write_bytes(const uint8_t* from, size_t count) {
    if (!writable_) return -1;  // what the host says of a read-only descriptor
    written_ = true;
    // After lost bytes a full disk shows as nothing written, as on DOS; any other failure as the
    // access denied that a failed write gives.
    auto lost = [this]() -> long { return lost_ == ENOSPC || lost_ == EFBIG || lost_ == EDQUOT ? 0 : -1; };
    if (lost_ != 0) return lost();
    // If adding count would pass kWriteBehind, the held bytes go out first, so the buffer never
    // grows past that size.
    if (behind_.size() + count > kWriteBehind && !write_behind()) return lost();
    if (count < kWriteBehind) {
        behind_.insert(behind_.end(), from, from + count);
        return static_cast<long>(count);
    }
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd_, from + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error_ = errno;
            // A full disk takes what it can and the caller sees the short count, as on DOS.
            if (errno == ENOSPC || errno == EFBIG || errno == EDQUOT || done > 0) break;
            return -1;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<long>(done);
}

int64_t OpenFile::seek(int64_t offset, int origin) {
    if (!write_behind()) return kLost;
    // The host's position back where the program's is, before the bytes read ahead are let go.
    const off_t unread = static_cast<off_t>(ahead_.size() - ahead_used_);
    // With 512 bytes read ahead and 100 of them used, the host is 412 bytes beyond the program; it
    // steps back 412 so that SEEK_CUR counts from the program's position.
    if (unread != 0 && ::lseek(fd_, -unread, SEEK_CUR) < 0) return kSeekFailed;
    ahead_.clear();
    ahead_used_ = 0;
    const int whence = origin == 0 ? SEEK_SET : (origin == 1 ? SEEK_CUR : SEEK_END);
    const off_t at = ::lseek(fd_, static_cast<off_t>(offset), whence);
    return at < 0 ? kSeekFailed : static_cast<int64_t>(at);
}

bool OpenFile::close_synced() {
    bool flushed = write_behind();
    // fsync runs only when something was written; EINVAL and EROFS, for files that cannot be
    // synced, are not counted as failures.
    if (written_ && ::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) {
        flushed = false;
        error_ = errno;
    }
    if (::close(fd_) != 0 && errno != EINTR) {
        flushed = false;
        error_ = errno;
    }
    fd_ = -1;
    return flushed;
}

void OpenFile::discard() {
    ::close(fd_);
    fd_ = -1;
    // Bytes held back are dropped without being written.
    behind_.clear();
}

}  // namespace pc
