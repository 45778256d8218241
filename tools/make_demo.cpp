// Writes the demo pictures into the directory given as the only argument. The pictures are
// computed here and saved by the viewer's own writers, running on the emulated PC as the write
// dialog runs them; the CGA screen is drawn in mode A and saved from display memory as the BAS
// writer does; CLP, which the viewer reads but does not write, is laid out here.
//
// Each fills the screen of the PC it is made for (scripts/demo.sh shows it there):
//
//   sunset.gif   640 x 480, 256 colours (S-VGA 640 x 480): a sunset over the sea
//   wheel.gif    320 x 200, 256 colours (VGA/MCGA 320 x 200): a colour wheel on a grey ramp
//   plasma.pic   320 x 200, 256 colours (VGA/MCGA 320 x 200): a plasma of sines
//   fractal.gif  640 x 350, 16 colours (EGA 640 x 350): the Mandelbrot set
//   bars.clp     640 x 350, 16 colours of the default palette in four planes, packed (EGA): bars
//   diamonds.bas 320 x 200, CGA 4 colours: nested diamonds, with the CGA palette chosen
//   hercules.pcx 720 x 348, 2 colours (Hercules): a shaded globe in ordered dither
//
// Everything is integer or plain double arithmetic: the same bytes on every run. Round shapes
// allow for the screen's pixel shape: every mode fills a 4:3 monitor, so a pixel is
// 3 * width / (4 * height) times as tall as it is wide (1 at 640 x 480, 1.55 on the Hercules).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "viewer/program.h"
#include "viewer/control/startup.h"
#include "viewer/formats/picture.h"
#include "viewer/formats/writers.h"
#include "pc/dos/dos.h"
#include "pc/machine.h"
#include "viewer/runtime/far_memory.h"
#include "viewer/runtime/files.h"
#include "viewer/runtime/near_heap.h"
#include "viewer/screen/screen.h"
#include "viewer/video/video.h"

