// What the rest of the program calls in the video subsystem: mode table and choice, detection,
// mode setting, palettes, chipsets and bank switching, contrast and brightness, test pattern.
#pragma once
#include <cstdint>

#include "video/modes.h"

namespace tavro {

struct Program;

// Mode table and choice
bool select_mode(Program& p, uint16_t letter);
int16_t identify_mode(Program& p);
uint16_t default_mode_for_format(Program& p, uint8_t bits, uint8_t planes_minus_1);
void choose_forced_mode(Program& p);
uint16_t choose_picture_mode(Program& p, uint16_t hint, uint16_t picture);
int enter_mode(Program& p, uint16_t letter);
bool is_register_palette_mode(Program& p);
void apply_chipset_substitution(Program& p);  // on ModeParameters, after /v is parsed

// Detection and requirements
void detect_adapters(Program& p);
const char* check_mode(Program& p, uint16_t letter);  // requirement message, or nullptr

// Mode setting
void set_mode(Program& p, uint16_t letter);
void wait_retrace(Program& p);

// Palettes
void load_picture_palette(Program& p, uint16_t picture);
void set_palette_rgb(Program& p, const uint8_t* triples, uint16_t first, uint16_t count);

// Chipsets
void bank_switch(Program& p, uint16_t bank);

// Contrast and brightness; test pattern
int handle_adjust_key(Program& p, uint16_t key);
void adjust_levels(Program& p, const uint8_t* source, uint8_t* destination);
void show_test_pattern(Program& p);

}  // namespace tavro
