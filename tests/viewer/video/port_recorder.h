// A stand-in for adapter registers: takes over a set of ports, keeps the registers behind each
// index/data pair and every plain port, and records each byte written, in order.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <map>
#include <utility>
#include <vector>

#include "pc/machine.h"
#include "pc/ports.h"

namespace tavro::test {

struct PortWrite {
    uint16_t port;
    uint8_t value;
    bool operator==(const PortWrite&) const = default;
};

class PortRecorder : public pc::PortHandler {
public:
    // index_ports: the index port of each index/data pair taken over (its data port is index + 1).
    PortRecorder(pc::Machine& m, std::initializer_list<uint16_t> index_ports, std::initializer_list<uint16_t> plain_ports) {
        for (uint16_t port : index_ports) {
            pairs_[port] = 0;
            m.ports().attach(port, this);
            m.ports().attach(static_cast<uint16_t>(port + 1), this);
        }
        for (uint16_t port : plain_ports) m.ports().attach(port, this);
    }

    uint8_t in(uint16_t port) override {
        if (port == toggling_port_) {
            toggle_ = !toggle_;
            ++toggling_reads;
            return toggle_ ? 0x89 : 0x00;  // retrace bits 0x08 and 0x80 come and go on every read
        }
        if (pairs_.count(port)) return pairs_[port];
        if (pairs_.count(static_cast<uint16_t>(port - 1))) return reg(static_cast<uint16_t>(port - 1), pairs_[static_cast<uint16_t>(port - 1)]);
        auto r = read_values_.find(port);
        return r != read_values_.end() ? r->second : plain_[port];
    }
    void out(uint16_t port, uint8_t value) override {
        writes.push_back({port, value});
        if (pairs_.count(port)) {
            pairs_[port] = value;
        } else if (pairs_.count(static_cast<uint16_t>(port - 1))) {
            reg(static_cast<uint16_t>(port - 1), pairs_[static_cast<uint16_t>(port - 1)]) = value;
        } else {
            plain_[port] = value;
        }
    }

    uint8_t& reg(uint16_t index_port, uint8_t index) { return regs_[{index_port, index}]; }
    uint8_t& plain(uint16_t port) { return plain_[port]; }
    // A port that reads a fixed value whatever was written (a read-only register such as 0x3CC).
    void read_only(uint16_t port, uint8_t value) { read_values_[port] = value; }

    // A status port whose retrace bits change on every read.
    void toggling(pc::Machine& m, uint16_t port) {
        toggling_port_ = port;
        m.ports().attach(port, this);
    }

    // The bytes written to one port, in order.
    std::vector<uint8_t> written_to(uint16_t port) const {
        std::vector<uint8_t> out;
        for (const PortWrite& w : writes)
            if (w.port == port) out.push_back(w.value);
        return out;
    }

    std::vector<PortWrite> writes;
    int toggling_reads = 0;

private:
    std::map<uint16_t, uint8_t> pairs_;  // index port -> selected index
    std::map<std::pair<uint16_t, uint8_t>, uint8_t> regs_;
    std::map<uint16_t, uint8_t> plain_;
    std::map<uint16_t, uint8_t> read_values_;
    uint16_t toggling_port_ = 0;
    bool toggle_ = false;
};

// Records the bytes written to some ports and passes every access on to the unit that owned them,
// so that the emulated hardware keeps working while its programming is watched.
class PortTap : public pc::PortHandler {
public:
    PortTap(pc::Machine& m, std::initializer_list<uint16_t> ports) {
        for (uint16_t port : ports) {
            owners_[port] = m.ports().owner(port);
            m.ports().attach(port, this);
        }
    }
    uint8_t in(uint16_t port) override {
        pc::PortHandler* h = owners_[port];
        return h ? h->in(port) : 0xFF;
    }
    void out(uint16_t port, uint8_t value) override {
        writes.push_back({port, value});
        if (pc::PortHandler* h = owners_[port]) h->out(port, value);
    }
    // (index, value) pairs written through an index/data pair, in order.
    std::vector<std::pair<uint8_t, uint8_t>> indexed_writes(uint16_t index_port) const {
        std::vector<std::pair<uint8_t, uint8_t>> out;
        int index = -1;
        for (const PortWrite& w : writes) {
            if (w.port == index_port) index = w.value;
            if (w.port == index_port + 1 && index >= 0) out.push_back({static_cast<uint8_t>(index), w.value});
        }
        return out;
    }
    std::vector<PortWrite> writes;

private:
    std::map<uint16_t, pc::PortHandler*> owners_;
};

}  // namespace tavro::test
