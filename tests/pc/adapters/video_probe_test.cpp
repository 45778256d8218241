// What each machine profile answers to the display probes a detection routine makes.
#include <gtest/gtest.h>

#include <string>

#include "video_test_util.h"

namespace {

// Memory echo: a word written at seg:0000 reads back (twice, with different patterns).
bool memory_echoes(VideoRig& rig, uint16_t seg) {
    // MemoryBus::linear turns segment:offset into a flat address, so B800:0000 becomes 0xB8000.
    const uint32_t a = pc::MemoryBus::linear(seg, 0);
    // The old word is put back afterwards, so probing leaves memory as found. 0x1234 and 0xEDCB
    // are bitwise complements, so every bit of the word is seen both set and clear.
    const uint16_t saved = rig.bus.read16(a);
    rig.bus.write16(a, 0x1234);
    const bool first = rig.bus.read16(a) == 0x1234;
    rig.bus.write16(a, 0xEDCB);
    const bool second = rig.bus.read16(a) == 0xEDCB;
    rig.bus.write16(a, saved);
    return first && second;
}

// CRT controller echo: cursor location low takes 0x5A and gives it back.
bool crtc_echoes(VideoRig& rig, uint16_t port) {
    // Index 0x0F goes to the index port and the data register sits at port + 1. The old value is
    // read first and written back after the test, whatever the outcome.
    rig.ports.out8(port, 0x0F);
    const uint8_t kept = rig.ports.in8(static_cast<uint16_t>(port + 1));
    rig.ports.out8(static_cast<uint16_t>(port + 1), 0x5A);
    const uint8_t back = rig.ports.in8(static_cast<uint16_t>(port + 1));
    rig.ports.out8(static_cast<uint16_t>(port + 1), kept);
    return back == 0x5A;
}

// Reads 3BAh up to 101 times and returns true at the first change of bit 7; a bit that never moves
// gives false.
bool status_bit7_toggles(VideoRig& rig) {
    const uint8_t first = rig.ports.in8(0x3BA) & 0x80;
    for (int i = 0; i < 100; ++i)
        if ((rig.ports.in8(0x3BA) & 0x80) != first) return true;
    return false;
}

// Two addresses 16 KB apart at B800 are distinct memory.
bool colour_32k(VideoRig& rig) {
    // The two words are 0xB8000 and 0xBC000. hi is written before lo, so if the two addresses
    // reach the same memory, hi reads back 0xEDCB and the result is false.
    const uint32_t lo = pc::MemoryBus::linear(0xB800, 0), hi = pc::MemoryBus::linear(0xB800, 0x4000);
    rig.bus.write16(hi, 0x1234);
    rig.bus.write16(lo, 0xEDCB);
    return rig.bus.read16(hi) == 0x1234;
}

// Compares byte by byte from linear and stops at the first mismatch; an empty string matches
// anywhere.
bool rom_has(VideoRig& rig, uint32_t linear, const std::string& s) {
    for (size_t i = 0; i < s.size(); ++i)
        if (rig.bus.read8(static_cast<uint32_t>(linear + i)) != static_cast<uint8_t>(s[i])) return false;
    return true;
}

// Scans every start address from 0xF8000 to 0xFFFFA, so the five bytes never reach past 0xFFFFE.
bool tandy_in_rom(VideoRig& rig) {
    for (uint32_t a = 0xF8000; a < 0x100000 - 5; ++a)
        if (rom_has(rig, a, "Tandy")) return true;
    return false;
}

// The expected answer of one profile to each probe in the test; fields for EGA ROM data, the
// Hercules status or the BIOS calls are checked only when the matching flag says the probe
// applies.
struct ProbeCase {
    const char* profile;
    // The model byte read at F000:FFFE.
    uint8_t model;
    bool colour, mono;        // memory + CRTC echo at B800/3D4, B000/3B4
    bool ega_rom;             // save pointer set and "IB" at C000:001E
    uint8_t info87_bit1;      // monochrome display on the EGA
    uint8_t info87_memory;    // bits 5-6
    uint8_t switches;         // low nibble of 0040:0088
    bool hercules, incolor;   // status bit 7 toggles; id bits 0x50
    bool answers_1b;          // functionality call
    uint8_t func_byte1, func_byte2;
    bool answers_1a;
    uint8_t display_code;     // BL of 1A00h
    bool toshiba, tandy, c32k;
};

constexpr ProbeCase kCases[] = {
    // profile     model colour mono  egarom b1 mem   sw   herc   inc    1b    by1   by2   1a     bl    tosh   tandy  32k
    {"vesa",       0xFC, true,  false, true,  0, 0x60, 9,   false, false, true, 0xE0, 0x0F, true,  0x08, false, false, true},
    {"vga",        0xFC, true,  false, true,  0, 0x60, 9,   false, false, true, 0xE0, 0x0F, true,  0x08, false, false, true},
    {"mcga",       0xFA, true,  false, false, 0, 0,    0,   false, false, true, 0x00, 0x0A, true,  0x0C, false, false, true},
    {"ega",        0xFC, true,  false, true,  0, 0x60, 9,   false, false, false, 0,   0,    false, 0,    false, false, true},
    {"ega64",      0xFC, true,  false, true,  0, 0x00, 9,   false, false, false, 0,   0,    false, 0,    false, false, true},
    {"ega-cd",     0xFC, true,  false, true,  0, 0x60, 8,   false, false, false, 0,   0,    false, 0,    false, false, true},
    {"ega-mono",   0xFC, false, true,  true,  1, 0x60, 0xB, false, false, false, 0,   0,    false, 0,    false, false, false},
    {"cga",        0xFC, true,  false, false, 0, 0,    0,   false, false, false, 0,   0,    false, 0,    false, false, false},
    {"mda",        0xFC, false, true,  false, 0, 0,    0,   false, false, false, 0,   0,    false, 0,    false, false, false},
    {"hercules",   0xFC, false, true,  false, 0, 0,    0,   true,  false, false, 0,   0,    false, 0,    false, false, false},
    {"incolor",    0xFC, false, true,  false, 0, 0,    0,   true,  true,  false, 0,   0,    false, 0,    false, false, false},
    {"pcjr",       0xFD, true,  false, false, 0, 0,    0,   false, false, false, 0,   0,    false, 0,    false, false, false},
    {"tandy",      0xFF, true,  false, false, 0, 0,    0,   false, false, false, 0,   0,    false, 0,    false, true,  false},
    {"att",        0xFC, true,  false, false, 0, 0,    0,   false, false, false, 0,   0,    false, 0,    false, false, true},
    {"toshiba",    0xFC, true,  false, false, 0, 0,    0,   false, false, false, 0,   0,    false, 0,    true,  false, true},
};

TEST(VideoProbes, EveryProfileAnswersAsItsHardware) {
    for (const ProbeCase& c : kCases) {
        SCOPED_TRACE(c.profile);
        VideoRig rig(c.profile);
        EXPECT_EQ(rig.peek(0xF000, 0xFFFE), c.model);
        // Both the memory echo and the CRTC echo are needed. Because of &&, the CRTC is not
        // touched when the memory echo fails.
        EXPECT_EQ(memory_echoes(rig, 0xB800) && crtc_echoes(rig, 0x3D4), c.colour);
        EXPECT_EQ(memory_echoes(rig, 0xB000) && crtc_echoes(rig, 0x3B4), c.mono);
        // Either word of the save pointer at 0040:00A8 being non-zero counts as set, and the ROM
        // word must also match.
        const bool ega_rom = (rig.bda16(0xA8) | rig.bda16(0xAA)) != 0 && rig.bus.read16(0xC001E) == 0x4249;
        EXPECT_EQ(ega_rom, c.ega_rom);
        if (c.ega_rom) {
            EXPECT_EQ((rig.bda(0x87) >> 1) & 1, c.info87_bit1);
            EXPECT_EQ(rig.bda(0x87) & 0x60, c.info87_memory);
            EXPECT_EQ(rig.bda(0x88) & 0x0F, c.switches);
        }
        // The status toggle is probed only on monochrome boards, and the id bits only where it
        // toggles.
        if (c.mono) {
            EXPECT_EQ(status_bit7_toggles(rig), c.hercules);
            if (c.hercules) {
                EXPECT_EQ((rig.ports.in8(0x3BA) & 0x70) == 0x50, c.incolor);
            }
        }
        // AX=1B00h with ES:DI = 2000:0100, a buffer at linear 0x20100. The call counts as answered
        // only when AL comes back as 0x1B.
        pc::Regs r;
        r.ax = 0x1B00;
        r.es = 0x2000;
        r.di = 0x0100;
        rig.video->int10(r);
        EXPECT_EQ(r.al() == 0x1B, c.answers_1b);
        if (c.answers_1b) {
            // The buffer starts with a far pointer, offset at 0x20100 and segment at 0x20102.
            // Bytes 1 and 2 of the table it points to are checked.
            const uint32_t table = pc::MemoryBus::linear(rig.bus.read16(0x20102), rig.bus.read16(0x20100));
            EXPECT_EQ(rig.bus.read8(table + 1), c.func_byte1);
            EXPECT_EQ(rig.bus.read8(table + 2), c.func_byte2);
        }
        // The display combination call counts as answered when AL returns 0x1A; BL then holds the
        // active display code.
        const pc::Regs d = rig.int10(0x1A00);
        EXPECT_EQ(d.al() == 0x1A, c.answers_1a);
        if (c.answers_1a) {
            EXPECT_EQ(d.bl(), c.display_code);
            EXPECT_EQ(d.bh(), 0);
        }
        EXPECT_EQ(rig.peek(0xFE00, 0) == 'T' && rom_has(rig, 0xFE001, "5100"), c.toshiba);
        EXPECT_EQ(tandy_in_rom(rig), c.tandy);
        // colour_32k writes into B800 memory, so it runs only where colour memory exists.
        if (c.colour) {
            EXPECT_EQ(colour_32k(rig), c.c32k);
        }
    }
}

// The second argument fills BX, so BL = 0x10 selects the EGA information call. A board without an
// EGA BIOS leaves BL at 0x10, while an EGA board returns BH = display type, BL = memory size and
// CL = switch setting.
TEST(VideoProbes, EgaInformationCallOnlyOnEgaClassBoards) {
    VideoRig ega("ega64");
    pc::Regs r = ega.int10(0x1200, 0x0010);
    EXPECT_EQ(r.bh(), 0);  // colour
    EXPECT_EQ(r.bl(), 0);  // 64 KB
    EXPECT_EQ(r.cl(), 9);
    VideoRig mono("ega-mono");
    EXPECT_EQ(mono.int10(0x1200, 0x0010).bh(), 1);
    VideoRig cga("cga");
    EXPECT_EQ(cga.int10(0x1200, 0x0010).bl(), 0x10);  // untouched: no EGA BIOS
}

// Checks BDA 0x49 (mode), 0x63 (CRTC port, monochrome boards only) and bits 4-5 of the equipment
// word at 0x10: 0x30 means 80x25 monochrome, 0x20 means 80x25 colour.
TEST(VideoProbes, StartDisplayFollowsTheProfile) {
    for (const char* name : {"mda", "hercules", "incolor", "ega-mono"}) {
        VideoRig rig(name);
        EXPECT_EQ(rig.bda(0x49), 7) << name;
        EXPECT_EQ(rig.bda16(0x63), 0x3B4) << name;
        EXPECT_EQ(rig.bda(0x10) & 0x30, 0x30) << name;
    }
    for (const char* name : {"vesa", "ega", "cga", "pcjr", "att"}) {
        VideoRig rig(name);
        EXPECT_EQ(rig.bda(0x49), 3) << name;
        EXPECT_EQ(rig.bda(0x10) & 0x30, 0x20) << name;
    }
}

}  // namespace
