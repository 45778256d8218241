// Drawing on the emulated adapters: for every mode letter each machine can show, a Picture drawn
// into a window appears on the rendered screen where it belongs, and grabbing the window gives
// the Picture's bytes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "viewer/formats/picture.h"
#include "pc/profiles.h"
#include "pc/adapters/video_system.h"
#include "viewer/program_fixture.h"
#include "viewer/runtime/far_memory.h"
#include "viewer/screen/screen.h"
#include "viewer/video/video.h"

namespace {

using tavro::Program;

uint8_t scramble(unsigned plane, uint32_t i) {
    uint32_t v = (i + 1) * 2654435761u ^ (plane + 1) * 40503u;
    v ^= v >> 13;
    return static_cast<uint8_t>(v * 97 >> 7);
}

uint8_t* plane_of(Program& p, uint16_t pic, unsigned plane) {
    const tavro::Picture& r = p.near_ref<tavro::Picture>(pic);
    return tavro::far_ptr(p, r.data, tavro::plane_offset(r, plane), static_cast<uint32_t>(tavro::line_bytes(r)) * r.height);
}

// The Picture's bytes as the test wrote them, plane by plane: the oracle for what the screen
// shows and what grabbing gives back.
struct HostPicture {
    unsigned bits = 1, line_bytes = 0;
    std::vector<std::vector<uint8_t>> planes;

