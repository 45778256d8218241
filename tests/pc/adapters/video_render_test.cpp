// Each memory layout, filled through the register paths a program uses, must render to the image
// the pattern describes. Expected colours come from the hardware's published colour rules
// (6-bit DAC levels, IRGB with brown, EGA rgbRGB), never from the renderer.
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "video_test_util.h"

namespace {

using Rgb = std::array<uint8_t, 3>;

// CGA colours: two-thirds for each primary bit, one third for intensity, dark yellow made brown.
Rgb irgb(int c) {
    // Bit 2 is red, bit 1 green, bit 0 blue and bit 3 intensity. For example, c = 12 gives 0xAA +
    // 0x55 = 0xFF red and 0x55 for green and blue.
    Rgb v = {static_cast<uint8_t>((c & 4 ? 0xAA : 0) + (c & 8 ? 0x55 : 0)),
             static_cast<uint8_t>((c & 2 ? 0xAA : 0) + (c & 8 ? 0x55 : 0)),
             static_cast<uint8_t>((c & 1 ? 0xAA : 0) + (c & 8 ? 0x55 : 0))};
    // Colour 6 would be 0xAA,0xAA,0x00; green drops to 0x55 to give brown.
    if (c == 6) v[1] = 0x55;
    return v;
}

// EGA rgbRGB: primary bits 0-2 give two-thirds, secondary bits 3-5 one third.
Rgb ega(int v) {
    // Example: 0x2D has bits 0, 2, 3 and 5 set, giving red 0xAA + 0x55 = 0xFF, green 0 and blue
    // 0xFF.
    return {static_cast<uint8_t>((v & 4 ? 0xAA : 0) + (v & 0x20 ? 0x55 : 0)),
            static_cast<uint8_t>((v & 2 ? 0xAA : 0) + (v & 0x10 ? 0x55 : 0)),
            static_cast<uint8_t>((v & 1 ? 0xAA : 0) + (v & 0x08 ? 0x55 : 0))};
}

// Checks the frame size with ASSERTs before any pixel is read. It then reports at most five wrong
// pixels, so one broken mode does not flood the output.
void expect_image(const pc::video::Frame& f, int w, int h, const std::function<Rgb(int, int)>& want) {
    ASSERT_EQ(f.width, w);
    ASSERT_EQ(f.height, h);
    ASSERT_EQ(f.rgb.size(), static_cast<size_t>(w) * h * 3);
    int bad = 0;
    for (int y = 0; y < h && bad < 5; ++y)
        for (int x = 0; x < w && bad < 5; ++x) {
            const Rgb e = want(x, y);
            const size_t i = (static_cast<size_t>(y) * w + x) * 3;
            if (f.rgb[i] != e[0] || f.rgb[i + 1] != e[1] || f.rgb[i + 2] != e[2]) {
                ADD_FAILURE() << "pixel " << x << "," << y << " is " << int(f.rgb[i]) << "," << int(f.rgb[i + 1])
                              << "," << int(f.rgb[i + 2]) << " want " << int(e[0]) << "," << int(e[1]) << ","
                              << int(e[2]);
                ++bad;
            }
        }
    if (!f.indexed.empty()) {
        // The indexed form agrees with the RGB form.
        for (size_t p = 0; p < f.indexed.size(); p += 97) {
            const uint8_t k = f.indexed[p];
            ASSERT_LT(k * 3u + 2, f.palette.size());
            EXPECT_EQ(f.palette[k * 3], f.rgb[p * 3]);
            EXPECT_EQ(f.palette[k * 3 + 2], f.rgb[p * 3 + 2]);
        }
    }
}

// DAC entry i gets distinct levels so swapped channels or indexes show.
Rgb set_test_dac(VideoRig& rig, int i) {
    // Example: i = 9 gives levels 9, 63 and 54. The return value passes through lvl, so expected
    // colours are built the same way for every test.
    const uint8_t r = static_cast<uint8_t>(i & 63), g = static_cast<uint8_t>((i * 7) & 63),
                  b = static_cast<uint8_t>(63 - (i & 63));
    // Write index at 3C8h, then three data writes at 3C9h in red, green, blue order.
    rig.ports.out8(0x3C8, static_cast<uint8_t>(i));
    rig.ports.out8(0x3C9, r);
    rig.ports.out8(0x3C9, g);
    rig.ports.out8(0x3C9, b);
    return {lvl(r), lvl(g), lvl(b)};
}

// Reading 3DAh first puts the attribute flip-flop back at index, so the writes alternate index and
// value from a known start. Palette register i gets value i, and index 0x20 sets bit 5 so the
// display uses the palette again.
void identity_attributes(VideoRig& rig) {
    (void)rig.ports.in8(0x3DA);
    for (uint8_t i = 0; i < 16; ++i) {
        rig.ports.out8(0x3C0, i);
        rig.ports.out8(0x3C0, i);
    }
    rig.ports.out8(0x3C0, 0x20);
}

TEST(VideoRender, Packed256Mode13h) {
    VideoRig rig("vga");
    rig.int10(0x0013);
    std::array<Rgb, 256> dac;
    for (int i = 0; i < 256; ++i) dac[i] = set_test_dac(rig, i);
    // Example: x = 100, y = 2 gives 310, stored as colour 54.
    auto pix = [](int x, int y) { return (x * 3 + y * 5) & 0xFF; };
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) rig.poke(0xA000, static_cast<uint16_t>(y * 320 + x), static_cast<uint8_t>(pix(x, y)));
    expect_image(rig.frame(), 320, 200, [&](int x, int y) { return dac[pix(x, y)]; });
}

