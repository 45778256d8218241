// The viewing loop.
//
// For each name of the list: (forced mode) -> open -> load -> close -> (mode for the picture) ->
// place the window, centred or at the /d corner -> prepare the palette -> key loop. The key loop
// draws when the scroll position moved, loads the adjusted palette in DAC modes, and then either
// waits out the slide-show time or hands one key to handle_viewer_key.
#include "viewer/control/viewer.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "viewer/control/console.h"
#include "viewer/control/name_list.h"
#include "viewer/program.h"
#include "viewer/control/startup.h"
#include "viewer/formats/load.h"
#include "viewer/formats/picture.h"
#include "viewer/runtime/files.h"
#include "viewer/runtime/near_heap.h"
#include "viewer/screen/screen.h"
#include "viewer/video/video.h"

namespace tavro {

namespace {

constexpr int16_t kNothingDrawn = int16_t(0x8000);
constexpr uint16_t kNeutralLevel = 0x8000;
constexpr uint16_t kPaletteBytesMax = 256 * 3;

uint16_t word_at(Program& p, uint16_t words, uint16_t index) {
    return p.near_ref<uint16_t>(static_cast<uint16_t>(words + 2 * index));
}

bool corner_given(const Program& p) { return p.options.origin_x != 0 || p.options.origin_y != 0; }

void place_window_at_origin(Program& p) {
    p.screen.window_left = p.options.origin_x;
    p.screen.window_bottom = p.options.origin_y;
}

// Loads the picture from the open file; a lack of memory first gives up the saved text screen
// and tries once more. Ends the run when the picture cannot be had.
uint16_t load_or_exit(Program& p, uint16_t handle) {
    for (;;) {
        const uint16_t picture = load_picture(p, handle);
        if (picture != 0) return picture;
        if (p.load.load_error == kNoMemory && p.start.saved_text_screen != 0) {
            picture_free(p, p.start.saved_text_screen);
            seek(p, handle, 0, 0);
            continue;
        }
        restore_display(p);
        print_text(p, p.load.load_error == kNoMemory ? "Not enough free memory to load picture file "
                                                     : "Not a valid picture file ");
        print_text(p, "\"");
        print_near_text(p, StaticData::kNameBuffer);
        print_text(p, "\"\r\n");
        exit_program(p, 1);
    }
}

// Window and scroll position for the new picture; all arithmetic is 16-bit unsigned as on the
// screen's coordinates.
void place_picture(Program& p, Picture& pic) {
    ScreenState& s = p.screen;
    const bool centred = !corner_given(p);
    if (centred) {
        s.window_left = s.screen_left;
        s.window_bottom = s.screen_bottom;
    }
    // Computed wide so that a huge picture at a far corner cannot wrap below the screen's edge.
    s.window_top = static_cast<uint16_t>(
        std::min<uint32_t>(uint32_t{pic.height} + s.window_bottom - 1, s.screen_top));
    s.window_right = static_cast<uint16_t>(
        std::min<uint32_t>(uint32_t{pic.width} + s.window_left - 1, s.screen_right));
    if (centred) {
        const uint16_t dx = static_cast<uint16_t>(
            static_cast<uint16_t>(s.screen_right - s.screen_left - (s.window_right - s.window_left)) >> 1);
        s.window_left = static_cast<uint16_t>(s.window_left + dx);
        s.window_right = static_cast<uint16_t>(s.window_right + dx);
        const uint16_t dy = static_cast<uint16_t>(
            static_cast<uint16_t>(s.screen_top - s.screen_bottom - (s.window_top - s.window_bottom)) >> 1);
        s.window_bottom = static_cast<uint16_t>(s.window_bottom + dy);
        pic.x_origin = static_cast<int16_t>(
            static_cast<uint16_t>(pic.width - (s.window_right - s.window_left + 1)) >> 1);
        s.window_top = static_cast<uint16_t>(s.window_top + dy);
        pic.y_origin = static_cast<int16_t>(
            static_cast<uint16_t>(pic.height - (s.window_top - s.window_bottom + 1)) >> 1);
    } else {
        pic.x_origin = 0;
        pic.y_origin = 0;
    }
}

uint16_t palette_bytes(Program& p) { return static_cast<uint16_t>((p.mode.current.max_colour + 1u) * 3u); }

// In a DAC mode the loop keeps the picture's RGB triples and loads an adjusted copy itself;
// the screen stays black until the first pass loads it.
void prepare_palette(Program& p, const Picture& pic) {
    ViewState& v = p.view;
    v.picture_rgb = 0;
    if (pic.palette == 0 || is_register_palette_mode(p)) return;
    const uint8_t kind = p.near_ref<uint8_t>(pic.palette);
    if (kind != kPaletteRgb256 && kind != kPaletteRgb16) return;
    v.picture_rgb = static_cast<uint16_t>(pic.palette + 1);
    const uint16_t bytes = palette_bytes(p);
    v.work_palette = near_alloc_or_exit(p, bytes);
    v.saved_palette = near_alloc_or_exit(p, bytes);
    fill_bytes(p, v.work_palette, bytes, 0);
    set_palette_rgb(p, p.near_ptr(v.work_palette, bytes), 0, static_cast<uint16_t>(p.mode.current.max_colour + 1));
}

// The picture's triples adjusted to the current levels, loaded into the DAC. A record holding
// fewer entries than the mode has (16 triples in a 256-colour mode) is read only as far as it
// goes; the entries past it stay black.
void apply_levels(Program& p) {
    ViewState& v = p.view;
    std::array<uint8_t, kPaletteBytesMax> source{};
    const uint16_t bytes = std::min<uint16_t>(palette_bytes(p), kPaletteBytesMax);
    const uint8_t kind = p.near_ref<uint8_t>(static_cast<uint16_t>(v.picture_rgb - 1));
    const uint16_t held = std::min(bytes, palette_data_length(kind));
    std::memcpy(source.data(), p.near_ptr(v.picture_rgb, held), held);
    uint8_t* work = p.near_ptr(v.work_palette, bytes);
    if (p.video.brightness_level == kNeutralLevel && p.video.contrast_level == kNeutralLevel) {
        std::memcpy(work, source.data(), bytes);
    } else {
        adjust_levels(p, source.data(), work);
    }
    set_palette_rgb(p, work, 0, static_cast<uint16_t>(bytes / 3));
}

void free_picture_state(Program& p) {
    free_and_clear(p, p.view.work_palette);
    free_and_clear(p, p.view.saved_palette);
    p.view.picture_rgb = 0;
    picture_free(p, p.view.current_picture);
}

// Shows current_picture until a key or the slide-show time sends the loop on.
ViewerAction key_loop(Program& p, const TimerValue& wait_start) {
    ViewState& v = p.view;
    for (;;) {
        {
            const Picture& pic = p.near_ref<Picture>(v.current_picture);
            if (pic.x_origin != v.remembered_origin[0] || pic.y_origin != v.remembered_origin[1]) draw_view(p);
        }
        // The levels are loaded on every pass: the palette must also come back after the test
        // pattern or the write menu, whatever the levels are.
        if (v.picture_rgb != 0) apply_levels(p);

        if (p.options.no_key_wait) {
            if (p.options.wait_time != 0) wait_hundredths(p, p.options.wait_time, wait_start);
            while (key_available(p)) {
                if (read_key(p) == kKeyEscape) return ViewerAction::end_viewing;
            }
            return ViewerAction::next_picture;
        }

        const Picture& pic = p.near_ref<Picture>(v.current_picture);
        v.remembered_origin[0] = pic.x_origin;
        v.remembered_origin[1] = pic.y_origin;
        const ViewerAction action = handle_viewer_key(p, read_key(p));
        if (action != ViewerAction::next_pass) return action;
    }
}

void end_of_viewing(Program& p) {
    free_picture_state(p);
    if (p.view.picker_used) {
        const uint16_t letter = static_cast<uint16_t>(p.start.start_mode);
        set_mode(p, letter);
        select_mode(p, letter);
        return;
    }
    restore_display(p);
    exit_program(p, 0);
}

}  // namespace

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
    } else if (s.window_left <= s.window_right && s.window_bottom <= s.window_top) {
        // A /d corner beyond the screen leaves no window; drawing there would run into the
        // lines that follow in display memory.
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
            // Stops before the bottom could wrap past the top of a screen 65,535 lines high.
            if (s.screen_top - s.window_bottom < 2) break;
            s.window_bottom = static_cast<uint16_t>(s.window_bottom + 2);
            s.window_top = static_cast<uint16_t>(s.window_top + 2 > s.screen_top ? s.screen_top : s.window_top + 2);
        }
        picture_free(p, strip);
    }
    pop_window(p);
}

