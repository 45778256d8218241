// Text output, the text cursor and grid, the keyboard with its hidden exit sequence, and the
// fine clock built from the system timer.
#pragma once
#include <cstdint>

#include "control/state.h"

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

// Input clock counts in one hundredth of a second and in one day.
constexpr uint32_t kCountsPerHundredth = 11931;
constexpr uint64_t kCountsPerDay = 103090752000ull;

void print_text(Program& p, const char* text);
void print_near_text(Program& p, uint16_t text);  // a NUL-terminated near string
void print_line(Program& p, const char* text);
void set_text_cursor(Program& p, uint16_t row, uint16_t column);
void advance_cursor(Program& p);
void setup_font(Program& p);
void compute_text_grid(Program& p);
void clear_to_colour(Program& p, uint8_t colour);
void centred_text(Program& p, uint16_t width, const char* text);

bool key_waiting(Program& p);
uint16_t read_key(Program& p);
bool key_available(Program& p);
uint16_t fold_lower(uint16_t code);
uint16_t fold_upper(uint16_t code);

void timer_now(Program& p, TimerValue& value);
// 1 when a key is waiting in the BIOS buffer (it stays there), 0 when the time has come.
uint16_t wait_hundredths(Program& p, uint16_t hundredths, const TimerValue& start);

}  // namespace tavro