// Each plane is filled alone through the map mask with bit p of every pixel's colour, then
// attributes are set to identity so the DAC alone decides the colours.
TEST(VideoRender, Planar16Mode12hThroughAttributesAndDac) {
    VideoRig rig("vga");
    rig.int10(0x0012);
    identity_attributes(rig);
    std::array<Rgb, 16> dac;
    for (int i = 0; i < 16; ++i) dac[i] = set_test_dac(rig, i);
    auto pix = [](int x, int y) { return (x / 3 + y) & 15; };
    for (int p = 0; p < 4; ++p) {
        rig.out_index(0x3C4, 2, static_cast<uint8_t>(1 << p));
        for (int y = 0; y < 480; ++y)
            for (int xb = 0; xb < 80; ++xb) {
                uint8_t b = 0;
                // The leftmost pixel goes in bit 7. For xb = 0, y = 0 the colours are
                // 0,0,0,1,1,1,2,2, so plane 0 gets 0x1C.
                for (int bit = 0; bit < 8; ++bit) b |= static_cast<uint8_t>(((pix(xb * 8 + bit, y) >> p) & 1) << (7 - bit));
                rig.poke(0xA000, static_cast<uint16_t>(y * 80 + xb), b);
            }
    }
    expect_image(rig.frame(), 640, 480, [&](int x, int y) { return dac[pix(x, y)]; });
}

// Starts from mode 13h, turns chain-4 off and enables all planes. The misc output write happens
// while the sequencer is held in reset (0x01) and is followed by a restart (0x03).
TEST(VideoRender, Unchained360x480ProgrammedByRegisters) {
    VideoRig rig("vga");
    rig.int10(0x0013);
    rig.out_index(0x3C4, 4, 0x06);
    rig.out_index(0x3C4, 2, 0x0F);
    rig.out_index(0x3C4, 0, 0x01);
    rig.ports.out8(0x3C2, 0xE7);
    rig.out_index(0x3C4, 0, 0x03);
    rig.ports.out8(0x3D4, 0x11);
    // Clears bit 7 of CRTC register 0x11, the write protect on registers 0-7; without this the
    // table below could not change them.
    rig.ports.out8(0x3D5, rig.ports.in8(0x3D5) & 0x7F);
    constexpr uint8_t kTable[17][2] = {{0x00, 0x6B}, {0x01, 0x59}, {0x02, 0x5A}, {0x03, 0x8E}, {0x04, 0x5E},
                                       {0x05, 0x8A}, {0x06, 0x0D}, {0x07, 0x3E}, {0x09, 0x40}, {0x10, 0xEA},
                                       {0x11, 0xAC}, {0x12, 0xDF}, {0x13, 0x2D}, {0x14, 0x00}, {0x15, 0xE7},
                                       {0x16, 0x06}, {0x17, 0xE3}};
    // kTable holds (index, value) pairs, written in the order listed.
    for (const auto& p : kTable) rig.out_index(0x3D4, p[0], p[1]);
    std::array<Rgb, 256> dac;
    for (int i = 0; i < 256; ++i) dac[i] = set_test_dac(rig, i);
    auto pix = [](int x, int y) { return (x + 2 * y) & 0xFF; };
    // Unchained, pixel x sits in plane x % 4 at byte x / 4, so byte c of plane p holds pixel c * 4
    // + p. A row is 360 / 4 = 90 bytes.
    for (int p = 0; p < 4; ++p) {
        rig.out_index(0x3C4, 2, static_cast<uint8_t>(1 << p));
        for (int y = 0; y < 480; ++y)
            for (int c = 0; c < 90; ++c) rig.poke(0xA000, static_cast<uint16_t>(y * 90 + c), static_cast<uint8_t>(pix(c * 4 + p, y)));
    }
    expect_image(rig.frame(), 360, 480, [&](int x, int y) { return dac[pix(x, y)]; });
}

