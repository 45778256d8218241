// "Internal memory": the first-fit near heap in the data segment, and the fatal exits.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>

namespace tavro {

struct Program;

constexpr uint16_t kStackReserve = 512;

struct NearHeap {
    uint16_t heap_break = 0;  // first byte above the highest block
    uint16_t free_head = 0;   // header address of the lowest free block, 0 when none
};

uint16_t near_alloc(Program& p, uint16_t n);
uint16_t near_alloc_or_exit(Program& p, uint16_t n);
void free(Program& p, uint16_t pointer);
void free_and_clear(Program& p, uint16_t& variable);
uint16_t near_realloc(Program& p, uint16_t pointer, uint16_t n);
uint16_t near_compact(Program& p, uint16_t pointer);
uint16_t grow_break(Program& p, uint16_t n);
uint16_t local_memory_free(Program& p);
// The payload size of the block in use at `pointer`; false when `pointer` is not where a block's
// payload starts (a record placed by other means).
bool near_block_bytes(Program& p, uint16_t pointer, uint16_t& payload);
void move_bytes(Program& p, uint16_t source, uint16_t destination, uint16_t count);
void fill_bytes(Program& p, uint16_t destination, uint16_t count, uint8_t value);

// Console output of the fatal messages: DOS function 09h. The text is copied into the data
// segment's scratch area for the call.
void print_string(Program& p, const char* text);
void print_unsigned(Program& p, uint16_t value);
void print_unsigned32(Program& p, uint32_t value);  // the memory report's byte count passes 64 KB

// Near strings: length up to the NUL (at most to the segment's end), and a host copy.
uint16_t near_strlen(Program& p, uint16_t text);
std::string near_string(Program& p, uint16_t text);
// Copies a host string with its NUL to near memory.
void store_string(Program& p, uint16_t destination, const std::string& text);

[[noreturn]] void fatal_exit(Program& p, std::initializer_list<const char*> messages);
[[noreturn]] void abort_with_message(Program& p, const char* message);

}  // namespace tavro
