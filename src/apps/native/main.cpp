// Wires the program to the emulated PC and the host.
#include "viewer/program.h"
#include "viewer/control/startup.h"
#include "viewer/control/export_cut.h"
#include "viewer/name_budget.h"
#include "host/launcher.h"

namespace {

// The program running now, for the export of the picture on its screen.
tavro::Program* g_running = nullptr;

bool picture_pieces(pc::Machine&, const std::function<void(const host::PicturePiece&)>& piece) {
    if (g_running == nullptr) return false;
    return tavro::cut_picture(*g_running, [&](const tavro::PictureCut& cut) {
        host::PicturePiece at;
        at.picture_width = cut.picture_width;
        at.picture_height = cut.picture_height;
        at.x = cut.x;
        at.y = cut.y;
        at.width = cut.width;
        at.height = cut.height;
        at.screen_x = cut.screen_x;
        at.screen_y = cut.screen_y;
        piece(at);
    });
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
