/*
 * Tests how the viewer reads its command words. This covers flags and numeric options, the /v
 * video mode option and its parameters, directory words and the first name, the picker reached
 * when no name is given, the help shown for bad options, and the help's layout on a 50-row screen.
 * read_words builds the word array and the start mode as main does, then runs read_options inside
 * the fixture so that an exit is caught. It gathers what read_options left into a Read.
 * TextScreens, installed as the machine's host, captures the text screen whenever the program
 * waits for a key after the display has changed.
 */
#include "viewer/control/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/key_script.h"
#include "pc/keyboard.h"
#include "pc/adapters/video_system.h"
#include "viewer/program_fixture.h"
#include "viewer/video/video.h"

namespace {

using tavro_test::ProgramFixture;

// The text screen's rows each time the program waits for a key with a changed screen.
class TextScreens : public pc::Host {
public:
    TextScreens(pc::Machine& machine, uint16_t rows) : machine_(machine), rows_(rows) {}
    void poll(bool waiting) override {
        // Only waiting polls are recorded, and only when the video generation has moved since the
        // last capture, so each distinct screen is kept once. The all-ones start makes the first
        // wait count as a change.
        if (!waiting || machine_.video().generation() == seen_) return;
        seen_ = machine_.video().generation();
        std::vector<std::string> screen(rows_);
        for (uint16_t row = 0; row < rows_; ++row) {
            for (uint16_t column = 0; column < 80; ++column) {
                // Character bytes sit at even offsets of the B800 text buffer: two bytes per cell
                // and 80 cells per row.
                screen[row] += static_cast<char>(machine_.peek8(0xB800, static_cast<uint16_t>((row * 80 + column) * 2)));
            }
            // Trailing blanks are trimmed. An all-blank row becomes empty, because npos + 1 wraps
            // to 0 and erases the whole string.
            screen[row].erase(screen[row].find_last_not_of(' ') + 1);
        }
        screens.push_back(screen);
    }
    bool interactive() const override { return false; }

