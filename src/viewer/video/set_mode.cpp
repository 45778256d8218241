// Mode setting: one set-up per letter.
//
// set_mode makes the right adapter active, calls the video BIOS with the letter's mode number
// (for the S-VGA letters the number the chipset's own BIOS uses), reprograms the registers of the
// modes no BIOS offers (480-line EGA, the 360x480 unchained mode W, Hercules graphics) and puts
// the first palette in place.
#include "viewer/program.h"
#include "viewer/screen/screen.h"
#include "viewer/video/internal.h"
#include "viewer/video/video.h"

namespace tavro {

using namespace video_detail;

namespace {

// Passes the 8-bit mode in AX, so AH is always 0 (the set-mode function) and AL is the mode
// number.
void bios_mode(Program& p, uint8_t mode) {
    pc::Regs r;
    r.ax = mode;  // AH = 0: set mode
    p.pc.int10(r);
}

// set_up_480_lines writes these after BIOS mode 0x10: the low table to CRTC indices 0..7 and the
// high table to 0x10..0x18. Indices 0x08..0x0F keep whatever the BIOS set.
constexpr uint8_t k480LineLow[8] = {0x64, 0x4F, 0x53, 0x21, 0x53, 0x00, 0xF0, 0x1F};          // 0x00..0x07
constexpr uint8_t k480LineHigh[9] = {0xE0, 0x2C, 0xDF, 0x28, 0x0F, 0xE1, 0x0C, 0xE3, 0xFF};   // 0x10..0x18

// An explicit index is stored with each value so the table can skip indices; kModeWTable leaves
// out 0x08 and 0x0A..0x0F.
struct CrtcPair {
    uint8_t index;
    uint8_t value;
};
// Written in table order by set_up_mode_w, only after it has cleared bit 7 of CRTC index 0x11, so
// that the writes to indices 0x00..0x07 take effect.
constexpr CrtcPair kModeWTable[17] = {
    {0x00, 0x6B}, {0x01, 0x59}, {0x02, 0x5A}, {0x03, 0x8E}, {0x04, 0x5E}, {0x05, 0x8A},
    {0x06, 0x0D}, {0x07, 0x3E}, {0x09, 0x40}, {0x10, 0xEA}, {0x11, 0xAC}, {0x12, 0xDF},
    {0x13, 0x2D}, {0x14, 0x00}, {0x15, 0xE7}, {0x16, 0x06}, {0x17, 0xE3},
};

// Written to Hercules CRTC indices 0..11 at port 0x3B4 by set_up_hercules, one value per index.
constexpr uint8_t kHerculesTable[12] = {0x35, 0x2D, 0x2E, 0x07, 0x5B, 0x02, 0x57, 0x57, 0x02, 0x03, 0x00, 0x00};

// The S-VGA calls. Each letter tries the chipsets in its own order; the first true one is used.
enum Chip : uint8_t { kVesa, kOak, kAhead, kEverex, kAti, kTrident, kChips, kCirrus, kVideo7, kParadise, kEt4000, kEt3000, kChipCount };

// Per letter Q R S T U V X, per chip: VESA BX, Everex BL, Video7 BL, else a BIOS mode; 0 = not tried.
struct SvgaRow {
    // Matched against the letter passed to svga_call; each letter has exactly one row.
    char letter;
    // Indexed by Chip, not by position in `order`; a 0 marks a chip the letter never tries, such
    // as Oak for 'R'.
    uint16_t number[kChipCount];
    // Only the first order_count entries are read. The rest are zero-filled, which is kVesa, and
    // are never reached.
    Chip order[kChipCount];
    int order_count;
};

//                      VESA    Oak   Ahead Everex ATI   Trid  C&T   Cirrus V7    Parad ET4k  ET3k
constexpr SvgaRow kSvgaTable[] = {
    {'Q', {0x0102, 0x52, 0x6A, 0x02, 0x54, 0x5B, 0x70, 0x64, 0x62, 0x58, 0x29, 0x29},
     {kVesa, kOak, kAhead, kEverex, kAti, kTrident, kChips, kCirrus, kVideo7, kParadise, kEt4000, kEt3000}, 12},
    {'R', {0x0100, 0, 0x60, 0x14, 0x61, 0x5C, 0x78, 0, 0x66, 0x5E, 0x2F, 0x2D},
     {kVesa, kAhead, kEverex, kAti, kTrident, kVideo7, kChips, kParadise, kEt4000, kEt3000}, 10},
    {'S', {0x0101, 0x53, 0x61, 0x30, 0x62, 0x5D, 0x79, 0, 0x67, 0x5F, 0x2E, 0x2E},
     {kVesa, kOak, kAhead, kEverex, kAti, kTrident, kVideo7, kChips, kParadise, kEt4000, kEt3000}, 11},
    {'T', {0x0103, 0x54, 0x62, 0x31, 0x63, 0x5E, 0x7B, 0, 0x69, 0, 0x30, 0x30},
     {kVesa, kOak, kAhead, kEverex, kAti, kTrident, kVideo7, kChips, kEt4000, kEt3000}, 10},
    {'U', {0x0104, 0x56, 0x74, 0x20, 0x67, 0x5F, 0x72, 0, 0x63, 0x5B, 0x37, 0x37},
     {kVesa, kOak, kAhead, kEverex, kAti, kTrident, kVideo7, kParadise, kChips, kEt4000, kEt3000}, 11},
    {'V', {0x0104, 0x56, 0x74, 0x20, 0x65, 0x5F, 0x72, 0, 0x65, 0x5D, 0x37, 0x37},
     {kVesa, kOak, kAhead, kEverex, kAti, kTrident, kVideo7, kParadise, kChips, kEt4000, kEt3000}, 11},
    {'X', {0x0105, 0, 0, 0, 0, 0x62, 0, 0, 0, 0, 0x38, 0},
     {kVesa, kEt4000, kTrident}, 3},
};

// Ahead counts as present if either of its two variants was detected; kChipCount and any other
// value fall through to false.
bool chip_present(const ChipsetInfo& c, Chip chip) {
    switch (chip) {
        case kVesa: return c.vesa;
        case kOak: return c.oak;
        case kAhead: return c.ahead_a || c.ahead_b;
        case kEverex: return c.everex;
        case kAti: return c.ati;
        case kTrident: return c.trident;
        case kChips: return c.chips_tech;
        case kCirrus: return c.cirrus;
        case kVideo7: return c.video7;
        case kParadise: return c.paradise;
        case kEt4000: return c.et4000;
        case kEt3000: return c.et3000;
        default: return false;
    }
}

// The chipset's call for the letter; false when none of the letter's chipsets is present.
bool svga_call(Program& p, char letter) {
    // Worked example: for 'T' on a board with Trident but no VESA, Oak, Ahead, Everex or ATI, the
    // loop reaches kTrident and calls bios_mode with 0x5E.
    for (const SvgaRow& row : kSvgaTable) {
        if (row.letter != letter) continue;
        for (int i = 0; i < row.order_count; ++i) {
            const Chip chip = row.order[i];
            if (!chip_present(p.video.chipset, chip)) continue;
            const uint16_t number = row.number[chip];
            // VESA takes AX=4F02 with the mode in BX, Everex AX=0070 and Video7 AX=6F05 with the
            // number in BL. Every other chip gets a plain set-mode call.
            if (chip == kVesa)
                bios_call(p, 0x4F02, number);
            else if (chip == kEverex)
                bios_call(p, 0x0070, number);
            else if (chip == kVideo7)
                bios_call(p, 0x6F05, number);
            else
                bios_mode(p, static_cast<uint8_t>(number));
            // The call's outcome is not examined, so true only means that a call was made.
            return true;
        }
        // The letter's row was found but none of its chips is present; no other row can match.
        return false;
    }
    return false;
}

// Case '3' sets this bit after loading 8-line characters; the 40- and 80-column colour text modes
// clear it before setting their mode.
void clear_bios_bit0_of_87(Program& p) {
    p.pc.poke8(kBiosData, 0x87, static_cast<uint8_t>(p.pc.peek8(kBiosData, 0x87) & ~0x01));
}

// If no chipset is found, no mode is set and the display stays as it was, apart from the switch to
// the colour adapter.
void set_up_svga(Program& p, char letter) {
    use_colour_display(p);
    if (!svga_call(p, letter)) return;
    // set_mode set current_bank to 0 before the switch; it becomes 0xFFFF only when a chipset call
    // was made.
    p.video.current_bank = 0xFFFF;
    if (letter == 'U') set_palette_register(p, 1, 7);
    if (letter == 'V' || letter == 'X') {
        reset_identity_palette(p);
        load_default_dac(p);
    }
}

// Falls back to BIOS mode 0x6A when no listed chipset is present. The registers always get an
// identity palette, but the DAC is reloaded only on a PS/2 display.
void set_up_q(Program& p) {
    use_colour_display(p);
    if (!svga_call(p, 'Q')) bios_mode(p, 0x6A);
    reset_identity_palette(p);
    if (p.mode.adapters.ps2_display) load_default_dac(p);
}

}  // namespace

// Does nothing when the colour adapter is already active, so the equipment byte and status port
// change only on a switch. Bits 4-5 of BIOS byte 0x10 become 10b (80-column colour).
void use_colour_display(Program& p) {
    DisplayState& d = p.video.display;
    if (!d.mono_active) return;
    d.mono_active = false;
    // wait_retrace and the palette code's wait_retrace_start both poll this port.
    d.status_port = 0x3DA;
    d.retrace_bit = 0x08;
    const uint8_t equipment = p.pc.peek8(kBiosData, 0x10);
    p.pc.poke8(kBiosData, 0x10, static_cast<uint8_t>((equipment & ~0x30) | 0x20));
}

// Sets bits 4-5 of the equipment byte to 11b (monochrome). retrace_bit is 0x80 only on a Hercules
// card; otherwise it is 0, which makes wait_retrace return at once.
void use_mono_display(Program& p) {
    DisplayState& d = p.video.display;
    if (d.mono_active) return;
    d.mono_active = true;
    d.status_port = 0x3BA;
    d.retrace_bit = p.mode.adapters.hercules ? 0x80 : 0;
    p.pc.poke8(kBiosData, 0x10, static_cast<uint8_t>(p.pc.peek8(kBiosData, 0x10) | 0x30));
}

// Waits for any retrace in progress to end and then for the next one to start, so the caller's
// work begins at the start of a retrace.
void wait_retrace(Program& p) {
    const DisplayState& d = p.video.display;
    if (d.retrace_bit == 0) return;
    // Bounded: a status port that never changes must not hang the program. A real retrace comes
    // round long before the bound.
    constexpr uint32_t kLimit = 0x10000;
    uint32_t n = 0;
    while ((p.pc.in8(d.status_port) & d.retrace_bit) != 0 && ++n < kLimit) {
    }
    n = 0;
    while ((p.pc.in8(d.status_port) & d.retrace_bit) == 0 && ++n < kLimit) {
    }
}

// EGA and PCjr use BIOS function 10h AX=1003 with BL=0 to select intensity instead of blink. The
// CGA path clears bit 0x20 in both port 0x3D8 and the BIOS copy at byte 0x65. Later
// read-modify-writes of byte 0x65, such as set_cga_palette's, then keep the bit clear.
void disable_blink(Program& p) {
    if (p.mode.adapters.ega_colour || p.mode.adapters.pcjr) {
        bios_call(p, 0x1003, 0);
        return;
    }
    const uint8_t mode_control = static_cast<uint8_t>(p.pc.peek8(kBiosData, 0x65) & ~0x20);
    p.pc.out8(0x3D8, mode_control);
    p.pc.poke8(kBiosData, 0x65, mode_control);
}

// Starts from BIOS mode 0x10 and reprograms the miscellaneous output and CRTC registers with
// interrupts off. Callers then poke BIOS byte 0x49 to 0x11 or 0x12, so that apply_palette_shadow,
// which reads that byte, takes its mode-0x10-and-up path.
void set_up_480_lines(Program& p) {
    bios_mode(p, 0x10);
    p.pc.disable_interrupts();
    p.pc.out8(0x3C2, 0xAB);
    for (uint8_t i = 0; i < 8; ++i) write_indexed(p, 0x3D4, i, k480LineLow[i]);
    for (uint8_t i = 0; i < 9; ++i) write_indexed(p, 0x3D4, static_cast<uint8_t>(0x10 + i), k480LineHigh[i]);
    p.pc.enable_interrupts();
    p.pc.poke8(kBiosData, 0x84, 0x21);
}

// Starts from BIOS mode 0x13. Chain-4 is turned off and all four planes are enabled before
// clearing, so each word written clears four planes. 0x5460 words is 43200 bytes, that is
// 360x480/4 pixels per plane.
void set_up_mode_w(Program& p) {
    bios_mode(p, 0x13);
    write_indexed(p, 0x3C4, 0x04, 0x06);  // chain-4 off
    write_indexed(p, 0x3C4, 0x02, 0x0F);  // all planes writable
    for (uint16_t i = 0; i < 0x5460; ++i) p.pc.poke16(0xA000, static_cast<uint16_t>(i * 2), 0);
    // The clock change at 0x3C2 is made while the sequencer is held in synchronous reset; writing
    // 0x03 to index 0 ends the reset.
    write_indexed(p, 0x3C4, 0x00, 0x01);  // synchronous reset
    p.pc.out8(0x3C2, 0xE7);
    write_indexed(p, 0x3C4, 0x00, 0x03);
    p.pc.out8(0x3D4, 0x11);
    const uint8_t protect = p.pc.in8(0x3D5);
    p.pc.out8(0x3D5, static_cast<uint8_t>(protect & 0x7F));  // register protection off
    for (const CrtcPair& pair : kModeWTable) write_indexed(p, 0x3D4, pair.index, pair.value);
}

// The display is kept off while the CRTC is programmed and 0x4000 words (32 KiB) at B000 are
// cleared. BIOS byte 0x49 is then set to 6. With mono_active and incolor, apply_palette_shadow
// sends the shadow to the InColor card's palette.
void set_up_hercules(Program& p) {
    p.pc.out8(0x3BF, 0x01);  // graphics allowed, second page off
    p.pc.out8(0x3B8, 0x02);  // graphics, display off
    for (uint8_t i = 0; i < 12; ++i) write_indexed(p, 0x3B4, i, kHerculesTable[i]);
    write_indexed(p, 0x3B4, 0x18, 0x0F);
    for (uint16_t i = 0; i < 0x4000; ++i) p.pc.poke16(0xB000, static_cast<uint16_t>(i * 2), 0);
    p.pc.out8(0x3B8, 0x0A);  // graphics, display on
    p.pc.poke8(kBiosData, 0x49, 6);
    if (p.mode.adapters.incolor) reset_ega_palette(p);
}

// Adapters are detected again on every call. Letters outside '0'..'3' and 'A'..'Z' return before
// anything changes; a lowercase 'a', for example, does nothing.
void set_mode(Program& p, uint16_t letter) {
    detect_adapters(p);
    const bool text = letter >= '0' && letter <= '3';
    if (!text && !(letter >= 'A' && letter <= 'Z')) return;
    set_plane_kind(p, text ? 0 : plane_kind_of(letter));
    // The plane kind is set and one retrace is awaited before the BIOS is called.
    wait_retrace(p);
    p.video.current_bank = 0;

    const AdapterFlags& a = p.mode.adapters;
    switch (letter) {
        case '0':
        case '1':
            use_colour_display(p);
            clear_bios_bit0_of_87(p);
            bios_mode(p, letter == '0' ? 0x01 : 0x03);
            disable_blink(p);
            break;
        case '2':
            use_mono_display(p);
            bios_mode(p, 0x07);
            if (p.mode.adapters.ega_mono) {
                // A monochrome display takes only the video and intensity bits (3 and 4) of a
                // palette value: an identity palette would leave the text invisible. Put back
                // the BIOS's monochrome text palette instead.
                for (uint8_t i = 0; i < 16; ++i)
                    p.video.palette_shadow[i] = static_cast<uint8_t>(i == 0 ? 0x00 : i < 8 ? 0x08 : i == 8 ? 0x10 : 0x18);
                p.video.palette_shadow[kBorderIndex] = 0;
                apply_palette_shadow(p);
            } else {
                reset_identity_palette(p);
            }
            break;
        case '3':
            use_colour_display(p);
            bios_mode(p, 0x03);
            if (a.ega_enhanced) {
                bios_call(p, 0x1112, 0);  // 8-line characters: 43 or 50 rows
                p.pc.poke8(kBiosData, 0x87, static_cast<uint8_t>(p.pc.peek8(kBiosData, 0x87) | 0x01));
                bios_call(p, 0x0100, 0, 0x0607);  // cursor on lines 6 to 7
                write_indexed(p, p.pc.peek16(kBiosData, 0x63), 0x14, 0x07);  // underline location
                bios_call(p, 0x1200, 0x20);  // alternate print-screen handler
            }
            disable_blink(p);
            break;
        // The border slot is cleared first because, on EGA and PCjr, set_cga_palette copies it
        // into register 0, the background.
        case 'A':
            use_colour_display(p);
            bios_mode(p, 0x04);
            p.video.palette_shadow[kBorderIndex] = 0;
            set_cga_palette(p, 2);
            set_border(p, 0);
            break;
        case 'B':
            use_colour_display(p);
            bios_mode(p, 0x09);
            reset_identity_palette(p);
            break;
        // In BIOS mode 6, set_border treats its value as the foreground colour, so 7 gives a white
        // foreground.
        case 'C':
            use_colour_display(p);
            bios_mode(p, 0x06);
            set_border(p, 7);
            break;
        case 'D':
            use_colour_display(p);
            bios_mode(p, 0x0E);
            reset_identity_palette(p);
            break;
        // An EGA with a monochrome display gets mode 0x0F and no palette work. Otherwise mode 0x10
        // gets EGA colours with register 1 set to 7.
        case 'E':
            if (a.ega_mono) {
                use_mono_display(p);
                bios_mode(p, 0x0F);
            } else {
                use_colour_display(p);
                bios_mode(p, 0x10);
                reset_ega_palette(p);
                set_palette_register(p, 1, 7);
            }
            break;
        case 'F':
            use_colour_display(p);
            bios_mode(p, 0x10);
            set_cga_palette(p, 5);
            set_border(p, 0);
            break;
        case 'G':
            use_colour_display(p);
            bios_mode(p, 0x10);
            reset_ega_palette(p);
            break;
        case 'H':
        case 'N':
            use_mono_display(p);
            set_up_hercules(p);
            break;
        case 'I':
            use_colour_display(p);
            bios_mode(p, 0x10);
            reset_identity_palette(p);
            load_default_dac(p);
            break;
        case 'J':
            use_colour_display(p);
            bios_mode(p, 0x0D);
            reset_identity_palette(p);
            break;
        // Toshiba machines use mode 0x74 and others 0x40; no palette is loaded.
        case 'K':
            use_colour_display(p);
            bios_mode(p, a.toshiba ? 0x74 : 0x40);
            break;
        case 'L':
            use_colour_display(p);
            bios_mode(p, 0x13);
            break;
        // Only a PS/2 display has a BIOS 640x480 16-colour mode. Elsewhere the 480-line registers
        // are programmed by hand and the BIOS mode byte is faked to 0x12.
        case 'M':
            use_colour_display(p);
            if (a.ps2_display) {
                bios_mode(p, 0x12);
                reset_identity_palette(p);
                load_default_dac(p);
            } else {
                set_up_480_lines(p);
                p.pc.poke8(kBiosData, 0x49, 0x12);
                reset_identity_palette(p);
            }
            break;
        case 'O':
            if (a.ps2_display) {
                bios_mode(p, 0x11);
            } else {
                set_up_480_lines(p);
                p.pc.poke8(kBiosData, 0x49, 0x11);
                reset_identity_palette(p);
                set_palette_register(p, 1, 7);
            }
            break;
        case 'P':
            set_up_q(p);
            set_palette_register(p, 1, 7);
            break;
        case 'Q':
            set_up_q(p);
            break;
        case 'R':
        case 'S':
        case 'T':
        case 'U':
        case 'V':
        case 'X':
            set_up_svga(p, static_cast<char>(letter));
            break;
        case 'W':
            use_colour_display(p);
            set_up_mode_w(p);
            break;
        // Without VESA no mode is set for 'Y' or 'Z', yet select_first_plane still runs below.
        case 'Y':
            if (p.video.chipset.vesa) {
                bios_call(p, 0x4F02, 0x0106);
                p.video.current_bank = 0xFFFF;
                reset_identity_palette(p);
                load_default_dac(p);
            }
            break;
        case 'Z':
            if (p.video.chipset.vesa) bios_call(p, 0x4F02, 0x0107);
            break;
        default:
            break;
    }
    // Runs for every accepted letter, including those whose set-up made no BIOS call.
    select_first_plane(p);
}

}  // namespace tavro
