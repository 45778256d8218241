/*
 * Models the real-mode address space as one RAM array spanning all of it plus 4 KB ROM pages made
 * on first write, and routes each byte by address. RAM below A0000 is read directly unless it lies
 * in the window shared with the display; the display range and that window go to the plugged-in
 * adapter; C0000-FFFFF goes to ROM pages; above that is high-memory RAM. Block moves take one
 * adapter call when the whole run is display memory, and otherwise fall back to byte accesses. ROM
 * changes only through load_rom and fill_rom, because write8 drops writes there.
 */
#include "pc/bus.h"

#include <algorithm>
#include <cstring>

namespace pc {

// The array covers all of kSize, so an address can index it directly; the display and ROM parts of
// it are never read or written.
MemoryBus::MemoryBus() : bytes_(kSize) {}

void MemoryBus::clear() {
    bytes_.clear();
    // Dropping the pages makes every ROM address read FF again, as an empty socket does.
    for (std::unique_ptr<uint8_t[]>& page : rom_) page.reset();
    display_ = nullptr;
    shared_first_ = 0;
    shared_span_ = 0;
    display_accesses_ = 0;
    watcher_ = nullptr;
    watch_first_ = 0;
    watch_span_ = 0;
}

uint8_t* MemoryBus::rom_page(uint32_t linear) {
    // Example: linear F0000 gives (F0000 - C0000) >> 12 = 48, one of the 64 pages covering
    // C0000-FFFFF.
    std::unique_ptr<uint8_t[]>& page = rom_[(linear - kRomStart) >> kRomPageBits];
    if (!page) {
        page = std::make_unique<uint8_t[]>(size_t{1} << kRomPageBits);
        // New pages start as all FF, so bytes that load_rom does not cover read the same as an
        // empty socket.
        std::memset(page.get(), 0xFF, size_t{1} << kRomPageBits);
    }
    return page.get();
}

uint8_t MemoryBus::read8(uint32_t linear) {
    // Example: 110005 becomes 10005. Addresses up to 10FFFF pass unchanged, which is the high
    // memory area.
    if (linear >= kSize) linear &= 0xFFFFF;  // beyond the HMA the address wraps as on an 8086
    // Unsigned subtraction sends addresses below watch_first_ to huge values, so one compare
    // checks both ends of the range; the span is inclusive. The watcher runs before the byte is
    // fetched, so it can update the byte first.
    if (watcher_ && linear - watch_first_ <= watch_span_) watcher_->before_read(linear);
    // Conventional RAM first: most reads are of it.
    if (linear < kDisplayStart && !shared(linear)) return bytes_[linear];
    if ((linear >= kDisplayStart && linear < kDisplayEnd) || shared(linear)) {
        ++display_accesses_;
        // With no adapter plugged in, display reads give FF.
        return display_ ? display_->read(linear) : 0xFF;
    }
    if (linear >= kRomStart && linear < kHmaStart) {
        const uint8_t* page = rom_[(linear - kRomStart) >> kRomPageBits].get();
        // The low 12 bits are the offset inside the 4 KB page.
        return page ? page[linear & ((1u << kRomPageBits) - 1)] : 0xFF;
    }
    // Only high-memory addresses reach this line.
    return bytes_[linear];
}

void MemoryBus::write8(uint32_t linear, uint8_t value) {
    if (linear >= kSize) linear &= 0xFFFFF;
    if (linear < kDisplayStart && !shared(linear)) {
        bytes_[linear] = value;
        return;
    }
    if ((linear >= kDisplayStart && linear < kDisplayEnd) || shared(linear)) {
        ++display_accesses_;
        if (display_) display_->write(linear, value);
        return;
    }
    // Writes to ROM are dropped without effect.
    if (linear >= kRomStart && linear < kHmaStart) return;  // ROM
    bytes_[linear] = value;
}

// A block wholly inside the display range goes to the adapter in one call (the range is never
// watched nor shared with RAM); anything else byte by byte.
void MemoryBus::read_block(uint32_t linear, uint8_t* bytes, uint32_t count) {
    // The end is computed in 64 bits so that linear + count cannot wrap.
    const uint64_t end = static_cast<uint64_t>(linear) + count;
    if (display_ && linear >= kDisplayStart && end <= kDisplayEnd && !shared(linear) && !shared(static_cast<uint32_t>(end - 1)) &&
        (end <= watch_first_ || linear > watch_first_ + watch_span_ || !watcher_)) {
        display_accesses_ += count;
        display_->read_block(linear, bytes, count);
        return;
    }
    // Byte by byte, so each byte gets read8's wrap, watch, shared-window and ROM handling.
    for (uint32_t i = 0; i < count; ++i) bytes[i] = read8(linear + i);
}

void MemoryBus::write_block(uint32_t linear, const uint8_t* bytes, uint32_t count) {
    const uint64_t end = static_cast<uint64_t>(linear) + count;
    if (display_ && linear >= kDisplayStart && end <= kDisplayEnd && !shared(linear) && !shared(static_cast<uint32_t>(end - 1))) {
        display_accesses_ += count;
        display_->write_block(linear, bytes, count);
        return;
    }
    for (uint32_t i = 0; i < count; ++i) write8(linear + i, bytes[i]);
}

uint8_t* MemoryBus::ram(uint32_t linear, uint32_t len) {
    const uint64_t end = static_cast<uint64_t>(linear) + len;
    // Any overlap with the shared window is refused, because those bytes have to go through the
    // adapter.
    if (shared_span_ != 0 && linear < shared_first_ + shared_span_ && end > shared_first_) return nullptr;
    // Conventional RAM: the whole range ends at or below A0000.
    if (end <= kRamEnd) return bytes_.data() + linear;
    if (linear >= kHmaStart && end <= kSize) return bytes_.data() + linear;
    return nullptr;
}

void MemoryBus::load_rom(uint32_t linear, const uint8_t* bytes, size_t count) {
    // The size test is written as count > kSize - linear so it cannot overflow.
    if (linear >= kSize || count > kSize - linear) return;
    constexpr uint32_t kPageBytes = 1u << kRomPageBits;
    for (size_t i = 0; i < count;) {
        const uint32_t at = linear + static_cast<uint32_t>(i);
        if (at >= kRomStart && at < kHmaStart) {
            // The rest of this ROM page in one copy.
            const uint32_t in_page = at & (kPageBytes - 1);
            // Example: at C0F00 with 0x300 bytes, in_page is 0xF00 and n is 0x100; the next pass
            // starts at C1000 and copies the remaining 0x200.
            const size_t n = std::min<size_t>(count - i, kPageBytes - in_page);
            std::memcpy(rom_page(at) + in_page, bytes + i, n);
            i += n;
            continue;
        }
        // Outside ROM, only plain RAM bytes are stored; display and shared-window addresses are
        // skipped.
        if (uint8_t* ram = this->ram(at, 1)) *ram = bytes[i];
        ++i;
    }
}

void MemoryBus::fill_rom(uint32_t linear, uint8_t value, size_t count) {
    if (linear >= kSize || count > kSize - linear) return;
    for (size_t i = 0; i < count; ++i) {
        // Each byte goes through load_rom, so ROM, RAM and skipped addresses are handled the same
        // way.
        const uint8_t one = value;
        load_rom(linear + static_cast<uint32_t>(i), &one, 1);
    }
}

}  // namespace pc
