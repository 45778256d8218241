// What the video BIOS and the renderer need of every display adapter of this folder.
#pragma once
#include <cstdint>

#include "pc/bus.h"
#include "pc/regs.h"
#include "pc/adapters/video_system.h"

namespace pc::video {

// BIOS modes as the BIOS data area describes them.
struct BiosMode {
    uint8_t number = 0;
    bool text = false;
    uint8_t columns = 0;      // 004A
    uint8_t rows = 25;        // 0084 + 1
    uint8_t char_height = 8;  // 0085
    uint16_t page_bytes = 0;  // 004C
    uint16_t segment = 0xB800;
    uint8_t mode_control = 0x29;  // 0065, the CGA mode control value
    uint8_t colour_select = 0x30; // 0066
};

// The BIOS view of a mode number, or nullptr for a number no adapter here knows.
const BiosMode* find_bios_mode(uint8_t number);

class Adapter : public DisplayMemory {
public:
    // Programs the registers of a BIOS mode with its default palette; clears display memory when
    // `clear`. False when this adapter has no such mode (the display stays as it was).
    virtual bool set_mode(uint8_t mode, bool clear) = 0;
    virtual uint16_t crtc_port() const = 0;
    virtual void write_crtc(uint8_t index, uint8_t value) = 0;
    virtual uint8_t read_crtc(uint8_t index) = 0;
    // Video BIOS calls the adapter answers itself (palette calls, font loads); true when handled.
    virtual bool int10(Regs& /*r*/) { return false; }
    virtual void render(Frame& out) = 0;
    uint64_t generation() const { return generation_; }
    void changed() { ++generation_; }

protected:
    uint64_t generation_ = 0;
};

}  // namespace pc::video

namespace pc::video {

// Fills the BIOS data area for a mode just set: 0049, 004A, 004C, 004E, 0050, 0060, 0062, 0063,
// 0065, 0066, 0084, 0085 and bit 7 of 0087 (memory kept).
void write_bios_mode_data(MemoryBus& bus, const BiosMode& mode, uint16_t crtc_port, bool kept);

constexpr uint32_t kBiosData = 0x400;

}  // namespace pc::video
