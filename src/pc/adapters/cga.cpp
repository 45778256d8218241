// The CGA and its relatives: the AT&T 6300 and Toshiba 640x400 boards, and the PCjr and Tandy 1000
// video with their page register and 16-colour mode. One 6845 CRT controller, mode control
// (0x3D8), colour select (0x3D9), status (0x3DA), and on the PCjr/Tandy the video gate array
// and the page register (0x3DF).
#include <algorithm>
#include <array>
#include <vector>

#include "pc/adapters/adapter.h"
#include "pc/adapters/colours.h"
#include "pc/profiles.h"
#include "pc/adapters/text_cells.h"

namespace pc::video {

namespace {

struct CgaModeTable {
    uint8_t mode;
    uint8_t crtc[16];
    uint8_t mode_control;
    uint8_t colour_select;
    uint8_t mode_register2;  // 0x3DE on the 640x400 boards; gate array 16-colour flag on the PCjr
};

constexpr CgaModeTable kModes[] = {
    {0x00, {0x38, 0x28, 0x2D, 0x0A, 0x1F, 0x06, 0x19, 0x1C, 0x02, 0x07, 0x06, 0x07, 0, 0, 0, 0}, 0x2C, 0x30, 0},
    {0x01, {0x38, 0x28, 0x2D, 0x0A, 0x1F, 0x06, 0x19, 0x1C, 0x02, 0x07, 0x06, 0x07, 0, 0, 0, 0}, 0x28, 0x30, 0},
    {0x02, {0x71, 0x50, 0x5A, 0x0A, 0x1F, 0x06, 0x19, 0x1C, 0x02, 0x07, 0x06, 0x07, 0, 0, 0, 0}, 0x2D, 0x30, 0},
    {0x03, {0x71, 0x50, 0x5A, 0x0A, 0x1F, 0x06, 0x19, 0x1C, 0x02, 0x07, 0x06, 0x07, 0, 0, 0, 0}, 0x29, 0x30, 0},
    {0x04, {0x38, 0x28, 0x2D, 0x0A, 0x7F, 0x06, 0x64, 0x70, 0x02, 0x01, 0x06, 0x07, 0, 0, 0, 0}, 0x2A, 0x30, 0},
    {0x05, {0x38, 0x28, 0x2D, 0x0A, 0x7F, 0x06, 0x64, 0x70, 0x02, 0x01, 0x06, 0x07, 0, 0, 0, 0}, 0x2E, 0x30, 0},
    {0x06, {0x38, 0x28, 0x2D, 0x0A, 0x7F, 0x06, 0x64, 0x70, 0x02, 0x01, 0x06, 0x07, 0, 0, 0, 0}, 0x1E, 0x3F, 0},
    // 640x400: four scan lines per row, banks 2000h apart.
    {0x40, {0x38, 0x28, 0x2D, 0x0A, 0x7F, 0x06, 0x64, 0x70, 0x02, 0x03, 0x06, 0x07, 0, 0, 0, 0}, 0x1E, 0x3F, 1},
    {0x74, {0x38, 0x28, 0x2D, 0x0A, 0x7F, 0x06, 0x64, 0x70, 0x02, 0x03, 0x06, 0x07, 0, 0, 0, 0}, 0x1E, 0x3F, 1},
    // PCjr/Tandy 320x200x16: 160 bytes a line, four banks.
    {0x09, {0x71, 0x50, 0x5A, 0x0E, 0x3F, 0x06, 0x32, 0x38, 0x02, 0x03, 0x06, 0x07, 0, 0, 0, 0}, 0x0B, 0x30, 1},
};

// System RAM that a PCjr's display pages may occupy and that DOS leaves to them.
constexpr uint32_t kPcjrSharedFirst = 0x10000;
constexpr uint32_t kPcjrSharedLast = 0x20000;

class Cga final : public Adapter, public PortHandler {
public:
    Cga(MemoryBus& bus, PortRegistry& ports, const Profile& profile)
        : bus_(bus), profile_(profile), memory_(std::max<uint32_t>(profile.memory_bytes, 16 * 1024), 0) {
        ports.attach_range(0x3D4, 0x3D5, this);
        ports.attach_range(0x3D8, 0x3DA, this);
        if (profile.cga_variant != CgaVariant::plain) ports.attach(0x3DE, this);
        if (jr()) ports.attach_range(0x3DE, 0x3DF, this);
        if (pcjr()) bus_.share_with_display(kPcjrSharedFirst, kPcjrSharedLast);
        for (int i = 0; i < 16; ++i) palette_[i] = static_cast<uint8_t>(i);
    }

