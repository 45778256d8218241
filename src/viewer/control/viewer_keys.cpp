// The keys of the viewer: scrolling in 16-pixel steps, scaling, the test pattern, the write menu,
// deleting the file, next picture and end; everything else adjusts contrast and brightness.
#include "viewer/control/console.h"
#include "viewer/program.h"
#include "viewer/control/viewer.h"
#include "viewer/control/write_dialog.h"
#include "viewer/formats/picture.h"
#include "viewer/runtime/files.h"
#include "viewer/runtime/segments.h"
#include "viewer/screen/screen.h"
#include "viewer/video/video.h"

namespace tavro {

namespace {

constexpr int16_t kScrollStep = 16;

struct ScrollKey {
    uint16_t code;
    int8_t dx;  // -1 toward the picture's left edge
    int8_t dy;  // +1 toward the picture's top (lines count from the bottom)
};

constexpr ScrollKey kScrollKeys[] = {
    {kKeyHome, -1, +1}, {kKeyUp, 0, +1},   {kKeyPageUp, +1, +1},  {kKeyLeft, -1, 0},
    {kKeyRight, +1, 0}, {kKeyEnd, -1, -1}, {kKeyDown, 0, -1},     {kKeyPageDown, +1, -1},
};

constexpr uint16_t kKeyBackspace = 8;
constexpr uint16_t kKeyTab = 9;

// Keeps the origin inside the picture: never negative, and never so far that the window would
// show past the picture's far edge (unsigned, as the screen coordinates are).
int16_t clamp_origin(int16_t origin, uint16_t size, uint16_t window_size) {
    if (origin < 0) origin = 0;
    if (static_cast<uint16_t>(size - static_cast<uint16_t>(origin)) < window_size)
        origin = static_cast<int16_t>(static_cast<uint16_t>(size - window_size));
    return origin;
}

void scroll(Program& p, const ScrollKey& key) {
    const ScreenState& s = p.screen;
    Picture& pic = p.near_ref<Picture>(p.view.current_picture);
    pic.y_origin = static_cast<int16_t>(pic.y_origin + kScrollStep * key.dy);
    pic.x_origin = static_cast<int16_t>(pic.x_origin + kScrollStep * key.dx);
    pic.x_origin = clamp_origin(pic.x_origin, pic.width, static_cast<uint16_t>(s.window_right - s.window_left + 1));
    pic.y_origin = clamp_origin(pic.y_origin, pic.height, static_cast<uint16_t>(s.window_top - s.window_bottom + 1));
}

void forget_drawing(Program& p) {
    p.view.remembered_origin[0] = int16_t(0x8000);
    p.view.remembered_origin[1] = int16_t(0x8000);
}

}  // namespace

ViewerAction handle_viewer_key(Program& p, uint16_t key) {
    if (!p.options.scale_to_screen) {
        for (const ScrollKey& k : kScrollKeys) {
            if (k.code == key) {
                scroll(p, k);
                return ViewerAction::next_pass;
            }
        }
    }
    switch (fold_lower(key)) {
        case kKeyBackspace:
            if (p.mode.current.max_colour == 255) show_test_pattern(p);
            forget_drawing(p);
            p.view.applied_levels[0] = 0;
            p.view.applied_levels[1] = 0;
            clear_screen(p);
            return ViewerAction::next_pass;
        case kKeyTab:
            p.options.scale_to_screen = !p.options.scale_to_screen;
            forget_drawing(p);
            clear_screen(p);
            return ViewerAction::next_pass;
        case kKeyEnter:
        case kKeySpace:
            return ViewerAction::next_picture;
        case kKeyEscape:
            return ViewerAction::end_viewing;
        case 'w':
            write_dialog(p);
            return ViewerAction::next_pass;
        case kKeyAltD:
            // The name the picture was opened under, with the extension that was found.
            delete_file(p, StaticData::kNameBuffer);
            return ViewerAction::next_picture;
        default:
            handle_adjust_key(p, key);
            return ViewerAction::next_pass;
    }
}

}  // namespace tavro