    // Colour number of pixel (x, line); plane 0 gives the low bits.
    unsigned colour(unsigned x, unsigned line) const {
        const unsigned per_byte = 8u / bits;
        unsigned colour = 0;
        for (size_t k = planes.size(); k-- > 0;) {
            const uint8_t byte = planes[k][line * line_bytes + x / per_byte];
            colour = (colour << bits) | ((byte >> (8 - bits * (x % per_byte + 1))) & ((1u << bits) - 1));
        }
        return colour;
    }
};

uint32_t rgb_at(const pc::video::Frame& f, unsigned x, unsigned row) {
    const uint8_t* c = &f.rgb[(static_cast<size_t>(row) * f.width + x) * 3];
    return static_cast<uint32_t>(c[0] << 16 | c[1] << 8 | c[2]);
}

void check_graphics(tavro_test::ProgramFixture& f, uint16_t letter) {
    Program& p = f.program;
    const tavro::CurrentMode& m = p.mode.current;
    if (m.mode_bits == 8) {
        // Distinct levels for all 256 entries, so that the screen tells every colour apart.
        std::vector<uint8_t> triples(768);
        for (unsigned i = 0; i < 256; ++i) {
            triples[i * 3] = static_cast<uint8_t>(i >> 2);
            triples[i * 3 + 1] = static_cast<uint8_t>((i & 3) << 4);
            triples[i * 3 + 2] = static_cast<uint8_t>(63 - (i >> 2));
        }
        tavro::set_palette_rgb(p, triples.data(), 0, 256);
    }
    const unsigned width = p.screen.screen_right + 1u;
    const unsigned height = p.screen.screen_top + 1u;
    // The largest S-VGA screens do not fit in conventional memory twice: a band of full-width
    // lines across the middle of the screen, which still crosses banks.
    const uint32_t bytes_per_line = (width * m.mode_bits + 7) / 8 * (m.mode_planes_minus_1 + 1u);
    const unsigned lines = std::min<unsigned>(height, 150000u / bytes_per_line);
    const unsigned bottom = (height - lines) / 2;
    ASSERT_EQ(tavro::set_window(p, 0, static_cast<uint16_t>(bottom), static_cast<uint16_t>(width - 1),
                                static_cast<uint16_t>(bottom + lines - 1)), 0);

    const uint16_t pic = tavro::picture_new(p, static_cast<uint16_t>(width), static_cast<uint16_t>(lines), m.mode_bits,
                                            m.mode_planes_minus_1);
    ASSERT_NE(pic, 0);
    const tavro::Picture r = p.near_ref<tavro::Picture>(pic);
    HostPicture host{r.bits, tavro::line_bytes(r), {}};
    for (unsigned k = 0; k <= r.planes_minus_1; ++k) {
        std::vector<uint8_t> bytes(static_cast<size_t>(host.line_bytes) * r.height);
        for (uint32_t i = 0; i < bytes.size(); ++i) bytes[i] = scramble(k, i);
        uint8_t* at = plane_of(p, pic, k);
        ASSERT_NE(at, nullptr);
        std::memcpy(at, bytes.data(), bytes.size());
        host.planes.push_back(std::move(bytes));
    }

    pc::video::Frame before, after;
    f.machine.video().render(before);
    tavro::draw_window(p, pic);
    f.machine.video().render(after);
    ASSERT_EQ(after.width, width);
    ASSERT_EQ(after.height, height);

    std::map<unsigned, uint32_t> shown;  // colour number -> RGB on the screen
    std::map<uint32_t, unsigned> named;  // and back
    for (unsigned row = 0; row < height; ++row) {
        const unsigned line = height - 1 - row;
        const bool inside = line >= bottom && line < bottom + lines;
        for (unsigned x = 0; x < width; ++x) {
            const uint32_t rgb = rgb_at(after, x, row);
            if (!inside) {
                ASSERT_EQ(rgb, rgb_at(before, x, row)) << "outside the window at " << x << "," << line;
                continue;
            }
            const unsigned colour = host.colour(x, line - bottom);
            const auto [at, fresh] = shown.emplace(colour, rgb);
            ASSERT_EQ(at->second, rgb) << "colour " << colour << " at " << x << "," << line;
            if (fresh) {
                const auto [back, unseen] = named.emplace(rgb, colour);
                ASSERT_TRUE(unseen) << "colours " << colour << " and " << back->second << " look alike";
            }
        }
    }
    EXPECT_EQ(shown.size(), std::min(m.max_colour + 1u, 256u)) << static_cast<char>(letter);

    uint16_t copy = tavro::new_screen_picture(p, static_cast<uint16_t>(width), static_cast<uint16_t>(lines));
    ASSERT_NE(copy, 0);
    tavro::grab_window(p, copy);
    for (unsigned k = 0; k <= r.planes_minus_1; ++k) {
        const uint8_t* grabbed = plane_of(p, copy, k);
        ASSERT_NE(grabbed, nullptr);
        ASSERT_EQ(0, std::memcmp(grabbed, host.planes[k].data(), host.planes[k].size())) << "plane " << k;
    }
}

void check_text(tavro_test::ProgramFixture& f) {
    Program& p = f.program;
    const unsigned width = p.screen.screen_right + 1u;  // bytes per row
    const unsigned rows = p.screen.screen_top + 1u;
    uint16_t pic = tavro::new_screen_picture(p, static_cast<uint16_t>(width), static_cast<uint16_t>(rows));
    ASSERT_NE(pic, 0);
    std::vector<uint8_t> bytes(width * rows);
    for (uint32_t i = 0; i < width * rows; ++i) bytes[i] = scramble(0, i);
    ASSERT_NE(plane_of(p, pic, 0), nullptr);
    std::memcpy(plane_of(p, pic, 0), bytes.data(), bytes.size());
    tavro::draw_window(p, pic);
    pc::video::Frame frame;
    f.machine.video().render(frame);
    ASSERT_TRUE(frame.text);
    ASSERT_EQ(frame.columns * 2u, width);
    ASSERT_EQ(frame.rows, rows);
    for (unsigned row = 0; row < rows; ++row)
        for (unsigned c = 0; c < frame.columns; ++c) {
            const uint8_t* cell = &bytes[(rows - 1 - row) * width + 2 * c];
            ASSERT_EQ(frame.cells[row * frame.columns + c], cell[0] | cell[1] << 8) << c << "," << row;
        }
    uint16_t copy = tavro::new_screen_picture(p, static_cast<uint16_t>(width), static_cast<uint16_t>(rows));
    tavro::grab_window(p, copy);
    ASSERT_NE(plane_of(p, copy, 0), nullptr);
    EXPECT_EQ(0, std::memcmp(plane_of(p, copy, 0), bytes.data(), bytes.size()));
}

// Letters the requirement test lets through although the machine cannot show them: the test
// only excludes what cannot be an AT&T 6300; 640x480 needs more than a 64 KB EGA has; the Oak
// BIOS has no 640x400x256 mode.
bool cannot_show(std::string_view profile, char letter) {
    switch (letter) {
    case 'K': return profile != "att" && profile != "toshiba";
    case 'O': return profile == "ega64";
    case 'R': return profile == "oak";
    default: return false;
    }
}

struct Shown {
    std::string profile;
    char letter;
};

// Every letter the requirement test accepts on each machine, less those it cannot show.
std::vector<Shown> accepted_letters() {
    std::vector<Shown> all;
    for (const std::string_view profile : pc::video::profile_names()) {
        tavro_test::ProgramFixture f("", pc::MachineConfig{std::string(profile), true});
        tavro::detect_adapters(f.program);
        for (const char l : std::string_view("0123ABCDEFGHIJKLMNOPQRSTUVWXYZ"))
            if (tavro::check_mode(f.program, static_cast<uint8_t>(l)) == nullptr && !cannot_show(profile, l))
                all.push_back(Shown{std::string(profile), l});
    }
    return all;
}

// Faults of the emulated machines, not of the drawing, that these checks find; each is skipped
// with its reason until the machine is put right.
const char* machine_fault(const std::string&, char) { return nullptr; }

void PrintTo(const Shown& c, std::ostream* os) { *os << c.profile << " " << c.letter; }

class RenderedScreen : public ::testing::TestWithParam<Shown> {};

TEST_P(RenderedScreen, ShowsThePictureAndGivesItBack) {
    const Shown& c = GetParam();
    if (const char* fault = machine_fault(c.profile, c.letter)) GTEST_SKIP() << fault;
    tavro_test::ProgramFixture f("", pc::MachineConfig{c.profile, true});
    Program& p = f.program;
    p.load.report_memory_failure = true;  // as after start-up: a Picture that does not fit is none
    tavro::detect_adapters(p);
    const uint16_t letter = static_cast<uint8_t>(c.letter);
    // Row C is in force before any selection, so the mode is set and selected directly.
    const tavro_test::Ending end = f.run([&] {
        tavro::set_mode(p, letter);
        tavro::select_mode(p, letter);
    });
    ASSERT_FALSE(end.terminated);
    if (letter < 'A') check_text(f);
    else check_graphics(f, letter);
}

INSTANTIATE_TEST_SUITE_P(Machines, RenderedScreen, ::testing::ValuesIn(accepted_letters()),
                         [](const auto& info) {
                             std::string name = info.param.profile + "_" + info.param.letter;
                             for (char& ch : name)
                                 if (ch == '-') ch = '_';
                             return name;
                         });

}  // namespace
