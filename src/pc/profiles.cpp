// Every machine tavro models, once: the launcher's --machine names, the web page's menu and the
// program's name budgets all read this table.
#include "pc/profiles.h"

#include <iterator>

#include "pc/adapters/svga/chip_modes.h"

namespace pc::video {

namespace {

// Sizes of display memory in bytes, for the memory column of the table below; for example k256K is
// 262144. The 4 KB and 128 KB rows write their sizes inline.
constexpr uint32_t k16K = 16 * 1024, k32K = 32 * 1024, k64K = 64 * 1024, k256K = 256 * 1024,
                   k1M = 1024 * 1024, k2M = 2 * 1024 * 1024;

using A = AdapterKind;
using E = EgaDisplay;
using C = CgaVariant;

// name, title, model byte, mono start, adapter, memory, EGA display, CGA variant, VESA, S-VGA chipset
constexpr Profile kProfiles[] = {
    {"vesa", "VESA S-VGA", 0xFC, false, A::vga, k2M, E::enhanced, C::plain, true, nullptr},
    {"vga", "VGA", 0xFC, false, A::vga, k256K, E::enhanced, C::plain, false, nullptr},
    {"mcga", "MCGA", 0xFA, false, A::mcga, k64K, E::none, C::plain, false, nullptr},
    {"ega", "EGA", 0xFC, false, A::ega, k256K, E::enhanced, C::plain, false, nullptr},
    {"ega64", "EGA, 64 KB", 0xFC, false, A::ega, k64K, E::enhanced, C::plain, false, nullptr},
    {"ega-cd", "EGA, colour display", 0xFC, false, A::ega, k256K, E::colour, C::plain, false, nullptr},
    {"ega-mono", "EGA, monochrome", 0xFC, true, A::ega, k256K, E::mono, C::plain, false, nullptr},
    {"cga", "CGA", 0xFC, false, A::cga, k16K, E::none, C::plain, false, nullptr},
    {"mda", "MDA", 0xFC, true, A::mda, 4 * 1024, E::none, C::plain, false, nullptr},
    {"hercules", "Hercules", 0xFC, true, A::hercules, k64K, E::none, C::plain, false, nullptr},
    {"incolor", "Hercules InColor", 0xFC, true, A::incolor, k256K, E::none, C::plain, false, nullptr},
    {"pcjr", "PCjr", 0xFD, false, A::pcjr, 128 * 1024, E::none, C::plain, false, nullptr},
    {"tandy", "Tandy 1000", 0xFF, false, A::tandy, 128 * 1024, E::none, C::plain, false, nullptr},
    {"att", "AT&T 6300", 0xFC, false, A::cga, k32K, E::none, C::att, false, nullptr},
    {"toshiba", "Toshiba 3100", 0xFC, false, A::cga, k32K, E::none, C::toshiba, false, nullptr},
    {"ati", "ATI", 0xFC, false, A::vga, k1M, E::enhanced, C::plain, false, [] { return make_ati(); }},
    {"everex", "Everex", 0xFC, false, A::vga, k1M, E::enhanced, C::plain, false, [] { return make_everex(); }},
    {"everex-trident", "Everex (Trident)", 0xFC, false, A::vga, k1M, E::enhanced, C::plain, false, [] { return make_trident(true); }},
    {"trident", "Trident", 0xFC, false, A::vga, k1M, E::enhanced, C::plain, false, [] { return make_trident(false); }},
    {"video7", "Video Seven", 0xFC, false, A::vga, k1M, E::enhanced, C::plain, false, [] { return make_video7(); }},
    {"cirrus", "Cirrus", 0xFC, false, A::vga, k1M, E::enhanced, C::plain, false, [] { return make_cirrus(); }},
    {"paradise", "Paradise", 0xFC, false, A::vga, k1M, E::enhanced, C::plain, false, [] { return make_paradise(); }},
    {"ct", "Chips & Technologies", 0xFC, false, A::vga, k1M, E::enhanced, C::plain, false, [] { return make_chips_tech(); }},
    {"et3000", "Tseng ET3000", 0xFC, false, A::vga, k1M, E::enhanced, C::plain, false, [] { return make_tseng(false); }},
    {"et4000", "Tseng ET4000", 0xFC, false, A::vga, k1M, E::enhanced, C::plain, false, [] { return make_tseng(true); }},
    {"ahead-a", "Ahead A", 0xFC, false, A::vga, k1M, E::enhanced, C::plain, false, [] { return make_ahead(false); }},
    {"ahead-b", "Ahead B", 0xFC, false, A::vga, k1M, E::enhanced, C::plain, false, [] { return make_ahead(true); }},
    {"oak", "Oak", 0xFC, false, A::vga, k1M, E::enhanced, C::plain, false, [] { return make_oak(); }},
};

// The table's length must equal kProfileCount (28): adding or removing a row without changing that
// constant fails to compile, which keeps the tables ordered like this one in step with it.
static_assert(std::size(kProfiles) == kProfileCount);

}  // namespace

// The span views the constexpr array itself, so it stays valid for the whole run and lists the
// profiles in table order.
std::span<const Profile> profiles() { return kProfiles; }

// Matches the exact name with string_view equality, which is case-sensitive and scans the rows in
// table order, so a repeated name would resolve to its first row. An unknown or empty name gives
// nullptr; Machine::power_on then looks up "vesa" instead.
const Profile* find_profile(std::string_view name) {
    for (const Profile& p : kProfiles)
        if (p.name == name) return &p;
    return nullptr;
}

// Builds a fresh vector on each call, in table order. The views point into string literals with
// static storage, so they outlive the vector and the call.
std::vector<std::string_view> profile_names() {
    std::vector<std::string_view> names;
    for (const Profile& p : kProfiles) names.push_back(p.name);
    return names;
}

}  // namespace pc::video
