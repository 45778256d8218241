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

#include "pc/bus.h"
#include "pc/ports.h"
#include "pc/regs.h"
#include "pc/adapters/adapter.h"
#include "pc/profiles.h"
#include "pc/zeroed.h"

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

// Register files, indexed by the register numbers of the published VGA programming model.
struct VgaRegisters {
    uint8_t misc_output = 0x67;
    uint8_t seq_index = 0, gc_index = 0, crtc_index = 0, attr_index = 0;
    bool attr_flip_flop = false;  // false: next 0x3C0 write is an index
    std::array<uint8_t, 8> seq{};      // 1 clocking, 2 map mask, 3 char map, 4 memory mode
    std::array<uint8_t, 9> gc{};       // 0 set/reset, 1 enable s/r, 2 compare, 3 rotate/function,
                                       // 4 read map, 5 mode, 6 misc, 7 don't care, 8 bit mask
    std::array<uint8_t, 0x19> crtc{};
    std::array<uint8_t, 0x15> attr{};  // 0-15 palette, 0x10 mode, 0x11 overscan, 0x12 plane
                                       // enable, 0x13 panning, 0x14 colour select
    std::array<uint8_t, 256 * 3> dac{};  // 6-bit levels
    uint8_t dac_pixel_mask = 0xFF;
    uint8_t dac_write_index = 0, dac_read_index = 0, dac_component = 0;
    bool dac_reading = false;
    std::array<uint8_t, 4> latch{};
    uint8_t status_toggle = 0;  // retrace and display-enable bits flip on every status read
    // The MCGA's CGA-compatible mode control (0x3D8) and colour select (0x3D9): with no
    // attribute controller, they choose the colours of its CGA modes.
    uint8_t cga_mode_control = 0x29, cga_colour_select = 0x30;
};

class VgaCore : public Adapter {
public:
    VgaCore(MemoryBus& bus, PortRegistry& ports, CoreKind kind, uint32_t memory_bytes,
            EgaDisplay display, std::unique_ptr<Chipset> chipset);
    ~VgaCore() override;
    VgaCore(const VgaCore&) = delete;
    VgaCore& operator=(const VgaCore&) = delete;

    // --- what chipsets use -----------------------------------------------------------------
    MemoryBus& bus() { return bus_; }
    PortRegistry& ports() { return ports_; }
    Chipset* chipset() { return chipset_.get(); }
    uint32_t memory_bytes() const { return static_cast<uint32_t>(memory_.size()); }
    // The planes as stored, for reading and writing directly.
    uint8_t* memory() {
        use_all_cells(true);
        return memory_.data();
    }

    // Standard register values as last written.
    uint8_t sequencer(uint8_t index) const { return index < regs.seq.size() ? regs.seq[index] : 0; }
    uint8_t graphics(uint8_t index) const { return index < regs.gc.size() ? regs.gc[index] : 0; }
    uint8_t crtc(uint8_t index) const { return index < regs.crtc.size() ? regs.crtc[index] : 0; }
    uint8_t misc_output() const { return regs.misc_output; }
    void set_misc_output(uint8_t v);

    // Sets up a chipset's extended graphics mode: registers for the layout, geometry, the
    // default palette, the BIOS data area (mode number `bios_mode`); clears display memory
    // unless `keep_memory`.
    void set_extended_mode(const ExtendedMode& m, uint8_t bios_mode, bool keep_memory);

    // Sets a standard BIOS mode (0x00-0x13 as this board has them); false for an unknown one.
    bool set_mode(uint8_t mode, bool clear) override;

    // Something that affects the picture changed (chipset registers too).
    uint64_t generation() const { return generation_; }

    // --- the rest of this folder -----------------------------------------------------------
    CoreKind kind() const { return kind_; }
    EgaDisplay display() const { return display_; }
    bool mono_crtc() const { return (regs.misc_output & 1) == 0; }
    uint16_t crtc_port() const override { return mono_crtc() ? 0x3B4 : 0x3D4; }
    void write_crtc(uint8_t index, uint8_t value) override;
    uint8_t read_crtc(uint8_t index) override;
    bool int10(Regs& r) override;
    void render(Frame& out) override;

    uint8_t read(uint32_t linear) override;
    void write(uint32_t linear, uint8_t value) override;
    void read_block(uint32_t linear, uint8_t* bytes, uint32_t count) override;
    void write_block(uint32_t linear, const uint8_t* bytes, uint32_t count) override;

    // Port access for the register units.
    uint8_t port_in(uint16_t port);
    void port_out(uint16_t port, uint8_t value);
    void dac_write_string(const uint8_t* values, uint32_t count);  // `count` writes to 0x3C9

    // The extended mode in force (width 0 when a standard mode is in force).
    const ExtendedMode& extended() const { return extended_; }

    VgaRegisters regs;

private:
    bool map_address(uint32_t linear, bool for_write, uint32_t& address) const;
    bool map_block(uint32_t linear, uint32_t count, bool for_write, uint32_t& address) const;
    bool planar_block(uint32_t address, uint32_t count) const;
    void load_dac(const uint8_t* triples, int first, int count);

    // A text mode's clear fills 0x4000 cells, 64 KB of the store, which a run mostly never looks
    // at again: it is kept as a promise, page by page, and a page is filled when first used.
    // Bit p of blank_pending_ stands for the cells of 4 KB page p of memory_ (1024 cells), which
    // read as blanks (20h in plane 0, 07h in plane 1; planes 2 and 3 as stored) until then. Bit p
    // of dirty_ is set once page p may hold anything but zeros, so that a clear writes zeros over
    // those pages only and never faults in the rest. dirty_beyond_ is set once anything past
    // those 64 KB may have been written, so that a clear with nothing there leaves it alone.
    static constexpr uint32_t kTrackedCells = 0x4000;
    static constexpr uint32_t kCellsPerPage = 1024;
    void use_cells(uint32_t first_cell, uint32_t count, bool writing) {
        const bool settled = writing ? (blank_pending_ | static_cast<uint16_t>(~dirty_)) == 0 && dirty_beyond_
                                     : blank_pending_ == 0;
        if (!settled && count != 0) use_tracked_cells(first_cell, count, writing);
    }
    void use_all_cells(bool writing) { use_cells(0, memory_bytes() / 4, writing); }
    void use_tracked_cells(uint32_t first_cell, uint32_t count, bool writing);
    // The cells of a block of `count` CPU bytes from `address` (in the window's addressing),
    // as the block fast paths take them.
    void use_block(uint32_t address, uint32_t count, bool writing);
    // A text mode's clear of its cells, and a graphics mode's clear of the whole store.
    void blank_text_cells();
    void clear_memory();

    MemoryBus& bus_;
    PortRegistry& ports_;
    CoreKind kind_;
    EgaDisplay display_;
    std::unique_ptr<Chipset> chipset_;
    ZeroedArray<uint8_t> memory_;
    std::unique_ptr<PortHandler> port_unit_;
    ExtendedMode extended_{};
    uint16_t blank_pending_ = 0;
    uint16_t dirty_ = 0;
    bool dirty_beyond_ = false;
    friend struct VgaModeSetter;
};

}  // namespace pc::video