void view_pictures(Program& p, uint16_t count, uint16_t words) {
    ViewState& v = p.view;
    ScreenState& s = p.screen;
    uint16_t index = 1;
    while (index < count) {
        int mode_changed = 0;
        if (p.mode.forced_mode != 0) {
            mode_changed = enter_mode(p, p.mode.forced_mode);
            place_window_at_origin(p);
        }
        const OpenedPicture opened = open_picture_file(p, word_at(p, words, index));
        TimerValue wait_start;
        if (p.options.wait_time != 0) timer_now(p, wait_start);
        v.current_picture = load_or_exit(p, opened.handle);
        close_file(p, opened.handle);

        if (p.mode.forced_mode == 0) {
            const uint16_t letter = choose_picture_mode(p, p.load.mode_hint, v.current_picture);
            mode_changed = enter_mode(p, letter);
            place_window_at_origin(p);
        }
        const uint16_t old_right = s.window_right;
        const uint16_t old_top = s.window_top;
        Picture& pic = p.near_ref<Picture>(v.current_picture);
        place_picture(p, pic);
        prepare_palette(p, pic);
        if (!corner_given(p) && mode_changed == 0 && !p.options.scale_to_screen &&
            (s.window_right < old_right || s.window_top < old_top)) {
            clear_screen(p);
        }
        if (v.picture_rgb == 0) load_picture_palette(p, v.current_picture);

        v.remembered_origin[0] = kNothingDrawn;
        v.remembered_origin[1] = kNothingDrawn;
        p.video.adjust_step = 256;
        p.video.brightness_level = kNeutralLevel;
        p.video.contrast_level = kNeutralLevel;
        v.applied_levels[0] = 0;
        v.applied_levels[1] = 0;

        const ViewerAction action = key_loop(p, wait_start);
        if (action == ViewerAction::end_viewing) break;
        free_picture_state(p);
        ++index;
        if (index >= count && p.options.loop_list && !v.more_batches) index = 1;
    }
    v.list_done = index >= count;
    end_of_viewing(p);
}

}  // namespace tavro