    bool jr() const { return profile_.adapter == AdapterKind::pcjr || profile_.adapter == AdapterKind::tandy; }

    // --- memory ---------------------------------------------------------------------------
    // The PCjr's pages are the first 128 KB of system RAM: memory_ stands for it. The bus routes
    // the part DOS keeps for the display (64-128 KB) here, and B800 reaches the CPU page.
    uint8_t* cell(uint32_t index) { return index < memory_.size() ? &memory_[index] : nullptr; }
    bool pcjr() const { return profile_.adapter == AdapterKind::pcjr; }
    bool map(uint32_t linear, uint32_t& index) const {
        if (pcjr() && linear >= kPcjrSharedFirst && linear < kPcjrSharedLast) {
            index = linear;
            return index < memory_.size();
        }
        if (linear < 0xB8000 || linear >= 0xC0000) return false;
        const uint32_t off = linear - 0xB8000;
        if (jr()) {
            const bool wide = (page_ & 0xC0) == 0xC0;  // 32 KB address mode
            const uint32_t cpu_page = (page_ >> 3) & 7;
            index = wide ? (cpu_page & 6) * 0x4000 + (off & 0x7FFF) : cpu_page * 0x4000 + (off & 0x3FFF);
        } else {
            index = off & static_cast<uint32_t>(memory_.size() - 1);
        }
        return index < memory_.size();
    }
    uint8_t read(uint32_t linear) override {
        uint32_t i = 0;
        const uint8_t* c = map(linear, i) ? cell(i) : nullptr;
        return c ? *c : 0xFF;
    }
    void write(uint32_t linear, uint8_t value) override {
        uint32_t i = 0;
        uint8_t* c = map(linear, i) ? cell(i) : nullptr;
        if (!c) return;
        *c = value;
        changed();
    }

    // --- ports ----------------------------------------------------------------------------
    uint8_t in(uint16_t port) override {
        switch (port) {
        case 0x3D4: return crtc_index_;
        case 0x3D5: return read_crtc(crtc_index_);
        case 0x3DA:
            gate_flip_flop_ = false;
            status_toggle_ ^= 1;
            return status_toggle_ ? 0x09 : 0x00;
        case 0x3DE: return mode2_;
        case 0x3DF: return page_;
        default: return 0xFF;
        }
    }
    void out(uint16_t port, uint8_t value) override {
        switch (port) {
        case 0x3D4: crtc_index_ = value & 0x1F; break;
        case 0x3D5: write_crtc(crtc_index_, value); break;
        case 0x3D8: mode_control_ = value; changed(); break;
        case 0x3D9: colour_select_ = value; changed(); break;
        case 0x3DA:  // PCjr video gate array: index, then data
            if (!jr()) break;
            if (!gate_flip_flop_) gate_index_ = value & 0x1F;
            else if (gate_index_ >= 0x10) { palette_[gate_index_ & 0x0F] = value & 0x0F; changed(); }
            gate_flip_flop_ = !gate_flip_flop_;
            break;
        case 0x3DE: mode2_ = value; changed(); break;
        case 0x3DF: page_ = value; changed(); break;
        default: break;
        }
    }
    uint16_t crtc_port() const override { return 0x3D4; }
    void write_crtc(uint8_t index, uint8_t value) override {
        if (index < crtc_.size()) { crtc_[index] = value; changed(); }
    }
    uint8_t read_crtc(uint8_t index) override {
        // The 6845 answers only its cursor and light pen registers; the start address too on
        // the compatible chips this board models.
        return index >= 0x0C && index <= 0x11 ? crtc_[index] : 0x00;
    }

