// Wires the program to the emulated PC and the host.
#include <algorithm>

#include "viewer/program.h"
#include "viewer/control/startup.h"
#include "viewer/control/viewer.h"
#include "viewer/formats/picture.h"
#include "viewer/name_budget.h"
#include "host/launcher.h"

namespace {

// The program running now, for the export of the picture on its screen.
tavro::Program* g_running = nullptr;

// Draws the picture on the screen at its own size, one window's worth at a time from its top
// left corner, then puts the view back as the user had it (scroll position and scale mode).
bool picture_pieces(pc::Machine&, const std::function<void(const host::PicturePiece&)>& piece) {
    if (g_running == nullptr) return false;
    tavro::Program& p = *g_running;
    if (p.view.current_picture == 0 || p.mode.current.mode_letter < 'A') return false;
    const tavro::ScreenState& s = p.screen;
    const tavro::Picture& shown = p.near_ref<tavro::Picture>(p.view.current_picture);
    const uint16_t width = shown.width, height = shown.height;
    const int window_width = s.window_right - s.window_left + 1, window_height = s.window_top - s.window_bottom + 1;
    if (width == 0 || height == 0 || window_width <= 0 || window_height <= 0) return false;
    const int16_t x_origin = shown.x_origin, y_origin = shown.y_origin;
    const bool scaled = p.options.scale_to_screen;
    if (!scaled && width <= window_width && height <= window_height && x_origin == 0 && y_origin == 0) {
        // All of it is on the screen as it stands.
        host::PicturePiece at;
        at.picture_width = at.width = width;
        at.picture_height = at.height = height;
        at.screen_x = s.window_left;
        at.screen_y = static_cast<uint16_t>(s.screen_top - s.window_top);
        piece(at);
        return true;
    }
    p.options.scale_to_screen = false;
    for (int top = 0; top < height; top += window_height) {
        for (int left = 0; left < width; left += window_width) {
            // The last window of a row or column ends at the picture's edge.
            const int x = std::min(left, width - window_width < 0 ? 0 : width - window_width);
            const int y = std::min(top, height - window_height < 0 ? 0 : height - window_height);
            const int piece_width = std::min(window_width, int{width}), piece_height = std::min(window_height, int{height});
            tavro::Picture& picture = p.near_ref<tavro::Picture>(p.view.current_picture);
            picture.x_origin = static_cast<int16_t>(x);
            // Lines count from the picture's bottom, as the window's bottom edge does.
            picture.y_origin = static_cast<int16_t>(height - y - piece_height);
            tavro::draw_view(p);
            host::PicturePiece at;
            at.picture_width = width;
            at.picture_height = height;
            at.x = static_cast<uint16_t>(x);
            at.y = static_cast<uint16_t>(y);
            at.width = static_cast<uint16_t>(piece_width);
            at.height = static_cast<uint16_t>(piece_height);
            at.screen_x = s.window_left;
            at.screen_y = static_cast<uint16_t>(s.screen_top - s.window_top);
            piece(at);
        }
    }
    tavro::Picture& picture = p.near_ref<tavro::Picture>(p.view.current_picture);
    picture.x_origin = x_origin;
    picture.y_origin = y_origin;
    p.options.scale_to_screen = scaled;
    tavro::draw_view(p);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    host::ProgramImage image;
    image.image_paragraphs = tavro::ImageLayout::kImageParagraphs;
#ifndef TAVRO_VERSION
#define TAVRO_VERSION "2.1"
#endif
    // As GNU and Debian tools give it: name, package and version on the first line.
    image.version_line = "tavro (TAVRO for Linux) " TAVRO_VERSION;
    image.entry = [](pc::Machine& machine, uint16_t psp) {
        tavro::Program program(machine);
        struct Running {
            explicit Running(tavro::Program& p) { g_running = &p; }
            ~Running() { g_running = nullptr; }
        } running(program);
        tavro::program_entry(program, psp);
    };
    image.name_bytes_for = [](const std::string& machine) { return tavro::name_bytes_for(machine); };
    image.picture_pieces = picture_pieces;
    return host::run(argc, argv, image);
}
