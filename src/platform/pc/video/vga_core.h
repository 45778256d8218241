// The VGA core: display memory, the sequencer, graphics controller, attribute controller, DAC,
// CRT controller and status ports of an EGA, VGA or MCGA-class board, with an optional S-VGA
// chipset hooked onto it (chipset.h).
//
// Data flow: CPU bytes at A0000-BFFFF pass the memory map select and the chipset's window offset,
// then the planar pipeline (map mask, set/reset, function select, bit mask, latches; chain-4 and
// odd/even addressing) into `memory`, stored four planes interleaved (plane p of address a is
// memory[a * 4 + p]), so a chain-4 byte address is the memory index itself. The renderer reads
// `memory` back through the CRTC geometry, the attribute palette and the DAC.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/pc/bus.h"
#include "platform/pc/ports.h"
#include "platform/pc/regs.h"

namespace pc::video {

class Chipset;

// What kind of board the core is.
enum class CoreKind : uint8_t { ega, vga, mcga };

// A graphics mode a chipset (or the VESA BIOS) sets up on the core.
struct ExtendedMode {
    uint16_t width = 0;         // pixels
    uint16_t height = 0;        // lines
    uint16_t stride_bytes = 0;  // bytes per line in the CPU's view (packed: width; planar: width / 8)
    bool packed256 = true;      // true: one byte per pixel, chain-4 linear; false: 16-colour planar
};

class VgaCore {
public:
    VgaCore(MemoryBus& bus, PortRegistry& ports, CoreKind kind, uint32_t memory_bytes,
            std::unique_ptr<Chipset> chipset);
    ~VgaCore();
    VgaCore(const VgaCore&) = delete;
    VgaCore& operator=(const VgaCore&) = delete;

    // --- what chipsets use -----------------------------------------------------------------
    MemoryBus& bus() { return bus_; }
    PortRegistry& ports() { return ports_; }
    Chipset* chipset() { return chipset_.get(); }
    uint32_t memory_bytes() const { return static_cast<uint32_t>(memory_.size()); }
    uint8_t* memory() { return memory_.data(); }

    // Standard register values as last written (indices beyond the standard set read 0).
    uint8_t sequencer(uint8_t index) const;
    uint8_t graphics(uint8_t index) const;
    uint8_t crtc(uint8_t index) const;
    uint8_t misc_output() const { return misc_output_; }
    void set_misc_output(uint8_t v);

    // Sets up a chipset's extended graphics mode: registers for the layout, geometry, the
    // default palette, the BIOS data area (mode number `bios_mode`); clears display memory
    // unless `keep_memory`.
    void set_extended_mode(const ExtendedMode& m, uint8_t bios_mode, bool keep_memory);

    // Something that affects the picture changed (chipset registers too).
    void changed() { ++generation_; }
    uint64_t generation() const { return generation_; }

private:
    friend struct VgaAccess;  // the register units, BIOS and renderer of this folder
    MemoryBus& bus_;
    PortRegistry& ports_;
    CoreKind kind_;
    std::unique_ptr<Chipset> chipset_;
    std::vector<uint8_t> memory_;
    uint8_t misc_output_ = 0;
    uint64_t generation_ = 0;
};

}  // namespace pc::video