    bool set_mode(uint8_t mode, bool clear) override {
        if ((mode == 0x40 && profile_.cga_variant != CgaVariant::att) ||
            (mode == 0x74 && profile_.cga_variant != CgaVariant::toshiba) || (mode == 0x09 && !jr()))
            return false;
        const CgaModeTable* t = nullptr;
        for (const CgaModeTable& m : kModes)
            if (m.mode == mode) t = &m;
        const BiosMode* bios = find_bios_mode(mode);
        if (!t || !bios) return false;
        for (int i = 0; i < 16; ++i) crtc_[i] = t->crtc[i];
        mode_control_ = t->mode_control;
        colour_select_ = t->colour_select;
        mode2_ = t->mode_register2;
        if (jr()) {
            page_ = mode == 0x09 ? 0xF6 : 0x3F;  // CRT and CPU page: the top of video memory
            for (int i = 0; i < 16; ++i) palette_[i] = static_cast<uint8_t>(i);
            if (pcjr()) {
                // The PCjr has no colour select register: its BIOS starts the CGA graphics modes
                // with the gate array palette showing what a CGA shows after the same mode set
                // (bright cyan, magenta and white; bright cyan, red and white in mode 5; white
                // on black in 640 x 200).
                static constexpr uint8_t kMode4[4] = {0, 11, 13, 15}, kMode5[4] = {0, 11, 12, 15};
                if (mode == 0x04 || mode == 0x05)
                    for (int i = 0; i < 4; ++i) palette_[i] = (mode == 0x04 ? kMode4 : kMode5)[i];
                if (mode == 0x06) palette_[1] = 15;
                bright_ = true;
            }
            bus_.write8(kBiosData + 0x8A, page_);
        }
        if (clear) {
            uint32_t first = 0, last = static_cast<uint32_t>(memory_.size());
            if (jr()) {
                const bool wide = (page_ & 0xC0) == 0xC0;
                first = (wide ? ((page_ >> 3) & 6) : ((page_ >> 3) & 7)) * 0x4000u;
                last = std::min<uint32_t>(last, first + (wide ? 0x8000u : 0x4000u));
            }
            // Blank cells (space, white on black) in text modes, zeros otherwise; whole
            // character and attribute pairs only, as the BIOS stores words.
            const uint32_t end = first < last ? first + ((last - first) & ~1u) : first;
            if (!bios->text) {
                std::fill(memory_.begin() + first, memory_.begin() + end, uint8_t{0});
            } else {
                uint8_t* c = memory_.data();
                for (uint32_t i = first; i < end; i += 2) {
                    c[i] = 0x20;
                    c[i + 1] = 0x07;
                }
            }
        }
        write_bios_mode_data(bus_, *bios, 0x3D4, !clear);
        changed();
        return true;
    }

