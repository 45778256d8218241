// The DOS file and directory calls: handles on files open on drive C: (drive/open_file.h), every
// name read through the drive's names (drive/drive.h), and the host files' own safety
// (drive/host_files.h). No call here reaches the host by itself.
#include "pc/dos/dos.h"
#include "pc/dos/dos_impl.h"

#include <cstring>

namespace pc {

using Access = OpenFile::Access;
using Disposition = OpenFile::Disposition;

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
        const bool exists = host_present(target);
        if (exists && !d.files.same_as_opened(target)) {
            d.refused("tavro: " + target + " was not replaced: it is no longer the file that was shown\n");
            return fail(kDosAccessDenied);
        }
        return d.open_file(target, Access::kReadWrite, exists ? Disposition::kTruncate : Disposition::kCreateNew);
    }
    switch (where.result) {
        case dosnames::Resolved::kExisting:
            // A name that no longer holds the file the run read under it is not truncated.
            if (!d.files.same_as_opened(where.host_path)) {
                d.refused("tavro: " + where.host_path + " was not replaced: it is no longer the file that was shown\n");
                return fail(kDosAccessDenied);
            }
            return d.open_file(where.host_path, Access::kReadWrite, Disposition::kTruncate);
        case dosnames::Resolved::kMissingLeaf: {
            const std::string host = d.drive.names().name_new_file(where.host_dir, where.leaf);
            // A host file the DOS name does not stand for is never emptied by it.
            return d.open_file(host_join(where.host_dir, host), Access::kReadWrite, Disposition::kCreateNew);
        }
        default:
            return fail(kDosPathNotFound);
    }
}

DosResult Dos::open_3d(uint16_t segment, uint16_t offset, uint8_t access) {
    Impl& d = *impl_;
    d.machine.note_activity();
    if (d.inject(0x3D, false)) return fail(d.fault.error);
    Access mode;
    switch (access & 7) {
        case 0: mode = Access::kRead; break;
        case 1: mode = Access::kWrite; break;
        case 2: mode = Access::kReadWrite; break;
        default: return fail(kDosInvalidAccess);
    }
    std::string name;
    if (!d.read_string(segment, offset, name)) return fail(kDosPathNotFound);
    const dosnames::Resolution where = d.resolve_file(name);
    if (where.result == dosnames::Resolved::kExisting || where.result == dosnames::Resolved::kMissingLeaf)
        d.files.visit_folder(where.host_dir);
    switch (where.result) {
        case dosnames::Resolved::kExisting: {
            const DosResult r = d.open_file(where.host_path, mode, Disposition::kExisting);
            if (r.ok && mode == Access::kRead) {
                d.last_read = where.host_path;
                d.searched_last = false;
                d.drive.note_read(where);
                if (d.read_observer) d.read_observer(d.last_read);
                d.files.opened(where.host_path, *d.handles[r.value].file);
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
    if (d.inject(0x3E, h->kind == HandleKind::kFile && h->file->writable())) {
        // The handle is gone all the same, as after a disk error on a real close.
        h->file->discard();
        *h = Handle{};
        return fail(d.fault.error);
    }
    // A written file is on the disk before anyone is told it is complete.
    const bool flushed = h->kind != HandleKind::kFile || h->file->close_synced();
    if (!flushed) d.host_error = h->file->last_error();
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
    // Straight into the buffer where it is plain RAM; elsewhere (display memory) through a copy.
    uint8_t* const direct = d.machine.bus().ram(MemoryBus::linear(segment, offset), count);
    std::vector<uint8_t> copy(direct != nullptr ? 0 : count);
    uint8_t* const bytes = direct != nullptr ? direct : copy.data();
    int error = 0;
    const long done = h->file->read_bytes(bytes, count, error);
    if (done < 0) return fail(dos_error_from_errno(error));
    if (direct == nullptr) d.scatter(segment, offset, bytes, static_cast<size_t>(done));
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
    // Refused for a handle opened for reading, before anything is gathered.
    const long done = h->file->write_bytes(bytes, count);
    if (done < static_cast<long>(count) && h->file->last_error() != 0) d.host_error = h->file->last_error();
    return done < 0 ? fail(kDosAccessDenied) : success(static_cast<uint16_t>(done));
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
    switch (host_kind(where.host_path)) {
        case HostKind::kMissing:
            d.files.delete_missing(where.host_path);
            return fail(kDosFileNotFound);
        case HostKind::kFolder: return fail(kDosAccessDenied);
        case HostKind::kOther: return fail(kDosFileNotFound);
        case HostKind::kFile: break;
    }
    // A read-only file or folder, a name that now holds another file, no trash: refused (and said).
    const int error = d.files.delete_file(where.host_path);
    if (error != 0) d.host_error = error;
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
        if (host_present(target)) {
            if (!temporary || host_kind(target) != HostKind::kFile) return fail(kDosAccessDenied);
            const int error = d.files.replace_file(from.host_path, id, target);
            if (error != 0) d.host_error = error;
            return error == 0 ? success() : fail(dos_error_from_errno(error));
        }
        const int error = temporary ? d.files.publish_temporary(from.host_path, id, target) : host_rename_new(from.host_path, target);
        if (error != 0) {
            if (temporary) d.host_error = error;
            return fail(dos_error_from_errno(error));
        }
        return success();
    }
    if (to.result == dosnames::Resolved::kExisting && temporary) {
        if (host_kind(to.host_path) != HostKind::kFile) return fail(kDosAccessDenied);
        const int error = d.files.replace_file(from.host_path, id, to.host_path);
        if (error != 0) d.host_error = error;
        return error == 0 ? success() : fail(dos_error_from_errno(error));
    }
    // DOS never replaces a file by renaming onto it.
    if (to.result == dosnames::Resolved::kExisting || to.result == dosnames::Resolved::kBadName)
        return fail(kDosAccessDenied);
    if (to.result != dosnames::Resolved::kMissingLeaf) return fail(kDosPathNotFound);
    const std::string host = d.drive.names().name_new_file(to.host_dir, to.leaf);
    const std::string new_path = host_join(to.host_dir, host);
    const int error = temporary ? d.files.publish_temporary(from.host_path, id, new_path) : host_rename_new(from.host_path, new_path);
    if (error != 0) {
        if (temporary) d.host_error = error;
        return fail(dos_error_from_errno(error));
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
    // Eight hexadecimal digits, as DOS makes them from the time; a name that a file of the
    // folder has is passed over. On the host the file has a hidden name of this program's (see
    // drive/host_files.h).
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::string leaf = d.files.unique_leaf();
        if (d.resolve_file(folder + leaf).result != dosnames::Resolved::kMissingLeaf || d.drive.names().bound(where.host_dir, leaf))
            continue;
        const int h = d.free_handle();
        if (h < 0) return fail(kDosTooManyOpen);
        int error = 0;
        std::unique_ptr<OpenFile> file = d.files.create_temporary(where.host_dir, leaf, error);
        d.host_error = error;  // a new write begins: only its own failures count
        if (!file) return fail(dos_error_from_errno(error));
        d.handles[h].kind = HandleKind::kFile;
        d.handles[h].file = std::move(file);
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
    const int64_t at = h->file->seek(offset, origin);
    if (at == OpenFile::kLost) return fail(kDosAccessDenied);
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
