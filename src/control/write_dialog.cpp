// The write dialog.
#include "control/write_dialog.h"

#include "control/program.h"

namespace tavro {

void write_dialog(Program&) {}
void menu_line(Program&, const char*) {}
void toggle_highlight(Program&, uint16_t) {}

}  // namespace tavro
