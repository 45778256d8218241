// A bare video system on its own bus and ports, for the display hardware tests.
#pragma once
#include <memory>
#include <string_view>

#include "pc/bus.h"
#include "pc/ports.h"
#include "pc/regs.h"
#include "pc/profiles.h"
#include "pc/adapters/video_system.h"

// The bus and the ports are declared before the video system so that they are built before it and
// destroyed after it, since it is constructed against both.
struct VideoRig {
    pc::MemoryBus bus;
    pc::PortRegistry ports;
    std::unique_ptr<pc::video::VideoSystem> video;

    // The profile must be one that find_profile knows, because its result is dereferenced without
    // a check; reset then brings up the start mode that the tests read back from the BIOS data
    // area.
    explicit VideoRig(std::string_view profile) {
        video = std::make_unique<pc::video::VideoSystem>(bus, ports, *pc::video::find_profile(profile));
        video->reset();
    }
    // Registers not passed start at zero, and the copy returned after the call carries whatever
    // the handler wrote back.
    pc::Regs int10(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
        pc::Regs r;
        r.ax = ax; r.bx = bx; r.cx = cx; r.dx = dx;
        video->int10(r);
        return r;
    }
    uint8_t peek(uint16_t seg, uint16_t off) { return bus.read8(pc::MemoryBus::linear(seg, off)); }
    void poke(uint16_t seg, uint16_t off, uint8_t v) { bus.write8(pc::MemoryBus::linear(seg, off), v); }
    // Offsets are relative to the BIOS data area at linear 0x400, so bda16(0x63) reads 0x463.
    uint16_t bda16(uint16_t off) { return bus.read16(0x400 + off); }
    uint8_t bda(uint16_t off) { return bus.read8(0x400 + off); }
    // One word write carries the index in the low byte and the value in the high byte: index 4
    // with value 2 goes out as 0x0204.
    void out_index(uint16_t port, uint8_t index, uint8_t value) { ports.out16(port, static_cast<uint16_t>(index | (value << 8))); }
    uint8_t in_index(uint16_t port, uint8_t index) { ports.out8(port, index); return ports.in8(static_cast<uint16_t>(port + 1)); }
    pc::video::Frame frame() { pc::video::Frame f; video->render(f); return f; }
};

// 8-bit RGB of a 6-bit level as the renderer scales it.
inline uint8_t lvl(int level6) { return static_cast<uint8_t>(level6 * 255 / 63); }
