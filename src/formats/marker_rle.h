// The marker run-length blocks of PIC files (also found in BSAVE and CLP files).
//
// Block: length T (16-bit, header included), unpacked length U (16-bit), marker M, then items:
// a byte other than M stands for itself; M, c, v for c (1-255) copies of v; M, 0, c (16-bit), v
// for c copies of v.
//
// Shared file: the decoder's declarations belong beside the encoder's below.
#pragma once
#include <cstdint>

namespace tavro {

// Encoder. Packs `count` source bytes into one block at `destination` and returns its length T.
// The marker is the least frequent byte of the source (the lowest such value on a tie). The
// destination must hold marker_block_bound(count) bytes.
uint16_t pack_marker_block(const uint8_t* source, uint8_t* destination, uint16_t count);
constexpr uint32_t marker_block_bound(uint16_t count) { return count + count / 64u + 16u; }

}  // namespace tavro
