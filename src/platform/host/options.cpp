/*
 * Reads the launcher's arguments into LaunchOptions and turns each other word into the form the
 * DOS program will see. Words beginning with "--" are matched against the host options and
 * checked; any other nonempty word goes through dos_word. dos_word rewrites an existing host path
 * into a DOS path with '\' separators, C: before an absolute path, and 8.3 names for components
 * DOS could not take as typed. Those names come from NameTable listings. While parse_command_line
 * runs, a thread-local cache keeps each folder's listing so it is read once; outside it, each
 * lookup lists the folder afresh.
 */
#include "platform/host/options.h"

#include <sys/stat.h>

#include <string_view>
#include <unordered_map>

#include "platform/pc/cp437.h"
#include "platform/pc/host_names.h"
#include "platform/pc/video/profiles.h"

namespace host {

namespace {

bool starts_with(const std::string& s, std::string_view prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// Accepts only 1 to 4 decimal digits, so the value stays within 0..9999 and cannot overflow; a
// sign, a blank or empty text fails. On failure `value` may hold a partial result: "12a" leaves 12
// and returns false.
bool parse_int(std::string_view text, int& value) {
    if (text.empty() || text.size() > 4) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// One folder's entries as DOS will name them. The words of a shell glob all name the same
// folder, and reading it again for each word made start-up quadratic: while a command line is
// read, each folder is read once.
struct FolderNames {
    // emplace keeps the first DOS name when a host name comes twice.
    std::unordered_map<std::string, std::string> dos_of;  // host name -> DOS name
    // A count above 1 means entries that differ only in case, e.g. "Pic.gif" and "PIC.GIF" both
    // count under "PIC.GIF".
    std::unordered_map<std::string, int> folded;         // host name in upper case -> entries
};

// One NameTable shared by every folder of the command line, with the listings keyed by the folder
// path as built in with_dos_names.
struct NameCache {
    pc::dosnames::NameTable table;
    std::unordered_map<std::string, FolderNames> folders;
};

// The cache of the command line being read; none for a word read on its own.
thread_local NameCache* t_cache = nullptr;

// Only ASCII letters are folded; other bytes, UTF-8 sequences included, stay as they are.
std::string fold_upper(std::string_view name) {
    std::string up(name);
    for (char& c : up)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return up;
}

// Without a cache, a thread-local FolderNames is refilled from a fresh table on each call, so the
// returned reference is good only until the next call on this thread. With the cache, try_emplace
// lists a folder only the first time its path is seen. The reference then lives as long as the
// cache, because unordered_map keeps element references across inserts.
const FolderNames& folder_names(const std::string& parent) {
    thread_local FolderNames alone;
    auto fill = [&parent](FolderNames& f, pc::dosnames::NameTable& table) {
        for (const pc::dosnames::DirEntry& e : table.list(parent)) {
            f.dos_of.emplace(e.host, e.dos);
            ++f.folded[fold_upper(e.host)];
        }
    };
    if (t_cache == nullptr) {
        alone = FolderNames{};
        pc::dosnames::NameTable table;
        fill(alone, table);
        return alone;
    }
    auto [it, added] = t_cache->folders.try_emplace(parent);
    if (added) fill(it->second, t_cache->table);
    return it->second;
}

// Would DOS, blind to case, take another entry of `parent` for `part`? Of 8.3 names differing
// only in case, the one in upper case is the DOS name's file, else the one in lower case: a
// probe or two tells. Other names of the picture's own folder are checked in its listing; a
// folder on the way of another kind is taken as typed.
bool case_clash(const std::string& parent, const std::string& part, bool leaf) {
    const std::string up = pc::dosnames::upper(part);
    std::string low = part;
    for (char& c : low)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // Avoids a doubled slash for entries of the root.
    const std::string dir = parent == "/" ? "/" : parent + "/";
    struct stat st{};
    // `present` never counts `part` itself. lstat does not follow links, so a dangling link still
    // counts as an entry.
    auto present = [&](const std::string& name) { return name != part && ::lstat((dir + name).c_str(), &st) == 0; };
    auto same_but_case = [&] {
        const FolderNames& names = folder_names(parent);
        const auto it = names.folded.find(fold_upper(part));
        return it != names.folded.end() && it->second > 1;
    };
    const bool plain = pc::dosnames::is_valid_83(part) && part.find('~') == std::string::npos;
    // A name that is not plain 8.3, or that holds '~', clashes only as the last component, and
    // only when its listing has another entry that folds to the same upper case.
    if (!plain) return leaf && same_but_case();
    // An all-upper-case name is the entry DOS takes first, so it never clashes.
    if (part == up) return false;
    // An all-lower-case name clashes only when its upper-case form exists too, e.g. "pic.gif"
    // beside "PIC.GIF".
    if (part == low) return present(up);
    // Mixed case, e.g. "Pic.gif", clashes when "PIC.GIF" or "pic.gif" exists, or, as the last
    // component, when the listing holds another spelling.
    return present(up) || present(low) || (leaf && same_but_case());
}

// An existing host path whose components DOS could not take as typed (a blank would split the
// word, a character code page 437 lacks would be lost, another entry differs only in case):
// those components become their 8.3 names, which DOS resolves back to the same entries.
std::string with_dos_names(const std::string& path) {
    // `path` must be nonempty; dos_word only calls this after stat succeeded on it, or with a
    // folder part that stat found. `parent` follows the host path walked so far, starting at "/"
    // or ".", and `out` collects the DOS form.
    std::string out;
    std::string parent = path[0] == '/' ? "/" : ".";
    size_t at = path[0] == '/' ? 1 : 0;
    if (path[0] == '/') out.push_back('/');
    // `<=` lets a trailing '/' give a last, empty component. It is never found in a listing, so it
    // is appended empty and the slash stays: "pics/" stays "pics/".
    while (at <= path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(at, end - at);
        std::string bytes;
        // False when some character has no code page 437 form.
        const bool exact = pc::utf8_to_cp437(part, bytes);
        std::string shown = part;
        // Only such a component is looked up in its folder's listing; one the listing does not
        // hold is kept as typed.
        if (!exact || part.find_first_of(" \t") != std::string::npos || case_clash(parent, part, end == path.size())) {
            const FolderNames& names = folder_names(parent);
            // Turned back into UTF-8 because dos_word converts the whole word to code page 437 at
            // its end.
            if (const auto it = names.dos_of.find(part); it != names.dos_of.end()) shown = pc::cp437_to_utf8(it->second);
        }
        out += shown;
        // `parent` grows by the typed host name, not the DOS name, since listings and lstat work
        // on the host's names.
        parent = parent == "/" ? "/" + part : parent + "/" + part;
        if (end == path.size()) break;
        out += '/';
        at = end + 1;
    }
    return out;
}

}  // namespace

std::string dos_word(const std::string& word) {
    // "@list" converts what follows '@' as a word of its own and keeps the '@'. A lone "@" is kept
    // as typed.
    if (word.size() > 1 && word[0] == '@') {
        std::string list = "@";
        list += dos_word(word.substr(1));
        return list;
    }
    struct stat st{};
    std::string text;  // the host path with DOS names, '/' still separating
    bool path = false;
    bool folder = false;
    // "/x" is far more likely a DOS option than a one-letter entry of the host's root, and a
    // word beginning with '-' is an option to the program whatever the folder holds.
    const bool option = word.empty() || word[0] == '-' || (word[0] == '/' && word.size() <= 2);
    // stat follows links, so a link to a folder counts as a folder.
    if (!option && ::stat(word.c_str(), &st) == 0) {
        text = with_dos_names(word);
        path = true;
        folder = S_ISDIR(st.st_mode);
    } else if (!option) {
        // A quoted wildcard in an existing folder ("pics/*.gif", "/pics/*.gif"): no option holds
        // '*' or '?', and the folder part is a path like any other.
        const size_t last_slash = word.rfind('/');
        // Only '*' or '?' after the last '/' makes a quoted wildcard; a folder name holding them
        // is not one.
        if (last_slash != std::string::npos && word.find_first_of("*?", last_slash) != std::string::npos) {
            // For "/x*.gif" the folder is the root.
            const std::string dir = last_slash == 0 ? "/" : word.substr(0, last_slash);
            if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                // The pattern after the folder is kept as typed. For the root nothing precedes the
                // slash, so "/x*.gif" becomes "C:\x*.gif" below.
                text = (last_slash == 0 ? std::string() : with_dos_names(dir)) + word.substr(last_slash);
                path = true;
            }
        }
    }
    if (path) {
        // Only absolute paths get a drive: "/home/me/a.gif" becomes "C:\home\me\a.gif", while
        // "pics/a.gif" becomes "pics\a.gif".
        if (text[0] == '/') text = "C:" + text;
        for (char& c : text)
            if (c == '/') c = '\\';
        // A wildcard never sets `folder`, so only a real folder gets the closing '\'.
        if (folder && text.back() != '\\') text += '\\';
    } else {
        text = word;
    }
    std::string bytes;
    // The result of the conversion is ignored; the word, path or not, is returned in code page
    // 437.
    pc::utf8_to_cp437(text, bytes);
    return bytes;
}

bool parse_command_line(const std::vector<std::string>& args, LaunchOptions& options, std::string& error) {
    // Reset to defaults, so nothing from an earlier parse is left behind.
    options = LaunchOptions{};
    NameCache cache;
    // The cache lives in this frame. The guard's destructor clears t_cache on every return, early
    // error returns included, so a later dos_word call never sees a dangling pointer.
    t_cache = &cache;
    struct Uncache {
        ~Uncache() { t_cache = nullptr; }
    } uncache;
    for (const std::string& arg : args) {
        if (!starts_with(arg, "--")) {
            // An empty argument is dropped and never becomes a word.
            if (arg.empty()) continue;
            std::string word = dos_word(arg);
            // A blank is left only when the word names no existing path, or when a component with
            // a blank is missing from its listing. E.g. "my pic.gif" that does not exist stays as
            // typed, and fails here.
            if (word.find_first_of(" \t") != std::string::npos) {
                // DOS would take it for several words; say what was typed, whole.
                error = "no file or folder is named \"" + arg + "\"";
                return false;
            }
            options.words.push_back(std::move(word));
            // `typed` stays parallel to `words`: the same index holds the same argument.
            options.typed.push_back(arg);
            continue;
        }
        // `name` is what precedes the first '=' and `value` the rest, which may be empty:
        // "--snapshot=" has a value, the empty one, and fails below.
        const size_t eq = arg.find('=');
        const std::string name = arg.substr(0, eq);
        const bool has_value = eq != std::string::npos;
        const std::string value = has_value ? arg.substr(eq + 1) : std::string();
        // Options with a value match only with '=', so "--machine" alone is an unknown option.
        // Flags compare the whole argument, so "--help=x" is unknown too.
        if (name == "--machine" && has_value) {
            // The error lists every profile name, separated by commas.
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
            // parse_key_script fills `error` itself on failure.
            if (!pc::parse_key_script(value, options.keys, error)) return false;
        } else if (name == "--snapshot" && has_value) {
            if (value.empty()) {
                error = "--snapshot needs a folder";
                return false;
            }
            options.snapshot_dir = value;
        } else if (name == "--export" && has_value) {
            if (value.empty()) {
                error = "--export needs a folder";
                return false;
            }
            options.export_dir = value;
        } else if (arg == "--export-aspect") {
            options.export_aspect = true;
        } else if (name == "--jobs" && has_value) {
            // parse_int's four-digit limit keeps this check exact: "0256" passes as 256, and
            // "10000" fails before the range check.
            if (!parse_int(value, options.jobs) || options.jobs < 1 || options.jobs > 256) {
                error = "--jobs takes a whole number from 1 to 256, not \"" + value + "\"";
                return false;
            }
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
        } else if (arg == "--keep-going") {
            options.keep_going = true;
        } else if (arg == "--fullscreen") {
            options.fullscreen = true;
        } else if (arg == "--help") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else {
            // A later option overwrites an earlier one: "--scale=2 --scale=3" gives 3. The words
            // keep the order they were typed in.
            error = "unknown option " + arg + " (see --help)";
            return false;
        }
    }
    return true;
}

std::string usage_text() {
    // One line, which scripts may read.
    std::string names;
    // Each machine name is preceded by a blank, so the last line reads "Machines: a b" for
    // profiles a and b.
    for (std::string_view n : pc::video::profile_names()) {
        names += ' ';
        names += n;
    }
    return "usage: tavro [--options] [/options] [pictures, folders, @lists...]\n"
           "\n"
           "Shows GIF, PCX, PIC, BSAVE (.BAS) and CLP pictures on an emulated PC. Without\n"
           "a picture name it opens a picker of the current folder's pictures (or of the\n"
           "folder named): arrows move, a letter jumps, SPACE marks, RETURN views, ESC\n"
           "leaves.\n"
           "\n"
           "  tavro *.gif               all GIFs here (so does the quoted '*.gif')\n"
           "  tavro frame01+20          frame01 to frame20 (each the first existing .PIC,\n"
           "                            .GIF or .PCX of its name)\n"
           "  tavro ~/Pictures/         the picker in that folder\n"
           "  tavro /v:l /s '*.gif'     every GIF in 320x200x256, scaled to the screen\n"
           "  tavro @list.txt           the names in a list file\n"
           "  tavro --display=none --export=png /k *.gif\n"
           "                            every GIF here as a PNG in png/, as shown\n"
           "\n"
           "Launcher options (words beginning with --):\n"
           "  --machine=NAME        the PC to emulate (default vesa; see Machines below)\n"
           "  --display=window|terminal|none\n"
           "                        a window, the terminal, or nothing to see (default:\n"
           "                        a window when DISPLAY or WAYLAND_DISPLAY is set,\n"
           "                        else the terminal when standard input and output\n"
           "                        are one)\n"
           "  --keys=\"KEYS\"         keys typed whenever the viewer waits for one: esc\n"
           "                        enter space tab backspace up down left right home\n"
           "                        end pgup pgdn ins del alt-d alt-n alt-m f1..f10 and\n"
           "                        single characters; after:N types the next key N\n"
           "                        hundredths of a second after the previous one\n"
           "  --snapshot=DIR        save every new screen as DIR/0001-NAME.png, ...\n"
           "                        (NAME: the picture shown); the numbers go on after\n"
           "                        those already in DIR\n"
           "  --scale=N             window scale factor (1-16)\n"
           "  --term=symbols|sixel|kitty|iterm\n"
           "                        how the terminal shows pictures (default: what it\n"
           "                        supports; symbols are half blocks, in truecolor\n"
           "                        when COLORTERM says so)\n"
           "  --fullscreen          start in full screen (Alt+Enter toggles)\n"
           "  --no-trash            delete for good what the viewer deletes or replaces\n"
           "                        (by default it goes to the trash, where a file manager\n"
           "                        can restore it)\n"
           "  --export=DIR          also write every picture shown as DIR/NAME.png, at\n"
           "                        its own size in the machine's colours (never over\n"
           "                        a file; pictures it cannot show are skipped as with\n"
           "                        --keep-going); --export-aspect stretches them to\n"
           "                        the monitor's 4:3 as the window does\n"
           "  --jobs=N              with --export and no display: up to N viewers at\n"
           "                        once (default: one per core)\n"
           "  --keep-going          when a picture cannot be shown, say which and why on\n"
           "                        standard error and go on with the next (exit code 1\n"
           "                        at the end)\n"
           "  --help                this text\n"
           "  --version             the version\n"
           "\n"
           "Viewer options (before the first picture name):\n"
           "  /v:MODE               the display mode, a letter of the viewer's table:\n"
           "                        L 320x200x256, W 360x480x256, S 640x480x256, ...;\n"
           "                        /v:0xNN sets BIOS mode NN; /v:MODE,width,height,bios\n"
           "  /s                    scale every picture to the screen (as TAB does)\n"
           "  /k                    do not wait for a key between pictures\n"
           "  /w:T                  show each picture T hundredths of a second\n"
           "  /l                    show the pictures in an endless loop\n"
           "  /d:X,Y                put the picture's lower left corner at X,Y\n"
           "  /n                    leave the picker's names unsorted\n"
           "  /e                    leave the last picture on the screen at the end\n"
           "  /h                    the viewer's own help screens (any unknown option\n"
           "                        shows them)\n"
           "\n"
           "Keys while a picture is shown:\n"
           "  SPACE or RETURN       the next picture\n"
           "  ESC                   end\n"
           "  arrows Home End PgUp PgDn\n"
           "                        scroll by 16 pixels\n"
           "  TAB                   scale to the screen, and back\n"
           "  + -  Ins Del          contrast, brightness; 1..0 set their step, * resets\n"
           "  BACKSPACE             the 256-colour test pattern\n"
           "  W                     write the picture as BAS, PIC, PCX, GIF or IMG:\n"
           "                        Up/Down choose, RETURN writes, ESC cancels. The\n"
           "                        picture's own format is preselected, so W then\n"
           "                        RETURN replaces its file\n"
           "  Alt-D                 delete the picture's file\n"
           "                        (a replaced or deleted file goes to your desktop\n"
           "                        trash)\n"
           "  In a window: Alt+Enter full screen, Ctrl+F5 snapshot, Ctrl+F9 quit.\n"
           "\n"
           "Exit code: 0 done, 1 an error message or the help screen, 2 a launcher error.\n"
           "\n"
           "Machines:" + names + "\n";
}

}  // namespace host
