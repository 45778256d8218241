// The monochrome boards: MDA, Hercules (configuration 0x3BF, mode control 0x3B8 with its
// graphics and page bits, status 0x3BA whose bit 7 follows the vertical sync) and the Hercules
// InColor card (four planes behind the exception, plane mask, read/write control, read/write
// colour and palette registers of its CRT controller).
#include <algorithm>
#include <array>
#include <vector>

#include "pc/adapters/adapter.h"
#include "pc/adapters/colours.h"
#include "pc/profiles.h"
#include "pc/adapters/text_cells.h"

namespace pc::video {

namespace {

// Mode 7 CRTC values loaded by set_mode. render reads register 1 as columns (0x50 = 80), 6 as rows
// (0x19 = 25) and 9 as cell height minus one (0x0D gives 14 lines).
constexpr uint8_t kMode7Crtc[16] = {0x61, 0x50, 0x52, 0x0F, 0x19, 0x06, 0x19, 0x19,
                                    0x02, 0x0D, 0x0B, 0x0C, 0x00, 0x00, 0x00, 0x00};

// InColor registers of the CRT controller.
enum : uint8_t {
    kException = 0x17, kPlaneMask = 0x18, kReadWriteControl = 0x19, kReadWriteColour = 0x1A,
    kPalette = 0x1C
};

// memory_ holds one plane (4 KB for MDA, 64 KB otherwise), or four such planes back to back on
// InColor, with plane p at p×plane_bytes(). Both the CPU accessors and render use that layout.
class Mono final : public Adapter, public PortHandler {
public:
    Mono(MemoryBus& bus, PortRegistry& ports, const Profile& profile)
        : bus_(bus), kind_(profile.adapter) {
        // Must agree with plane_bytes(), which render and the accessors use to locate planes.
        const uint32_t bytes = kind_ == AdapterKind::mda ? 4 * 1024u : 64 * 1024u;
        memory_.assign(bytes * (incolor() ? 4 : 1), 0);
        ports.attach_range(0x3B4, 0x3B5, this);
        ports.attach(0x3B8, this);
        ports.attach(0x3BA, this);
        if (kind_ != AdapterKind::mda) ports.attach(0x3BF, this);
        // Start state: plane mask 0x0F (all planes displayed, none write-protected), read/write
        // control 0x40 (compare polarity true, no don't-care planes) and colour 0x0F (foreground
        // 15, background 0).
        for (int i = 0; i < 16; ++i) palette_[i] = kEgaPalette[i];
        crtc_[kPlaneMask] = 0x0F;
        crtc_[kReadWriteControl] = 0x40;
        crtc_[kReadWriteColour] = 0x0F;
    }

    bool incolor() const { return kind_ == AdapterKind::incolor; }
    // Graphics needs both mode control bit 1 and configuration bit 0, so an MDA is always in text.
    bool graphics() const { return kind_ != AdapterKind::mda && (mode_control_ & 0x02) && (config_ & 0x01); }
    uint32_t plane_bytes() const { return kind_ == AdapterKind::mda ? 4 * 1024u : 64 * 1024u; }

    // B0000-B7FFF is page 0; B8000-BFFFF page 1 once the configuration switch allows it.
    bool map(uint32_t linear, uint32_t& offset) const {
        if (linear < 0xB0000 || linear >= 0xC0000) return false;
        offset = linear - 0xB0000;
        // The MDA decodes only B0000-B7FFF, and its 4 KB repeats across that range. For example
        // B1000 reaches offset 0.
        if (kind_ == AdapterKind::mda) {
            if (offset >= 0x8000) return false;
            offset &= 0x0FFF;
            return true;
        }
        return offset < 0x8000 || (config_ & 0x02);
    }

    uint8_t read(uint32_t linear) override {
        uint32_t a = 0;
        // Addresses outside the card read as 0xFF.
        if (!map(linear, a)) return 0xFF;
        if (!incolor() || !graphics()) return memory_[a];
        // Colour compare: a bit reads 1 where every plane not marked "don't care" matches the
        // read/write colour; bit 6 of the control register chooses the polarity.
        uint8_t result = 0xFF;
        for (unsigned p = 0; p < 4; ++p) {
            // The latches load from all four planes, including don't-care ones.
            latch_[p] = memory_[p * plane_bytes() + a];
            if (crtc_[kReadWriteControl] & (1u << p)) continue;
            const uint8_t want = (crtc_[kReadWriteColour] & (1u << p)) ? 0xFF : 0x00;
            // Example: colour 5, control 0x40 and planes F0,00,F0,00 compare against FF,00,FF,00,
            // so the result is 0xF0, marking the pixels that equal colour 5.
            result &= static_cast<uint8_t>(~(latch_[p] ^ want));
        }
        // With bit 6 clear the result is inverted, so a 1 marks a pixel that differs.
        return (crtc_[kReadWriteControl] & 0x40) ? result : static_cast<uint8_t>(~result);
    }

