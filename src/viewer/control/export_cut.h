// Where the picture is on the screen, for cutting it out of the screen as it is shown (the
// host's --export). The program knows its window and the picture's origin; the host only copies
// the pixels named here from the rendered screen.
#pragma once
#include <cstdint>
#include <functional>

namespace tavro {

struct Program;

// One window's worth of the picture: the picture's pixels (x, y, width, height, counted from its
// top left corner) shown at (screen_x, screen_y) of the screen.
struct PictureCut {
    uint16_t picture_width = 0, picture_height = 0;
    uint16_t x = 0, y = 0, width = 0, height = 0;
    uint16_t screen_x = 0, screen_y = 0;
};

// Draws the current picture at its own size, one window's worth at a time from its top left
// corner, and hands each to `cut` while it is on the screen; then puts the view back as the user
// had it (scroll position and scale mode). False when no picture is shown.
bool cut_picture(Program& p, const std::function<void(const PictureCut&)>& cut);

}  // namespace tavro