    std::vector<std::vector<std::string>> screens;

private:
    pc::Machine& machine_;
    uint16_t rows_;
    uint64_t seen_ = ~uint64_t{0};
};

// What read_options leaves behind for one command line.
struct Read {
    tavro::Options options;
    uint16_t forced_mode = 0;
    // Non-zero when a mode was forced, either by /v or by the start default.
    uint16_t mode_forced = 0;
    std::vector<uint16_t> parameters;
    std::string prefix;
    std::vector<std::string> names;  // words 1 to count - 1 afterwards
};

// Runs read_options over `words` (word 0 "c" is added) the way main does: option defaults and
// the run's default mode first.
Read read_words(ProgramFixture& f, const std::vector<std::string>& words, tavro_test::Ending* ending = nullptr) {
    tavro::Program& p = f.program;
    std::vector<uint16_t> texts{f.near_text("c")};
    for (const std::string& w : words) texts.push_back(f.near_text(w));
    uint16_t array = tavro::near_alloc_or_exit(p, static_cast<uint16_t>(texts.size() * 2));
    for (size_t i = 0; i < texts.size(); ++i) p.near_ref<uint16_t>(static_cast<uint16_t>(array + 2 * i)) = texts[i];
    uint16_t count = static_cast<uint16_t>(texts.size());

    // The start mode is identified and the options and mode parameters reset before
    // choose_forced_mode runs, because choose_forced_mode may force a default such as 'G' on an
    // EGA that read_options then overrides.
    p.start.start_mode = tavro::identify_mode(p);
    p.options = tavro::Options{};
    p.mode.parameters = tavro::ModeParameters{};
    tavro::choose_forced_mode(p);
    // Running inside f.run catches an exit from read_options, such as the help's ending, and
    // records it in the Ending.
    const tavro_test::Ending end = f.run([&] { tavro::read_options(p, count, array); });
    if (ending != nullptr) *ending = end;

    Read r;
    r.options = p.options;
    r.forced_mode = p.mode.forced_mode;
    r.mode_forced = p.mode.mode_forced;
    r.parameters.assign(std::begin(p.mode.parameters.words), std::end(p.mode.parameters.words));
    // A zero directory_prefix means no directory word was taken.
    if (p.options.directory_prefix != 0) r.prefix = f.near_string(p.options.directory_prefix);
    // count is read after the call, because read_options removes option and directory words from
    // the list; only the words that remain are collected.
    for (uint16_t i = 1; i < count; ++i) r.names.push_back(f.near_string(p.near_ref<uint16_t>(static_cast<uint16_t>(array + 2 * i))));
    return r;
}

// The plain VGA has no chipset, so the /v fields stay as written.
pc::MachineConfig plain_vga() {
    pc::MachineConfig config;
    config.profile = "vga";
    return config;
}

TEST(ReadOptions, FlagsAndNumbers) {
    struct Case {
        std::vector<std::string> words;
        bool scale, sort, restore, no_wait, loop;
        uint16_t wait, x, y;
    } cases[] = {
        {{}, false, true, true, false, false, 0, 0, 0},
        {{"/k"}, false, true, true, true, false, 0, 0, 0},
        {{"/l"}, false, true, true, true, true, 0, 0, 0},
        {{"/w:50"}, false, true, true, true, false, 50, 0, 0},
        {{"/w:-1"}, false, true, true, true, false, 65535, 0, 0},
        {{"/w:0x10", "/w:7"}, false, true, true, true, false, 7, 0, 0},
        {{"-n", "/e", "/s"}, true, false, false, false, false, 0, 0, 0},
        // Only the second character decides, in either case.
        {{"/sort", "/exit", "/NOW", "/Kick"}, true, false, false, true, false, 0, 0, 0},
        {{"/d:20,30"}, false, true, true, false, false, 0, 20, 30},
        {{"/d:20"}, false, true, true, false, false, 0, 20, 0},
        {{"/d:5,6", "/d:7"}, false, true, true, false, false, 0, 7, 6},
        {{"/d:0x10,junk"}, false, true, true, false, false, 0, 16, 0},
        {{"/d:,9"}, false, true, true, false, false, 0, 0, 9},
    };
    // By default, sorting and restoring on exit are on. /k, /l and /w each set no_key_wait, and /l
    // also loops the list. /w:n sets the wait, with -1 wrapping to 65535 and the last /w winning.
    // Together, -n, /e and /s turn scaling on and sorting and restoring off.
    for (const Case& c : cases) {
        ProgramFixture f;
        // /d:x,y sets the origin. A later /d with one field changes only x, so /d:5,6 then /d:7
        // gives 7,6. A field stops at its first non-number, and an empty field gives 0.
        const Read r = read_words(f, c.words);
        const std::string label = c.words.empty() ? "(none)" : c.words[0];
        EXPECT_EQ(r.options.scale_to_screen, c.scale) << label;
        EXPECT_EQ(r.options.sort_names, c.sort) << label;
        EXPECT_EQ(r.options.restore_on_exit, c.restore) << label;
        EXPECT_EQ(r.options.no_key_wait, c.no_wait) << label;
        EXPECT_EQ(r.options.loop_list, c.loop) << label;
        EXPECT_EQ(r.options.wait_time, c.wait) << label;
        EXPECT_EQ(r.options.origin_x, c.x) << label;
        EXPECT_EQ(r.options.origin_y, c.y) << label;
        EXPECT_TRUE(r.names.empty()) << label;
    }
}

TEST(ReadOptions, ModeOption) {
    struct Case {
        std::vector<std::string> words;
        uint16_t letter;
        std::vector<uint16_t> parameters;
    } cases[] = {
        {{"/v:w"}, 'W', {0, 0, 0, 0, 0, 0}},
        {{"/v:0x66"}, 'L', {0, 0, 0x66, 0, 0, 0}},
        {{"/v:"}, 'L', {0, 0, 0, 0, 0, 0}},
        {{"/v:19"}, 'L', {0, 0, 19, 0, 0, 0}},
        {{"/v:s,640,480,0x5d"}, 'S', {640, 480, 0x5D, 0, 0, 0}},
        {{"/v:s,,,0x5d"}, 'S', {0, 0, 0x5D, 0, 0, 0}},
        {{"/v:q,1,2,3,4,5,6,7"}, 'Q', {1, 2, 3, 4, 5, 6}},
        {{"/v:x,12abc,7"}, 'X', {12, 7, 0, 0, 0, 0}},
        {{"/v:t,70000"}, 'T', {70000 & 0xFFFF, 0, 0, 0, 0, 0}},
        // The letter is not checked here; entering the mode reports it.
        {{"/v:z9"}, 'Z', {0, 0, 0, 0, 0, 0}},
        {{"/v:["}, '[', {0, 0, 0, 0, 0, 0}},
        // Bytes from 0x80 up are below 'A' as signed characters: the short form.
        {{"/v:\xE9"}, 'L', {0, 0, 0, 0, 0, 0}},
        // Each /v starts afresh; the last one wins.
        {{"/v:s,640,480,0x5d", "/v:0x13"}, 'L', {0, 0, 0x13, 0, 0, 0}},
        {{"/v:0x13", "/v:w"}, 'W', {0, 0, 0, 0, 0, 0}},
        // A short form far longer than the original's 31-byte work text.
        {{"/v:" + std::string(200, '0') + "5"}, 'L', {0, 0, 5, 0, 0, 0}},
    };
    // After /v:, a character at or above 'A' becomes the mode letter, upper-cased, followed by up
    // to six comma-separated numbers; further fields are dropped. Anything else is the short form:
    // mode 'L' with its number in the third slot. Numbers keep their low 16 bits, so 70000 becomes
    // 4464.
    for (const Case& c : cases) {
        ProgramFixture f("", plain_vga());
        const Read r = read_words(f, c.words);
        EXPECT_EQ(r.forced_mode, c.letter) << c.words.back();
        // Every /v sets mode_forced, the short form included.
        EXPECT_EQ(r.mode_forced, 1) << c.words.back();
        EXPECT_EQ(r.parameters, c.parameters) << c.words.back();
    }
}

TEST(ReadOptions, ModeNumberGoesThroughTheChipsetsCall) {
    // With a VESA BIOS the number moves to BX behind the VESA mode-set function.
    ProgramFixture f;
    const Read r = read_words(f, {"/v:0x101"});
    EXPECT_EQ(r.forced_mode, 'L');
    EXPECT_EQ(r.parameters, (std::vector<uint16_t>{0, 0, 0x4F02, 0x101, 0, 0}));
}

TEST(ReadOptions, WithoutModeOptionTheRunsDefaultStays) {
    {
        ProgramFixture f;
        // Without /v, and on a profile where the start default needs no change, nothing is forced.
        const Read r = read_words(f, {"/k", "a.gif"});
        EXPECT_EQ(r.forced_mode, 0);
        EXPECT_EQ(r.mode_forced, 0);
    }
    {
        // No 'L' on an EGA: the start default forces 'G'.
        pc::MachineConfig ega;
        ega.profile = "ega";
        ProgramFixture f("", ega);
        const Read r = read_words(f, {"/s"});
        EXPECT_EQ(r.forced_mode, 'G');
        EXPECT_EQ(r.mode_forced, 1);
    }
}

TEST(ReadOptions, DirectoryWordsAndTheFirstName) {
    // This directory word is 254 characters long and must be kept whole as the prefix.
    const std::string long_directory = "c:\\" + std::string(250, 'd') + "\\";
    struct Case {
        std::vector<std::string> words;
        std::string prefix;
        std::vector<std::string> names;
    } cases[] = {
        {{"c:\\pics\\", "a.gif", "b.gif"}, "c:\\pics\\", {"a.gif", "b.gif"}},
        {{"d:", "/k", "e:\\x\\", "b"}, "e:\\x\\", {"b"}},
        {{"pics\\"}, "pics\\", {}},
        // After the first name everything is a name, options and directories included.
        {{"a.gif", "/k", "d:\\", "-x"}, "", {"a.gif", "/k", "d:\\", "-x"}},
        {{long_directory, "a"}, long_directory, {"a"}},
    };
    // A word ending in a backslash, or a bare drive such as d:, is a directory word, and a later
    // one replaces an earlier one. The first name then ends option reading.
    for (const Case& c : cases) {
        ProgramFixture f;
        const Read r = read_words(f, c.words);
        EXPECT_EQ(r.prefix, c.prefix) << c.words[0];
        EXPECT_EQ(r.names, c.names) << c.words[0];
        // Only the case whose first word is a name checks that the later /k was not taken as an
        // option.
        if (c.words[0] == "a.gif") {
            EXPECT_FALSE(r.options.no_key_wait);
        }
    }
}

TEST(ReadOptions, OptionsWithoutNamesLeadToThePicker) {
    // The picker frees the command-word list before it builds its own: options and a directory
    // word ahead of no name must leave that list freeable.
    // A directory word points the picker's search there.
    struct Case {
        const char* tail;
        const char* listed;
        const char* not_listed;
    } cases[] = {{"/k", "B.GIF", "A.GIF"}, {"/s sub\\ /n", "A.GIF", "B.GIF"}, {"", "B.GIF", "A.GIF"}};
    // sub holds A.GIF and the current directory holds B.GIF, so the name listed shows which
    // directory the picker searched.
    for (const Case& c : cases) {
        tavro_test::ScratchDirectory dir;
        std::filesystem::create_directory(dir.path() / "sub");
        dir.write("sub/A.GIF", "");
        dir.write("B.GIF", "");
        ProgramFixture f(c.tail);
        TextScreens screens(f.machine, 25);
        f.machine.set_host(&screens);
        std::vector<pc::ScriptKey> keys;
        std::string error;
        // A single Esc leaves the picker. The run then ends with exit code 0, and only the banner
        // line has reached standard output.
        ASSERT_TRUE(host::parse_key_script("esc", keys, error));
        f.machine.keyboard().set_script(keys);
        const tavro_test::Ending end = f.run([&] { tavro::split_command_tail(f.program, f.tail); });
        f.machine.set_host(nullptr);
        EXPECT_EQ(end.exit_code, 0) << c.tail << ": " << f.output;
        EXPECT_EQ(f.output, "TAVRO 2.1 - July 25, 1990\n") << c.tail;
        // The picker's screen is captured exactly once, at its wait for the Esc key.
        ASSERT_EQ(screens.screens.size(), 1u) << c.tail;
        std::string picker;
        for (const std::string& row : screens.screens[0]) picker += row + "\n";
        EXPECT_NE(picker.find(c.listed), std::string::npos) << c.tail << "\n" << picker;
        EXPECT_EQ(picker.find(c.not_listed), std::string::npos) << c.tail << "\n" << picker;
    }
}

TEST(ReadOptions, UnknownOrIncompleteOptionsShowTheHelpAndEndWithOne) {
    // Each word is an unknown option, a bare switch character, an option missing its colon, or a
    // doubled switch. All of them end the run through the help with exit code 1.
    for (const char* word : {"/x", "/", "-", "/d20,30", "/v", "/vw", "/w50", "/?", "//k"}) {
        ProgramFixture f;
        std::vector<pc::ScriptKey> keys;
        std::string error;
        // The scripted Esc answers the help's first prompt.
        ASSERT_TRUE(host::parse_key_script("esc", keys, error));
        f.machine.keyboard().set_script(keys);
        tavro_test::Ending end;
        const Read r = read_words(f, {"/k", word, "a.gif"}, &end);
        EXPECT_TRUE(end.terminated) << word;
        EXPECT_EQ(end.exit_code, 1) << word;
        // Nothing reaches DOS's standard output: the help is drawn on the screen.
        EXPECT_EQ(f.output, "") << word;
    }
}

}  // namespace

