// What the DOS calls share: handles, the console, the arena's blocks, the drive and the host
// files. Private to dos.cpp, files.cpp and memory.cpp. Nothing here touches the host: files are
// reached through drive C: (drive/), the console through the sink or the process's streams.
#pragma once
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pc/dos/dos.h"
#include "pc/profiles.h"
#include "pc/cp437.h"
#include "pc/drive/drive.h"
#include "pc/drive/host_files.h"
#include "pc/drive/host_streams.h"
#include "pc/drive/name_table.h"
#include "pc/drive/open_file.h"
#include "pc/drive/paths.h"
#include "pc/machine.h"

namespace pc {

namespace dos_internal {

constexpr int kMaxHandles = 32;
constexpr uint16_t kSystemMcb = 0x0800;      // DOS's own resident block, the arena's first
constexpr uint16_t kSystemParagraphs = 0x00FF;
constexpr uint16_t kArenaEnd = 0xA000;       // conventional memory ends at 640 KB
constexpr uint16_t kPcjrVideoEnd = 0x2000;   // a PCjr's display pages lie in its first 128 KB
constexpr uint16_t kOwnerDos = 0x0008;
constexpr size_t kMaxPath = 260;

enum class HandleKind : uint8_t { kClosed, kInput, kOutput, kError, kAux, kPrinter, kFile };

// A handle: a device, or a file open on drive C: (its data, read ahead and written behind, is
// the drive's business).
struct Handle {
    HandleKind kind = HandleKind::kClosed;
    std::unique_ptr<OpenFile> file;  // for kFile
};

inline uint16_t dos_error_from_errno(int e) {
    switch (e) {
        case ENOENT: return kDosFileNotFound;
        case ENOTDIR: return kDosPathNotFound;
        case EMFILE:
        case ENFILE: return kDosTooManyOpen;
        default: return kDosAccessDenied;
    }
}

inline DosResult fail(uint16_t code) {
    DosResult r;
    r.ok = false;
    r.value = code;
    return r;
}

inline DosResult success(uint16_t value = 0) {
    DosResult r;
    r.value = value;
    return r;
}

struct Mcb {
    uint8_t type = 0;
    uint16_t owner = 0;
    uint16_t size = 0;
};

}  // namespace dos_internal

using namespace dos_internal;

struct Dos::Impl {
    explicit Impl(Machine& m) : machine(m), drive(m.drive()), files([this](const std::string& line) { refused(line); }) {
        handles[0].kind = HandleKind::kInput;
        handles[1].kind = HandleKind::kOutput;
        handles[2].kind = HandleKind::kError;
        handles[3].kind = HandleKind::kAux;
        handles[4].kind = HandleKind::kPrinter;
    }
    std::string last_read;  // host path of the file last opened for reading
    int host_error = 0;     // the errno of the host call that failed last in the write under way
    std::string refusal;    // the last refused change, as said on standard error
    unsigned reads_since_refusal = 0;
    std::string no_refusal;
    std::string last_search;  // host folder of the last directory search
    bool searched_last = false;  // that search came after the last read

    // Files still open get what they hold back before the run's temporaries go.
    ~Impl() {
        for (Handle& h : handles) h = Handle{};
    }

    Machine& machine;
    Handle handles[kMaxHandles];
    uint16_t dta_segment = 0;
    uint16_t dta_offset = 0x80;
    uint16_t psp = 0;
    std::vector<dosnames::DirEntry> found;  // matches of the current search
    std::string found_dir;
    size_t found_next = 0;
    bool pending_cr[3] = {false, false, false};  // a CR held back per host stream (1, 2)
    Dos::ConsoleSink sink;
    Dos::ReadObserver read_observer;
    Dos::ConsoleTap console_tap;
    HostDrive& drive;  // drive C:, whose names every call resolves
    HostFiles files;  // temporaries, replace and delete on the host
    DosFault fault;
    unsigned fault_calls = 0;
    bool fault_fired = false;

    // Counts the call against the planned fault; true when this call is the one to fail.
    bool inject(uint8_t function, bool changes_files) {
        if (fault.nth == 0 || fault_fired) return false;
        if (fault.any_change ? !changes_files : fault.function != function) return false;
        if (++fault_calls != fault.nth) return false;
        fault_fired = true;
        char line[96];
        std::snprintf(line, sizeof line, "tavro: injected DOS fault: call %u (function %02Xh) fails\n", fault_calls, function);
        host_note(line);
        return true;
    }

    // A refused change said by the host files: on standard error, and kept for the frontends.
    void refused(const std::string& line) {
        refusal = line;
        if (refusal.rfind("tavro: ", 0) == 0) refusal.erase(0, 7);
        while (!refusal.empty() && refusal.back() == '\n') refusal.pop_back();
        reads_since_refusal = 0;
        host_note(line);
    }

