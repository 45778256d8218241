// Loading a picture file, and the load status every load leaves.
#pragma once
#include <cstdint>

#include "viewer/formats/registry.h"

namespace tavro {

struct Program;

enum LoadError : uint16_t { kLoaded = 0, kNotValid = 1, kNoMemory = 3, kNoImageBuffer = 4 };

struct LoadStatus {
    uint16_t load_error = 0;
    uint16_t mode_hint = 0;
    uint16_t write_format = kFormatPic;
    bool report_memory_failure = false;  // picture allocations report failure instead of ending the run
};

// Reads an open binary file from its first byte; returns a near Picture, or 0 with load_error set.
uint16_t load_picture(Program& p, uint16_t handle);

}  // namespace tavro
