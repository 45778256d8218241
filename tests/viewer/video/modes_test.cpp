// Mode selection, identification, choice and entry on the emulated machines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "viewer/program_fixture.h"
#include "pc/adapters/video_system.h"
#include "viewer/video/video.h"
#include "video_fixture.h"

namespace tavro::test {
namespace {

using tavro_test::ProgramFixture;

// Each test machine is a named emulated profile, and every test here passes true as the second
// field.
pc::MachineConfig machine(const char* profile) { return pc::MachineConfig{profile, true}; }

// Runs the emulated INT 10h with AX set. AH picks the BIOS function, so 0x0003 sets mode 3.
void bios_set_mode(pc::Machine& m, uint16_t ax) {
    pc::Regs r;
    r.ax = ax;
    m.int10(r);
}

// What the program wrote to standard output: on the host, or on the text screen it went to.
std::string shown_text(ProgramFixture& f) {
    // Host output comes first, then the text screen. The low byte of each cell is its character,
    // and a newline starts each row. A zero column count skips the newlines rather than taking a
    // remainder by zero.
    pc::video::Frame frame;
    f.machine.video().render(frame);
    std::string text = f.output;
    for (size_t i = 0; i < frame.cells.size(); ++i) {
        if (frame.columns != 0 && i % frame.columns == 0) text += '\n';
        text += static_cast<char>(frame.cells[i] & 0xFF);
    }
    return text;
}

// The fields follow from the bits per pixel b: pixel_mask = (1 << b) - 1, bits_shift = log2 b,
// pixels_per_byte = 8 / b, and byte_align_mask clears the bits that locate a pixel within its
// byte. For 'A', b = 2, which gives mask 3, bits_shift 1, 4 pixels per byte, pixels_per_byte_shift
// 2 and align mask 0xFFFC.
TEST(SelectMode, DerivedPixelFields) {
    struct Case {
        char letter;
        uint8_t pixel_mask, bits_shift, pixels_per_byte, pixels_per_byte_shift;
        uint16_t byte_align_mask, max_colour, segment;
        int16_t interleave;
    };
    const std::vector<Case> cases = {
        {'A', 0x03, 1, 4, 2, 0xFFFC, 3, 0xB800, 1},
        {'C', 0x01, 0, 8, 3, 0xFFF8, 1, 0xB800, 1},
        {'G', 0x01, 0, 8, 3, 0xFFF8, 15, 0xA000, 0},
        {'H', 0x01, 0, 8, 3, 0xFFF8, 1, 0xB000, 3},
        {'L', 0xFF, 3, 1, 0, 0xFFFF, 255, 0xA000, 0},
        {'W', 0xFF, 3, 1, 0, 0xFFFF, 255, 0xA000, -1},
        {'Z', 0xFF, 3, 1, 0, 0xFFFF, 255, 0xA000, 0},
        {'1', 0xFF, 3, 1, 0, 0xFFFF, 15, 0xB800, 0},
        {'2', 0xFF, 3, 1, 0, 0xFFFF, 15, 0xB000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.letter));
        ProgramFixture f("", machine("vga"));
        ASSERT_TRUE(select_mode(f.program, static_cast<uint8_t>(c.letter)));
        const CurrentMode& m = f.program.mode.current;
        EXPECT_EQ(m.pixel_mask, c.pixel_mask);
        EXPECT_EQ(m.bits_shift, c.bits_shift);
        EXPECT_EQ(m.pixels_per_byte, c.pixels_per_byte);
        EXPECT_EQ(m.pixels_per_byte_shift, c.pixels_per_byte_shift);
        EXPECT_EQ(m.byte_align_mask, c.byte_align_mask);
        EXPECT_EQ(m.max_colour, c.max_colour);
        EXPECT_EQ(m.screen_segment, c.segment);
        EXPECT_EQ(m.line_interleave, c.interleave);
        EXPECT_EQ(m.current_plane, 0);
        // Digit letters are text modes and their foreground is not checked. Letter modes set
        // text_fg to the mode's highest colour.
        if (c.letter >= 'A') {
            EXPECT_EQ(f.program.text.text_fg, static_cast<uint8_t>(c.max_colour));
        }
        EXPECT_EQ(f.program.screen.draw_colour, 1);
    }
}

// Each refused value leaves the mode letter at the fixture's 'C'. 0x141 has 'A' as its low byte,
// so refusing it shows the whole 16-bit value is checked, not a truncated byte.
TEST(SelectMode, RefusesOtherCharactersWithoutChange) {
    ProgramFixture f("", machine("vga"));
    for (const uint16_t letter : std::initializer_list<uint16_t>{0, '4', '@', '[', 'a', 0x141}) {
        EXPECT_FALSE(select_mode(f.program, letter));
        EXPECT_EQ(f.program.mode.current.mode_letter, 'C');
    }
}

// The BIOS data area holds rows minus one at 0040:0084, the character height at 0040:0085 and the
// column count at 0040:004A. For 'R' the height is rows times character height, so 25 * 16 = 400.
// For text letters the width is columns * 2 bytes (132 gives 264) and the height is the row count.
// '0' keeps its fixed size whatever the BIOS says.
TEST(SelectMode, HeightsFromTheBios) {
    ProgramFixture f("", machine("vga"));
    pc::Machine& m = f.machine;
    struct Case {
        char letter;
        uint8_t rows_less_one, char_height;
        uint16_t columns;
        uint16_t width, height;
    };
    const std::vector<Case> cases = {
        {'R', 24, 16, 80, 640, 400},  // 25 rows of 16-line characters
        {'R', 29, 16, 80, 640, 480},
        {'R', 0, 16, 80, 640, 25},    // no row count: 25
        {'1', 49, 8, 80, 160, 50},
        {'3', 42, 8, 80, 160, 43},
        {'1', 24, 16, 132, 264, 25},  // text width from the BIOS column count
        {'0', 49, 8, 40, 80, 25},     // fixed height
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.letter) + " " + std::to_string(c.rows_less_one));
        m.poke8(0x40, 0x84, c.rows_less_one);
        m.poke8(0x40, 0x85, c.char_height);
        m.poke16(0x40, 0x4A, c.columns);
        ASSERT_TRUE(select_mode(f.program, static_cast<uint8_t>(c.letter)));
        // screen_right and screen_top hold the last column and the last line, hence the + 1.
        EXPECT_EQ(f.program.screen.screen_right + 1, c.width);
        EXPECT_EQ(f.program.screen.screen_top + 1, c.height);
    }
}

