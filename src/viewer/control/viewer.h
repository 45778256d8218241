// The viewing loop over the picture list.
#pragma once
#include <cstdint>

#include "viewer/services.h"

namespace tavro {

struct Program;

// Shows words 1 to count - 1 of `words`. Ends the program, or returns to the picker when the
// list came from it.
void view_pictures(Program& p, uint16_t count, uint16_t words);

// Draws current_picture as the viewer shows it: scaled to the whole screen when scale_to_screen
// is on, otherwise from its origin in the window.
void draw_view(Program& p);

// What a viewer key asks of the key loop.
enum class ViewerAction : uint8_t { next_pass, next_picture, end_viewing };

// Acts on one key read while current_picture is shown.
ViewerAction handle_viewer_key(Program& p, uint16_t key);

}  // namespace tavro
