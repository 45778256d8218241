// Placeholder factory until the S-VGA chipsets land: every chipset profile runs as plain VGA.
#include "platform/pc/video/chipset.h"

namespace pc::video {

std::unique_ptr<Chipset> make_chipset(std::string_view) { return nullptr; }

}  // namespace pc::video
