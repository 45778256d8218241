#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/host/launcher.h"
#include "platform/host/options.h"
#include "platform/pc/dos.h"

namespace {

bool parse(std::vector<std::string> args, host::LaunchOptions& options, std::string& error) {
    return host::parse_command_line(args, options, error);
}

TEST(LauncherOptions, WordsBecomeTheTailAndOptionsAreTaken) {
    host::LaunchOptions o;
    std::string error;
    ASSERT_TRUE(parse({"--machine=ega", "/k", "--display=none", "photo.gif", "--keys=space after:100 esc",
                       "/w:5", "--snapshot=out/shots", "--scale=3", "--fullscreen"},
                      o, error))
        << error;
    EXPECT_EQ(o.tail, "/k photo.gif /w:5");
    EXPECT_EQ(o.machine, "ega");
    EXPECT_EQ(o.display, host::DisplayChoice::kNone);
    ASSERT_EQ(o.keys.size(), 2u);
    EXPECT_EQ(o.keys[1].scan, 0x01);
    EXPECT_TRUE(o.keys[1].timed);
    EXPECT_EQ(o.snapshot_dir, "out/shots");
    EXPECT_EQ(o.scale, 3);
    EXPECT_TRUE(o.fullscreen);

    ASSERT_TRUE(parse({}, o, error));
    EXPECT_EQ(o.tail, "");
    EXPECT_EQ(o.machine, "vesa");
    EXPECT_EQ(o.display, host::DisplayChoice::kDefault);
}

TEST(LauncherOptions, TailLimitIs126Characters) {
    host::LaunchOptions o;
    std::string error;
    ASSERT_TRUE(parse({std::string(62, 'a'), std::string(63, 'b')}, o, error)) << error;
    EXPECT_EQ(o.tail.size(), 126u);
    EXPECT_FALSE(parse({std::string(62, 'a'), std::string(64, 'b')}, o, error));
}

TEST(LauncherOptions, Errors) {
    const std::vector<std::vector<std::string>> bad = {
        {"--frobnicate"}, {"--machine=amiga"}, {"--display=tty"}, {"--keys=esc bogus"},
        {"--scale=0"}, {"--scale=x"}, {"--snapshot="}, {"--"}, {std::string(127, 'x')},
        {std::string(63, 'a'), std::string(63, 'b')},
    };
    for (const auto& args : bad) {
        host::LaunchOptions o;
        std::string error;
        EXPECT_FALSE(parse(args, o, error)) << args[0];
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(error.find('\n'), std::string::npos) << "one line";
    }
    host::LaunchOptions o;
    std::string error;
    parse({std::string(127, 'x')}, o, error);
    EXPECT_NE(error.find("wildcard"), std::string::npos) << error;
    EXPECT_NE(error.find("@"), std::string::npos) << error;
    parse({"--machine=amiga"}, o, error);
    EXPECT_NE(error.find("vesa"), std::string::npos) << "lists the machines: " << error;
}

TEST(LauncherOptions, AbsoluteHostPathsBecomeDriveCPaths) {
    char pattern[] = "/tmp/tavro-opt-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    std::string expected = "C:" + dir;
    for (char& c : expected)
        if (c == '/') c = '\\';
    EXPECT_EQ(host::dos_word(dir), expected);
    EXPECT_EQ(host::dos_word(dir + "/missing.gif"), dir + "/missing.gif") << "only existing paths";
    EXPECT_EQ(host::dos_word(dir + "/*.gif"), expected + "\\*.gif") << "a quoted wildcard in a host folder";
    EXPECT_EQ(host::dos_word(dir + "/nodir/*.gif"), dir + "/nodir/*.gif");
    EXPECT_EQ(host::dos_word("/k"), "/k") << "DOS options stay options";
    EXPECT_EQ(host::dos_word("/v:w"), "/v:w");
    EXPECT_EQ(host::dos_word("caf\xC3\xA9.gif"), "caf\x82.gif") << "the tail is code page 437";
    rmdir(pattern);
}

// The whole launcher around a tiny program.
// Hides the display from the launcher while a test runs.
class NoDisplay {
public:
    NoDisplay() {
        save("DISPLAY", display_);
        save("WAYLAND_DISPLAY", wayland_);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
    }
    ~NoDisplay() {
        restore("DISPLAY", display_);
        restore("WAYLAND_DISPLAY", wayland_);
    }

private:
    static void save(const char* name, std::optional<std::string>& slot) {
        if (const char* v = std::getenv(name)) slot = v;
    }
    static void restore(const char* name, const std::optional<std::string>& slot) {
        if (slot) setenv(name, slot->c_str(), 1);
    }
    std::optional<std::string> display_, wayland_;
};

TEST(Launcher, RunsTheProgramAndReturnsItsCode) {
    NoDisplay no_display;
    host::ProgramImage image;
    image.image_paragraphs = 0x100;
    image.version_line = "test 1.0";
    std::string tail_seen;
    image.entry = [&](pc::Machine& m, uint16_t psp) {
        const uint8_t len = m.peek8(psp, 0x80);
        for (int i = 0; i < len; ++i) tail_seen += static_cast<char>(m.peek8(psp, static_cast<uint16_t>(0x81 + i)));
        m.dos().terminate_4c(static_cast<uint8_t>(len));
    };
    const char* argv[] = {"tavro", "--display=none", "/k", "a.gif"};
    EXPECT_EQ(host::run(4, const_cast<char**>(argv), image), 8);
    EXPECT_EQ(tail_seen, "/k a.gif");

    image.entry = [](pc::Machine&, uint16_t) {};
    EXPECT_EQ(host::run(2, const_cast<char**>(argv), image), 0) << "an entry that returns ends with 0";

    const char* bad[] = {"tavro", "--nope"};
    EXPECT_EQ(host::run(2, const_cast<char**>(bad), image), 2);
    const char* window[] = {"tavro", "--display=window"};
    EXPECT_EQ(host::run(2, const_cast<char**>(window), image), 2) << "no display to open a window on";
}

}  // namespace
