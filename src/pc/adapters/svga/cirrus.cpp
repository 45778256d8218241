// Cirrus Logic 510/520. CRT controller register 0x1F reads the chip's identification, which is
// register 0x0C (start address high) exclusive-or 0xEA. Writing that value to sequencer register
// 6 enables the extensions and the register then reads 1; writing it with its nibbles swapped
// disables them and it reads 0. Its one extended mode the viewer uses, 800x600 in 16 colours,
// fits the 64 KB window, so the chip needs no bank.
#include "pc/adapters/svga/chip_modes.h"
#include "pc/adapters/vga/vga_core.h"

namespace pc::video {

namespace {

constexpr ChipMode kModes[] = {
    {0x64, 800, 600, false},
};

class Cirrus final : public Chipset {
public:
    std::string_view name() const override { return "cirrus"; }
    uint32_t memory_bytes() const override { return 256 * 1024; }
    void attach(VgaCore& core, PortRegistry&) override { core_ = &core; }
    void reset() override { enabled_ = false; }

    bool crtc_read(uint8_t index, uint8_t& v) override {
        if (index != 0x1F) return false;
        v = id();
        return true;
    }
    bool crtc_write(uint8_t index, uint8_t) override { return index == 0x1F; }  // read-only

    bool sequencer_read(uint8_t index, uint8_t& v) override {
        if (index != 0x06) return false;
        v = enabled_ ? 1 : 0;
        return true;
    }
    bool sequencer_write(uint8_t index, uint8_t v) override {
        if (index != 0x06) return false;
        const uint8_t key = id();
        if (v == key) enabled_ = true;
        else if (v == static_cast<uint8_t>(key << 4 | key >> 4)) enabled_ = false;
        return true;
    }

    bool int10(Regs& r, VgaCore& core) override { return set_listed_mode(r, core, kModes) != nullptr; }

    uint32_t read_window_offset() const override { return 0; }
    uint32_t write_window_offset() const override { return 0; }

private:
    uint8_t id() const { return core_ ? static_cast<uint8_t>(core_->crtc(0x0C) ^ 0xEA) : 0xEA; }

    VgaCore* core_ = nullptr;
    bool enabled_ = false;
};

}  // namespace

std::unique_ptr<Chipset> make_cirrus() { return std::make_unique<Cirrus>(); }

}  // namespace pc::video