    void write(uint32_t linear, uint8_t value) override {
        uint32_t a = 0;
        if (!map(linear, a)) return;
        changed();
        if (!incolor() || !graphics()) { memory_[a] = value; return; }
        // Write mode 0: a 1 bit writes the foreground colour's plane bit, a 0 the background's;
        // planes whose write-protect bit (plane mask high nibble) is set keep their contents.
        const uint8_t colour = crtc_[kReadWriteColour];
        for (unsigned p = 0; p < 4; ++p) {
            // Bits 4-7 of the plane mask write-protect planes 0-3.
            if (crtc_[kPlaneMask] & (0x10u << p)) continue;
            const uint8_t fg = (colour & (1u << p)) ? 0xFF : 0x00;
            const uint8_t bg = (colour & (0x10u << p)) ? 0xFF : 0x00;
            // Example: value 0xF0 with foreground bit 1 and background bit 0 stores 0xF0. With
            // those bits swapped it stores 0x0F.
            memory_[p * plane_bytes() + a] = static_cast<uint8_t>((value & fg) | (~value & bg));
        }
    }

    uint8_t in(uint16_t port) override {
        switch (port) {
        case 0x3B4: return crtc_index_;
        case 0x3B5: return read_crtc(crtc_index_);
        case 0x3BA: {
            // Bit 7 follows the vertical sync on Hercules boards; bits 4-6 name the card.
            status_toggle_ ^= 1;
            uint8_t v = status_toggle_ ? 0x09 : 0x00;
            if (kind_ != AdapterKind::mda) v |= status_toggle_ ? 0x00 : 0x80;
            else v |= 0x80;
            if (incolor()) v |= 0x50;
            return v;
        }
        default: return 0xFF;
        }
    }
    void out(uint16_t port, uint8_t value) override {
        switch (port) {
        // The five-bit mask keeps the index inside the 32-entry crtc_ array.
        case 0x3B4: crtc_index_ = value & 0x1F; break;
        case 0x3B5: write_crtc(crtc_index_, value); break;
        case 0x3B8: mode_control_ = value; changed(); break;
        case 0x3BF: config_ = value; changed(); break;
        default: break;
        }
    }
    uint16_t crtc_port() const override { return 0x3B4; }
    void write_crtc(uint8_t index, uint8_t value) override {
        if (incolor() && index == kPalette) {
            // Palette writes go through an auto-incrementing pointer that wraps after 16 and keeps
            // six bits. Reading register 0x1C resets the pointer.
            palette_[palette_pointer_++ & 0x0F] = value & 0x3F;
            changed();
            return;
        }
        if (index < crtc_.size()) { crtc_[index] = value; changed(); }
    }
    uint8_t read_crtc(uint8_t index) override {
        if (incolor() && index == kPalette) { palette_pointer_ = 0; return 0; }
        // Only registers 0x0C-0x11 (start address, cursor, light pen) read back. Other standard
        // registers read 0.
        if (index >= 0x0C && index <= 0x11) return crtc_[index];
        if (incolor() && index >= kException && index <= kReadWriteColour) return crtc_[index];
        return 0x00;
    }

    bool set_mode(uint8_t mode, bool clear) override {
        // Only BIOS mode 7 is handled. For other modes the call returns false and changes nothing.
        if (mode != 0x07) return false;
        const BiosMode* bios = find_bios_mode(0x07);
        for (int i = 0; i < 16; ++i) crtc_[i] = kMode7Crtc[i];
        mode_control_ = 0x29;
        if (clear) {
            // Clearing fills the first plane with space characters (0x20) in attribute 0x07.
            for (uint32_t i = 0; i + 1 < plane_bytes(); i += 2) {
                memory_[i] = 0x20;
                memory_[i + 1] = 0x07;
            }
        }
        write_bios_mode_data(bus_, *bios, 0x3B4, !clear);
        changed();
        return true;
    }

