// Wires the program to the emulated PC and the host.
#include "program.h"
#include "control/startup.h"
#include "platform/host/launcher.h"
#include "name_budget.h"

// Fills a ProgramImage and hands it with the command line to host::run, whose result becomes the
// exit status.
int main(int argc, char** argv) {
    host::ProgramImage image;
    image.image_paragraphs = tavro::ImageLayout::kImageParagraphs;
    image.version_line = "TAVRO 2.1 for Linux";
    // Each call builds a fresh tavro::Program on the machine given and runs it through
    // tavro::program_entry with psp.
    image.entry = [](pc::Machine& machine, uint16_t psp) {
        tavro::Program program(machine);
        tavro::program_entry(program, psp);
    };
    image.name_bytes_for = [](const std::string& machine) { return tavro::name_bytes_for(machine); };
    return host::run(argc, argv, image);
}
