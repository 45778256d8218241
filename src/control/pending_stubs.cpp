// Stand-ins for the options, the viewing loop and the picker until they are written.
#include "control/options.h"
#include "control/picker.h"
#include "control/program.h"
#include "control/startup.h"
#include "control/viewer.h"
#include "formats/picture.h"
#include "screen/screen.h"

namespace tavro {

void read_options(Program&, uint16_t&, uint16_t&) {}
void show_help(Program& p) { exit_program(p, 1); }
void view_pictures(Program& p, uint16_t, uint16_t) {
    restore_display(p);
    exit_program(p, 0);
}

// draw_view and clear_screen go to the viewing loop together with view_pictures; until then the
// write dialog and the test pattern use these.
void draw_view(Program& p) {
    ScreenState& s = p.screen;
    const uint16_t picture = p.view.current_picture;
    if (picture == 0) return;
    if (p.options.scale_to_screen) {
        const Picture pic = p.near_ref<Picture>(picture);
        push_full_window(p);
        set_draw_origin(p, s.window_left, s.window_bottom);
        draw_scaled(p, picture, 0, 0, static_cast<uint16_t>(pic.width - 1), static_cast<uint16_t>(pic.height - 1),
                    s.window_right, s.window_top);
        pop_window(p);
    } else {
        draw_window(p, picture);
    }
}

void clear_screen(Program& p) {
    ScreenState& s = p.screen;
    push_full_window(p);
    uint16_t strip = new_screen_picture(p, static_cast<uint16_t>(s.window_right - s.window_left + 1), 2);
    if (strip != 0) {
        s.window_bottom = s.screen_bottom;
        s.window_top = static_cast<uint16_t>(s.window_bottom + 1 > s.screen_top ? s.screen_top : s.window_bottom + 1);
        while (s.window_bottom <= s.screen_top) {
            draw_window(p, strip);
            if (s.screen_top - s.window_bottom < 2) break;
            s.window_bottom = static_cast<uint16_t>(s.window_bottom + 2);
            s.window_top = static_cast<uint16_t>(s.window_top + 2 > s.screen_top ? s.screen_top : s.window_top + 2);
        }
        picture_free(p, strip);
    }
    pop_window(p);
}

}  // namespace tavro
