// Feeds arbitrary files to load_picture on a machine powered on afresh for each. Besides the sanitizers, the run
// checks that a load leaves memory as it found it once the picture is freed: a reader writing
// past its blocks would break the memory control block chain or the near heap.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

#include "viewer/program.h"
#include "viewer/formats/load.h"
#include "viewer/formats/picture.h"
#include "pc/dos/dos.h"
#include "pc/machine.h"
#include "viewer/runtime/far_memory.h"
#include "viewer/runtime/files.h"
#include "viewer/runtime/near_heap.h"
#include "machine.h"
#include "scratch.h"

namespace {

std::string input_path;

// The pixel format of the mode in force, picked by the file's last byte so that the forced
// GIF row stores and the BSAVE mode-B row are reached too.
void choose_mode(tavro::Program& p, uint8_t selector) {
    switch (selector & 7) {
        case 1: p.mode.current = {.mode_letter = 'M', .mode_bits = 1, .mode_planes_minus_1 = 3, .max_colour = 15}; break;
        case 2: p.mode.current = {.mode_letter = 'A', .mode_bits = 2, .max_colour = 3}; break;
        case 3: p.mode.current = {.mode_letter = 'H', .mode_bits = 1, .max_colour = 1}; break;
        case 4: p.mode.current = {.mode_letter = 'B', .mode_bits = 4, .max_colour = 15}; break;
        case 5: p.mode.current = {.mode_letter = 'I', .mode_bits = 1, .mode_planes_minus_1 = 1, .max_colour = 3}; break;
        default: return;
    }
    p.mode.mode_forced = (selector & 8) ? 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // DOS reaches host files only by their DOS names: the input is opened as INPUT in the
    // scratch folder, made the current folder.
    if (chdir(tavro_fuzz::scratch_folder("load").c_str()) != 0) abort();
    input_path = "input";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::ofstream(input_path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    // The lightest adapter: the readers never touch the display. The machine is powered on again
    // for each input, so that no input leaks into the next.
    tavro_fuzz::InputMachine powered(pc::MachineConfig{.profile = "cga"});
    pc::Machine& machine = *powered;
    tavro::Program p(machine);
    using tavro::ImageLayout;
    const uint16_t psp = machine.dos().load_program("", ImageLayout::kImageParagraphs);
    p.seg.psp = psp;
    p.seg.data = static_cast<uint16_t>(psp + ImageLayout::kImageParagraphs - ImageLayout::kStaticDataParagraphs);
    machine.dos().resize_4a(psp, static_cast<uint16_t>(p.seg.data + 0x1000 - psp));
    p.seg.stack_pointer = 0xFF00;
    p.seg.bss_end = tavro::StaticData::kEnd + 0x400;
    p.heap.heap_break = p.seg.bss_end;
    p.load.report_memory_failure = true;
    if (size != 0) choose_mode(p, data[size - 1]);

    try {
        tavro::far_free(p, tavro::far_alloc(p, 1));
        const uint16_t far_before = tavro::largest_far_free(p);
        const uint16_t near_before = tavro::local_memory_free(p);

        const uint16_t name = tavro::near_alloc_or_exit(p, static_cast<uint16_t>(input_path.size() + 1));
        std::memcpy(p.near_ptr(name, static_cast<uint32_t>(input_path.size() + 1)), input_path.c_str(),
                    input_path.size() + 1);
        const uint16_t handle = tavro::open_file(p, name, "rb");
        tavro::free(p, name);
        if (handle == 0) abort();
        uint16_t picture = tavro::load_picture(p, handle);
        tavro::close_file(p, handle);
        if ((picture == 0) != (p.load.load_error != 0)) abort();
        tavro::picture_free(p, picture);

        if (tavro::largest_far_free(p) != far_before) abort();
        if (tavro::local_memory_free(p) != near_before) abort();
    } catch (const pc::ProgramTerminated&) {
        // A fatal allocation message ends the run the way it would end the program.
    }
    return 0;
}
