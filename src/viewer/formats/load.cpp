// Recognition of a picture file from its first bytes alone (formats/registry.cpp), and dispatch
// to its reader.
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
    // The first three bytes are read and then stepped back over, so a reader chosen by its
    // three-byte signature starts at the file's first byte.
    if (!read_into(p, handle, header, 3) || !skip(p, handle, -3)) {
        p.load.load_error = kNotValid;
        return 0;
    }
    for (const PictureFormat& f : signed_formats()) {
        if (f.signature_bytes == 3 && f.recognises(header.host())) return f.read(p, handle);
    }

    // The status is reset again before the twelve-byte pass.
    reset_status(p);
    if (!read_into(p, handle, header, 12)) {
        p.load.load_error = kNotValid;
        return 0;
    }
    uint16_t (*reader)(Program&, uint16_t) = nullptr;
    for (const PictureFormat& f : signed_formats()) {
        // The loop does not stop at a match, so when several twelve-byte formats recognise the
        // header, the last one in the list is used.
        if (f.signature_bytes == 12 && f.recognises(header.host())) reader = f.read;
    }
    // With no twelve-byte match, read_clip gets the twelve bytes already read, and the file stays
    // past them.
    if (reader == nullptr) return read_clip(p, handle, header.near());
    // The file steps back over the twelve bytes so the chosen reader starts at the first byte.
    if (!skip(p, handle, -12)) {
        p.load.load_error = kNotValid;
        return 0;
    }
    return reader(p, handle);
}

}  // namespace tavro
