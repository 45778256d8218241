// DOS over the host: handles on host files, the console, the memory arena and program loading.
//
// A call arrives with its registers already split into arguments. Names are read from emulated
// memory as code page 437 bytes and resolved to host paths (host_names.h); file data moves
// between host files and emulated memory through the bus. The arena is a real chain of memory
// control blocks in RAM, which the program also walks and edits by itself.
#include "platform/pc/dos.h"
#include "platform/pc/video/profiles.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/pc/cp437.h"
#include "platform/pc/host_files.h"
#include "platform/pc/host_drive.h"
#include "platform/pc/host_names.h"
#include "platform/pc/machine.h"

namespace pc {

namespace {

constexpr int kMaxHandles = 32;
constexpr uint16_t kSystemMcb = 0x0800;      // DOS's own resident block, the arena's first
constexpr uint16_t kSystemParagraphs = 0x00FF;
constexpr uint16_t kArenaEnd = 0xA000;       // conventional memory ends at 640 KB
constexpr uint16_t kPcjrVideoEnd = 0x2000;   // a PCjr's display pages lie in its first 128 KB
constexpr uint16_t kOwnerDos = 0x0008;
constexpr size_t kMaxPath = 260;

enum class HandleKind : uint8_t { kClosed, kInput, kOutput, kError, kAux, kPrinter, kFile };

struct Handle {
    HandleKind kind = HandleKind::kClosed;
    int fd = -1;
    bool writable = false;  // opened for writing: closing it changes the file
    bool written = false;   // written to: closing it flushes the file to the disk
};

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

uint16_t dos_error_from_errno(int e) {
    switch (e) {
        case ENOENT: return kDosFileNotFound;
        case ENOTDIR: return kDosPathNotFound;
        case EMFILE:
        case ENFILE: return kDosTooManyOpen;
        default: return kDosAccessDenied;
    }
}

DosResult fail(uint16_t code) {
    DosResult r;
    r.ok = false;
    r.value = code;
    return r;
}

DosResult success(uint16_t value = 0) {
    DosResult r;
    r.value = value;
    return r;
}

struct Mcb {
    uint8_t type = 0;
    uint16_t owner = 0;
    uint16_t size = 0;
};

}  // namespace

struct Dos::Impl {
    explicit Impl(Machine& m) : machine(m), drive(m.drive()), files([this](const std::string& line) { refused(line); }) {
        handles[0].kind = HandleKind::kInput;
        handles[1].kind = HandleKind::kOutput;
        handles[2].kind = HandleKind::kError;
        handles[3].kind = HandleKind::kAux;
        handles[4].kind = HandleKind::kPrinter;
    }
    std::string last_read;  // host path of the file last opened for reading
    std::string refusal;    // the last refused change, as said on standard error
    unsigned reads_since_refusal = 0;
    std::string no_refusal;
    std::string last_search;  // host folder of the last directory search
    bool searched_last = false;  // that search came after the last read

