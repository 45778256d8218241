// An S-VGA chipset: a small set of hooks on the shared VGA core.
//
// The core (vga_core.h) owns display memory, the planar pipeline (latches, write modes, map mask)
// and the standard index/data registers. A chipset adds its identification answers, the
// extended register indices it decodes, its BIOS calls and mode numbers, and one pair of
// numbers: where the A000 window currently points into display memory for reads and writes.
#pragma once
#include <cstdint>
#include <memory>
#include <string_view>

#include "pc/bus.h"
#include "pc/ports.h"
#include "pc/regs.h"

namespace pc::video {

class VgaCore;

class Chipset {
public:
    virtual ~Chipset() = default;

    virtual std::string_view name() const = 0;
    // Display memory on the board (the core sizes its memory from it).
    virtual uint32_t memory_bytes() const = 0;

    // Called once after the core is built: extra ports the chip decodes itself
    // (the core keeps 0x3B4/5, 0x3BA, 0x3C0-0x3CF, 0x3D4/5, 0x3DA unless the chip takes them over).
    virtual void attach(VgaCore& /*core*/, PortRegistry& /*ports*/) {}
    // ROM signature bytes (e.g. "31" at C000:0040).
    virtual void install_rom(MemoryBus& /*bus*/) {}
    // Power-on state of the chip's own registers; the core calls it again on every standard BIOS
    // mode set (and so on every extended one, which starts from a standard mode), as a BIOS
    // puts the bank back to 0.
    virtual void reset() {}

    // Extended indices of the shared index/data pairs; true = handled here, the core then
    // neither stores nor answers that index itself.
    virtual bool sequencer_read(uint8_t /*index*/, uint8_t& /*v*/) { return false; }
    virtual bool sequencer_write(uint8_t /*index*/, uint8_t /*v*/) { return false; }
    virtual bool graphics_read(uint8_t /*index*/, uint8_t& /*v*/) { return false; }
    virtual bool graphics_write(uint8_t /*index*/, uint8_t /*v*/) { return false; }
    virtual bool crtc_read(uint8_t /*index*/, uint8_t& /*v*/) { return false; }
    virtual bool crtc_write(uint8_t /*index*/, uint8_t /*v*/) { return false; }
    // Some chips take a bank bit from the Miscellaneous Output register (bit 5, "page select").
    virtual void misc_output_written(uint8_t /*v*/) {}

    // The chip's BIOS calls and extended mode numbers (AH = 0 with an extended AL); true when
    // the call was the chip's. Standard calls the chip does not claim go to the core's BIOS.
    virtual bool int10(Regs& /*r*/, VgaCore& /*core*/) { return false; }

    // Byte offsets of the A000 window into display memory (bank * bank granularity).
    virtual uint32_t read_window_offset() const = 0;
    virtual uint32_t write_window_offset() const = 0;
};

// The VESA BIOS Extension on a VGA with 2 MB (functions 4F00h, 4F02h, 4F05h).
std::unique_ptr<Chipset> make_vesa_chipset();

}  // namespace pc::video
