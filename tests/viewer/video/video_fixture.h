// A fresh emulated machine of one profile and a program whose data segment and near heap are
// ready, so that the video operations can be called one by one.
#pragma once
#include <memory>
#include <string>

#include "viewer/program.h"
#include "pc/machine.h"
#include "viewer/runtime/segments.h"

namespace tavro::test {

struct VideoRig {
    explicit VideoRig(const std::string& profile)
        : machine(std::make_unique<pc::Machine>(pc::MachineConfig{profile, true})), program(*machine) {
        // A data segment well inside conventional memory, a heap above the static data and the
        // stack at the top of the segment.
        program.seg.data = 0x2000;
        program.seg.stack_top = 0;
        program.seg.stack_pointer = 0;
        program.seg.bss_end = StaticData::kEnd + 0x400;
        program.heap.heap_break = program.seg.bss_end;
    }
    std::unique_ptr<pc::Machine> machine;
    Program program;
    pc::Machine& pc() { return *machine; }
};

}  // namespace tavro::test

#include <cstring>
#include <vector>

#include "viewer/formats/picture.h"
#include "viewer/runtime/near_heap.h"

namespace tavro::test {

// A picture record (no pixel data) carrying a palette record of `kind` with `data`.
inline uint16_t picture_with_palette(Program& p, uint8_t kind, const std::vector<uint8_t>& data,
                                     uint8_t bits = 1, uint8_t planes_minus_1 = 3) {
    const uint16_t picture = near_alloc(p, sizeof(Picture));
    Picture& pic = p.near_ref<Picture>(picture);
    std::memset(&pic, 0, sizeof(Picture));
    pic.width = 16;
    pic.height = 16;
    pic.bits = bits;
    pic.planes_minus_1 = planes_minus_1;
    const uint16_t record = near_alloc(p, static_cast<uint16_t>(data.size() + 1));
    uint8_t* bytes = p.near_ptr(record, static_cast<uint32_t>(data.size() + 1));
    bytes[0] = kind;
    if (!data.empty()) std::memcpy(bytes + 1, data.data(), data.size());
    p.near_ref<Picture>(picture).palette = record;
    return picture;
}

// The palette record a picture now carries: kind byte, then `length` data bytes.
inline std::vector<uint8_t> palette_of(Program& p, uint16_t picture, uint16_t length) {
    const uint16_t record = p.near_ref<Picture>(picture).palette;
    const uint8_t* bytes = p.near_ptr(record, length + 1u);
    return std::vector<uint8_t>(bytes, bytes + length + 1);
}

}  // namespace tavro::test
