// Stand-ins until the video subsystem lands; each goes as its real operation is written.
#include "control/program.h"
#include "video/video.h"

namespace tavro {

bool select_mode(Program&, uint16_t) { return false; }
int16_t identify_mode(Program&) { return -1; }
uint16_t default_mode_for_format(Program&, uint8_t, uint8_t) { return 0; }
void choose_forced_mode(Program&) {}
uint16_t choose_picture_mode(Program&, uint16_t, uint16_t) { return 0; }
int enter_mode(Program&, uint16_t) { return 0; }
bool is_register_palette_mode(Program&) { return false; }
void apply_chipset_substitution(Program&) {}
void detect_adapters(Program&) {}
const char* check_mode(Program&, uint16_t) { return nullptr; }
void set_mode(Program&, uint16_t) {}
void wait_retrace(Program&) {}
void load_picture_palette(Program&, uint16_t) {}
void set_palette_rgb(Program&, const uint8_t*, uint16_t, uint16_t) {}
void bank_switch(Program& p, uint16_t bank) { p.video.current_bank = bank; }
int handle_adjust_key(Program&, uint16_t) { return 0; }
void adjust_levels(Program&, const uint8_t*, uint8_t*) {}
void show_test_pattern(Program&) {}

}  // namespace tavro
