// The mode table, the mode in force, and the run-wide mode choice state.
#pragma once
#include <cstdint>

namespace tavro {

struct Program;

struct CurrentMode {
    uint16_t mode_letter = 'C';
    uint8_t mode_bits = 1;
    uint8_t mode_planes_minus_1 = 0;
    uint8_t current_plane = 0;
    uint16_t screen_segment = 0xB800;
    int16_t line_interleave = 1;
    uint8_t plane_kind = 0;
    uint8_t pixel_mask = 1;
    uint8_t bits_shift = 0;
    uint8_t pixels_per_byte = 8;
    uint8_t pixels_per_byte_shift = 3;
    uint16_t pixel_index_mask = 7;
    uint16_t byte_align_mask = 0xFFF8;
    uint16_t max_colour = 1;
};

struct AdapterFlags {
    bool colour_adapter = false;
    bool mono_adapter = false;
    bool ega_colour = false;
    bool ega_64k = false;
    bool ega_mono = false;
    bool ega_enhanced = false;
    bool pcjr = false;
    bool tandy = false;
    bool toshiba = false;
    bool colour_32k = false;
    bool hercules = false;
    bool incolor = false;
    bool ps2_display = false;
    bool vga_analog = false;
};

// xsize, ysize, then AX, BX, CX, DX of one video BIOS call (option /v).
struct ModeParameters {
    uint16_t words[6] = {0, 0, 0, 0, 0, 0};
    enum : int { kXsize = 0, kYsize = 1, kAx = 2, kBx = 3, kCx = 4, kDx = 5 };
};

struct ModeState {
    CurrentMode current;
    AdapterFlags adapters;
    ModeParameters parameters;
    uint16_t forced_mode = 0;  // letter, 0 = choose per picture
    uint16_t mode_forced = 0;  // readers build pictures in the pixel format of the mode in force
    uint16_t max_component = 63;  // top of a colour component: 3 in palette-register modes, else 63
    // select_mode has loaded `current` (and built its line table) at least once. Before that
    // `current` holds row C's values without that mode being in force.
    bool selected = false;
};

}  // namespace tavro