namespace {

using tavro::Program;

constexpr double kPi = 3.14159265358979323846;

// A colour number for pixel (x, row counted from the top).
using Pixels = std::function<unsigned(unsigned x, unsigned y)>;

uint16_t make_picture(Program& p, uint16_t width, uint16_t height, uint8_t bits, uint8_t planes_minus_1,
                      const Pixels& colour) {
    const uint16_t pic = tavro::picture_new(p, width, height, bits, planes_minus_1);
    if (pic == 0) return 0;
    const tavro::Picture& r = p.near_ref<tavro::Picture>(pic);
    const unsigned lb = tavro::line_bytes(r);
    uint8_t* pixels = tavro::far_ptr(p, r.data, 0, tavro::plane_offset(r, planes_minus_1) + lb * height);
    std::memset(pixels, 0, tavro::plane_offset(r, planes_minus_1) + lb * height);
    for (unsigned y = 0; y < height; ++y) {
        const unsigned line = height - 1u - y;  // pictures are stored bottom line first
        for (unsigned x = 0; x < width; ++x) {
            const unsigned c = colour(x, y);
            const unsigned shift = 8 - bits - (x * bits) % 8;
            for (unsigned plane = 0; plane <= planes_minus_1; ++plane) {
                const unsigned value = planes_minus_1 == 0 ? c : (c >> plane) & 1u;
                pixels[tavro::plane_offset(r, plane) + line * lb + x * bits / 8] |=
                    static_cast<uint8_t>((value & ((1u << bits) - 1)) << shift);
            }
        }
    }
    return pic;
}

// Attaches a palette record of `kind` holding `data`.
void attach_palette(Program& p, uint16_t pic, uint8_t kind, const std::vector<uint8_t>& data) {
    const uint16_t record = tavro::near_alloc_or_exit(p, static_cast<uint16_t>(data.size() + 1));
    uint8_t* r = p.near_ptr(record, static_cast<uint32_t>(data.size() + 1));
    r[0] = kind;
    std::memcpy(r + 1, data.data(), data.size());
    p.near_ref<tavro::Picture>(pic).palette = record;
}

uint8_t level(double v) {  // 0..1 to a 6-bit level
    if (v < 0) v = 0;
    if (v > 1) v = 1;
    return static_cast<uint8_t>(std::lround(v * 63));
}

// Full-saturation hue, h in [0, 1).
void hue(double h, uint8_t out[3]) {
    const double s = h * 6;
    const int sector = static_cast<int>(s) % 6;
    const double f = s - std::floor(s);
    const double rgb[6][3] = {{1, f, 0}, {1 - f, 1, 0}, {0, 1, f}, {0, 1 - f, 1}, {f, 0, 1}, {1, 0, 1 - f}};
    for (int i = 0; i < 3; ++i) out[i] = level(rgb[sector][i]);
}

bool save(Program& p, const std::string& path, int16_t (*writer)(Program&, uint16_t, uint16_t), uint16_t pic) {
    tavro::store_string(p, tavro::StaticData::kNameBuffer, path);
    const uint16_t file = tavro::open_file(p, tavro::StaticData::kNameBuffer, "wb");
    if (file == 0) return false;
    const int16_t written = writer(p, file, pic);
    const int16_t closed = tavro::close_file(p, file);
    return written == 0 && closed == 0;
}

uint16_t wheel(Program& p) {
    // Entry 0 is black (the screen around the picture), 1-192 go once round the hue circle,
    // 193-255 are a grey ramp.
    std::vector<uint8_t> palette(768);
    for (unsigned i = 0; i < 192; ++i) hue(i / 192.0, &palette[(1 + i) * 3]);
    for (unsigned i = 1; i < 64; ++i) palette[(192 + i) * 3] = palette[(192 + i) * 3 + 1] = palette[(192 + i) * 3 + 2] = static_cast<uint8_t>(i);
    const uint16_t pic = make_picture(p, 320, 200, 8, 0, [](unsigned x, unsigned y) {
        const double dx = x - 159.5, dy = (y - 99.5) * 1.2;  // 320 x 200 pixels are 1.2 times as tall
        const double r = std::sqrt(dx * dx + dy * dy);
        if (r >= 26 && r < 96) {
            const double a = std::atan2(-dy, dx) / (2 * kPi);
            return 1u + static_cast<unsigned>((a < 0 ? a + 1 : a) * 192) % 192u;
        }
        if (r < 26) return 255u - static_cast<unsigned>(r / 2);
        return 193u + (x + 2 * y) * 40 / 720;
    });
    if (pic != 0) attach_palette(p, pic, tavro::kPaletteRgb256, palette);
    return pic;
}

uint16_t fractal(Program& p) {
    std::vector<uint8_t> palette(48);
    for (unsigned i = 1; i < 16; ++i) {
        const double t = (i - 1) / 14.0;  // deep blue through cyan and white to orange
        palette[i * 3] = level(t < 0.5 ? t * 1.2 : 0.6 + (t - 0.5) * 0.8);
        palette[i * 3 + 1] = level(t < 0.5 ? t * 1.8 : 0.9 - (t - 0.5) * 0.9);
        palette[i * 3 + 2] = level(t < 0.5 ? 0.4 + t * 1.2 : 1.0 - (t - 0.5) * 1.8);
    }
    const uint16_t pic = make_picture(p, 640, 350, 4, 0, [](unsigned x, unsigned y) {
        constexpr double kStep = 2.6 / 350;
        // 640 x 350 pixels are 3 * 640 / (4 * 350) times as tall as wide.
        const double cr = -0.65 + (x - 319.5) * kStep, ci = (y - 174.5) * kStep * (3.0 * 640 / (4 * 350));
        double zr = 0, zi = 0;
        for (unsigned n = 0; n < 96; ++n) {
            const double t = zr * zr - zi * zi + cr;
            zi = 2 * zr * zi + ci;
            zr = t;
            if (zr * zr + zi * zi > 4) return 1u + n % 15u;
        }
        return 0u;
    });
    if (pic != 0) attach_palette(p, pic, tavro::kPaletteRgb16, palette);
    return pic;
}

uint16_t sunset(Program& p) {
    // Entries 0-127 the sky from deep blue at the top to orange at the horizon, 128-191 the
    // sun, 192-255 the sea from dark to the glitter of the sun's reflection.
    std::vector<uint8_t> palette(768);
    for (unsigned i = 0; i < 128; ++i) {
        const double t = i / 127.0;
        palette[i * 3] = level(0.08 + t * 0.92);
        palette[i * 3 + 1] = level(0.05 + t * t * 0.55);
        palette[i * 3 + 2] = level(0.35 - t * 0.25);
    }
    for (unsigned i = 0; i < 64; ++i) {
        const double t = i / 63.0;
        palette[(128 + i) * 3] = level(1.0);
        palette[(128 + i) * 3 + 1] = level(0.55 + t * 0.45);
        palette[(128 + i) * 3 + 2] = level(0.1 + t * 0.75);
    }
    for (unsigned i = 0; i < 64; ++i) {
        const double t = i / 63.0;
        palette[(192 + i) * 3] = level(0.02 + t * 0.98);
        palette[(192 + i) * 3 + 1] = level(0.04 + t * 0.7);
        palette[(192 + i) * 3 + 2] = level(0.18 + t * 0.3);
    }
    const uint16_t pic = make_picture(p, 640, 480, 8, 0, [](unsigned x, unsigned y) {
        constexpr double kHorizon = 300, kSunX = 400, kSunY = 250, kSunR = 62;
        const double dx = x - kSunX, dy = y - kSunY;
        // Hills on the left, sinking into the sea before the sun.
        const double fade = std::max(0.0, 1 - x / 360.0);
        const double hill = kHorizon - fade * (70 + 30 * std::sin(x / 60.0) + 12 * std::sin(x / 17.0 + 1));
        if (y > hill && y < kHorizon) return 0u;
        if (y < kHorizon) {
            const double r = std::hypot(dx, dy);
            if (r < kSunR) return 128u + static_cast<unsigned>(63 * (1 - r / kSunR));
            const double glow = std::max(0.0, 1 - r / 260);
            const double sky = y / kHorizon * 0.8 + glow * 0.35;
            return static_cast<unsigned>(std::min(127.0, sky * 127));
        }
        // The sea: darker further down, with a band of glitter below the sun whose ripples
        // grow toward the viewer.
        const double depth = (y - kHorizon) / (480 - kHorizon);
        const double ripple = std::sin(y * y / 180.0 + x / (6 + depth * 30));
        const double band = std::exp(-dx * dx / (2 * std::pow(30 + depth * 90, 2)));
        const double v = 0.35 * (1 - depth) + band * (0.55 + 0.45 * ripple) * (1 - depth * 0.4);
        return 192u + static_cast<unsigned>(std::clamp(v, 0.0, 1.0) * 63);
    });
    if (pic != 0) attach_palette(p, pic, tavro::kPaletteRgb256, palette);
    return pic;
}

uint16_t hercules(Program& p) {
    // A globe lit from the upper left, its brightness set in 4 x 4 ordered dither, with lines of
    // latitude and longitude, above its shadow on a dithered floor.
    static constexpr unsigned kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    return make_picture(p, 720, 348, 1, 0, [](unsigned x, unsigned y) {
        constexpr double kAspect = 3.0 * 720 / (4 * 348);
        const double px = (x - 360.0) / 150, py = (y - 150.0) * kAspect / 150;
        const double threshold = (kBayer[y % 4][x % 4] + 0.5) / 16;
        const double rr = px * px + py * py;
        if (rr < 1) {
            const double pz = std::sqrt(1 - rr);
            const double light = std::max(0.0, -0.5 * px - 0.55 * py + 0.67 * pz);
            const double lat = std::asin(-py) * 180 / kPi, lon = std::atan2(px, pz) * 180 / kPi + 20;
            const bool grid = std::fabs(std::remainder(lat, 20.0)) < 0.9 ||
                              std::fabs(std::remainder(lon, 20.0)) < 0.9 / std::max(0.2, pz);
            if (grid) return light > 0.25 ? 0u : 1u;
            return 0.08 + light * 0.95 > threshold ? 1u : 0u;
        }
        // The shadow on the floor below, and the floor fading in toward the viewer.
        if (y > 250) {
            const double sx = (x - 400.0) / 170, sy = (y - 305.0) / 26;
            if (sx * sx + sy * sy < 1) return 0u;
            return (y - 250) / 98.0 * 0.6 > threshold ? 1u : 0u;
        }
        return 0u;
    });
}

uint16_t plasma(Program& p) {
    std::vector<uint8_t> palette(768);
    for (unsigned i = 1; i < 256; ++i) {  // entry 0 stays black
        const double t = i / 255.0 * 2 * kPi;
        palette[i * 3] = level(0.5 + 0.5 * std::sin(t));
        palette[i * 3 + 1] = level(0.5 + 0.5 * std::sin(t + 2 * kPi / 3));
        palette[i * 3 + 2] = level(0.5 + 0.5 * std::sin(t + 4 * kPi / 3));
    }
    const uint16_t pic = make_picture(p, 320, 200, 8, 0, [](unsigned x, unsigned y) {
        const double fx = x / 320.0, fy = y / 200.0;
        const double v = std::sin(fx * 6) + std::sin(fy * 5 + fx * 2) + std::sin(std::hypot(fx - 0.6, fy - 0.4) * 9) +
                         std::sin(std::hypot(fx - 0.1, fy - 0.9) * 7);
        // Bands of four entries: runs the PIC packing can shorten.
        return 1u + static_cast<unsigned>(std::lround((v + 4) * 8)) * 4u % 255u;
    });
    if (pic != 0) attach_palette(p, pic, tavro::kPaletteRgb256, palette);
    return pic;
}

bool diamonds(Program& p, const std::string& path) {
    uint16_t pic = make_picture(p, 320, 200, 2, 0, [](unsigned x, unsigned y) {
        const int d = std::abs(static_cast<int>(x) - 160) + std::abs(static_cast<int>(y) - 100) * 6 / 5;
        const int band = d / 10;
        return band > 13 ? ((x / 8 + y / 8) % 2 ? 1u : 0u) : static_cast<unsigned>(band % 3 + 1);
    });
    if (pic == 0) return false;
    tavro::set_mode(p, 'A');
    tavro::select_mode(p, 'A');
    tavro::set_draw_origin(p, p.screen.window_left, p.screen.window_bottom);
    tavro::put_picture(p, pic);
    // The gap after the first bank's 8,000 bytes carries the palette: row 3 (bright cyan,
    // magenta and white) on a blue background.
    const char* signature = "Drawlix";
    for (uint16_t i = 0; i < 7; ++i) p.pc.poke8(0xB800, static_cast<uint16_t>(8000 + i), static_cast<uint8_t>(signature[i]));
    p.pc.poke8(0xB800, 8012, 3);
    p.pc.poke8(0xB800, 8013, 1);
    const bool saved = save(p, path, tavro::write_bas, pic);
    tavro::picture_free(p, pic);
    return saved;
}

// The marker run-length stream of packed CLP files: the marker byte first, then single bytes
// other than the marker, and runs as marker, count, value (count 0: a 16-bit count follows).
std::vector<uint8_t> marker_pack(const std::vector<uint8_t>& data) {
    unsigned frequency[256] = {};
    for (uint8_t b : data) ++frequency[b];
    uint8_t marker = 0;
    for (unsigned b = 1; b < 256; ++b) {
        if (frequency[b] < frequency[marker]) marker = static_cast<uint8_t>(b);
    }
    std::vector<uint8_t> out{marker};
    for (size_t i = 0; i < data.size();) {
        size_t run = 1;
        while (i + run < data.size() && data[i + run] == data[i] && run < 0xFFFF) ++run;
        if (run < 4 && data[i] != marker) {
            out.push_back(data[i]);
            ++i;
            continue;
        }
        out.push_back(marker);
        if (run < 256) {
            out.push_back(static_cast<uint8_t>(run));
        } else {
            out.push_back(0);
            out.push_back(static_cast<uint8_t>(run));
            out.push_back(static_cast<uint8_t>(run >> 8));
        }
        out.push_back(data[i]);
        i += run;
    }
    return out;
}

bool bars(const std::string& path) {
    // 640 x 350 in four bit planes of the default palette: the sixteen colours as bars, in
    // order above and reversed below a checkerboard seam.
    constexpr unsigned kWidth = 640, kHeight = 350, kLineBytes = kWidth / 8, kPlane = kLineBytes * kHeight;
    std::vector<uint8_t> planes(4 * kPlane, 0);
    for (unsigned line = 0; line < kHeight; ++line) {  // bottom line first
        const unsigned y = kHeight - 1 - line;
        for (unsigned x = 0; x < kWidth; ++x) {
            const unsigned top = x / 40, bottom = 15 - x / 40;
            const unsigned colour = y < 160 ? top : y >= 190 ? bottom : ((x / 4 + y / 3) % 2 ? top : bottom);
            for (unsigned plane = 0; plane < 4; ++plane) {
                if ((colour >> plane) & 1u) planes[plane * kPlane + line * kLineBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            }
        }
    }
    const std::vector<uint8_t> stream = marker_pack(planes);
    const unsigned length = 12 + static_cast<unsigned>(stream.size());
    if (length > 0xFFFF) return false;
    std::vector<uint8_t> file;
    for (const unsigned word : {length, kWidth, kHeight, 0u, 0u}) {
        file.push_back(static_cast<uint8_t>(word));
        file.push_back(static_cast<uint8_t>(word >> 8));
    }
    file.push_back(0xFF);  // packed
    file.push_back(0x31);  // 1 bit per pixel, 4 planes
    file.insert(file.end(), stream.begin(), stream.end());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_demo DIRECTORY\n";
        return 2;
    }
    std::string directory = argv[1];
    if (directory.empty() || directory[0] != '/') {
        std::cerr << "make_demo: give the directory as an absolute path\n";
        return 2;
    }
    if (directory.back() != '/') directory += '/';

    pc::Machine machine;
    Program p(machine);
    tavro::arrange_memory(p, machine.dos().load_program("", tavro::ImageLayout::kImageParagraphs));
    tavro::detect_adapters(p);

    struct Item {
        const char* name;
        uint16_t letter;  // the mode in force while writing: the PIC header and PCX screen size name it
        uint16_t (*make)(Program&);
        int16_t (*writer)(Program&, uint16_t, uint16_t);
    };
    const Item items[] = {
        {"sunset.gif", 'S', sunset, tavro::write_gif},   {"wheel.gif", 'L', wheel, tavro::write_gif},
        {"plasma.pic", 'L', plasma, tavro::write_pic},   {"fractal.gif", 'G', fractal, tavro::write_gif},
        {"hercules.pcx", 'H', hercules, tavro::write_pcx},
    };
    int failures = 0;
    for (const Item& item : items) {
        tavro::select_mode(p, item.letter);
        uint16_t pic = item.make(p);
        if (pic == 0 || !save(p, directory + item.name, item.writer, pic)) {
            std::cerr << "make_demo: " << item.name << " not written\n";
            ++failures;
        }
        tavro::picture_free(p, pic);
    }
    if (!diamonds(p, directory + "diamonds.bas")) {
        std::cerr << "make_demo: DIAMONDS.BAS not written\n";
        ++failures;
    }
    if (!bars(directory + "bars.clp")) {
        std::cerr << "make_demo: BARS.CLP not written\n";
        ++failures;
    }
    return failures == 0 ? 0 : 1;
}
