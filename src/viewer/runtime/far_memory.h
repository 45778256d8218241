// "External memory": far blocks carved from the DOS memory arena, which the program walks itself.
#pragma once
#include <cstdint>

namespace tavro {

struct Program;

struct FarMemory {
    uint16_t arena_start = 0;  // header segment every walk begins at; 0 until the first allocation
    uint16_t high_water = 0;   // highest block end reached; 0 until the first allocation
};

uint16_t far_alloc(Program& p, uint16_t paragraphs);
uint16_t far_alloc_or_exit(Program& p, uint16_t paragraphs);
uint16_t far_alloc_bytes(Program& p, uint16_t bytes);
uint16_t far_alloc_bytes_or_exit(Program& p, uint16_t bytes);
uint16_t far_free(Program& p, uint16_t segment);
void far_free_and_clear(Program& p, uint16_t& variable);
uint16_t far_realloc(Program& p, uint16_t segment, uint16_t paragraphs);
uint16_t far_realloc_or_exit(Program& p, uint16_t segment, uint16_t paragraphs);
uint16_t far_compact(Program& p, uint16_t segment);
uint16_t largest_far_free(Program& p);
void copy_paragraphs(Program& p, uint16_t from, uint16_t to, uint16_t paragraphs);
void copy_far_to_near(Program& p, uint16_t segment, uint16_t offset, uint16_t near_destination, uint16_t count);
void copy_near_to_far(Program& p, uint16_t segment, uint16_t offset, uint16_t near_source, uint16_t count);

// Host view of `length` bytes at `offset` (32-bit, may pass 64 KB) inside the far block whose
// data starts at `segment`. Returns nullptr unless the whole range lies inside that block as
// its memory control block sizes it: bulk code in the readers and writers goes through here so
// that no file can make it step outside the block.
uint8_t* far_ptr(Program& p, uint16_t segment, uint32_t offset, uint32_t length);

}  // namespace tavro
