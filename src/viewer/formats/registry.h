// The picture formats: how each is recognised from a file's first bytes, which reader loads it,
// and which writer the write menu offers for it. The loader and the write dialog both work from
// this one table.
#pragma once
#include <cstdint>
#include <span>

namespace tavro {

struct Program;

// The write menu's entries, in menu order. A reader leaves the picture's own format in
// LoadStatus::write_format, so the menu opens on it.
enum WriteFormat : uint16_t { kFormatBas = 0, kFormatPic = 1, kFormatPcx = 2, kFormatGif = 3, kFormatImg = 4 };

struct PictureFormat {
    const char* name;
    // Recognition: the file's first `signature_bytes` bytes pass `recognises`. A format without
    // a test is never recognised by its signature.
    uint8_t signature_bytes;
    bool (*recognises)(const uint8_t* first);
    // Loads the picture from the file's first byte; nullptr for a format that is only written.
    uint16_t (*read)(Program& p, uint16_t handle);
    // The write menu's entry; nullptr for a format that is only read.
    const char* extension;
    const char* menu_text;
    int16_t (*write)(Program& p, uint16_t file, uint16_t picture);
};

// The formats the write menu offers, indexed by WriteFormat.
std::span<const PictureFormat> write_formats();
// The formats recognised by their first bytes, in the order they are tried. A file that none of
// them recognises is read as a CLP file, which has no signature of its own.
std::span<const PictureFormat> signed_formats();

}  // namespace tavro
