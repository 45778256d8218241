/*
 * Both factories ignore the profile and build the same VGA core: 256 KiB of display memory,
 * enhanced display and no chipset.
 */
#include "platform/pc/video/chipset.h"
#include "platform/pc/video/vga_core.h"
namespace pc::video {
std::unique_ptr<Adapter> make_cga_adapter(MemoryBus& bus, PortRegistry& ports, const Profile&) {
    return std::make_unique<VgaCore>(bus, ports, CoreKind::vga, 256 * 1024, EgaDisplay::enhanced, nullptr);
}
std::unique_ptr<Adapter> make_mono_adapter(MemoryBus& bus, PortRegistry& ports, const Profile&) {
    return std::make_unique<VgaCore>(bus, ports, CoreKind::vga, 256 * 1024, EgaDisplay::enhanced, nullptr);
}
}
