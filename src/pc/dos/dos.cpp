// DOS over the host: program loading, the console, planned faults and the program's end.
//
// A call arrives with its registers already split into arguments. The file and directory calls
// (files.cpp) read names from emulated memory as code page 437 bytes and reach host files
// only through drive C: (drive/drive.h), whose open files (drive/open_file.h) the handles hold;
// file data moves between them and emulated memory through the bus. The arena (memory.cpp) is a real chain of memory control blocks in RAM,
// which the program also walks and edits by itself. What the calls share is in dos_impl.h.
#include "pc/dos/dos.h"
#include "pc/dos/dos_impl.h"

namespace pc {

Dos::Dos(Machine& machine) : impl_(std::make_unique<Impl>(machine)) {}

Dos::~Dos() = default;

void Dos::set_console_sink(ConsoleSink sink) { impl_->sink = std::move(sink); }
void Dos::set_read_observer(ReadObserver observer) { impl_->read_observer = std::move(observer); }
void Dos::set_console_tap(ConsoleTap tap) { impl_->console_tap = std::move(tap); }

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

int Dos::last_host_error() const { return impl_->host_error; }

unsigned Dos::refused_changes() const { return impl_->files.refusals(); }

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

void Dos::terminate_4c(uint8_t code) {
    Impl& d = *impl_;
    d.flush_console();
    // Open files get what they hold back (closing them writes it) before the temporaries go.
    for (int h = 5; h < kMaxHandles; ++h)
        if (d.handles[h].kind == HandleKind::kFile) d.handles[h] = Handle{};
    d.files.remove_temporaries();
    throw ProgramTerminated{code};
}

}  // namespace pc
