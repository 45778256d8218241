// A fresh machine and program per test, with a mode in force described from the mode table, and
// a small display model that records where drawing puts its bytes.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "viewer/program.h"
#include "viewer/control/startup.h"
#include "viewer/formats/picture.h"
#include "pc/dos/dos.h"
#include "pc/machine.h"
#include "viewer/runtime/far_memory.h"
#include "viewer/screen/screen.h"

namespace screen_test {

// Display memory and the few registers drawing programs, independent of the emulated adapters:
// at A000 a 64 KB window over flat memory (the window shows bank `current_bank`), as four planes
// written through the map mask, set/reset, function select and latches when `planar`; B000-BFFFF
// plain memory. Sequencer, graphics controller and CRT controller writes are recorded.
class FakeDisplay : public pc::DisplayMemory, public pc::PortHandler {
public:
    FakeDisplay(pc::Machine& machine, tavro::Program& program) : program_(program) {
        machine.bus().set_display(this);
        auto& ports = machine.ports();
        for (uint16_t port : {0x3C4, 0x3C5, 0x3CE, 0x3CF, 0x3B4, 0x3B5, 0x3D4, 0x3D5, 0x3DA, 0x3BA})
            ports.attach(port, this);
        for (auto& plane : planes) plane.assign(kPlaneBytes, 0);
        flat.assign(kFlatBytes, 0);
        low.assign(0x10000 * 2, 0);
    }

    static constexpr uint32_t kPlaneBytes = 0x40000;
    static constexpr uint32_t kFlatBytes = 0x200000;

    bool planar = false;
    std::vector<uint8_t> flat;
    std::array<std::vector<uint8_t>, 4> planes;
    std::vector<uint8_t> low;  // B0000-BFFFF
    uint8_t seq[8] = {0, 0, 0x0F, 0, 0, 0, 0, 0};
    uint8_t gc[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0xFF};
    uint8_t latch[4] = {0, 0, 0, 0};
    uint8_t seq_index = 0, gc_index = 0, crtc_index = 0;
    std::vector<std::array<uint16_t, 3>> register_writes;  // port, index, value
    uint32_t single_plane_masks = 0;  // map mask writes naming exactly one plane

    uint32_t window_index(uint32_t linear) const {
        return (static_cast<uint32_t>(program_.video.current_bank == 0xFFFF ? 0 : program_.video.current_bank) << 16) +
               (linear - 0xA0000);
    }

    uint8_t read(uint32_t linear) override {
        if (linear >= 0xB0000) return low[linear - 0xB0000];
        const uint32_t i = window_index(linear) % kFlatBytes;
        if (!planar) return flat[i];
        for (int k = 0; k < 4; ++k) latch[k] = planes[k][i % kPlaneBytes];
        return latch[gc[4] & 3];
    }
    void write(uint32_t linear, uint8_t value) override {
        if (linear >= 0xB0000) {
            low[linear - 0xB0000] = value;
            return;
        }
        const uint32_t i = window_index(linear) % kFlatBytes;
        if (!planar) {
            flat[i] = value;
            return;
        }
        for (int k = 0; k < 4; ++k) {
            if (!(seq[2] & (1 << k))) continue;
            uint8_t v = (gc[1] & (1 << k)) ? ((gc[0] & (1 << k)) ? 0xFF : 0x00) : value;
            switch (gc[3] & 0x18) {
            case 0x08: v &= latch[k]; break;
            case 0x10: v |= latch[k]; break;
            case 0x18: v ^= latch[k]; break;
            default: break;
            }
            planes[k][i % kPlaneBytes] = v;
        }
    }

    uint8_t in(uint16_t port) override {
        if (port == 0x3DA || port == 0x3BA) return static_cast<uint8_t>(toggle_ ^= 0x09);
        return 0xFF;
    }
    void out(uint16_t port, uint8_t value) override {
        switch (port) {
        case 0x3C4: seq_index = value & 7; break;
        case 0x3C5:
            seq[seq_index] = value;
            register_writes.push_back({port, seq_index, value});
            if (seq_index == 2 && (value == 1 || value == 2 || value == 4 || value == 8)) ++single_plane_masks;
            break;
        case 0x3CE: gc_index = value % 9; break;
        case 0x3CF:
            gc[gc_index] = value;
            register_writes.push_back({port, gc_index, value});
            break;
        case 0x3B4: case 0x3D4: crtc_index = value; break;
        case 0x3B5: case 0x3D5: register_writes.push_back({port, crtc_index, value}); break;
        default: break;
        }
    }

    // The bytes of a planar mode at (byte address, plane), the window's bank 0 unless given.
    uint8_t plane_byte(int plane, uint32_t address) const { return planes[plane][address]; }

private:
    tavro::Program& program_;
    uint8_t toggle_ = 0;
};

// One mode described as its table row gives it.
struct Layout {
    uint16_t letter;
    uint16_t width, height;
    uint8_t bits, planes_minus_1;
    uint16_t segment;
    int16_t interleave;
    uint8_t plane_kind;
};

inline constexpr Layout kModeA{'A', 320, 200, 2, 0, 0xB800, 1, 0};
inline constexpr Layout kModeB{'B', 320, 200, 4, 0, 0xB800, 3, 0};
inline constexpr Layout kModeC{'C', 640, 200, 1, 0, 0xB800, 1, 0};
inline constexpr Layout kModeH{'H', 720, 348, 1, 0, 0xB000, 3, 0};
inline constexpr Layout kModeL{'L', 320, 200, 8, 0, 0xA000, 0, 0};
inline constexpr Layout kModeM{'M', 640, 480, 1, 3, 0xA000, 0, 2};
inline constexpr Layout kModeS{'S', 640, 480, 8, 0, 0xA000, 0, 0};
inline constexpr Layout kModeV{'V', 1024, 768, 1, 3, 0xA000, 0, 2};
inline constexpr Layout kModeW{'W', 360, 480, 8, 0, 0xA000, -1, 2};
inline constexpr Layout kModeX{'X', 1024, 768, 8, 0, 0xA000, 0, 0};
inline constexpr Layout kText80{'1', 160, 25, 8, 0, 0xB800, 0, 0};

class ScreenTest : public ::testing::Test {
protected:
    ScreenTest() : machine(pc::MachineConfig{"vga", true}), p(machine) {}

