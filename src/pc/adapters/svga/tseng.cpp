// Tseng Labs ET3000 and ET4000. Port 0x3CD is the segment select register: on the ET3000 bits
// 0-2 choose the 64 KB write segment and bits 3-5 the read segment (bit 6: 64 KB segments); on
// the ET4000 bits 0-3 and 4-7. The ET4000 also has CRT controller register 0x33 (extended start
// address, four bits) behind the "key": 0x03 to port 0x3BF, then 0xA0 to port 0x3D8 unlocks it,
// 0x01 then 0x29 locks it again. The BIOS leaves the key set.
#include "pc/adapters/svga/chip_modes.h"
#include "pc/adapters/vga/vga_core.h"

namespace pc::video {

namespace {

constexpr ChipMode kEt3000Modes[] = {
    {0x29, 800, 600, false}, {0x2D, 640, 350, true}, {0x2E, 640, 480, true},
    {0x30, 800, 600, true},  {0x37, 1024, 768, false},
};

constexpr ChipMode kEt4000Modes[] = {
    {0x29, 800, 600, false}, {0x2D, 640, 350, true},   {0x2E, 640, 480, true}, {0x2F, 640, 400, true},
    {0x30, 800, 600, true},  {0x37, 1024, 768, false}, {0x38, 1024, 768, true},
};

class Tseng final : public Chipset, public PortHandler {
public:
    explicit Tseng(bool et4000) : et4000_(et4000) {}
    std::string_view name() const override { return et4000_ ? "et4000" : "et3000"; }
    uint32_t memory_bytes() const override { return et4000_ ? 1024 * 1024 : 512 * 1024; }
    void attach(VgaCore& core, PortRegistry& ports) override {
        core_ = &core;
        ports.attach(0x3CD, this);
        if (et4000_) {
            ports.attach(0x3BF, this);
            ports.attach(0x3D8, this);
        }
    }
    void reset() override {
        segment_ = et4000_ ? 0x00 : 0x40;
        crtc33_ = 0;
    }

    uint8_t in(uint16_t port) override {
        if (port == 0x3CD) return segment_;
        return 0xFF;
    }
    void out(uint16_t port, uint8_t value) override {
        switch (port) {
        case 0x3CD:
            segment_ = value;
            if (core_) core_->changed();
            break;
        case 0x3BF: compatibility_ = value; break;
        case 0x3D8:
            if (compatibility_ == 0x03 && value == 0xA0) unlocked_ = true;
            else if (compatibility_ == 0x01 && value == 0x29) unlocked_ = false;
            break;
        default: break;
        }
    }

    bool crtc_read(uint8_t index, uint8_t& v) override {
        if (!et4000_ || index != 0x33 || !unlocked_) return false;
        v = crtc33_;
        return true;
    }
    bool crtc_write(uint8_t index, uint8_t v) override {
        if (!et4000_ || index != 0x33 || !unlocked_) return false;
        crtc33_ = v & 0x0F;
        return true;
    }

    bool int10(Regs& r, VgaCore& core) override {
        if (et4000_) return set_listed_mode(r, core, kEt4000Modes) != nullptr;
        return set_listed_mode(r, core, kEt3000Modes) != nullptr;
    }

    uint32_t read_window_offset() const override {
        return (et4000_ ? (segment_ >> 4) & 0x0F : (segment_ >> 3) & 0x07) * k64K;
    }
    uint32_t write_window_offset() const override {
        return (et4000_ ? segment_ & 0x0F : segment_ & 0x07) * k64K;
    }

private:
    bool et4000_;
    VgaCore* core_ = nullptr;
    uint8_t segment_ = 0;
    uint8_t crtc33_ = 0;
    uint8_t compatibility_ = 0;  // port 0x3BF, the first half of the key
    bool unlocked_ = true;
};

}  // namespace

std::unique_ptr<Chipset> make_tseng(bool et4000) { return std::make_unique<Tseng>(et4000); }

}  // namespace pc::video
