// Machine profiles: which display adapter a machine has and how it answers the detection probes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace pc::video {

enum class AdapterKind : uint8_t { vga, ega, mcga, cga, pcjr, tandy, mda, hercules, incolor };

// What the EGA's switches say is attached to it (and, through that, which modes look right).
enum class EgaDisplay : uint8_t { none, colour, enhanced, mono };

// The CGA-class boards with a 640x400 mode.
enum class CgaVariant : uint8_t { plain, att, toshiba };

class Chipset;

struct Profile {
    std::string_view name;
    std::string_view title;     // as a menu names it
    uint8_t model_byte = 0xFC;  // F000:FFFE
    bool mono_start = false;    // the start display is monochrome text
    AdapterKind adapter = AdapterKind::vga;
    uint32_t memory_bytes = 256 * 1024;  // display memory
    EgaDisplay ega_display = EgaDisplay::none;
    CgaVariant cga_variant = CgaVariant::plain;
    bool vesa = false;               // the video BIOS has the VESA extension
    std::unique_ptr<Chipset> (*chipset)() = nullptr;  // the S-VGA chipset, none for nullptr
};

// How many machines there are: tables kept in the profiles' order elsewhere check against it.
constexpr size_t kProfileCount = 28;

const Profile* find_profile(std::string_view name);
std::span<const Profile> profiles();
std::vector<std::string_view> profile_names();

}  // namespace pc::video
