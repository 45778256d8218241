// Display state beyond the mode table: chipset, palette shadow, contrast and brightness.
#pragma once
#include <cstdint>

namespace tavro {

struct VideoState {
    uint16_t current_bank = 0xFFFF;
};

}  // namespace tavro
