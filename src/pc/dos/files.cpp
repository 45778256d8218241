// The DOS file and directory calls: handles on host files, reached through drive C:'s names
// (drive/drive.h), and the host files' own safety (drive/host_files.h).
#include "pc/dos/dos.h"
#include "pc/dos/dos_impl.h"

#include <algorithm>
#include <cstring>

namespace pc {

namespace {

// How much a read of a read-only handle takes from the host at a time; a longer read goes
// straight to the program's buffer.
constexpr size_t kReadAhead = 32 * 1024;
// How much a handle gathers of the program's writes before they go to the host; a longer write
// goes straight to the file.
constexpr size_t kWriteBehind = 32 * 1024;

// A write after bytes written behind were lost: a full disk shows as nothing written, as on DOS;
// any other failure as the access denied that a failed write gives.
DosResult lost_write(const Handle& h) {
    if (h.lost == ENOSPC || h.lost == EFBIG || h.lost == EDQUOT) return success(0);
    return fail(kDosAccessDenied);
}

// Renames onto a name no file has, never over one made meanwhile.
bool rename_new(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
#endif
    // A file system without the call: a second link first, which fails on an existing name.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return true;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK && errno != ENOSYS) return false;
    struct stat st{};
    if (::lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace

DosResult Dos::create_3c(uint16_t segment, uint16_t offset, uint16_t attributes) {
    Impl& d = *impl_;
    d.machine.note_activity();
    (void)attributes;
    if (d.inject(0x3C, true)) return fail(d.fault.error);
    std::string name;
    if (!d.read_string(segment, offset, name)) return fail(kDosPathNotFound);
    const dosnames::Resolution where = d.drive.resolve(name);
    // A picture's target is its own host name with the new extension: that file is emptied when
    // it exists, else made; whatever else shares the DOS name stays as it is.
    const std::string target = d.drive.picture_target(where);
    if (!target.empty()) {
        struct stat st{};
        const bool exists = ::lstat(target.c_str(), &st) == 0;
        if (exists && !d.files.same_as_opened(target)) {
            d.refused("tavro: " + target + " was not replaced: it is no longer the file that was shown\n");
            return fail(kDosAccessDenied);
        }
        return d.open_host(target, exists ? O_RDWR | O_TRUNC : O_RDWR | O_CREAT | O_EXCL, 0666);
    }
    switch (where.result) {
        case dosnames::Resolved::kExisting:
            // A name that no longer holds the file the run read under it is not truncated.
            if (!d.files.same_as_opened(where.host_path)) {
                d.refused("tavro: " + where.host_path + " was not replaced: it is no longer the file that was shown\n");
                return fail(kDosAccessDenied);
            }
            return d.open_host(where.host_path, O_RDWR | O_TRUNC);
        case dosnames::Resolved::kMissingLeaf: {
            const std::string host = d.drive.names().name_new_file(where.host_dir, where.leaf);
            const std::string path = where.host_dir == "." ? host : (where.host_dir == "/" ? "/" : where.host_dir + "/") + host;
            // A host file the DOS name does not stand for is never emptied by it.
            return d.open_host(path, O_RDWR | O_CREAT | O_EXCL, 0666);
        }
        default:
            return fail(kDosPathNotFound);
    }
}

DosResult Dos::open_3d(uint16_t segment, uint16_t offset, uint8_t access) {
    Impl& d = *impl_;
    d.machine.note_activity();
    if (d.inject(0x3D, false)) return fail(d.fault.error);
    int flags;
    switch (access & 7) {
        case 0: flags = O_RDONLY; break;
        case 1: flags = O_WRONLY; break;
        case 2: flags = O_RDWR; break;
        default: return fail(kDosInvalidAccess);
    }
    std::string name;
    if (!d.read_string(segment, offset, name)) return fail(kDosPathNotFound);
    const dosnames::Resolution where = d.resolve_file(name);
    if (where.result == dosnames::Resolved::kExisting || where.result == dosnames::Resolved::kMissingLeaf)
        d.files.visit_folder(where.host_dir);
    switch (where.result) {
        case dosnames::Resolved::kExisting: {
            const DosResult r = d.open_host(where.host_path, flags);
            if (r.ok && flags == O_RDONLY) {
                d.last_read = where.host_path;
                d.searched_last = false;
                d.drive.note_read(where);
                if (d.read_observer) d.read_observer(d.last_read);
                d.files.opened(where.host_path, d.handles[r.value].fd);
                ++d.reads_since_refusal;
            }
            return r;
        }
        case dosnames::Resolved::kMissingLeaf: return fail(kDosFileNotFound);
        case dosnames::Resolved::kBadName: return fail(kDosFileNotFound);
        default: return fail(kDosPathNotFound);
    }
}

DosResult Dos::close_3e(uint16_t handle) {
    Impl& d = *impl_;
    d.machine.note_activity();
    Handle* h = d.handle(handle);
    if (!h) return fail(kDosInvalidHandle);
    if (d.inject(0x3E, h->kind == HandleKind::kFile && h->writable)) {
        // The handle is gone all the same, as after a disk error on a real close.
        ::close(h->fd);
        *h = Handle{};
        return fail(d.fault.error);
    }
    bool flushed = true;
    if (h->kind == HandleKind::kFile) {
        // A written file is on the disk before anyone is told it is complete.
        if (!flush_behind(*h)) flushed = false;
        if (h->written && ::fsync(h->fd) != 0 && errno != EINVAL && errno != EROFS) flushed = false;
        if (::close(h->fd) != 0 && errno != EINTR) flushed = false;
    }
    if (h->kind == HandleKind::kOutput || h->kind == HandleKind::kError) d.flush_console();
    *h = Handle{};
    return flushed ? success() : fail(kDosAccessDenied);
}

DosResult Dos::read_3f(uint16_t handle, uint16_t segment, uint16_t offset, uint16_t count) {
    Impl& d = *impl_;
    d.machine.note_activity();
    Handle* h = d.handle(handle);
    if (!h) return fail(kDosInvalidHandle);
    if (h->kind != HandleKind::kFile) return success(0);  // the console gives nothing to read here
    if (!flush_behind(*h)) return fail(kDosAccessDenied);
    // Straight into the buffer where it is plain RAM; elsewhere (display memory) through a copy.
    uint8_t* const direct = d.machine.bus().ram(MemoryBus::linear(segment, offset), count);
    std::vector<uint8_t> copy(direct != nullptr ? 0 : count);
    uint8_t* const bytes = direct != nullptr ? direct : copy.data();
    auto host_read = [fd = h->fd](uint8_t* to, size_t n) {
        ssize_t got;
        do got = ::read(fd, to, n);
        while (got < 0 && errno == EINTR);
        return got;
    };
    size_t done = 0;
    while (done < count) {
        Handle& f = *h;
        if (f.ahead_used < f.ahead.size()) {
            const size_t n = std::min<size_t>(count - done, f.ahead.size() - f.ahead_used);
            std::memcpy(bytes + done, f.ahead.data() + f.ahead_used, n);
            f.ahead_used += n;
            done += n;
            continue;
        }
        ssize_t n = 0;
        if (f.writable || count - done >= kReadAhead) {
            n = host_read(bytes + done, count - done);
        } else {
            f.ahead.resize(kReadAhead);
            n = host_read(f.ahead.data(), kReadAhead);
            const int error = errno;
            f.ahead.resize(n > 0 ? static_cast<size_t>(n) : 0);
            errno = error;
            f.ahead_used = 0;
            if (n > 0) continue;
        }
        if (n < 0) {
            if (done > 0) break;
            return fail(errno == EBADF ? static_cast<uint16_t>(kDosAccessDenied) : dos_error_from_errno(errno));
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    if (direct == nullptr) d.scatter(segment, offset, bytes, done);
    return success(static_cast<uint16_t>(done));
}

DosResult Dos::write_40(uint16_t handle, uint16_t segment, uint16_t offset, uint16_t count) {
    Impl& d = *impl_;
    d.machine.note_activity();
    Handle* h = d.handle(handle);
    if (!h) return fail(kDosInvalidHandle);
    if (count == 0) return success(0);
    // Straight from the buffer where it is plain RAM; elsewhere (display memory) through a copy.
    const uint8_t* const direct = d.machine.bus().ram(MemoryBus::linear(segment, offset), count);
    const std::vector<uint8_t> copy = direct != nullptr ? std::vector<uint8_t>{} : d.gather(segment, offset, count);
    const uint8_t* const bytes = direct != nullptr ? direct : copy.data();
    const std::string_view text(reinterpret_cast<const char*>(bytes), count);
    switch (h->kind) {
        case HandleKind::kInput:
        case HandleKind::kOutput: d.console_out(1, text); return success(count);
        case HandleKind::kError: d.console_out(2, text); return success(count);
        case HandleKind::kAux:
        case HandleKind::kPrinter: return success(count);
        default: break;
    }
    if (d.inject(0x40, true)) return d.fault.full_disk ? success(0) : fail(d.fault.error);
    if (!h->writable) return fail(kDosAccessDenied);  // what the host says of a read-only descriptor
    h->written = true;
    if (h->lost != 0) return lost_write(*h);
    if (h->behind.size() + count > kWriteBehind && !flush_behind(*h)) return lost_write(*h);
    if (count < kWriteBehind) {
        h->behind.insert(h->behind.end(), bytes, bytes + count);
        return success(count);
    }
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(h->fd, bytes + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // A full disk takes what it can and the caller sees the short count, as on DOS.
            if (errno == ENOSPC || errno == EFBIG || errno == EDQUOT || done > 0) break;
            return fail(kDosAccessDenied);
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return success(static_cast<uint16_t>(done));
}

DosResult Dos::delete_41(uint16_t segment, uint16_t offset) {
    Impl& d = *impl_;
    d.machine.note_activity();
    if (d.inject(0x41, true)) return fail(d.fault.error);
    std::string name;
    if (!d.read_string(segment, offset, name)) return fail(kDosPathNotFound);
    const dosnames::Resolution where = d.resolve_file(name);
    if (where.result == dosnames::Resolved::kMissingLeaf) d.files.delete_missing(where.host_path);
    if (where.result == dosnames::Resolved::kMissingLeaf || where.result == dosnames::Resolved::kBadName)
        return fail(kDosFileNotFound);
    if (where.result != dosnames::Resolved::kExisting) return fail(kDosPathNotFound);
    struct stat st{};
    if (::stat(where.host_path.c_str(), &st) != 0) {
        d.files.delete_missing(where.host_path);
        return fail(kDosFileNotFound);
    }
    if (S_ISDIR(st.st_mode)) return fail(kDosAccessDenied);
    if (!S_ISREG(st.st_mode)) return fail(kDosFileNotFound);
    // A read-only file or folder, a name that now holds another file, no trash: refused (and said).
    const int error = d.files.delete_file(where.host_path);
    return error == 0 ? success() : fail(dos_error_from_errno(error));
}

DosResult Dos::rename_56(uint16_t segment, uint16_t offset, uint16_t new_segment, uint16_t new_offset) {
    Impl& d = *impl_;
    d.machine.note_activity();
    if (d.inject(0x56, true)) return fail(d.fault.error);
    std::string from_name, to_name;
    if (!d.read_string(segment, offset, from_name) || !d.read_string(new_segment, new_offset, to_name))
        return fail(kDosPathNotFound);
    const dosnames::Resolution from = d.resolve_file(from_name);
    if (from.result == dosnames::Resolved::kMissingLeaf || from.result == dosnames::Resolved::kBadName)
        return fail(kDosFileNotFound);
    if (from.result != dosnames::Resolved::kExisting) return fail(kDosPathNotFound);
    const dosnames::Resolution to = d.drive.resolve(to_name);
    HostFileId id;
    const bool temporary = d.files.is_temporary(from.host_path, &id);
    // A picture's target is its own host name with the new extension: only a file of exactly
    // that name is replaced, never one that merely shares the DOS name.
    const std::string target = d.drive.picture_target(to);
    if (!target.empty()) {
        struct stat st{};
        if (::lstat(target.c_str(), &st) == 0) {
            if (!temporary || ::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return fail(kDosAccessDenied);
            const int error = d.files.replace_file(from.host_path, id, target);
            return error == 0 ? success() : fail(dos_error_from_errno(error));
        }
        if (!rename_new(from.host_path, target)) return fail(dos_error_from_errno(errno));
        if (temporary) {
            d.files.forget_temporary(id);
            host_sync_folder(target);
        }
        return success();
    }
    if (to.result == dosnames::Resolved::kExisting && temporary) {
        struct stat st{};
        if (::stat(to.host_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return fail(kDosAccessDenied);
        const int error = d.files.replace_file(from.host_path, id, to.host_path);
        return error == 0 ? success() : fail(dos_error_from_errno(error));
    }
    // DOS never replaces a file by renaming onto it.
    if (to.result == dosnames::Resolved::kExisting || to.result == dosnames::Resolved::kBadName)
        return fail(kDosAccessDenied);
    if (to.result != dosnames::Resolved::kMissingLeaf) return fail(kDosPathNotFound);
    const std::string host = d.drive.names().name_new_file(to.host_dir, to.leaf);
    const std::string new_path = to.host_dir == "." ? host : (to.host_dir == "/" ? "/" : to.host_dir + "/") + host;
    if (!rename_new(from.host_path, new_path)) return fail(dos_error_from_errno(errno));
    if (temporary) {
        d.files.forget_temporary(id);
        host_sync_folder(new_path);
    }
    return success();
}

DosResult Dos::create_unique_5a(uint16_t segment, uint16_t offset, uint16_t attributes) {
    Impl& d = *impl_;
    d.machine.note_activity();
    (void)attributes;
    if (d.inject(0x5A, true)) return fail(d.fault.error);
    std::string folder;
    if (!d.read_string(segment, offset, folder) || folder.size() + 13 > kMaxPath) return fail(kDosPathNotFound);
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/' && folder.back() != ':') folder += '\\';
    const dosnames::Resolution where = d.drive.resolve(folder + "X");
    if (where.result != dosnames::Resolved::kExisting && where.result != dosnames::Resolved::kMissingLeaf)
        return fail(kDosPathNotFound);
    d.files.visit_folder(where.host_dir);
    // Eight hexadecimal digits from the clock, the process and a counter, as DOS makes them from
    // the time; a name that a file of the folder has is passed over. On the host the file has a
    // hidden name of this program's (see host_files.h).
    for (int attempt = 0; attempt < 1000; ++attempt) {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        const uint32_t mixed = static_cast<uint32_t>(now.tv_nsec) ^ (static_cast<uint32_t>(now.tv_sec) << 7) ^
                               (static_cast<uint32_t>(::getpid()) << 16) ^ (++d.unique_counter * 0x9E3779B9u);
        char leaf[9];
        std::snprintf(leaf, sizeof leaf, "%08X", static_cast<unsigned>(mixed));
        if (d.resolve_file(folder + leaf).result != dosnames::Resolved::kMissingLeaf || d.drive.names().bound(where.host_dir, leaf))
            continue;
        const int h = d.free_handle();
        if (h < 0) return fail(kDosTooManyOpen);
        const int fd = d.files.create_temporary(where.host_dir, leaf);
        if (fd < 0) return fail(dos_error_from_errno(errno));
        d.handles[h] = Handle{};
        d.handles[h].kind = HandleKind::kFile;
        d.handles[h].fd = fd;
        d.handles[h].writable = true;
        const std::string full = folder + leaf;
        d.scatter(segment, offset, reinterpret_cast<const uint8_t*>(full.c_str()), full.size() + 1);
        return success(static_cast<uint16_t>(h));
    }
    return fail(kDosAccessDenied);
}

DosResult Dos::seek_42(uint16_t handle, uint8_t origin, int32_t offset) {
    Impl& d = *impl_;
    d.machine.note_activity();
    Handle* h = d.handle(handle);
    if (!h) return fail(kDosInvalidHandle);
    if (origin > 2) return fail(1);  // invalid function
    if (h->kind != HandleKind::kFile) return success(0);
    const int whence = origin == 0 ? SEEK_SET : (origin == 1 ? SEEK_CUR : SEEK_END);
    if (!flush_behind(*h)) return fail(kDosAccessDenied);
    // The host's position back where the program's is, before the bytes read ahead are let go.
    const off_t unread = static_cast<off_t>(h->ahead.size() - h->ahead_used);
    if (unread != 0 && ::lseek(h->fd, -unread, SEEK_CUR) < 0) return fail(25);
    h->ahead.clear();
    h->ahead_used = 0;
    const off_t at = ::lseek(h->fd, offset, whence);
    if (at < 0) return fail(25);  // seek error
    DosResult r = success(static_cast<uint16_t>(at));
    r.high = static_cast<uint16_t>(static_cast<uint64_t>(at) >> 16);
    return r;
}

DosResult Dos::find_first_4e(uint16_t segment, uint16_t offset, uint16_t attributes) {
    Impl& d = *impl_;
    d.machine.note_activity();
    d.found.clear();
    d.found_next = 0;
    std::string pattern;
    if (!d.read_string(segment, offset, pattern)) return fail(kDosPathNotFound);
    const dosnames::Resolution where = d.drive.resolve(pattern, true);
    if (where.result == dosnames::Resolved::kPathNotFound) return fail(kDosPathNotFound);
    if (where.result == dosnames::Resolved::kBadName) return fail(kDosNoMoreFiles);
    d.files.visit_folder(where.host_dir);
    d.found_dir = where.host_dir;
    d.last_search = where.host_dir;
    d.searched_last = true;
    for (const dosnames::DirEntry& e : d.drive.names().list(where.host_dir)) {
        if ((e.directory && !(attributes & 0x10)) || e.special) continue;
        if (dosnames::match_pattern(where.leaf, e.dos)) d.found.push_back(e);
    }
    return d.next_found();
}

DosResult Dos::find_next_4f() {
    impl_->machine.note_activity();
    return impl_->next_found();
}

}  // namespace pc
