// Stand-ins for the options, the viewing loop and the picker until they are written.
#include "control/options.h"
#include "control/picker.h"
#include "control/program.h"
#include "control/startup.h"
#include "control/viewer.h"

namespace tavro {

void read_options(Program&, uint16_t&, uint16_t&) {}
void show_help(Program& p) { exit_program(p, 1); }
void view_pictures(Program& p, uint16_t, uint16_t) {
    restore_display(p);
    exit_program(p, 0);
}

}  // namespace tavro