    bool int10(Regs& r) override {
        if (r.ah() == 0x0B && pcjr()) {
            // The PCjr BIOS keeps the CGA call and carries it out on the gate array palette:
            // background (colour 0), or the foreground in 640 x 200; intensity and
            // the choice of green-red-brown or cyan-magenta-white for colours 1-3.
            const uint8_t mode = bus_.read8(kBiosData + 0x49) & 0x7F;
            const bool four = mode == 0x04 || mode == 0x05;
            if (r.bh() == 0) {
                const uint8_t c = r.bl() & 0x0F;
                if (four) {
                    palette_[0] = c;
                    bright_ = (r.bl() & 0x10) != 0;
                    for (int i = 1; i < 4; ++i) palette_[i] = static_cast<uint8_t>((palette_[i] & 7) | (bright_ ? 8 : 0));
                } else if (mode == 0x06) {
                    palette_[1] = c;
                }
            } else if (four) {
                const uint8_t base = (r.bl() & 1) ? 1 : 0;
                for (int i = 1; i < 4; ++i) palette_[i] = static_cast<uint8_t>(2 * i + base + (bright_ ? 8 : 0));
            }
            changed();
            return true;
        }
        if (r.ah() == 0x0B) {
            if (r.bh() == 0) colour_select_ = static_cast<uint8_t>((colour_select_ & 0xE0) | (r.bl() & 0x1F));
            else colour_select_ = static_cast<uint8_t>((colour_select_ & ~0x20) | ((r.bl() & 1) ? 0x20 : 0));
            bus_.write8(kBiosData + 0x66, colour_select_);
            changed();
            return true;
        }
        if (r.ah() == 0x10 && jr()) {
            switch (r.al()) {
            case 0x00: if (r.bl() < 16) palette_[r.bl()] = r.bh() & 0x0F; break;
            case 0x02:
                for (uint32_t i = 0; i < 16; ++i) palette_[i] = bus_.read8(MemoryBus::linear(r.es, r.dx) + i) & 0x0F;
                break;
            case 0x03:
                mode_control_ = static_cast<uint8_t>((mode_control_ & ~0x20) | ((r.bl() & 1) ? 0x20 : 0));
                break;
            default: break;
            }
            changed();
            return true;
        }
        return false;
    }