// Mode 4 is checked on both a CGA and a VGA board, and must give the same image on each.
TEST(VideoRender, CgaFourColoursInterleavedWithColourSelect) {
    for (const char* profile : {"cga", "vga"}) {
        SCOPED_TRACE(profile);
        VideoRig rig(profile);
        rig.int10(0x0004);
        rig.int10(0x0B00, 0x0101);  // palette 1: cyan, magenta, white
        rig.int10(0x0B00, 0x0001);  // background blue
        auto pix = [](int x, int y) { return (x / 2 + y / 3) & 3; };
        for (int y = 0; y < 200; ++y)
            for (int xb = 0; xb < 80; ++xb) {
                uint8_t b = 0;
                // Four 2-bit pixels per byte, the leftmost in bits 7-6.
                for (int k = 0; k < 4; ++k) b |= static_cast<uint8_t>(pix(xb * 4 + k, y) << (6 - 2 * k));
                // Even rows start at 0 and odd rows at 0x2000, 80 bytes each. Example: y = 3 goes
                // to 0x2000 + 80.
                rig.poke(0xB800, static_cast<uint16_t>((y & 1) * 0x2000 + (y / 2) * 80 + xb), b);
            }
        // Pixel value 0 shows the blue background; values 1-3 show palette 1's cyan, magenta and
        // white as IRGB 3, 5 and 7.
        constexpr int kColour[4] = {1, 3, 5, 7};
        expect_image(rig.frame(), 320, 200, [&](int x, int y) { return irgb(kColour[pix(x, y)]); });
    }
}

TEST(VideoRender, Cga640x200ForegroundFromColourSelect) {
    VideoRig rig("cga");
    rig.int10(0x0006);
    rig.ports.out8(0x3D9, 0x0E);  // yellow foreground
    for (int y = 0; y < 200; ++y)
        for (int xb = 0; xb < 80; ++xb)
            rig.poke(0xB800, static_cast<uint16_t>((y & 1) * 0x2000 + (y / 2) * 80 + xb), static_cast<uint8_t>(y & 1 ? 0x0F : 0xF0));
    expect_image(rig.frame(), 640, 200, [](int x, int y) {
        const bool on = (y & 1) ? (x & 7) >= 4 : (x & 7) < 4;
        return on ? irgb(14) : irgb(0);
    });
}

TEST(VideoRender, HerculesGraphicsProgrammedByRegisters) {
    VideoRig rig("hercules");
    rig.ports.out8(0x3BF, 0x01);
    rig.ports.out8(0x3B8, 0x02);
    constexpr uint8_t kCrtc[12] = {0x35, 0x2D, 0x2E, 0x07, 0x5B, 0x02, 0x57, 0x57, 0x02, 0x03, 0x00, 0x00};
    // Twelve CRTC registers are written at indexes 0-11 through 3B4h, between the two mode control
    // writes.
    for (uint8_t i = 0; i < 12; ++i) rig.out_index(0x3B4, i, kCrtc[i]);
    rig.ports.out8(0x3B8, 0x0A);
    auto on = [](int x, int y) { return ((x / 5 + y / 7) & 1) != 0; };
    for (int y = 0; y < 348; ++y)
        for (int xb = 0; xb < 90; ++xb) {
            uint8_t b = 0;
            for (int bit = 0; bit < 8; ++bit) b |= static_cast<uint8_t>(on(xb * 8 + bit, y) << (7 - bit));
            // Four banks 0x2000 apart, row y in bank y & 3, 90 bytes (720 pixels) per row.
            // Example: y = 5 goes to 0x2000 + 90.
            rig.poke(0xB000, static_cast<uint16_t>((y & 3) * 0x2000 + (y / 4) * 90 + xb), b);
        }
    expect_image(rig.frame(), 720, 348, [&](int x, int y) {
        // Lit pixels are expected as a grey of lvl(42) on all three channels.
        const uint8_t v = on(x, y) ? lvl(42) : 0;
        return Rgb{v, v, v};
    });
}

