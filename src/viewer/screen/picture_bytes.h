// Host view of a Picture's pixel block for the drawing code. Every transfer reads the Picture
// in the pixel format of the mode in force, whatever format it was made in, so its positions
// are checked against the block the Picture really owns before any byte is moved.
#pragma once
#include <cstdint>

#include "viewer/program.h"
#include "viewer/formats/picture.h"
#include "viewer/runtime/far_memory.h"

namespace tavro {

struct PictureBytes {
    uint8_t* base = nullptr;
    uint32_t size = 0;

    // The part of [position, position + count) that lies inside the block, as a start and a
    // length; length 0 when none of it does.
    struct Span {
        uint32_t start = 0;
        uint32_t length = 0;
        uint32_t skipped = 0;  // bytes left out at the front
    };
    Span clip(int64_t position, uint32_t count) const {
        int64_t lo = position;
        int64_t hi = position + count;
        if (lo < 0) lo = 0;
        if (hi > static_cast<int64_t>(size)) hi = size;
        if (base == nullptr || lo >= hi) return Span{};
        return Span{static_cast<uint32_t>(lo), static_cast<uint32_t>(hi - lo), static_cast<uint32_t>(lo - position)};
    }
    bool contains(int64_t position) const {
        return base != nullptr && position >= 0 && position < static_cast<int64_t>(size);
    }
};

inline PictureBytes picture_bytes(Program& p, const Picture& pic) {
    // The block picture_new obtained: planes times plane paragraphs, formed in 16 bits.
    const uint16_t paragraphs = static_cast<uint16_t>(pic.plane_paragraphs * (pic.planes_minus_1 + 1u));
    const uint32_t size = static_cast<uint32_t>(paragraphs) * 16u;
    if (pic.data == 0 || pic.data == 0xFFFF || size == 0) return PictureBytes{};
    uint8_t* base = far_ptr(p, pic.data, 0, size);
    return base ? PictureBytes{base, size} : PictureBytes{};
}

}  // namespace tavro
