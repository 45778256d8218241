/*
 * Maps linear addresses onto one flat byte array. Reads and writes in the display range or the
 * shared span go to the attached display object instead. Writes between kRomStart and kHmaStart
 * are dropped, while load_rom and fill_rom still place bytes there. ram hands out a direct pointer
 * only for spans that never touch the display or the shared span.
 */
#include "platform/pc/bus.h"

#include <cstring>

namespace pc {

MemoryBus::MemoryBus() : bytes_(kSize) {
    // Runs before any ROM is loaded, so unloaded ROM reads as 0xFF.
    std::memset(bytes_.data() + kRomStart, 0xFF, kHmaStart - kRomStart);
}

uint8_t MemoryBus::read8(uint32_t linear) {
    if (linear >= kSize) linear &= 0xFFFFF;  // beyond the HMA the address wraps as on an 8086
    // The unsigned subtraction turns an address below watch_first_ into a huge value. One
    // comparison therefore covers the inclusive range watch_first_ to watch_first_+watch_span_.
    // Only reads notify the watcher.
    if (watcher_ && linear - watch_first_ <= watch_span_) watcher_->before_read(linear);
    if ((linear >= kDisplayStart && linear < kDisplayEnd) || shared(linear)) {
        ++display_accesses_;
        return display_ ? display_->read(linear) : 0xFF;
    }
    return bytes_[linear];
}

void MemoryBus::write8(uint32_t linear, uint8_t value) {
    if (linear >= kSize) linear &= 0xFFFFF;
    if ((linear >= kDisplayStart && linear < kDisplayEnd) || shared(linear)) {
        ++display_accesses_;
        if (display_) display_->write(linear, value);
        return;
    }
    if (linear >= kRomStart && linear < kHmaStart) return;  // ROM
    bytes_[linear] = value;
}

uint8_t* MemoryBus::ram(uint32_t linear, uint32_t len) {
    const uint64_t end = static_cast<uint64_t>(linear) + len;
    // A span that overlaps the shared span by even one byte gets null, so the caller falls back to
    // byte access.
    if (shared_span_ != 0 && linear < shared_first_ + shared_span_ && end > shared_first_) return nullptr;
    // The span must lie wholly in RAM or wholly between the HMA start and kSize. A span crossing
    // display or ROM gets null.
    if (end <= kRamEnd) return bytes_.data() + linear;
    if (linear >= kHmaStart && end <= kSize) return bytes_.data() + linear;
    return nullptr;
}

void MemoryBus::load_rom(uint32_t linear, const uint8_t* bytes, size_t count) {
    // The bound is written as a subtraction so linear+count cannot overflow. An out-of-range
    // request does nothing.
    if (linear >= kSize || count > kSize - linear) return;
    std::memcpy(bytes_.data() + linear, bytes, count);
}

void MemoryBus::fill_rom(uint32_t linear, uint8_t value, size_t count) {
    if (linear >= kSize || count > kSize - linear) return;
    std::memset(bytes_.data() + linear, value, count);
}

}  // namespace pc
