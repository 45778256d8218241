#include "host/frontends/window/window_layout.h"

#include <algorithm>
#include <cstdint>

namespace host {

Extent aspect_size(int width, int height, int aspect_x, int aspect_y) {
    if (width <= 0 || height <= 0) return {};
    if (aspect_x <= 0 || aspect_y <= 0) return {width, height};
    const int64_t w = width, h = height;
    if (w * aspect_y >= h * aspect_x)
        return {width, static_cast<int>((w * aspect_y + aspect_x / 2) / aspect_x)};
    return {static_cast<int>((h * aspect_x + aspect_y / 2) / aspect_y), height};
}

Placement fill(Extent corrected, Extent output) {
    if (corrected.width <= 0 || corrected.height <= 0 || output.width <= 0 || output.height <= 0) return {};
    const int64_t cw = corrected.width, ch = corrected.height;
    int w, h;
    if (output.width * ch <= output.height * cw) {
        w = output.width;
        h = static_cast<int>(std::max<int64_t>(1, output.width * ch / cw));
    } else {
        h = output.height;
        w = static_cast<int>(std::max<int64_t>(1, output.height * cw / ch));
    }
    return {(output.width - w) / 2, (output.height - h) / 2, w, h};
}

Placement fit(Extent corrected, Extent output) {
    if (corrected.width <= 0 || corrected.height <= 0 || output.width <= 0 || output.height <= 0) return {};
    const int k = std::min(output.width / corrected.width, output.height / corrected.height);
    // Smaller than the frame: filled at its aspect, as a window sized by hand is.
    if (k < 1) return fill(corrected, output);
    const int w = corrected.width * k, h = corrected.height * k;
    return {(output.width - w) / 2, (output.height - h) / 2, w, h};
}

Extent window_size(Extent corrected, int scale, Extent desktop, int* reduced_to) {
    if (reduced_to != nullptr) *reduced_to = 0;
    if (corrected.width <= 0 || corrected.height <= 0) return {640, 480};
    int k = scale;
    if (k <= 0) {
        const int room_w = desktop.width * 9 / 10, room_h = desktop.height * 9 / 10;
        k = std::max(1, std::min(room_w / corrected.width, room_h / corrected.height));
    } else if (desktop.width > 0 && desktop.height > 0) {
        const int most = std::max(1, std::min(desktop.width / corrected.width, desktop.height / corrected.height));
        if (k > most) {
            k = most;
            if (reduced_to != nullptr) *reduced_to = k;
        }
    }
    return {corrected.width * k, corrected.height * k};
}

Rect keep_centre(Rect old, Extent size, Rect desktop) {
    Rect r{old.x + old.width / 2 - size.width / 2, old.y + old.height / 2 - size.height / 2, size.width,
           size.height};
    if (desktop.width > 0 && desktop.height > 0) {
        r.x = std::min(r.x, desktop.x + desktop.width - size.width);
        r.y = std::min(r.y, desktop.y + desktop.height - size.height);
        r.x = std::max(r.x, desktop.x);
        r.y = std::max(r.y, desktop.y);
    }
    return r;
}

}  // namespace host
