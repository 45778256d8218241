// The display side of the machine: builds the profile's adapter, plugs it into the bus and the
// port registry, puts the ROM and BIOS data bytes in place, and runs the video BIOS (int 10h):
// chipset calls first, then the adapter's own calls, then the calls every BIOS shares here.
#include "pc/adapters/video_system.h"

#include <cstring>

#include "pc/adapters/adapter.h"
#include "pc/adapters/svga/chipset.h"
#include "pc/profiles.h"
#include "pc/adapters/vga/vga_core.h"

namespace pc::video {

// build() uses these factories for the CGA family (CGA, PCjr, Tandy) and the monochrome family
// (MDA, Hercules, InColor).
std::unique_ptr<Adapter> make_cga_adapter(MemoryBus& bus, PortRegistry& ports, const Profile& profile);
std::unique_ptr<Adapter> make_mono_adapter(MemoryBus& bus, PortRegistry& ports, const Profile& profile);

namespace {

// Video ROM layout (C000): signature, "IBM" at 001E, the static functionality table, the save
// pointer table.
constexpr uint16_t kRomSegment = 0xC000;
// functionality_state reports C000:0100 to the caller as the table's address, and BIOS data words
// 0xA8/0xAA point at C000:0200.
constexpr uint16_t kFunctionalityOffset = 0x0100;
constexpr uint16_t kSavePointerOffset = 0x0200;
// Boards without a video ROM (MCGA) keep their functionality table in the system ROM.
constexpr uint16_t kSystemRomSegment = 0xF000;
// For MCGA, install_rom copies the 16-byte table to F000:E000, and functionality_state reports
// that address.
constexpr uint16_t kSystemFunctionalityOffset = 0xE000;

// Copies strlen bytes with no terminating zero. load_rom drops the whole copy if it would run past
// the address space.
void put_rom_string(MemoryBus& bus, uint32_t linear, const char* s) {
    bus.load_rom(linear, reinterpret_cast<const uint8_t*>(s), std::strlen(s));
}

}  // namespace

// Keeps references to the bus, ports and profile, which must outlive it. It owns the adapter, and
// core points into that same object, so core stays valid exactly as long as adapter does.
struct VideoSystem::Impl {
    MemoryBus& bus;
    PortRegistry& ports;
    const Profile& profile;
    std::unique_ptr<Adapter> adapter;
    // Null for the CGA and monochrome families, which turns off the chipset hooks in int10 and
    // install_rom.
    VgaCore* core = nullptr;  // the adapter when it is an EGA/VGA/MCGA-class board

    Impl(MemoryBus& b, PortRegistry& p, const Profile& pr) : bus(b), ports(p), profile(pr) {}

