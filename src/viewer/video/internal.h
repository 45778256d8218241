// Helpers shared by the video subsystem's own files.
#pragma once
#include <cstdint>

#include "viewer/program.h"

namespace tavro::video_detail {

constexpr uint16_t kBiosData = 0x0040;

// The plane kind of a graphics letter 'A'..'Z' (text letters use 0).
uint8_t plane_kind_of(uint16_t letter);

// A word write to an index port: the index in the low byte, the value in the high byte.
inline void write_indexed(Program& p, uint16_t port, uint8_t index, uint8_t value) {
    p.pc.out16(port, static_cast<uint16_t>(index | (value << 8)));
}

inline uint8_t read_indexed(Program& p, uint16_t port, uint8_t index) {
    p.pc.out8(port, index);
    return p.pc.in8(static_cast<uint16_t>(port + 1));
}

inline void bios_call(Program& p, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    pc::Regs r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    p.pc.int10(r);
}

// The bank routine of the chipset that the booleans name (nullptr: the empty routine).
BankRoutine bank_routine_for(const ChipsetInfo& c);

// Reads status_port until the retrace bit 0x08 is clear and then until it is set, bounded so that
// a status port that never changes cannot hang the program.
void wait_retrace_start(Program& p);

}  // namespace tavro::video_detail