TEST(VideoRender, InColorPlanesThroughItsRegistersAndPalette) {
    VideoRig rig("incolor");
    rig.ports.out8(0x3BF, 0x01);
    constexpr uint8_t kCrtc[12] = {0x35, 0x2D, 0x2E, 0x07, 0x5B, 0x02, 0x57, 0x57, 0x02, 0x03, 0x00, 0x00};
    for (uint8_t i = 0; i < 12; ++i) rig.out_index(0x3B4, i, kCrtc[i]);
    rig.ports.out8(0x3B8, 0x0A);
    // Palette: entry i = 63 - 4 * i (rgbRGB values), loaded after the pointer reset.
    rig.out_index(0x3B4, 0x17, 0x1F);
    (void)rig.in_index(0x3B4, 0x1C);
    // Example: i = 15 stores 3.
    for (int i = 0; i < 16; ++i) rig.ports.out8(0x3B5, static_cast<uint8_t>(63 - 4 * i));
    auto pix = [](int x, int y) { return (x / 9 + y / 5) & 15; };
    for (int p = 0; p < 4; ++p) {
        // Both registers get values that depend on the plane. For p = 1, register 0x18 gets ~0x20
        // = 0xDF and register 0x19 gets 0x02 ^ 0x4F = 0x4D.
        rig.out_index(0x3B4, 0x18, static_cast<uint8_t>(~((1 << p) << 4)));
        rig.out_index(0x3B4, 0x19, static_cast<uint8_t>((1 << p) ^ 0x4F));
        for (int y = 0; y < 348; ++y)
            for (int xb = 0; xb < 90; ++xb) {
                uint8_t b = 0;
                for (int bit = 0; bit < 8; ++bit) b |= static_cast<uint8_t>(((pix(xb * 8 + bit, y) >> p) & 1) << (7 - bit));
                rig.poke(0xB000, static_cast<uint16_t>((y & 3) * 0x2000 + (y / 4) * 90 + xb), b);
            }
        // Reading the plane back through the same selection gives the written bits.
        EXPECT_EQ(rig.peek(0xB000, 0x2000 + 3), [&] {
            // Offset 0x2000 + 3 is row 1 (bank 1, first row), byte 3, which holds pixels 24-31.
            uint8_t b = 0;
            for (int bit = 0; bit < 8; ++bit) b |= static_cast<uint8_t>(((pix(24 + bit, 1) >> p) & 1) << (7 - bit));
            return b;
        }());
    }
    // Written once all planes are filled, before the frame is taken.
    rig.out_index(0x3B4, 0x18, 0x0F);
    // Pixel value v shows palette entry 63 - 4v as rgbRGB. For example, v = 2 shows 55 = 0x37.
    expect_image(rig.frame(), 720, 348, [&](int x, int y) { return ega(63 - 4 * pix(x, y)); });
}

// Two 4-bit pixels per byte with the left one in the high nibble, 160 bytes per row and four
// banks. Example: y = 6 goes to 2 * 0x2000 + 160. The pixel value is expected to show directly as
// that IRGB colour.
TEST(VideoRender, PcjrSixteenColoursFourBanks) {
    for (const char* profile : {"pcjr", "tandy"}) {
        SCOPED_TRACE(profile);
        VideoRig rig(profile);
        rig.int10(0x0009);
        auto pix = [](int x, int y) { return (x / 4 + y) & 15; };
        for (int y = 0; y < 200; ++y)
            for (int xb = 0; xb < 160; ++xb)
                rig.poke(0xB800, static_cast<uint16_t>((y & 3) * 0x2000 + (y / 4) * 160 + xb),
                         static_cast<uint8_t>((pix(xb * 2, y) << 4) | pix(xb * 2 + 1, y)));
        expect_image(rig.frame(), 320, 200, [&](int x, int y) { return irgb(pix(x, y)); });
    }
}

