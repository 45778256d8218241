// What the rest of the program calls in the screen subsystem: line table and window, picture
// transfers, scaling, and text drawn on the screen.
#pragma once
#include <cstdint>

namespace tavro {

struct Program;

// Line table and window
void setup_screen_lines(Program& p, uint16_t width, uint16_t height);
void push_full_window(Program& p);
void pop_window(Program& p);
void set_draw_origin(Program& p, uint16_t x, uint16_t y);
int16_t set_window(Program& p, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2);
void set_plane_kind(Program& p, uint8_t kind);

// Transfers
void draw_window(Program& p, uint16_t picture);
void grab_window(Program& p, uint16_t picture);
void put_picture(Program& p, uint16_t picture);
void fill_rectangle(Program& p, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2);
void put_pixel(Program& p, uint16_t x, uint16_t y);
uint16_t new_screen_picture(Program& p, uint16_t width, uint16_t height);
void fill_picture(Program& p, uint16_t picture, uint8_t value);

// Scaling
void draw_scaled(Program& p, uint16_t picture, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2,
                 uint16_t screen_x2, uint16_t screen_y2);

// Text
int32_t console_write(Program& p, uint16_t handle, uint16_t buffer, uint16_t count);
void draw_char(Program& p, uint8_t c);
void hide_text_cursor(Program& p);

}  // namespace tavro