// On the PCjr, the byte at 0040:008A moves the screen to segment 0x1C00, which is 112 KB, the
// start of the last 16 KB of 128 KB. The Tandy keeps 0xB800.
TEST(SelectMode, PcjrPageRegister) {
    ProgramFixture f("", machine("pcjr"));
    f.machine.poke8(0x40, 0x8A, 0x3F);
    ASSERT_TRUE(select_mode(f.program, 'B'));
    EXPECT_EQ(f.program.mode.current.screen_segment, 0x1C00);  // the last 16 KB of 128 KB
    ProgramFixture t("", machine("tandy"));
    ASSERT_TRUE(select_mode(t.program, 'B'));
    EXPECT_EQ(t.program.mode.current.screen_segment, 0xB800);
}

// identify_mode reads the BIOS mode at 0040:0049 and the row count, and maps them to a letter or
// to -1. detect_adapters must run first, because chipset mode numbers map only on their own
// chipset: 0x54 is 'T' on Oak and 'Q' on ATI. 0x83 gives the same letter as 3, so bit 7 of the
// mode number is ignored.
TEST(IdentifyMode, StandardAndChipsetNumbers) {
    struct Case {
        const char* profile;
        uint8_t bios_mode;
        uint8_t rows_less_one;
        int16_t letter;
    };
    const std::vector<Case> cases = {
        {"vga", 0x03, 49, '3'}, {"vga", 0x03, 24, '1'}, {"vga", 0x83, 49, '3'}, {"ega", 0x03, 42, '3'},
        {"cga", 0x03, 49, '1'},  // not an enhanced EGA: never '3'
        {"vga", 0x01, 24, '0'}, {"vga", 0x04, 24, 'A'}, {"vga", 0x06, 24, 'C'}, {"vga", 0x07, 24, '2'},
        {"vga", 0x10, 24, 'G'}, {"ega64", 0x10, 24, 'F'}, {"vga", 0x13, 24, 'L'}, {"vga", 0x12, 24, 'M'},
        {"vga", 0x40, 24, 'K'}, {"vga", 0x74, 24, 'K'}, {"vga", 0x6A, 24, 'Q'}, {"vga", 0x5D, 24, -1},
        {"hercules", 0x06, 24, 'H'},
        {"trident", 0x5D, 24, 'S'}, {"et4000", 0x38, 24, 'X'}, {"et3000", 0x2D, 24, 'R'},
        {"oak", 0x54, 24, 'T'}, {"ati", 0x54, 24, 'Q'},  // the same number, two chipsets
        {"cirrus", 0x67, 24, 'Q'}, {"cirrus", 0x13, 24, 'L'},  // not in its list: the standard one
        {"vesa", 0x62, 24, -1}, {"everex", 0x30, 24, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " " + std::to_string(c.bios_mode));
        ProgramFixture f("", machine(c.profile));
        detect_adapters(f.program);
        f.machine.poke8(0x40, 0x49, c.bios_mode);
        f.machine.poke8(0x40, 0x84, c.rows_less_one);
        f.machine.poke16(0x40, 0x4A, 80);
        EXPECT_EQ(identify_mode(f.program), c.letter);
    }
}

