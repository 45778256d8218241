// Options ahead of the first picture name, and the help screen.
//
// read_options walks the command words from word 1: option words ('/' or '-') set the option
// state, a word ending in '\' or ':' becomes the directory prefix, and the first other word
// starts the picture names. Any option it does not know shows the four help pages and ends the
// run with code 1.
#include "viewer/control/options.h"

#include <array>
#include <string>

#include "viewer/control/console.h"
#include "viewer/control/number_syntax.h"
#include "viewer/program.h"
#include "viewer/control/startup.h"
#include "viewer/runtime/near_heap.h"
#include "viewer/screen/screen.h"
#include "viewer/video/video.h"

namespace tavro {

namespace {

constexpr const char* kPageBreak = nullptr;

constexpr std::array<const char*, 81> kHelpTable = {
    "",
    "TAVRO  - Picture view utility",
    "         Version 2.1 - July 25, 1990",
    "",
    "To use this utility, execute the following command:",
    "",
    "TAVRO {/d:x,y /k /l /w:t /v:vmode{,xsize,ysize,vnum}} fname ...",
    "",
    "The parameters are as follows:",
    "",
    "/d:x,y      - set lower left hand coordinates to display picture",
    "/k          - do not wait for a keypress between pictures",
    "/l          - display pictures in continous loop",
    "/s          - scale all images to screen size (like TAB key)",
    "/w:t        - Wait t number of 1/100ths of a second after each picture",
    "/n          - Don't sort list of filenames",
    "/e          - Don't clear screen on exit (leave image on screen)",
    "",
    kPageBreak,
    "/v:vnum",
    "      vnum  - BIOS video mode number to set (vmode defaults to 'L')",
    "              this is the short order version of the full /v: option",
    "              it is intended for SuperVGA modes.",
    "",
    "/v:vmode{,xsize,ysize,vnum}",
    "      vmode - video mode most similar to the mode you are choosing:",
    "",
    " A = CGA 4 color                      M = VGA 640x480 16 color",
    " B = PCjr/Tandy 16 color              N = Hercules InColor 720x348 16 color",
    " C = CGA 640x200 2 color              O = VGA/MCGA 640x480 2 color",
    " D = EGA 640x200 16 color             P = EGA/VGA 800x600 2 color",
    " E = EGA 640x350 2 color              Q = EGA/VGA 800x600 16 color",
    " F = EGA 640x350 4 color              R = S-VGA 640x400 256 color",
    " G = EGA 640x350 16 color             S = S-VGA 640x480 256 color",
    " H = Hercules 720x348 2 color         T = S-VGA 800x600 256 color",
    " I = VGA 640x350 16 color             U = S-VGA 1024x768 2 color",
    " J = EGA 320x200 16 color             V = S-VGA 1024x768 16 color",
    " K = AT&T/Toshiba 640x400 2 color     W = VGA 360x480 256 color",
    " L = VGA/MCGA 320x200 256 color       X = S-VGA 1024x768 256 color",
    "",
    "      xsize - optional width of the video mode you have chosen in pixels",
    "      ysize - optional height of the video mode you have chosen in pixels",
    "      vnum  - the BIOS video mode number for the mode you have chosen",
    kPageBreak,
    "fname       - the name of the first picture to view, formats supported are:",
    "              .GIF (Compuserve Graphics Interchange Format)",
    "              .PIC (Drawlix, Drawlix Plus, VORTAN, QUELB)",
    "              .PCX (PC Paintbrush, Publishers PC Paintbrush)",
    "",
    " TAVRO accepts wildcard filenames, so you could:",
    "",
    "\tTAVRO PICS*.GIF",
    "or",
    "",
    "\tTAVRO /V:W /W:50 CIS*.GIF",
    "",
    "or",
    "\tTAVRO /K /D:20,30 /V:L FRAME??.PIC",
    "",
    "or",
    "\tTAVRO /V:0x66 TIME?.GIF",
    kPageBreak,
    "Keys available while viewing are:",
    "",
    "Arrow keys  - scroll around picture (if image is larger than screen)",
    "*           - reset to original contrast and brightness",
    "+           - increase contrast, (bring out colors in a flat image)",
    "-           - decrease contrast, (reduce washed-out dark colors in pale image)",
    "Ins         - increase brightness, (bring up details hidden in darkness)",
    "Del         - decrease brightness, (reduce the overexposed effect of a high",
    "              contrast setting)",
    "1,2...8,9,0 - set speed for +,-,Ins and Del, (how fast contrast and brightness",
    "              controls function with 1 slowest and 0 fastest",
    "SPACE       - skip to the next picture selected",
    "RETURN      - exactly the same as SPACE",
    "TAB         - Scale image to exactly screen size (great for large images",
    "              that don't fit on screen, favorite of users of standard",
    "              VGAs that use mode W for viewing 640x480 images",
    "W           - write picture to disk as BAS PIC GIF PCX or IMG",
    "BACKSPACE   - display test pattern (in 256 color modes only)",
    "ESC         - exit program",
};

constexpr uint16_t kRowsPerPage = 24;  // rows below the cursor that still call for a prompt
constexpr uint8_t kPromptColour = 15;
constexpr const char* kPrompt = "Press RETURN to continue, ESC to exit";

uint16_t word_at(Program& p, uint16_t words, uint16_t index) {
    return p.near_ref<uint16_t>(static_cast<uint16_t>(words + 2 * index));
}

// Option numbers are 16-bit; scan_number's wider result keeps its low word (-1 is 65535).
uint16_t number_at(const std::string& text, size_t position) {
    return static_cast<uint16_t>(scan_number(position < text.size() ? text.c_str() + position : ""));
}

// The word is copied in full: the name list and the picker refuse a prefix and name too long
// for their name buffer, so a long prefix can only fail to find files.
void set_directory_prefix(Program& p, const std::string& word) {
    free_and_clear(p, p.options.directory_prefix);
    const uint16_t block = near_alloc_or_exit(p, static_cast<uint16_t>(word.size() + 1));
    store_string(p, block, word);
    p.options.directory_prefix = block;
}

void read_option(Program& p, const std::string& word) {
    Options& o = p.options;
    const char letter = static_cast<char>(fold_lower(word.size() > 1 ? static_cast<uint8_t>(word[1]) : 0));
    const bool colon = word.size() > 2 && word[2] == ':';
    switch (letter) {
    case 'd': {
        if (!colon) show_help(p);
        o.origin_x = number_at(word, 3);
        const size_t comma = word.find(',', 3);
        if (comma != std::string::npos) o.origin_y = number_at(word, comma + 1);
        break;
    }
    case 'e':
        o.restore_on_exit = false;
        break;
    case 'k':
        o.no_key_wait = true;
        break;
    case 'l':
        o.loop_list = true;
        o.no_key_wait = true;
        break;
    case 'n':
        o.sort_names = false;
        break;
    case 's':
        o.scale_to_screen = true;
        break;
    case 'v': {
        if (!colon) show_help(p);
        p.mode.forced_mode = parse_mode_option(p, full_mode_option(word.substr(3)).c_str());
        p.mode.mode_forced = 1;
        break;
    }
    case 'w':
        if (!colon) show_help(p);
        o.wait_time = number_at(word, 3);
        o.no_key_wait = true;
        break;
    default:
        show_help(p);
    }
}

}  // namespace

void read_options(Program& p, uint16_t& count, uint16_t& words) {
    uint16_t index = 1;
    for (; index < count; ++index) {
        const std::string word = near_string(p, word_at(p, words, index));
        if (word.empty()) break;
        if (word[0] == '/' || word[0] == '-') {
            read_option(p, word);
        } else if (word.back() == '\\' || word.back() == ':') {
            set_directory_prefix(p, word);
        } else {
            break;
        }
    }
    // Without a name the list stays whole: the picker frees it as the block it is, from its
    // word 0, before it builds its own.
    if (index >= count) {
        count = 1;
        return;
    }
    // The word before the first name takes the place of word 0.
    const uint16_t skipped = static_cast<uint16_t>(index - 1);
    words = static_cast<uint16_t>(words + 2 * skipped);
    count = static_cast<uint16_t>(count - skipped);
}

std::string full_mode_option(std::string text) {
    // Bytes from 0x80 up count as below 'A', as they do as signed characters.
    if (text.empty() || static_cast<signed char>(text[0]) < 'A') text = "l,,," + text;
    return text;
}

uint16_t read_mode_fields(const char* text, ModeParameters& parameters) {
    const uint16_t letter = fold_upper(static_cast<uint8_t>(text[0]));
    parameters = ModeParameters{};
    if (text[0] != 0 && text[1] == ',') {
        const char* c = text + 2;
        for (uint16_t& field : parameters.words) {
            if (*c == 0) break;
            if (*c == ',') {
                ++c;
                continue;
            }
            field = static_cast<uint16_t>(scan_number(c));
            while (*c != 0 && *c != ',') ++c;
            if (*c == ',') ++c;
        }
    }
    return letter;
}

uint16_t parse_mode_option(Program& p, const char* text) {
    const uint16_t letter = read_mode_fields(text, p.mode.parameters);
    apply_chipset_substitution(p);
    return letter;
}

bool help_prompt(Program& p) {
    TextState& t = p.text;
    set_text_cursor(p, t.last_row, 0);
    const uint8_t foreground = t.text_fg;
    t.text_fg = kPromptColour;
    centred_text(p, static_cast<uint16_t>(t.last_column - t.first_column + 1), kPrompt);
    t.text_fg = foreground;
    uint16_t key = 0;
    do {
        key = read_key(p);
    } while (key != kKeyEnter && key != kKeyEscape);
    clear_to_colour(p, 0);
    set_text_cursor(p, 0, 0);
    return key == kKeyEscape;
}

void show_help(Program& p) {
    // The help goes to the display found at start, through the program's own console.
    select_mode(p, static_cast<uint16_t>(p.start.start_mode));
    TextState& t = p.text;
    t.text_fg = 7;
    t.text_bg = 0;
    clear_to_colour(p, 0);
    set_text_cursor(p, 0, 0);
    hide_text_cursor(p);

    bool stopped = false;
    for (const char* entry : kHelpTable) {
        if (entry != kPageBreak) {
            print_line(p, entry);
            continue;
        }
        if (t.last_row - t.text_row <= kRowsPerPage) {
            if (help_prompt(p)) {
                stopped = true;
                break;
            }
        } else {
            // Tall text screens run the pages together.
            set_text_cursor(p, static_cast<uint16_t>(t.text_row + 2), t.text_column);
        }
    }
    if (!stopped) help_prompt(p);

    pc::Regs r;
    r.ax = 0x0200;
    r.bx = 0;
    r.dx = static_cast<uint16_t>(((t.text_row & 0xFF) << 8) | (t.text_column & 0xFF));
    p.pc.int10(r);
    exit_program(p, 1);
}

}  // namespace tavro
