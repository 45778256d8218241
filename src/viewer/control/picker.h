// The picture picker, run when the command line names no picture.
#pragma once
#include <cstdint>

namespace tavro {

struct Program;

// Near memory the name block leaves free while the picker runs. Only the chosen names are kept
// for viewing (the rest of the block is given back).
constexpr uint16_t kPickerBlockMargin = 1024;

// The most the chosen names may take at once for viewing, each its length and three bytes (its
// NUL and its pointer), as the launcher counts command words: no more than the fewest that every
// machine holds and still shows any picture, its test pattern and its write dialog (the figures
// in name_budget.h, which a test compares). A larger choice is viewed in batches of this size,
// the names waiting in far memory.
constexpr uint16_t kPickerBatchBytes = 4096;

// Picker runs and the viewings they lead to, until the user leaves; ends through exit_program.
void run_picker(Program& p);

// The directory's picture files as a word list (entry 0 empty); one picker run over them, leaving
// the chosen names as entries 1 to count - 1 (count 0: no candidate, 1: nothing chosen).
void find_candidates(Program& p, uint16_t& count, uint16_t& array);
void pick_pictures(Program& p, uint16_t& count, uint16_t& array);

}  // namespace tavro
