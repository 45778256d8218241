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

// Where a byte of a screen line lies: offset in the window at the mode's segment and its bank.
struct LineAddress {
    uint16_t offset = 0;
    uint16_t bank = 0;
};
LineAddress line_address(Program& p, uint16_t line, uint16_t column_byte);
// Selects the bank when it is not the one in force.
void use_bank(Program& p, uint16_t bank);

// Plane selection through the operation set_plane_kind installed. The next/previous forms
// return false, leaving the plane as it was, when there is no such plane.
void select_plane(Program& p, uint8_t plane);
void select_first_plane(Program& p);
bool select_next_plane(Program& p);
void select_last_plane(Program& p);
bool select_previous_plane(Program& p);

// Transfers
enum class Direction : uint8_t { draw, grab };
// Moves count bytes between host memory and the screen from a line address on, switching banks
// as needed and splitting where the bytes run past the end of the 64 KB window.
void move_line(Program& p, LineAddress at, uint8_t* host, uint32_t count, Direction direction);
void transfer_window(Program& p, uint16_t picture, Direction direction);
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
// The same with every pixel set through put_pixel: what draw_scaled's whole-byte moves must
// leave on the screen and in the adapter.
void draw_scaled_by_pixels(Program& p, uint16_t picture, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2,
                           uint16_t screen_x2, uint16_t screen_y2);

// Text
int32_t console_write(Program& p, uint16_t handle, uint16_t buffer, uint16_t count);
void draw_char(Program& p, uint8_t c);
void draw_glyph(Program& p, uint8_t c);
void hide_text_cursor(Program& p);

}  // namespace tavro
