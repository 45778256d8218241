// The viewing loop over the picture list.
#pragma once
#include <cstdint>

namespace tavro {

struct Program;

// Shows words 1 to count - 1 of `words`. Ends the program, or returns to the picker when the
// list came from it.
void view_pictures(Program& p, uint16_t count, uint16_t words);

}  // namespace tavro
