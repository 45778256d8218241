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
#include "platform/pc/host_names.h"
#include "platform/pc/machine.h"
#include "platform/pc/trash.h"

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

// A host file by identity, as the run's own temporaries are remembered.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId& o) const { return device == o.device && inode == o.inode; }
};

std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

void sync_folder(const std::string& path) {
    const int fd = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool can_write(const std::string& path) { return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0; }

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
    explicit Impl(Machine& m) : machine(m) {
        handles[0].kind = HandleKind::kInput;
        handles[1].kind = HandleKind::kOutput;
        handles[2].kind = HandleKind::kError;
        handles[3].kind = HandleKind::kAux;
        handles[4].kind = HandleKind::kPrinter;
    }
    std::string last_read;  // host path of the file last opened for reading
    std::string last_search;  // host folder of the last directory search
    bool searched_last = false;  // that search came after the last read

    ~Impl() {
        for (Handle& h : handles)
            if (h.kind == HandleKind::kFile && h.fd >= 0) ::close(h.fd);
        remove_temporaries();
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
    dosnames::NameTable names;
    Trash trash;
    bool trash_enabled = false;  // the launcher turns it on; tests that build a machine do not
    std::vector<FileId> temporaries;  // files made by 5Ah that still carry their temporary name
    std::vector<std::string> temporary_paths;  // where each of them is

    // A run that ends in the middle of a write leaves no temporary behind.
    void remove_temporaries() {
        for (size_t i = 0; i < temporaries.size(); ++i) {
            struct stat st{};
            if (::lstat(temporary_paths[i].c_str(), &st) == 0 && FileId{st.st_dev, st.st_ino} == temporaries[i])
                ::unlink(temporary_paths[i].c_str());
        }
        temporaries.clear();
        temporary_paths.clear();
    }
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

    // One line for the person at the host (UTF-8 already), on standard error.
    void host_note(const std::string& line) {
        if (sink) {
            sink(2, line);
            return;
        }
        [[maybe_unused]] ssize_t n = ::write(2, line.data(), line.size());
    }

    bool is_temporary(const std::string& path, FileId* id = nullptr) {
        struct stat st{};
        if (::stat(path.c_str(), &st) != 0) return false;
        const FileId f{st.st_dev, st.st_ino};
        if (id) *id = f;
        return std::find(temporaries.begin(), temporaries.end(), f) != temporaries.end();
    }

    void forget_temporary(const FileId& id) {
        for (size_t i = temporaries.size(); i-- > 0;) {
            if (temporaries[i] == id) {
                temporaries.erase(temporaries.begin() + static_cast<long>(i));
                temporary_paths.erase(temporary_paths.begin() + static_cast<long>(i));
            }
        }
    }

    // Takes a user's file away: to the trash when there is one, else for good with a word on
    // standard error.
    bool remove_user_file(const std::string& path) {
        if (trash_enabled && trash.put(path, Trash::Method::kMove)) return true;
        if (::unlink(path.c_str()) != 0) return false;
        if (trash_enabled) host_note("tavro: " + path + " was deleted for good (no trash folder can take it)\n");
        return true;
    }

    uint16_t replace_file(const std::string& temporary, const FileId& temporary_id, const std::string& target);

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
void Dos::set_read_observer(ReadObserver observer) { impl_->read_observer = std::move(observer); }
void Dos::set_console_tap(ConsoleTap tap) { impl_->console_tap = std::move(tap); }
void Dos::set_trash(bool enabled) { impl_->trash_enabled = enabled; }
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

// Puts the temporary in the target's place. The temporary, already on the disk and given the
// target's permissions and group, swaps names with the target in one step, and the old file goes
// on to the trash (where names cannot be swapped, the old file first gets a second name in the
// trash and the temporary is renamed over it: it never leaves its own name before the new one
// takes it). A link is followed: the
// file it points to is replaced. A file with more links keeps its identity: its content is
// saved to the trash and rewritten in place.
uint16_t Dos::Impl::replace_file(const std::string& temporary, const FileId& temporary_id, const std::string& target) {
    char resolved[PATH_MAX];
    if (!::realpath(target.c_str(), resolved)) return kDosAccessDenied;
    const std::string real = resolved;
    struct stat st{};
    if (::stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return kDosAccessDenied;
    if (!can_write(real)) return kDosAccessDenied;  // a file its user could not write stays as it is
    const std::string folder = folder_of(real);
    const bool in_place = st.st_nlink > 1 || !can_write(folder);

    if (in_place) {
        Trash::Entry saved;
        const bool kept = trash_enabled && trash.put(real, Trash::Method::kCopy, &saved);
        const int in = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
        const int out = in < 0 ? -1 : ::open(real.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
        bool ok = in >= 0 && out >= 0;
        off_t size = 0;
        char buffer[65536];
        while (ok) {
            const ssize_t n = ::read(in, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) ok = false;
            if (n <= 0) break;
            for (ssize_t done = 0; ok && done < n;) {
                const ssize_t w = ::pwrite(out, buffer + done, static_cast<size_t>(n - done), size + done);
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) ok = false;
                else done += w;
            }
            size += n;
        }
        if (ok && (::ftruncate(out, size) != 0 || ::fsync(out) != 0)) ok = false;
        if (in >= 0) ::close(in);
        if (out >= 0) ::close(out);
        if (!ok) {
            // The old content is in the trash when one took it; say where the file stands.
            host_note("tavro: " + real + " could not be rewritten" + (kept ? "; its old content is in the trash\n" : "\n"));
            return kDosAccessDenied;
        }
        if (!kept && trash_enabled) host_note("tavro: the old content of " + real + " is gone for good (no trash folder can take it)\n");
        ::unlink(temporary.c_str());
        forget_temporary(temporary_id);
        return 0;
    }

    // The new file must lie in the target's folder to take its place in one step.
    std::string fresh = temporary;
    struct stat here{}, there{};
    if (::stat(folder_of(temporary).c_str(), &here) != 0 || ::stat(folder.c_str(), &there) != 0 ||
        here.st_dev != there.st_dev || here.st_ino != there.st_ino) {
        fresh.clear();
        for (int attempt = 0; attempt < 100 && fresh.empty(); ++attempt) {
            char leaf[32];
            std::snprintf(leaf, sizeof leaf, "/.tavro-%d-%d.tmp", static_cast<int>(::getpid()), attempt);
            const std::string candidate = folder + leaf;
            const int in = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
            const int out = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            bool ok = in >= 0 && out >= 0;
            char buffer[65536];
            while (ok) {
                const ssize_t n = ::read(in, buffer, sizeof buffer);
                if (n <= 0) {
                    ok = n == 0;
                    break;
                }
                if (::write(out, buffer, static_cast<size_t>(n)) != n) ok = false;
            }
            if (ok && ::fsync(out) != 0) ok = false;
            if (in >= 0) ::close(in);
            if (out >= 0) ::close(out);
            if (ok) fresh = candidate;
            else if (out >= 0) ::unlink(candidate.c_str());
            if (out < 0 && errno != EEXIST) break;
        }
        if (fresh.empty()) return kDosAccessDenied;
    }
    if (::chown(fresh.c_str(), st.st_uid, st.st_gid) != 0) {
        [[maybe_unused]] int ignored = ::chown(fresh.c_str(), static_cast<uid_t>(-1), st.st_gid);  // the group where allowed
    }
    ::chmod(fresh.c_str(), st.st_mode & 07777);

    // The two names swap in one step: the target holds the new file, and the old one, now under
    // the temporary name, goes to the trash. A kill in between leaves the old file under that
    // name; the target never holds less than a whole file, and never gains a second link (which
    // would make the next write rewrite it in place).
#ifdef RENAME_EXCHANGE
    const bool swapped = ::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, real.c_str(), RENAME_EXCHANGE) == 0;
#else
    errno = EINVAL;  // a C library without the call (the browser's in-memory files)
    const bool swapped = false;
#endif
    if (swapped) {
        sync_folder(real);
        const bool kept = trash_enabled && trash.put(fresh, Trash::Method::kMove, nullptr, real);
        if (!kept) ::unlink(fresh.c_str());
        if (fresh != temporary) ::unlink(temporary.c_str());
        forget_temporary(temporary_id);
        if (!kept && trash_enabled) host_note("tavro: the old " + real + " is gone for good (no trash folder can take it)\n");
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        const int e = errno;
        if (fresh != temporary) ::unlink(fresh.c_str());
        return dos_error_from_errno(e);
    }
    // A file system that cannot swap names: the old file gets its name in the trash first, then
    // the new one is renamed over it.
    Trash::Entry saved;
    const bool kept = trash_enabled && trash.put(real, Trash::Method::kLink, &saved);
    if (::rename(fresh.c_str(), real.c_str()) != 0) {
        const int e = errno;
        if (kept) Trash::take_back(saved);
        if (fresh != temporary) ::unlink(fresh.c_str());
        return dos_error_from_errno(e);
    }
    sync_folder(real);
    if (fresh != temporary) ::unlink(temporary.c_str());
    forget_temporary(temporary_id);
    if (!kept && trash_enabled) host_note("tavro: the old " + real + " is gone for good (no trash folder can take it)\n");
    return 0;
}
void Dos::flush_console() { impl_->flush_console(); }
uint16_t Dos::psp() const { return impl_->psp; }

const std::string& Dos::last_read_file() const { return impl_->last_read; }
const std::string& Dos::last_search_folder() const { return impl_->last_search; }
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
    const dosnames::Resolution where = dosnames::resolve(name, false, &d.names);
    switch (where.result) {
        case dosnames::Resolved::kExisting:
            return d.open_host(where.host_path, O_RDWR | O_TRUNC);
        case dosnames::Resolved::kMissingLeaf: {
            const std::string host = d.names.name_new_file(where.host_dir, where.leaf);
            const std::string path = where.host_dir == "." ? host : (where.host_dir == "/" ? "/" : where.host_dir + "/") + host;
            return d.open_host(path, O_RDWR | O_CREAT | O_TRUNC, 0666);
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
    const dosnames::Resolution where = dosnames::resolve(name, false, &d.names);
    switch (where.result) {
        case dosnames::Resolved::kExisting: {
            const DosResult r = d.open_host(where.host_path, flags);
            if (r.ok && flags == O_RDONLY) {
                d.last_read = where.host_path;
                d.searched_last = false;
                if (d.read_observer) d.read_observer(d.last_read);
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
    const dosnames::Resolution where = dosnames::resolve(name, false, &d.names);
    if (where.result == dosnames::Resolved::kMissingLeaf || where.result == dosnames::Resolved::kBadName)
        return fail(kDosFileNotFound);
    if (where.result != dosnames::Resolved::kExisting) return fail(kDosPathNotFound);
    struct stat st{};
    if (::stat(where.host_path.c_str(), &st) != 0) return fail(kDosFileNotFound);
    if (S_ISDIR(st.st_mode)) return fail(kDosAccessDenied);
    if (!S_ISREG(st.st_mode)) return fail(kDosFileNotFound);
    // A file its user could not write is read-only to DOS, which refuses to delete it; so is
    // one in a folder the user could not change.
    if (!can_write(where.host_path) || !can_write(folder_of(where.host_path))) return fail(kDosAccessDenied);
    FileId id;
    if (d.is_temporary(where.host_path, &id)) {
        if (::unlink(where.host_path.c_str()) != 0) return fail(dos_error_from_errno(errno));
        d.forget_temporary(id);
        return success();
    }
    if (!d.remove_user_file(where.host_path)) return fail(dos_error_from_errno(errno));
    return success();
}

DosResult Dos::rename_56(uint16_t segment, uint16_t offset, uint16_t new_segment, uint16_t new_offset) {
    Impl& d = *impl_;
    d.machine.note_activity();
    if (d.inject(0x56, true)) return fail(d.fault.error);
    std::string from_name, to_name;
    if (!d.read_string(segment, offset, from_name) || !d.read_string(new_segment, new_offset, to_name))
        return fail(kDosPathNotFound);
    const dosnames::Resolution from = dosnames::resolve(from_name, false, &d.names);
    if (from.result == dosnames::Resolved::kMissingLeaf || from.result == dosnames::Resolved::kBadName)
        return fail(kDosFileNotFound);
    if (from.result != dosnames::Resolved::kExisting) return fail(kDosPathNotFound);
    const dosnames::Resolution to = dosnames::resolve(to_name, false, &d.names);
    FileId id;
    const bool temporary = d.is_temporary(from.host_path, &id);
    if (to.result == dosnames::Resolved::kExisting && temporary) {
        struct stat st{};
        if (::stat(to.host_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return fail(kDosAccessDenied);
        const uint16_t error = d.replace_file(from.host_path, id, to.host_path);
        return error == 0 ? success() : fail(error);
    }
    // DOS never replaces a file by renaming onto it.
    if (to.result == dosnames::Resolved::kExisting || to.result == dosnames::Resolved::kBadName)
        return fail(kDosAccessDenied);
    if (to.result != dosnames::Resolved::kMissingLeaf) return fail(kDosPathNotFound);
    const std::string host = d.names.name_new_file(to.host_dir, to.leaf);
    const std::string target = to.host_dir == "." ? host : (to.host_dir == "/" ? "/" : to.host_dir + "/") + host;
    if (::rename(from.host_path.c_str(), target.c_str()) != 0) return fail(dos_error_from_errno(errno));
    if (temporary) {
        d.forget_temporary(id);
        sync_folder(target);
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
    const dosnames::Resolution where = dosnames::resolve(folder + "X", false, &d.names);
    if (where.result != dosnames::Resolved::kExisting && where.result != dosnames::Resolved::kMissingLeaf)
        return fail(kDosPathNotFound);
    const std::string dir = where.host_dir == "." ? "" : (where.host_dir == "/" ? "/" : where.host_dir + "/");
    // Eight hexadecimal digits from the clock, the process and a counter, as DOS makes them from
    // the time; a name that exists is passed over.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        const uint32_t mixed = static_cast<uint32_t>(now.tv_nsec) ^ (static_cast<uint32_t>(now.tv_sec) << 7) ^
                               (static_cast<uint32_t>(::getpid()) << 16) ^ (++d.unique_counter * 0x9E3779B9u);
        char leaf[9];
        std::snprintf(leaf, sizeof leaf, "%08X", static_cast<unsigned>(mixed));
        const std::string host = d.names.name_new_file(where.host_dir, leaf);
        const int h = d.free_handle();
        if (h < 0) return fail(kDosTooManyOpen);
        const int fd = ::open((dir + host).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return fail(dos_error_from_errno(errno));
        }
        struct stat st{};
        ::fstat(fd, &st);
        d.temporaries.push_back(FileId{st.st_dev, st.st_ino});
        d.temporary_paths.push_back(dir + host);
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
    d.remove_temporaries();
    throw ProgramTerminated{code};
}

DosResult Dos::find_first_4e(uint16_t segment, uint16_t offset, uint16_t attributes) {
    Impl& d = *impl_;
    d.machine.note_activity();
    d.found.clear();
    d.found_next = 0;
    std::string pattern;
    if (!d.read_string(segment, offset, pattern)) return fail(kDosPathNotFound);
    const dosnames::Resolution where = dosnames::resolve(pattern, true, &d.names);
    if (where.result == dosnames::Resolved::kPathNotFound) return fail(kDosPathNotFound);
    if (where.result == dosnames::Resolved::kBadName) return fail(kDosNoMoreFiles);
    d.found_dir = where.host_dir;
    d.last_search = where.host_dir;
    d.searched_last = true;
    for (const dosnames::DirEntry& e : d.names.list(where.host_dir)) {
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
