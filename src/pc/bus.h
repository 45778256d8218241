// The real-mode address space: 1 MB plus the 64 KB reachable above it (FFFF:0010..FFFF:FFFF).
//
//   00000-9FFFF  conventional RAM (BIOS data area at 0x400, DOS, the program, the arena)
//   A0000-BFFFF  routed to the display adapters (DisplayMemory), never plain RAM
//   C0000-FFFFF  ROM: video BIOS from C0000, system BIOS at F0000; writes are ignored
//   100000-10FFEF  the high memory area, plain RAM
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "pc/zeroed.h"

namespace pc {

// What an adapter plugs into the bus for A0000-BFFFF. Addresses are linear.
class DisplayMemory {
public:
    virtual ~DisplayMemory() = default;
    virtual uint8_t read(uint32_t linear) = 0;
    virtual void write(uint32_t linear, uint8_t value) = 0;
    // `count` bytes from `linear` on, with the same effect as that many single reads or writes in
    // address order; an adapter overrides these where it has a faster way to the same result.
    virtual void read_block(uint32_t linear, uint8_t* bytes, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) bytes[i] = read(linear + i);
    }
    virtual void write_block(uint32_t linear, const uint8_t* bytes, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) write(linear + i, bytes[i]);
    }
};

// Told before a byte in its watched range is read (the keyboard and timer keep BIOS data words
// up to date this way, and see the program poll).
class ReadWatcher {
public:
    virtual ~ReadWatcher() = default;
    virtual void before_read(uint32_t linear) = 0;
};

class MemoryBus {
public:
    static constexpr uint32_t kSize = 0x110000;
    static constexpr uint32_t kRamEnd = 0xA0000;      // 640 KB of conventional memory
    static constexpr uint32_t kDisplayStart = 0xA0000;
    static constexpr uint32_t kDisplayEnd = 0xC0000;
    static constexpr uint32_t kRomStart = 0xC0000;
    static constexpr uint32_t kHmaStart = 0x100000;

    MemoryBus();

    // As just built: RAM zero, no ROM, no display plugged in or sharing RAM, no watcher, the
    // access count zero. The RAM's storage is kept (pages written are zeroed or handed back).
    void clear();

    static constexpr uint32_t linear(uint16_t segment, uint16_t offset) {
        return (static_cast<uint32_t>(segment) << 4) + offset;
    }

    uint8_t read8(uint32_t linear);
    void write8(uint32_t linear, uint8_t value);
    uint16_t read16(uint32_t linear) { return static_cast<uint16_t>(read8(linear) | (read8(linear + 1) << 8)); }
    void write16(uint32_t linear, uint16_t value) {
        write8(linear, static_cast<uint8_t>(value));
        write8(linear + 1, static_cast<uint8_t>(value >> 8));
    }

    // `count` bytes from `linear` on, exactly as that many read8 / write8 calls in address order
    // would move them (a string instruction's moves), in one call.
    void read_block(uint32_t linear, uint8_t* bytes, uint32_t count);
    void write_block(uint32_t linear, const uint8_t* bytes, uint32_t count);

    // Host pointer to len bytes of plain RAM (conventional or high memory), or nullptr when the
    // range is not wholly plain RAM. Display memory and ROM are never handed out this way.
    uint8_t* ram(uint32_t linear, uint32_t len);

    // Fills ROM contents (machine set-up only).
    void load_rom(uint32_t linear, const uint8_t* bytes, size_t count);
    void fill_rom(uint32_t linear, uint8_t value, size_t count);

    void set_display(DisplayMemory* display) { display_ = display; }
    // A machine whose display reads system RAM (the PCjr) routes that RAM to the adapter too,
    // so the adapter sees every write the program makes there. [first, last) in RAM.
    void share_with_display(uint32_t first, uint32_t last) {
        shared_first_ = first;
        shared_span_ = last > first ? last - first : 0;
    }
    DisplayMemory* display() const { return display_; }

    // One watcher for reads of [first, last]; nullptr removes it.
    void set_read_watch(uint32_t first, uint32_t last, ReadWatcher* watcher) {
        watch_first_ = first;
        watch_span_ = last - first;
        watcher_ = watcher;
    }

    // Counts every access to display memory; the keyboard's idle rule looks at it.
    uint64_t display_accesses() const { return display_accesses_; }

private:
    static constexpr uint32_t kRomPageBits = 12;
    static constexpr uint32_t kRomPages = (kHmaStart - kRomStart) >> kRomPageBits;
    // The ROM page holding `linear`, made on first use.
    uint8_t* rom_page(uint32_t linear);

    // RAM (the ROM and display ranges of it are never used).
    ZeroedArray<uint8_t> bytes_;
    // ROM in 4 KB pages: most of the range is empty sockets, which read FF without a page.
    std::array<std::unique_ptr<uint8_t[]>, kRomPages> rom_;
    DisplayMemory* display_ = nullptr;
    uint32_t shared_first_ = 0;
    uint32_t shared_span_ = 0;
    bool shared(uint32_t linear) const { return linear - shared_first_ < shared_span_; }
    uint64_t display_accesses_ = 0;
    ReadWatcher* watcher_ = nullptr;
    uint32_t watch_first_ = 0;
    uint32_t watch_span_ = 0;
};

}  // namespace pc
