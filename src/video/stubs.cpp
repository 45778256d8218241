// Stand-ins until the video subsystem lands; each goes as its real operation is written.
#include "control/program.h"
#include "video/video.h"

namespace tavro {

void show_test_pattern(Program&) {}

}  // namespace tavro
