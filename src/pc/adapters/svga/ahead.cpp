// Ahead Systems V5000, versions A and B. Graphics register 0x0F enables the extensions (write
// 0x20) and reads back the enable bits with the chip version in the low nibble (0 for A, 1 for
// B). Version B has separate 64 KB read and write banks in graphics register 0x0D (write bank in
// bits 0-3, read bank in bits 4-7). Version A has one bank: bit 0 is the page bit (bit 5) of the
// Miscellaneous Output register, bits 1-3 come from its page register, which answers both as
// graphics register 0x0D and at port 0x3D0.
#include "pc/adapters/svga/chip_modes.h"
#include "pc/adapters/vga/vga_core.h"

namespace pc::video {

namespace {

constexpr ChipMode kModes[] = {
    {0x60, 640, 400, true},  {0x61, 640, 480, true},  {0x62, 800, 600, true},
    {0x6A, 800, 600, false}, {0x71, 800, 600, false}, {0x74, 1024, 768, false},
};

class Ahead final : public Chipset, public PortHandler {
public:
    explicit Ahead(bool model_b) : model_b_(model_b) {}
    std::string_view name() const override { return model_b_ ? "ahead-b" : "ahead-a"; }
    uint32_t memory_bytes() const override { return 1024 * 1024; }
    void attach(VgaCore& core, PortRegistry& ports) override {
        core_ = &core;
        if (!model_b_) ports.attach(0x3D0, this);
    }
    void reset() override {
        enable_ = 0;
        page_ = 0;
    }

    bool graphics_read(uint8_t index, uint8_t& v) override {
        if (index == 0x0F) {
            v = static_cast<uint8_t>((enable_ & 0xF0) | (model_b_ ? 1 : 0));
            return true;
        }
        if (index != 0x0D) return false;
        v = page_;
        return true;
    }
    bool graphics_write(uint8_t index, uint8_t v) override {
        if (index == 0x0F) {
            enable_ = v;
            return true;
        }
        if (index != 0x0D) return false;
        page_ = v;
        return true;
    }

    uint8_t in(uint16_t) override { return page_; }
    void out(uint16_t, uint8_t value) override {
        page_ = value;
        if (core_) core_->changed();
    }

    bool int10(Regs& r, VgaCore& core) override {
        if (set_listed_mode(r, core, kModes) == nullptr) return false;
        // The extended modes start in bank 0: page bit clear.
        if (!model_b_) core.set_misc_output(core.misc_output() & ~0x20);
        return true;
    }

    uint32_t read_window_offset() const override {
        return (model_b_ ? (page_ >> 4) & 0x0F : bank_a()) * k64K;
    }
    uint32_t write_window_offset() const override { return (model_b_ ? page_ & 0x0F : bank_a()) * k64K; }

private:
    uint32_t bank_a() const {
        if (!core_ || !extended_mode_active(*core_)) return 0;
        return (page_ & 0x07u) << 1 | ((core_->misc_output() & 0x20) ? 1u : 0u);
    }

    bool model_b_;
    VgaCore* core_ = nullptr;
    uint8_t enable_ = 0;
    uint8_t page_ = 0;
};

}  // namespace

std::unique_ptr<Chipset> make_ahead(bool model_b) { return std::make_unique<Ahead>(model_b); }

}  // namespace pc::video