TEST(VideoRender, Att640x400FourBanks) {
    // Each profile's own number for the 640x400 mode. The call must also store that number at
    // 0040:0049.
    for (auto [profile, mode] : {std::pair{"att", 0x40}, std::pair{"toshiba", 0x74}}) {
        SCOPED_TRACE(profile);
        VideoRig rig(profile);
        rig.int10(static_cast<uint16_t>(mode));
        EXPECT_EQ(rig.bda(0x49), mode);
        // Whatever this call sets, the expected image shows set pixels as colour 7 and clear
        // pixels as 0.
        rig.int10(0x0B00, 0x0007);
        for (int y = 0; y < 400; ++y)
            for (int xb = 0; xb < 80; ++xb)
                rig.poke(0xB800, static_cast<uint16_t>((y & 3) * 0x2000 + (y / 4) * 80 + xb), static_cast<uint8_t>(y % 5 == 0 ? 0xFF : 0x00));
        expect_image(rig.frame(), 640, 400, [](int, int y) { return y % 5 == 0 ? irgb(7) : irgb(0); });
    }
    VideoRig cga("cga");
    cga.int10(0x0040);
    EXPECT_EQ(cga.bda(0x49), 3);  // no such mode on a plain CGA: the display stays as it was
}

TEST(VideoRender, Ega480LinesFromTheMultisyncTable) {
    VideoRig rig("ega");
    rig.int10(0x0010);
    rig.ports.out8(0x3C2, 0xAB);
    constexpr uint8_t kLow[8] = {0x64, 0x4F, 0x53, 0x21, 0x53, 0x00, 0xF0, 0x1F};
    constexpr uint8_t kHigh[9] = {0xE0, 0x2C, 0xDF, 0x28, 0x0F, 0xE1, 0x0C, 0xE3, 0xFF};
    // CRTC registers 0-7 and 0x10-0x18 are loaded from the two tables in order.
    for (uint8_t i = 0; i < 8; ++i) rig.out_index(0x3D4, i, kLow[i]);
    for (uint8_t i = 0; i < 9; ++i) rig.out_index(0x3D4, static_cast<uint8_t>(0x10 + i), kHigh[i]);
    // Attribute palette: colour v shows EGA value 0x2D (rgbRGB) for v = 1, default for the rest.
    rig.int10(0x1000, 0x2D01);
    // Only plane 0 is written, so set pixels take value 1 and show palette register 1.
    rig.out_index(0x3C4, 2, 0x01);
    // Only the first byte (8 pixels) of each 80-byte row is written, and it is lit only on rows
    // 400-479, which the 350-line mode would not show.
    for (int y = 0; y < 480; ++y) rig.poke(0xA000, static_cast<uint16_t>(y * 80), static_cast<uint8_t>(y >= 400 ? 0xFF : 0));
    expect_image(rig.frame(), 640, 480, [](int x, int y) { return (x < 8 && y >= 400) ? ega(0x2D) : ega(0); });
}

TEST(VideoRender, EgaColourDisplayShowsIntensityInsteadOfSecondaryColours) {
    VideoRig rig("ega-cd");
    rig.int10(0x000E);
    rig.int10(0x1000, 0x1401);  // value 0x14 on a 200-line display: red with intensity
    rig.out_index(0x3C4, 2, 0x01);
    // Plane 0 alone, so the first 8 pixels of row 0 take value 1.
    rig.poke(0xA000, 0, 0xFF);
    expect_image(rig.frame(), 640, 200, [](int x, int y) { return (x < 8 && y == 0) ? irgb(12) : irgb(0); });
}