namespace {

TEST(HelpScreen, FiftyRowsRunThePagesTogether) {
    ProgramFixture f;
    tavro::Program& p = f.program;
    f.machine.poke8(0x40, 0x84, 49);  // the BIOS's rows less one: an 80 x 50 text screen
    TextScreens recorder(f.machine, 50);
    f.machine.set_host(&recorder);
    std::vector<pc::ScriptKey> keys;
    std::string error;
    ASSERT_TRUE(host::parse_key_script("enter enter", keys, error));
    f.machine.keyboard().set_script(keys);
    // show_help needs the start mode identified first. With 50 rows set in the BIOS data, the
    // screen is still text mode '3'.
    p.start.start_mode = tavro::identify_mode(p);
    ASSERT_EQ(p.start.start_mode, '3');

    const tavro_test::Ending end = f.run([&] { tavro::show_help(p); });
    f.machine.set_host(nullptr);
    EXPECT_EQ(end.exit_code, 1);
    // Each of the two recorded screens ends in a prompt, and each prompt consumes one Enter. After
    // the last page, the help exits with code 1.
    EXPECT_TRUE(f.machine.keyboard().script_exhausted());

    const std::string prompt = std::string(22, ' ') + "Press RETURN to continue, ESC to exit";
    // Pages 1 and 2, two rows apart, then the prompt on the last row; likewise pages 3 and 4.
    ASSERT_EQ(recorder.screens.size(), 2u);
    const auto& first = recorder.screens[0];
    EXPECT_EQ(first[1], "TAVRO  - Picture view utility");
    EXPECT_EQ(first[16], "/e          - Don't clear screen on exit (leave image on screen)");
    EXPECT_EQ(first[20], "/v:vnum");
    EXPECT_EQ(first[43], "      vnum  - the BIOS video mode number for the mode you have chosen");
    EXPECT_EQ(first[44], "");
    EXPECT_EQ(first[49], prompt);
    const auto& second = recorder.screens[1];
    EXPECT_EQ(second[0], "fname       - the name of the first picture to view, formats supported are:");
    EXPECT_EQ(second[16], "        TAVRO /V:0x66 TIME?.GIF");
    EXPECT_EQ(second[19], "Keys available while viewing are:");
    EXPECT_EQ(second[37], "ESC         - exit program");
    EXPECT_EQ(second[49], prompt);
}

}  // namespace
