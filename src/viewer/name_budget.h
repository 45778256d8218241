// How many bytes of command words (each its length plus three, as the launcher counts them) the
// program holds on each machine and still shows the first picture in the machine's tallest mode,
// its test pattern and its write dialog (on the MDA, which has no picture mode, still says so).
// The line table of a tall mode and the palettes of a 256-colour one take most of what differs.
// The figures are measured by running the program: the launcher's name budget test checks each
// against the real program, and prints the real ones with TAVRO_PRINT_BUDGETS=1.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "pc/profiles.h"

namespace tavro {

// The measured figures less 120 bytes: the program copies its command tail (up to 128 bytes) onto
// its stack before it counts its free memory, and the measuring run's tail was a short one. In
// the order of the machine profiles (pc/profiles.cpp).
inline constexpr size_t kNameBudgets[] = {
    5000,   // vesa
    7304,   // vga
    10376,  // mcga
    10376,  // ega
    10376,  // ega64
    11420,  // ega-cd
    11420,  // ega-mono
    11012,  // cga
    12152,  // mda
    11432,  // hercules
    11432,  // incolor
    11012,  // pcjr
    12152,  // tandy
    11012,  // att
    11012,  // toshiba
    8096,   // ati
    8096,   // everex
    8096,   // everex-trident
    8096,   // trident
    8096,   // video7
    9416,   // cirrus
    8096,   // paradise
    8096,   // ct
    8096,   // et3000
    5000,   // et4000
    8096,   // ahead-a
    8096,   // ahead-b
    8096,   // oak
};
static_assert(std::size(kNameBudgets) == pc::video::kProfileCount);

// The least of them for a machine not in the table.
inline size_t name_bytes_for(std::string_view machine) {
    const auto machines = pc::video::profiles();
    size_t least = SIZE_MAX;
    for (size_t i = 0; i < machines.size(); ++i) {
        if (machines[i].name == machine) return kNameBudgets[i];
        least = std::min(least, kNameBudgets[i]);
    }
    return least;
}

}  // namespace tavro
