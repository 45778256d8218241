// Display state beyond the mode table: the active adapter, the S-VGA chipset and its bank, the
// palette shadow, and the contrast and brightness levels.
#pragma once
#include <cstdint>

namespace tavro {

struct Program;

// The chipset's routine behind bank_switch; nullptr is the empty routine.
using BankRoutine = void (*)(Program& p, uint16_t bank);

// Found once by detect_chipset. At most one chipset is true, except an Everex board built on a
// Trident chip (everex and trident) and a Tseng ET4000 (et3000 and et4000).
struct ChipsetInfo {
    bool vesa = false;
    bool ati = false;
    bool everex = false;
    bool trident = false;
    bool video7 = false;
    bool cirrus = false;
    bool paradise = false;
    bool chips_tech = false;
    bool et3000 = false;
    bool et4000 = false;
    bool ahead_a = false;
    bool ahead_b = false;
    bool oak = false;
    bool big_memory = false;  // enough display memory for 640x480x256 and the larger modes
    BankRoutine bank_routine = nullptr;
    bool detected = false;
};

// Which adapter is active and how its vertical retrace is seen.
struct DisplayState {
    bool mono_active = false;
    uint16_t status_port = 0x3DA;
    uint8_t retrace_bit = 0x08;  // 0: no usable retrace bit, wait_retrace returns at once
};

constexpr int kBorderIndex = 16;

struct VideoState {
    uint16_t current_bank = 0xFFFF;  // 0xFFFF: no bank known to be selected
    ChipsetInfo chipset;
    DisplayState display;
    bool survey_needed = true;
    // 16 palette register values followed by the border colour, contiguous so that the 17 bytes
    // go to the BIOS in one call.
    uint8_t palette_shadow[17] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38,
                                  0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x00};
    uint8_t cga_palette_number = 2;
    // Contrast and brightness: 32768 is neutral.
    uint16_t contrast_level = 32768;
    uint16_t brightness_level = 32768;
    uint16_t adjust_step = 256;
};

}  // namespace tavro
