// What the control layer offers every subsystem: ending the run, text output, the font and
// cursor of the text grid, the keyboard, and clearing the screen. The definitions live in
// control/; the lower folders include this header, never control/ itself.
#pragma once
#include <cstdint>

namespace tavro {

struct Program;

// Key codes without a character: 0x100 + scan code.
enum KeyCode : uint16_t {
    kKeyEnter = 13,
    kKeyEscape = 27,
    kKeySpace = 32,
    kKeyAltD = 0x120,
    kKeyAltN = 0x131,
    kKeyAltM = 0x132,
    kKeyHome = 0x147,
    kKeyUp = 0x148,
    kKeyPageUp = 0x149,
    kKeyLeft = 0x14B,
    kKeyRight = 0x14D,
    kKeyEnd = 0x14F,
    kKeyDown = 0x150,
    kKeyPageDown = 0x151,
};

// Ending the run (viewer/control/startup.cpp).
[[noreturn]] void exit_program(Program& p, int16_t code);
void restore_display(Program& p);

// Console services (viewer/control/console.cpp).
void print_line(Program& p, const char* text);
void setup_font(Program& p);
void advance_cursor(Program& p);
uint16_t read_key(Program& p);

// Clears the whole screen to colour 0, a two-line strip at a time (viewer/control/viewer.cpp).
void clear_screen(Program& p);

}  // namespace tavro
