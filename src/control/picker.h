// The picture picker, run when the command line names no picture.
#pragma once
#include <cstdint>

namespace tavro {

struct Program;

// Near memory the name list leaves free for viewing what is chosen from it: the line table of
// the tallest mode (1,024 lines of 5 bytes), the picture's palette record and the viewing loop's
// two working copies of it, the test pattern's two palettes, and the write dialog's names,
// palette spare and file headers, with the heap's block headers and the drawing's small blocks.
// Found by viewing, with the test pattern and the write dialog, the largest list that fits in
// the 1280 x 1024 mode.
constexpr uint16_t kPickerViewingReserve = 12288;

// Picker runs and the viewings they lead to, until the user leaves; ends through exit_program.
void run_picker(Program& p);

// The directory's picture files as a word list (entry 0 empty); one picker run over them, leaving
// the chosen names as entries 1 to count - 1 (count 0: no candidate, 1: nothing chosen).
void find_candidates(Program& p, uint16_t& count, uint16_t& array);
void pick_pictures(Program& p, uint16_t& count, uint16_t& array);

}  // namespace tavro
