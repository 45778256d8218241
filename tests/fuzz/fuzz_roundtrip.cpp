// Whatever the readers load is written in every format and read back, once as the file has it
// and once with each pixel format forced as a /v mode forces it (GIF pictures then load in the
// mode's layout, and the writers meet every layout and palette kind). Sanitizers watch every
// step; beyond that, a PIC file the writer reports as written must read back to the same planes.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "viewer/program.h"
#include "viewer/control/startup.h"
#include "viewer/formats/load.h"
#include "viewer/formats/picture.h"
#include "viewer/formats/writers.h"
#include "pc/dos/dos.h"
#include "pc/machine.h"
#include "viewer/runtime/far_memory.h"
#include "viewer/runtime/files.h"
#include "viewer/runtime/near_heap.h"
#include "machine.h"
#include "scratch.h"

namespace {

using Writer = int16_t (*)(tavro::Program&, uint16_t, uint16_t);

const std::string& scratch() {
    static const std::string dir = tavro_fuzz::scratch_folder("roundtrip").string();
    return dir;
}

// The pixel formats of the modes, as a forced mode sets them before the load.
const tavro::CurrentMode kForcedModes[] = {
    {.mode_letter = 'H', .mode_bits = 1, .max_colour = 1},
    {.mode_letter = 'I', .mode_bits = 1, .mode_planes_minus_1 = 1, .max_colour = 3},
    {.mode_letter = 'M', .mode_bits = 1, .mode_planes_minus_1 = 3, .max_colour = 15},
    {.mode_letter = 'A', .mode_bits = 2, .max_colour = 3},
    {.mode_letter = 'B', .mode_bits = 4, .max_colour = 15},
    {.mode_letter = 'L', .mode_bits = 8, .max_colour = 255},
};

// `name` is a plain 8.3 name in the scratch folder, the current folder (DOS reaches host files
// only by their DOS names).
uint16_t open_named(tavro::Program& p, const std::string& name, const char* mode) {
    static const bool in_scratch = chdir(scratch().c_str()) == 0;
    if (!in_scratch) abort();
    const std::string& path = name;
    const uint16_t at = tavro::near_alloc(p, static_cast<uint16_t>(path.size() + 1));
    if (at == 0) return 0;
    std::memcpy(p.near_ptr(at, static_cast<uint32_t>(path.size() + 1)), path.c_str(), path.size() + 1);
    const uint16_t handle = tavro::open_file(p, at, mode);
    tavro::free(p, at);
    return handle;
}

uint16_t load(tavro::Program& p, const std::string& name) {
    const uint16_t h = open_named(p, name, "rb");
    if (h == 0) return 0;
    const uint16_t pic = tavro::load_picture(p, h);
    tavro::close_file(p, h);
    return pic;
}

bool same_planes(tavro::Program& p, const tavro::Picture& a, const tavro::Picture& b) {
    if (a.width != b.width || a.height != b.height || a.bits != b.bits || a.planes_minus_1 != b.planes_minus_1)
        return false;
    const uint32_t plane = uint32_t{tavro::line_bytes(a)} * a.height;
    if (plane == 0) return true;
    for (unsigned k = 0; k <= a.planes_minus_1; ++k) {
        const uint8_t* x = tavro::far_ptr(p, a.data, tavro::plane_offset(a, k), plane);
        const uint8_t* y = tavro::far_ptr(p, b.data, tavro::plane_offset(b, k), plane);
        if (x == nullptr || y == nullptr || std::memcmp(x, y, plane) != 0) return false;
    }
    return true;
}

void round_trip(tavro::Program& p) {
    uint16_t pic = load(p, "input");
    if (pic == 0) return;
    p.mode.current.screen_segment = 0xB800;
    p.screen.screen_span = 16192;

    struct Format {
        Writer writer;
        const char* name;
    };
    const Format formats[] = {{tavro::write_gif, "out.gif"}, {tavro::write_pcx, "out.pcx"}, {tavro::write_pic, "out.pic"},
                              {tavro::write_img, "out.img"}, {tavro::write_bas, "out.bas"}};
    for (const Format& f : formats) {
        const uint16_t h = open_named(p, f.name, "wb");
        if (h == 0) continue;
        const int16_t result = f.writer(p, h, pic);
        tavro::close_file(p, h);
        uint16_t back = load(p, f.name);
        if (f.writer == tavro::write_pic && result == tavro::kWritten) {
            if (back == 0 && p.load.load_error != tavro::kNoMemory) __builtin_trap();
            if (back != 0 && !same_planes(p, p.near_ref<tavro::Picture>(pic), p.near_ref<tavro::Picture>(back)))
                __builtin_trap();
        }
        if (back != 0) tavro::picture_free(p, back);
    }
    tavro::picture_free(p, pic);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::ofstream(scratch() + "/input", std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    // Powered on again for each input: nothing of one input reaches the next.
    tavro_fuzz::InputMachine powered(pc::MachineConfig{});
    pc::Machine& machine = *powered;
    tavro::Program p(machine);
    try {
        tavro::arrange_memory(p, machine.dos().load_program("", tavro::ImageLayout::kImageParagraphs));
        round_trip(p);
        for (const tavro::CurrentMode& mode : kForcedModes) {
            p.mode.current = mode;
            p.mode.mode_forced = 1;
            round_trip(p);
        }
    } catch (const pc::ProgramTerminated&) {
        // A reader or writer ended the run through the program's own fatal path.
    }
    return 0;
}
