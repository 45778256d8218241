#include "viewer/control/number_syntax.h"

#include "viewer/program.h"
#include "viewer/runtime/near_heap.h"

namespace tavro {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return -1;
}

}  // namespace

int32_t scan_number(const char* text) {
    uint32_t value = 0;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        // Letters past 'f' are taken as digits too, with values up to 35; their value is OR-ed
        // into the low byte after the shift.
        for (const char* c = text + 2; hex_value(*c) >= 0; ++c) {
            value = (value << 4) | static_cast<uint32_t>(hex_value(*c));
        }
        return static_cast<int32_t>(value);
    }
    const char* c = text;
    if (c[0] == '0') ++c;
    if (*c == '+') ++c;
    bool negative = false;
    if (*c == '-') {
        negative = true;
        ++c;
    }
    for (; *c >= '0' && *c <= '9'; ++c) value = value * 10 + static_cast<uint32_t>(*c - '0');
    if (negative) value = 0u - value;
    return static_cast<int32_t>(value);
}

int32_t scan_number(Program& p, uint16_t text) { return scan_number(near_string(p, text).c_str()); }

}  // namespace tavro