TEST(VideoRender, PcjrCgaModesTakeTheirColoursFromTheGateArrayPalette) {
    // The PCjr has no colour select register: the 4-colour modes show palette registers 0-3,
    // the 2-colour mode registers 0-1, whatever is written to 3D9h.
    VideoRig rig("pcjr");
    rig.int10(0x0004);
    // AX=1002h reads 17 bytes at ES:DX: sixteen palette registers, then the border. Here they sit
    // at 0050:0000 with registers 0-3 as 9, 10, 12 and 14.
    const uint8_t table[17] = {9, 10, 12, 14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (uint16_t i = 0; i < 17; ++i) rig.poke(0x0050, i, table[i]);
    pc::Regs r;
    r.ax = 0x1002;
    r.es = 0x0050;
    r.dx = 0;
    rig.video->int10(r);
    rig.ports.out8(0x3D9, 0x05);  // not on a PCjr
    auto pix = [](int x, int y) { return (x / 4 + y) & 3; };
    for (int y = 0; y < 200; ++y)
        for (int xb = 0; xb < 80; ++xb) {
            uint8_t b = 0;
            for (int k = 0; k < 4; ++k) b |= static_cast<uint8_t>(pix(xb * 4 + k, y) << (6 - 2 * k));
            rig.poke(0xB800, static_cast<uint16_t>((y & 1) * 0x2000 + (y / 2) * 80 + xb), b);
        }
    // Pixel value v is expected as palette register v, so 0 to 3 show 9, 10, 12 and 14.
    expect_image(rig.frame(), 320, 200, [&](int x, int y) { return irgb(table[pix(x, y)]); });
    // The BIOS colour call works on the same registers: green-red-brown with intensity off.
    rig.int10(0x0B00, 0x0001);  // background blue, intensity off
    rig.int10(0x0B00, 0x0100);  // palette 0
    // Pixel 0 shows the blue background, and values 1-3 show green, red and brown.
    constexpr int kSet[4] = {1, 2, 4, 6};
    expect_image(rig.frame(), 320, 200, [&](int x, int y) { return irgb(kSet[pix(x, y)]); });

    rig.int10(0x0006);
    rig.int10(0x1000, 0x0701);  // foreground: colour 7
    for (int y = 0; y < 200; ++y)
        for (int xb = 0; xb < 80; ++xb) rig.poke(0xB800, static_cast<uint16_t>((y & 1) * 0x2000 + (y / 2) * 80 + xb), 0xF0);
    expect_image(rig.frame(), 640, 200, [](int x, int) { return (x & 7) < 4 ? irgb(7) : irgb(0); });
}

TEST(VideoRender, TandyCgaModesGoThroughColourSelectThenItsPalette) {
    VideoRig rig("tandy");
    rig.int10(0x0004);
    rig.ports.out8(0x3D9, 0x12);  // green background, bright green-red-yellow
    for (int y = 0; y < 200; ++y)
        for (int xb = 0; xb < 80; ++xb) rig.poke(0xB800, static_cast<uint16_t>((y & 1) * 0x2000 + (y / 2) * 80 + xb), 0x1B);
    // Colour select 0x12 gives background 2 and bright palette 0, so pixels 0-3 show 2, 10, 12 and
    // 14.
    constexpr int kColour[4] = {2, 10, 12, 14};
    expect_image(rig.frame(), 320, 200, [&](int x, int) { return irgb(kColour[x & 3]); });
    rig.int10(0x1000, 0x050C);  // palette register 12 shows colour 5
    // Only pixel value 2 changes, because its colour 12 now passes through palette register 12.
    expect_image(rig.frame(), 320, 200, [&](int x, int) { return irgb((x & 3) == 2 ? 5 : kColour[x & 3]); });
}

TEST(VideoRender, Ega64ChainedPlanesDeliverColourBitsC0AndC2) {
    // With 64 KB the EGA chains planes 0/1 and 2/3 in the 350-line modes: the first pair gives
    // colour bit 0 and the second bit 2, so pixels take palette registers 0, 1, 4 and 5.
    VideoRig rig("ega64");
    rig.int10(0x0010);
    // Palette registers 0-5 get these values in order. The call packs the value in BH and the
    // register in BL, so i = 1 gives BX = 0x0901.
    constexpr uint8_t kValues[6] = {0x00, 0x09, 0x12, 0x24, 0x3F, 0x2A};
    for (uint8_t i = 0; i < 6; ++i) rig.int10(0x1000, static_cast<uint16_t>(kValues[i] << 8 | i));
    // Even bytes to plane 0 (and 2), odd bytes to plane 1 (and 3).
    rig.out_index(0x3C4, 2, 0x03);
    rig.poke(0xA000, 0, 0xF0);  // C0 on pixels 0-3
    rig.poke(0xA000, 1, 0xF0);  // C0 on pixels 8-11
    rig.out_index(0x3C4, 2, 0x0C);
    rig.poke(0xA000, 0, 0xCC);  // C2 on pixels 0-1 and 4-5
    rig.poke(0xA000, 1, 0x0F);  // C2 on pixels 12-15
    // Example: x = 0 gives 1 | 4 = 5 (0x2A), x = 4 gives 4 (0x3F), x = 8 gives 1 (0x09) and x = 12
    // gives 4.
    auto value = [](int x) {
        const int c0 = (x < 4 || (x >= 8 && x < 12)) ? 1 : 0;
        const int c2 = (x < 2 || x == 4 || x == 5 || x >= 12) ? 4 : 0;
        return x < 16 ? c0 | c2 : 0;
    };
    // Only row 0 was written, so every other row is value 0.
    expect_image(rig.frame(), 640, 350, [&](int x, int y) { return ega(kValues[y == 0 ? value(x) : 0]); });
}

TEST(VideoRender, VesaModesKeepABiosModeNumberOfTheirOwn) {
    // 0040:0049 holds a number above the standard modes, never the VESA number's low byte
    // (0x102 would read as text mode 2, 0x104 as the CGA mode 4).
    VideoRig rig("vesa");
    for (uint16_t mode = 0x100; mode <= 0x107; ++mode) {
        SCOPED_TRACE(mode);
        // AX = 0x004F means the VESA call succeeded; 4F03h must then report the same mode in BX.
        ASSERT_EQ(rig.int10(0x4F02, mode).ax, 0x004F);
        EXPECT_GE(rig.bda(0x49), 0x14);
        EXPECT_EQ(rig.int10(0x4F03).bx, mode);
    }
}

TEST(VideoRender, VesaBanked640x480x256) {
    VideoRig rig("vesa");
    EXPECT_EQ(rig.int10(0x4F02, 0x0101).ax, 0x004F);
    std::array<Rgb, 256> dac;
    for (int i = 0; i < 256; ++i) dac[i] = set_test_dac(rig, i);
    // Example: linear 640 = 0x280 gives 5 ^ 0x280 = 0x285, stored as 0x85.
    auto pix = [](uint32_t linear) { return static_cast<uint8_t>((linear >> 7) ^ linear); };
    // 640 * 480 = 307200 = 4 * 65536 + 45056, so banks 0-3 are full and bank 4 is written only up
    // to the end of the frame.
    for (uint32_t bank = 0; bank < 5; ++bank) {
        EXPECT_EQ(rig.int10(0x4F05, 0, 0, static_cast<uint16_t>(bank)).ax, 0x004F);
        for (uint32_t off = 0; off < 0x10000 && bank * 0x10000 + off < 640 * 480; ++off)
            rig.poke(0xA000, static_cast<uint16_t>(off), pix(bank * 0x10000 + off));
    }
    expect_image(rig.frame(), 640, 480, [&](int x, int y) { return dac[pix(static_cast<uint32_t>(y) * 640 + x)]; });
}

TEST(VideoRender, TextWithBlinkOffShowsBrightBackgrounds) {
    VideoRig rig("vga");
    rig.poke(0xB800, 0, ' ');
    // No mode is set first, so the test runs in the mode the rig starts in.
    rig.poke(0xB800, 1, 0xC0);  // background 12 (blink bit set), foreground black
    pc::video::Frame on = rig.frame();
    EXPECT_EQ((Rgb{on.rgb[0], on.rgb[1], on.rgb[2]}), irgb(4));  // blinking: background 4
    // AX=1003h with BL = 0 turns blinking off, so attribute bit 7 selects a bright background.
    rig.int10(0x1003, 0x0000);
    pc::video::Frame off = rig.frame();
    EXPECT_EQ((Rgb{off.rgb[0], off.rgb[1], off.rgb[2]}), irgb(12));
}

}  // namespace

