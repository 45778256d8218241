// The VESA BIOS Extension on a VGA with 2 MB: controller information (4F00h), mode information
// (4F01h), mode set (4F02h), current mode (4F03h) and the window position (4F05h), with one
// 64 KB window used for reading and writing.
#include <cstring>

#include "pc/adapters/svga/chipset.h"
#include "pc/adapters/vga/vga_core.h"

namespace pc::video {

namespace {

struct VesaMode {
    uint16_t number;
    uint16_t width, height;
    bool packed256;
    // What the BIOS keeps in 0040:0049 while the mode is in force: a mode number of the board's
    // own above the standard ones (6Ah is the number VESA gave 800x600x16 before the extension),
    // never the low byte of the VESA number, which would read as a CGA or text mode.
    uint8_t bios_mode;
};

constexpr VesaMode kModes[] = {
    {0x100, 640, 400, true, 0x61},    {0x101, 640, 480, true, 0x62},   {0x102, 800, 600, false, 0x6A},
    {0x103, 800, 600, true, 0x63},    {0x104, 1024, 768, false, 0x64}, {0x105, 1024, 768, true, 0x65},
    {0x106, 1280, 1024, false, 0x66}, {0x107, 1280, 1024, true, 0x67},
};

constexpr uint16_t kOk = 0x004F, kFailed = 0x014F;
constexpr uint32_t kWindow = 64 * 1024;

class Vesa final : public Chipset {
public:
    std::string_view name() const override { return "vesa"; }
    uint32_t memory_bytes() const override { return 2 * 1024 * 1024; }
    void reset() override { bank_ = 0; }
    void install_rom(MemoryBus& bus) override {
        static const char kOem[] = "TAVRO VGA";
        bus.load_rom(MemoryBus::linear(0xC000, kOemOffset), reinterpret_cast<const uint8_t*>(kOem), sizeof kOem);
        uint8_t list[sizeof kModes / sizeof kModes[0] * 2 + 2];
        size_t n = 0;
        for (const VesaMode& m : kModes) {
            list[n++] = static_cast<uint8_t>(m.number);
            list[n++] = static_cast<uint8_t>(m.number >> 8);
        }
        list[n++] = 0xFF;
        list[n++] = 0xFF;
        bus.load_rom(MemoryBus::linear(0xC000, kModeListOffset), list, n);
    }

    bool int10(Regs& r, VgaCore& core) override {
        if (r.ah() != 0x4F) {
            if (r.ah() == 0x00) current_ = r.al() & 0x7F;
            return false;
        }
        MemoryBus& bus = core.bus();
        const uint32_t buf = MemoryBus::linear(r.es, r.di);
        switch (r.al()) {
        case 0x00: {
            for (uint32_t i = 0; i < 256; ++i) bus.write8(buf + i, 0);
            const char sig[4] = {'V', 'E', 'S', 'A'};
            for (uint32_t i = 0; i < 4; ++i) bus.write8(buf + i, static_cast<uint8_t>(sig[i]));
            bus.write16(buf + 4, 0x0102);
            bus.write16(buf + 6, kOemOffset);
            bus.write16(buf + 8, 0xC000);
            bus.write16(buf + 14, kModeListOffset);
            bus.write16(buf + 16, 0xC000);
            bus.write16(buf + 18, static_cast<uint16_t>(core.memory_bytes() / kWindow));
            r.ax = kOk;
            return true;
        }
        case 0x01: {
            const VesaMode* m = find(r.cx);
            if (!m) { r.ax = kFailed; return true; }
            for (uint32_t i = 0; i < 256; ++i) bus.write8(buf + i, 0);
            bus.write16(buf + 0, 0x001B);  // supported, colour, graphics, extended information
            bus.write8(buf + 2, 0x07);     // window A readable and writable
            bus.write16(buf + 4, 64);      // granularity in KB
            bus.write16(buf + 6, 64);      // window size in KB
            bus.write16(buf + 8, 0xA000);
            bus.write16(buf + 16, m->packed256 ? m->width : m->width / 8);
            bus.write16(buf + 18, m->width);
            bus.write16(buf + 20, m->height);
            bus.write8(buf + 22, 8);
            bus.write8(buf + 23, 16);
            bus.write8(buf + 24, m->packed256 ? 1 : 4);
            bus.write8(buf + 25, m->packed256 ? 8 : 4);
            bus.write8(buf + 27, m->packed256 ? 4 : 3);
            r.ax = kOk;
            return true;
        }
        case 0x02: {
            const uint16_t number = r.bx & 0x7FFF;
            const bool keep = (r.bx & 0x8000) != 0;
            if (number < 0x100) {
                if (!core.set_mode(static_cast<uint8_t>(number), !keep)) { r.ax = kFailed; return true; }
                current_ = number;
                r.ax = kOk;
                return true;
            }
            const VesaMode* m = find(number);
            if (!m) { r.ax = kFailed; return true; }
            ExtendedMode e;
            e.width = m->width;
            e.height = m->height;
            e.packed256 = m->packed256;
            e.stride_bytes = static_cast<uint16_t>(m->packed256 ? m->width : m->width / 8);
            core.set_extended_mode(e, m->bios_mode, keep);
            bank_ = 0;
            current_ = number;
            r.ax = kOk;
            return true;
        }
        case 0x03: r.bx = current_; r.ax = kOk; return true;
        case 0x05:
            if (r.bh() == 0x01) { r.dx = bank_; r.ax = kOk; return true; }
            if (r.bl() > 1) { r.ax = kFailed; return true; }
            if (static_cast<uint32_t>(r.dx) * kWindow < core.memory_bytes()) bank_ = r.dx;
            core.changed();
            r.ax = kOk;
            return true;
        default: r.ax = kFailed; return true;
        }
    }

    uint32_t read_window_offset() const override { return bank_ * kWindow; }
    uint32_t write_window_offset() const override { return bank_ * kWindow; }

private:
    static constexpr uint16_t kOemOffset = 0x0400;
    static constexpr uint16_t kModeListOffset = 0x0420;
    static const VesaMode* find(uint16_t number) {
        for (const VesaMode& m : kModes)
            if (m.number == number) return &m;
        return nullptr;
    }
    uint32_t bank_ = 0;
    uint16_t current_ = 3;
};

}  // namespace

std::unique_ptr<Chipset> make_vesa_chipset() { return std::make_unique<Vesa>(); }

}  // namespace pc::video
