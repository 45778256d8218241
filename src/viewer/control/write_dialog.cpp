// The write dialog.
//
// The menu is text drawn over the screen's upper left corner, 304 x 72 pixels. What lies under
// it is kept in a saved area, or, when the picture covers the whole screen, drawn again from the
// picture. Once a format is chosen, a scaled view first becomes the current picture (the file
// then holds exactly what the screen shows), the adjusted palette goes into the picture for the
// time of the write, and the writer fills a new file of a unique name beside the target (DOS
// 5Ah). Only that file, complete and closed, takes the target's name (DOS 56h, which lets a file
// made by 5Ah replace an existing one in one step); at any failure it is deleted again. So a full
// disk or a failing writer never costs the old file, and a killed run never leaves the target
// without its content.
#include "viewer/control/write_dialog.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "viewer/control/console.h"
#include "viewer/program.h"
#include "viewer/control/viewer.h"
#include "viewer/formats/picture.h"
#include "viewer/formats/registry.h"
#include "viewer/formats/writers.h"
#include "viewer/runtime/files.h"
#include "viewer/runtime/near_heap.h"
#include "viewer/screen/screen.h"

namespace tavro {

namespace {

constexpr uint16_t kMenuRight = 303;
constexpr uint16_t kMenuLines = 72;
constexpr size_t kMenuColumns = 34;
constexpr uint16_t kStandardError = 2;

// The longest path DOS takes, with its NUL: the output name and the temporary name must fit.
constexpr size_t kPathRoom = 260;
// What DOS 5Ah appends to the folder: eight characters and a NUL, with room to spare.
constexpr size_t kUniqueNameRoom = 13;

struct MenuArea {
    uint16_t saved = 0;  // near Picture of what the menu covers, 0 = redraw instead
};

bool corner_in_force(const Program& p) { return p.options.origin_x != 0 || p.options.origin_y != 0; }

bool covers_screen(Program& p, const Picture& pic) {
    const ScreenState& s = p.screen;
    return pic.width >= uint32_t{s.screen_right} + 1 && pic.height >= uint32_t{s.screen_top} + 1;
}

void open_menu_area(Program& p, MenuArea& area) {
    ScreenState& s = p.screen;
    push_full_window(p);
    // A screen too small for the menu keeps the whole screen as window.
    if (s.screen_top >= kMenuLines - 1)
        set_window(p, 0, static_cast<uint16_t>(s.screen_top - (kMenuLines - 1)), kMenuRight, s.screen_top);
    const Picture pic = p.near_ref<Picture>(p.view.current_picture);
    area.saved = 0;
    if (covers_screen(p, pic) && !p.options.scale_to_screen) return;
    area.saved = new_screen_picture(p, static_cast<uint16_t>(s.window_right - s.window_left + 1),
                                    static_cast<uint16_t>(s.window_top - s.window_bottom + 1));
    if (area.saved != 0) grab_window(p, area.saved);
}

void close_menu_area(Program& p, MenuArea& area) {
    ScreenState& s = p.screen;
    const uint16_t picture = p.view.current_picture;
    if (area.saved != 0) {
        draw_window(p, area.saved);
        picture_free(p, area.saved);
        pop_window(p);
        return;
    }
    Picture& pic = p.near_ref<Picture>(picture);
    if (p.options.scale_to_screen) {
        pop_window(p);
        draw_view(p);
    } else if (!covers_screen(p, pic) || corner_in_force(p)) {
        // Under a /d corner the picture does not start at the screen's corner, so the menu area
        // cannot be drawn from it alone.
        pop_window(p);
        clear_screen(p);
        draw_view(p);
    } else {
        const int16_t left = static_cast<int16_t>(s.window_left);
        const int16_t bottom = static_cast<int16_t>(s.window_bottom);
        pic.x_origin = static_cast<int16_t>(pic.x_origin + left);
        pic.y_origin = static_cast<int16_t>(pic.y_origin + bottom);
        draw_window(p, picture);
        Picture& again = p.near_ref<Picture>(picture);
        again.x_origin = static_cast<int16_t>(again.x_origin - left);
        again.y_origin = static_cast<int16_t>(again.y_origin - bottom);
        pop_window(p);
    }
}

void menu_text(Program& p, const std::string& text) {
    std::string row = " ";
    row += text.substr(0, kMenuColumns);
    row.resize(1 + kMenuColumns, ' ');
    row += '\n';
    print_text(p, row.c_str());
}

void menu_colours(Program& p) {
    p.text.text_fg = 0;
    p.text.text_bg = static_cast<uint8_t>(p.mode.current.max_colour);
}

// Where the file name starts: after the last directory separator or drive colon.
size_t leaf_start(const std::string& name) {
    const size_t at = name.find_last_of("\\/:");
    return at == std::string::npos ? 0 : at + 1;
}

std::string output_name(Program& p, uint16_t format) {
    std::string name = near_string(p, StaticData::kNameBuffer);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot >= leaf_start(name)) name.resize(dot);
    return name + write_formats()[format].extension;
}

// Bytes of palette data the picture's record really holds after its kind byte.
uint16_t record_data_bytes(Program& p, uint16_t record) {
    if (record == 0) return 0;
    return palette_record_held(p, record, palette_data_length(p.near_ref<uint8_t>(record)));
}

// The part of the palette the write carries in place of the picture's own: the entries of the
// mode that the record holds.
uint16_t swapped_palette_bytes(Program& p) {
    const uint16_t record = p.near_ref<Picture>(p.view.current_picture).palette;
    const uint32_t mode_bytes = (uint32_t{p.mode.current.max_colour} + 1) * 3;
    return static_cast<uint16_t>(std::min<uint32_t>(mode_bytes, record_data_bytes(p, record)));
}

// Writes the picture in `format` under the name at `target`: into a new file of a unique name
// in the target's folder first (its folder part is at `temporary`, with room for the name DOS
// adds), which then takes the target's name. False leaves the target as it was and no new file.
bool write_replacing(Program& p, uint16_t format, uint16_t target, uint16_t temporary) {
    const uint16_t file = create_unique_file(p, temporary);
    if (file == 0) return false;
    const int16_t written = write_formats()[format].write(p, file, p.view.current_picture);
    const int16_t closed = close_file(p, file);
    if (written == 0 && closed == 0 && rename_file(p, temporary, target) == 0) return true;
    delete_file(p, temporary);
    return false;
}

// Shows the failure in the menu area until a key is pressed.
void report_failure(Program& p, const std::string& name) {
    std::string message = "Cannot write " + name;
    if (message.size() > kMenuColumns) message = "Cannot write " + name.substr(leaf_start(name));
    // The screen alone may not outlive the run (a window closes, a script goes on): the message
    // also goes to standard error, one line.
    const std::string line = "Cannot write " + name + "\n";
    if (line.size() <= StaticData::kScratchSize) {
        store_string(p, StaticData::kScratch, line);
        write(p, kStandardError, StaticData::kScratch, static_cast<uint16_t>(line.size()));
    }
    MenuArea area;
    open_menu_area(p, area);
    menu_colours(p);
    set_text_cursor(p, 0, 0);
    menu_text(p, "");
    menu_text(p, message);
    menu_text(p, "");
    read_key(p);
    close_menu_area(p, area);
}

// The scaled view becomes the current picture, with the picture's palette record. False when
// there is no memory for it; the picture is then kept.
bool take_screen_as_picture(Program& p) {
    ScreenState& s = p.screen;
    push_full_window(p);
    const uint16_t screen = new_screen_picture(p, static_cast<uint16_t>(s.window_right - s.window_left + 1),
                                               static_cast<uint16_t>(s.window_top - s.window_bottom + 1));
    if (screen == 0) {
        pop_window(p);
        return false;
    }
    grab_window(p, screen);
    Picture& old = p.near_ref<Picture>(p.view.current_picture);
    const uint16_t palette = old.palette;
    old.palette = 0;
    picture_free(p, p.view.current_picture);
    p.view.current_picture = screen;
    p.near_ref<Picture>(screen).palette = palette;
    // The new picture is the whole screen: its window stays the whole screen, where the viewer
    // would place a picture of that size.
    p.options.scale_to_screen = false;
    return true;
}

}  // namespace

