// What the S-VGA chipsets' BIOSes share: setting one of a chip's listed modes on the core.
#include "pc/adapters/svga/chip_modes.h"
#include "pc/adapters/vga/vga_core.h"

namespace pc::video {

void set_chip_mode(VgaCore& core, const ChipMode& m, uint8_t bios_mode, bool keep_memory) {
    ExtendedMode e;
    e.width = m.width;
    e.height = m.height;
    e.packed256 = m.packed256;
    e.stride_bytes = static_cast<uint16_t>(m.packed256 ? m.width : m.width / 8);
    core.set_extended_mode(e, bios_mode, keep_memory);
    // 350-line modes use the 14-line character cell, the others the 16-line one.
    const uint8_t cell = (m.height % 16 != 0 && m.height % 14 == 0) ? 14 : 16;
    core.bus().write8(0x484, static_cast<uint8_t>(m.height / cell - 1));
    core.bus().write8(0x485, cell);
}

const ChipMode* set_listed_mode(Regs& r, VgaCore& core, std::span<const ChipMode> modes) {
    if (r.ah() != 0x00) return nullptr;
    const uint8_t number = r.al() & 0x7F;
    for (const ChipMode& m : modes) {
        if (m.number != number) continue;
        set_chip_mode(core, m, number, (r.al() & 0x80) != 0);
        return &m;
    }
    return nullptr;
}

bool extended_mode_active(const VgaCore& core) { return core.extended().width != 0; }

}  // namespace pc::video
