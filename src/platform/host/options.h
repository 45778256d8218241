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
    int scale = 0;             // 0: fit to the desktop
    bool fullscreen = false;
    TerminalImages term = TerminalImages::kDetect;  // --term: how a terminal shows graphics
    bool help = false;
    bool version = false;
    bool trash = true;         // --no-trash: deleted and replaced files are gone for good
    std::string tail;          // the DOS command tail (code page 437), at most 126 characters
};

constexpr size_t kMaxTail = 126;

// Reads argv[1..]: words beginning with "--" are host options, the others are joined with single
// blanks into the tail. False with a one-line `error` on a launcher error.
bool parse_command_line(const std::vector<std::string>& args, LaunchOptions& options, std::string& error);

// A word as the DOS program sees it: an absolute path of an existing host file or directory
// becomes C:\..., everything else stays as typed; UTF-8 becomes code page 437.
std::string dos_word(const std::string& word);

std::string usage_text();

}  // namespace host
