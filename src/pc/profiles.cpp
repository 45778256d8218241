#include "pc/profiles.h"

namespace pc::video {

namespace {

constexpr uint32_t k16K = 16 * 1024, k32K = 32 * 1024, k64K = 64 * 1024, k256K = 256 * 1024,
                   k1M = 1024 * 1024, k2M = 2 * 1024 * 1024;

using A = AdapterKind;
using E = EgaDisplay;
using C = CgaVariant;

// name, model byte, mono start, adapter, memory, EGA display, CGA variant, VESA, chipset
constexpr Profile kProfiles[] = {
    {"vesa", 0xFC, false, A::vga, k2M, E::enhanced, C::plain, true, {}},
    {"vga", 0xFC, false, A::vga, k256K, E::enhanced, C::plain, false, {}},
    {"mcga", 0xFA, false, A::mcga, k64K, E::none, C::plain, false, {}},
    {"ega", 0xFC, false, A::ega, k256K, E::enhanced, C::plain, false, {}},
    {"ega64", 0xFC, false, A::ega, k64K, E::enhanced, C::plain, false, {}},
    {"ega-cd", 0xFC, false, A::ega, k256K, E::colour, C::plain, false, {}},
    {"ega-mono", 0xFC, true, A::ega, k256K, E::mono, C::plain, false, {}},
    {"cga", 0xFC, false, A::cga, k16K, E::none, C::plain, false, {}},
    {"mda", 0xFC, true, A::mda, 4 * 1024, E::none, C::plain, false, {}},
    {"hercules", 0xFC, true, A::hercules, k64K, E::none, C::plain, false, {}},
    {"incolor", 0xFC, true, A::incolor, k256K, E::none, C::plain, false, {}},
    {"pcjr", 0xFD, false, A::pcjr, 128 * 1024, E::none, C::plain, false, {}},
    {"tandy", 0xFF, false, A::tandy, 128 * 1024, E::none, C::plain, false, {}},
    {"att", 0xFC, false, A::cga, k32K, E::none, C::att, false, {}},
    {"toshiba", 0xFC, false, A::cga, k32K, E::none, C::toshiba, false, {}},
    {"ati", 0xFC, false, A::vga, k1M, E::enhanced, C::plain, false, "ati"},
    {"everex", 0xFC, false, A::vga, k1M, E::enhanced, C::plain, false, "everex"},
    {"everex-trident", 0xFC, false, A::vga, k1M, E::enhanced, C::plain, false, "everex-trident"},
    {"trident", 0xFC, false, A::vga, k1M, E::enhanced, C::plain, false, "trident"},
    {"video7", 0xFC, false, A::vga, k1M, E::enhanced, C::plain, false, "video7"},
    {"cirrus", 0xFC, false, A::vga, k1M, E::enhanced, C::plain, false, "cirrus"},
    {"paradise", 0xFC, false, A::vga, k1M, E::enhanced, C::plain, false, "paradise"},
    {"ct", 0xFC, false, A::vga, k1M, E::enhanced, C::plain, false, "ct"},
    {"et3000", 0xFC, false, A::vga, k1M, E::enhanced, C::plain, false, "et3000"},
    {"et4000", 0xFC, false, A::vga, k1M, E::enhanced, C::plain, false, "et4000"},
    {"ahead-a", 0xFC, false, A::vga, k1M, E::enhanced, C::plain, false, "ahead-a"},
    {"ahead-b", 0xFC, false, A::vga, k1M, E::enhanced, C::plain, false, "ahead-b"},
    {"oak", 0xFC, false, A::vga, k1M, E::enhanced, C::plain, false, "oak"},
};

}  // namespace

const Profile* find_profile(std::string_view name) {
    for (const Profile& p : kProfiles)
        if (p.name == name) return &p;
    return nullptr;
}

std::vector<std::string_view> profile_names() {
    std::vector<std::string_view> names;
    for (const Profile& p : kProfiles) names.push_back(p.name);
    return names;
}

}  // namespace pc::video
