// Paradise PVGA1A / Western Digital. Graphics controller registers 0x09-0x0E are the "PR"
// registers, writable once register 0x0F (PR5) holds 5. PR0A (register 0x09) places the window
// in 4 KB steps, for reading and writing, in every memory map (the BIOS's own bank test runs
// through B800).
#include <array>

#include "pc/adapters/svga/chip_modes.h"
#include "pc/adapters/vga/vga_core.h"

namespace pc::video {

namespace {

constexpr ChipMode kModes[] = {
    {0x58, 800, 600, false}, {0x5B, 1024, 768, false}, {0x5D, 1024, 768, false},
    {0x5E, 640, 400, true},  {0x5F, 640, 480, true},
};

constexpr uint32_t kGranule = 4 * 1024;

class Paradise final : public Chipset {
public:
    std::string_view name() const override { return "paradise"; }
    uint32_t memory_bytes() const override { return 512 * 1024; }
    void reset() override {
        pr_.fill(0);
        pr5_ = 0;
    }

    bool graphics_read(uint8_t index, uint8_t& v) override {
        if (index == 0x0F) {
            v = pr5_;
            return true;
        }
        if (index < 0x09 || index > 0x0E) return false;
        v = pr_[index - 0x09];
        return true;
    }
    bool graphics_write(uint8_t index, uint8_t v) override {
        if (index == 0x0F) {
            pr5_ = v & 0x07;
            return true;
        }
        if (index < 0x09 || index > 0x0E) return false;
        if (pr5_ == 0x05) pr_[index - 0x09] = v;  // locked otherwise
        return true;
    }

    bool int10(Regs& r, VgaCore& core) override { return set_listed_mode(r, core, kModes) != nullptr; }

    uint32_t read_window_offset() const override { return pr_[0] * kGranule; }
    uint32_t write_window_offset() const override { return pr_[0] * kGranule; }

private:
    std::array<uint8_t, 6> pr_{};  // PR0A, PR0B, PR1, PR2, PR3, PR4
    uint8_t pr5_ = 0;
};

}  // namespace

std::unique_ptr<Chipset> make_paradise() { return std::make_unique<Paradise>(); }

}  // namespace pc::video
