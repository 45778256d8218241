// The W key's menu: chooses an output format and writes the current picture with the palette
// as it is shown.
#pragma once
#include <cstdint>

namespace tavro {

struct Program;

// Works on current_picture and the viewing loop's palette state (ViewState). May replace
// current_picture by the screen image when scale_to_screen is on.
void write_dialog(Program& p);

// One menu row: a blank, the text cut or padded to 34 characters, a line feed.
void menu_line(Program& p, const char* text);
// Inverts (or restores) the menu row of format `index`.
void toggle_highlight(Program& p, uint16_t index);

}  // namespace tavro
