// Contrast and brightness of DAC palettes.
//
// The keys only move two levels; the viewing loop and the test pattern apply them to a working
// copy of the palette with adjust_levels before loading the DAC. Each component goes through two
// curves: the brightness curve on its distance from the top, the contrast curve on its value.
#include "viewer/program.h"
#include "viewer/video/video.h"

namespace tavro {

uint16_t adjust_curve(uint16_t x, uint16_t level) {
    if (x == 0) return 0;
    const uint32_t product = static_cast<uint32_t>(static_cast<uint16_t>(2 * x)) * level;
    const uint32_t divisor = product >> 16;
    if (divisor == 0) return 0;
    return static_cast<uint16_t>((static_cast<uint32_t>(x) * x) / divisor);
}

uint16_t clamp_component(Program& p, int16_t v) {
    if (v < 0) return 0;
    if (v > static_cast<int16_t>(p.mode.max_component)) return p.mode.max_component;
    return static_cast<uint16_t>(v);
}

void adjust_levels(Program& p, const uint8_t* source, uint8_t* destination) {
    const uint16_t top = p.mode.max_component;
    const uint32_t components = 3u * (p.mode.current.max_colour + 1u);
    for (uint32_t i = 0; i < components; ++i) {
        const uint16_t c = source[i];
        const uint16_t a = adjust_curve(static_cast<uint16_t>(top - c), p.video.brightness_level);
        const int16_t t = static_cast<int16_t>(static_cast<uint16_t>((top - a) + adjust_curve(c, p.video.contrast_level)));
        destination[i] = static_cast<uint8_t>(clamp_component(p, static_cast<int16_t>(t / 2)));
    }
}

int handle_adjust_key(Program& p, uint16_t key) {
    VideoState& v = p.video;
    if (key >= '0' && key <= '9') {
        v.adjust_step = static_cast<uint16_t>(1u << (key - '0'));
        return 1;
    }
    switch (key) {
        case '*':
            v.contrast_level = 32768;
            v.brightness_level = 32768;
            return 1;
        case '+':
            if (v.contrast_level >= v.adjust_step) v.contrast_level = static_cast<uint16_t>(v.contrast_level - v.adjust_step);
            return 1;
        case '-':
            if (v.contrast_level + v.adjust_step <= 0xFFFF) v.contrast_level = static_cast<uint16_t>(v.contrast_level + v.adjust_step);
            return 1;
        case 0x152:  // Ins
            if (v.brightness_level + v.adjust_step <= 0xFFFF)
                v.brightness_level = static_cast<uint16_t>(v.brightness_level + v.adjust_step);
            return 1;
        case 0x153:  // Del
            if (v.brightness_level >= v.adjust_step)
                v.brightness_level = static_cast<uint16_t>(v.brightness_level - v.adjust_step);
            return 1;
        default:
            return 0;
    }
}

}  // namespace tavro
