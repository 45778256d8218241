#include "viewer/program.h"

#include <cstdlib>

namespace tavro {

uint8_t* Program::near_ptr(uint16_t offset, uint32_t length) {
    uint8_t* host = pc.bus().ram(pc::MemoryBus::linear(seg.data, offset), length);
    // The data segment lies in conventional memory far below the display; a miss here is a
    // broken invariant of the program itself, not something a file can cause.
    if (host == nullptr) std::abort();
    return host;
}

}  // namespace tavro
