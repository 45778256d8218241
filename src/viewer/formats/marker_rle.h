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

// Decoder. Items are expanded from `input` into `output`; the stream stops at the end of either,
// so no item, however long its count, reaches past them. A run cut by the end of the output
// carries on into the next `fill` (the CLP stream goes on at the start of the next plane).
struct MarkerStream {
    const uint8_t* input = nullptr;
    uint32_t input_length = 0;
    uint32_t position = 0;
    uint8_t marker = 0;
    uint32_t run_left = 0;
    uint8_t run_value = 0;

    // Writes up to `count` bytes; returns how many the items gave (fewer when the input ran out).
    uint32_t fill(uint8_t* output, uint32_t count);
};

// Expands one whole block (header included, `block_length` bytes available at `block`) into
// at most `room` bytes at `destination`; returns the block's declared unpacked length U.
uint16_t unpack_marker_block(const uint8_t* block, uint32_t block_length, uint8_t* destination, uint32_t room);

}  // namespace tavro
