// BAS: the display memory of the mode in force as a BASIC BSAVE image (what is on the screen,
// not the Picture). IMG: plane 0 of a 1-bit picture as a one-plane bit image, top row first,
// every row as uncompressed bit strings of inverted bytes (a set pixel is a 0 bit in the file).
#include <cstring>

#include "viewer/program.h"
#include "viewer/formats/picture.h"
#include "viewer/formats/writers.h"
#include "viewer/runtime/far_memory.h"
#include "viewer/runtime/files.h"
#include "viewer/runtime/near_heap.h"

namespace tavro {
namespace {

constexpr uint16_t kBsaveHeaderBytes = 7;
constexpr uint8_t kBsaveMark = 0xFD;
constexpr uint8_t kBitString = 0x80;
constexpr unsigned kLongestString = 255;
constexpr unsigned kStringPiece = 254;  // bit strings of longer lines are cut to this length
constexpr uint16_t kMicrometresPerPixel = 85;

}  // namespace

int16_t write_bas(Program& p, uint16_t file, uint16_t /*picture*/) {
    const uint16_t segment = p.mode.current.screen_segment;
    const uint16_t span = p.screen.screen_span;
    // A BSAVE image is one stretch of display memory of less than 64 KB as the processor sees
    // it: screens of several planes (the 16-colour and 4-colour EGA/VGA modes, the unchained
    // 256-colour mode) show the processor one plane only, and a larger screen has no length to
    // give. Such a file would lose most of the picture, so none is written.
    if (p.mode.current.mode_planes_minus_1 != 0 || p.mode.current.line_interleave < 0 || span == 0) return -1;
    const uint16_t head = near_alloc(p, kBsaveHeaderBytes);
    if (head == 0) return -1;
    uint8_t* h = p.near_ptr(head, kBsaveHeaderBytes);
    h[0] = kBsaveMark;
    h[1] = static_cast<uint8_t>(segment);
    h[2] = static_cast<uint8_t>(segment >> 8);
    h[3] = 0;
    h[4] = 0;
    h[5] = static_cast<uint8_t>(span);
    h[6] = static_cast<uint8_t>(span >> 8);
    const bool written = write_checked(p, file, head, kBsaveHeaderBytes) == 0 &&
                         (span == 0 || write_far(p, file, 0, segment, span) == 0);
    free(p, head);
    return written ? 0 : -1;
}

uint16_t img_pack_line(const uint8_t* source, uint8_t* destination, uint16_t count) {
    uint16_t out = 0;
    unsigned left = count;
    while (left > 0) {
        const unsigned n = left > kLongestString ? kStringPiece : left;
        destination[out++] = kBitString;
        destination[out++] = static_cast<uint8_t>(n);
        for (unsigned i = 0; i < n; ++i) destination[out++] = static_cast<uint8_t>(~source[i]);
        source += n;
        left -= n;
    }
    return out;
}

int16_t write_img(Program& p, uint16_t file, uint16_t picture) {
    const Picture pic = p.near_ref<Picture>(picture);
    const uint16_t lb = line_bytes(pic);
    // The file declares one plane of 1-bit pixels; anything else would not be this picture.
    if (pic.bits != 1 || pic.planes_minus_1 != 0 || lb >= kMaxWriterLineBytes) return -1;
    const uint32_t plane_bytes = static_cast<uint32_t>(lb) * pic.height;
    const uint8_t* pixels = nullptr;
    if (plane_bytes > 0) {
        pixels = far_ptr(p, pic.data, 0, plane_bytes);
        if (pixels == nullptr) return -1;
    }

    const uint16_t header[8] = {1, 8, 1, 1, kMicrometresPerPixel, kMicrometresPerPixel, pic.width, pic.height};
    for (uint16_t word : header)
        if (write_word_be(p, file, word) != 0) return -1;

    const uint16_t buffer_bytes = static_cast<uint16_t>(lb + lb / 64 + 16);
    const uint16_t buffer = near_alloc_or_exit(p, buffer_bytes);
    uint8_t* encoded = p.near_ptr(buffer, buffer_bytes);
    int16_t result = 0;
    for (int row = pic.height - 1; plane_bytes > 0 && row >= 0 && result == 0; --row) {
        const uint16_t n = img_pack_line(pixels + static_cast<uint32_t>(row) * lb, encoded, lb);
        if (write_checked(p, file, buffer, n) != 0) result = -1;
    }
    free(p, buffer);
    return result;
}

}  // namespace tavro
