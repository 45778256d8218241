// ATI VGA Wonder: the ROM says "31" at C000:0040; the extended registers sit behind the index
// and data ports 0x1CE/0x1CF. Register 0xB2 holds the 64 KB bank in bits 1-4, register 0xBB
// reports the memory fitted (bit 5: 512 KB or more).
#include <array>

#include "pc/adapters/svga/chip_modes.h"
#include "pc/adapters/vga/vga_core.h"

namespace pc::video {

namespace {

constexpr ChipMode kModes[] = {
    {0x54, 800, 600, false}, {0x61, 640, 400, true},   {0x62, 640, 480, true},
    {0x63, 800, 600, true},  {0x65, 1024, 768, false}, {0x67, 1024, 768, false},
};

class Ati final : public Chipset, public PortHandler {
public:
    std::string_view name() const override { return "ati"; }
    uint32_t memory_bytes() const override { return 1024 * 1024; }

    void attach(VgaCore& core, PortRegistry& ports) override {
        core_ = &core;
        ports.attach_range(0x1CE, 0x1CF, this);
    }
    void install_rom(MemoryBus& bus) override {
        static const char kSignature[] = "761295520";
        bus.load_rom(MemoryBus::linear(0xC000, 0x31), reinterpret_cast<const uint8_t*>(kSignature), 9);
        static const uint8_t kBoard[] = {'3', '1'};
        bus.load_rom(MemoryBus::linear(0xC000, 0x40), kBoard, 2);
    }
    void reset() override {
        extended_.fill(0);
        extended_[0xBB] = 0x20;  // memory: 512 KB or more
    }

    uint8_t in(uint16_t port) override { return port == 0x1CE ? index_ : extended_[index_]; }
    void out(uint16_t port, uint8_t value) override {
        if (port == 0x1CE) {
            index_ = value;
            return;
        }
        if (index_ == 0xBB) return;  // read-only configuration
        extended_[index_] = value;
        if (index_ == 0xB2 && core_) core_->changed();
    }

    bool int10(Regs& r, VgaCore& core) override { return set_listed_mode(r, core, kModes) != nullptr; }

    uint32_t read_window_offset() const override { return bank() * k64K; }
    uint32_t write_window_offset() const override { return bank() * k64K; }

private:
    uint32_t bank() const { return (extended_[0xB2] >> 1) & 0x0F; }

    VgaCore* core_ = nullptr;
    uint8_t index_ = 0;
    std::array<uint8_t, 256> extended_{};
};

}  // namespace

std::unique_ptr<Chipset> make_ati() { return std::make_unique<Ati>(); }

}  // namespace pc::video
