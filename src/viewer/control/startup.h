// Start-up, command words, main and every way the program ends.
#pragma once
#include <cstdint>

#include "viewer/services.h"

namespace tavro {

struct Program;

// Stack bytes start-up counts as taken below the copied command tail: the command-word array
// and the frames of main and the operations it calls. The heap compares its break with the
// stack position this leaves.
constexpr uint16_t kNotionalFrameBytes = 0x0180;
constexpr uint16_t kCommandWordSlots = 32;  // entry 0 and 30 words, and the one that is refused

// The program entry: DOS has loaded the image and built the PSP. Never returns.
[[noreturn]] void program_entry(Program& p, uint16_t psp);

// Steps 1 to 8 of the program entry: data segment, near space, stack, DOS block shrink, command
// tail copy, statics, processor class. Returns the near address of the tail copy, or 0 when
// there is too little memory (nothing has been printed then).
uint16_t arrange_memory(Program& p, uint16_t psp);

// Splits the tail copy into command words and runs main; returns only if main does.
void split_command_tail(Program& p, uint16_t tail);
void main(Program& p, uint16_t count, uint16_t words);

// Step 8 of main: the start mode's cursor and, for a text start mode, its screen, kept for
// restore_display.
void save_start_display(Program& p);


}  // namespace tavro
