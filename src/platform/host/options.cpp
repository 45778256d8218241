#include "platform/host/options.h"

#include <sys/stat.h>

#include "platform/pc/cp437.h"
#include "platform/pc/host_names.h"
#include "platform/pc/video/profiles.h"

namespace host {

namespace {

bool starts_with(const std::string& s, std::string_view prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

bool parse_int(std::string_view text, int& value) {
    if (text.empty() || text.size() > 4) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// Would DOS, blind to case, take another entry of `parent` for `part`? Of 8.3 names differing
// only in case, the one in upper case is the DOS name's file, else the one in lower case: a
// probe or two tells. Other names of the picture's own folder are checked by reading it once;
// a folder on the way of another kind is taken as typed.
bool case_clash(const std::string& parent, const std::string& part, bool leaf) {
    const std::string up = pc::dosnames::upper(part);
    std::string low = part;
    for (char& c : low)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const std::string dir = parent == "/" ? "/" : parent + "/";
    struct stat st{};
    auto present = [&](const std::string& name) { return name != part && ::lstat((dir + name).c_str(), &st) == 0; };
    const bool plain = pc::dosnames::is_valid_83(part) && part.find('~') == std::string::npos;
    if (!plain) return leaf && pc::dosnames::case_matches(parent, part) > 1;
    if (part == up) return false;
    if (part == low) return present(up);
    return present(up) || present(low) || (leaf && pc::dosnames::case_matches(parent, part) > 1);
}

// An existing host path whose components DOS could not take as typed (a blank would split the
// word, a character code page 437 lacks would be lost, another entry differs only in case):
// those components become their 8.3 names, which DOS resolves back to the same entries.
std::string with_dos_names(const std::string& path) {
    std::string out;
    std::string parent = path[0] == '/' ? "/" : ".";
    size_t at = path[0] == '/' ? 1 : 0;
    if (path[0] == '/') out = "/";
    while (at <= path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(at, end - at);
        std::string bytes;
        const bool exact = pc::utf8_to_cp437(part, bytes);
        std::string shown = part;
        if (!exact || part.find_first_of(" \t") != std::string::npos || case_clash(parent, part, end == path.size())) {
            for (const pc::dosnames::DirEntry& e : pc::dosnames::list_directory(parent))
                if (e.host == part) shown = pc::cp437_to_utf8(e.dos);
        }
        out += shown;
        parent = parent == "/" ? "/" + part : parent + "/" + part;
        if (end == path.size()) break;
        out += '/';
        at = end + 1;
    }
    return out;
}

}  // namespace

std::string dos_word(const std::string& word) {
    struct stat st{};
    std::string text = word;
    if (!word.empty() && ::stat(word.c_str(), &st) == 0) text = with_dos_names(word);
    // "/x" is far more likely a DOS option than a one-letter entry of the host's root. A quoted
    // wildcard in an existing folder ("/pics/*.gif") is a path too: no option holds '*' or '?'.
    const size_t last_slash = word.rfind('/');
    const bool wildcard = last_slash != std::string::npos && last_slash > 0 &&
                          word.find_first_of("*?", last_slash) != std::string::npos &&
                          ::stat(word.substr(0, last_slash).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    if (word.size() > 2 && word[0] == '/' && (wildcard || ::stat(word.c_str(), &st) == 0)) {
        text = "C:" + text;
        for (char& c : text)
            if (c == '/') c = '\\';
    }
    std::string bytes;
    pc::utf8_to_cp437(text, bytes);
    return bytes;
}

bool parse_command_line(const std::vector<std::string>& args, LaunchOptions& options, std::string& error) {
    options = LaunchOptions{};
    std::string tail;
    for (const std::string& arg : args) {
        if (!starts_with(arg, "--")) {
            if (!tail.empty()) tail += ' ';
            tail += dos_word(arg);
            continue;
        }
        const size_t eq = arg.find('=');
        const std::string name = arg.substr(0, eq);
        const bool has_value = eq != std::string::npos;
        const std::string value = has_value ? arg.substr(eq + 1) : std::string();
        if (name == "--machine" && has_value) {
            if (!pc::video::find_profile(value)) {
                std::string names;
                for (std::string_view n : pc::video::profile_names()) {
                    if (!names.empty()) names += ", ";
                    names += n;
                }
                error = "unknown machine \"" + value + "\" (machines: " + names + ")";
                return false;
            }
            options.machine = value;
        } else if (name == "--display" && has_value) {
            if (value == "window") options.display = DisplayChoice::kWindow;
            else if (value == "none") options.display = DisplayChoice::kNone;
            else if (value == "terminal") options.display = DisplayChoice::kTerminal;
            else {
                error = "--display takes window, terminal or none, not \"" + value + "\"";
                return false;
            }
        } else if (name == "--keys" && has_value) {
            if (!pc::parse_key_script(value, options.keys, error)) return false;
        } else if (name == "--snapshot" && has_value) {
            if (value.empty()) {
                error = "--snapshot needs a folder";
                return false;
            }
            options.snapshot_dir = value;
        } else if (name == "--scale" && has_value) {
            if (!parse_int(value, options.scale) || options.scale < 1 || options.scale > 16) {
                error = "--scale takes a whole number from 1 to 16, not \"" + value + "\"";
                return false;
            }
        } else if (name == "--term" && has_value) {
            if (value == "symbols") options.term = TerminalImages::kSymbols;
            else if (value == "sixel") options.term = TerminalImages::kSixel;
            else if (value == "kitty") options.term = TerminalImages::kKitty;
            else if (value == "iterm") options.term = TerminalImages::kIterm;
            else {
                error = "--term takes symbols, sixel, kitty or iterm, not \"" + value + "\"";
                return false;
            }
        } else if (arg == "--no-trash") {
            options.trash = false;
        } else if (arg == "--fullscreen") {
            options.fullscreen = true;
        } else if (arg == "--help") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else {
            error = "unknown option " + arg + " (see --help)";
            return false;
        }
    }
    if (tail.size() > kMaxTail) {
        error = "the command line is " + std::to_string(tail.size()) +
                " characters long, DOS takes at most 126: use a DOS wildcard (*.gif) or an @ list file";
        return false;
    }
    options.tail = std::move(tail);
    return true;
}

std::string usage_text() {
    std::string names;
    for (std::string_view n : pc::video::profile_names()) {
        if (!names.empty()) names += ' ';
        names += n;
    }
    return "usage: tavro [--options] [picture names and DOS options...]\n"
           "\n"
           "Words beginning with -- are for the launcher; all others are handed to the viewer\n"
           "as its DOS command line (run it without them, or with /? for its own help).\n"
           "\n"
           "  --machine=NAME        the PC to emulate (default vesa)\n"
           "  --display=window|terminal|none\n"
           "                        show a window, draw in the terminal, or show nothing\n"
           "                        (default: a window when DISPLAY or WAYLAND_DISPLAY is set,\n"
           "                        else the terminal when standard input and output are one)\n"
           "  --keys=\"KEYS\"         keys typed whenever the viewer waits for one: esc enter space\n"
           "                        tab backspace up down left right home end pgup pgdn ins del\n"
           "                        alt-d alt-n alt-m f1..f10 and single characters; after:N types\n"
           "                        the next key N hundredths of a second after the previous one\n"
           "  --snapshot=DIR        save every new screen as DIR/0001.png, ...\n"
           "  --scale=N             window scale factor (1-16)\n"
           "  --term=symbols|sixel|kitty|iterm\n"
           "                        how the terminal shows pictures (default: what it supports;\n"
           "                        symbols are half blocks, in truecolor when COLORTERM says so)\n"
           "  --fullscreen          start in full screen (Alt+Enter toggles)\n"
           "  --no-trash            delete for good what the viewer deletes or replaces\n"
           "                        (by default it goes to the trash, where a file manager\n"
           "                        can restore it)\n"
           "  --help                this text\n"
           "  --version             the version\n"
           "\n"
           "Machines: " + names + "\n";
}

}  // namespace host