// Here the BIOS itself sets the rows. Mode 3 leaves 25 rows, and function 11h with AL 12h loads
// 8-line characters, giving 50.
TEST(IdentifyMode, FiftyRowTextOnVga) {
    ProgramFixture f("", machine("vga"));
    bios_set_mode(f.machine, 0x0003);
    EXPECT_EQ(identify_mode(f.program), '1');
    bios_set_mode(f.machine, 0x1112);  // 8-line characters
    EXPECT_EQ(identify_mode(f.program), '3');
}

// The picture's bits per pixel and its planes minus one, together with the profile, pick the
// letter. A result of 0 means no mode fits, as for 8-bit pictures on EGA or 4-bit ones on VGA. The
// palette is set to 0 before choosing.
TEST(ChooseMode, PicturesByProfile) {
    struct Case {
        const char* profile;
        uint8_t bits, planes_minus_1;
        uint16_t letter;
    };
    const std::vector<Case> cases = {
        {"vga", 8, 0, 'W'},      {"mcga", 8, 0, 'L'},     {"vesa", 8, 0, 'S'},   {"ati", 8, 0, 'S'},
        {"cirrus", 8, 0, 'W'},   {"paradise", 8, 0, 'S'}, {"ega", 8, 0, 0},      {"cga", 8, 0, 'L'},
        {"vga", 1, 0, 'O'},      {"ega", 1, 0, 'E'},      {"hercules", 1, 0, 'H'}, {"cga", 1, 0, 'C'},
        {"mda", 1, 0, 0},        {"vga", 1, 3, 'M'},      {"ega", 1, 3, 'G'},    {"ega64", 1, 3, 'D'},
        {"ega-cd", 1, 3, 'D'},   {"incolor", 1, 3, 'N'},  {"ega", 1, 1, 'F'},    {"vga", 2, 0, 'A'},
        {"tandy", 4, 0, 'B'},    {"pcjr", 4, 0, 'B'},     {"vga", 4, 0, 0},      {"att", 2, 1, 'I'},
        {"vga", 3, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " " + std::to_string(c.bits) + "/" + std::to_string(c.planes_minus_1));
        ProgramFixture f("", machine(c.profile));
        const uint16_t pic = picture_with_palette(f.program, 0, {}, c.bits, c.planes_minus_1);
        f.program.near_ref<Picture>(pic).palette = 0;
        EXPECT_EQ(choose_picture_mode(f.program, 0, pic), c.letter);
    }
    {  // an ATI board without the memory for 640x480: the 400-line mode
        // Clearing big_memory after detection turns the 8-bit choice into 'R'. A hint of 'L' is
        // replaced the same way, while a hint of 'E' is kept.
        ProgramFixture f("", machine("ati"));
        detect_adapters(f.program);
        f.program.video.chipset.big_memory = false;
        const uint16_t pic = picture_with_palette(f.program, 0, {}, 8, 0);
        EXPECT_EQ(choose_picture_mode(f.program, 0, pic), 'R');
        EXPECT_EQ(choose_picture_mode(f.program, 'L', pic), 'R');  // a reader's hint goes the same way
        EXPECT_EQ(choose_picture_mode(f.program, 'E', pic), 'E');
    }
}

