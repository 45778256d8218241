// Palette registers, the DAC and the conversion of a picture's palette record to the mode shown.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "port_recorder.h"
#include "viewer/video/video.h"
#include "video_fixture.h"

namespace tavro::test {
namespace {

using Bytes = std::vector<uint8_t>;

// The adapters a test pretends to have, without running the survey.
AdapterFlags ega_enhanced() {
    AdapterFlags a;
    a.colour_adapter = a.ega_colour = a.ega_enhanced = true;
    return a;
}
AdapterFlags vga() {
    AdapterFlags a = ega_enhanced();
    a.ps2_display = a.vga_analog = true;
    return a;
}
AdapterFlags cga() {
    AdapterFlags a;
    a.colour_adapter = true;
    return a;
}
AdapterFlags mcga() {
    AdapterFlags a;
    a.colour_adapter = a.ps2_display = a.vga_analog = true;
    return a;
}

// A program in `letter` on hardware with `flags`; the palette ports are recorded.
struct PaletteRig {
    PaletteRig(AdapterFlags flags, uint16_t letter, uint8_t bios_mode) : rig("vga"), p(rig.program) {
        p.video.survey_needed = false;
        p.mode.adapters = flags;
        rig.pc().poke8(0x40, 0x10, 0x20);  // colour display active
        rig.pc().poke8(0x40, 0x49, bios_mode);
        rig.pc().poke16(0x40, 0xA8, 0);    // no BIOS save area to copy into
        rig.pc().poke16(0x40, 0xAA, 0);
        EXPECT_TRUE(select_mode(p, letter));
        rec = std::make_unique<PortRecorder>(rig.pc(), std::initializer_list<uint16_t>{},
                                             std::initializer_list<uint16_t>{0x3C0, 0x3C6, 0x3C8, 0x3C9, 0x3D8, 0x3D9});
        rec->toggling(rig.pc(), 0x3DA);
    }
    // The 16 values last written to the attribute controller's palette registers.
    Bytes attribute_values() const {
        const Bytes out = rec->written_to(0x3C0);
        EXPECT_GE(out.size(), 33u);
        Bytes values;
        for (size_t i = out.size() - 33; i + 1 < out.size(); i += 2) values.push_back(out[i + 1]);
        EXPECT_EQ(out.back(), 0x20);
        return values;
    }
    Bytes shadow() const { return Bytes(p.video.palette_shadow, p.video.palette_shadow + 16); }
    VideoRig rig;
    Program& p;
    std::unique_ptr<PortRecorder> rec;
};

Bytes sixteen_triples(std::initializer_list<std::array<uint8_t, 3>> first) {
    Bytes d(48, 0);
    size_t i = 0;
    for (const auto& t : first) {
        d[i * 3] = t[0], d[i * 3 + 1] = t[1], d[i * 3 + 2] = t[2];
        ++i;
    }
    return d;
}

TEST(PicturePalette, RgbOnEgaBecomesRegisterValues) {
    PaletteRig r(ega_enhanced(), 'G', 0x10);
    // Levels straddling each threshold of the level -> register bits table.
    const Bytes d = sixteen_triples({{0, 0, 0}, {40, 0, 0}, {12, 31, 52}, {11, 32, 51}, {63, 63, 63}, {0, 21, 42}});
    const uint16_t pic = picture_with_palette(r.p, kPaletteRgb16, d);
    load_picture_palette(r.p, pic);
    //                         black  red  rgB-ish  ...
    const Bytes expected = {0x00, 0x04, 0x39, 0x02 | 0x01, 0x3F, 0x10 | 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Bytes record = palette_of(r.p, pic, 16);
    EXPECT_EQ(record[0], kPaletteEga);
    EXPECT_EQ(Bytes(record.begin() + 1, record.end()), expected);
    EXPECT_EQ(r.attribute_values(), expected);
}

TEST(PicturePalette, RgbInCgaModeChoosesTheClosestCgaPalette) {
    struct Case {
        Bytes triples;
        uint8_t palette;
        uint8_t background;
    };
    const std::vector<Case> cases = {
        // cyan, magenta, white -> colour numbers 3, 5, 7 -> row 0
        {sixteen_triples({{0, 0, 0}, {0, 42, 42}, {42, 0, 42}, {42, 42, 42}}), 0, 0},
        // bright cyan, magenta, white on blue -> 11, 13, 15 -> row 3
        {sixteen_triples({{0, 0, 42}, {21, 63, 63}, {63, 21, 63}, {63, 63, 63}}), 3, 1},
        // green, red, brown (42, 21, 0 is colour 6) -> row 1
        {sixteen_triples({{0, 0, 0}, {0, 42, 0}, {42, 0, 0}, {42, 21, 0}}), 1, 0},
        // nothing agrees anywhere -> row 0
        {sixteen_triples({{0, 0, 0}, {0, 0, 42}, {0, 0, 42}, {0, 0, 42}}), 0, 0},
        // 11, 12, 7: row 0 agrees in one place first, row 5 in two -> the later, better row wins
        {sixteen_triples({{0, 0, 0}, {21, 63, 63}, {63, 21, 21}, {42, 42, 42}}), 5, 0},
    };
    for (const Case& c : cases) {
        PaletteRig r(cga(), 'A', 0x04);
        const uint16_t pic = picture_with_palette(r.p, kPaletteRgb16, c.triples, 2, 0);
        load_picture_palette(r.p, pic);
        EXPECT_EQ(palette_of(r.p, pic, 2), (Bytes{kPaletteCga, c.palette, c.background}));
        EXPECT_EQ(r.p.video.cga_palette_number, c.palette);
    }
}

TEST(PicturePalette, EgaValuesOnVgaBecomeDacLevels) {
    PaletteRig r(vga(), 'M', 0x12);
    Bytes d = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
    const uint16_t pic = picture_with_palette(r.p, kPaletteEga, d);
    load_picture_palette(r.p, pic);
    Bytes levels(48);
    uint8_t buffer[768];
    fill_default_palette(buffer);  // its first 16 entries are these register values as levels
    levels.assign(buffer, buffer + 48);
    Bytes record = palette_of(r.p, pic, 48);
    EXPECT_EQ(record[0], kPaletteRgb16);
    EXPECT_EQ(Bytes(record.begin() + 1, record.end()), levels);
    EXPECT_EQ(r.rec->written_to(0x3C8), Bytes{0});
    EXPECT_EQ(r.rec->written_to(0x3C9), levels);
}

TEST(PicturePalette, ColourNumbers) {
    const Bytes numbers = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    {  // kept as they are where the registers take colour numbers
        PaletteRig r(ega_enhanced(), 'D', 0x0E);
        const uint16_t pic = picture_with_palette(r.p, kPaletteColours, numbers);
        load_picture_palette(r.p, pic);
        EXPECT_EQ(r.shadow(), numbers);
        EXPECT_EQ(palette_of(r.p, pic, 16)[0], kPaletteColours);
    }
    {  // turned into EGA register values in a 350-line mode
        PaletteRig r(ega_enhanced(), 'G', 0x10);
        const uint16_t pic = picture_with_palette(r.p, kPaletteColours, numbers);
        load_picture_palette(r.p, pic);
        const Bytes ega = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
        Bytes record = palette_of(r.p, pic, 16);
        EXPECT_EQ(record[0], kPaletteEga);
        EXPECT_EQ(Bytes(record.begin() + 1, record.end()), ega);
        EXPECT_EQ(r.attribute_values(), ega);
    }
}

TEST(PicturePalette, CgaRecord) {
    {
        PaletteRig r(cga(), 'A', 0x04);
        const uint16_t pic = picture_with_palette(r.p, kPaletteCga, {4, 9}, 2, 0);
        load_picture_palette(r.p, pic);
        EXPECT_EQ(r.p.video.cga_palette_number, 4);
        EXPECT_EQ(r.p.video.palette_shadow[kBorderIndex], 9);
    }
    {  // any other mode takes the first byte as the border
        PaletteRig r(ega_enhanced(), 'G', 0x10);
        const uint16_t pic = picture_with_palette(r.p, kPaletteCga, {4, 9});
        load_picture_palette(r.p, pic);
        EXPECT_EQ(r.p.video.palette_shadow[kBorderIndex], 4);
    }
    {  // a palette number past the table from a damaged file
        PaletteRig r(ega_enhanced(), 'A', 0x04);
        const uint16_t pic = picture_with_palette(r.p, kPaletteCga, {200, 1}, 2, 0);
        load_picture_palette(r.p, pic);
        EXPECT_LE(r.p.video.cga_palette_number, 5);
    }
}

TEST(PicturePalette, DacModes) {
    Bytes full(768);
    for (size_t i = 0; i < full.size(); ++i) full[i] = static_cast<uint8_t>(i % 64);
    {  // 256 colours: the whole DAC
        PaletteRig r(vga(), 'L', 0x13);
        const uint16_t pic = picture_with_palette(r.p, kPaletteRgb256, full, 8, 0);
        load_picture_palette(r.p, pic);
        EXPECT_EQ(r.rec->written_to(0x3C9), full);
    }
    {  // a 16-colour VGA mode takes the first 16 entries
        PaletteRig r(vga(), 'M', 0x12);
        const uint16_t pic = picture_with_palette(r.p, kPaletteRgb256, full);
        load_picture_palette(r.p, pic);
        EXPECT_EQ(r.rec->written_to(0x3C9), Bytes(full.begin(), full.begin() + 48));
    }
    {  // a 16-entry record in a 256-colour mode
        PaletteRig r(vga(), 'L', 0x13);
        const Bytes d(full.begin(), full.begin() + 48);
        const uint16_t pic = picture_with_palette(r.p, kPaletteRgb16, d, 8, 0);
        load_picture_palette(r.p, pic);
        EXPECT_EQ(r.rec->written_to(0x3C9), d);
        EXPECT_EQ(palette_of(r.p, pic, 48)[0], kPaletteRgb16);
    }
    {  // 256 entries in the VGA's 640x350 mode: the first 16 into the DAC
        PaletteRig r(vga(), 'I', 0x10);
        const uint16_t pic = picture_with_palette(r.p, kPaletteRgb256, full);
        load_picture_palette(r.p, pic);
        EXPECT_EQ(r.rec->written_to(0x3C9), Bytes(full.begin(), full.begin() + 48));
        EXPECT_EQ(palette_of(r.p, pic, 1)[0], kPaletteRgb256);
    }
    {  // 256 entries on an EGA: reduced like a 16-entry record
        PaletteRig r(ega_enhanced(), 'G', 0x10);
        Bytes d(768, 0);
        d[3] = 63;  // entry 1 bright red
        const uint16_t pic = picture_with_palette(r.p, kPaletteRgb256, d);
        load_picture_palette(r.p, pic);
        Bytes record = palette_of(r.p, pic, 16);
        EXPECT_EQ(record[0], kPaletteEga);
        EXPECT_EQ(record[2], 0x24);
    }
}

TEST(PicturePalette, RgbInColourNumberModes) {
    // 'D' takes colour numbers. A value with only secondary bits gives its normal-intensity
    // colour: (21,21,21) is register 0x38 and becomes 7; yellow (63,63,21) becomes 14.
    PaletteRig r(ega_enhanced(), 'D', 0x0E);
    const uint16_t pic = picture_with_palette(r.p, kPaletteRgb16, sixteen_triples({{0, 0, 0}, {21, 21, 21}, {63, 63, 21}, {42, 21, 0}}));
    load_picture_palette(r.p, pic);
    Bytes record = palette_of(r.p, pic, 16);
    EXPECT_EQ(record[0], kPaletteColours);
    EXPECT_EQ(Bytes(record.begin() + 1, record.begin() + 5), (Bytes{0, 7, 14, 6}));
}

TEST(PicturePalette, LeftAlone) {
    {  // two-colour modes keep an RGB record as it is
        PaletteRig r(cga(), 'C', 0x06);
        const Bytes d = sixteen_triples({{63, 0, 0}});
        const uint16_t pic = picture_with_palette(r.p, kPaletteRgb16, d, 1, 0);
        load_picture_palette(r.p, pic);
        Bytes record = palette_of(r.p, pic, 48);
        EXPECT_EQ(Bytes(record.begin() + 1, record.end()), d);
        EXPECT_EQ(record[0], kPaletteRgb16);
        EXPECT_TRUE(r.rec->writes.empty());
    }
    {  // nor a 256-entry one
        PaletteRig r(cga(), 'C', 0x06);
        const uint16_t pic = picture_with_palette(r.p, kPaletteRgb256, Bytes(768, 63), 1, 0);
        load_picture_palette(r.p, pic);
        EXPECT_EQ(palette_of(r.p, pic, 1)[0], kPaletteRgb256);
        EXPECT_TRUE(r.rec->writes.empty());
    }
    {  // kinds the program does not know
        PaletteRig r(vga(), 'L', 0x13);
        const uint16_t pic = picture_with_palette(r.p, 9, {1, 2, 3});
        load_picture_palette(r.p, pic);
        EXPECT_TRUE(r.rec->writes.empty());
        EXPECT_EQ(palette_of(r.p, pic, 3), (Bytes{9, 1, 2, 3}));
    }
}

TEST(PaletteRegisters, RgbInARegisterMode) {
    PaletteRig r(ega_enhanced(), 'G', 0x10);
    const uint8_t triple[3] = {1, 2, 3};
    set_palette_rgb(r.p, triple, 4, 1);
    EXPECT_EQ(r.p.video.palette_shadow[4], 0x2B);
    EXPECT_EQ(r.attribute_values()[4], 0x2B);
    // entries past the 16 registers are not stored anywhere
    const uint8_t many[3 * 4] = {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3};
    set_palette_rgb(r.p, many, 14, 4);
    EXPECT_EQ(r.p.video.palette_shadow[15], 0x3F);
    EXPECT_EQ(r.p.video.palette_shadow[kBorderIndex], 0);
}

TEST(PaletteRegisters, BorderInTheTwoColourModeIsTheForeground) {
    PaletteRig r(ega_enhanced(), 'C', 0x06);
    set_border(r.p, 0);
    EXPECT_EQ(r.p.video.palette_shadow[1], 7);
    EXPECT_EQ(r.p.video.palette_shadow[kBorderIndex], 0);
    set_border(r.p, 14);
    EXPECT_EQ(r.p.video.palette_shadow[1], 14);
}

TEST(PaletteRegisters, LowModesOnEgaSendColourNumbersAsRegisterValues) {
    PaletteRig r(ega_enhanced(), 'D', 0x0E);
    reset_identity_palette(r.p);
    const Bytes expected = {0, 1, 2, 3, 4, 5, 6, 7, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
    EXPECT_EQ(r.attribute_values(), expected);
}

TEST(CgaPalette, McgaDacSubstitutes) {
    struct Case {
        uint8_t palette;
        uint8_t entry;
        Bytes triple;
    };
    const std::vector<Case> cases = {
        {0, 5, {42, 0, 42}}, {2, 5, {42, 0, 0}}, {3, 13, {63, 21, 63}}, {5, 13, {63, 21, 21}}};
    for (const Case& c : cases) {
        PaletteRig r(mcga(), 'A', 0x04);
        set_cga_palette(r.p, c.palette);
        EXPECT_EQ(r.rec->written_to(0x3C8), Bytes{c.entry});
        EXPECT_EQ(r.rec->written_to(0x3C9), c.triple);
    }
}

TEST(CgaPalette, ColourSelectAndModeControl) {
    struct Case {
        uint8_t palette;
        uint8_t colour_select;  // bit 5 palette 1, bit 4 bright
        uint8_t mode_control_bit2;
    };
    const std::vector<Case> cases = {{0, 0x20, 0}, {1, 0x00, 0}, {2, 0x20, 4}, {3, 0x30, 0}, {4, 0x10, 0}, {5, 0x30, 4}};
    for (const Case& c : cases) {
        PaletteRig r(cga(), 'A', 0x04);
        r.rig.pc().poke8(0x40, 0x66, 0x0F);  // background bits kept
        r.rig.pc().poke8(0x40, 0x65, 0x0A);
        set_cga_palette(r.p, c.palette);
        EXPECT_EQ(r.rec->written_to(0x3D9), Bytes{static_cast<uint8_t>(0x0F | c.colour_select)});
        EXPECT_EQ(r.rec->written_to(0x3D8), Bytes{static_cast<uint8_t>(0x0A | c.mode_control_bit2)});
        EXPECT_EQ(r.rig.pc().peek8(0x40, 0x66), 0x0F | c.colour_select);
    }
}

TEST(Dac, BlocksArePacedByTheRetrace) {
    Bytes full(768, 1);
    for (const uint8_t processor : {kProcessor80286, kProcessor8086}) {
        PaletteRig r(vga(), 'L', 0x13);
        r.p.start.processor_class = processor;
        set_dac_block(r.p, full.data(), 0, 256);
        EXPECT_EQ(r.rec->written_to(0x3C9).size(), 768u);
        EXPECT_EQ(r.rec->written_to(0x3C6), Bytes{0xFF});
        EXPECT_TRUE(r.rig.pc().interrupts_enabled());
        // The first wait takes three reads of the toggling port, every later one two.
        const int retraces = (r.rec->toggling_reads - 1) / 2;
        EXPECT_EQ(retraces, processor == kProcessor8086 ? 5 : 2);
    }
}

}  // namespace
}  // namespace tavro::test

namespace tavro::test {
namespace {

// Where each kind of record goes in each mode: the record it leaves, the DAC bytes sent and
// whether the attribute controller's registers were written.
TEST(PicturePalette, EveryKindInEveryMode) {
    struct Case {
        char letter;
        bool analog;  // a VGA; otherwise an EGA
        uint8_t kind;
        uint8_t kind_after;
        size_t dac_bytes;
        bool registers;
    };
    const std::vector<Case> cases = {
        // colour numbers
        {'D', false, 2, 2, 0, true},   {'J', false, 2, 2, 0, true},   {'B', false, 2, 2, 0, true},
        {'G', false, 2, 3, 0, true},   {'M', false, 2, 3, 0, true},   {'M', true, 2, 5, 48, false},
        {'I', true, 2, 5, 48, false},  {'Q', true, 2, 5, 48, false},  {'L', true, 2, 3, 0, false},
        {'C', false, 2, 3, 0, false},  {'O', true, 2, 3, 0, false},   {'W', true, 2, 3, 0, false},
        // EGA register values
        {'G', false, 3, 3, 0, true},   {'F', false, 3, 3, 0, true},   {'V', false, 3, 3, 0, true},
        {'V', true, 3, 5, 48, false},  {'E', false, 3, 3, 0, false},  {'S', true, 3, 3, 0, false},
        {'D', false, 3, 3, 0, false},
        // 256 RGB triples
        {'L', true, 4, 4, 768, false}, {'W', true, 4, 4, 768, false}, {'X', true, 4, 4, 768, false},
        {'M', true, 4, 4, 48, false},  {'I', true, 4, 4, 48, false},  {'G', false, 4, 3, 0, true},
        {'D', false, 4, 2, 0, true},   {'A', false, 4, 1, 0, true},   {'O', true, 4, 4, 0, false},
        // 16 RGB triples
        {'L', true, 5, 5, 48, false},  {'S', true, 5, 5, 48, false},  {'M', true, 5, 5, 48, false},
        {'M', false, 5, 3, 0, true},   {'Q', false, 5, 3, 0, true},   {'G', false, 5, 3, 0, true},
        {'J', false, 5, 2, 0, true},   {'F', false, 5, 1, 0, true},   {'E', false, 5, 5, 0, false},
        {'U', true, 5, 5, 0, false},   {'P', true, 5, 5, 0, false},
        // CGA palette and background
        {'A', false, 1, 1, 0, true},   {'F', false, 1, 1, 0, true},   {'G', false, 1, 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.letter) + " kind " + std::to_string(c.kind) + (c.analog ? " vga" : " ega"));
        PaletteRig r(c.analog ? vga() : ega_enhanced(), static_cast<uint8_t>(c.letter), 0x10);
        const uint16_t pic = picture_with_palette(r.p, c.kind, Bytes(palette_data_length(c.kind), 1));
        load_picture_palette(r.p, pic);
        EXPECT_EQ(palette_of(r.p, pic, 0)[0], c.kind_after);
        EXPECT_EQ(r.rec->written_to(0x3C9).size(), c.dac_bytes);
        EXPECT_EQ(!r.rec->written_to(0x3C0).empty(), c.registers);
    }
}

}  // namespace
}  // namespace tavro::test

namespace tavro::test {
namespace {

TEST(PicturePalette, OutOfRangeValuesFromAFile) {
    {  // colour numbers past 15: only their low four bits count
        PaletteRig r(ega_enhanced(), 'G', 0x10);
        const uint16_t pic = picture_with_palette(r.p, kPaletteColours, Bytes(16, 0xFE));
        load_picture_palette(r.p, pic);
        EXPECT_EQ(palette_of(r.p, pic, 16), (Bytes{kPaletteEga, 0x3E, 0x3E, 0x3E, 0x3E, 0x3E, 0x3E, 0x3E, 0x3E, 0x3E,
                                                   0x3E, 0x3E, 0x3E, 0x3E, 0x3E, 0x3E, 0x3E}));
    }
    {  // levels past 63 are as bright as 63
        PaletteRig r(ega_enhanced(), 'G', 0x10);
        const uint16_t pic = picture_with_palette(r.p, kPaletteRgb16, Bytes(48, 0xC0));
        load_picture_palette(r.p, pic);
        EXPECT_EQ(palette_of(r.p, pic, 16)[1], 0x3F);
    }
}

}  // namespace
}  // namespace tavro::test
