// Stand-ins for the options until they are written.
#include "control/options.h"
#include "control/picker.h"
#include "control/program.h"
#include "control/startup.h"
#include "control/viewer.h"
#include "formats/picture.h"
#include "screen/screen.h"

namespace tavro {

void read_options(Program&, uint16_t&, uint16_t&) {}
void show_help(Program& p) { exit_program(p, 1); }

}  // namespace tavro
