// Every machine profile as the program sees it: what the survey finds, which mode letters the
// hardware can show, and the screen each of those letters gives once entered.
//
// The expectations are written from what each machine is: a VGA has an EGA-compatible BIOS, an
// analog monitor and no monochrome memory; an MCGA has no EGA modes; a Tandy's ROM names it and
// its colour memory is 32 KB; the S-VGA boards carry enough memory except the Cirrus, which reports no
// large-memory modes and the plain Everex board, which has 256 KB; and so on.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "viewer/program_fixture.h"
#include "pc/adapters/video_system.h"
#include "viewer/screen/screen.h"
#include "viewer/video/video.h"

namespace tavro::test {
namespace {

struct ProfileCase {
    const char* profile;
    const char* flags;    // AdapterFlags that are true
    const char* chipset;  // ChipsetInfo booleans that are true, then "big" for big_memory
    const char* usable;   // mode letters check_mode accepts
};

constexpr const char* kVgaFlags = "colour ega_colour ega_enhanced ps2 analog";
constexpr const char* kVgaLetters = "013ACDEFGIJLMOW";
constexpr const char* kSvgaLetters = "013ACDEFGIJLMOPQRSTUVW";

const std::vector<ProfileCase> kProfiles = {
    {"vesa", kVgaFlags, "vesa big", "013ACDEFGIJLMOPQRSTUVWXYZ"},
    {"vga", kVgaFlags, "", kVgaLetters},
    {"mcga", "colour ps2 analog", "", "01ACLO"},
    {"ega", "colour ega_colour ega_enhanced", "", "013ACDEFGJMO"},
    {"ega64", "colour ega_colour ega_64k ega_enhanced", "", "013ACDEFJO"},
    {"ega-cd", "colour ega_colour", "", "01ACDEJ"},
    {"ega-mono", "mono ega_mono", "", "2E"},
    {"cga", "colour", "", "01ACK"},
    {"mda", "mono", "", "2"},
    {"hercules", "mono hercules", "", "2H"},
    {"incolor", "mono hercules incolor", "", "2HN"},
    {"pcjr", "colour pcjr", "", "01ABCK"},
    {"tandy", "colour tandy 32k", "", "01ABC"},
    {"att", "colour 32k", "", "01ACK"},
    {"toshiba", "colour toshiba", "", "01ACK"},
    {"ati", kVgaFlags, "ati big", kSvgaLetters},
    {"everex", kVgaFlags, "everex", "013ACDEFGIJLMOPQRUW"},  // a 256 KB board
    {"everex-trident", kVgaFlags, "everex trident big", kSvgaLetters},
    {"trident", kVgaFlags, "trident big", kSvgaLetters},
    {"video7", kVgaFlags, "video7 big", kSvgaLetters},
    {"cirrus", kVgaFlags, "cirrus", "013ACDEFGIJLMOPQW"},
    {"paradise", kVgaFlags, "paradise big", "013ACDEFGIJLMOPQRSUVW"},
    {"ct", kVgaFlags, "chips big", kSvgaLetters},
    {"et3000", kVgaFlags, "et3000 big", kSvgaLetters},
    {"et4000", kVgaFlags, "et3000 et4000 big", "013ACDEFGIJLMOPQRSTUVWX"},
    {"ahead-a", kVgaFlags, "ahead_a big", kSvgaLetters},
    {"ahead-b", kVgaFlags, "ahead_b big", kSvgaLetters},
    {"oak", kVgaFlags, "oak big", kSvgaLetters},
};

constexpr char kAllLetters[] = "0123ABCDEFGHIJKLMNOPQRSTUVWXYZ";

std::set<std::string> words(const char* text) {
    std::istringstream in(text);
    std::set<std::string> out;
    for (std::string w; in >> w;) out.insert(w);
    return out;
}

std::set<std::string> found_flags(const AdapterFlags& a) {
    std::set<std::string> out;
    const std::pair<bool, const char*> all[] = {
        {a.colour_adapter, "colour"}, {a.mono_adapter, "mono"},       {a.ega_colour, "ega_colour"},
        {a.ega_64k, "ega_64k"},       {a.ega_mono, "ega_mono"},       {a.ega_enhanced, "ega_enhanced"},
        {a.pcjr, "pcjr"},             {a.tandy, "tandy"},             {a.toshiba, "toshiba"},
        {a.colour_32k, "32k"},        {a.hercules, "hercules"},       {a.incolor, "incolor"},
        {a.ps2_display, "ps2"},       {a.vga_analog, "analog"},
    };
    for (const auto& [on, name] : all)
        if (on) out.insert(name);
    return out;
}

std::set<std::string> found_chipset(const ChipsetInfo& c) {
    std::set<std::string> out;
    const std::pair<bool, const char*> all[] = {
        {c.vesa, "vesa"},       {c.ati, "ati"},           {c.everex, "everex"},   {c.trident, "trident"},
        {c.video7, "video7"},   {c.cirrus, "cirrus"},     {c.paradise, "paradise"}, {c.chips_tech, "chips"},
        {c.et3000, "et3000"},   {c.et4000, "et4000"},     {c.ahead_a, "ahead_a"}, {c.ahead_b, "ahead_b"},
        {c.oak, "oak"},         {c.big_memory, "big"},
    };
    for (const auto& [on, name] : all)
        if (on) out.insert(name);
    return out;
}

// The message each letter gives when the hardware lacks it.
std::string message_for(uint16_t letter, const AdapterFlags& a) {
    static const std::map<char, std::string> kMessages = {
        {'0', "(CGA) Color Graphics adapter required"}, {'1', "(CGA) Color Graphics adapter required"},
        {'A', "(CGA) Color Graphics adapter required"}, {'C', "(CGA) Color Graphics adapter required"},
        {'2', "Monochrome adapter required"},
        {'3', "EGA with Enhanced Color Display required"}, {'F', "EGA with Enhanced Color Display required"},
        {'B', "IBM PCjr or Tandy 1000 required"},
        {'D', "EGA with Color Display required"}, {'J', "EGA with Color Display required"},
        {'E', "EGA with Monochrome or Enhanced Color Display required"},
        {'H', "Hercules or Hercules compatible required"},
        {'I', "PS/2 or VGA with Analog Display required"}, {'L', "PS/2 or VGA with Analog Display required"},
        {'K', "AT&T 6300 or Toshiba with plasma display required"},
        {'M', "VGA or 480 line EGA with Multisync Color Display required"},
        {'N', "Hercules InColor Card required"},
        {'O', "PS/2 or VGA or 480 line EGA required"},
        {'P', "EGA/VGA with 800x600 mode required"}, {'Q', "EGA/VGA with 800x600 mode required"},
        {'R', "VGA with 640x400x256 mode required"},
        {'S', "VGA with 640x480x256 mode required"},
        {'T', "VGA with 800x600x256 mode required"},
        {'U', "VGA with 1024x768x2 mode required"},
        {'V', "VGA with 1024x768x16 mode required"},
        {'W', "VGA with analog color monitor required"},
        {'X', "VGA with 1024x768x256 mode required"},
        {'Y', "VGA with 1280x1024x16 mode required"},
        {'Z', "VGA with 1280x1024x256 mode required"},
    };
    if (letter == 'G')
        return a.ega_enhanced ? "EGA with 128k or more video memory required" : "EGA with Enhanced Color Display required";
    return kMessages.at(static_cast<char>(letter));
}

struct Geometry {
    uint16_t width, height;
};

// The screen of each graphics letter (R: 25 rows of 16-line characters from the BIOS).
const std::map<char, Geometry> kGraphicsGeometry = {
    {'A', {320, 200}},  {'B', {320, 200}},  {'C', {640, 200}},   {'D', {640, 200}},  {'E', {640, 350}},
    {'F', {640, 350}},  {'G', {640, 350}},  {'H', {720, 348}},   {'I', {640, 350}},  {'J', {320, 200}},
    {'K', {640, 400}},  {'L', {320, 200}},  {'M', {640, 480}},   {'N', {720, 348}},  {'O', {640, 480}},
    {'P', {800, 600}},  {'Q', {800, 600}},  {'R', {640, 400}},   {'S', {640, 480}},  {'T', {800, 600}},
    {'U', {1024, 768}}, {'V', {1024, 768}}, {'W', {360, 480}},   {'X', {1024, 768}}, {'Y', {1280, 1024}},
    {'Z', {1280, 1024}},
};

const std::set<std::pair<std::string, char>> kNotShown = {{"cga", 'K'}, {"pcjr", 'K'}, {"oak", 'R'}};

TEST(Profiles, SurveyFindsTheMachinesAdapters) {
    for (const ProfileCase& c : kProfiles) {
        SCOPED_TRACE(c.profile);
        tavro_test::ProgramFixture f("", pc::MachineConfig{c.profile, true});
        detect_adapters(f.program);
        EXPECT_EQ(found_flags(f.program.mode.adapters), words(c.flags));
        EXPECT_EQ(found_chipset(f.program.video.chipset), words(c.chipset));
        // A second survey changes nothing.
        const ChipsetInfo before = f.program.video.chipset;
        f.program.video.chipset.detected = true;
        detect_chipset(f.program);
        EXPECT_EQ(found_chipset(f.program.video.chipset), found_chipset(before));
    }
}

TEST(Profiles, EveryLetterIsAcceptedOrExplained) {
    for (const ProfileCase& c : kProfiles) {
        SCOPED_TRACE(c.profile);
        tavro_test::ProgramFixture f("", pc::MachineConfig{c.profile, true});
        for (const char* l = kAllLetters; *l; ++l) {
            SCOPED_TRACE(std::string(1, *l));
            const char* message = check_mode(f.program, static_cast<uint8_t>(*l));
            const std::string answer = message ? message : "(accepted)";
            if (std::string(c.usable).find(*l) != std::string::npos)
                EXPECT_EQ(answer, "(accepted)");
            else
                EXPECT_EQ(answer, message_for(*l, f.program.mode.adapters));
        }
        EXPECT_STREQ(check_mode(f.program, 0), "Invalid Video mode");
        EXPECT_STREQ(check_mode(f.program, 'a'), "Invalid Video mode");
    }
}

TEST(Profiles, EveryUsableLetterGivesItsScreen) {
    for (const ProfileCase& c : kProfiles) {
        for (const char* l = c.usable; *l; ++l) {
            const uint16_t letter = static_cast<uint8_t>(*l);
            SCOPED_TRACE(std::string(c.profile) + " " + *l);
            tavro_test::ProgramFixture f("", pc::MachineConfig{c.profile, true});
            Program& p = f.program;
            // As at start: the display found there is the mode in force.
            int entered = 0;
            const tavro_test::Ending end = f.run([&] {
                select_mode(p, static_cast<uint16_t>(identify_mode(p)));
                entered = enter_mode(p, letter);
            });
            ASSERT_FALSE(end.terminated);
            ASSERT_EQ(p.mode.current.mode_letter, letter);
            if (entered == 1) {
                EXPECT_EQ(p.mode.max_component, is_register_palette_mode(p) ? 3 : 63);
            }
            // The requirement test lets these through although the machine cannot show them: 'K'
            // only excludes hardware that cannot be an AT&T or Toshiba, and an Oak board passes
            // for 'R' although its BIOS has no such mode to call.
            if (kNotShown.count({c.profile, *l})) continue;
            pc::video::Frame frame;
            f.machine.video().render(frame);
            if (letter >= 'A') {
                Geometry g = kGraphicsGeometry.at(*l);
                // The ET3000's 640-wide 256-colour mode has 350 lines, which the BIOS reports.
                if (letter == 'R' && std::string(c.profile) == "et3000") g.height = 350;
                EXPECT_EQ(frame.width, g.width);
                EXPECT_EQ(frame.height, g.height);
                EXPECT_FALSE(frame.text);
                EXPECT_EQ(p.screen.screen_right + 1, g.width);
                EXPECT_EQ(p.screen.screen_top + 1, g.height);
            } else {
                EXPECT_TRUE(frame.text);
                const uint16_t columns = letter == '0' ? 40 : 80;
                const bool ega_only = std::string(c.profile).rfind("ega", 0) == 0;
                const uint16_t rows = letter == '3' ? (ega_only ? 43 : 50) : 25;
                EXPECT_EQ(frame.columns, columns);
                EXPECT_EQ(frame.rows, rows);
                // The program's own idea of the text screen: bytes per row and rows.
                EXPECT_EQ(p.screen.screen_right + 1, columns * 2);
                EXPECT_EQ(p.screen.screen_top + 1, rows);
            }
        }
    }
}

}  // namespace
}  // namespace tavro::test
