// Program control state: start-up, options, console/keys/timer, viewing loop, picker.
#pragma once
#include <cstdint>

namespace tavro {

struct StartState {
    int16_t start_mode = 0;           // mode character at start, -1 unknown, 0 not recorded yet
    uint16_t saved_text_screen = 0;   // near Picture, 0 = none
    uint8_t saved_cursor[4] = {0, 0, 0, 0};  // column, row, start and end scan line
    uint8_t processor_class = 0;      // one of the kProcessor values
    uint16_t word_count = 0;          // command words, entry 0 included
    uint16_t words = 0;               // near array of near pointers to the words
};

enum : uint8_t { kProcessor8086 = 1, kProcessor80186 = 2, kProcessor80286 = 4, kProcessor80386 = 8 };

struct Options {
    bool scale_to_screen = false;
    bool sort_names = true;
    bool restore_on_exit = true;
    bool no_key_wait = false;
    bool loop_list = false;
    uint16_t wait_time = 0;
    uint16_t origin_x = 0;
    uint16_t origin_y = 0;
    uint16_t directory_prefix = 0;  // near text; 0 = empty
};

// A 48-bit count of the timer's 1,193,180 Hz input clock since midnight.
struct TimerValue {
    uint16_t low = 0;
    uint16_t middle = 0;
    uint16_t high = 0;
};

struct ConsoleState {
    bool key_taken = false;
    uint16_t taken_key = 0;
    uint16_t exit_sequence_count = 0;
    bool timer_setup_pending = true;
};

// The word store of the command-word expansion: words packed one after the other.
struct NameListState {
    uint16_t store = 0;      // near block
    uint16_t store_end = 0;  // first byte past the block
    uint16_t position = 0;   // next free byte
    uint16_t count = 0;      // words added
};

struct ViewState {
    uint16_t current_picture = 0;  // near Picture
    uint16_t applied_levels[2] = {0, 0};  // brightness, contrast last loaded; (0, 0) forces a reload
    bool picker_used = false;
    // The palette the viewing loop adjusts itself (RGB records in a DAC mode): the record's data
    // (after its kind byte), the adjusted copy that is loaded, and a spare of the same size for
    // the write dialog. All 0 when the picture's palette is loaded as it is.
    uint16_t picture_rgb = 0;    // near address, 0 = none
    uint16_t work_palette = 0;   // near block, (max_colour + 1) * 3 bytes
    uint16_t saved_palette = 0;  // near block, (max_colour + 1) * 3 bytes
    int16_t remembered_origin[2] = {int16_t(0x8000), int16_t(0x8000)};  // 0x8000: nothing drawn yet
    // The list is one batch of the picker's choice and more follow: its end ends the viewing
    // (without starting the list again), and list_done tells that it was reached.
    bool more_batches = false;
    bool list_done = false;
};

struct PickerState {
    uint16_t picker_top = 1;
    uint16_t picker_cursor = 1;
    // A choice too large to view as one list: all its names, one after another with their NULs,
    // in a far block (0: none), and where the next batch begins.
    uint16_t chosen_names = 0;
    uint16_t chosen_bytes = 0;
    uint16_t next_batch = 0;
};

}  // namespace tavro
