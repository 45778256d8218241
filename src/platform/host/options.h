// The launcher's command line: host options, and the words that make the DOS command tail.
#pragma once
#include <string>
#include <vector>

#include "platform/host/frontend.h"
#include "platform/pc/keyboard.h"

namespace host {

enum class DisplayChoice { kDefault, kWindow, kNone, kTerminal };

struct LaunchOptions {
    std::string machine = "vesa";
    DisplayChoice display = DisplayChoice::kDefault;
    std::vector<pc::ScriptKey> keys;
    std::string snapshot_dir;  // empty: no snapshots
    std::string export_dir;    // --export: every picture shown also as a PNG there; empty: none
    bool export_aspect = false;  // --export-aspect: exported at the monitor's shape
    int jobs = 0;              // --jobs: programs run at once for an export (0: one per core)
    int scale = 0;             // 0: fit to the desktop
    bool fullscreen = false;
    TerminalImages term = TerminalImages::kDetect;  // --term: how a terminal shows graphics
    bool help = false;
    bool version = false;
    bool trash = true;         // --no-trash: deleted and replaced files are gone for good
    bool keep_going = false;   // --keep-going: a picture the program cannot show is skipped
    std::vector<std::string> words;  // the program's words as DOS sees them (code page 437)
    std::vector<std::string> typed;  // each of those words as it was typed
};

// What the DOS command tail holds: at most 126 characters, which the program splits into at most
// 30 words. More is handed over in list files (see make_command_tail in launcher.h).
constexpr size_t kMaxTail = 126;
constexpr size_t kMaxTailWords = 30;

// Reads argv[1..]: words beginning with "--" are host options, the others become the program's
// words (dos_word). False with a one-line `error` on a launcher error, such as a name with
// blanks that names no file (DOS would split it into several words).
bool parse_command_line(const std::vector<std::string>& args, LaunchOptions& options, std::string& error);

// A word as the DOS program sees it. An existing host file or folder, named by an absolute or a
// relative path, becomes a DOS path: '/' becomes '\', an absolute path starts with C:, and
// components DOS could not take as typed become their 8.3 names. A folder ends in '\', which
// makes it the program's folder word. So does the folder part of a quoted wildcard
// ("pics/*.gif"). Everything else stays as typed; UTF-8 becomes code page 437.
std::string dos_word(const std::string& word);

std::string usage_text();

}  // namespace host
