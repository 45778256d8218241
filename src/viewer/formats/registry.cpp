#include "viewer/formats/registry.h"

#include "viewer/formats/reader_util.h"
#include "viewer/formats/writers.h"

namespace tavro {

namespace {

// "GIF": the version that follows is the reader's to judge.
bool is_gif(const uint8_t* b) { return b[0] == 'G' && b[1] == 'I' && b[2] == 'F'; }
// Magic word 1234h and the 0FFh that ends the fixed header.
bool is_pic(const uint8_t* b) { return b[0] == 0x34 && b[1] == 0x12 && b[11] == 0xFF; }
// BASIC's BSAVE mark (0FDh, or 0FEh for a protected file) and a segment of the form xx00h with
// an offset below 100h.
bool is_bsave(const uint8_t* b) { return (b[0] == 0xFD || b[0] == 0xFE) && b[1] == 0 && b[3] == 0 && b[4] == 0; }
// Manufacturer 0Ah, version up to 16, run-length encoding 1, 1 to 8 bits a pixel.
bool is_pcx(const uint8_t* b) { return b[0] == 0x0A && b[1] <= 16 && b[2] == 1 && b[3] >= 1 && b[3] <= 8; }

// In write menu order (WriteFormat).
constexpr PictureFormat kFormats[] = {
    {"BSAVE", 12, is_bsave, read_bsave, ".BAS", ".BAS  BASIC Bsave screen", write_bas},
    {"PIC", 12, is_pic, read_pic, ".PIC", ".PIC  Vortan/QUELB/Drawlix", write_pic},
    {"PCX", 12, is_pcx, read_pcx, ".PCX", ".PCX  PC/Publishers Paintbrush", write_pcx},
    {"GIF", 3, is_gif, read_gif, ".GIF", ".GIF  Graphics Interchange Format", write_gif},
    {"IMG", 0, nullptr, nullptr, ".IMG", ".IMG  Ventura/GEM Paint", write_img},
};

// The order the loader tries them: GIF needs only its first three bytes.
constexpr PictureFormat kSigned[] = {kFormats[kFormatGif], kFormats[kFormatPic], kFormats[kFormatBas],
                                     kFormats[kFormatPcx]};

}  // namespace

std::span<const PictureFormat> write_formats() { return kFormats; }
std::span<const PictureFormat> signed_formats() { return kSigned; }

}  // namespace tavro