// Machines with a 256-colour display (VGA, MCGA) force nothing. The others record a forced letter
// and set mode_forced to 1, including MDA, whose forced letter is 0.
TEST(ChooseMode, ForcedWithoutA256ColourDisplay) {
    struct Case {
        const char* profile;
        uint16_t forced;
        uint16_t mode_forced;
    };
    const std::vector<Case> cases = {
        {"vga", 0, 0}, {"mcga", 0, 0}, {"ega", 'G', 1}, {"ega64", 'A', 1}, {"ega-cd", 'A', 1},
        {"tandy", 'B', 1}, {"cga", 'A', 1}, {"hercules", 'H', 1}, {"mda", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        ProgramFixture f("", machine(c.profile));
        choose_forced_mode(f.program);
        EXPECT_EQ(f.program.mode.forced_mode, c.forced);
        EXPECT_EQ(f.program.mode.mode_forced, c.mode_forced);
    }
}

// enter_mode returns 1 when it sets a mode. It returns 0, touching no ports, when the letter is
// already in force.
TEST(EnterMode, AlreadyInForceDoesNothing) {
    ProgramFixture f("", machine("vga"));
    // The display starts in text and no mode was selected: CurrentMode holds row C's values,
    // but 'C' is not in force and is entered (the BIOS mode becomes 6, the line table is built).
    EXPECT_EQ(enter_mode(f.program, 'C'), 1);
    EXPECT_EQ(f.machine.peek8(0x40, 0x49), 0x06);
    EXPECT_EQ(f.program.screen.line_count, 200);
    const uint64_t before = f.machine.ports().accesses();
    EXPECT_EQ(enter_mode(f.program, 'C'), 0);
    EXPECT_EQ(f.machine.ports().accesses(), before);
    EXPECT_EQ(enter_mode(f.program, 'L'), 1);
    bios_set_mode(f.machine, 0x0003);  // changed behind the program's back
    // The check uses the program's own record, not the BIOS mode byte. 'L' still counts as in
    // force, and the byte stays 3.
    EXPECT_EQ(enter_mode(f.program, 'L'), 0);
    EXPECT_EQ(f.machine.peek8(0x40, 0x49), 0x03);
}

// f.run catches the program's termination. A letter the machine lacks ends the run with exit code
// 1 and a message naming the required display. Letter 0 on MDA ends with "Invalid Video mode".
TEST(EnterMode, MissingModeEndsTheRunWithItsMessage) {
    ProgramFixture f("", machine("cga"));
    const tavro_test::Ending end = f.run([&] { enter_mode(f.program, 'L'); });
    EXPECT_TRUE(end.terminated);
    EXPECT_EQ(end.exit_code, 1);
    EXPECT_NE(shown_text(f).find("PS/2 or VGA with Analog Display required"), std::string::npos);
    // no mode for the picture at all
    ProgramFixture g("", machine("mda"));
    const tavro_test::Ending none = g.run([&] { enter_mode(g.program, 0); });
    EXPECT_EQ(none.exit_code, 1);
    EXPECT_NE(shown_text(g).find("Invalid Video mode"), std::string::npos);
}

// Width and height are given without AX, so enter_mode only takes the size. The BIOS mode byte
// stays the same, and the screen bounds become 799 by 599.
TEST(EnterMode, SizeGivenWithoutBiosCallLeavesTheHardwareAlone) {
    // /v:S,800,600
    ProgramFixture f("", machine("vesa"));
    f.program.mode.parameters.words[ModeParameters::kXsize] = 800;
    f.program.mode.parameters.words[ModeParameters::kYsize] = 600;
    const uint8_t bios_mode = f.machine.peek8(0x40, 0x49);
    EXPECT_EQ(enter_mode(f.program, 'S'), 1);
    EXPECT_EQ(f.machine.peek8(0x40, 0x49), bios_mode);
    EXPECT_EQ(f.program.mode.current.mode_letter, 'S');
    EXPECT_EQ(f.program.screen.screen_right, 799);
    EXPECT_EQ(f.program.screen.screen_top, 599);
}

// Substitution leaves 0x13 alone on a plain VGA. enter_mode then calls the BIOS with it and fills
// the size words from the BIOS, and the emulator renders 320 by 200.
TEST(EnterMode, BiosCallGivenWithTheOption) {
    // /v:0x13 on a machine without an extended chipset: BIOS mode 0x13, row L, size from the BIOS
    ProgramFixture f("", machine("vga"));
    uint16_t* w = f.program.mode.parameters.words;
    w[ModeParameters::kAx] = 0x13;
    apply_chipset_substitution(f.program);
    EXPECT_EQ(w[ModeParameters::kAx], 0x13);
    EXPECT_EQ(enter_mode(f.program, 'L'), 1);
    EXPECT_EQ(f.machine.peek8(0x40, 0x49), 0x13);
    EXPECT_EQ(w[ModeParameters::kXsize], 320);
    EXPECT_EQ(w[ModeParameters::kYsize], 200);
    EXPECT_EQ(f.program.screen.screen_right, 319);
    EXPECT_EQ(f.program.screen.screen_top, 199);
    pc::video::Frame frame;
    f.machine.video().render(frame);
    EXPECT_EQ(frame.width, 320);
    EXPECT_EQ(frame.height, 200);
}

// CGA has no 'L' mode, yet with AX given the run does not end. The BIOS call sets mode 6 and
// enter_mode reports success.
TEST(EnterMode, BiosCallIsTrustedEvenWhereTheLetterIsMissing) {
    ProgramFixture f("", machine("cga"));
    f.program.mode.parameters.words[ModeParameters::kAx] = 0x0006;
    const tavro_test::Ending end = f.run([&] { EXPECT_EQ(enter_mode(f.program, 'L'), 1); });
    EXPECT_FALSE(end.terminated);
    EXPECT_EQ(f.machine.peek8(0x40, 0x49), 0x06);
}

// On VESA, a bare mode number moves into BX and AX becomes 4F02h, the VBE set-mode call. Everex
// uses 0070h and Video7 uses 6F05h in the same way. Trident numbers, an AX that is already 4F02h,
// and AX 0 all pass through unchanged.
TEST(ModeParameters, ChipsetSubstitution) {
    struct Case {
        const char* profile;
        uint16_t ax_in, bx_in, ax_out, bx_out;
    };
    const std::vector<Case> cases = {
        {"vesa", 0x101, 0, 0x4F02, 0x101},  {"everex", 0x30, 0, 0x0070, 0x30},
        {"everex-trident", 0x30, 0, 0x0070, 0x30}, {"video7", 0x67, 0, 0x6F05, 0x67},
        {"trident", 0x5D, 0, 0x5D, 0},      {"vesa", 0x4F02, 0x103, 0x4F02, 0x103},
        {"vesa", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        ProgramFixture f("", machine(c.profile));
        uint16_t* w = f.program.mode.parameters.words;
        w[ModeParameters::kAx] = c.ax_in;
        w[ModeParameters::kBx] = c.bx_in;
        apply_chipset_substitution(f.program);
        EXPECT_EQ(w[ModeParameters::kAx], c.ax_out);
        EXPECT_EQ(w[ModeParameters::kBx], c.bx_out);
    }
}

// Letters in the first string use the register palette on both displays, and those in the second
// string never do. M, Q and V use the register palette only on EGA.
TEST(RegisterPaletteMode, ByLetterAndDisplay) {
    const std::string registers = "0123ABCDEFGHJKN";
    const std::string dac = "ILOPRSTUWXYZ";
    for (const char* profile : {"vga", "ega"}) {
        ProgramFixture f("", machine(profile));
        const bool analog = std::string(profile) == "vga";
        for (char l : registers) {
            select_mode(f.program, static_cast<uint8_t>(l));
            EXPECT_TRUE(is_register_palette_mode(f.program)) << l;
        }
        for (char l : dac) {
            select_mode(f.program, static_cast<uint8_t>(l));
            EXPECT_FALSE(is_register_palette_mode(f.program)) << l;
        }
        for (char l : std::string("MQV")) {
            select_mode(f.program, static_cast<uint8_t>(l));
            EXPECT_EQ(is_register_palette_mode(f.program), !analog) << l;
        }
    }
}

}  // namespace
}  // namespace tavro::test