void menu_line(Program& p, const char* text) { menu_text(p, text); }

void toggle_highlight(Program& p, uint16_t index) {
    set_text_cursor(p, static_cast<uint16_t>(index + 1), 0);
    p.screen.raster_op = 1;
    menu_text(p, "");
    p.screen.raster_op = 0;
}

void write_dialog(Program& p) {
    if (p.view.current_picture == 0) return;
    uint16_t& format = p.load.write_format;
    if (format >= write_formats().size()) format = 0;

    MenuArea area;
    open_menu_area(p, area);
    menu_colours(p);
    set_text_cursor(p, 0, 0);
    menu_text(p, "");
    for (const PictureFormat& f : write_formats()) menu_text(p, f.menu_text);
    menu_text(p, "");
    const uint16_t name_row = p.text.text_row;
    print_text(p, "\n");
    menu_text(p, "");

    uint16_t key = 0;
    for (;;) {
        toggle_highlight(p, format);
        set_text_cursor(p, name_row, 0);
        menu_text(p, output_name(p, format));
        for (;;) {
            key = read_key(p);
            if (key == kKeyEnter || key == kKeyEscape) break;
            if (key == kKeyUp && format > 0) break;
            if (key == kKeyDown && format + 1u < write_formats().size()) break;
        }
        if (key == kKeyEnter || key == kKeyEscape) break;
        toggle_highlight(p, format);
        format = static_cast<uint16_t>(key == kKeyUp ? format - 1 : format + 1);
    }
    close_menu_area(p, area);
    if (key == kKeyEscape) return;

    const std::string name = output_name(p, format);
    if (p.options.scale_to_screen && !take_screen_as_picture(p)) {
        report_failure(p, name);
        return;
    }

    ViewState& v = p.view;
    const uint16_t swapped = v.picture_rgb != 0 && v.work_palette != 0 ? swapped_palette_bytes(p) : 0;
    // The picture's own palette waits in saved_palette; a loop that keeps none gets a block here.
    const uint16_t spare = swapped != 0 && v.saved_palette == 0 ? near_alloc(p, swapped) : 0;
    const uint16_t keep = v.saved_palette != 0 ? v.saved_palette : spare;
    bool written = false;
    // The output name and, after it, its folder with room for the name DOS makes up; both are
    // checked against what DOS takes before anything is stored.
    const std::string folder = name.substr(0, leaf_start(name));
    const size_t target_room = name.size() + 1;
    const size_t temporary_room = folder.size() + kUniqueNameRoom;
    const bool fits = target_room <= kPathRoom && temporary_room <= kPathRoom;
    const uint16_t names = fits ? near_alloc(p, static_cast<uint16_t>(target_room + temporary_room)) : 0;
    if (names != 0 && (swapped == 0 || keep != 0)) {
        if (swapped != 0) {
            move_bytes(p, v.picture_rgb, keep, swapped);
            move_bytes(p, v.work_palette, v.picture_rgb, swapped);
        }
        const uint16_t temporary = static_cast<uint16_t>(names + target_room);
        store_string(p, names, name);
        store_string(p, temporary, folder);
        written = write_replacing(p, format, names, temporary);
        if (swapped != 0) move_bytes(p, keep, v.picture_rgb, swapped);
    }
    if (names != 0) free(p, names);
    if (spare != 0) free(p, spare);
    if (!written) report_failure(p, name);
}

}  // namespace tavro
