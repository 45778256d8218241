// Chips and Technologies 82C45x. BIOS function 5Fh: 5F00h answers AL = 5Fh with the memory in
// BH (0: 256 KB, 1: 512 KB, 2: 1 MB). The extension registers are reached at 0x3D6/0x3D7 once
// enabled: port 0x46E8 bit 4 puts the board in set-up mode, in which port 0x103 bit 7 enables
// them. Extension register 0x10 places the window in 4 KB steps of display memory: 4 KB of
// addresses in the 256-colour modes, where each address is one byte of memory, and 1 KB of
// addresses in the planar modes, where each address spans the four planes.
#include <array>

#include "pc/adapters/svga/chip_modes.h"
#include "pc/adapters/vga/vga_core.h"

namespace pc::video {

namespace {

constexpr ChipMode kModes[] = {
    {0x70, 800, 600, false}, {0x72, 1024, 768, false}, {0x78, 640, 400, true},
    {0x79, 640, 480, true},  {0x7B, 800, 600, true},
};

constexpr uint32_t kGranule = 4 * 1024;
constexpr uint8_t kMemory1M = 0x02;

class ChipsTech final : public Chipset, public PortHandler {
public:
    std::string_view name() const override { return "ct"; }
    uint32_t memory_bytes() const override { return 1024 * 1024; }
    void attach(VgaCore& core, PortRegistry& ports) override {
        core_ = &core;
        ports.attach(0x46E8, this);
        ports.attach(0x103, this);
        ports.attach_range(0x3D6, 0x3D7, this);
    }
    void reset() override {
        setup_ = false;
        enabled_ = true;  // the BIOS leaves the extensions enabled
        xr_.fill(0);
    }

    uint8_t in(uint16_t port) override {
        switch (port) {
        case 0x103: return setup_ ? static_cast<uint8_t>(enabled_ ? 0x80 : 0x00) : 0xFF;
        case 0x3D6: return enabled_ ? index_ : 0xFF;
        case 0x3D7: return enabled_ ? xr_[index_ & 0x7F] : 0xFF;
        default: return 0xFF;
        }
    }
    void out(uint16_t port, uint8_t value) override {
        switch (port) {
        case 0x46E8: setup_ = (value & 0x10) != 0; break;
        case 0x103:
            if (setup_) enabled_ = (value & 0x80) != 0;
            break;
        case 0x3D6:
            if (enabled_) index_ = value;
            break;
        case 0x3D7:
            if (!enabled_) break;
            xr_[index_ & 0x7F] = value;
            if ((index_ & 0x7F) == 0x10 && core_) core_->changed();
            break;
        default: break;
        }
    }

    bool int10(Regs& r, VgaCore& core) override {
        if (r.ax == 0x5F00) {
            r.set_al(0x5F);
            r.set_bh(kMemory1M);
            r.set_bl(0x10);  // chip version
            return true;
        }
        return set_listed_mode(r, core, kModes) != nullptr;
    }

    uint32_t read_window_offset() const override { return offset(); }
    uint32_t write_window_offset() const override { return offset(); }

private:
    uint32_t offset() const {
        const uint32_t memory_offset = xr_[0x10] * kGranule;
        const bool chain4 = core_ && (core_->sequencer(4) & 0x08) != 0;
        return chain4 ? memory_offset : memory_offset / 4;
    }

    VgaCore* core_ = nullptr;
    bool setup_ = false;
    bool enabled_ = true;
    uint8_t index_ = 0;
    std::array<uint8_t, 0x80> xr_{};
};

}  // namespace

std::unique_ptr<Chipset> make_chips_tech() { return std::make_unique<ChipsTech>(); }

}  // namespace pc::video