    ~Impl() {
        for (Handle& h : handles)
            if (h.kind == HandleKind::kFile && h.fd >= 0) ::close(h.fd);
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
    HostDrive& drive;  // drive C:, whose names every call resolves
    HostFiles files;  // temporaries, replace and delete on the host
    DosFault fault;
    unsigned fault_calls = 0;
    bool fault_fired = false;
    unsigned unique_counter = 0;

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
        if (sink) {
            sink(2, line);
            return;
        }
        [[maybe_unused]] ssize_t n = ::write(2, line.data(), line.size());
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
        if (sink) {
            sink(stream, utf8);
            return;
        }
        size_t done = 0;
        while (done < utf8.size()) {
            const ssize_t n = ::write(stream, utf8.data() + done, utf8.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
    }

    void flush_console() {
        for (int stream = 1; stream <= 2; ++stream) {
            if (pending_cr[stream]) {
                pending_cr[stream] = false;
                if (sink) sink(stream, "\r");
                else { [[maybe_unused]] ssize_t n = ::write(stream, "\r", 1); }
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

    // Only regular files open: a FIFO, device or socket is missing to DOS, and is never opened
    // in a way that could wait (the open does not block, and what it opened is checked again).
    DosResult open_host(const std::string& path, int flags, mode_t mode = 0) {
        const int h = free_handle();
        if (h < 0) return fail(kDosTooManyOpen);
        struct stat st{};
        if (::stat(path.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) return fail(kDosAccessDenied);
            if (!S_ISREG(st.st_mode)) return fail(kDosFileNotFound);
        }
        const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, mode);
        if (fd < 0) return fail(errno == ENXIO ? static_cast<uint16_t>(kDosFileNotFound) : dos_error_from_errno(errno));
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return fail(kDosFileNotFound);
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        handles[h] = Handle{};
        handles[h].kind = HandleKind::kFile;
        handles[h].fd = fd;
        handles[h].writable = (flags & O_ACCMODE) != O_RDONLY;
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
        struct stat st{};
        const std::string path = found_dir == "." ? e.host : (found_dir.back() == '/' ? found_dir + e.host : found_dir + "/" + e.host);
        uint16_t time = 0, date = (0 << 9) | (1 << 5) | 1;
        uint32_t size = 0;
        uint8_t attribute = e.directory ? 0x10 : 0x20;
        if (::stat(path.c_str(), &st) == 0) {
            if (!e.directory) size = st.st_size > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
            if (!(st.st_mode & S_IWUSR)) attribute |= 0x01;
            std::tm local{};
            const std::time_t t = st.st_mtime;
            if (localtime_r(&t, &local)) {
                int year = local.tm_year + 1900;
                if (year < 1980) {
                    date = (0 << 9) | (1 << 5) | 1;
                } else {
                    if (year > 2107) year = 2107;
                    date = static_cast<uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
                    time = static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
                }
            }
        }
        area[0x15] = attribute;
        area[0x16] = static_cast<uint8_t>(time);
        area[0x17] = static_cast<uint8_t>(time >> 8);
        area[0x18] = static_cast<uint8_t>(date);
        area[0x19] = static_cast<uint8_t>(date >> 8);
        for (int i = 0; i < 4; ++i) area[0x1A + i] = static_cast<uint8_t>(size >> (8 * i));
        for (size_t i = 0; i < 12 && i < e.dos.size(); ++i) area[0x1E + i] = static_cast<uint8_t>(e.dos[i]);
        scatter(dta_segment, dta_offset, area, sizeof area);
    }

    DosResult next_found() {
        if (found_next >= found.size()) return fail(kDosNoMoreFiles);
        write_found(found[found_next++]);
        return success();
    }
};

Dos::Dos(Machine& machine) : impl_(std::make_unique<Impl>(machine)) {}
Dos::~Dos() = default;

void Dos::set_console_sink(ConsoleSink sink) { impl_->sink = std::move(sink); }
void Dos::set_trash(bool enabled) { impl_->files.set_trash(enabled); }
void Dos::set_fault(const DosFault& fault) {
    impl_->fault = fault;
    impl_->fault_calls = 0;
    impl_->fault_fired = false;
}
bool Dos::fault_fired() const { return impl_->fault_fired; }

void Dos::fault_from_environment() {
    // TAVRO_DOS_FAULT: "change:N" fails the Nth file-changing call, "40h:N" the Nth call of that
    // function; ":full" (a write takes no byte) or ":CODE" (a DOS error code) may follow.
    const char* text = std::getenv("TAVRO_DOS_FAULT");
    DosFault fault;
    if (text && *text && parse_dos_fault(text, fault)) set_fault(fault);
    else if (text && *text) impl_->host_note("tavro: TAVRO_DOS_FAULT not understood: " + std::string(text) + "\n");
    // TAVRO_HOST_STOP=N: the process kills itself at the Nth step of a change on the host.
    if (const char* stop = std::getenv("TAVRO_HOST_STOP")) impl_->files.set_stop(static_cast<unsigned>(std::strtoul(stop, nullptr, 10)));
}

bool parse_dos_fault(std::string_view text, DosFault& fault) {
    fault = DosFault{};
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view what = text.substr(0, colon);
    std::string_view rest = text.substr(colon + 1);
    const size_t second = rest.find(':');
    const std::string_view count = rest.substr(0, second);
    const std::string_view extra = second == std::string_view::npos ? std::string_view() : rest.substr(second + 1);
    auto number = [](std::string_view t, int base, unsigned& out) {
        if (t.empty() || t.size() > 8) return false;
        out = 0;
        for (char c : t) {
            int v = c >= '0' && c <= '9' ? c - '0' : (c >= 'a' && c <= 'f' ? c - 'a' + 10 : (c >= 'A' && c <= 'F' ? c - 'A' + 10 : 99));
            if (v >= base) return false;
            out = out * static_cast<unsigned>(base) + static_cast<unsigned>(v);
        }
        return true;
    };
    if (what == "change") {
        fault.any_change = true;
    } else {
        unsigned function = 0;
        if (what.size() != 3 || (what[2] != 'h' && what[2] != 'H') || !number(what.substr(0, 2), 16, function)) return false;
        fault.function = static_cast<uint8_t>(function);
    }
    if (!number(count, 10, fault.nth) || fault.nth == 0) return false;
    if (extra == "full") {
        fault.full_disk = true;
    } else if (!extra.empty()) {
        unsigned code = 0;
        if (!number(extra, 10, code) || code == 0 || code > 0xFFFF) return false;
        fault.error = static_cast<uint16_t>(code);
    }
    return true;
}

void Dos::flush_console() { impl_->flush_console(); }
uint16_t Dos::psp() const { return impl_->psp; }

const std::string& Dos::last_read_file() const { return impl_->last_read; }
const std::string& Dos::last_search_folder() const { return impl_->last_search; }
const std::string& Dos::recent_refusal() const {
    return impl_->reads_since_refusal <= 1 ? impl_->refusal : impl_->no_refusal;
}
bool Dos::searched_last() const { return impl_->searched_last; }

uint16_t Dos::load_program(const std::string& command_tail, uint16_t image_paragraphs) {
    Impl& d = *impl_;
    MemoryBus& bus = d.machine.bus();
    // DOS's resident part owns the first block; the program gets all the rest. On a PCjr the
    // display pages are system memory below 128 KB, so DOS keeps that much for itself and the
    // program never lands on a page the display reads.
    const bool pcjr = d.machine.profile().name == "pcjr";
    const uint16_t system_paragraphs = pcjr ? static_cast<uint16_t>(kPcjrVideoEnd - kSystemMcb - 1) : kSystemParagraphs;
    Mcb system{'M', kOwnerDos, system_paragraphs};
    d.write_mcb(kSystemMcb, system);
    d.write_mcb_name(kSystemMcb, "SC");
    const uint16_t program_mcb = static_cast<uint16_t>(kSystemMcb + 1 + system_paragraphs);
    const uint16_t psp = static_cast<uint16_t>(program_mcb + 1);
    Mcb program{'Z', psp, static_cast<uint16_t>(kArenaEnd - psp)};
    d.write_mcb(program_mcb, program);
    d.write_mcb_name(program_mcb, "TAVRO");
    (void)image_paragraphs;  // the image always fits in the block: it is all of the memory left

    uint8_t* p = bus.ram(MemoryBus::linear(psp, 0), 0x100);
    std::memset(p, 0, 0x100);
    p[0] = 0xCD;  // INT 20h
    p[1] = 0x20;
    p[2] = static_cast<uint8_t>(kArenaEnd);
    p[3] = static_cast<uint8_t>(kArenaEnd >> 8);
    std::memset(p + 0x18, 0xFF, 20);  // job file table: handles 0-4 preopened
    for (int i = 0; i < 5; ++i) p[0x18 + i] = static_cast<uint8_t>(i < 3 ? 1 : (i == 3 ? 0 : 2));
    p[0x32] = 20;
    p[0x34] = 0x18;
    p[0x36] = static_cast<uint8_t>(psp);
    p[0x37] = static_cast<uint8_t>(psp >> 8);
    p[0x50] = 0xCD;  // INT 21h, RETF
    p[0x51] = 0x21;
    p[0x52] = 0xCB;
    std::memset(p + 0x5D, ' ', 11);  // the two FCBs: no names
    std::memset(p + 0x6D, ' ', 11);
    const size_t len = std::min<size_t>(command_tail.size(), 126);
    p[0x80] = static_cast<uint8_t>(len);
    std::memcpy(p + 0x81, command_tail.data(), len);
    p[0x81 + len] = 0x0D;

    d.psp = psp;
    d.dta_segment = psp;
    d.dta_offset = 0x80;
    d.machine.note_activity();
    return psp;
}

DosResult Dos::write_string_09(uint16_t segment, uint16_t offset) {
    Impl& d = *impl_;
    d.machine.note_activity();
    std::string text;
    for (uint32_t i = 0; i < 0x10000; ++i) {
        const uint8_t c = d.machine.bus().read8(MemoryBus::linear(segment, static_cast<uint16_t>(offset + i)));
        if (c == '$') break;
        text += static_cast<char>(c);
    }
    d.console_out(1, text);
    DosResult r = success(0x0924);  // AL = '$', as DOS leaves it
    return r;
}

void Dos::set_transfer_area_1a(uint16_t segment, uint16_t offset) {
    impl_->dta_segment = segment;
    impl_->dta_offset = offset;
}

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
    // Straight into the buffer where it is plain RAM; elsewhere (display memory) through a copy.
    uint8_t* const direct = d.machine.bus().ram(MemoryBus::linear(segment, offset), count);
    std::vector<uint8_t> copy(direct != nullptr ? 0 : count);
    uint8_t* const bytes = direct != nullptr ? direct : copy.data();
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(h->fd, bytes + done, count - done);
        if (n < 0 && errno == EINTR) continue;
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
    const std::vector<uint8_t> bytes = d.gather(segment, offset, count);
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    switch (h->kind) {
        case HandleKind::kInput:
        case HandleKind::kOutput: d.console_out(1, text); return success(count);
        case HandleKind::kError: d.console_out(2, text); return success(count);
        case HandleKind::kAux:
        case HandleKind::kPrinter: return success(count);
        default: break;
    }
    if (d.inject(0x40, true)) return d.fault.full_disk ? success(0) : fail(d.fault.error);
    h->written = true;
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(h->fd, bytes.data() + done, count - done);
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
    const off_t at = ::lseek(h->fd, offset, whence);
    if (at < 0) return fail(25);  // seek error
    DosResult r = success(static_cast<uint16_t>(at));
    r.high = static_cast<uint16_t>(static_cast<uint64_t>(at) >> 16);
    return r;
}

DosResult Dos::allocate_48(uint16_t paragraphs) {
    Impl& d = *impl_;
    d.machine.note_activity();
    uint16_t largest = 0;
    uint32_t at = kSystemMcb;
    for (int guard = 0; guard < 0x10000; ++guard) {
        Mcb mcb;
        if (at >= kArenaEnd || !d.read_mcb(static_cast<uint16_t>(at), mcb) || (mcb.type != 'M' && mcb.type != 'Z'))
            return fail(kDosArenaTrashed);
        if (mcb.owner == 0) {
            if (!d.merge_free_followers(static_cast<uint16_t>(at), mcb)) return fail(kDosArenaTrashed);
            if (mcb.size >= paragraphs) {
                mcb.owner = d.psp ? d.psp : kOwnerDos;
                d.split(static_cast<uint16_t>(at), mcb, paragraphs);
                return success(static_cast<uint16_t>(at + 1));
            }
            if (mcb.size > largest) largest = mcb.size;
        }
        if (mcb.type == 'Z') break;
        at = Impl::next_of(static_cast<uint16_t>(at), mcb);
    }
    DosResult r = fail(kDosNoMemory);
    r.bx = largest;
    return r;
}

DosResult Dos::free_49(uint16_t segment) {
    Impl& d = *impl_;
    d.machine.note_activity();
    const uint16_t header = static_cast<uint16_t>(segment - 1);
    bool trashed = false;
    if (segment == 0 || !d.is_block(header, trashed)) return fail(trashed ? kDosArenaTrashed : kDosInvalidBlock);
    Mcb mcb;
    d.read_mcb(header, mcb);
    mcb.owner = 0;
    d.write_mcb(header, mcb);
    return success();
}

DosResult Dos::resize_4a(uint16_t segment, uint16_t paragraphs) {
    Impl& d = *impl_;
    d.machine.note_activity();
    const uint16_t header = static_cast<uint16_t>(segment - 1);
    bool trashed = false;
    if (segment == 0 || !d.is_block(header, trashed)) return fail(trashed ? kDosArenaTrashed : kDosInvalidBlock);
    Mcb mcb;
    d.read_mcb(header, mcb);
    if (paragraphs <= mcb.size) {
        d.split(header, mcb, paragraphs);
        return success();
    }
    // Growing takes the free blocks that follow.
    Mcb grown = mcb;
    const uint16_t owner = grown.owner;
    grown.owner = 0;
    if (!d.merge_free_followers(header, grown)) return fail(kDosArenaTrashed);
    grown.owner = owner;
    if (grown.size < paragraphs) {
        // Not enough: the block stays as it was; what follows it is left free.
        if (grown.size > mcb.size) {
            Mcb rest{grown.type, 0, static_cast<uint16_t>(grown.size - mcb.size - 1)};
            d.write_mcb(static_cast<uint16_t>(header + 1 + mcb.size), rest);
        }
        d.write_mcb(header, mcb);
        DosResult r = fail(kDosNoMemory);
        r.bx = grown.size;
        return r;
    }
    d.split(header, grown, paragraphs);
    return success();
}

void Dos::terminate_4c(uint8_t code) {
    Impl& d = *impl_;
    d.flush_console();
    for (int h = 5; h < kMaxHandles; ++h) {
        if (d.handles[h].kind == HandleKind::kFile) {
            ::close(d.handles[h].fd);
            d.handles[h] = Handle{};
        }
    }
    d.files.remove_temporaries();
    throw ProgramTerminated{code};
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
