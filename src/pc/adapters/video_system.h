// The display side of the machine: the adapters of the machine profile, the video BIOS and the
// renderer that turns display memory and registers into an RGB frame.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pc/bus.h"
#include "pc/ports.h"
#include "pc/regs.h"

namespace pc::video {

struct Profile;  // profiles.h

// One rendered picture of the screen at the mode's native resolution.
struct Frame {
    uint16_t width = 0;
    uint16_t height = 0;
    std::vector<uint8_t> rgb;  // width * height * 3
    // Aspect the picture was meant to be seen at (4:3 for most modes).
    uint16_t aspect_x = 4, aspect_y = 3;
    // Text modes: the character grid as it stands in display memory.
    bool text = false;
    uint16_t columns = 0, rows = 0;
    std::vector<uint16_t> cells;  // character | attribute << 8, row by row
    int16_t cursor_column = -1, cursor_row = -1;  // -1 when the cursor is hidden
    // Palette-indexed form when the frame has 256 colours or fewer (for indexed PNGs).
    std::vector<uint8_t> indexed;   // width * height, empty when not available
    std::vector<uint8_t> palette;   // entries * 3
    // Asked by the caller: false when only a text screen's cells are wanted, and then a text
    // frame comes without pixels (indexed and rgb empty). Graphics frames always have them.
    bool pixels = true;
    // Asked by the caller: false when the palette-indexed form is enough; rgb is then left
    // empty wherever indexed is filled.
    bool rgb_wanted = true;
};

class VideoSystem {
public:
    VideoSystem(MemoryBus& bus, PortRegistry& ports, const Profile& profile);
    ~VideoSystem();

    // Power-on: ROM bytes of the profile, BIOS data area video fields, the start display (80x25
    // colour text; monochrome text on mda, hercules, incolor and ega-mono).
    void reset();

    void int10(Regs& r);

    // Counts every change to display memory or to a register that affects the picture;
    // frontends render again when it moved.
    uint64_t generation() const;

    void render(Frame& out);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pc::video
