// I/O port registry: each port belongs to at most one emulated unit, which decodes it alone.
#pragma once
#include <cstdint>

#include "pc/zeroed.h"

namespace pc {

class PortHandler {
public:
    virtual ~PortHandler() = default;
    virtual uint8_t in(uint16_t port) = 0;
    virtual void out(uint16_t port, uint8_t value) = 0;
    // `count` bytes to one port in turn (REP OUTSB), with the same effect as that many out() calls;
    // a unit overrides it where it has a faster way to the same result.
    virtual void out_string(uint16_t port, const uint8_t* values, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) out(port, values[i]);
    }
    // A word to `port` and `port + 1` when the unit owns both: the low byte first, as two out()
    // calls would; a unit overrides it where it has a faster way (an index/data pair in one go).
    virtual void out_pair(uint16_t port, uint8_t low, uint8_t high) {
        out(port, low);
        out(static_cast<uint16_t>(port + 1), high);
    }
};

class PortRegistry {
public:
    PortRegistry() : handlers_(0x10000) {}

    void attach(uint16_t port, PortHandler* handler) { attach_range(port, port, handler); }
    void attach_range(uint16_t first, uint16_t last, PortHandler* handler) {
        for (uint32_t p = first; p <= last; ++p) handlers_[p] = handler;
        if (first < lowest_) lowest_ = first;
        if (last >= end_) end_ = last + 1u;
    }
    // Only the entries between the lowest and highest port ever attached can be set.
    void detach_all() {
        for (uint32_t p = lowest_; p < end_; ++p) handlers_[p] = nullptr;
    }
    // As just built: no port claimed, the access count zero.
    void clear() {
        detach_all();
        accesses_ = 0;
    }
    PortHandler* owner(uint16_t port) const { return handlers_[port]; }

    // An unclaimed port floats high on reads and ignores writes, as on the ISA bus.
    uint8_t in8(uint16_t port) {
        ++accesses_;
        PortHandler* h = handlers_[port];
        return h ? h->in(port) : 0xFF;
    }
    void out8(uint16_t port, uint8_t value) {
        ++accesses_;
        if (PortHandler* h = handlers_[port]) h->out(port, value);
    }
    void out8_string(uint16_t port, const uint8_t* values, uint32_t count) {
        accesses_ += count;
        if (PortHandler* h = handlers_[port]) h->out_string(port, values, count);
    }
    // Word access: low byte at the port, high byte at port + 1 (index/data pairs take a word this way).
    uint16_t in16(uint16_t port) {
        const uint8_t lo = in8(port);
        return static_cast<uint16_t>(lo | (in8(static_cast<uint16_t>(port + 1)) << 8));
    }
    void out16(uint16_t port, uint16_t value) {
        const uint16_t next = static_cast<uint16_t>(port + 1);
        PortHandler* h = handlers_[port];
        if (h != nullptr && h == handlers_[next]) {
            accesses_ += 2;
            h->out_pair(port, static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8));
            return;
        }
        out8(port, static_cast<uint8_t>(value));
        out8(next, static_cast<uint8_t>(value >> 8));
    }

    uint64_t accesses() const { return accesses_; }

private:
    ZeroedArray<PortHandler*> handlers_;
    uint32_t lowest_ = 0x10000, end_ = 0;
    uint64_t accesses_ = 0;
};

}  // namespace pc
