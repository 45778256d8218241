// The scaled drawing's whole-byte moves against the same drawing pixel by pixel through
// put_pixel, on the emulated adapters of every machine profile in every graphics mode it has:
// the screen, the registers the drawing programs, the latches, plane and bank must end the same.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "viewer/program.h"
#include "viewer/control/startup.h"
#include "viewer/formats/picture.h"
#include "pc/dos/dos.h"
#include "pc/machine.h"
#include "pc/profiles.h"
#include "pc/adapters/video_system.h"
#include "viewer/runtime/far_memory.h"
#include "viewer/screen/screen.h"
#include "viewer/video/video.h"

namespace {

struct Rig {
    Rig(const std::string& profile, uint16_t letter) : machine(pc::MachineConfig{profile, true}), p(machine) {
        const uint16_t psp = machine.dos().load_program("", tavro::ImageLayout::kImageParagraphs);
        tavro::arrange_memory(p, psp);
        tavro::detect_adapters(p);
        usable = tavro::check_mode(p, letter) == nullptr;
        if (!usable) return;
        tavro::set_mode(p, letter);
        tavro::select_mode(p, letter);
    }
    pc::Machine machine;
    tavro::Program p;
    bool usable = false;
};

// What the drawing leaves that the next drawing may meet: the screen as shown, the registers of
// the EGA/VGA sequencer and graphics controller, the program's plane and bank, and the latches
// (read back through write mode 1, which stores them whole).
struct Left {
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> registers;
    uint16_t bank = 0, plane = 0, colour = 0;
    bool operator==(const Left&) const = default;
};

Left left_by(Rig& r, bool vga_registers) {
    Left out;
    pc::video::Frame frame;
    r.machine.video().render(frame);
    out.pixels = frame.indexed.empty() ? frame.rgb : frame.indexed;
    out.bank = r.p.video.current_bank;
    out.plane = r.p.mode.current.current_plane;
    out.colour = r.p.screen.draw_colour;
    if (vga_registers) {
        for (uint8_t i = 0; i < 5; ++i) {
            r.machine.out8(0x3C4, i);
            out.registers.push_back(r.machine.in8(0x3C5));
        }
        for (uint8_t i = 0; i < 9; ++i) {
            r.machine.out8(0x3CE, i);
            out.registers.push_back(r.machine.in8(0x3CF));
        }
    }
    return out;
}

struct Draw {
    uint16_t picture_width, picture_height;
    uint16_t x1, y1, x2, y2;       // source rectangle
    uint16_t ox, oy, dx2, dy2;     // drawing origin and far corner
    uint8_t raster_op;
};

// Draws on a fresh machine, either way, after filling the screen with a pattern so that what
// the edges keep is seen.
Left draw_on(const std::string& profile, uint16_t letter, const Draw& d, uint32_t seed, bool by_pixels) {
    Rig r(profile, letter);
    tavro::Program& p = r.p;
    const tavro::CurrentMode& m = p.mode.current;
    std::mt19937 random(seed);
    for (uint16_t y = 0; y <= p.screen.screen_top; y += 3) {
        p.screen.draw_colour = static_cast<uint16_t>(random() & m.max_colour);
        tavro::fill_rectangle(p, 0, y, p.screen.screen_right, y);
    }
    const uint16_t picture = tavro::picture_new(p, d.picture_width, d.picture_height, m.mode_bits, m.mode_planes_minus_1);
    EXPECT_NE(picture, 0);
    const tavro::Picture& pic = p.near_ref<tavro::Picture>(picture);
    const uint32_t total = static_cast<uint32_t>(pic.plane_paragraphs) * 16u * (pic.planes_minus_1 + 1u);
    uint8_t* bytes = tavro::far_ptr(p, pic.data, 0, total);
    for (uint32_t i = 0; i < total; ++i) bytes[i] = static_cast<uint8_t>(random());
    // The InColor card's read/write colour decides how its planes read and store: whatever an
    // earlier drawing left there.
    if (p.mode.adapters.incolor) {
        r.machine.out8(0x3B4, 0x1A);
        r.machine.out8(0x3B5, static_cast<uint8_t>(random()));
    }
    p.screen.raster_op = d.raster_op;
    p.screen.draw_colour = 0x5A;
    tavro::set_draw_origin(p, d.ox, d.oy);
    (by_pixels ? tavro::draw_scaled_by_pixels : tavro::draw_scaled)(p, picture, d.x1, d.y1, d.x2, d.y2, d.dx2, d.dy2);
    const bool vga = p.mode.current.plane_kind == 2 || p.mode.current.plane_kind == 3;
    Left out = left_by(r, vga);
    if (vga) {
        // Write mode 1 stores the latches as they are into the planes of the map mask.
        r.machine.out8(0x3CE, 5);
        const uint8_t mode = r.machine.in8(0x3CF);
        r.machine.out16(0x3CE, static_cast<uint16_t>(5 | ((mode & ~3) | 1) << 8));
        r.machine.out16(0x3C4, 0x0F02);
        const uint16_t segment = p.mode.current.screen_segment;
        r.machine.poke8(segment, 0, 0);
        r.machine.out16(0x3CE, static_cast<uint16_t>(5 | mode << 8));
        for (uint8_t plane = 0; plane < 4; ++plane) {
            r.machine.out16(0x3CE, static_cast<uint16_t>(4 | plane << 8));
            out.registers.push_back(r.machine.peek8(segment, 0));
        }
    }
    return out;
}

TEST(ScaleBytes, EveryProfileAndModeEndsAsPixelByPixel) {
    std::mt19937 random(1990);
    unsigned modes = 0;
    for (std::string_view name : pc::video::profile_names()) {
        const std::string profile(name);
        for (uint16_t letter = 'A'; letter <= 'Z'; ++letter) {
            Rig probe(profile, letter);
            if (!probe.usable) continue;
            ++modes;
            const uint16_t right = probe.p.screen.screen_right, top = probe.p.screen.screen_top;
            auto below = [&](uint32_t n) { return static_cast<uint16_t>(random() % (n + 1u)); };
            std::vector<Draw> draws;
            // The viewer's: the whole picture onto the whole screen, enlarged and shrunk.
            draws.push_back({200, 150, 0, 0, 199, 149, 0, 0, right, top, 0});
            draws.push_back({static_cast<uint16_t>(right + 40), 30, 0, 0, static_cast<uint16_t>(right + 39), 29, 0, 0,
                             right, top, 0});
            // Rectangles starting and ending inside bytes, corners either way round, one pixel
            // and one column wide, a source starting inside a byte, and XOR drawing.
            for (int k = 0; k < 4; ++k) {
                const uint16_t w = static_cast<uint16_t>(1 + random() % 90), h = static_cast<uint16_t>(1 + random() % 40);
                const uint16_t ox = below(right), oy = below(top);
                draws.push_back({w, h, below(w / 3), below(h / 3), static_cast<uint16_t>(w - 1), static_cast<uint16_t>(h - 1),
                                 ox, oy, below(right), below(top), 0});
            }
            draws.push_back({9, 9, 1, 1, 7, 7, 13, 5, 13, 60, 0});
            draws.push_back({9, 9, 3, 0, 8, 8, 5, 7, 5, 7, 0});
            draws.push_back({33, 20, 0, 0, 32, 19, 3, 2, 70, 30, 1});
            for (size_t i = 0; i < draws.size(); ++i) {
                const uint32_t seed = static_cast<uint32_t>(random());
                const Left lines = draw_on(profile, letter, draws[i], seed, false);
                const Left pixels = draw_on(profile, letter, draws[i], seed, true);
                EXPECT_TRUE(lines == pixels) << profile << " mode " << static_cast<char>(letter) << " draw " << i
                                             << (lines.pixels != pixels.pixels ? ": screen differs" : ": state differs");
            }
        }
    }
    EXPECT_GT(modes, 60u);
}

}  // namespace