namespace {

TEST(VideoRender, McgaCgaModeColoursFromColourSelectAndDac) {
    VideoRig rig("mcga");
    rig.int10(0x0004);
    // Palette 0 bright (colour select bit 4), background 0, as a program sets it through 0x3D9;
    // then DAC entry 13 (light magenta) given other levels, as the MCGA substitutes do.
    rig.ports.out8(0x3D9, 0x10);
    rig.ports.out8(0x3C8, 12);
    for (uint8_t v : {63, 21, 21, 63, 21, 21}) rig.ports.out8(0x3C9, v);  // entries 12 and 13
    // Only the first 80 bytes, row 0, are written; each byte holds pixels 0, 1, 2 and 3.
    for (int xb = 0; xb < 80; ++xb) rig.poke(0xB800, static_cast<uint16_t>(xb), 0x1B);  // pixels 0,1,2,3
    // Pixel 0 shows background 0, and pixels 1-3 show bright palette 0 colours 10, 12 and 14.
    constexpr int kColour[4] = {0, 10, 12, 14};
    expect_image(rig.frame(), 320, 200, [&](int x, int y) {
        if (y != 0) return irgb(0);
        const int c = kColour[x & 3];
        // Colour 12 is expected from DAC entry 12's new levels instead of irgb. Entry 13 is
        // changed too, but no pixel here uses it.
        return c == 12 ? Rgb{255, lvl(21), lvl(21)} : irgb(c);
    });
}

}  // namespace

