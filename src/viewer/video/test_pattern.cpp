// The 256-colour test pattern: the default palette's red, green and blue ramps (entries 64 to
// 255) as 192 bands across the screen, darkest red lowest, with the contrast and brightness
// keys applied to them as they are pressed.
#include "viewer/program.h"
#include "viewer/services.h"
#include "viewer/formats/picture.h"
#include "viewer/runtime/near_heap.h"
#include "viewer/screen/screen.h"
#include "viewer/video/video.h"

namespace tavro {

namespace {

constexpr uint16_t kPaletteBytes = 768;
constexpr uint16_t kBands = 192;
constexpr uint8_t kFirstBandColour = 64;

void load_adjusted(Program& p, const uint8_t* base, uint8_t* adjusted) {
    adjust_levels(p, base, adjusted);
    set_palette_rgb(p, adjusted, 0, 256);
}

void draw_bands(Program& p) {
    ScreenState& s = p.screen;
    const uint16_t screen_height = static_cast<uint16_t>(s.screen_top - s.screen_bottom + 1);
    const uint16_t band_height = static_cast<uint16_t>(screen_height / kBands);
    // Without far memory for the band (or on a screen of fewer than 192 lines) the keys still
    // work on a blank screen.
    if (band_height == 0) return;
    uint16_t band = new_screen_picture(p, static_cast<uint16_t>(s.screen_right - s.screen_left + 1), band_height);
    if (band == 0) return;
    s.window_bottom = static_cast<uint16_t>((screen_height - kBands * band_height) / 2);
    s.window_top = static_cast<uint16_t>(s.window_bottom + band_height - 1);
    for (uint16_t i = 0; i < kBands; ++i) {
        fill_picture(p, band, static_cast<uint8_t>(kFirstBandColour + i));
        draw_window(p, band);
        s.window_bottom = static_cast<uint16_t>(s.window_bottom + band_height);
        s.window_top = static_cast<uint16_t>(s.window_top + band_height);
    }
    picture_free(p, band);
}

}  // namespace

void show_test_pattern(Program& p) {
    uint16_t base = near_alloc_or_exit(p, kPaletteBytes);
    uint16_t adjusted = near_alloc_or_exit(p, kPaletteBytes);
    clear_screen(p);
    push_full_window(p);
    fill_default_palette(p.near_ptr(base, kPaletteBytes));
    load_adjusted(p, p.near_ptr(base, kPaletteBytes), p.near_ptr(adjusted, kPaletteBytes));
    draw_bands(p);
    pop_window(p);

    uint16_t key = 0;
    do {
        key = read_key(p);
        handle_adjust_key(p, key);
        uint16_t* applied = p.view.applied_levels;
        if (p.video.brightness_level != applied[0] || p.video.contrast_level != applied[1]) {
            load_adjusted(p, p.near_ptr(base, kPaletteBytes), p.near_ptr(adjusted, kPaletteBytes));
            applied[0] = p.video.brightness_level;
            applied[1] = p.video.contrast_level;
        }
    } while (key != kKeyEscape);
    free_and_clear(p, adjusted);
    free_and_clear(p, base);
}

}  // namespace tavro
