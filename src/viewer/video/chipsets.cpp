// S-VGA chipset detection and bank switching.
//
// detect_chipset probes once, in a fixed order (VESA BIOS first, so a board that has one is
// treated through it whatever its chip), and installs the chipset's routine behind bank_switch.
// Each routine turns a bank number into the writes of that chipset's bank registers; the screen
// code compares with current_bank and switches only when the bank differs.
#include <cstring>

#include "viewer/program.h"
#include "viewer/video/internal.h"
#include "viewer/video/video.h"

namespace tavro {

using namespace video_detail;

namespace {

// The register behind these two ports is read through 0x3CC and written through 0x3C2, so
// set_misc_bit5 needs both constants.
constexpr uint16_t kMiscRead = 0x3CC;
constexpr uint16_t kMiscWrite = 0x3C2;

// A read-modify-write of bit 5 only: the other seven bits read back are written out unchanged.
// Several bank routines store one bit of the bank number here.
void set_misc_bit5(Program& p, bool on) {
    uint8_t misc = p.pc.in8(kMiscRead) & ~0x20;
    if (on) misc |= 0x20;
    p.pc.out8(kMiscWrite, misc);
}

// The bank goes in DX and BX stays zero; the BIOS makes the register writes, so this routine needs
// no knowledge of the chip.
void vesa_bank(Program& p, uint16_t n) { bios_call(p, 0x4F05, 0, 0, n); }  // window A, set position

// Index 0xB2 is read first so that the bits kept by the 0xE1 mask survive, and the bank lands in
// bits 1-4 as n*2. Example: n=3 and a read of 0xFF give 0xE1|0x06 = 0xE7.
void ati_bank(Program& p, uint16_t n) {
    p.pc.out8(0x1CE, 0xB2);
    const uint8_t v = p.pc.in8(0x1CF);
    write_indexed(p, 0x1CE, 0xB2, static_cast<uint8_t>((v & 0xE1) | ((n * 2) & 0xFF)));
}

// The bank is split in two: bit 0 goes into bit 7 of index 0x08 (written straight to 0x3C5, since
// read_indexed left that index selected), and bit 1 goes inverted into bit 5 of the 0x3CC
// register. Example: n=1 sets both bits, and n=2 clears both.
void everex_bank(Program& p, uint16_t n) {
    uint8_t v = read_indexed(p, 0x3C4, 0x08) & 0x7F;
    if (n & 1) v |= 0x80;
    p.pc.out8(0x3C5, v);
    set_misc_bit5(p, (n & 2) == 0);
}

// Ignores its argument and takes the bank from current_bank, which bank_switch stores before
// calling it. The bank is written XOR 0x02, so bank 0 writes 2, bank 2 writes 0 and bank 3 writes
// 1.
void trident_bank(Program& p, uint16_t) {
    const uint8_t misc = read_indexed(p, 0x3CE, 0x06);
    p.pc.out8(0x3CF, static_cast<uint8_t>(misc | 0x04));
    read_indexed(p, 0x3C4, 0x0B);  // switches the chip to its new register set
    write_indexed(p, 0x3C4, 0x0E, static_cast<uint8_t>(p.video.current_bank ^ 0x02));
}

void video7_bank(Program& p, uint16_t n) {
    const uint8_t m = n & 0x0F;
    write_indexed(p, 0x3C4, 0x06, 0xEA);  // extensions unlocked
    write_indexed(p, 0x3C4, 0xF9, m & 1);
    const uint8_t old = read_indexed(p, 0x3C4, 0xF6);
    p.pc.out8(0x3C5, static_cast<uint8_t>((old & 0xF0) | (m & 0x0C) | ((m & 0x0C) >> 2)));
    set_misc_bit5(p, (m & 2) != 0);
}

// Like trident_bank, it reads current_bank rather than its argument. Index 0x0F gets 0x05 before
// index 0x09 takes the bank, which is the same pair of writes the probe makes before its bank
// test.
void paradise_bank(Program& p, uint16_t) {
    write_indexed(p, 0x3CE, 0x0F, 0x05);
    write_indexed(p, 0x3CE, 0x09, static_cast<uint8_t>(p.video.current_bank));
}

// The three word writes come before the bank write, in this order. The bank goes to index 0x10 as
// n*4, truncated to 8 bits, so n=3 writes 12 and n=64 wraps to 0.
void chips_bank(Program& p, uint16_t n) {
    p.pc.out16(0x46E8, 0x1E);
    p.pc.out16(0x103, 0x80);
    p.pc.out16(0x46E8, 0x0E);
    write_indexed(p, 0x3D6, 0x10, static_cast<uint8_t>(n * 4));
}

// The low three bits appear twice in one byte, in bits 0-2 and bits 3-5, with bit 6 set. Example:
// n=5 gives 0x40|0x05|0x28 = 0x6D.
void et3000_bank(Program& p, uint16_t n) {
    const uint8_t b = n & 7;
    p.pc.out8(0x3CD, static_cast<uint8_t>(0x40 | b | (b * 8)));
}

// The two key writes precede every bank write, not only the write made at detection. The low four
// bits are copied into both nibbles, so n=6 writes 0x66 and n=17 writes 0x11.
void et4000_bank(Program& p, uint16_t n) {
    p.pc.out8(0x3BF, 0x03);  // the ET4000 key
    p.pc.out8(0x3D8, 0xA0);
    p.pc.out8(0x3CD, static_cast<uint8_t>((n & 0x0F) * 0x11));
}

// Bit 0 of the bank goes to bit 5 of the 0x3CC register. The rest, n>>1, is merged into the low
// three bits of a byte read from 0x3D0 and then written as the high byte of a word at 0x3CF.
// Example: n=5 and a read of 0xFF set bit 5 and write 0xFA00.
void ahead_a_bank(Program& p, uint16_t n) {
    write_indexed(p, 0x3CE, 0x0F, 0x20);
    set_misc_bit5(p, (n & 1) != 0);
    p.pc.out8(0x3CF, 0);
    const uint8_t v = p.pc.in8(0x3D0);
    p.pc.out16(0x3CF, static_cast<uint16_t>(((v & 0xF8) | ((n >> 1) & 0xFF)) << 8));
}

// The bank fills both nibbles of index 0x0D through n*16|n, so n=3 gives 0x33.
void ahead_b_bank(Program& p, uint16_t n) {
    write_indexed(p, 0x3CE, 0x0F, 0x20);
    write_indexed(p, 0x3CE, 0x0D, static_cast<uint8_t>((n * 16) | n));
}

// The same nibble copy as et4000_bank, but at 0x3DF and with no key writes: n=2 writes 0x22.
void oak_bank(Program& p, uint16_t n) { p.pc.out8(0x3DF, static_cast<uint8_t>((n & 0x0F) * 0x11)); }

// This selector writes only index 0x09, because the probe has already written index 0x0F before it
// calls bank_test.
void paradise_test_select(Program& p, uint8_t bank) { write_indexed(p, 0x3CE, 0x09, bank); }

// Banks 1 and 0 each keep their own byte at B800:0000 when selected through `select`.
bool bank_test_pattern(Program& p, void (*select)(Program&, uint8_t), uint16_t pattern) {
    // Bank 1 gets the low byte and bank 0 gets the high byte. If both selections reached the same
    // memory, the second write would overwrite the first, and the read-back through bank 1 would
    // fail. Example: 0x1234 puts 0x34 in bank 1 and 0x12 in bank 0.
    const uint8_t low = static_cast<uint8_t>(pattern);
    const uint8_t high = static_cast<uint8_t>(pattern >> 8);
    select(p, 1);
    const uint8_t saved1 = p.pc.peek8(0xB800, 0);
    p.pc.poke8(0xB800, 0, low);
    select(p, 0);
    const uint8_t saved0 = p.pc.peek8(0xB800, 0);
    p.pc.poke8(0xB800, 0, high);
    select(p, 1);
    const bool ok1 = p.pc.peek8(0xB800, 0) == low;
    select(p, 0);
    const bool ok0 = p.pc.peek8(0xB800, 0) == high;
    // Bank 0 gets its saved byte back, then bank 1 gets its own, and bank 0 is left selected
    // whatever the result.
    p.pc.poke8(0xB800, 0, saved0);
    select(p, 1);
    p.pc.poke8(0xB800, 0, saved1);
    select(p, 0);
    return ok1 && ok0;
}

// Both rounds always run, and both patterns must pass.
bool bank_test(Program& p, void (*select)(Program&, uint8_t)) {
    const bool first = bank_test_pattern(p, select, 0x1234);
    const bool second = bank_test_pattern(p, select, 0x4321);
    return first && second;
}

uint8_t crtc_read(Program& p, uint8_t index) { return read_indexed(p, 0x3D4, index); }
void crtc_write(Program& p, uint8_t index, uint8_t value) { write_indexed(p, 0x3D4, index, value); }

// Index 0x0C of the CRT controller is saved and zeroed first and restored on every path. The value
// of index 0x1F, written nibble-swapped to index 0x06 at 0x3C4, must read back as 0; the unswapped
// value must then read back as 1. Example: r=0xA5 writes 0x5A and expects 0, then writes 0xA5 and
// expects 1.
bool probe_cirrus(Program& p) {
    const uint8_t saved = crtc_read(p, 0x0C);
    crtc_write(p, 0x0C, 0);
    const uint8_t r = crtc_read(p, 0x1F);
    const uint8_t swapped = static_cast<uint8_t>((r << 4) | (r >> 4));
    write_indexed(p, 0x3C4, 0x06, swapped);
    bool found = false;
    if (read_indexed(p, 0x3C4, 0x06) == 0) {
        write_indexed(p, 0x3C4, 0x06, r);
        found = read_indexed(p, 0x3C4, 0x06) == 1;
    }
    crtc_write(p, 0x0C, saved);
    return found;
}

}  // namespace

// The first true flag wins. probe_chipset sets two flags together in two cases, everex with
// trident and et3000 with et4000, and trident and et4000 are tested before their partners.
BankRoutine video_detail::bank_routine_for(const ChipsetInfo& c) {
    if (c.vesa) return vesa_bank;
    if (c.ati) return ati_bank;
    if (c.trident) return trident_bank;  // also an Everex board built on a Trident chip
    if (c.everex) return everex_bank;
    if (c.video7) return video7_bank;
    if (c.paradise) return paradise_bank;
    if (c.chips_tech) return chips_bank;
    if (c.et4000) return et4000_bank;
    if (c.et3000) return et3000_bank;
    if (c.ahead_a) return ahead_a_bank;
    if (c.ahead_b) return ahead_b_bank;
    if (c.oak) return oak_bank;
    return nullptr;  // none, or Cirrus
}

namespace {

// Sets the first chipset that answers its probe, and big_memory.
void probe_chipset(Program& p) {
    // Each probe returns as soon as it identifies a board, so the later probes never run and their
    // flags stay false from the reset in detect_chipset. big_memory is set only by the probe that
    // matched; the cirrus probe never sets it.
    ChipsetInfo& c = p.video.chipset;
    pc::Machine& m = p.pc;

    {
        // The VESA information block goes to the scratch area; only the answer counts.
        std::memset(p.near_ptr(StaticData::kScratch, 256), 0, 256);
        pc::Regs r;
        r.ax = 0x4F00;
        r.es = p.seg.data;
        r.di = StaticData::kScratch;
        m.int10(r);
        // Only 0x004F in AX counts as an answer; any other value falls through to the next probe.
        if (r.ax == 0x004F) {
            c.vesa = true;
            c.big_memory = true;
            return;
        }
    }

    // Interrupts are off between the index write and the data read, so nothing else can reselect
    // the index in between. Bit 5 of index 0xBB gives big_memory.
    if (m.peek16(0xC000, 0x40) == 0x3133) {  // "31"
        c.ati = true;
        m.disable_interrupts();
        m.out8(0x1CE, 0xBB);
        c.big_memory = (m.in8(0x1CF) & 0x20) != 0;
        m.enable_interrupts();
        return;
    }

    {
        pc::Regs r;
        r.ax = 0x7000;
        r.bx = 0;
        m.int10(r);
        // AL must come back as 0x70. The top two bits of CH give big_memory, and two chip values
        // in DX, with the low nibble dropped, set trident as well as everex.
        if (r.al() == 0x70) {
            c.everex = true;
            c.big_memory = (r.ch() & 0xC0) != 0;
            const uint16_t chip = r.dx & 0xFFF0;
            if (chip == 0x6780 || chip == 0x2360) {
                c.trident = true;
            }
            return;
        }
    }

    {
        // Values 2 through 15 from index 0x0B count as found; any other value falls through.
        const uint8_t v = read_indexed(p, 0x3C4, 0x0B);
        if (v >= 2 && v <= 15) {
            c.trident = true;
            c.big_memory = true;
            return;
        }
    }

    {
        pc::Regs r;
        r.ax = 0x6F00;
        r.bx = 0;
        m.int10(r);
        // Only 0x5637 in BX counts as found. Function 0x6F07 then gives big_memory when AH, with
        // bit 7 dropped, is above 1.
        if (r.bx == 0x5637) {
            c.video7 = true;
            pc::Regs q;
            q.ax = 0x6F07;
            m.int10(q);
            c.big_memory = (q.ah() & 0x7F) > 1;
            return;
        }
    }

    if (probe_cirrus(p)) {
        c.cirrus = true;  // its modes need no bank switching here
        return;
    }

    // Index 0x09 must read 0 before the bank test, and index 0x0F gets 0x05 first, the same write
    // that paradise_bank makes.
    if (read_indexed(p, 0x3CE, 0x09) == 0) {
        write_indexed(p, 0x3CE, 0x0F, 0x05);
        if (bank_test(p, paradise_test_select)) {
            c.paradise = true;
            c.big_memory = true;
            return;
        }
    }

    {
        pc::Regs r;
        r.ax = 0x5F00;
        r.bx = 0;
        m.int10(r);
        // AL must echo 0x5F; a BH of 1 or more gives big_memory.
        if (r.al() == 0x5F) {
            c.chips_tech = true;
            c.big_memory = r.bh() >= 1;
            return;
        }
    }

    {
        // Bits 0-3 of index 0x33 must keep both 0x0A and 0x05. Only then is the saved value
        // restored and the two key writes sent.
        bool et4000_register = false;
        const uint8_t saved = crtc_read(p, 0x33);
        crtc_write(p, 0x33, 0x0A);
        if ((crtc_read(p, 0x33) & 0x0F) == 0x0A) {
            crtc_write(p, 0x33, 0x05);
            if ((crtc_read(p, 0x33) & 0x0F) == 0x05) {
                crtc_write(p, 0x33, saved);
                et4000_register = true;
                m.out8(0x3BF, 0x03);
                m.out8(0x3D8, 0xA0);
            }
        }
        // Port 0x3CD must keep both 0xAA and 0x55. A board that passes gets et3000, and also
        // et4000 when the index 0x33 test passed. A board that fails gets neither flag, whatever
        // the index 0x33 result.
        const uint8_t saved_segment = m.in8(0x3CD);
        m.out8(0x3CD, 0xAA);
        const bool first = m.in8(0x3CD) == 0xAA;
        m.out8(0x3CD, 0x55);
        const bool second = m.in8(0x3CD) == 0x55;
        if (first && second) {
            m.out8(0x3CD, saved_segment);
            c.et3000 = true;
            c.big_memory = true;
            if (et4000_register) {
                c.et4000 = true;
            }
            return;
        }
    }

    {
        // Reading back 0x21 sets ahead_b and 0x20 sets ahead_a; anything else falls through.
        write_indexed(p, 0x3CE, 0x0F, 0x20);
        const uint8_t v = m.in8(0x3CF);
        if (v == 0x21 || v == 0x20) {
            if (v == 0x21) {
                c.ahead_b = true;
            } else {
                c.ahead_a = true;
            }
            c.big_memory = true;
            return;
        }
    }

    // The top three bits of 0x3DE must be 011. This is the last probe, so a board that fails it
    // leaves every chipset flag false.
    if ((m.in8(0x3DE) & 0xE0) == 0x60) {
        c.oak = true;
        m.out8(0x3DE, 0x0D);
        c.big_memory = (m.in8(0x3DF) & 0x80) != 0;
    }
}

}  // namespace

// detected stays true after the first call, so later calls keep the first result. The struct is
// reset before probing, so no earlier flag leaks in, and current_bank starts at 0.
void detect_chipset(Program& p) {
    ChipsetInfo& c = p.video.chipset;
    if (c.detected) return;
    c = ChipsetInfo{};
    c.detected = true;
    p.video.current_bank = 0;
    probe_chipset(p);
    c.bank_routine = bank_routine_for(c);
}

void bank_switch(Program& p, uint16_t bank) {
    p.pc.disable_interrupts();
    // current_bank is stored before the routine runs, because trident_bank and paradise_bank read
    // it instead of their argument. With no routine, only current_bank changes.
    p.video.current_bank = bank;
    if (p.video.chipset.bank_routine != nullptr) p.video.chipset.bank_routine(p, bank);
    p.pc.enable_interrupts();
}

}  // namespace tavro
