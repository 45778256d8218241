// What the rest of the program calls in the video subsystem: mode table and choice, detection,
// mode setting, palettes, chipsets and bank switching, contrast and brightness, test pattern.
#pragma once
#include <cstdint>

#include "viewer/video/modes.h"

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
void use_colour_display(Program& p);
void use_mono_display(Program& p);
void disable_blink(Program& p);
void set_up_480_lines(Program& p);
void set_up_mode_w(Program& p);
void set_up_hercules(Program& p);

// Palettes
void load_picture_palette(Program& p, uint16_t picture);
void set_palette_rgb(Program& p, const uint8_t* triples, uint16_t first, uint16_t count);
void apply_palette_shadow(Program& p);
void set_palette_register(Program& p, uint8_t index, uint8_t value);
void reset_identity_palette(Program& p);
void reset_ega_palette(Program& p);
void set_cga_palette(Program& p, uint8_t n);
void set_border(Program& p, uint8_t colour);
void set_dac_block(Program& p, const uint8_t* triples, uint16_t first, uint16_t count);
void load_default_dac(Program& p);

// Chipsets
void detect_chipset(Program& p);
void bank_switch(Program& p, uint16_t bank);

// Contrast and brightness; test pattern
int handle_adjust_key(Program& p, uint16_t key);
void adjust_levels(Program& p, const uint8_t* source, uint8_t* destination);
uint16_t adjust_curve(uint16_t x, uint16_t level);
uint16_t clamp_component(Program& p, int16_t v);
void show_test_pattern(Program& p);

}  // namespace tavro
