// Oak Technology OTI-067. Its registers sit behind index port 0x3DE and data port 0x3DF; reading
// the index port returns the index with the chip's identification (0x60) in bits 5-7. Register
// 0x0D bit 7 reports 512 KB or more; register 0x11 holds the 64 KB write bank in bits 0-3 and
// the read bank in bits 4-7. The BIOS leaves the index at 0x11 after a mode set, so a bare write
// to the data port moves the banks.
#include <array>

#include "pc/adapters/svga/chip_modes.h"
#include "pc/adapters/vga/vga_core.h"

namespace pc::video {

namespace {

constexpr ChipMode kModes[] = {
    {0x52, 800, 600, false}, {0x53, 640, 480, true}, {0x54, 800, 600, true}, {0x56, 1024, 768, false},
};

constexpr uint8_t kIdentification = 0x60;
constexpr uint8_t kBankRegister = 0x11;

class Oak final : public Chipset, public PortHandler {
public:
    std::string_view name() const override { return "oak"; }
    uint32_t memory_bytes() const override { return 512 * 1024; }
    void attach(VgaCore& core, PortRegistry& ports) override {
        core_ = &core;
        ports.attach_range(0x3DE, 0x3DF, this);
    }
    void reset() override {
        regs_.fill(0);
        regs_[0x0D] = 0x80;  // 512 KB
        index_ = kBankRegister;
    }

    uint8_t in(uint16_t port) override {
        if (port == 0x3DE) return static_cast<uint8_t>(kIdentification | (index_ & 0x1F));
        return regs_[index_ & 0x1F];
    }
    void out(uint16_t port, uint8_t value) override {
        if (port == 0x3DE) {
            index_ = value & 0x1F;
            return;
        }
        if (index_ == 0x0D) return;  // memory configuration: read-only here
        regs_[index_] = value;
        if (index_ == kBankRegister && core_) core_->changed();
    }

    bool int10(Regs& r, VgaCore& core) override {
        if (set_listed_mode(r, core, kModes) == nullptr) return false;
        regs_[kBankRegister] = 0;
        index_ = kBankRegister;
        return true;
    }

    uint32_t read_window_offset() const override { return ((regs_[kBankRegister] >> 4) & 0x0F) * k64K; }
    uint32_t write_window_offset() const override { return (regs_[kBankRegister] & 0x0F) * k64K; }

private:
    VgaCore* core_ = nullptr;
    uint8_t index_ = kBankRegister;
    std::array<uint8_t, 0x20> regs_{};
};

}  // namespace

std::unique_ptr<Chipset> make_oak() { return std::make_unique<Oak>(); }

}  // namespace pc::video