namespace {

// Whatever a program leaves in the registers, rendering stays inside display memory and hands
// back a frame whose buffers match its size.
TEST(VideoRender, GarbageRegistersStillGiveAConsistentFrame) {
    // A fixed-seed linear congruential generator, so every run writes the same bytes. next()
    // returns bits 16-23 of the state.
    uint32_t seed = 12345;
    auto next = [&] { seed = seed * 1103515245u + 12345u; return static_cast<uint8_t>(seed >> 16); };
    for (const char* profile : {"vesa", "ega", "ega64", "mcga", "cga", "pcjr", "att", "mda", "hercules", "incolor"}) {
        SCOPED_TRACE(profile);
        VideoRig rig(profile);
        for (int round = 0; round < 20; ++round) {
            // Indexes 0-0x1F on each index port, covering registers a board may lack.
            for (uint16_t port : {0x3B4, 0x3D4, 0x3C4, 0x3CE})
                for (uint8_t i = 0; i < 0x20; ++i) rig.out_index(port, i, next());
            (void)rig.ports.in8(0x3DA);
            for (uint8_t i = 0; i < 0x15; ++i) {
                rig.ports.out8(0x3C0, i);
                rig.ports.out8(0x3C0, next());
            }
            // Single-register ports of the various boards get one random byte each.
            for (uint16_t port : {0x3B8, 0x3BF, 0x3C2, 0x3D8, 0x3D9, 0x3DE, 0x3DF}) rig.ports.out8(port, next());
            pc::video::Frame f = rig.frame();
            // Only the sizes are checked: RGB always, indexed pixels when present, text cells when
            // the frame is text.
            ASSERT_EQ(f.rgb.size(), static_cast<size_t>(f.width) * f.height * 3);
            if (!f.indexed.empty()) {
                ASSERT_EQ(f.indexed.size(), static_cast<size_t>(f.width) * f.height);
            }
            if (f.text) {
                ASSERT_EQ(f.cells.size(), static_cast<size_t>(f.columns) * f.rows);
            }
        }
    }
}

}  // namespace

namespace {

TEST(VideoRender, VesaBankedPlanar1024x768) {
    VideoRig rig("vesa");
    // Mode 0x104 is planar, 128 bytes per line per plane (1024 / 8).
    ASSERT_EQ(rig.int10(0x4F02, 0x0104).ax, 0x004F);
    identity_attributes(rig);
    const Rgb colour9 = set_test_dac(rig, 9);
    // Line 512 starts at plane address 512 * 128 = 64 KB: offset 0 of bank 1.
    rig.int10(0x4F05, 0, 0, 1);
    rig.out_index(0x3C4, 2, 0x09);  // planes 0 and 3: colour 9
    rig.poke(0xA000, 0, 0xF0);
    rig.int10(0x4F05, 0, 0, 0);
    // Bit 0 of byte 127 is pixel 1023. The map mask is still 0x09, so this pixel takes colour 9 as
    // well.
    rig.poke(0xA000, 127, 0x01);  // last pixel of line 0
    // Entry 0 gets the test levels 0, 0 and 63. It is set after the writes, and every unwritten
    // pixel is expected in that colour.
    const Rgb black = set_test_dac(rig, 0);
    expect_image(rig.frame(), 1024, 768, [&](int x, int y) {
        return ((y == 512 && x < 4) || (y == 0 && x == 1023)) ? colour9 : black;
    });
}

}  // namespace