    // One line for the person at the host (UTF-8 already), on standard error.
    void host_note(const std::string& line) {
        if (sink) sink(2, line);
        else host_write_all(2, line);
    }


    // --- emulated memory -------------------------------------------------------------------
    bool read_string(uint16_t segment, uint16_t offset, std::string& out) {
        out.clear();
        for (size_t i = 0; i < kMaxPath; ++i) {
            const uint8_t c = machine.bus().read8(MemoryBus::linear(segment, static_cast<uint16_t>(offset + i)));
            if (c == 0) return true;
            out += static_cast<char>(c);
        }
        return false;
    }

    bool read_mcb(uint16_t segment, Mcb& mcb) {
        const uint8_t* p = machine.bus().ram(MemoryBus::linear(segment, 0), 16);
        if (!p || segment >= kArenaEnd) return false;
        mcb.type = p[0];
        mcb.owner = static_cast<uint16_t>(p[1] | (p[2] << 8));
        mcb.size = static_cast<uint16_t>(p[3] | (p[4] << 8));
        return true;
    }

    void write_mcb(uint16_t segment, const Mcb& mcb) {
        uint8_t* p = machine.bus().ram(MemoryBus::linear(segment, 0), 16);
        if (!p) return;
        p[0] = mcb.type;
        p[1] = static_cast<uint8_t>(mcb.owner);
        p[2] = static_cast<uint8_t>(mcb.owner >> 8);
        p[3] = static_cast<uint8_t>(mcb.size);
        p[4] = static_cast<uint8_t>(mcb.size >> 8);
    }

    void write_mcb_name(uint16_t segment, const char* name) {
        uint8_t* p = machine.bus().ram(MemoryBus::linear(segment, 8), 8);
        if (!p) return;
        std::memset(p, 0, 8);
        std::memcpy(p, name, std::min<size_t>(8, std::strlen(name)));
    }

    // The header after `segment`'s block, or 0 when the chain leaves conventional memory.
    static uint32_t next_of(uint16_t segment, const Mcb& mcb) {
        return static_cast<uint32_t>(segment) + 1 + mcb.size;
    }

    // Joins the free blocks that follow a free block into it, as DOS does while it walks.
    bool merge_free_followers(uint16_t segment, Mcb& mcb) {
        while (mcb.type == 'M') {
            const uint32_t next = next_of(segment, mcb);
            Mcb follower;
            if (next >= kArenaEnd || !read_mcb(static_cast<uint16_t>(next), follower)) return false;
            if (follower.type != 'M' && follower.type != 'Z') return false;
            if (follower.owner != 0) break;
            const uint32_t merged = static_cast<uint32_t>(mcb.size) + 1 + follower.size;
            if (merged > 0xFFFF) break;
            mcb.size = static_cast<uint16_t>(merged);
            mcb.type = follower.type;
        }
        write_mcb(segment, mcb);
        return true;
    }

    // Is `segment` a header of the chain? Walks it; false also for a broken chain.
    bool is_block(uint16_t segment, bool& trashed) {
        trashed = false;
        uint32_t at = kSystemMcb;
        for (int guard = 0; guard < 0x10000; ++guard) {
            Mcb mcb;
            if (at >= kArenaEnd || !read_mcb(static_cast<uint16_t>(at), mcb) || (mcb.type != 'M' && mcb.type != 'Z')) {
                trashed = true;
                return false;
            }
            if (at == segment) return true;
            if (mcb.type == 'Z') return false;
            at = next_of(static_cast<uint16_t>(at), mcb);
        }
        trashed = true;
        return false;
    }

    // Shortens a block to n paragraphs, the rest becoming a free block of its own.
    void split(uint16_t segment, Mcb& mcb, uint16_t n) {
        if (mcb.size > n) {
            Mcb rest;
            rest.type = mcb.type;
            rest.owner = 0;
            rest.size = static_cast<uint16_t>(mcb.size - n - 1);
            write_mcb(static_cast<uint16_t>(segment + 1 + n), rest);
            mcb.type = 'M';
            mcb.size = n;
        }
        write_mcb(segment, mcb);
    }

    // --- console ---------------------------------------------------------------------------
    void host_out(int stream, std::string_view bytes) {
        std::string text;
        text.reserve(bytes.size() + 1);
        bool& cr = pending_cr[stream];
        for (char c : bytes) {
            if (cr) {
                cr = false;
                if (c != '\n') text += '\r';
            }
            if (c == '\r') {
                cr = true;
                continue;
            }
            text += c;
        }
        if (text.empty()) return;
        const std::string utf8 = cp437_to_utf8(text);
        if (sink) sink(stream, utf8);
        else host_write_all(stream, utf8);
    }

    void flush_console() {
        for (int stream = 1; stream <= 2; ++stream) {
            if (pending_cr[stream]) {
                pending_cr[stream] = false;
                if (sink) sink(stream, "\r");
                else host_write_all(stream, "\r");
            }
        }
    }

