// The GIF LZW encoder: a closed hash of 5,003 slots, pixels read from the picture's planes top
// row first, codes packed into 253/254-byte sub-blocks gathered in about 8 KB before
// each write.
#pragma once
#include <cstdint>

namespace tavro {

struct Program;

constexpr uint16_t kLzwHashSlots = 5003;
constexpr uint16_t kLzwOutputBytes = 8191;
constexpr uint16_t kLzwFlushBytes = 7931;
constexpr uint16_t kLzwWorkBytes = 33247;  // hash slots, recent strings, output buffer

// Writes everything from the first data sub-block to the zero-length sub-block. Returns 0,
// 1 (a write failed) or 3 (the work area could not be had; nothing is written then).
int16_t lzw_encode(Program& p, uint8_t minimum_code_size, uint16_t file, uint16_t picture);

}  // namespace tavro
