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

// The frame of that corrected size as large as the output allows, keeping its shape (a window
// the user sized by hand is filled, not only by whole multiples).
Placement fill(Extent corrected, Extent output);

// A window size for the corrected frame: `scale` times it, or with scale 0 the largest whole
// multiple that fits 90% of the desktop (at least once). A scale whose window would not fit
// the desktop is reduced to the largest that does (at least 1); `reduced_to` then says to what.
Extent window_size(Extent corrected, int scale, Extent desktop, int* reduced_to = nullptr);

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
};

// Where a window of `size` goes when it replaces `old`: on the same centre, then moved (not
// shrunk) to lie inside the desktop as far as its size allows (its top-left corner stays on it).
Rect keep_centre(Rect old, Extent size, Rect desktop);

}  // namespace host