    void render(Frame& out) override;

private:
    MemoryBus& bus_;
    const Profile& profile_;
    std::vector<uint8_t> memory_;
    std::array<uint8_t, 0x12> crtc_{};
    uint8_t crtc_index_ = 0;
    uint8_t mode_control_ = 0x29, colour_select_ = 0x30, mode2_ = 0, page_ = 0x3F;
    uint8_t status_toggle_ = 0;
    bool gate_flip_flop_ = false;
    uint8_t gate_index_ = 0;
    std::array<uint8_t, 16> palette_{};
    bool bright_ = true;   // PCjr: colours 1-3 of the 4-colour modes in their bright form
};

void Cga::render(Frame& out) {
    start_frame(out);
    uint8_t levels[16 * 3];
    for (int i = 0; i < 16; ++i) {
        const auto c = irgb_levels(static_cast<uint8_t>(i));
        for (int k = 0; k < 3; ++k) levels[i * 3 + k] = c[k];
    }
    const uint32_t scan_lines = (crtc_[9] & 0x1F) + 1u;
    const uint32_t rows = crtc_[6];
    const uint32_t row_bytes = crtc_[1] * 2u;
    uint32_t base = ((crtc_[0x0C] << 8) | crtc_[0x0D]) * 2u;
    if (jr()) {
        const bool wide = (page_ & 0xC0) == 0xC0;
        base += (wide ? (page_ & 6) : (page_ & 7)) * 0x4000u;
    }
    auto byte_at = [&](uint32_t i) -> uint8_t {
        if (!jr()) return memory_[i & (memory_.size() - 1)];
        const uint8_t* c = cell(i);
        return c ? *c : 0;
    };
    if (!(mode_control_ & 0x02)) {
        TextLayout t;
        t.columns = static_cast<uint16_t>(std::clamp<uint32_t>(crtc_[1], 1, 132));
        t.rows = static_cast<uint16_t>(std::clamp<uint32_t>(rows, 1, 100));
        t.cell_height = static_cast<uint8_t>(scan_lines);
        t.cell_width = 8;
        t.blink = (mode_control_ & 0x20) != 0;
        std::vector<uint16_t> cells(static_cast<size_t>(t.columns) * t.rows);
        for (size_t i = 0; i < cells.size(); ++i)
            cells[i] = static_cast<uint16_t>(byte_at(base + i * 2) | (byte_at(base + i * 2 + 1) << 8));
        const uint32_t cursor = ((crtc_[0x0E] << 8) | crtc_[0x0F]) - base / 2;
        if (!(crtc_[0x0A] & 0x20) && cursor < cells.size()) {
            t.cursor_column = static_cast<int>(cursor % t.columns);
            t.cursor_row = static_cast<int>(cursor / t.columns);
        }
        t.cursor_start = crtc_[0x0A] & 0x1F;
        t.cursor_end = crtc_[0x0B] & 0x1F;
        uint8_t map[16];
        for (int i = 0; i < 16; ++i) map[i] = jr() ? palette_[i] : static_cast<uint8_t>(i);
        render_text(out, t, cells, map);
        finish_frame(out, levels, 16);
        return;
    }
    const uint32_t height = std::min<uint32_t>(rows * scan_lines, 1024);
    const bool sixteen = jr() && (mode2_ & 1);
    const bool hires = (mode_control_ & 0x10) != 0 || (profile_.cga_variant != CgaVariant::plain && (mode2_ & 1));
    const uint32_t width = sixteen ? row_bytes * 2 : hires ? row_bytes * 8 : row_bytes * 4;
    out.width = static_cast<uint16_t>(width);
    out.height = static_cast<uint16_t>(height);
    out.indexed.assign(static_cast<size_t>(width) * height, 0);
    // 320x200 four colours: background from colour select, the palette from its bit 5 (or the
    // mode control's black-and-white bit), intensity from bit 4.
    uint8_t four[4];
    four[0] = colour_select_ & 0x0F;
    const uint8_t bright = (colour_select_ & 0x10) ? 8 : 0;
    const bool bw = (mode_control_ & 0x04) != 0;
    const bool pal1 = (colour_select_ & 0x20) != 0;
    four[1] = static_cast<uint8_t>((bw ? 3 : pal1 ? 3 : 2) + bright);
    four[2] = static_cast<uint8_t>((bw ? 4 : pal1 ? 5 : 4) + bright);
    four[3] = static_cast<uint8_t>((bw ? 7 : pal1 ? 7 : 6) + bright);
    uint8_t two[2] = {0, static_cast<uint8_t>(colour_select_ & 0x0F)};
    if (pcjr()) {
        // Every PCjr mode takes its colours from the gate array palette: registers 0-1 in the
        // two-colour mode, 0-3 in the four-colour ones.
        for (int i = 0; i < 4; ++i) four[i] = palette_[i];
        two[0] = palette_[0];
        two[1] = palette_[1];
    } else if (jr()) {
        // The Tandy addresses its palette with the colour a CGA would show.
        for (uint8_t& c : four) c = palette_[c & 0x0F];
        for (uint8_t& c : two) c = palette_[c & 0x0F];
    }
    for (uint32_t y = 0; y < height; ++y) {
        const uint32_t line = base + (y % scan_lines) * 0x2000 + (y / scan_lines) * row_bytes;
        uint8_t* dst = &out.indexed[static_cast<size_t>(y) * width];
        for (uint32_t x = 0; x < width; ++x) {
            if (sixteen) {
                const uint8_t b = byte_at(line + x / 2);
                dst[x] = palette_[(x & 1) ? (b & 0x0F) : (b >> 4)];
            } else if (hires) {
                const uint8_t b = byte_at(line + x / 8);
                dst[x] = two[(b >> (7 - (x & 7))) & 1];
            } else {
                const uint8_t b = byte_at(line + x / 4);
                dst[x] = four[(b >> (6 - 2 * (x & 3))) & 3];
            }
        }
    }
    finish_frame(out, levels, 16);
}

}  // namespace

std::unique_ptr<Adapter> make_cga_adapter(MemoryBus& bus, PortRegistry& ports, const Profile& profile) {
    return std::make_unique<Cga>(bus, ports, profile);
}

}  // namespace pc::video
