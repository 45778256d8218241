// Standard BIOS modes on the core: the register tables a compatible BIOS loads, their default
// palettes, and the core's share of the video BIOS (palette calls, fonts, extended modes).
#include <algorithm>
#include <cstring>

#include "pc/adapters/svga/chipset.h"
#include "pc/adapters/colours.h"
#include "pc/adapters/vga/vga_core.h"

namespace pc::video {

namespace {

// Chooses the DAC load in set_mode: vga256 loads the 256-entry default table, and every other
// value builds a 64-entry block that is repeated over the DAC four times.
enum class Dac : uint8_t { cga, ega, mono, vga256 };

// One row per register set. set_mode copies seq into sequencer registers 1-4, crtc into CRTC 0-24,
// gc into graphics registers 0-8 and attr into attribute registers 10h-14h. palette_of decides
// whether the row's own palette fills attribute registers 0-15.
struct ModeTable {
    uint8_t mode;
    uint8_t misc;
    uint8_t seq[4];  // registers 1-4
    uint8_t crtc[25];
    uint8_t attr[5];  // registers 0x10-0x14
    uint8_t gc[9];
    // Every row that leaves this empty ({}) is one that palette_of answers with a shared table, so
    // these zeros never reach the attribute registers.
    uint8_t palette[16];
    Dac dac;
};

constexpr uint8_t kCgaPal[16] = {0x00, 0x13, 0x15, 0x17, 0x02, 0x04, 0x06, 0x07,
                                 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
constexpr uint8_t kMode6Pal[16] = {0x00, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17,
                                   0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17};
constexpr uint8_t kMonoPal[16] = {0x00, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08,
                                  0x10, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18};
constexpr uint8_t k200Pal[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
constexpr uint8_t kMode0FPal[16] = {0x00, 0x08, 0x00, 0x00, 0x18, 0x18, 0x00, 0x00,
                                    0x00, 0x08, 0x00, 0x00, 0x00, 0x18, 0x00, 0x00};
constexpr uint8_t kMode11Pal[16] = {0x00, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
                                    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F};
constexpr uint8_t kIdentity[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
// Used as a brace initializer, so the same sixteen values fill the palette of rows 01h, 03h, 10h
// and 12h.
#define EGA_PAL {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F}

// The VGA BIOS parameter tables (400 scan lines for the text and 200-line modes).
constexpr ModeTable kVgaModes[] = {
    {0x01, 0x67, {0x08, 0x03, 0x00, 0x02},
     {0x2D, 0x27, 0x28, 0x90, 0x2B, 0xA0, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00, 0x00, 0x00, 0x00,
      0x9C, 0x8E, 0x8F, 0x14, 0x1F, 0x96, 0xB9, 0xA3, 0xFF},
     {0x0C, 0x00, 0x0F, 0x08, 0x00}, {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF}, EGA_PAL, Dac::ega},
    {0x03, 0x67, {0x00, 0x03, 0x00, 0x02},
     {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00, 0x00, 0x00, 0x00,
      0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF},
     {0x0C, 0x00, 0x0F, 0x08, 0x00}, {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF}, EGA_PAL, Dac::ega},
    {0x04, 0x63, {0x09, 0x03, 0x00, 0x02},
     {0x2D, 0x27, 0x28, 0x90, 0x2B, 0x80, 0xBF, 0x1F, 0x00, 0xC1, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x9C, 0x8E, 0x8F, 0x14, 0x00, 0x96, 0xB9, 0xA2, 0xFF},
     {0x01, 0x00, 0x03, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x00, 0x00, 0x30, 0x0F, 0x00, 0xFF}, {}, Dac::cga},
    {0x06, 0x63, {0x01, 0x01, 0x00, 0x06},
     {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0xC1, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x9C, 0x8E, 0x8F, 0x28, 0x00, 0x96, 0xB9, 0xC2, 0xFF},
     {0x01, 0x00, 0x01, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0D, 0x00, 0xFF}, {}, Dac::cga},
    {0x07, 0x66, {0x00, 0x03, 0x00, 0x02},
     {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00, 0x00, 0x00, 0x00,
      0x9C, 0x8E, 0x8F, 0x28, 0x0F, 0x96, 0xB9, 0xA3, 0xFF},
     {0x0E, 0x00, 0x0F, 0x08, 0x00}, {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0A, 0x00, 0xFF}, {}, Dac::mono},
    {0x0D, 0x63, {0x09, 0x0F, 0x00, 0x06},
     {0x2D, 0x27, 0x28, 0x90, 0x2B, 0x80, 0xBF, 0x1F, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x9C, 0x8E, 0x8F, 0x14, 0x00, 0x96, 0xB9, 0xE3, 0xFF},
     {0x01, 0x00, 0x0F, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x0F, 0xFF}, {}, Dac::cga},
    {0x0E, 0x63, {0x01, 0x0F, 0x00, 0x06},
     {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x9C, 0x8E, 0x8F, 0x28, 0x00, 0x96, 0xB9, 0xE3, 0xFF},
     {0x01, 0x00, 0x0F, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x0F, 0xFF}, {}, Dac::cga},
    {0x0F, 0xA2, {0x01, 0x0F, 0x00, 0x06},
     {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x83, 0x85, 0x5D, 0x28, 0x0F, 0x63, 0xBA, 0xE3, 0xFF},
     {0x0B, 0x00, 0x05, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x05, 0xFF}, {}, Dac::mono},
    {0x10, 0xA3, {0x01, 0x0F, 0x00, 0x06},
     {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x83, 0x85, 0x5D, 0x28, 0x0F, 0x63, 0xBA, 0xE3, 0xFF},
     {0x01, 0x00, 0x0F, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x0F, 0xFF}, EGA_PAL, Dac::ega},
    {0x11, 0xE3, {0x01, 0x0F, 0x00, 0x06},
     {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0x0B, 0x3E, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0xEA, 0x8C, 0xDF, 0x28, 0x00, 0xE7, 0x04, 0xC3, 0xFF},
     {0x01, 0x00, 0x0F, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x0F, 0xFF}, {}, Dac::ega},
    {0x12, 0xE3, {0x01, 0x0F, 0x00, 0x06},
     {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0x0B, 0x3E, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0xEA, 0x8C, 0xDF, 0x28, 0x00, 0xE7, 0x04, 0xE3, 0xFF},
     {0x01, 0x00, 0x0F, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x0F, 0xFF}, EGA_PAL, Dac::ega},
    {0x13, 0x63, {0x01, 0x0F, 0x00, 0x0E},
     {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0x41, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x9C, 0x8E, 0x8F, 0x28, 0x40, 0x96, 0xB9, 0xA3, 0xFF},
     {0x41, 0x00, 0x0F, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x05, 0x0F, 0xFF}, {}, Dac::vga256},
};

// Modes with a shared default palette are answered by number; the rest fall back to the row's own
// palette.
const uint8_t* palette_of(const ModeTable& t) {
    switch (t.mode) {
    case 0x04: return kCgaPal;
    case 0x06: return kMode6Pal;
    case 0x07: return kMonoPal;
    case 0x0D: case 0x0E: return k200Pal;
    case 0x0F: return kMode0FPal;
    case 0x11: return kMode11Pal;
    case 0x13: return kIdentity;
    default: return t.palette;
    }
}

// Which BIOS modes each board offers; aliases share a table (0/1, 2/3, 4/5).
uint8_t table_mode(uint8_t mode) {
    switch (mode) {
    case 0x00: return 0x01;
    case 0x02: return 0x03;
    case 0x05: return 0x04;
    default: return mode;
    }
}

// MCGA offers 0-6, 11h and 13h, and VGA offers 0-7 and 0Dh-13h. On an EGA the display decides: a
// mono display gets only 7 and 0Fh, any other gets 0-6 and 0Dh-10h.
bool board_has_mode(CoreKind kind, EgaDisplay display, uint8_t mode) {
    switch (kind) {
    case CoreKind::mcga: return mode <= 0x06 || mode == 0x11 || mode == 0x13;
    case CoreKind::vga: return mode <= 0x07 || (mode >= 0x0D && mode <= 0x13);
    case CoreKind::ega:
        if (display == EgaDisplay::mono) return mode == 0x07 || mode == 0x0F;
        if (mode == 0x07 || mode == 0x0F) return false;
        // A colour display cannot sync to 350 lines, but the BIOS sets mode 10h all the same.
        return mode <= 0x06 || (mode >= 0x0D && mode <= 0x10);
    }
    // Reached only by a kind outside the three cases, which then offers no mode.
    return false;
}

}  // namespace

// set_mode needs both a register row and this entry; if either is absent, the call fails before
// any register changes.
const BiosMode* find_bios_mode(uint8_t number);

// The flow is: check the board offers the mode, copy the table row into the registers, adapt
// timings for the EGA, load the DAC, then clear memory, reset the chipset and update the BIOS data
// area.
bool VgaCore::set_mode(uint8_t mode_number, bool clear) {
    if (!board_has_mode(kind_, display_, mode_number)) return false;
    // Aliases resolve to their table row, e.g. mode 0 uses row 01h and mode 5 uses row 04h;
    // find_bios_mode still gets the number asked for.
    const uint8_t t_mode = table_mode(mode_number);
    const ModeTable* t = nullptr;
    for (const ModeTable& m : kVgaModes)
        if (m.mode == t_mode) t = &m;
    const BiosMode* bios = find_bios_mode(mode_number);
    if (!t || !bios) return false;

    // A standard mode leaves no extended geometry in force; set_extended_mode sets its own after
    // this call returns.
    extended_ = ExtendedMode{};
    VgaRegisters& r = regs;
    r.misc_output = t->misc;
    r.seq[0] = 0x03;
    for (int i = 0; i < 4; ++i) r.seq[1 + i] = t->seq[i];
    r.crtc[0x11] &= 0x7F;
    for (int i = 0; i < 25; ++i) r.crtc[i] = t->crtc[i];
    for (int i = 0; i < 9; ++i) r.gc[i] = t->gc[i];
    const uint8_t* pal = palette_of(*t);
    // Attribute registers 0-15 take the palette, and 10h-14h take the row's control values next.
    for (int i = 0; i < 16; ++i) r.attr[i] = pal[i];
    for (int i = 0; i < 5; ++i) r.attr[0x10 + i] = t->attr[i];
    r.attr_flip_flop = false;
    r.dac_pixel_mask = 0xFF;

    // A copy, so the character-height adjustments below never touch the shared BIOS entry.
    BiosMode b = *bios;
    if (kind_ == CoreKind::ega) {
        // The EGA scans 200 lines for the CGA modes and 350 for text on an enhanced or
        // monochrome display; no double scanning.
        const bool text = bios->text;
        const bool lines350 = text && display_ != EgaDisplay::colour;
        // The last displayed line goes in CRTC 12h with bit 8 in CRTC 7 bit 1; bit 9 (CRTC 7 bit
        // 6) is cleared. For 349 (0x15D), 12h becomes 5Dh and bit 1 is set; for 199 (0xC7), 12h
        // becomes C7h and no overflow bit is set.
        if (t->crtc[0x12] == 0x8F) {  // a 400-line VGA timing
            const uint16_t last = lines350 ? 349 : 199;
            r.crtc[0x12] = static_cast<uint8_t>(last);
            r.crtc[0x07] = static_cast<uint8_t>((r.crtc[0x07] & ~0x42) | ((last & 0x100) ? 0x02 : 0));
            if (text) {
                r.crtc[0x09] = lines350 ? 0x0D : 0x07;
                r.crtc[0x0A] = lines350 ? 0x0B : 0x06;
                r.crtc[0x0B] = lines350 ? 0x0C : 0x07;
                b.char_height = lines350 ? 14 : 8;
            } else {
                // Only the low five bits of CRTC 9 (the scan lines per row) survive, which drops
                // the VGA's double scan.
                r.crtc[0x09] &= 0x1F;
            }
        } else {
            r.crtc[0x09] &= 0x1F;
        }
        if (t_mode == 0x07) r.crtc[0x0A] = 0x0B, r.crtc[0x0B] = 0x0C;
        else if (text) r.seq[1] |= 0x01;  // colour text uses 8-dot characters on the EGA
        // Fewer than 128 KB: sequencer register 4 loses chain/planar bits and graphics registers 5
        // and 6 gain odd/even bits, as the comment below describes.
        if (memory_.size() < 128 * 1024 && (t_mode == 0x0F || t_mode == 0x10)) {
            // With 64 KB the EGA chains planes 0/1 and 2/3 odd/even: four colours in mode 10h.
            r.seq[4] = 0x00;
            r.gc[5] |= 0x10;
            r.gc[6] |= 0x02;
        }
    } else if (bios->text) {
        // VGA and MCGA text always uses 16-line characters, whatever the BIOS entry holds.
        b.char_height = 16;
    }
    if (mode_number == 0x00 || mode_number == 0x02) r.misc_output = t->misc;

    // DAC: the block the BIOS loads for the mode, repeated over the 256 entries.
    if (kind_ != CoreKind::ega) {
        // 192 bytes hold 64 RGB triples, copied to entries 0, 64, 128 and 192.
        uint8_t block[192];
        switch (t->dac) {
        case Dac::vga256: load_dac(default_dac_256().data(), 0, 256); break;
        case Dac::ega: ega_dac_block(block); for (int k = 0; k < 4; ++k) load_dac(block, k * 64, 64); break;
        case Dac::cga: cga_dac_block(block); for (int k = 0; k < 4; ++k) load_dac(block, k * 64, 64); break;
        case Dac::mono: mono_dac_block(block); for (int k = 0; k < 4; ++k) load_dac(block, k * 64, 64); break;
        }
        // This runs after the block load; in the other order the block would overwrite these
        // sixteen entries.
        if (kind_ == CoreKind::mcga) {
            // The MCGA has no attribute controller: colour numbers index its DAC directly.
            for (int i = 0; i < 16; ++i) {
                const auto c = irgb_levels(static_cast<uint8_t>(i));
                load_dac(c.data(), i, 1);
            }
            // The CGA-style control values come from the BIOS entry rather than the table row.
            r.cga_mode_control = bios->mode_control;
            r.cga_colour_select = bios->colour_select;
        }
    }

    // Text memory is blanked lazily: blank_text_cells marks pages pending, and use_tracked_cells
    // fills them with 20h/07h on first use. Graphics memory is zeroed.
    if (clear) {
        if (bios->text) {
            blank_text_cells();
        } else {
            clear_memory();
        }
    }
    // The chipset returns to its reset state, e.g. the VESA window goes back to bank 0.
    if (chipset_) chipset_->reset();
    // The last argument is true when memory was kept, matching the keep flag of the extended path.
    write_bios_mode_data(bus_, b, crtc_port(), !clear);
    changed();
    return true;
}

// This starts from mode 13h (packed) or 12h (planar) without clearing, then overrides geometry.
// extended_ is assigned after set_mode, because set_mode empties it.
void VgaCore::set_extended_mode(const ExtendedMode& m, uint8_t bios_mode, bool keep_memory) {
    set_mode(m.packed256 ? 0x13 : 0x12, false);
    VgaRegisters& r = regs;
    extended_ = m;
    // For 600 lines, last = 599 = 0x257: CRTC 12h = 57h, bit 8 sets CRTC 7 bit 1 and bit 9 sets
    // bit 6. For 768 lines (0x2FF), 12h = FFh with both bits set.
    const uint16_t last = static_cast<uint16_t>(m.height - 1);
    r.crtc[0x12] = static_cast<uint8_t>(last);
    r.crtc[0x07] = static_cast<uint8_t>((r.crtc[0x07] & ~0x42) | ((last & 0x100) ? 0x02 : 0) | ((last & 0x200) ? 0x40 : 0));
    r.crtc[0x09] = 0x40;
    // The horizontal display end counts characters less one. Planar 800 gives 800/8-1 = 99, packed
    // 1024 gives 1024/4-1 = 255, and packed 1280 would give 319, so it is clamped to 255.
    r.crtc[0x01] = static_cast<uint8_t>(std::min(255, m.width / (m.packed256 ? 4 : 8) - 1));
    // The offset register: a 1024-byte packed stride gives 128, and a 100-byte planar stride (800
    // wide) gives 50.
    r.crtc[0x13] = static_cast<uint8_t>(m.packed256 ? m.stride_bytes / 8 : m.stride_bytes / 2);
    if (!m.packed256) {
        // Planar modes get an identity attribute map, so each colour number selects the DAC entry
        // of the same number.
        for (int i = 0; i < 16; ++i) r.attr[i] = static_cast<uint8_t>(i);
        uint8_t block[192];
        ega_dac_block(block);
        load_dac(block, 0, 16);
        // The last load wins: entries 0-15 end up with the levels of the EGA palette colours.
        for (int i = 0; i < 16; ++i) {
            const auto c = ega_levels(kEgaPalette[i]);
            load_dac(c.data(), i, 1);
        }
    }
    if (!keep_memory) clear_memory();
    BiosMode b;
    b.number = bios_mode;
    b.text = false;
    // For 800x600 this gives 100 columns and 37 rows; each is clamped to a byte.
    b.columns = static_cast<uint8_t>(std::min(255, m.width / 8));
    b.char_height = 16;
    b.rows = static_cast<uint8_t>(std::min(255, m.height / 16));
    b.page_bytes = 0;
    b.segment = 0xA000;
    write_bios_mode_data(bus_, b, crtc_port(), keep_memory);
    changed();
}

namespace {

// For example, colour 0Bh gives 03h | 10h = 13h.
uint8_t irgb_to_attr(uint8_t c) {
    // Colour number to the 200-line attribute value (intensity on bit 4).
    return static_cast<uint8_t>((c & 7) | ((c & 8) ? 0x10 : 0));
}

}  // namespace

// Palette and font calls the core answers itself.
bool VgaCore::int10(Regs& rr) {
    // The mode comes from BIOS data byte 49h without its keep-memory bit. A false return leaves
    // the call to the caller.
    VgaRegisters& r = regs;
    const uint8_t mode = bus_.read8(kBiosData + 0x49) & 0x7F;
    switch (rr.ah()) {
    // AH=0Bh sets the CGA background/border (BH=0) or the palette set (BH=1).
    case 0x0B: {
        // The MCGA keeps this in its colour select register. BH=0 replaces the low five bits; any
        // other BH sets bit 5 from BL bit 0. BIOS byte 66h mirrors it.
        if (kind_ == CoreKind::mcga) {
            uint8_t& sel = r.cga_colour_select;
            if (rr.bh() == 0) sel = static_cast<uint8_t>((sel & 0xE0) | (rr.bl() & 0x1F));
            else sel = static_cast<uint8_t>((sel & ~0x20) | ((rr.bl() & 1) ? 0x20 : 0));
            bus_.write8(kBiosData + 0x66, sel);
            changed();
            return true;
        }
        if (rr.bh() == 0) {
            const uint8_t c = rr.bl() & 0x1F;
            // The border (overscan) register always follows; text modes and mode 7 stop here.
            r.attr[0x11] = irgb_to_attr(c & 0x0F);
            if (mode < 0x04 || mode == 0x07) break;
            r.attr[0] = irgb_to_attr(c & 0x0F);
            // Modes 4/5: BL bit 4 becomes the intensity bit of entries 1-3, and their low three
            // bits stay.
            if (mode == 0x04 || mode == 0x05) {
                for (int i = 1; i < 4; ++i)
                    r.attr[i] = static_cast<uint8_t>((r.attr[i] & 0x07) | ((c & 0x10) ? 0x10 : 0));
            } else if (mode == 0x06) {
                // In the 640x200 mode this value is the foreground.
                r.attr[0] = 0;
                r.attr[1] = irgb_to_attr(c & 0x0F);
            }
            // The low five bits of BIOS byte 66h record the value, and its upper bits are kept.
            uint8_t sel = bus_.read8(kBiosData + 0x66);
            bus_.write8(kBiosData + 0x66, static_cast<uint8_t>((sel & 0xE0) | c));
        } else if (rr.bh() == 1) {
            // Entries 1-3 become 2,4,6 or 3,5,7 plus the intensity of entry 1. For example, BL=1
            // with intensity gives 13h, 15h, 17h.
            const uint8_t bright = r.attr[1] & 0x10;
            const uint8_t base = (rr.bl() & 1) ? 1 : 0;
            for (int i = 1; i < 4; ++i) r.attr[i] = static_cast<uint8_t>(i * 2 + base + bright);
            uint8_t sel = bus_.read8(kBiosData + 0x66);
            bus_.write8(kBiosData + 0x66, static_cast<uint8_t>((sel & ~0x20) | (base ? 0x20 : 0)));
        }
        changed();
        return true;
    }
    // AH=10h. Setting subfunctions break to changed(), while reading ones return at once. The
    // table address is ES:DX.
    case 0x10: {
        const uint32_t table = MemoryBus::linear(rr.es, rr.dx);
        switch (rr.al()) {
        // A register number of 16 or more is ignored.
        case 0x00: if (rr.bl() < 16) r.attr[rr.bl()] = rr.bh(); break;
        case 0x01: r.attr[0x11] = rr.bh(); break;
        case 0x02:
            for (uint32_t i = 0; i < 16; ++i) r.attr[i] = bus_.read8(table + i);
            r.attr[0x11] = bus_.read8(table + 16);
            break;
        case 0x03:
            // Sets attribute mode control bit 3 from BL bit 0, with the other bits kept.
            r.attr[0x10] = static_cast<uint8_t>((r.attr[0x10] & ~0x08) | ((rr.bl() & 1) ? 0x08 : 0));
            break;
        case 0x07: if (rr.bl() < 16) rr.set_bh(r.attr[rr.bl()]); return true;
        case 0x08: rr.set_bh(r.attr[0x11]); return true;
        case 0x09:
            for (uint32_t i = 0; i < 16; ++i) bus_.write8(table + i, r.attr[i]);
            bus_.write8(table + 16, r.attr[0x11]);
            return true;
        case 0x10: {
            // The order is red DH, green CH, blue CL; load_dac keeps six bits of each.
            const uint8_t t[3] = {rr.dh(), rr.ch(), rr.cl()};
            load_dac(t, rr.bl(), 1);
            break;
        }
        case 0x12:
            // This stops at entry 255. For example, BX=250 with CX=10 loads six entries.
            for (uint32_t i = 0; i < rr.cx && rr.bx + i < 256; ++i) {
                const uint8_t t[3] = {bus_.read8(table + i * 3), bus_.read8(table + i * 3 + 1),
                                      bus_.read8(table + i * 3 + 2)};
                load_dac(t, static_cast<int>(rr.bx + i), 1);
            }
            break;
        case 0x15:
            rr.set_dh(r.dac[rr.bl() * 3]);
            rr.set_ch(r.dac[rr.bl() * 3 + 1]);
            rr.set_cl(r.dac[rr.bl() * 3 + 2]);
            return true;
        case 0x17:
            for (uint32_t i = 0; i < rr.cx && rr.bx + i < 256; ++i)
                for (uint32_t k = 0; k < 3; ++k) bus_.write8(table + i * 3 + k, r.dac[(rr.bx + i) * 3 + k]);
            return true;
        // Other subfunctions are claimed as handled but change nothing.
        default: return true;
        }
        changed();
        return true;
    }
    case 0x11:
        // AH=11h with an 8x8 font. Any other font call, or a graphics mode, is claimed and does
        // nothing.
        if (rr.al() == 0x12 || rr.al() == 0x02 || rr.al() == 0x23) {
            // The 8x8 character set: 50 rows on the VGA's 400 lines, 43 on the EGA's 350.
            const BiosMode* bios = find_bios_mode(mode);
            if (!bios || !bios->text) return true;
            r.crtc[0x09] = static_cast<uint8_t>((r.crtc[0x09] & 0xE0) | 7);
            r.crtc[0x0A] = 0x06;
            r.crtc[0x0B] = 0x07;
            // The line count is CRTC 12h plus bit 8 from CRTC 7 bit 1 and bit 9 from bit 6, plus
            // one. VGA text gives 18Fh+1 = 400 lines (50 rows), and the EGA 350-line timing gives
            // 43.
            const uint16_t lines = static_cast<uint16_t>(
                (r.crtc[0x12] | ((r.crtc[0x07] & 0x02) << 7) | ((r.crtc[0x07] & 0x40) << 3)) + 1);
            const uint16_t rows = lines / 8;
            // BIOS bytes 84h/85h take rows less one and the character height.
            bus_.write8(kBiosData + 0x84, static_cast<uint8_t>(rows - 1));
            bus_.write8(kBiosData + 0x85, 8);
            // The page size is rounded up to 256 bytes. For example, 50x80x2 = 8000 gives 8192,
            // and 43x80x2 = 6880 gives 6912.
            bus_.write16(kBiosData + 0x4C, static_cast<uint16_t>(((rows * bios->columns * 2) + 0xFF) & ~0xFF));
            changed();
        }
        return true;
    // Other functions are left to the caller.
    default: return false;
    }
    return false;
}

}  // namespace pc::video
