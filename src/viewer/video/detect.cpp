// Adapter detection and the requirements of each mode letter.
//
// The survey runs once: memory and CRT controller probes for the colour and monochrome adapters,
// ROM bytes for the PCjr, PS/2, Toshiba and Tandy machines, the EGA BIOS's data, the Hercules
// status bit, and the PS/2 BIOS's functionality table, which also leads to the S-VGA chipset
// probe. Every call then re-reads the equipment byte to learn which adapter is active.
#include <cstring>

#include "viewer/program.h"
#include "viewer/video/internal.h"
#include "viewer/video/video.h"

namespace tavro {

using namespace video_detail;

namespace {

// Display memory at segment that keeps two patterns, and a CRT controller at crtc_port whose
// cursor-location register keeps a written value.
bool adapter_present(Program& p, uint16_t segment, uint16_t crtc_port) {
    // The memory must keep 0x1234 and then 0xEDCB, and the old word is put back whether it did or
    // not. Only then is the controller tested.
    pc::Machine& m = p.pc;
    const uint16_t saved = m.peek16(segment, 0);
    m.poke16(segment, 0, 0x1234);
    const bool first = m.peek16(segment, 0) == 0x1234;
    m.poke16(segment, 0, 0xEDCB);
    const bool second = m.peek16(segment, 0) == 0xEDCB;
    m.poke16(segment, 0, saved);
    if (!first || !second) return false;

    // The data port is the index port plus one, so 0x3D4 pairs with 0x3D5. Index 0x0F must keep
    // 0x5A, and its old value is restored afterwards.
    const uint16_t data_port = static_cast<uint16_t>(crtc_port + 1);
    m.out8(crtc_port, 0x0F);
    const uint8_t kept = m.in8(data_port);
    m.out8(data_port, 0x5A);
    const uint8_t read_back = m.in8(data_port);  // after a short settling delay on the real bus
    m.out8(data_port, kept);
    return read_back == 0x5A;
}

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

// Each start offset is compared byte by byte against the five bytes of kText. The bound keeps
// every compared byte inside the 32 KB window, so the last start tried is 0x7FFB.
bool rom_contains_tandy(Program& p) {
    static constexpr char kText[] = "Tandy";
    constexpr uint16_t kLength = 5;
    for (uint32_t offset = 0; offset + kLength <= 0x8000; ++offset) {
        uint16_t i = 0;
        while (i < kLength && p.pc.peek8(0xF800, static_cast<uint16_t>(offset + i)) == static_cast<uint8_t>(kText[i]))
            ++i;
        if (i == kLength) return true;
    }
    return false;
}

// 32 KB of distinct colour display memory: B800:4000 is not an echo of B800:0000.
bool colour_memory_32k(Program& p) {
    // The high word is written first and the low word second. If 0x4000 echoes offset 0, the
    // second write replaces the first and the read gives 0xEDCB, not 0x1234.
    pc::Machine& m = p.pc;
    const uint16_t saved_low = m.peek16(0xB800, 0x0000);
    const uint16_t saved_high = m.peek16(0xB800, 0x4000);
    m.poke16(0xB800, 0x4000, 0x1234);
    m.poke16(0xB800, 0x0000, 0xEDCB);
    const uint16_t taken = m.peek16(0xB800, 0x4000);
    m.poke16(0xB800, 0x4000, saved_high);
    m.poke16(0xB800, 0x0000, saved_low);
    return taken == 0x1234;
}

void survey(Program& p) {
    pc::Machine& m = p.pc;
    AdapterFlags& a = p.mode.adapters;

    // Colour memory at B800 is tested with the controller at 0x3D4, and monochrome memory at B000
    // with the controller at 0x3B4. Both can be true.
    a.colour_adapter = adapter_present(p, 0xB800, 0x3D4);
    a.mono_adapter = adapter_present(p, 0xB000, 0x3B4);

    // toshiba is set only with a colour adapter: byte 0 of FE00 must be 'T' and bytes 1-4 must be
    // digits.
    if (a.colour_adapter) {
        bool digits = true;
        for (uint16_t i = 1; i <= 4; ++i) digits = digits && is_digit(m.peek8(0xFE00, i));
        a.toshiba = m.peek8(0xFE00, 0) == 'T' && digits;
    }

    const uint8_t model = m.peek8(0xF000, 0xFFFE);
    // Any other model byte sets neither flag; ps2_display can still be set later by the 0x1B00
    // call.
    if (model == 0xFD) a.pcjr = true;
    if (model == 0xFA) a.ps2_display = true;

    // Both a nonzero word at 0040:00A8 and the word 0x4249 at C000:001E are needed. Then bit 1 of
    // 0040:0087 picks ega_mono over ega_colour, and bits 5-6 both clear set ega_64k.
    if (m.peek16(kBiosData, 0xA8) != 0 && m.peek16(0xC000, 0x1E) == 0x4249) {
        const uint8_t info = m.peek8(kBiosData, 0x87);
        if (info & 0x02)
            a.ega_mono = true;
        else
            a.ega_colour = true;
        if ((info & 0x60) == 0) a.ega_64k = true;
        const uint8_t switches = m.peek8(kBiosData, 0x88) & 0x0F;
        if (switches == 9 || switches == 3) a.ega_enhanced = true;
    }

    if (a.mono_adapter) {
        // Bit 7 of 0x3BA must change within 0x7D00 reads, so a port that never toggles leaves
        // hercules false. Once it changes, bits 4-6 reading 0x50 set incolor, unless ega_mono is
        // set.
        const uint8_t first = m.in8(0x3BA) & 0x80;
        for (uint16_t i = 0; i < 0x7D00; ++i) {
            if ((m.in8(0x3BA) & 0x80) != first) {
                a.hercules = true;
                if (!a.ega_mono && (m.in8(0x3BA) & 0x70) == 0x50) a.incolor = true;
                break;
            }
        }
    }

    // The PS/2 BIOS fills a 64-byte state buffer; the scratch area holds it for the call.
    uint8_t* buffer = p.near_ptr(StaticData::kScratch, 64);
    std::memset(buffer, 0, 64);
    pc::Regs r;
    r.ax = 0x1B00;
    r.bx = 0;
    r.es = p.seg.data;
    r.di = StaticData::kScratch;
    m.int10(r);
    // An AL of 0x1B on its own sets ps2_display.
    if (r.al() == 0x1B) {
        a.ps2_display = true;
        buffer = p.near_ptr(StaticData::kScratch, 64);
        // The buffer starts with a far pointer, offset first and then segment, each stored low
        // byte first. Bytes 1 and 2 of the table it points to are the ones tested.
        const uint16_t table_offset = static_cast<uint16_t>(buffer[0] | (buffer[1] << 8));
        const uint16_t table_segment = static_cast<uint16_t>(buffer[2] | (buffer[3] << 8));
        const uint8_t byte1 = m.peek8(table_segment, static_cast<uint16_t>(table_offset + 1));
        const uint8_t byte2 = m.peek8(table_segment, static_cast<uint16_t>(table_offset + 2));
        if (byte1 & 0x40) {
            a.ega_colour = true;
            if (byte2 & 0x01) a.ega_enhanced = true;
        }
        if (byte2 & 0x08) {
            pc::Regs d;
            d.ax = 0x1A00;
            m.int10(d);
            // Analog is ruled out only when AL is 0x1A and both BL and BH are 6 or below. Any
            // other answer sets vga_analog and runs detect_chipset, the only path from the survey
            // to the chipset probe.
            const bool no_analog = d.al() == 0x1A && d.bl() <= 6 && d.bh() <= 6;
            if (!no_analog) {
                a.vga_analog = true;
                detect_chipset(p);
            }
        }
    }

    // Only a colour adapter that none of these flags claim is checked, first for the ROM text and
    // then for 32 KB; tandy always brings colour_32k with it.
    if (a.colour_adapter && !a.ega_colour && !a.ps2_display && !a.toshiba && !a.pcjr) {
        if (rom_contains_tandy(p)) {
            a.tandy = true;
            a.colour_32k = true;
        } else if (colour_memory_32k(p)) {
            a.colour_32k = true;
        }
    }
}

}  // namespace

void detect_adapters(Program& p) {
    // survey_needed is cleared before the survey starts, so the survey runs at most once per run.
    if (p.video.survey_needed) {
        p.video.survey_needed = false;
        survey(p);
    }
    DisplayState& d = p.video.display;
    // The equipment byte is re-read on every call. Bits 4-5 both set mean monochrome, with status
    // port 0x3BA and retrace bit 0x80 only when hercules is set (0 otherwise); any other value
    // gives 0x3DA and 0x08.
    if ((p.pc.peek8(kBiosData, 0x10) & 0x30) == 0x30) {
        d.mono_active = true;
        d.status_port = 0x3BA;
        d.retrace_bit = p.mode.adapters.hercules ? 0x80 : 0;
    } else {
        d.mono_active = false;
        d.status_port = 0x3DA;
        d.retrace_bit = 0x08;
    }
}

// Returns nullptr when the hardware the letter needs is present, and otherwise the message to
// show. Any letter outside the listed cases, lower case included, gets the invalid-mode message.
const char* check_mode(Program& p, uint16_t letter) {
    detect_adapters(p);
    const AdapterFlags& a = p.mode.adapters;
    const ChipsetInfo& c = p.video.chipset;
    // paradise and cirrus are kept out of this set so that each mode can name which of them also
    // qualifies: P and Q accept both, while R, S, U and V accept paradise only.
    const bool any_chipset = c.et3000 || c.video7 || c.chips_tech || c.trident || c.ati || c.everex ||
                             c.ahead_a || c.ahead_b || c.oak || c.vesa;

    switch (letter) {
        case '0': case '1': case 'A': case 'C':
            return a.colour_adapter ? nullptr : "(CGA) Color Graphics adapter required";
        case '2':
            return a.mono_adapter ? nullptr : "Monochrome adapter required";
        case '3': case 'F':
            return a.ega_enhanced ? nullptr : "EGA with Enhanced Color Display required";
        case 'B':
            return (a.pcjr || a.tandy) ? nullptr : "IBM PCjr or Tandy 1000 required";
        case 'D': case 'J':
            return a.ega_colour ? nullptr : "EGA with Color Display required";
        case 'E':
            return (a.ega_colour || a.ega_mono) ? nullptr
                                                : "EGA with Monochrome or Enhanced Color Display required";
        case 'G':
            // A board that has the enhanced display but sets ega_64k gets the memory message
            // rather than the display message.
            if (!a.ega_enhanced) return "EGA with Enhanced Color Display required";
            return a.ega_64k ? "EGA with 128k or more video memory required" : nullptr;
        case 'H':
            return a.hercules ? nullptr : "Hercules or Hercules compatible required";
        case 'I':
            return (a.ega_enhanced && a.vga_analog) ? nullptr : "PS/2 or VGA with Analog Display required";
        case 'K': {
            // K is refused when any of these flags is set. Otherwise it needs ega_colour to be
            // clear, unless toshiba is set.
            const bool excluded = a.mono_adapter || a.hercules || a.ega_mono || a.ps2_display || a.tandy;
            return (!excluded && (!a.ega_colour || a.toshiba)) ? nullptr
                                                               : "AT&T 6300 or Toshiba with plasma display required";
        }
        case 'L':
            return a.vga_analog ? nullptr : "PS/2 or VGA with Analog Display required";
        case 'M':
            return (a.ega_enhanced && !a.ega_64k) ? nullptr
                                                  : "VGA or 480 line EGA with Multisync Color Display required";
        case 'N':
            return a.incolor ? nullptr : "Hercules InColor Card required";
        case 'O':
            return (a.ega_enhanced || a.ps2_display) ? nullptr : "PS/2 or VGA or 480 line EGA required";
        case 'P': case 'Q':
            return (a.ega_enhanced && (any_chipset || c.paradise || c.cirrus)) ? nullptr
                                                                              : "EGA/VGA with 800x600 mode required";
        case 'R':
            return (a.vga_analog && (any_chipset || c.paradise)) ? nullptr : "VGA with 640x400x256 mode required";
        case 'S':
            // S adds big_memory to R's test; V adds vga_analog and big_memory to U's.
            return (a.vga_analog && (any_chipset || c.paradise) && c.big_memory)
                       ? nullptr
                       : "VGA with 640x480x256 mode required";
        case 'T':
            return (a.vga_analog && any_chipset && c.big_memory) ? nullptr : "VGA with 800x600x256 mode required";
        case 'U':
            return (any_chipset || c.paradise) ? nullptr : "VGA with 1024x768x2 mode required";
        case 'V':
            return (a.vga_analog && (any_chipset || c.paradise) && c.big_memory)
                       ? nullptr
                       : "VGA with 1024x768x16 mode required";
        case 'W':
            return (a.vga_analog && a.ega_enhanced) ? nullptr : "VGA with analog color monitor required";
        // Only et4000 or vesa qualify for X, and only vesa for Y and Z. All three also need
        // vga_analog and big_memory.
        case 'X':
            return (a.vga_analog && (c.et4000 || c.vesa) && c.big_memory) ? nullptr
                                                                          : "VGA with 1024x768x256 mode required";
        case 'Y':
            return (a.vga_analog && c.vesa && c.big_memory) ? nullptr : "VGA with 1280x1024x16 mode required";
        case 'Z':
            return (a.vga_analog && c.vesa && c.big_memory) ? nullptr : "VGA with 1280x1024x256 mode required";
        default:
            return "Invalid Video mode";
    }
}

}  // namespace tavro
