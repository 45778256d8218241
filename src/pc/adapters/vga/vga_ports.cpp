// The core's I/O ports: sequencer, graphics controller, attribute controller, DAC, CRT
// controller, Miscellaneous Output and the status ports. Extended indices go to the chipset
// first.
#include <algorithm>
#include <memory>

#include "pc/adapters/svga/chipset.h"
#include "pc/adapters/vga/vga_core.h"

namespace pc::video {

namespace {

// One handler serves every port the core claims and passes each access straight to the core; a
// string output to the DAC data port takes the block path, and any other string goes out byte by
// byte in order.
class VgaPorts final : public PortHandler {
public:
    explicit VgaPorts(VgaCore& core) : core_(core) {}
    uint8_t in(uint16_t port) override { return core_.port_in(port); }
    void out(uint16_t port, uint8_t value) override { core_.port_out(port, value); }
    void out_string(uint16_t port, const uint8_t* values, uint32_t count) override {
        if (port == 0x3C9) {
            core_.dac_write_string(values, count);
            return;
        }
        for (uint32_t i = 0; i < count; ++i) core_.port_out(port, values[i]);
    }
    // A 16-bit output writes the low byte to `port` and then the high byte to `port + 1`. A word
    // written to 0x3C4 therefore selects the sequencer index before its data arrives.
    void out_pair(uint16_t port, uint8_t low, uint8_t high) override {
        core_.port_out(port, low);
        core_.port_out(static_cast<uint16_t>(port + 1), high);
    }

private:
    VgaCore& core_;
};

}  // namespace

// Both the mono and colour CRTC and status ports are attached. `port_in` and `port_out` decide at
// each access which set is live, from bit 0 of Miscellaneous Output. The registry gets a raw
// pointer, so the returned handler must outlive its attachment.
std::unique_ptr<PortHandler> make_vga_ports(VgaCore& core, PortRegistry& ports) {
    auto unit = std::make_unique<VgaPorts>(core);
    ports.attach_range(0x3B4, 0x3B5, unit.get());
    ports.attach(0x3BA, unit.get());
    ports.attach_range(0x3C0, 0x3CF, unit.get());
    ports.attach_range(0x3D4, 0x3D5, unit.get());
    ports.attach(0x3DA, unit.get());
    // The CGA-compatible mode control and colour select ports exist only on the MCGA.
    if (core.kind() == CoreKind::mcga) ports.attach_range(0x3D8, 0x3D9, unit.get());
    return unit;
}

uint8_t VgaCore::port_in(uint16_t port) {
    VgaRegisters& r = regs;
    // Ports of the inactive address set read 0xFF and ignore writes.
    const bool mono = mono_crtc();
    switch (port) {
    case 0x3B4: return mono ? r.crtc_index : 0xFF;
    case 0x3D4: return mono ? 0xFF : r.crtc_index;
    case 0x3B5: return mono ? read_crtc(r.crtc_index) : 0xFF;
    case 0x3D5: return mono ? 0xFF : read_crtc(r.crtc_index);
    case 0x3BA:
    case 0x3DA: {
        // A status read on the inactive set returns 0xFF without touching the flip-flop or the
        // toggle.
        if (mono != (port == 0x3BA)) return 0xFF;
        // Reading the status resets the attribute flip-flop. The retrace and display-enable bits
        // change on every read, so a wait for either edge ends at once.
        r.attr_flip_flop = false;
        r.status_toggle ^= 1;
        // Successive reads alternate 0x09 and 0x00.
        return r.status_toggle ? 0x09 : 0x00;
    }
    case 0x3C0: return r.attr_index;
    // Bit 5 of the stored index is dropped here. Indices 0x15-0x1F read 0.
    case 0x3C1: return (r.attr_index & 0x1F) < r.attr.size() ? r.attr[r.attr_index & 0x1F] : 0;
    case 0x3C2: return 0x10;  // input status 0: switch sense
    case 0x3C4: return r.seq_index;
    case 0x3C5: {
        uint8_t v = 0;
        // The chipset is asked first, and its value wins if it claims the index. Otherwise the
        // standard file answers, with 0xFF past index 7.
        if (chipset_ && chipset_->sequencer_read(r.seq_index, v)) return v;
        return r.seq_index < r.seq.size() ? r.seq[r.seq_index] : 0xFF;
    }
    case 0x3C6: return r.dac_pixel_mask;
    case 0x3C7: return r.dac_reading ? 0x03 : 0x00;
    case 0x3C8: return r.dac_write_index;
    case 0x3C9: {
        // The index is 8-bit, so reading past entry 255 wraps to entry 0; the largest offset is
        // 255 * 3 + 2 = 767.
        const uint8_t v = r.dac[r.dac_read_index * 3 + r.dac_component];
        if (++r.dac_component == 3) { r.dac_component = 0; ++r.dac_read_index; }
        return v;
    }
    case 0x3CA: return 0x00;
    case 0x3D8: return r.cga_mode_control;
    case 0x3D9: return r.cga_colour_select;
    case 0x3CC: return r.misc_output;
    case 0x3CE: return r.gc_index;
    case 0x3CF: {
        uint8_t v = 0;
        if (chipset_ && chipset_->graphics_read(r.gc_index, v)) return v;
        return r.gc_index < r.gc.size() ? r.gc[r.gc_index] : 0xFF;
    }
    default: return 0xFF;
    }
}

void VgaCore::port_out(uint16_t port, uint8_t value) {
    VgaRegisters& r = regs;
    const bool mono = mono_crtc();
    switch (port) {
    case 0x3B4: if (mono) r.crtc_index = value; break;
    case 0x3D4: if (!mono) r.crtc_index = value; break;
    case 0x3B5: if (mono) write_crtc(r.crtc_index, value); break;
    case 0x3D5: if (!mono) write_crtc(r.crtc_index, value); break;
    case 0x3C0:
        // The flip-flop toggles on every write, even when the data index is out of range. Such a
        // write still uses up the data slot.
        if (!r.attr_flip_flop) {
            r.attr_index = value & 0x3F;  // bit 5: palette address source
        } else if ((r.attr_index & 0x1F) < r.attr.size()) {
            r.attr[r.attr_index & 0x1F] = value;
            changed();
        }
        r.attr_flip_flop = !r.attr_flip_flop;
        break;
    case 0x3C2: set_misc_output(value); break;
    case 0x3C4: r.seq_index = value; break;
    case 0x3C5:
        // A write the chipset claims still counts as a picture change.
        if (chipset_ && chipset_->sequencer_write(r.seq_index, value)) { changed(); break; }
        if (r.seq_index < r.seq.size()) { r.seq[r.seq_index] = value; changed(); }
        break;
    case 0x3C6: r.dac_pixel_mask = value; changed(); break;
    // Selecting either index restarts at the first component of that entry.
    case 0x3C7: r.dac_read_index = value; r.dac_component = 0; r.dac_reading = true; break;
    case 0x3C8: r.dac_write_index = value; r.dac_component = 0; r.dac_reading = false; break;
    case 0x3C9:
        r.dac[r.dac_write_index * 3 + r.dac_component] = value & 0x3F;
        if (++r.dac_component == 3) { r.dac_component = 0; ++r.dac_write_index; }
        changed();
        break;
    case 0x3D8: r.cga_mode_control = value; changed(); break;
    case 0x3D9: r.cga_colour_select = value; changed(); break;
    case 0x3CE: r.gc_index = value; break;
    case 0x3CF:
        if (chipset_ && chipset_->graphics_write(r.gc_index, value)) { changed(); break; }
        if (r.gc_index < r.gc.size()) { r.gc[r.gc_index] = value; changed(); }
        break;
    default: break;
    }
}

// A palette load: the DAC data port written `count` times, one change notice per byte as there.
void VgaCore::dac_write_string(const uint8_t* values, uint32_t count) {
    VgaRegisters& r = regs;
    // The write position runs through the 768 levels and wraps to entry 0 after entry 255.
    uint32_t at = r.dac_write_index * 3u + r.dac_component;
    for (uint32_t i = 0; i < count;) {
        // Each run stops at the end of the table, so the copy never writes past level 767 and the
        // remainder continues from entry 0.
        const uint32_t run = std::min<uint32_t>(count - i, static_cast<uint32_t>(r.dac.size()) - at);
        uint8_t* __restrict to = r.dac.data() + at;
        const uint8_t* __restrict from = values + i;
        for (uint32_t k = 0; k < run; ++k) to[k] = from[k] & 0x3F;
        i += run;
        at += run;
        if (at == r.dac.size()) at = 0;
    }
    // The position is split back into entry and component; for example, at = 10 gives index 3,
    // component 1.
    r.dac_write_index = static_cast<uint8_t>(at / 3);
    r.dac_component = static_cast<uint8_t>(at % 3);
    // The generation advances by one step per byte written.
    generation_ += count;
}

}  // namespace pc::video
