// The core's picture: geometry from the CRT controller (display end, offset, maximum scan line,
// byte/word/doubleword addressing, the CGA-style 2000h interleave), pixels from the planes as the
// graphics controller's shift mode arranges them, colours through the attribute palette and the
// DAC (or, on the EGA, the display's own colour decoding).
#include <algorithm>

#include "pc/adapters/colours.h"
#include "pc/adapters/text_cells.h"
#include "pc/adapters/vga/vga_core.h"

namespace pc::video {

namespace {

struct Geometry {
    uint32_t lines = 0;       // scan lines after double scanning
    uint32_t msl = 0;         // maximum scan line
    bool cga_interleave = false;
    uint32_t unit = 1;        // CRTC address unit in bytes: 1 byte, 2 word, 4 doubleword
    uint32_t stride = 0;      // bytes per row of character clocks
    uint32_t start = 0;
    uint32_t char_clocks = 0;
};

Geometry geometry(const VgaRegisters& r, CoreKind kind) {
    Geometry g;
    const uint32_t vde = r.crtc[0x12] | ((r.crtc[0x07] & 0x02u) << 7) |
                         (kind == CoreKind::ega ? 0u : ((r.crtc[0x07] & 0x40u) << 3));
    g.lines = vde + 1;
    if (kind != CoreKind::ega && (r.crtc[0x09] & 0x80)) g.lines /= 2;
    g.msl = r.crtc[0x09] & 0x1F;
    g.cga_interleave = !(r.crtc[0x17] & 0x01);
    g.unit = (kind != CoreKind::ega && (r.crtc[0x14] & 0x40)) ? 4 : (r.crtc[0x17] & 0x40) ? 1 : 2;
    g.stride = r.crtc[0x13] * 2u * g.unit;
    g.start = ((r.crtc[0x0C] << 8) | r.crtc[0x0D]) * g.unit;
    g.char_clocks = r.crtc[0x01] + 1u;
    return g;
}

// Byte k of kSpread[b] is bit 7 - k of b: a plane byte spread over its eight pixels.
struct SpreadTable {
    uint64_t v[256];
    constexpr SpreadTable() : v() {
        for (unsigned b = 0; b < 256; ++b)
            for (unsigned k = 0; k < 8; ++k) v[b] |= static_cast<uint64_t>((b >> (7 - k)) & 1) << (8 * k);
    }
};
constexpr SpreadTable kSpread;

// One line of 16-colour planar pixels, eight at a time: the four plane bytes of each address
// (interleaved in `planes`) are spread through the table, combined into colour numbers and
// looked up.
void planar_line(const uint8_t* planes, uint32_t width, uint8_t plane_enable, const uint8_t* colour_index,
                 uint8_t* dst) {
    const uint64_t enable = 0x0101010101010101ull * plane_enable;
    for (uint32_t x = 0; x < width; x += 8, planes += 4) {
        const uint64_t v = (kSpread.v[planes[0]] | (kSpread.v[planes[1]] << 1) | (kSpread.v[planes[2]] << 2) |
                            (kSpread.v[planes[3]] << 3)) &
                           enable;
        const uint32_t n = width - x < 8 ? width - x : 8;
        for (uint32_t k = 0; k < n; ++k) dst[x + k] = colour_index[(v >> (8 * k)) & 0x0F];
    }
}

}  // namespace

void VgaCore::render(Frame& out) {
    const VgaRegisters& r = regs;
    start_frame(out);
    const Geometry g = geometry(r, kind_);
    use_all_cells(false);
    const uint8_t* mem = memory_.data();
    const uint32_t size = memory_bytes();
    auto plane_byte = [&](uint32_t address, unsigned plane) -> uint8_t {
        const uint64_t i = static_cast<uint64_t>(address) * 4 + plane;
        return i < size ? mem[i] : 0;
    };

    // Colour number (0-15, through the attribute palette) to the frame's palette index.
    uint8_t colour_index[16];
    for (int v = 0; v < 16; ++v) {
        const uint8_t a = r.attr[v];
        if (kind_ == CoreKind::ega) {
            colour_index[v] = a & 0x3F;
        } else {
            uint8_t idx = (r.attr[0x10] & 0x80) ? static_cast<uint8_t>(((r.attr[0x14] & 0x0F) << 4) | (a & 0x0F))
                                                : static_cast<uint8_t>(((r.attr[0x14] & 0x0C) << 4) | (a & 0x3F));
            colour_index[v] = idx & r.dac_pixel_mask;
        }
    }
    if (kind_ == CoreKind::mcga) {
        // No attribute controller: colour numbers go to the DAC as they are, and the CGA modes
        // take their colours from the colour select and mode control registers.
        for (int v = 0; v < 16; ++v) colour_index[v] = static_cast<uint8_t>(v & r.dac_pixel_mask);
        const uint8_t sel = r.cga_colour_select;
        if (r.gc[5] & 0x20) {
            const uint8_t bright = (sel & 0x10) ? 8 : 0;
            const bool bw = (r.cga_mode_control & 0x04) != 0, pal1 = (sel & 0x20) != 0;
            colour_index[0] = sel & 0x0F;
            colour_index[1] = static_cast<uint8_t>((bw || pal1 ? 3 : 2) + bright);
            colour_index[2] = static_cast<uint8_t>((bw ? 4 : pal1 ? 5 : 4) + bright);
            colour_index[3] = static_cast<uint8_t>((bw || pal1 ? 7 : 6) + bright);
        } else if ((r.gc[6] & 1) && !(r.crtc[0x17] & 0x01)) {
            colour_index[1] = sel & 0x0F;  // 640x200: the foreground
        } else if (r.gc[6] & 1) {
            colour_index[1] = 15;
        }
    }
    // EGA: what the attached display makes of the six colour bits.
    uint8_t ega_levels6[64 * 3];
    auto ega_palette = [&](bool lines200) {
        for (int v = 0; v < 64; ++v) {
            std::array<uint8_t, 3> c{};
            if (display_ == EgaDisplay::mono) {
                const uint8_t l = static_cast<uint8_t>(((v & 0x08) ? 42 : 0) + ((v & 0x10) ? 21 : 0));
                c = {l, l, l};
            } else if (display_ == EgaDisplay::colour || lines200) {
                c = irgb_levels(static_cast<uint8_t>((v & 7) | ((v & 0x10) ? 8 : 0)));
            } else {
                c = ega_levels(static_cast<uint8_t>(v));
            }
            for (int k = 0; k < 3; ++k) ega_levels6[v * 3 + k] = c[k];
        }
    };
    auto finish = [&](bool lines200) {
        if (kind_ == CoreKind::ega) {
            ega_palette(lines200);
            finish_frame(out, ega_levels6, 64);
        } else {
            finish_frame(out, r.dac.data(), 256);
        }
    };

    if (!(r.gc[6] & 0x01)) {
        // Text: character in plane 0 at even addresses, attribute in plane 1 at odd ones.
        TextLayout t;
        t.columns = static_cast<uint16_t>(std::min<uint32_t>(g.char_clocks, 132));
        t.cell_height = static_cast<uint8_t>(g.msl + 1);
        t.rows = static_cast<uint16_t>(std::max<uint32_t>(1, std::min<uint32_t>(g.lines / t.cell_height, 100)));
        t.cell_width = (r.seq[1] & 0x01) ? 8 : 9;
        t.blink = (r.attr[0x10] & 0x08) != 0;
        t.mono = (r.attr[0x10] & 0x02) != 0;
        t.underline_row = r.crtc[0x14] & 0x1F;
        std::vector<uint16_t> cells(static_cast<size_t>(t.columns) * t.rows);
        const uint32_t start = ((r.crtc[0x0C] << 8) | r.crtc[0x0D]) * 2u;
        const uint32_t stride = g.stride ? g.stride : t.columns * 2u;
        for (uint32_t row = 0; row < t.rows; ++row)
            for (uint32_t col = 0; col < t.columns; ++col) {
                const uint32_t a = (start + row * stride + col * 2) >> 1;
                cells[row * t.columns + col] = static_cast<uint16_t>(plane_byte(a, 0) | (plane_byte(a, 1) << 8));
            }
        const uint32_t cursor = ((r.crtc[0x0E] << 8) | r.crtc[0x0F]) - start / 2;
        if (!(r.crtc[0x0A] & 0x20) && cursor < static_cast<uint32_t>(t.columns) * t.rows) {
            t.cursor_column = static_cast<int>(cursor % t.columns);
            t.cursor_row = static_cast<int>(cursor / t.columns);
        }
        t.cursor_start = r.crtc[0x0A] & 0x1F;
        t.cursor_end = r.crtc[0x0B] & 0x1F;
        render_text(out, t, cells, colour_index);
        finish(t.cell_height * t.rows <= 200);
        return;
    }

    const bool mode256 = (r.gc[5] & 0x40) || (r.attr[0x10] & 0x40);
    const bool cga4 = (r.gc[5] & 0x20) != 0;
    uint32_t width = g.char_clocks * (mode256 ? 4u : 8u);
    uint32_t rows = g.lines / (g.msl + 1);
    uint32_t height = g.cga_interleave ? rows * 2 : rows;
    if (extended_.width) { width = extended_.width; height = extended_.height; }
    width = std::min<uint32_t>(width, 2048);
    height = std::min<uint32_t>(height, 2048);
    out.width = static_cast<uint16_t>(width);
    out.height = static_cast<uint16_t>(height);
    out.indexed.assign(static_cast<size_t>(width) * height, 0);
    auto line_address = [&](uint32_t y) {
        return g.cga_interleave ? g.start + (y >> 1) * g.stride + (y & 1) * 0x2000 : g.start + y * g.stride;
    };

    if (mode256) {
        const bool chain4 = (r.seq[4] & 0x08) != 0;
        const uint32_t stride = extended_.width ? extended_.stride_bytes : g.stride;
        for (uint32_t y = 0; y < height; ++y) {
            uint8_t* dst = &out.indexed[static_cast<size_t>(y) * width];
            if (chain4) {
                const uint32_t base = g.start + y * stride;
                for (uint32_t x = 0; x < width; ++x) {
                    const uint32_t i = base + x;
                    dst[x] = static_cast<uint8_t>((i < size ? mem[i] : 0) & r.dac_pixel_mask);
                }
            } else {
                const uint32_t base = g.start + y * stride;
                for (uint32_t x = 0; x < width; ++x)
                    dst[x] = static_cast<uint8_t>(plane_byte(base + x / 4, x & 3) & r.dac_pixel_mask);
            }
        }
        finish(false);
        return;
    }

    const uint8_t plane_enable = r.attr[0x12] & 0x0F;
    const uint32_t stride = extended_.width ? extended_.stride_bytes : g.stride;
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* dst = &out.indexed[static_cast<size_t>(y) * width];
        const uint32_t base = extended_.width ? y * stride : line_address(y);
        if (cga4) {
            // Shift register interleave: the CGA's packed two-bit pixels, stored odd/even.
            for (uint32_t x = 0; x < width; ++x) {
                const uint32_t a = base + x / 4;
                const uint8_t b = plane_byte(a >> 1, a & 1);
                const uint8_t v = (b >> (6 - 2 * (x & 3))) & 3;
                dst[x] = colour_index[v];
            }
        } else if ((r.seq[4] & 0x04) && static_cast<uint64_t>(base + (width + 7) / 8) * 4 <= size) {
            planar_line(mem + static_cast<size_t>(base) * 4, width, plane_enable, colour_index, dst);
        } else {
            const bool odd_even = !(r.seq[4] & 0x04);
            for (uint32_t xb = 0; xb < (width + 7) / 8; ++xb) {
                const uint32_t a = base + xb;
                uint8_t p0 = plane_byte(a, 0), p1 = plane_byte(a, 1), p2 = plane_byte(a, 2), p3 = plane_byte(a, 3);
                if (odd_even) {
                    // Chained planes (64 KB EGA): the pair 0/1 delivers colour bit C0 and the
                    // pair 2/3 bit C2, so the pixel values are 0, 1, 4 and 5.
                    p0 = plane_byte(a >> 1, a & 1);
                    p2 = plane_byte(a >> 1, 2 | (a & 1));
                    p1 = p3 = 0;
                }
                for (uint32_t bit = 0; bit < 8 && xb * 8 + bit < width; ++bit) {
                    const unsigned s = 7 - bit;
                    const uint8_t v = static_cast<uint8_t>(((p0 >> s) & 1) | (((p1 >> s) & 1) << 1) |
                                                           (((p2 >> s) & 1) << 2) | (((p3 >> s) & 1) << 3)) &
                                      plane_enable;
                    dst[xb * 8 + bit] = colour_index[v];
                }
            }
        }
    }
    finish(height <= 200);
}

}  // namespace pc::video