    void render(Frame& out) override;

private:
    MemoryBus& bus_;
    AdapterKind kind_;
    std::vector<uint8_t> memory_;
    std::array<uint8_t, 0x20> crtc_{};
    std::array<uint8_t, 16> palette_{};
    std::array<uint8_t, 4> latch_{};
    uint8_t crtc_index_ = 0, mode_control_ = 0x29, config_ = 0, status_toggle_ = 0, palette_pointer_ = 0;
};

void Mono::render(Frame& out) {
    start_frame(out);
    // Page 1 (offset 0x8000) needs both mode control bit 7 and configuration bit 1. Only the
    // graphics path uses it.
    const uint32_t page = (mode_control_ & 0x80) && (config_ & 0x02) ? 0x8000 : 0;
    if (!graphics()) {
        uint8_t levels[16 * 3] = {};
        for (int i = 0; i < 16; ++i) {
            // Text palette: index 0 black, 15 full intensity (63), and every other index 42.
            const uint8_t l = i == 0 ? 0 : i == 15 ? 63 : 42;
            levels[i * 3] = levels[i * 3 + 1] = levels[i * 3 + 2] = l;
        }
        TextLayout t;
        t.columns = static_cast<uint16_t>(std::clamp<uint32_t>(crtc_[1], 1, 132));
        t.rows = static_cast<uint16_t>(std::clamp<uint32_t>(crtc_[6], 1, 100));
        t.cell_height = static_cast<uint8_t>((crtc_[9] & 0x1F) + 1);
        t.cell_width = 9;
        t.blink = (mode_control_ & 0x20) != 0;
        t.mono = true;
        t.underline_row = static_cast<uint8_t>(t.cell_height - 1);
        // The start address counts words, so it is doubled. The mask wraps reads inside one plane,
        // which is 4 KB on the MDA.
        const uint32_t start = ((crtc_[0x0C] << 8) | crtc_[0x0D]) * 2u;
        const uint32_t mask = plane_bytes() - 1;
        std::vector<uint16_t> cells(static_cast<size_t>(t.columns) * t.rows);
        for (size_t i = 0; i < cells.size(); ++i)
            cells[i] = static_cast<uint16_t>(memory_[(start + i * 2) & mask] | (memory_[(start + i * 2 + 1) & mask] << 8));
        // The subtraction is unsigned: a cursor before the start wraps to a large value, fails the
        // range check, and no cursor is drawn. For example, cursor 0x50 at start 0 lands on column
        // 0, row 1.
        const uint32_t cursor = ((crtc_[0x0E] << 8) | crtc_[0x0F]) - start / 2;
        if (!(crtc_[0x0A] & 0x20) && cursor < cells.size()) {
            t.cursor_column = static_cast<int>(cursor % t.columns);
            t.cursor_row = static_cast<int>(cursor / t.columns);
        }
        t.cursor_start = crtc_[0x0A] & 0x1F;
        t.cursor_end = crtc_[0x0B] & 0x1F;
        uint8_t map[16];
        for (int i = 0; i < 16; ++i) map[i] = static_cast<uint8_t>(i);
        // Video-off turns every cell into a space with attribute 0.
        if (!(mode_control_ & 0x08)) {  // video off
            std::fill(cells.begin(), cells.end(), 0x0020);
        }
        render_text(out, t, cells, map);
        finish_frame(out, levels, 16);
        return;
    }
    // Graphics: 2 bytes a character clock, one bank of 2000h per scan line of a row.
    const uint32_t scan_lines = (crtc_[9] & 0x1F) + 1u;
    const uint32_t row_bytes = crtc_[1] * 2u;
    const uint32_t width = std::min<uint32_t>(row_bytes * 8, 2048);
    const uint32_t height = std::min<uint32_t>(crtc_[6] * scan_lines, 1024);
    out.width = static_cast<uint16_t>(width);
    out.height = static_cast<uint16_t>(height);
    out.indexed.assign(static_cast<size_t>(width) * height, 0);
    const bool on = (mode_control_ & 0x08) != 0;
    const uint32_t pb = plane_bytes();
    // With video off the frame stays all index 0.
    for (uint32_t y = 0; on && y < height; ++y) {
        const uint32_t line = page + (y % scan_lines) * 0x2000 + (y / scan_lines) * row_bytes;
        uint8_t* dst = &out.indexed[static_cast<size_t>(y) * width];
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t a = (line + x / 8) & (pb - 1);
            const unsigned s = 7 - (x & 7);
            if (incolor()) {
                uint8_t v = 0;
                for (unsigned p = 0; p < 4; ++p) v |= static_cast<uint8_t>(((memory_[p * pb + a] >> s) & 1) << p);
                // Plane p supplies bit p of the pixel, and the low nibble of the plane mask hides
                // planes from display.
                dst[x] = static_cast<uint8_t>(v & (crtc_[kPlaneMask] & 0x0F));
            } else {
                dst[x] = (memory_[a] >> s) & 1;
            }
        }
    }
    if (incolor()) {
        uint8_t levels[16 * 3];
        for (int i = 0; i < 16; ++i) {
            const auto c = ega_levels(palette_[i]);
            for (int k = 0; k < 3; ++k) levels[i * 3 + k] = c[k];
        }
        finish_frame(out, levels, 16);
    } else {
        // Two entries: black, and lit pixels at level 42.
        const uint8_t levels[6] = {0, 0, 0, 42, 42, 42};
        finish_frame(out, levels, 2);
    }
}

}  // namespace

std::unique_ptr<Adapter> make_mono_adapter(MemoryBus& bus, PortRegistry& ports, const Profile& profile) {
    return std::make_unique<Mono>(bus, ports, profile);
}

}  // namespace pc::video
