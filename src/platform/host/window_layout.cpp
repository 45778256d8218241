/*
 * Works out where a frame sits in a host window. aspect_size stretches one side to the intended
 * aspect, fit centres that size in the output at the largest whole multiple (or shrinks it to keep
 * its shape), and window_size picks a starting window.
 */
#include "platform/host/window_layout.h"

#include <algorithm>
#include <cstdint>

namespace host {

Extent aspect_size(int width, int height, int aspect_x, int aspect_y) {
    if (width <= 0 || height <= 0) return {};
    if (aspect_x <= 0 || aspect_y <= 0) return {width, height};
    const int64_t w = width, h = height;
    // Cross-multiplying compares the two ratios without division. For 320x200 at 4:3, 960 >= 800,
    // so the height becomes (960+2)/4 = 240.
    if (w * aspect_y >= h * aspect_x)
        return {width, static_cast<int>((w * aspect_y + aspect_x / 2) / aspect_x)};
    // Adding half the divisor rounds to nearest. For 360x480 at 4:3 the width is (1920+1)/3 = 640.
    return {static_cast<int>((h * aspect_x + aspect_y / 2) / aspect_y), height};
}

Placement fit(Extent corrected, Extent output) {
    if (corrected.width <= 0 || corrected.height <= 0 || output.width <= 0 || output.height <= 0) return {};
    // For 320x240 in 1920x1080, k = min(6, 4) = 4, which gives 1280x960 at (320, 60).
    const int k = std::min(output.width / corrected.width, output.height / corrected.height);
    int w, h;
    if (k >= 1) {
        w = corrected.width * k;
        h = corrected.height * k;
    } else {
        const int64_t cw = corrected.width, ch = corrected.height;
        if (output.width * ch <= output.height * cw) {
            w = output.width;
            // Keeps at least one pixel when the output is extremely thin.
            h = static_cast<int>(std::max<int64_t>(1, output.width * ch / cw));
        } else {
            h = output.height;
            w = static_cast<int>(std::max<int64_t>(1, output.height * cw / ch));
        }
    }
    return {(output.width - w) / 2, (output.height - h) / 2, w, h};
}

Extent window_size(Extent corrected, int scale, Extent desktop) {
    if (corrected.width <= 0 || corrected.height <= 0) return {640, 480};
    int k = scale;
    if (k <= 0) {
        // For a 1920x1080 desktop and 320x240, the room is 1728x972, so k = min(5, 4) = 4.
        const int room_w = desktop.width * 9 / 10, room_h = desktop.height * 9 / 10;
        k = std::max(1, std::min(room_w / corrected.width, room_h / corrected.height));
    }
    return {corrected.width * k, corrected.height * k};
}

}  // namespace host
