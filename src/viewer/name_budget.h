// How many bytes of command words (each its length plus three, as the launcher counts them) the
// program holds on each machine and still shows the first picture in the machine's tallest mode,
// its test pattern and its write dialog (on the MDA, which has no picture mode, still says so).
// The line table of a tall mode and the palettes of a 256-colour one take most of what differs.
// The figures are measured by running the program: the launcher's name budget test checks each
// against the real program, and prints the real ones with TAVRO_PRINT_BUDGETS=1.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tavro {

struct NameBudget {
    std::string_view machine;
    size_t bytes;
};

// The measured figures less 120 bytes: the program copies its command tail (up to 128 bytes) onto
// its stack before it counts its free memory, and the measuring run's tail was a short one.
inline constexpr NameBudget kNameBudgets[] = {
    {"vesa", 5000},      {"et4000", 5000},   {"vga", 7304},       {"ati", 8096},       {"everex", 8096},
    {"everex-trident", 8096}, {"trident", 8096}, {"video7", 8096}, {"paradise", 8096},  {"ct", 8096},
    {"et3000", 8096},    {"ahead-a", 8096},  {"ahead-b", 8096},   {"oak", 8096},       {"cirrus", 9416},
    {"mcga", 10376},     {"ega", 10376},     {"ega64", 10376},    {"cga", 11012},      {"pcjr", 11012},
    {"att", 11012},      {"toshiba", 11012}, {"ega-cd", 11420},   {"ega-mono", 11420}, {"hercules", 11432},
    {"incolor", 11432},  {"tandy", 12152},   {"mda", 12152},
};

// The least of them for a machine not in the table.
inline size_t name_bytes_for(std::string_view machine) {
    size_t least = SIZE_MAX;
    for (const NameBudget& b : kNameBudgets) {
        if (b.machine == machine) return b.bytes;
        if (b.bytes < least) least = b.bytes;
    }
    return least;
}

}  // namespace tavro
