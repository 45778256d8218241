// Options ahead of the first picture name, and the help screen.
#pragma once
#include <cstdint>
#include <string>

#include "viewer/video/modes.h"

namespace tavro {

struct Program;

// Reads the options from word 1 on; main has set the option defaults and the run's default mode
// (choose_forced_mode) just before. Afterwards `count` and `words` name the picture names as
// words 1 to count - 1.
void read_options(Program& p, uint16_t& count, uint16_t& words);

// The text after "/v:" in its full form: a bare BIOS mode number (the short form) stands for
// mode 'L' with that number.
std::string full_mode_option(std::string text);

// Reads the full form's fields into `parameters` (an empty or missing field is 0) and returns
// the mode letter, upper case; nothing else is changed.
uint16_t read_mode_fields(const char* text, ModeParameters& parameters);

// The text after "/v:" in its full form "letter{,xsize,ysize,vnum,...}": fills the six words
// of p.mode.parameters (after the chipset substitution) and returns the mode letter, upper case.
uint16_t parse_mode_option(Program& p, const char* text);

// The four help pages; ends the program with code 1.
[[noreturn]] void show_help(Program& p);

// The prompt on the last text row between help pages; true when ESC was pressed.
bool help_prompt(Program& p);

}  // namespace tavro
