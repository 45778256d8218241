// Everex Viewpoint (own chip): BIOS function 70h identifies the board (AL = 70h, memory in CH
// bits 6-7, board number in DX) and AX = 0070h with BL sets an extended mode. The 64 KB bank
// takes bit 0 from sequencer register 8 bit 7 and bit 1 from the inverted page bit (bit 5) of
// the Miscellaneous Output register. With two bank bits the board reaches 256 KB, which is what
// it has: it reports no more, so 640x480 and larger 256-colour modes are not asked of it.
#include "pc/adapters/svga/chip_modes.h"
#include "pc/adapters/vga/vga_core.h"

namespace pc::video {

namespace {

constexpr ChipMode kModes[] = {
    {0x02, 800, 600, false}, {0x14, 640, 400, true}, {0x30, 640, 480, true},
    {0x31, 800, 600, true},  {0x20, 1024, 768, false},
};

constexpr uint16_t kBoard = 0x6200;  // a Viewpoint on Everex's own chip, not a Trident one
constexpr uint8_t kMemory256K = 0x00;

class Everex final : public Chipset {
public:
    std::string_view name() const override { return "everex"; }
    uint32_t memory_bytes() const override { return 256 * 1024; }
    void attach(VgaCore& core, PortRegistry&) override { core_ = &core; }
    void reset() override { seq8_ = 0; }

    bool sequencer_read(uint8_t index, uint8_t& v) override {
        if (index != 0x08) return false;
        v = seq8_;
        return true;
    }
    bool sequencer_write(uint8_t index, uint8_t v) override {
        if (index != 0x08) return false;
        seq8_ = v;
        return true;
    }

    bool int10(Regs& r, VgaCore& core) override {
        if (r.ax == 0x7000) {
            r.set_al(0x70);
            r.set_ch(kMemory256K);
            r.dx = kBoard;
            return true;
        }
        if (r.ax == 0x0070) {
            for (const ChipMode& m : kModes)
                if (m.number == r.bl()) set_chip_mode(core, m, 0x70, false);
            return true;
        }
        return false;
    }

    uint32_t read_window_offset() const override { return bank() * k64K; }
    uint32_t write_window_offset() const override { return bank() * k64K; }

private:
    uint32_t bank() const {
        if (!core_ || !extended_mode_active(*core_)) return 0;
        const uint32_t bit0 = (seq8_ >> 7) & 1;
        const uint32_t bit1 = (core_->misc_output() & 0x20) ? 0 : 1;
        return bit1 << 1 | bit0;
    }

    VgaCore* core_ = nullptr;
    uint8_t seq8_ = 0;
};

}  // namespace

std::unique_ptr<Chipset> make_everex() { return std::make_unique<Everex>(); }

}  // namespace pc::video
