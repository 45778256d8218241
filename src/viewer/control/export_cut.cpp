#include "viewer/control/export_cut.h"

#include <algorithm>

#include "viewer/control/viewer.h"
#include "viewer/formats/picture.h"
#include "viewer/program.h"
#include "viewer/screen/screen.h"

namespace tavro {

namespace {

// What a drawing of the picture into the window puts on the screen. The window is drawn in whole
// display bytes: from the byte that holds its left pixel, as many whole bytes as its width holds,
// starting with the byte that holds the picture's x_origin. So in modes with several pixels to a
// byte the picture starts left of the window's edge and the last pixels of a width that is not a
// whole number of bytes are not drawn. The unchained 256-colour layout starts at the window's edge
// itself but draws whole groups of four.
struct Drawn {
    int screen_x = 0;  // first screen column drawn
    int columns = 0;   // screen columns drawn (before the picture's own right edge)
    int step = 1;      // the x_origins that draw from their own pixel are multiples of this
};

Drawn drawn_columns(const Program& p) {
    const ScreenState& s = p.screen;
    const unsigned shift = p.mode.current.pixels_per_byte_shift;
    const int window_width = s.window_right - s.window_left + 1;
    Drawn d;
    if (shift == 0 && s.plane_kind == 2) {
        d.screen_x = s.window_left;
        d.columns = window_width / 4 * 4;
        return d;
    }
    d.step = 1 << shift;
    d.screen_x = (s.window_left >> shift) << shift;
    d.columns = (window_width >> shift) << shift;
    return d;
}

}  // namespace

bool cut_picture(Program& p, const std::function<void(const PictureCut&)>& cut) {
    if (p.view.current_picture == 0 || p.mode.current.mode_letter < 'A') return false;
    ScreenState& s = p.screen;
    const Picture& shown = p.near_ref<Picture>(p.view.current_picture);
    const uint16_t width = shown.width, height = shown.height;
    const int window_height = s.window_top - s.window_bottom + 1;
    if (width == 0 || height == 0 || s.window_right < s.window_left || window_height <= 0) return false;
    const int16_t x_origin = shown.x_origin, y_origin = shown.y_origin;
    const bool scaled = p.options.scale_to_screen;
    const int piece_height = std::min(window_height, int{height});

    Drawn drawn = drawn_columns(p);
    if (!scaled && x_origin >= 0 && x_origin < drawn.step && y_origin == 0 && drawn.columns >= width &&
        window_height >= height) {
        // All of it is on the screen as it stands.
        PictureCut at;
        at.picture_width = at.width = width;
        at.picture_height = at.height = height;
        at.screen_x = static_cast<uint16_t>(drawn.screen_x);
        at.screen_y = static_cast<uint16_t>(s.screen_top - (s.window_bottom + piece_height - 1));
        cut(at);
        return true;
    }

    // Otherwise the picture is drawn again at each origin it needs, in the same screen bytes as
    // the view, which the view's own drawing then covers again. A window narrower than one byte
    // shows nothing: the pieces go to one byte around it, kept and put back afterwards.
    uint16_t kept = 0;
    const uint16_t window_left = s.window_left, window_right = s.window_right;
    if (drawn.columns == 0) {
        const int unit = drawn.step == 1 ? 4 : drawn.step;
        const int left = std::max(0, std::min(drawn.screen_x, s.screen_right + 1 - unit));
        if (left + unit - 1 > s.screen_right) return false;
        s.window_left = static_cast<uint16_t>(left);
        s.window_right = static_cast<uint16_t>(left + unit - 1);
        kept = new_screen_picture(p, static_cast<uint16_t>(unit), static_cast<uint16_t>(piece_height));
        if (kept == 0) {
            s.window_left = window_left;
            s.window_right = window_right;
            return false;
        }
        grab_window(p, kept);
        drawn = drawn_columns(p);
    }

    p.options.scale_to_screen = false;
    for (int top = 0; top < height; top += window_height) {
        // The last window of a column ends at the picture's edge.
        const int y = std::min(top, int{height} - piece_height);
        for (int x = 0; x < width; x += drawn.columns) {
            Picture& picture = p.near_ref<Picture>(p.view.current_picture);
            picture.x_origin = static_cast<int16_t>(x);
            // Lines count from the picture's bottom, as the window's bottom edge does.
            picture.y_origin = static_cast<int16_t>(height - y - piece_height);
            draw_view(p);
            PictureCut at;
            at.picture_width = width;
            at.picture_height = height;
            at.x = static_cast<uint16_t>(x);
            at.y = static_cast<uint16_t>(y);
            at.width = static_cast<uint16_t>(std::min(drawn.columns, width - x));
            at.height = static_cast<uint16_t>(piece_height);
            at.screen_x = static_cast<uint16_t>(drawn.screen_x);
            at.screen_y = static_cast<uint16_t>(s.screen_top - (s.window_bottom + piece_height - 1));
            cut(at);
        }
    }
    if (kept != 0) {
        draw_window(p, kept);
        picture_free(p, kept);
        s.window_left = window_left;
        s.window_right = window_right;
    }
    Picture& picture = p.near_ref<Picture>(p.view.current_picture);
    picture.x_origin = x_origin;
    picture.y_origin = y_origin;
    p.options.scale_to_screen = scaled;
    draw_view(p);
    return true;
}

}  // namespace tavro
