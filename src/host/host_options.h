// The launcher's command line: host options, and the words that make the DOS command tail.
#pragma once
#include <string>
#include <vector>

#include "host/frontends/frontend.h"
#include "pc/keyboard.h"

namespace pc {
class HostDrive;
}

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
    int thumbnail = 0;         // --thumbnail=SIZE: the picture of `thumbnail_input` as a PNG at most
                               // SIZE pixels on its longer side, written to `thumbnail_output`
    std::string thumbnail_input, thumbnail_output;  // host paths, as given
    std::vector<std::string> words;  // the program's words as DOS sees them (code page 437)
};

// What the DOS command tail holds: at most 126 characters, which the program splits into at most
// 30 words. More is handed over in list files (see make_command_tail in launcher.h).
constexpr size_t kMaxTail = 126;
constexpr size_t kMaxTailWords = 30;

// Reads argv[1..]: words beginning with "--" are host options, the others become the program's
// words, through `drive` (a fresh one when null). A word that names an existing host file or
// folder (a path, a shell glob's word) is that file, before any other reading: it becomes its DOS
// path of the drive's DOS names, a folder ending in '\' and a file without extension in '.'. A
// word "@FILE" naming an existing file is read here as a list of one name a line (LF or CRLF,
// blanks and UTF-8 allowed); each line naming an existing file becomes its DOS path, the others
// the program's words. A wildcard the shell left alone keeps its pattern (DOS's), with its folder
// part in DOS names; "DIR/*" is every picture of DIR. Every other word is the program's own
// (an option, a range, a DOS path), in code page 437. False with a one-line `error` on a
// launcher error: a name with blanks that names no file (DOS would split it), a wildcard of the
// command line that matches no file, a path too deep for the program's 63-character names.
bool parse_command_line(const std::vector<std::string>& args, LaunchOptions& options, std::string& error,
                        pc::HostDrive* drive = nullptr);

// One word as the DOS program sees it, as parse_command_line turns it but without reading list
// files or refusing anything: an existing file or folder, "@" and an existing file, a wildcard's
// folder part become DOS names; everything else stays as typed, in code page 437.
std::string dos_word(const std::string& word, pc::HostDrive* drive = nullptr);

std::string usage_text();

}  // namespace host