    void SetUp() override {
        const uint16_t psp = machine.dos().load_program("", tavro::ImageLayout::kImageParagraphs);
        ASSERT_NE(tavro::arrange_memory(p, psp), 0);
    }

    // Loads CurrentMode from the row the way mode selection does, without touching the display.
    void use(const Layout& l) {
        tavro::CurrentMode& m = p.mode.current;
        m.mode_letter = l.letter;
        m.mode_bits = l.bits;
        m.mode_planes_minus_1 = l.planes_minus_1;
        m.current_plane = 0;
        m.screen_segment = l.segment;
        m.line_interleave = l.interleave;
        m.plane_kind = l.plane_kind;
        m.pixel_mask = static_cast<uint8_t>((1u << l.bits) - 1);
        m.bits_shift = static_cast<uint8_t>(l.bits == 1 ? 0 : l.bits == 2 ? 1 : l.bits == 4 ? 2 : 3);
        m.pixels_per_byte = static_cast<uint8_t>(8 >> m.bits_shift);
        m.pixels_per_byte_shift = static_cast<uint8_t>(3 - m.bits_shift);
        m.pixel_index_mask = static_cast<uint16_t>(m.pixels_per_byte - 1);
        m.byte_align_mask = static_cast<uint16_t>(~m.pixel_index_mask);
        m.max_colour = l.letter < 'A' ? 15 : static_cast<uint8_t>((1u << (l.bits * (l.planes_minus_1 + 1))) - 1);
        p.screen.raster_op = 0;
        p.screen.draw_colour = 1;
        p.text.text_fg = static_cast<uint8_t>(m.max_colour);
        p.text.text_bg = 0;
        tavro::set_plane_kind(p, l.plane_kind);
        tavro::setup_screen_lines(p, l.width, l.height);
        display.planar = l.plane_kind == 2;
    }

    // A Picture in the mode's format whose bytes are f(plane, byte index) (a byte index counts
    // from the start of the plane).
    template <class F>
    uint16_t make_picture(uint16_t width, uint16_t height, F f) {
        const tavro::CurrentMode& m = p.mode.current;
        const uint16_t pic = tavro::picture_new(p, width, height, m.mode_bits, m.mode_planes_minus_1);
        EXPECT_NE(pic, 0);
        const tavro::Picture& r = picture(pic);
        for (unsigned k = 0; k <= r.planes_minus_1; ++k) {
            const uint32_t bytes = static_cast<uint32_t>(tavro::line_bytes(r)) * r.height;
            uint8_t* base = tavro::far_ptr(p, r.data, tavro::plane_offset(r, k), bytes);
            for (uint32_t i = 0; i < bytes; ++i) base[i] = f(k, i);
        }
        return pic;
    }

    tavro::Picture& picture(uint16_t pic) { return p.near_ref<tavro::Picture>(pic); }

    uint8_t* plane_bytes(uint16_t pic, unsigned plane) {
        const tavro::Picture& r = picture(pic);
        return tavro::far_ptr(p, r.data, tavro::plane_offset(r, plane),
                              static_cast<uint32_t>(tavro::line_bytes(r)) * r.height);
    }

    // Byte of screen line y (0 = bottom) and byte column c in the layouts of the fixture's
    // display: flat for packed modes at A000, B000/B800 memory for CGA, Hercules and text.
    uint32_t linear_of_line(const Layout& l, uint16_t y) const {
        const uint32_t row = l.height - 1u - y;  // from the top
        const uint32_t bytes_per_line =
            l.interleave == -1 ? l.width / 4u : (static_cast<uint32_t>(l.width) * l.bits + 7) / 8;
        if (l.interleave == 1) return (row % 2) * 0x2000 + (row / 2) * bytes_per_line;
        if (l.interleave == 3) return (row % 4) * 0x2000 + (row / 4) * bytes_per_line;
        return row * bytes_per_line;
    }
    uint8_t& low_byte(const Layout& l, uint16_t y, uint32_t c) {
        return display.low[(l.segment - 0xB000u) * 16u + linear_of_line(l, y) + c];
    }

    // Colour of one pixel as the fake display holds it.
    unsigned pixel_at(const Layout& l, uint16_t x, uint16_t y) {
        const uint32_t row = l.height - 1u - y;
        if (l.interleave == -1) return display.plane_byte(x % 4, row * (l.width / 4u) + x / 4);
        if (l.plane_kind == 2) {
            unsigned colour = 0;
            for (int k = l.planes_minus_1; k >= 0; --k)
                colour = (colour << 1) | ((display.plane_byte(k, row * (l.width / 8u) + x / 8) >> (7 - x % 8)) & 1);
            return colour;
        }
        if (l.segment == 0xA000) return display.flat[row * static_cast<uint32_t>(l.width) + x];
        const unsigned per_byte = 8u / l.bits;
        const uint8_t byte = low_byte(l, y, x / per_byte);
        return (byte >> (8 - l.bits * (x % per_byte + 1))) & ((1u << l.bits) - 1);
    }

    pc::Machine machine;
    tavro::Program p;
    FakeDisplay display{machine, p};
};

}  // namespace screen_test
