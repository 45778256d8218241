// What the S-VGA chips of this folder share: their extended BIOS modes as tables, and the
// factories that the machine profiles (pc/profiles.cpp) name.
#pragma once
#include <cstdint>
#include <memory>
#include <span>

#include "pc/regs.h"
#include "pc/adapters/svga/chipset.h"

namespace pc::video {

class VgaCore;

// One extended mode of a chip's BIOS.
struct ChipMode {
    uint8_t number = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    bool packed256 = true;  // one byte per pixel; false: 16-colour planes
};

constexpr uint32_t k64K = 64 * 1024;

// Sets `m` up on the core as the chip's BIOS does, with `bios_mode` in 0040:0049. The BIOS rows
// and character height multiply to the mode's lines (the 640-wide 256-colour letter takes its
// height from them).
void set_chip_mode(VgaCore& core, const ChipMode& m, uint8_t bios_mode, bool keep_memory);

// AH = 00h with one of the listed numbers in AL (bit 7: keep display memory): sets the mode and
// returns it; nullptr (nothing done) for any other call.
const ChipMode* set_listed_mode(Regs& r, VgaCore& core, std::span<const ChipMode> modes);

// Banks apply to the extended modes only on chips whose bank bits share the Miscellaneous
// Output register with the standard modes' page bit.
bool extended_mode_active(const VgaCore& core);

std::unique_ptr<Chipset> make_ati();
std::unique_ptr<Chipset> make_everex();
std::unique_ptr<Chipset> make_trident(bool everex_bios);
std::unique_ptr<Chipset> make_video7();
std::unique_ptr<Chipset> make_cirrus();
std::unique_ptr<Chipset> make_paradise();
std::unique_ptr<Chipset> make_chips_tech();
std::unique_ptr<Chipset> make_tseng(bool et4000);
std::unique_ptr<Chipset> make_ahead(bool model_b);
std::unique_ptr<Chipset> make_oak();

}  // namespace pc::video
