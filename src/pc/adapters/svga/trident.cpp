// Trident TVGA 8900, alone or on an Everex board (whose BIOS then answers function 70h with a
// Trident board number and sets the modes through AX = 0070h).
//
// The chip has two sets of sequencer registers 0x0D/0x0E. Reading register 0x0B (the chip
// version) switches to the new set, writing it to the old one. In the new set register 0x0E
// holds the 64 KB bank in bits 0-3, bit 1 inverted as it is written.
#include "pc/adapters/svga/chip_modes.h"
#include "pc/adapters/vga/vga_core.h"

namespace pc::video {

namespace {

constexpr ChipMode kModes[] = {
    {0x5B, 800, 600, false}, {0x5C, 640, 400, true},   {0x5D, 640, 480, true},
    {0x5E, 800, 600, true},  {0x5F, 1024, 768, false}, {0x62, 1024, 768, true},
};

constexpr ChipMode kEverexModes[] = {
    {0x02, 800, 600, false}, {0x14, 640, 400, true}, {0x30, 640, 480, true},
    {0x31, 800, 600, true},  {0x20, 1024, 768, false},
};

constexpr uint8_t kVersion = 0x03;       // 8900B
constexpr uint16_t kEverexBoard = 0x6780; // Everex EV-678
constexpr uint8_t kEverexMemory1M = 0x80;

class Trident final : public Chipset {
public:
    explicit Trident(bool everex_bios) : everex_bios_(everex_bios) {}
    std::string_view name() const override { return everex_bios_ ? "everex-trident" : "trident"; }
    uint32_t memory_bytes() const override { return 1024 * 1024; }
    void attach(VgaCore& core, PortRegistry&) override { core_ = &core; }
    void reset() override {
        new_set_ = false;
        bank_ = 0;
        old_0d_ = old_0e_ = new_0d_ = 0;
    }

    bool sequencer_read(uint8_t index, uint8_t& v) override {
        switch (index) {
        case 0x0B: new_set_ = true; v = kVersion; return true;
        case 0x0D: v = new_set_ ? new_0d_ : old_0d_; return true;
        case 0x0E: v = new_set_ ? bank_ : old_0e_; return true;
        default: return false;
        }
    }
    bool sequencer_write(uint8_t index, uint8_t v) override {
        switch (index) {
        case 0x0B: new_set_ = false; return true;
        case 0x0D: (new_set_ ? new_0d_ : old_0d_) = v; return true;
        case 0x0E:
            if (new_set_) bank_ = static_cast<uint8_t>(v ^ 0x02);
            else old_0e_ = v;
            return true;
        default: return false;
        }
    }

    bool int10(Regs& r, VgaCore& core) override {
        if (everex_bios_) {
            if (r.ax == 0x7000) {
                r.set_al(0x70);
                r.set_ch(kEverexMemory1M);
                r.dx = kEverexBoard;
                return true;
            }
            if (r.ax == 0x0070) {
                for (const ChipMode& m : kEverexModes)
                    if (m.number == r.bl()) set_chip_mode(core, m, 0x70, false);
                return true;
            }
        }
        return set_listed_mode(r, core, kModes) != nullptr;
    }

    uint32_t read_window_offset() const override { return (bank_ & 0x0F) * k64K; }
    uint32_t write_window_offset() const override { return (bank_ & 0x0F) * k64K; }

private:
    bool everex_bios_;
    VgaCore* core_ = nullptr;
    bool new_set_ = false;
    uint8_t bank_ = 0;
    uint8_t old_0d_ = 0, old_0e_ = 0, new_0d_ = 0;
};

}  // namespace

std::unique_ptr<Chipset> make_trident(bool everex_bios) { return std::make_unique<Trident>(everex_bios); }

}  // namespace pc::video