    bool text_mode() {
        const uint8_t mode = machine.bus().read8(0x449);
        return mode <= 3 || mode == 7;
    }

    // The console device: the BIOS teletype, with DOS's tab stops every eight columns.
    void screen_out(std::string_view bytes) {
        const uint8_t page = machine.bus().read8(0x462);
        for (char ch : bytes) {
            const auto c = static_cast<uint8_t>(ch);
            if (c == '\t') {
                const uint8_t column = machine.bus().read8(0x450 + 2u * (page & 7));
                int spaces = 8 - (column % 8);
                while (spaces-- > 0) teletype(' ', page);
                continue;
            }
            teletype(c, page);
        }
    }

    void teletype(uint8_t c, uint8_t page) {
        Regs r;
        r.ax = static_cast<uint16_t>(0x0E00 | c);
        r.bx = static_cast<uint16_t>((page << 8) | 0x07);
        machine.int10(r);
    }

    void console_out(int stream, std::string_view bytes) {
        if (console_tap) console_tap(stream, bytes);
        host_out(stream, bytes);
        if (text_mode()) screen_out(bytes);
    }

    // --- files -----------------------------------------------------------------------------
    int free_handle() {
        for (int h = 0; h < kMaxHandles; ++h)
            if (handles[h].kind == HandleKind::kClosed) return h;
        return -1;
    }

    Handle* handle(uint16_t h) {
        if (h >= kMaxHandles || handles[h].kind == HandleKind::kClosed) return nullptr;
        return &handles[h];
    }

    std::vector<uint8_t> gather(uint16_t segment, uint16_t offset, uint16_t count) {
        std::vector<uint8_t> bytes(count);
        const uint32_t at = MemoryBus::linear(segment, offset);
        if (const uint8_t* p = machine.bus().ram(at, count)) {
            std::memcpy(bytes.data(), p, count);
        } else {
            for (uint32_t i = 0; i < count; ++i) bytes[i] = machine.bus().read8(at + i);
        }
        return bytes;
    }

    void scatter(uint16_t segment, uint16_t offset, const uint8_t* bytes, size_t count) {
        if (count == 0) return;  // an empty read may come with no buffer at all
        const uint32_t at = MemoryBus::linear(segment, offset);
        if (uint8_t* p = machine.bus().ram(at, static_cast<uint32_t>(count))) {
            std::memcpy(p, bytes, count);
        } else {
            for (uint32_t i = 0; i < count; ++i) machine.bus().write8(at + i, bytes[i]);
        }
    }

    // A file opened on a free handle: the handle, or the DOS error.
    DosResult open_file(const std::string& path, OpenFile::Access access, OpenFile::Disposition disposition) {
        const int h = free_handle();
        if (h < 0) return fail(kDosTooManyOpen);
        int error = 0;
        std::unique_ptr<OpenFile> file = OpenFile::open_path(path, access, disposition, error);
        if (!file) return fail(dos_error_from_errno(error));
        handles[h].kind = HandleKind::kFile;
        handles[h].file = std::move(file);
        return success(static_cast<uint16_t>(h));
    }

    // A DOS name as resolve() reads it, where the name of a temporary this run made (whose host
    // name is hidden) also means that file.
    dosnames::Resolution resolve_file(const std::string& name) {
        dosnames::Resolution where = drive.resolve(name);
        if (where.result == dosnames::Resolved::kMissingLeaf) {
            const std::string temporary = files.temporary_named(where.host_dir, where.leaf);
            if (!temporary.empty()) {
                where.result = dosnames::Resolved::kExisting;
                where.host_path = temporary;
            }
        }
        return where;
    }

    // --- directory search ------------------------------------------------------------------
    void write_found(const dosnames::DirEntry& e) {
        uint8_t area[43] = {};
        area[0] = 3;  // drive C:
        const DosEntryFacts facts = drive.entry_facts(host_join(found_dir, e.host), e.directory);
        area[0x15] = facts.attribute;
        area[0x16] = static_cast<uint8_t>(facts.time);
        area[0x17] = static_cast<uint8_t>(facts.time >> 8);
        area[0x18] = static_cast<uint8_t>(facts.date);
        area[0x19] = static_cast<uint8_t>(facts.date >> 8);
        for (int i = 0; i < 4; ++i) area[0x1A + i] = static_cast<uint8_t>(facts.size >> (8 * i));
        for (size_t i = 0; i < 12 && i < e.dos.size(); ++i) area[0x1E + i] = static_cast<uint8_t>(e.dos[i]);
        scatter(dta_segment, dta_offset, area, sizeof area);
    }

    DosResult next_found() {
        if (found_next >= found.size()) return fail(kDosNoMoreFiles);
        write_found(found[found_next++]);
        return success();
    }
};

}  // namespace pc
