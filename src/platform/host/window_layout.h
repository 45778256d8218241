// Where a frame goes in a window: aspect correction, integer scaling where it fits, letterbox.
#pragma once

namespace host {

struct Extent {
    int width = 0;
    int height = 0;
    bool operator==(const Extent&) const = default;
};

struct Placement {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Placement&) const = default;
};

// The frame's size once its pixels are given the aspect it was meant to be seen at: one side
// keeps the native count and the other grows (320x200 at 4:3 becomes 320x240, 360x480 640x480).
Extent aspect_size(int width, int height, int aspect_x, int aspect_y);

// The frame of that corrected size centred in the output: the largest whole multiple that fits,
// or, when even one time does not fit, the largest size of the same shape.
Placement fit(Extent corrected, Extent output);

// A window size for the corrected frame: `scale` times it, or with scale 0 the largest whole
// multiple that fits 90% of the desktop (at least once).
Extent window_size(Extent corrected, int scale, Extent desktop);

}  // namespace host
