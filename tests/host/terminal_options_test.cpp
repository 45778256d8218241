/*
 * Checks that parse_command_line maps --display and --term onto LaunchOptions.display and .term.
 * It leaves kDefault and kDetect when a flag is absent, and other words such as a picture name do
 * not change them. Each case starts from a fresh LaunchOptions.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/host_options.h"

namespace host {
namespace {

TEST(TerminalOptions, DisplayAndTermChoices) {
    struct Case {
        std::vector<std::string> args;
        DisplayChoice display;
        TerminalImages images;
    } cases[] = {
        {{}, DisplayChoice::kDefault, TerminalImages::kDetect},
        {{"--display=terminal"}, DisplayChoice::kTerminal, TerminalImages::kDetect},
        {{"--term=symbols"}, DisplayChoice::kDefault, TerminalImages::kSymbols},
        {{"--display=terminal", "--term=sixel"}, DisplayChoice::kTerminal, TerminalImages::kSixel},
        {{"--term=kitty", "x.gif"}, DisplayChoice::kDefault, TerminalImages::kKitty},
        {{"--term=iterm"}, DisplayChoice::kDefault, TerminalImages::kIterm},
    };
    for (const Case& c : cases) {
        LaunchOptions o;
        std::string error;
        ASSERT_TRUE(parse_command_line(c.args, o, error)) << error;
        EXPECT_EQ(o.display, c.display);
        EXPECT_EQ(o.term, c.images);
    }
    // An empty or unknown --term value, --term with no value, and a --display value that only
    // begins with a known one are all refused with a message.
    for (const char* bad : {"--term=", "--term=ascii", "--term", "--display=terminals"}) {
        LaunchOptions o;
        std::string error;
        EXPECT_FALSE(parse_command_line({bad}, o, error)) << bad;
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
}  // namespace host
