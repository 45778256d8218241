// Expansion of the command words (list files, wildcards, numbered ranges) and the opening of a
// picture name with its default extensions.
#pragma once
#include <cstdint>

namespace tavro {

struct Program;

// Replaces the word count and array by the expanded ones.
void expand_words(Program& p, uint16_t& count, uint16_t& words);
void add_word(Program& p, uint16_t word);
void expand_word(Program& p, uint16_t word);
void read_list_file(Program& p, uint16_t name);
void next_number_in_name(Program& p, uint16_t word);
void previous_number_in_name(Program& p, uint16_t word);

struct OpenedPicture {
    uint16_t handle = 0;
    uint16_t last_dot = 0;          // near address of the name's last '.', 0 when none
    bool extension_appended = false;
};

// Opens directory prefix + word in the name buffer, trying .PIC, .GIF, .PCX when the word has no
// extension. Ends the program with "Cannot open inputfile" when nothing opens.
OpenedPicture open_picture_file(Program& p, uint16_t word);

}  // namespace tavro
