// The mode table and the choice of a mode.
//
// A mode letter names a row of one of two tables (text '0'..'3', graphics 'A'..'Z'). The choice
// runs once for the whole run (choose_forced_mode, then option /v) or per picture
// (choose_picture_mode, from the reader's hint or the pixel format); enter_mode checks the letter
// against the hardware, has set_mode program it (or makes the BIOS call given with /v), and
// select_mode loads CurrentMode and rebuilds the screen's line table.
#include "viewer/program.h"
#include "viewer/services.h"
#include "viewer/formats/picture.h"
#include "viewer/screen/screen.h"
#include "viewer/video/internal.h"
#include "viewer/video/video.h"

namespace tavro {

using namespace video_detail;

namespace {

struct ModeEntry {
    uint16_t width;
    uint16_t height;  // 0: from the BIOS data when the mode is selected
    uint16_t bits;
    uint16_t planes;  // stored as the count; CurrentMode keeps it less one
    uint16_t segment;
    int16_t line_interleave;  // 0 linear, 1 two banks, 3 four banks, -1 unchained 256 colours
};

constexpr ModeEntry kModeTable[26] = {
    {320, 200, 2, 1, 0xB800, 1},     // A CGA 320x200
    {320, 200, 4, 1, 0xB800, 3},     // B PCjr/Tandy 320x200
    {640, 200, 1, 1, 0xB800, 1},     // C CGA 640x200
    {640, 200, 1, 4, 0xA000, 0},     // D EGA 640x200
    {640, 350, 1, 1, 0xA000, 0},     // E EGA 640x350
    {640, 350, 1, 2, 0xA000, 0},     // F EGA 640x350
    {640, 350, 1, 4, 0xA000, 0},     // G EGA 640x350
    {720, 348, 1, 1, 0xB000, 3},     // H Hercules 720x348
    {640, 350, 1, 4, 0xA000, 0},     // I VGA 640x350
    {320, 200, 1, 4, 0xA000, 0},     // J EGA 320x200
    {640, 400, 1, 1, 0xB800, 3},     // K AT&T/Toshiba 640x400
    {320, 200, 8, 1, 0xA000, 0},     // L VGA/MCGA 320x200
    {640, 480, 1, 4, 0xA000, 0},     // M VGA 640x480
    {720, 348, 1, 4, 0xB000, 3},     // N Hercules InColor 720x348
    {640, 480, 1, 1, 0xA000, 0},     // O VGA/MCGA 640x480
    {800, 600, 1, 1, 0xA000, 0},     // P EGA/VGA 800x600
    {800, 600, 1, 4, 0xA000, 0},     // Q EGA/VGA 800x600
    {640, 0, 8, 1, 0xA000, 0},       // R S-VGA 640x400 (lines from the BIOS)
    {640, 480, 8, 1, 0xA000, 0},     // S S-VGA 640x480
    {800, 600, 8, 1, 0xA000, 0},     // T S-VGA 800x600
    {1024, 768, 1, 1, 0xA000, 0},    // U S-VGA 1024x768
    {1024, 768, 1, 4, 0xA000, 0},    // V S-VGA 1024x768
    {360, 480, 8, 1, 0xA000, -1},    // W VGA 360x480
    {1024, 768, 8, 1, 0xA000, 0},    // X S-VGA 1024x768
    {1280, 1024, 1, 4, 0xA000, 0},   // Y S-VGA 1280x1024
    {1280, 1024, 8, 1, 0xA000, 0},   // Z S-VGA 1280x1024
};

constexpr uint8_t kPlaneKind[26] = {
    0, 0, 0, 2, 3, 3, 2, 0, 2, 2, 0, 0, 2, 4, 2, 2, 2, 0, 0, 0, 2, 2, 2, 0, 2, 0,
};

constexpr ModeEntry kTextModeTable[4] = {
    {80, 25, 8, 1, 0xB800, 0},    // 0 40-column colour
    {160, 0, 8, 1, 0xB800, 0},    // 1 80-column colour
    {160, 25, 8, 1, 0xB000, 0},   // 2 80-column monochrome
    {160, 0, 8, 1, 0xB800, 0},    // 3 80-column colour, 8-line characters
};

bool is_text_letter(uint16_t letter) { return letter >= '0' && letter <= '3'; }
bool is_graphics_letter(uint16_t letter) { return letter >= 'A' && letter <= 'Z'; }

uint8_t log2_small(unsigned v) {
    uint8_t n = 0;
    while (v > 1) {
        v >>= 1;
        ++n;
    }
    return n;
}

// A chipset's own BIOS mode numbers, tried before the standard list.
struct ChipsetModeNumber {
    uint8_t bios_mode;
    char letter;
};
struct ChipsetModeList {
    const ChipsetModeNumber* entries;
    int count;
};
constexpr ChipsetModeNumber kOakModes[] = {{0x52, 'Q'}, {0x53, 'S'}, {0x54, 'T'}, {0x56, 'V'}};
constexpr ChipsetModeNumber kAheadModes[] = {{0x60, 'R'}, {0x61, 'S'}, {0x62, 'T'},
                                             {0x6A, 'Q'}, {0x71, 'Q'}, {0x74, 'V'}};
constexpr ChipsetModeNumber kAtiModes[] = {{0x54, 'Q'}, {0x61, 'R'}, {0x62, 'S'}, {0x63, 'T'}, {0x65, 'V'}};
constexpr ChipsetModeNumber kTridentModes[] = {{0x5B, 'Q'}, {0x5C, 'R'}, {0x5D, 'S'}, {0x5E, 'T'}, {0x5F, 'V'}};
constexpr ChipsetModeNumber kChipsModes[] = {{0x70, 'Q'}, {0x72, 'V'}, {0x78, 'R'}, {0x79, 'S'}, {0x7B, 'T'}};
constexpr ChipsetModeNumber kTsengModes[] = {{0x29, 'Q'}, {0x2D, 'R'}, {0x2E, 'S'},
                                             {0x30, 'T'}, {0x37, 'V'}, {0x38, 'X'}};
constexpr ChipsetModeNumber kParadiseModes[] = {{0x58, 'Q'}, {0x59, 'P'}, {0x5E, 'R'}, {0x5F, 'S'}};
constexpr ChipsetModeNumber kVideo7Modes[] = {{0x62, 'Q'}, {0x63, 'U'}, {0x65, 'V'},
                                              {0x66, 'R'}, {0x67, 'S'}, {0x69, 'T'}};
constexpr ChipsetModeNumber kCirrusModes[] = {{0x66, 'P'}, {0x67, 'Q'}};

template <int N>
constexpr ChipsetModeList list_of(const ChipsetModeNumber (&a)[N]) {
    return {a, N};
}

// The first true chipset in the order the identification tries them; none gives an empty list.
ChipsetModeList chipset_mode_list(const ChipsetInfo& c) {
    if (c.oak) return list_of(kOakModes);
    if (c.ahead_a || c.ahead_b) return list_of(kAheadModes);
    if (c.ati) return list_of(kAtiModes);
    if (c.trident) return list_of(kTridentModes);
    if (c.chips_tech) return list_of(kChipsModes);
    if (c.et3000 || c.et4000) return list_of(kTsengModes);
    if (c.paradise) return list_of(kParadiseModes);
    if (c.video7) return list_of(kVideo7Modes);
    if (c.cirrus) return list_of(kCirrusModes);
    return {nullptr, 0};
}

}  // namespace

uint8_t video_detail::plane_kind_of(uint16_t letter) {
    return (letter >= 'A' && letter <= 'Z') ? kPlaneKind[letter - 'A'] : 0;
}

bool select_mode(Program& p, uint16_t letter) {
    detect_adapters(p);
    const bool text = is_text_letter(letter);
    if (!text && !is_graphics_letter(letter)) return false;
    set_plane_kind(p, text ? 0 : kPlaneKind[letter - 'A']);

    CurrentMode& m = p.mode.current;
    m.mode_letter = letter;
    p.mode.selected = true;
    const ModeEntry& row = text ? kTextModeTable[letter - '0'] : kModeTable[letter - 'A'];

    uint16_t width = row.width;
    if (text) {
        const uint16_t columns = p.pc.peek16(kBiosData, 0x4A);
        if (columns != 0) width = static_cast<uint16_t>(columns * 2);
    }
    uint16_t height = row.height;
    if (height == 0) {
        height = 25;
        const uint8_t rows_less_one = p.pc.peek8(kBiosData, 0x84);
        if (rows_less_one != 0) {
            height = static_cast<uint16_t>(rows_less_one + 1);
            if (!text) height = static_cast<uint16_t>(height * p.pc.peek8(kBiosData, 0x85));
        }
    }

    m.mode_bits = static_cast<uint8_t>(row.bits);
    m.mode_planes_minus_1 = static_cast<uint8_t>(row.planes - 1);
    m.current_plane = 0;
    m.screen_segment = row.segment;
    if (letter == 'B' && p.mode.adapters.pcjr) {
        // The display page the PCjr's page register selects, in 16 KB steps.
        m.screen_segment = static_cast<uint16_t>((p.pc.peek8(kBiosData, 0x8A) & 0x38) * 0x80);
    }

    m.pixel_mask = static_cast<uint8_t>((1u << m.mode_bits) - 1);
    m.bits_shift = log2_small(m.mode_bits);
    m.pixels_per_byte = static_cast<uint8_t>(8 >> m.bits_shift);
    m.pixels_per_byte_shift = log2_small(m.pixels_per_byte);
    m.pixel_index_mask = static_cast<uint16_t>(m.pixels_per_byte - 1);
    m.byte_align_mask = static_cast<uint16_t>(~m.pixel_index_mask);
    // Formed in 8 bits, so 256 colours give 255.
    m.max_colour = text ? 15 : static_cast<uint8_t>((1u << (m.mode_bits * (m.mode_planes_minus_1 + 1))) - 1);
    m.line_interleave = row.line_interleave;

    p.screen.raster_op = 0;
    p.screen.draw_colour = 1;
    p.text.text_fg = static_cast<uint8_t>(m.max_colour);
    p.text.text_bg = 0;
    p.files.write_vector = console_write;

    setup_screen_lines(p, width, height);
    return true;
}

int16_t identify_mode(Program& p) {
    detect_adapters(p);
    const uint8_t bios_mode = p.pc.peek8(kBiosData, 0x49) & 0x7F;

    const ChipsetModeList list = chipset_mode_list(p.video.chipset);
    for (int i = 0; i < list.count; ++i)
        if (list.entries[i].bios_mode == bios_mode) return list.entries[i].letter;

    const AdapterFlags& a = p.mode.adapters;
    switch (bios_mode) {
        case 0x00:
        case 0x01:
            return '0';
        case 0x02:
        case 0x03: {
            const unsigned rows = p.pc.peek8(kBiosData, 0x84) + 1u;
            const uint8_t columns = p.pc.peek8(kBiosData, 0x4A);
            return (rows > 25 && a.ega_enhanced && columns == 80) ? '3' : '1';
        }
        case 0x04:
        case 0x05:
            return 'A';
        case 0x06:
            return p.video.display.mono_active ? 'H' : 'C';
        case 0x07:
            return '2';
        case 0x09:
            return 'B';
        case 0x0D:
            return 'J';
        case 0x0E:
            return 'D';
        case 0x0F:
            return 'E';
        case 0x10:
            return a.ega_64k ? 'F' : 'G';
        case 0x11:
            return 'O';
        case 0x12:
            return 'M';
        case 0x13:
            return 'L';
        case 0x40:
            return 'K';
        case 0x6A:
            return 'Q';
        case 0x74:
            return 'K';
        default:
            return -1;
    }
}

uint16_t default_mode_for_format(Program& p, uint8_t bits, uint8_t planes_minus_1) {
    detect_adapters(p);
    const AdapterFlags& a = p.mode.adapters;
    switch (bits) {
        case 1:
            if (planes_minus_1 == 0) {
                if (a.ps2_display) return 'O';
                if (a.ega_enhanced) return 'E';
                if (a.hercules) return 'H';
                if (a.colour_adapter) return 'C';
                return 0;
            }
            if (planes_minus_1 == 1) return a.ega_enhanced ? 'F' : 0;
            if (planes_minus_1 == 3) {
                if (a.ps2_display) return 'M';
                if (a.ega_enhanced && !a.ega_64k) return 'G';
                if (a.ega_colour) return 'D';
                if (a.incolor) return 'N';
                return 0;
            }
            return 0;
        case 2:
            if (planes_minus_1 == 0) return a.colour_adapter ? 'A' : 0;
            if (planes_minus_1 == 1) return (a.colour_32k && !a.ega_colour) ? 'I' : 0;
            return 0;
        case 4:
            return ((a.colour_32k || a.pcjr) && !a.ega_colour) ? 'B' : 0;
        case 8:
            return (a.colour_adapter && (a.vga_analog || !a.ega_colour)) ? 'L' : 0;
        default:
            return 0;
    }
}

void choose_forced_mode(Program& p) {
    p.mode.forced_mode = 0;
    p.mode.mode_forced = 0;
    if (check_mode(p, 'L') == nullptr) return;
    p.mode.mode_forced = 1;
    for (uint16_t letter : {'G', 'B', 'A', 'H'}) {
        if (check_mode(p, letter) == nullptr) {
            p.mode.forced_mode = letter;
            return;
        }
    }
}

uint16_t choose_picture_mode(Program& p, uint16_t hint, uint16_t picture) {
    uint16_t letter = hint;
    if (letter == 0) {
        const Picture& pic = p.near_ref<Picture>(picture);
        letter = default_mode_for_format(p, pic.bits, pic.planes_minus_1);
    }
    if (letter == 'L' && check_mode(p, 'R') == nullptr) letter = check_mode(p, 'S') == nullptr ? 'S' : 'R';
    if (letter == 'L' && p.mode.adapters.vga_analog && p.mode.adapters.ega_enhanced) letter = 'W';
    return letter;
}

void apply_chipset_substitution(Program& p) {
    detect_adapters(p);
    uint16_t* w = p.mode.parameters.words;
    if (w[ModeParameters::kBx] != 0 || w[ModeParameters::kAx] == 0) return;
    const ChipsetInfo& c = p.video.chipset;
    uint16_t call = 0;
    if (c.vesa)
        call = 0x4F02;
    else if (c.everex)
        call = 0x0070;
    else if (c.video7)
        call = 0x6F05;
    else
        return;
    w[ModeParameters::kBx] = w[ModeParameters::kAx];
    w[ModeParameters::kAx] = call;
}

int enter_mode(Program& p, uint16_t letter) {
    // Row C's values before any mode was selected (the start mode unidentified, or not loaded
    // because /e saves nothing) are not a mode in force: 'C' is entered like any other.
    if (letter == p.mode.current.mode_letter && p.mode.selected) return 0;
    uint16_t* w = p.mode.parameters.words;
    const char* message = check_mode(p, letter);
    if (message != nullptr && w[ModeParameters::kAx] == 0) {
        restore_display(p);
        print_line(p, message);
        exit_program(p, 1);
    }
    if (w[ModeParameters::kAx] == 0) {
        if (w[ModeParameters::kXsize] == 0 && w[ModeParameters::kYsize] == 0) set_mode(p, letter);
    } else {
        // Trusted as given: no adapter switching, no check that a mode was set.
        pc::Regs r;
        r.ax = w[ModeParameters::kAx];
        r.bx = w[ModeParameters::kBx];
        r.cx = w[ModeParameters::kCx];
        r.dx = w[ModeParameters::kDx];
        p.pc.int10(r);
        if (w[ModeParameters::kXsize] == 0)
            w[ModeParameters::kXsize] = static_cast<uint16_t>(p.pc.peek16(kBiosData, 0x4A) * 8);
        if (w[ModeParameters::kYsize] == 0)
            w[ModeParameters::kYsize] =
                static_cast<uint16_t>((p.pc.peek8(kBiosData, 0x84) + 1) * p.pc.peek8(kBiosData, 0x85));
    }
    select_mode(p, letter);
    if (w[ModeParameters::kXsize] != 0 || w[ModeParameters::kYsize] != 0)
        setup_screen_lines(p, w[ModeParameters::kXsize], w[ModeParameters::kYsize]);
    p.mode.max_component = is_register_palette_mode(p) ? 3 : 63;
    return 1;
}

bool is_register_palette_mode(Program& p) {
    const uint16_t letter = p.mode.current.mode_letter & 0xFF;
    if (is_text_letter(letter)) return true;
    switch (letter) {
        case 'A': case 'B': case 'C': case 'D': case 'E': case 'F':
        case 'G': case 'H': case 'J': case 'K': case 'N':
            return true;
        case 'M': case 'Q': case 'V':
            return !p.mode.adapters.vga_analog;
        default:
            return false;
    }
}

}  // namespace tavro
