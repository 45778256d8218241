// The S-VGA chipsets by machine profile name, and what their BIOSes share.
#include <string_view>

#include "pc/adapters/svga/chip_modes.h"
#include "pc/adapters/vga/vga_core.h"

namespace pc::video {

namespace {

// Lambdas without captures convert to the plain function pointer, so the table can be constexpr.
struct Entry {
    std::string_view name;
    std::unique_ptr<Chipset> (*make)();
};

constexpr Entry kChipsets[] = {
    {"ati", [] { return make_ati(); }},
    {"everex", [] { return make_everex(); }},
    {"everex-trident", [] { return make_trident(true); }},
    {"trident", [] { return make_trident(false); }},
    {"video7", [] { return make_video7(); }},
    {"cirrus", [] { return make_cirrus(); }},
    {"paradise", [] { return make_paradise(); }},
    {"ct", [] { return make_chips_tech(); }},
    {"et3000", [] { return make_tseng(false); }},
    {"et4000", [] { return make_tseng(true); }},
    {"ahead-a", [] { return make_ahead(false); }},
    {"ahead-b", [] { return make_ahead(true); }},
    {"oak", [] { return make_oak(); }},
};

}  // namespace

// Exact-name linear search, and each call builds a fresh chipset. An unknown name gives nullptr,
// which the caller must check.
std::unique_ptr<Chipset> make_chipset(std::string_view name) {
    for (const Entry& e : kChipsets)
        if (e.name == name) return e.make();
    return nullptr;
}

void set_chip_mode(VgaCore& core, const ChipMode& m, uint8_t bios_mode, bool keep_memory) {
    ExtendedMode e;
    e.width = m.width;
    e.height = m.height;
    e.packed256 = m.packed256;
    // Packed modes take one byte per pixel, and planar modes take width / 8 per plane row, so 800
    // pixels give 100 bytes.
    e.stride_bytes = static_cast<uint16_t>(m.packed256 ? m.width : m.width / 8);
    core.set_extended_mode(e, bios_mode, keep_memory);
    // 350-line modes use the 14-line character cell, the others the 16-line one.
    const uint8_t cell = (m.height % 16 != 0 && m.height % 14 == 0) ? 14 : 16;
    // Stores rows minus one and the cell height in the BIOS data area. For 350 lines: 350 / 14 - 1
    // = 24. For 600: 600 % 14 is not 0, so the cell is 16 and the value is 37 - 1 = 36.
    core.bus().write8(0x484, static_cast<uint8_t>(m.height / cell - 1));
    core.bus().write8(0x485, cell);
}

// Only AH = 0 counts. AL bit 7 asks to keep display memory and is masked off before the number is
// matched. nullptr lets the caller pass the call on.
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

// A nonzero extended width is the only test.
bool extended_mode_active(const VgaCore& core) { return core.extended().width != 0; }

}  // namespace pc::video
