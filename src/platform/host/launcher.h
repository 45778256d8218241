// The Linux command: host options, the DOS command tail, the machine, a frontend, the exit code.
#pragma once
#include <cstdint>
#include <functional>

#include "platform/pc/machine.h"

namespace host {

// The DOS program the launcher runs: how large its image is, and its entry point, which is
// handed the machine and the PSP segment DOS built for it and leaves only through DOS 4Ch.
struct ProgramImage {
    uint16_t image_paragraphs = 0;
    std::function<void(pc::Machine&, uint16_t psp)> entry;
    const char* version_line = "";
};

// Runs the program as `argv` asks; returns the process exit code (the program's, or 2 for the
// launcher's own errors).
int run(int argc, char** argv, const ProgramImage& image);

}  // namespace host
