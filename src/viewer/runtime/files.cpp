// The file layer: DOS handles with a per-handle text/binary mark, every write through the write
// vector (so standard output can be drawn on a graphics screen), checked transfers that keep the
// DOS error in one place, and far transfers that avoid handing display memory to DOS.
#include "viewer/runtime/files.h"

#include "viewer/program.h"
#include "pc/dos/dos.h"
#include "viewer/runtime/far_memory.h"
#include "viewer/runtime/segments.h"

namespace tavro {

namespace {

// Far transfers at or above this segment go through the near file buffer in `read_far` and
// `write_far` instead of handing the segment to DOS.
constexpr uint16_t kDisplaySegment = 0xA000;
constexpr uint16_t kInvalidHandle = 6;  // DOS's own code for a handle that is not open

// The table has 32 slots, so a handle of 32 or more always counts as closed: `close_file`, `read`
// and `dos_write` reject it even when DOS issued it.
bool is_open(const Program& p, uint16_t handle) {
    return handle < 32 && p.files.handle_table[handle] != kHandleClosed;
}

// Records a DOS outcome in the last error.
bool note(Program& p, const pc::DosResult& r) {
    // A success stores 0, so each DOS call replaces any earlier error; `io_error` later reads and
    // clears it.
    p.files.last_error = r.ok ? 0 : r.value;
    return r.ok;
}

}  // namespace

// Mode letters are case-insensitive. The first of r, w or a picks the kind and later ones only add
// access bits, so "rw" opens for read and write. Any other letter, such as '+', returns 0 without
// calling DOS.
uint16_t open_file(Program& p, uint16_t path, const char* mode) {
    enum Kind { kNone, kRead, kWrite, kAppend };
    Kind kind = kNone;
    unsigned access = 0;  // bit 0 read, bit 1 write
    bool binary = false;
    for (const char* m = mode; *m != 0; ++m) {
        const char c = (*m >= 'A' && *m <= 'Z') ? static_cast<char>(*m + ('a' - 'A')) : *m;
        switch (c) {
            case 'r':
                if (kind == kNone) kind = kRead;
                access |= 1;
                break;
            case 'w':
                if (kind == kNone) kind = kWrite;
                access |= 2;
                break;
            case 'a':
                if (kind == kNone) kind = kAppend;
                access |= 2;
                break;
            case 'b':
                binary = true;
                break;
            default:
                return 0;
        }
    }
    if (kind == kNone) return 0;
    // Access bits minus one give the DOS open code: read only (1) gives 0, write only (2) gives 1,
    // both (3) give 2. A chosen kind guarantees access is not zero.
    const uint8_t access_code = static_cast<uint8_t>(access - 1);
    pc::Dos& dos = p.pc.dos();
    pc::DosResult r;
    switch (kind) {
        case kRead:
            r = dos.open_3d(p.seg.data, path, access_code);
            break;
        case kWrite:
            r = dos.create_3c(p.seg.data, path, 0);
            break;
        // Append opens an existing file or creates one, then seeks to its end (origin 2). If that
        // seek fails, the handle is closed and the seek's error is the one recorded.
        default:
            r = dos.open_3d(p.seg.data, path, access_code);
            if (!r.ok) r = dos.create_3c(p.seg.data, path, 0);
            if (r.ok) {
                const pc::DosResult end = dos.seek_42(r.value, 2, 0);
                if (!end.ok) {
                    dos.close_3e(r.value);
                    r = end;
                }
            }
            break;
    }
    if (!note(p, r)) return 0;
    const uint16_t handle = r.value;
    // A handle of 32 or more is returned without a mark.
    if (handle < 32) p.files.handle_table[handle] = binary ? kHandleBinary : kHandleText;
    return handle;
}

int16_t close_file(Program& p, uint16_t handle) {
    if (!is_open(p, handle)) return -1;
    // The slot is marked closed before DOS is asked, so it stays closed even when the DOS close
    // fails.
    p.files.handle_table[handle] = kHandleClosed;
    return note(p, p.pc.dos().close_3e(handle)) ? 0 : -1;
}

void close_all_files(Program& p) {
    // Starting at 5 leaves the five handles that the table's initialiser marks open.
    for (uint16_t handle = 5; handle < 32; ++handle) {
        if (is_open(p, handle)) close_file(p, handle);
    }
}

int32_t read(Program& p, uint16_t handle, uint16_t buffer, uint16_t count) {
    if (!is_open(p, handle)) {
        p.files.last_error = kInvalidHandle;
        return -1;
    }
    const pc::DosResult r = p.pc.dos().read_3f(handle, p.seg.data, buffer, count);
    // Returns the bytes DOS read, which may be fewer than `count` at end of file.
    return note(p, r) ? r.value : -1;
}

int32_t write(Program& p, uint16_t handle, uint16_t buffer, uint16_t count) {
    WriteOperation operation = p.files.write_vector != nullptr ? p.files.write_vector : &dos_write;
    return operation(p, handle, buffer, count);
}

int32_t dos_write(Program& p, uint16_t handle, uint16_t buffer, uint16_t count) {
    if (!is_open(p, handle)) {
        p.files.last_error = kInvalidHandle;
        return -1;
    }
    pc::Dos& dos = p.pc.dos();
    if (p.files.handle_table[handle] == kHandleBinary) {
        const pc::DosResult r = dos.write_40(handle, p.seg.data, buffer, count);
        return note(p, r) ? r.value : -1;
    }
    // Text handles: a CR goes out ahead of every LF; the result counts the caller's bytes.
    p.near_ref<uint8_t>(StaticData::kSmallBuffer) = 0x0D;
    // Only the caller's bytes are counted: "A\nB" sends four bytes and returns 3. A failed or
    // short write stops the loop and returns the count so far, with the error left in
    // `last_error`.
    int32_t written = 0;
    for (uint16_t i = 0; i < count; ++i) {
        const uint16_t at = static_cast<uint16_t>(buffer + i);
        if (p.near_ref<uint8_t>(at) == 0x0A) {
            const pc::DosResult cr = dos.write_40(handle, p.seg.data, StaticData::kSmallBuffer, 1);
            if (!note(p, cr) || cr.value != 1) break;
        }
        const pc::DosResult r = dos.write_40(handle, p.seg.data, at, 1);
        if (!note(p, r) || r.value != 1) break;
        ++written;
    }
    return written;
}

int64_t seek(Program& p, uint16_t handle, int32_t offset, uint8_t origin) {
    const pc::DosResult r = p.pc.dos().seek_42(handle, origin, offset);
    // Origin follows DOS function 42h: 0 from the start, 1 from the current position, 2 from the
    // end.
    return note(p, r) ? int64_t{r.value32()} : -1;
}

int16_t delete_file(Program& p, uint16_t path) {
    return note(p, p.pc.dos().delete_41(p.seg.data, path)) ? 0 : -1;
}

int16_t rename_file(Program& p, uint16_t path, uint16_t new_path) {
    return note(p, p.pc.dos().rename_56(p.seg.data, path, p.seg.data, new_path)) ? 0 : -1;
}

uint16_t create_unique_file(Program& p, uint16_t path) {
    const pc::DosResult r = p.pc.dos().create_unique_5a(p.seg.data, path, 0);
    if (!note(p, r)) return 0;
    // Unique files are always marked binary, so LF bytes are written to them unchanged.
    if (r.value < 32) p.files.handle_table[r.value] = kHandleBinary;
    return r.value;
}

uint16_t find_first(Program& p, uint16_t pattern, uint16_t attributes) {
    // The transfer area is set before every search so that results land at `kSearchArea`.
    // `find_next` continues from what DOS left there, so that area must stay untouched between
    // calls.
    p.pc.dos().set_transfer_area_1a(p.seg.data, StaticData::kSearchArea);
    return note(p, p.pc.dos().find_first_4e(p.seg.data, pattern, attributes)) ? StaticData::kSearchArea : kNotFound;
}

uint16_t find_next(Program& p) {
    p.pc.dos().set_transfer_area_1a(p.seg.data, StaticData::kSearchArea);
    return note(p, p.pc.dos().find_next_4f()) ? StaticData::kSearchArea : kNotFound;
}

uint16_t io_error(Program& p) {
    const uint16_t e = p.files.last_error;
    p.files.last_error = 0;
    // Reading clears the error. "No more files" (18) does not count as a failure.
    return (e != 0 && e != kNoMoreFiles) ? 1 : 0;
}

uint16_t read_exact(Program& p, uint16_t handle, uint16_t buffer, uint16_t count) {
    const int32_t r = read(p, handle, buffer, count);
    const uint16_t failed = io_error(p);
    // A short read fails too: 100 bytes asked for with 60 left in the file gives 1.
    return (failed != 0 || r != count) ? 1 : 0;
}

uint16_t write_checked(Program& p, uint16_t handle, uint16_t buffer, uint16_t count) {
    const int32_t r = write(p, handle, buffer, count);
    // A short write, or the -1 of a failed one, is recorded as disk full; its own DOS error is
    // overwritten.
    if (r != count) p.files.last_error = kDiskFull;
    return io_error(p);
}

uint16_t read_far(Program& p, uint16_t handle, uint16_t offset, uint16_t segment, uint16_t count) {
    // The data moves in pieces of at most `kFileBufferSize` bytes. Were that 4096, a count of
    // 10000 would go as 4096, 4096 and 1808. Offsets wrap within the segment.
    if (segment >= kDisplaySegment) {
        // DOS is never handed display memory: the data passes through a near buffer.
        while (count != 0) {
            const uint16_t piece = count > StaticData::kFileBufferSize ? StaticData::kFileBufferSize : count;
            if (read_exact(p, handle, StaticData::kFileBuffer, piece) != 0) return 1;
            copy_near_to_far(p, segment, offset, StaticData::kFileBuffer, piece);
            offset = static_cast<uint16_t>(offset + piece);
            count = static_cast<uint16_t>(count - piece);
        }
        return 0;
    }
    const pc::DosResult r = p.pc.dos().read_3f(handle, segment, offset, count);
    note(p, r);
    // `io_error` clears `last_error` here as well. A read shorter than `count` fails even when DOS
    // reported success.
    const uint16_t failed = io_error(p);
    return (failed != 0 || !r.ok || r.value < count) ? 1 : 0;
}

uint16_t write_far(Program& p, uint16_t handle, uint16_t offset, uint16_t segment, uint16_t count) {
    if (segment >= kDisplaySegment) {
        while (count != 0) {
            const uint16_t piece = count > StaticData::kFileBufferSize ? StaticData::kFileBufferSize : count;
            copy_far_to_near(p, segment, offset, StaticData::kFileBuffer, piece);
            if (write_checked(p, handle, StaticData::kFileBuffer, piece) != 0) return 1;
            offset = static_cast<uint16_t>(offset + piece);
            count = static_cast<uint16_t>(count - piece);
        }
        return 0;
    }
    const pc::DosResult r = p.pc.dos().write_40(handle, segment, offset, count);
    // Disk full is set only after a successful call that wrote too few bytes. A DOS error keeps
    // its own code.
    if (note(p, r) && r.value != count) p.files.last_error = kDiskFull;
    return io_error(p);
}

uint16_t write_word_be(Program& p, uint16_t handle, uint16_t value) {
    // Using byte 2 leaves the CR stored at the buffer's start for text writes. The value 0x1234
    // goes out as 0x12 then 0x34.
    const uint16_t at = StaticData::kSmallBuffer + 2;
    p.near_ref<uint8_t>(at) = static_cast<uint8_t>(value >> 8);
    if (write_checked(p, handle, at, 1) != 0) return 1;
    p.near_ref<uint8_t>(at) = static_cast<uint8_t>(value);
    return write_checked(p, handle, at, 1);
}

}  // namespace tavro
