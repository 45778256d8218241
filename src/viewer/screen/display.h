// Byte access to display memory and the adapter registers the drawing code programs, kept in
// one place so that every routine of the screen folder reaches the hardware the same way.
#pragma once
#include <cstdint>

#include "viewer/program.h"

namespace tavro::display {

constexpr uint16_t kSequencer = 0x3C4;         // index 2: map mask
constexpr uint16_t kGraphics = 0x3CE;          // 0 set/reset, 1 enable set/reset, 3 function, 4 read map
constexpr uint16_t kMonoCrtc = 0x3B4;
constexpr uint16_t kColourCrtc = 0x3D4;

constexpr uint8_t kMapMask = 0x02;
constexpr uint8_t kSetReset = 0x00;
constexpr uint8_t kEnableSetReset = 0x01;
constexpr uint8_t kFunction = 0x03;
constexpr uint8_t kReadMap = 0x04;

constexpr uint8_t kFunctionReplace = 0x00;
constexpr uint8_t kFunctionAnd = 0x08;
constexpr uint8_t kFunctionOr = 0x10;
constexpr uint8_t kFunctionXor = 0x18;

// Index in the low byte, value in the high byte: the index and the data register in one go.
inline void set_register(Program& p, uint16_t port, uint8_t index, uint8_t value) {
    p.pc.out16(port, static_cast<uint16_t>(index | (value << 8)));
}

inline void set_map_mask(Program& p, uint8_t mask) { set_register(p, kSequencer, kMapMask, mask); }
inline void set_read_map(Program& p, uint8_t plane) { set_register(p, kGraphics, kReadMap, plane); }

inline uint8_t read(Program& p, uint16_t offset) {
    return p.pc.peek8(p.mode.current.screen_segment, offset);
}
inline void write(Program& p, uint16_t offset, uint8_t value) {
    p.pc.poke8(p.mode.current.screen_segment, offset, value);
}
// Replaces the byte, or XORs into it when the raster operation asks for that.
inline void put(Program& p, uint16_t offset, uint8_t value, bool xor_op) {
    if (xor_op) value = static_cast<uint8_t>(value ^ read(p, offset));
    write(p, offset, value);
}

// Bulk moves inside one bank: offset + count never passes the end of the 64 KB window.
inline void copy_to(Program& p, uint16_t offset, const uint8_t* source, uint32_t count) {
    p.pc.poke_block(p.mode.current.screen_segment, offset, source, count);
}
inline void copy_from(Program& p, uint16_t offset, uint8_t* destination, uint32_t count) {
    p.pc.peek_block(p.mode.current.screen_segment, offset, destination, count);
}
inline void fill(Program& p, uint16_t offset, uint8_t value, uint32_t count) {
    const uint16_t segment = p.mode.current.screen_segment;
    for (uint32_t i = 0; i < count; ++i) p.pc.poke8(segment, static_cast<uint16_t>(offset + i), value);
}

}  // namespace tavro::display
