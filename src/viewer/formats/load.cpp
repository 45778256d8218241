// Recognition of a picture file from its first bytes alone, and dispatch to its reader.
#include "viewer/formats/load.h"

#include "viewer/program.h"
#include "viewer/formats/reader_util.h"
#include "viewer/runtime/files.h"

namespace tavro {

namespace {

void reset_status(Program& p) {
    p.load.load_error = kLoaded;
    p.load.mode_hint = 0;
    p.load.write_format = kFormatPic;
}

}  // namespace

uint16_t load_picture(Program& p, uint16_t handle) {
    reset_status(p);
    NearScratch header(p, 12);
    if (!header.ok()) {
        p.load.load_error = kNoMemory;
        return 0;
    }
    if (!read_into(p, handle, header, 3) || !skip(p, handle, -3)) {
        p.load.load_error = kNotValid;
        return 0;
    }
    if (header.byte(0) == 'G' && header.byte(1) == 'I' && header.byte(2) == 'F') return read_gif(p, handle);

    reset_status(p);
    if (!read_into(p, handle, header, 12)) {
        p.load.load_error = kNotValid;
        return 0;
    }
    const uint8_t b0 = header.byte(0);
    const uint8_t b1 = header.byte(1);
    const uint8_t b2 = header.byte(2);
    const uint8_t b3 = header.byte(3);
    uint16_t (*reader)(Program&, uint16_t) = nullptr;
    if (b0 == 0x34 && b1 == 0x12 && header.byte(11) == 0xFF) {
        reader = read_pic;
    } else if ((b0 == 0xFD || b0 == 0xFE) && b1 == 0 && b3 == 0 && header.byte(4) == 0) {
        reader = read_bsave;
    } else if (b0 == 0x0A && b1 <= 16 && b2 == 1 && b3 >= 1 && b3 <= 8) {
        reader = read_pcx;
    }
    if (reader == nullptr) return read_clip(p, handle, header.near());
    if (!skip(p, handle, -12)) {
        p.load.load_error = kNotValid;
        return 0;
    }
    return reader(p, handle);
}

}  // namespace tavro