    void build();
    void install_rom();
    void int10(Regs& r);
    void teletype(uint8_t ch);
    void scroll(int lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom, uint8_t right);
    void set_cursor(uint8_t row, uint8_t column);
    uint32_t text_base() const;
    void functionality_state(Regs& r);
};

void VideoSystem::Impl::build() {
    switch (profile.adapter) {
    case AdapterKind::vga:
    case AdapterKind::ega:
    case AdapterKind::mcga: {
        std::unique_ptr<Chipset> chip;
        // A VESA profile gets the VESA chipset even when it also names a chipset factory;
        // otherwise the factory is used if there is one, and with neither the core has no chipset.
        if (profile.vesa) chip = make_vesa_chipset();
        else if (profile.chipset) chip = profile.chipset();
        const CoreKind kind = profile.adapter == AdapterKind::ega    ? CoreKind::ega
                              : profile.adapter == AdapterKind::mcga ? CoreKind::mcga
                                                                     : CoreKind::vga;
        auto c = std::make_unique<VgaCore>(bus, ports, kind, profile.memory_bytes, profile.ega_display,
                                           std::move(chip));
        // The raw pointer is taken before the move; it stays valid because ownership passes to
        // adapter without moving the object.
        core = c.get();
        adapter = std::move(c);
        break;
    }
    case AdapterKind::cga:
    case AdapterKind::pcjr:
    case AdapterKind::tandy: adapter = make_cga_adapter(bus, ports, profile); break;
    case AdapterKind::mda:
    case AdapterKind::hercules:
    case AdapterKind::incolor: adapter = make_mono_adapter(bus, ports, profile); break;
    }
    // From here, bus accesses to A0000-BFFFF reach this adapter.
    bus.set_display(adapter.get());
}

void VideoSystem::Impl::install_rom() {
    // The profile's model byte is placed at F000:FFFE.
    bus.load_rom(MemoryBus::linear(0xF000, 0xFFFE), &profile.model_byte, 1);
    if (profile.cga_variant == CgaVariant::toshiba) put_rom_string(bus, MemoryBus::linear(0xFE00, 0), "T5100");
    if (profile.adapter == AdapterKind::tandy)
        put_rom_string(bus, MemoryBus::linear(0xF800, 0x4000), "Tandy 1000 BIOS");

    // Static functionality table: modes supported (bytes 0-2), scan lines, ...
    uint8_t table[16] = {};
    // Only VGA and MCGA get nonzero table bytes; for EGA the table at C000:0100 stays all zero.
    switch (profile.adapter) {
    case AdapterKind::vga: table[0] = 0xFF; table[1] = 0xE0; table[2] = 0x0F; table[7] = 0x07; break;
    case AdapterKind::mcga: table[0] = 0xFF; table[1] = 0x00; table[2] = 0x0A; table[7] = 0x07; break;
    default: break;
    }
    // MCGA is left out here because it has no video ROM; it gets only its table in system ROM and
    // BIOS byte 0x8A.
    const bool ega_class = profile.adapter == AdapterKind::vga || profile.adapter == AdapterKind::ega;
    if (ega_class) {
        // 55 AA marks an option ROM at C000:0000.
        const uint8_t header[3] = {0x55, 0xAA, 0x40};
        bus.load_rom(MemoryBus::linear(kRomSegment, 0), header, 3);
        put_rom_string(bus, MemoryBus::linear(kRomSegment, 0x1E), "IBM");
        bus.load_rom(MemoryBus::linear(kRomSegment, kFunctionalityOffset), table, sizeof table);
        // Save pointer table: the parameter table pointer, then a null palette save area.
        uint8_t save[28] = {};
        // Little-endian far pointer: offset 0x0300, segment C000, so C000:0300. The other 24 bytes
        // stay zero as null pointers.
        save[0] = 0x00; save[1] = 0x03; save[2] = 0x00; save[3] = 0xC0;
        bus.load_rom(MemoryBus::linear(kRomSegment, kSavePointerOffset), save, sizeof save);
        bus.write16(kBiosData + 0xA8, kSavePointerOffset);
        bus.write16(kBiosData + 0xAA, kRomSegment);
        const uint32_t kb = profile.memory_bytes / 1024;
        // Example: 256 KB gives 0x60 and 128 KB gives 0x20. AH=12h BL=10h reads these bits back as
        // (byte >> 5) & 3, so 256 KB is reported as 3.
        const uint8_t mem_bits = kb >= 256 ? 0x60 : kb >= 192 ? 0x40 : kb >= 128 ? 0x20 : 0x00;
        const bool mono = profile.ega_display == EgaDisplay::mono;
        // Bit 1 marks a monochrome display; AH=12h returns it as BH.
        bus.write8(kBiosData + 0x87, static_cast<uint8_t>(mem_bits | (mono ? 0x02 : 0x00)));
        const uint8_t switches = profile.ega_display == EgaDisplay::colour ? 0x08
                                 : mono                                    ? 0x0B
                                                                           : 0x09;
        // The high nibble is forced to F. Only the low nibble (8, 9 or B) comes back in CL from
        // AH=12h BL=10h.
        bus.write8(kBiosData + 0x88, static_cast<uint8_t>(0xF0 | switches));
        bus.write8(kBiosData + 0x89, profile.adapter == AdapterKind::vga ? 0x11 : 0x00);
        bus.write8(kBiosData + 0x8A, profile.adapter == AdapterKind::vga ? 0x08 : 0x00);
    } else if (profile.adapter == AdapterKind::mcga) {
        bus.load_rom(MemoryBus::linear(kSystemRomSegment, kSystemFunctionalityOffset), table, sizeof table);
        bus.write8(kBiosData + 0x8A, 0x0C);
    }
    // The chipset writes last, so it may overwrite any byte placed above.
    if (core && core->chipset()) core->chipset()->install_rom(bus);
}

// Construction only builds and plugs in the adapter; ROM and BIOS data bytes wait for reset().
VideoSystem::VideoSystem(MemoryBus& bus, PortRegistry& ports, const Profile& profile)
    : impl_(std::make_unique<Impl>(bus, ports, profile)) {
    impl_->build();
}

VideoSystem::~VideoSystem() {
    // The adapter is unplugged only if the bus still shows it, so a display plugged in later stays
    // in place. Without this the bus would keep a pointer to the destroyed adapter.
    if (impl_->bus.display() == impl_->adapter.get()) impl_->bus.set_display(nullptr);
}

void VideoSystem::reset() {
    Impl& s = *impl_;
    s.install_rom();
    const bool mono = s.profile.mono_start;
    const uint8_t equipment = s.bus.read8(kBiosData + 0x10);
    // Equipment bits 4-5 become 0x30 for monochrome or 0x20 for colour, and the other bits are
    // kept. Example: 0x61 becomes (0x61 & ~0x30) | 0x30 = 0x71 when mono.
    s.bus.write8(kBiosData + 0x10, static_cast<uint8_t>((equipment & ~0x30) | (mono ? 0x30 : 0x20)));
    Regs r;
    // Goes through int10 AH=0, so a chipset hook sees the start mode too. AL bit 7 is clear, so
    // set_mode's second argument is true.
    r.ax = mono ? 0x0007 : 0x0003;
    s.int10(r);
}

void VideoSystem::int10(Regs& r) { impl_->int10(r); }

uint64_t VideoSystem::generation() const { return impl_->adapter->generation(); }

void VideoSystem::render(Frame& out) { impl_->adapter->render(out); }

uint32_t VideoSystem::Impl::text_base() const {
    // Mode 7 maps to B0000 and every other mode to B8000. The active page is not added, so the
    // text calls here work at the start of display memory.
    const uint8_t mode = bus.read8(kBiosData + 0x49) & 0x7F;
    return mode == 0x07 ? 0xB0000 : 0xB8000;
}

void VideoSystem::Impl::set_cursor(uint8_t row, uint8_t column) {
    bus.write8(kBiosData + 0x50, column);
    bus.write8(kBiosData + 0x51, row);
    const uint16_t columns = bus.read16(kBiosData + 0x4A);
    // Example: 80 columns, row 2, column 5 gives 165 = 0x00A5; CRTC 0x0E gets 0x00 and 0x0F gets
    // 0xA5.
    const uint16_t pos = static_cast<uint16_t>(row * columns + column);
    adapter->write_crtc(0x0E, static_cast<uint8_t>(pos >> 8));
    adapter->write_crtc(0x0F, static_cast<uint8_t>(pos));
}

void VideoSystem::Impl::scroll(int lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom,
                                uint8_t right) {
    const uint16_t columns = bus.read16(kBiosData + 0x4A);
    // Byte 0x84 holds the row count minus one.
    const uint8_t rows = static_cast<uint8_t>(bus.read8(kBiosData + 0x84) + 1);
    // An empty or inverted window, or zero columns, leaves the screen untouched.
    if (columns == 0 || top > bottom || left > right) return;
    if (bottom >= rows) bottom = static_cast<uint8_t>(rows - 1);
    if (right >= columns) right = static_cast<uint8_t>(columns - 1);
    const int height = bottom - top + 1;
    // Zero, or a count as large as the window, blanks the whole window. Example with height 5: 7
    // becomes 5, -9 becomes -5, and 0 becomes 5.
    if (lines == 0 || lines >= height || -lines >= height) lines = lines < 0 ? -height : height;
    const uint32_t base = text_base();
    auto cell = [&](int row, int col) { return base + (static_cast<uint32_t>(row) * columns + col) * 2; };
    // A positive count moves text up, so rows are filled from the top and each source row is read
    // before it is overwritten. A downward scroll runs from the bottom for the same reason.
    if (lines > 0) {
        for (int row = top; row <= bottom; ++row)
            for (int col = left; col <= right; ++col) {
                const int from = row + lines;
                // Blank cell: a space in the low byte and attr in the high byte. write16 stores
                // the low byte first, so the character lands at the even address.
                const uint16_t v = from <= bottom ? bus.read16(cell(from, col)) : static_cast<uint16_t>(0x20 | (attr << 8));
                bus.write16(cell(row, col), v);
            }
    } else {
        for (int row = bottom; row >= top; --row)
            for (int col = left; col <= right; ++col) {
                const int from = row + lines;
                const uint16_t v = from >= top ? bus.read16(cell(from, col)) : static_cast<uint16_t>(0x20 | (attr << 8));
                bus.write16(cell(row, col), v);
            }
    }
}

void VideoSystem::Impl::teletype(uint8_t ch) {
    uint8_t col = bus.read8(kBiosData + 0x50);
    uint8_t row = bus.read8(kBiosData + 0x51);
    const uint16_t columns = bus.read16(kBiosData + 0x4A);
    const uint8_t rows = static_cast<uint8_t>(bus.read8(kBiosData + 0x84) + 1);
    const uint8_t mode = bus.read8(kBiosData + 0x49) & 0x7F;
    // In graphics modes no character is drawn, but the cursor still advances and wraps.
    const bool text = mode <= 3 || mode == 7;
    switch (ch) {
    // BEL returns before set_cursor, so nothing moves.
    case 0x07: return;
    case 0x08: if (col > 0) --col; break;
    case 0x0A: ++row; break;
    case 0x0D: col = 0; break;
    default:
        if (text) bus.write8(text_base() + (static_cast<uint32_t>(row) * columns + col) * 2, ch);
        // Example with 80 columns: a character at column 79 moves the cursor to column 0 of the
        // next row.
        if (++col >= columns) { col = 0; ++row; }
        break;
    }
    if (row >= rows) {
        row = static_cast<uint8_t>(rows - 1);
        if (text) {
            // The attribute for the new blank line comes from the cell at the cursor on the last
            // row, read before the scroll.
            const uint8_t attr = bus.read8(text_base() + (static_cast<uint32_t>(row) * columns + col) * 2 + 1);
            scroll(1, attr, 0, 0, row, static_cast<uint8_t>(columns - 1));
        }
    }
    set_cursor(row, col);
}

void VideoSystem::Impl::functionality_state(Regs& r) {
    // Writes 0x27 bytes at ES:DI. Bytes 0-3 are a far pointer to the static functionality table,
    // and the rest are copies of BIOS data fields. int10 calls this only for VGA and MCGA, so
    // anything other than VGA gets the F000:E000 table.
    const uint32_t buf = MemoryBus::linear(r.es, r.di);
    const bool rom = profile.adapter == AdapterKind::vga;
    bus.write16(buf + 0, rom ? kFunctionalityOffset : kSystemFunctionalityOffset);
    bus.write16(buf + 2, rom ? kRomSegment : kSystemRomSegment);
    bus.write8(buf + 4, bus.read8(kBiosData + 0x49));
    bus.write16(buf + 5, bus.read16(kBiosData + 0x4A));
    bus.write16(buf + 7, bus.read16(kBiosData + 0x4C));
    bus.write16(buf + 9, bus.read16(kBiosData + 0x4E));
    // Copies 16 bytes verbatim from 0x50, which starts with the page-0 cursor column and row that
    // set_cursor keeps.
    for (uint32_t i = 0; i < 16; ++i) bus.write8(buf + 0x0B + i, bus.read8(kBiosData + 0x50 + i));
    bus.write16(buf + 0x1B, bus.read16(kBiosData + 0x60));
    bus.write8(buf + 0x1D, bus.read8(kBiosData + 0x62));
    bus.write16(buf + 0x1E, bus.read16(kBiosData + 0x63));
    // Stored as a row count, i.e. byte 0x84 plus one.
    bus.write8(buf + 0x22, static_cast<uint8_t>(bus.read8(kBiosData + 0x84) + 1));
    bus.write16(buf + 0x23, bus.read16(kBiosData + 0x85));
    bus.write8(buf + 0x25, profile.adapter == AdapterKind::mcga ? 0x0C : 0x08);
    bus.write8(buf + 0x26, 0);
    // AL = 1Bh returns the function number, the sign that the call was handled.
    r.set_al(0x1B);
}

void VideoSystem::Impl::int10(Regs& r) {
    // The chipset sees each call first; when it returns true, nothing below runs.
    if (core && core->chipset() && core->chipset()->int10(r, *core)) return;
    const bool ps2 = profile.adapter == AdapterKind::vga || profile.adapter == AdapterKind::mcga;
    const bool ega_class = ps2 || profile.adapter == AdapterKind::ega;
    switch (r.ah()) {
    case 0x00: adapter->set_mode(r.al() & 0x7F, (r.al() & 0x80) == 0); return;
    case 0x01:
        // CH goes to CRTC 0x0A and CL to 0x0B. AH=03 returns the word at 0x60 as CX, so the shape
        // comes back unchanged.
        bus.write8(kBiosData + 0x60, r.cl());
        bus.write8(kBiosData + 0x61, r.ch());
        adapter->write_crtc(0x0A, r.ch());
        adapter->write_crtc(0x0B, r.cl());
        return;
    case 0x02: set_cursor(r.dh(), r.dl()); return;
    case 0x03:
        r.set_dl(bus.read8(kBiosData + 0x50));
        r.set_dh(bus.read8(kBiosData + 0x51));
        r.cx = bus.read16(kBiosData + 0x60);
        return;
    // Any page request sets the active page to 0, whatever AL asks, so text output stays on page
    // 0.
    case 0x05: bus.write8(kBiosData + 0x62, 0); return;
    case 0x06:
    case 0x07:
        // AH=07 negates the count to scroll down; AL=0 becomes the whole window in scroll().
        scroll(r.ah() == 0x06 ? r.al() : -static_cast<int>(r.al()), r.bh(), r.ch(), r.cl(), r.dh(), r.dl());
        return;
    case 0x08: {
        const uint16_t columns = bus.read16(kBiosData + 0x4A);
        const uint32_t a = text_base() + (bus.read8(kBiosData + 0x51) * columns + bus.read8(kBiosData + 0x50)) * 2u;
        // Returns the character in AL and the attribute in AH. The address uses the page-0 cursor
        // with no page offset.
        r.ax = bus.read16(a);
        return;
    }
    case 0x09:
    case 0x0A: {
        const uint16_t columns = bus.read16(kBiosData + 0x4A);
        const uint32_t a = text_base() + (bus.read8(kBiosData + 0x51) * columns + bus.read8(kBiosData + 0x50)) * 2u;
        // At most 0x2000 cells are written, running on into the following rows, and the cursor
        // does not move. AH=0Ah writes only characters and keeps the attributes.
        for (uint32_t i = 0; i < r.cx && i < 0x2000; ++i) {
            bus.write8(a + i * 2, r.al());
            if (r.ah() == 0x09) bus.write8(a + i * 2 + 1, r.bl());
        }
        return;
    }
    case 0x0E: teletype(r.al()); return;
    case 0x0F:
        // AL is the mode with bit 7 taken from byte 0x87; AH is the low byte of the column count.
        r.set_al(static_cast<uint8_t>((bus.read8(kBiosData + 0x49) & 0x7F) | (bus.read8(kBiosData + 0x87) & 0x80)));
        r.set_ah(bus.read8(kBiosData + 0x4A));
        r.set_bh(bus.read8(kBiosData + 0x62));
        return;
    case 0x12:
        if (!ega_class) return;
        if (r.bl() == 0x10) {
            const uint8_t info = bus.read8(kBiosData + 0x87);
            r.set_bh((info & 0x02) ? 1 : 0);
            // Example: 256 KB colour EGA has 0x87 = 0x60, so BH = 0 and BL = 3, while 0x88 = 0xF8
            // gives CL = 8.
            r.set_bl(static_cast<uint8_t>((info >> 5) & 3));
            r.set_ch(0);
            r.set_cl(bus.read8(kBiosData + 0x88) & 0x0F);
        }
        return;
    case 0x1A:
        // Only subfunction 0 (read display code) is answered; other calls leave the registers
        // unchanged.
        if (!ps2 || r.al() != 0x00) return;
        r.set_al(0x1A);
        r.set_bl(profile.adapter == AdapterKind::mcga ? 0x0C : 0x08);
        r.set_bh(0x00);
        return;
    case 0x1B:
        // BX must be 0 (implementation type); otherwise the call is ignored.
        if (!ps2 || r.bx != 0) return;
        functionality_state(r);
        return;
    // Any other function goes to the adapter's own BIOS handler.
    default: adapter->int10(r); return;
    }
}

}  // namespace pc::video
