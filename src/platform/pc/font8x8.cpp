#include "platform/pc/font8x8.h"

namespace pc {

const uint8_t kFont8x8[128][8] = {};

}  // namespace pc
