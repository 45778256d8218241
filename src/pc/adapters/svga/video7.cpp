// Video Seven VRAM VGA. BIOS function 6Fh: 6F00h answers BX = "V7", 6F05h sets an extended
// mode (BL), 6F07h reports the memory (AH bits 0-6 in 256 KB units, bit 7 for VRAM).
//
// Sequencer register 6 unlocks the extension registers (0x80-0xFF) with 0xEA, locks them with
// 0xAE, and reads 1 while they are unlocked. The 64 KB bank is put together from register 0xF9
// bit 0, the page bit (bit 5) of the Miscellaneous Output register as bit 1, and register 0xF6:
// bits 2-3 give bits 2-3 of the write bank, bits 0-1 those of the read bank.
#include <array>

#include "pc/adapters/svga/chip_modes.h"
#include "pc/adapters/vga/vga_core.h"

namespace pc::video {

namespace {

constexpr ChipMode kModes[] = {
    {0x62, 800, 600, false}, {0x63, 1024, 768, false}, {0x65, 1024, 768, false},
    {0x66, 640, 400, true},  {0x67, 640, 480, true},   {0x69, 800, 600, true},
};

constexpr uint8_t kMemory1MVram = 0x84;

class Video7 final : public Chipset {
public:
    std::string_view name() const override { return "video7"; }
    uint32_t memory_bytes() const override { return 1024 * 1024; }
    void attach(VgaCore& core, PortRegistry&) override { core_ = &core; }
    void reset() override {
        unlocked_ = false;
        ext_.fill(0);
    }

    bool sequencer_read(uint8_t index, uint8_t& v) override {
        if (index == 0x06) {
            v = unlocked_ ? 1 : 0;
            return true;
        }
        if (index < 0x80) return false;
        v = unlocked_ ? ext_[index - 0x80] : 0;
        return true;
    }
    bool sequencer_write(uint8_t index, uint8_t v) override {
        if (index == 0x06) {
            if (v == 0xEA) unlocked_ = true;
            else if (v == 0xAE) unlocked_ = false;
            return true;
        }
        if (index < 0x80) return false;
        if (unlocked_) ext_[index - 0x80] = v;
        return true;
    }

    bool int10(Regs& r, VgaCore& core) override {
        switch (r.ax) {
        case 0x6F00:
            r.bx = 0x5637;  // "V7"
            return true;
        case 0x6F07:
            r.ax = static_cast<uint16_t>(kMemory1MVram << 8 | 0x6F);
            r.bx = 0x7070;  // chip revision
            r.cx = 0;
            return true;
        case 0x6F05:
            for (const ChipMode& m : kModes) {
                if (m.number != r.bl()) continue;
                set_chip_mode(core, m, m.number, false);
                // The extended modes start in bank 0: page bit clear.
                core.set_misc_output(core.misc_output() & ~0x20);
            }
            return true;
        default:
            return false;
        }
    }

    uint32_t read_window_offset() const override { return bank(ext_[0xF6 - 0x80] & 0x03) * k64K; }
    uint32_t write_window_offset() const override { return bank((ext_[0xF6 - 0x80] >> 2) & 0x03) * k64K; }

private:
    uint32_t bank(uint32_t high_bits) const {
        if (!core_ || !extended_mode_active(*core_)) return 0;
        const uint32_t page = (core_->misc_output() & 0x20) ? 1 : 0;
        return high_bits << 2 | page << 1 | (ext_[0xF9 - 0x80] & 1);
    }

    VgaCore* core_ = nullptr;
    bool unlocked_ = false;
    std::array<uint8_t, 0x80> ext_{};
};

}  // namespace

std::unique_ptr<Chipset> make_video7() { return std::make_unique<Video7>(); }

}  // namespace pc::video
