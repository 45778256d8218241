// Stand-ins until the screen subsystem lands; each goes as its real operation is written.
#include "control/program.h"
#include "screen/screen.h"

namespace tavro {

void setup_screen_lines(Program&, uint16_t, uint16_t) {}
void push_full_window(Program&) {}
void pop_window(Program&) {}
// Records the origin in the screen state as draw_x and draw_y; nothing is drawn here.
void set_draw_origin(Program& p, uint16_t x, uint16_t y) { p.screen.draw_x = x; p.screen.draw_y = y; }
// Returns -1 for any corners.
int16_t set_window(Program&, uint16_t, uint16_t, uint16_t, uint16_t) { return -1; }
void set_plane_kind(Program&, uint8_t) {}
void draw_window(Program&, uint16_t) {}
void grab_window(Program&, uint16_t) {}
void put_picture(Program&, uint16_t) {}
void fill_rectangle(Program&, uint16_t, uint16_t, uint16_t, uint16_t) {}
void put_pixel(Program&, uint16_t, uint16_t) {}
// Returns 0 for any size; cut_picture treats a 0 picture as one that could not be made and gives
// up.
uint16_t new_screen_picture(Program&, uint16_t, uint16_t) { return 0; }
void fill_picture(Program&, uint16_t, uint8_t) {}
void draw_scaled(Program&, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t) {}
// Returns -1 whatever the handle, buffer and count.
int32_t console_write(Program&, uint16_t, uint16_t, uint16_t) { return -1; }
void draw_char(Program&, uint8_t) {}
void hide_text_cursor(Program&) {}

}  // namespace tavro
