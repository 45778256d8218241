// Text output, the text cursor and grid, the keyboard with its hidden exit sequence, and the
// fine clock built from the system timer.
#pragma once
#include <cstdint>

#include "viewer/control/control_state.h"
#include "viewer/services.h"

namespace tavro {

struct Program;

// Input clock counts in one hundredth of a second and in one day.
constexpr uint32_t kCountsPerHundredth = 11931;
constexpr uint64_t kCountsPerDay = 103090752000ull;

void print_text(Program& p, const char* text);
void print_near_text(Program& p, uint16_t text);  // a NUL-terminated near string
void set_text_cursor(Program& p, uint16_t row, uint16_t column);
void compute_text_grid(Program& p);
void clear_to_colour(Program& p, uint8_t colour);
void centred_text(Program& p, uint16_t width, const char* text);

bool key_waiting(Program& p);
bool key_available(Program& p);
uint16_t fold_lower(uint16_t code);
uint16_t fold_upper(uint16_t code);

void timer_now(Program& p, TimerValue& value);
// 1 when a key is waiting in the BIOS buffer (it stays there), 0 when the time has come.
uint16_t wait_hundredths(Program& p, uint16_t hundredths, const TimerValue& start);

}  // namespace tavro
