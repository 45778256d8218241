// Start-up, command words, main and every way the program ends.
#pragma once
#include <cstdint>

namespace tavro {

struct Program;

// The program entry: DOS has loaded the image and built the PSP. Never returns.
[[noreturn]] void program_entry(Program& p, uint16_t psp);
[[noreturn]] void exit_program(Program& p, int16_t code);
void restore_display(Program& p);

}  // namespace tavro
