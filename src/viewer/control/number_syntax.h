// The one number syntax of options, ranges and /v fields: decimal, or hexadecimal after "0x".
#pragma once
#include <cstdint>

namespace tavro {

struct Program;

// Reads the number at the start of `text`; whatever follows it is ignored, no digits give 0.
int32_t scan_number(const char* text);
int32_t scan_number(Program& p, uint16_t text);  // a near string

}  // namespace tavro
