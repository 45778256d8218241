// Palette registers, the DAC and a picture's palette.
//
// The 16 palette registers are kept in a shadow and copied to whichever hardware the mode uses:
// the EGA/VGA attribute controller (at the start of a retrace), the BIOS call for the PCjr and
// Tandy, or the InColor card's palette. CGA colours go through the colour-select and
// mode-control registers, 256-colour and VGA 16-colour modes through the DAC. A picture's
// palette record is converted to suit the mode in force, so that a writer later saves what the
// screen shows.
#include <cstring>

#include "viewer/program.h"
#include "viewer/formats/picture.h"
#include "viewer/runtime/near_heap.h"
#include "viewer/video/internal.h"
#include "viewer/video/video.h"

namespace tavro {

using namespace video_detail;

namespace {

// EGA register values for colours 1, 2, 3 of CGA palettes 0..5.
constexpr uint8_t kCgaTriples[6][3] = {
    {0x03, 0x05, 0x07}, {0x02, 0x04, 0x06}, {0x03, 0x04, 0x07},
    {0x3B, 0x3D, 0x3F}, {0x3A, 0x3C, 0x3E}, {0x3B, 0x3C, 0x3F},
};

// A component 0..3 as register bits on the blue pair: none, secondary, primary, both.
constexpr uint8_t kComponentBits[4] = {0x00, 0x08, 0x01, 0x09};

uint8_t component_bits(uint8_t c) { return kComponentBits[c > 3 ? 3 : c]; }

// A 6-bit level as register bits on the blue pair.
uint8_t level_bits(uint8_t level) {
    if (level < 12) return 0x00;
    if (level < 32) return 0x08;
    if (level < 52) return 0x01;
    return 0x09;
}

uint8_t register_value(uint8_t r_bits, uint8_t g_bits, uint8_t b_bits) {
    return static_cast<uint8_t>((r_bits << 2) | (g_bits << 1) | b_bits);
}

// EGA register value rgbRGB as three 6-bit levels.
void ega_to_levels(uint8_t v, uint8_t* out) {
    out[0] = static_cast<uint8_t>(42 * ((v >> 2) & 1) + 21 * ((v >> 5) & 1));
    out[1] = static_cast<uint8_t>(42 * ((v >> 1) & 1) + 21 * ((v >> 4) & 1));
    out[2] = static_cast<uint8_t>(42 * (v & 1) + 21 * ((v >> 3) & 1));
}

// A 200-line register value back to the colour number the lower BIOS modes use.
uint8_t to_colour_number(uint8_t v) {
    if (v == 0x14) return 6;
    uint8_t primary = v & 7;
    const uint8_t secondary = (v >> 3) & 7;
    if (primary != 0 && (secondary == 7 || secondary == primary)) primary = static_cast<uint8_t>(primary + 8);
    return primary != 0 ? primary : secondary;
}

bool letter_in(uint16_t letter, const char* set) {
    for (; *set; ++set)
        if (letter == static_cast<uint8_t>(*set)) return true;
    return false;
}

// Replace the picture's palette record by a new one of `kind` with `length` data bytes.
void replace_record(Program& p, uint16_t picture, uint8_t kind, const uint8_t* data, uint16_t length) {
    const uint16_t record = near_alloc_or_exit(p, static_cast<uint16_t>(length + 1));
    uint8_t* bytes = p.near_ptr(record, length + 1u);
    bytes[0] = kind;
    std::memcpy(bytes + 1, data, length);
    Picture& pic = p.near_ref<Picture>(picture);
    const uint16_t old = pic.palette;
    pic.palette = record;
    if (old != 0) free(p, old);
}

void program_incolor(Program& p) {
    p.pc.disable_interrupts();
    write_indexed(p, 0x3B4, 0x17, 0x1F);
    p.pc.out8(0x3B4, 0x1C);
    p.pc.in8(0x3B5);  // resets the palette pointer
    for (int i = 0; i < 16; ++i) p.pc.out8(0x3B5, p.video.palette_shadow[i]);
    p.pc.enable_interrupts();
}

}  // namespace

void video_detail::wait_retrace_start(Program& p) {
    const uint16_t port = p.video.display.status_port;
    constexpr uint32_t kLimit = 0x10000;
    p.pc.enable_interrupts();
    uint32_t n = 0;
    while ((p.pc.in8(port) & 0x08) != 0 && ++n < kLimit) {
    }
    n = 0;
    while ((p.pc.in8(port) & 0x08) == 0 && ++n < kLimit) {
    }
    p.pc.disable_interrupts();
}

void apply_palette_shadow(Program& p) {
    const AdapterFlags& a = p.mode.adapters;
    const bool mono_active = p.video.display.mono_active;
    uint8_t* shadow = p.video.palette_shadow;
    const uint8_t bios_mode = p.pc.peek8(kBiosData, 0x49) & 0x7F;

    uint8_t values[17];
    if (bios_mode >= 0x10 || (mono_active && a.incolor)) {
        if (mono_active) {
            if (a.incolor) program_incolor(p);
            return;
        }
        std::memcpy(values, shadow, 17);
    } else if (a.ega_colour) {
        for (int i = 0; i < 16; ++i) {
            shadow[i] &= 0x0F;
            values[i] = shadow[i] > 7 ? static_cast<uint8_t>(shadow[i] | 0x38) : shadow[i];
        }
        values[kBorderIndex] = shadow[kBorderIndex];
    } else {
        std::memcpy(values, shadow, 17);
    }

    if (a.ega_colour) {
        wait_retrace_start(p);
        p.pc.in8(p.video.display.status_port);  // resets the attribute controller's flip-flop
        for (uint8_t i = 0; i < 16; ++i) {
            p.pc.out8(0x3C0, i);
            p.pc.out8(0x3C0, values[i]);
        }
        p.pc.out8(0x3C0, 0x20);  // palette address source back on
        p.pc.enable_interrupts();
        // The BIOS keeps its own copy of the registers where the save pointer table says.
        const uint16_t save_offset = p.pc.peek16(kBiosData, 0xA8);
        const uint16_t save_segment = p.pc.peek16(kBiosData, 0xAA);
        if (save_offset != 0 || save_segment != 0) {
            const uint16_t area_offset = p.pc.peek16(save_segment, static_cast<uint16_t>(save_offset + 4));
            const uint16_t area_segment = p.pc.peek16(save_segment, static_cast<uint16_t>(save_offset + 6));
            if (area_offset != 0 || area_segment != 0)
                for (uint16_t i = 0; i < 16; ++i)
                    p.pc.poke8(area_segment, static_cast<uint16_t>(area_offset + i), values[i]);
        }
    } else {
        uint8_t* buffer = p.near_ptr(StaticData::kScratch, 17);
        std::memcpy(buffer, values, 17);
        pc::Regs r;
        r.ax = 0x1002;
        r.es = p.seg.data;
        r.dx = StaticData::kScratch;
        p.pc.int10(r);
    }
}

void set_palette_register(Program& p, uint8_t index, uint8_t value) {
    if (index >= 16) return;
    p.video.palette_shadow[index] = value & 0x3F;
    apply_palette_shadow(p);
}

void reset_identity_palette(Program& p) {
    p.video.palette_shadow[kBorderIndex] = 0;
    for (uint8_t i = 0; i < 16; ++i) p.video.palette_shadow[i] = i;
    apply_palette_shadow(p);
}

void reset_ega_palette(Program& p) {
    p.video.palette_shadow[kBorderIndex] = 0;
    for (int i = 0; i < 16; ++i) p.video.palette_shadow[i] = kColourToEga[i];
    apply_palette_shadow(p);
}

void set_cga_palette(Program& p, uint8_t n) {
    // A palette record from a file may name any row; only rows 0 to 5 exist.
    if (n > 5) n = 0;
    p.video.cga_palette_number = n;
    const AdapterFlags& a = p.mode.adapters;
    if (!a.pcjr && !a.ega_colour) {
        uint8_t colour_select = p.pc.peek8(kBiosData, 0x66) & ~0x10;
        uint8_t row = n;
        if (row >= 3) {
            row = static_cast<uint8_t>(row - 3);
            colour_select |= 0x10;  // bright colours
        }
        colour_select &= ~0x20;
        if (row != 1) colour_select |= 0x20;
        p.pc.out8(0x3D9, colour_select);
        p.pc.poke8(kBiosData, 0x66, colour_select);

        uint8_t mode_control = p.pc.peek8(kBiosData, 0x65) & ~0x04;
        if (row == 2) mode_control |= 0x04;
        p.pc.out8(0x3D8, mode_control);
        p.pc.poke8(kBiosData, 0x65, mode_control);

        if (a.ps2_display) {
            // The MCGA's DAC does not follow the mode-control bit; give it the colour instead.
            const bool variant = (mode_control & 0x04) != 0;
            uint8_t triple[3];
            uint8_t entry;
            if (p.video.cga_palette_number <= 2) {
                entry = 5;
                triple[0] = 42, triple[1] = 0, triple[2] = variant ? 0 : 42;
            } else {
                entry = 13;
                triple[0] = 63, triple[1] = 21, triple[2] = variant ? 21 : 63;
            }
            set_dac_block(p, triple, entry, 1);
        }
        return;
    }
    uint8_t* shadow = p.video.palette_shadow;
    shadow[0] = shadow[kBorderIndex];
    for (int i = 0; i < 3; ++i) shadow[1 + i] = kCgaTriples[n][i];
    apply_palette_shadow(p);
}

void set_border(Program& p, uint8_t colour) {
    p.video.palette_shadow[kBorderIndex] = colour;
    if (p.video.display.mono_active) return;
    const uint8_t bios_mode = p.pc.peek8(kBiosData, 0x49) & 0x7F;
    if (bios_mode == 6) {
        // In the 640x200 two-colour mode this value is the foreground.
        if (colour == 0) colour = 7;
        if (p.mode.adapters.pcjr || p.mode.adapters.ega_colour) {
            p.video.palette_shadow[1] = colour;
            apply_palette_shadow(p);
        } else {
            bios_call(p, 0x0B00, colour);
        }
        return;
    }
    bios_call(p, 0x0B00, colour);
    if (bios_mode == 4) set_cga_palette(p, p.video.cga_palette_number);
}

void set_dac_block(Program& p, const uint8_t* triples, uint16_t first, uint16_t count) {
    if (count == 0) return;
    wait_retrace_start(p);
    p.pc.out8(0x3C6, 0xFF);
    p.pc.out8(0x3C8, static_cast<uint8_t>(first));
    const uint32_t total = 3u * count;
    if (p.start.processor_class != kProcessor8086) {
        constexpr uint32_t kBlock = 384;
        for (uint32_t sent = 0; sent < total;) {
            if (sent != 0) wait_retrace_start(p);
            const uint32_t end = sent + kBlock < total ? sent + kBlock : total;
            p.pc.out8_string(0x3C9, triples + sent, end - sent);
            sent = end;
        }
    } else {
        for (uint32_t entry = 0; entry < count; ++entry) {
            for (int c = 0; c < 3; ++c) p.pc.out8(0x3C9, triples[entry * 3 + c]);
            if (entry % 64 == 62 && entry + 1 < count) wait_retrace_start(p);
        }
    }
    p.pc.enable_interrupts();
}

void load_default_dac(Program& p) {
    uint8_t buffer[768];
    fill_default_palette(buffer);
    set_dac_block(p, buffer, 0, 256);
}

void set_palette_rgb(Program& p, const uint8_t* triples, uint16_t first, uint16_t count) {
    if (!is_register_palette_mode(p)) {
        set_dac_block(p, triples, first, count);
        return;
    }
    // Only the 16 registers exist; entries past them are dropped.
    for (uint32_t i = 0; i < count && first + i < 16; ++i) {
        const uint8_t* t = triples + i * 3;
        p.video.palette_shadow[first + i] =
            register_value(component_bits(t[0]), component_bits(t[1]), component_bits(t[2]));
    }
    apply_palette_shadow(p);
}

void load_picture_palette(Program& p, uint16_t picture) {
    if (picture == 0) return;
    const uint16_t record = p.near_ref<Picture>(picture).palette;
    if (record == 0) return;
    const uint16_t letter = p.mode.current.mode_letter & 0xFF;
    const uint16_t max_colour = p.mode.current.max_colour;
    const bool vga_analog = p.mode.adapters.vga_analog;
    // The 16-colour modes whose colours come from the DAC: the VGA's 640x350 mode, the 16-colour
    // modes on an analog display, and the VESA 1280x1024 one, which has nothing but the DAC.
    const bool dac_16 = vga_analog && letter_in(letter, "MQVIY");
    uint8_t* shadow = p.video.palette_shadow;

    const uint8_t kind = p.near_ptr(record, 1)[0];
    uint8_t rgb[48];  // the 16 triples a kind 4 or 5 record is reduced to

    switch (kind) {
        case kPaletteCga: {
            const uint8_t* d = p.near_ptr(record, 3) + 1;
            const uint8_t number = d[0];
            const uint8_t background = d[1];
            if (letter == 'A' || letter == 'F') {
                if (max_colour == 3) set_cga_palette(p, number);
                set_border(p, background);
            } else {
                set_border(p, number);
            }
            return;
        }
        case kPaletteColours: {
            uint8_t* d = p.near_ptr(record, 17) + 1;
            if (letter_in(letter, "BDJ")) {
                std::memcpy(shadow, d, 16);
                apply_palette_shadow(p);
                return;
            }
            // Becomes a record of EGA register values in place.
            p.near_ptr(record, 1)[0] = kPaletteEga;
            for (int i = 0; i < 16; ++i) d[i] = kColourToEga[d[i] & 0x0F];
            [[fallthrough]];
        }
        case kPaletteEga: {
            const uint8_t* d = p.near_ptr(record, 17) + 1;
            if (dac_16) {
                for (int i = 0; i < 16; ++i) ega_to_levels(d[i], rgb + i * 3);
                replace_record(p, picture, kPaletteRgb16, rgb, 48);
                set_dac_block(p, rgb, 0, 16);
            } else if (letter_in(letter, "GFMNQV")) {
                std::memcpy(shadow, d, 16);
                apply_palette_shadow(p);
            }
            return;
        }
        case kPaletteRgb256: {
            const uint8_t* d = p.near_ptr(record, 769) + 1;
            if (max_colour == 255) {
                set_dac_block(p, d, 0, 256);
                return;
            }
            if (letter_in(letter, "MQVY") && vga_analog) {
                set_dac_block(p, d, 0, 16);
                return;
            }
            std::memcpy(rgb, d, 48);  // its first 16 entries go on as a 16-entry record would
            break;
        }
        case kPaletteRgb16:
            std::memcpy(rgb, p.near_ptr(record, 49) + 1, 48);
            break;
        default:
            return;  // kinds the program does not know are left alone
    }

    if (max_colour == 1) return;
    if (dac_16 || max_colour == 255) {
        set_dac_block(p, rgb, 0, 16);
        return;
    }
    // A 16-colour RGB palette shown through the palette registers.
    for (int i = 0; i < 16; ++i)
        shadow[i] = register_value(level_bits(rgb[i * 3]), level_bits(rgb[i * 3 + 1]), level_bits(rgb[i * 3 + 2]));
    if (letter_in(letter, "ABDJF"))
        for (int i = 0; i < 16; ++i) shadow[i] = to_colour_number(shadow[i]);

    if (letter == 'A' || letter == 'F') {
        const uint8_t border = shadow[0];
        uint8_t number = 0;
        int best = 0;
        for (uint8_t row = 0; row < 6; ++row) {
            int agree = 0;
            for (int i = 1; i <= 3; ++i)
                if (kCgaPaletteTable[row][i] == shadow[i]) ++agree;
            if (agree > best) {
                best = agree;
                number = row;
            }
            if (agree == 3) break;
        }
        const uint8_t data[2] = {number, border};
        replace_record(p, picture, kPaletteCga, data, 2);
        if (max_colour == 3) set_cga_palette(p, number);
        set_border(p, border);
        return;
    }
    uint8_t values[16];
    std::memcpy(values, shadow, 16);
    replace_record(p, picture, letter_in(letter, "BDJ") ? kPaletteColours : kPaletteEga, values, 16);
    apply_palette_shadow(p);
}

}  // namespace tavro
