/*
 * Turns the launcher's command line into LaunchOptions. Words beginning with "--" set option
 * fields after their values are checked; every other word goes through WordReader, which rewrites
 * it into the words the emulated viewer reads. WordReader gives existing host files and folders
 * their DOS paths through the HostDrive, reads @list files recursively and resolves wildcards the
 * shell left alone. It keeps state from word to word: whether a picture name has been handed over
 * yet, and the folder word that later names are given relative to. existing_path keeps each DOS
 * path within the viewer's name room by also trying shorter spellings of the same place, and
 * dos_word maps a single word the same way with no length limit.
 */
#include "host/host_options.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "host/key_script.h"
#include "pc/cp437.h"
#include "pc/drive/drive.h"
#include "pc/drive/paths.h"
#include "pc/profiles.h"

namespace host {

namespace {

// compare() with a count of prefix.size() reads only as far as the string goes, so a string
// shorter than the prefix compares unequal and yields false rather than throwing.
bool starts_with(const std::string& s, std::string_view prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// At most four digits, so the value stays below 10000 and cannot overflow; an empty text, a sign
// or any other character fails. "16" gives 16, "+3" and "12345" fail, so callers check their own
// upper bound afterwards.
bool parse_int(std::string_view text, int& value) {
    if (text.empty() || text.size() > 4) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

constexpr size_t kNameRoom = 63;    // the viewer's name buffer, without its NUL
constexpr size_t kFoundName = 12;   // an 8.3 name: what a folder word or a wildcard leaves room for
constexpr int kListDepth = 8;       // list files naming list files
// 16 << 20 is 16777216 bytes, the 16 MB that read_list's error message names.
constexpr off_t kListBytes = 16 << 20;
// Lists that name lists can multiply their names without end (a list naming itself twelve times,
// seven deep): past this many words in all, the command line is refused.
constexpr size_t kMaxWords = 1000000;

// The extensions of the pictures the viewer lists in its picker.
constexpr std::string_view kPictureExtensions[] = {"PIC", "PCX", "GIF", "CLP", "FRA"};

using pc::host_present;
using pc::dosnames::has_wildcards;

bool is_folder(const std::string& path) { return pc::host_kind(path) == pc::HostKind::kFolder; }

// Splits at '/' and drops empty pieces: "/a//b/" gives {"a","b"}. Because the loop also runs when
// at equals the size, a last piece with no '/' after it is still kept.
std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at <= path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        if (end > at) out.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// realpath resolves symbolic links, "." and ".."; an empty path stands for the current folder. A
// path that cannot be resolved gives an empty string, which callers take to mean no answer.
std::string real_folder(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.empty() ? "." : path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// Other spellings of an existing host path that may make a shorter DOS path: from the root,
// and from the current folder, both through the real folders (the leaf stays as named).
std::vector<std::string> other_spellings(const std::string& path) {
    // Trailing slashes are trimmed, but a lone "/" is kept.
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const size_t slash = trimmed.rfind('/');
    // "pics/a.gif" splits into "pics" and "a.gif", "/x" into "/" and "x", and a bare "a" into "."
    // and "a".
    std::string parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : trimmed.substr(0, slash));
    std::string leaf = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
    // A leaf of "." or ".." names a folder rather than an entry in one, so the whole trimmed path
    // becomes the folder and no leaf is added.
    if (leaf == "." || leaf == ".." || leaf == "/") {
        parent = trimmed;
        leaf.clear();
    }
    const std::string folder = real_folder(parent);
    const std::string here = real_folder(".");
    // When either folder cannot be resolved, no other spelling is offered, and existing_path then
    // reports the typed spelling as too deep.
    if (folder.empty() || here.empty()) return {};
    std::vector<std::string> out;
    // The spelling from the root; at the root itself this avoids a doubled slash.
    out.push_back(folder == "/" ? "/" + leaf : (leaf.empty() ? folder : folder + "/" + leaf));
    // The spelling from here climbs to the deepest shared ancestor and then descends: with here
    // /home/u/a and folder /home/u/b/c, leaf x.gif becomes "../b/c/x.gif".
    const std::vector<std::string> from = components(here), to = components(folder);
    size_t common = 0;
    while (common < from.size() && common < to.size() && from[common] == to[common]) ++common;
    std::string relative;
    for (size_t i = common; i < from.size(); ++i) relative += "../";
    for (size_t i = common; i < to.size(); ++i) relative += to[i] + "/";
    relative += leaf;
    // When the target is the current folder itself, the climb and descent are both empty, and "."
    // stands for it.
    if (relative.empty()) relative.push_back('.');
    out.push_back(relative);
    return out;
}

// The DOS path of an existing host file or folder, of the drive's DOS names only: a folder
// ends in '\' (the viewer's folder word), a file without extension in '.' (so that the viewer
// tries no extension of its own). The path as typed, else the shorter of the spellings from the
// root and from here, when that one fits the viewer's `room`. False with a reason otherwise.
bool existing_path(pc::HostDrive& drive, const std::string& path, bool folder, size_t room, std::string& dos,
                   std::string& error) {
    // A folder gets a trailing '\'; a file whose last component has no dot gets '.', so
    // "PICS\README" becomes "PICS\README." while "PICS\A.GIF" is left as it is.
    auto decorate = [&](std::string& d) {
        if (folder) {
            if (d.empty() || d.back() != '\\') d += '\\';
        } else {
            const size_t leaf = d.rfind('\\');
            if (d.find('.', leaf == std::string::npos ? 0 : leaf + 1) == std::string::npos) d += '.';
        }
    };
    // The spelling as typed comes first; only if its decorated form is longer than `room` are the
    // other spellings tried.
    if (!drive.dos_path(path, dos)) {
        error = "cannot give \"" + path + "\" a DOS name";
        return false;
    }
    decorate(dos);
    if (dos.size() <= room) return true;
    std::string best;
    // Spellings the drive cannot name are skipped; of the rest, the shortest decorated one is
    // kept.
    for (const std::string& spelling : other_spellings(path)) {
        std::string other;
        if (!drive.dos_path(spelling, other)) continue;
        decorate(other);
        if (best.empty() || other.size() < best.size()) best = other;
    }
    // The shorter spelling replaces the typed one only if it fits the room; otherwise the error
    // reports the length of the typed spelling.
    if (!best.empty() && best.size() <= room) {
        dos = best;
        return true;
    }
    error = "\"" + path + "\" lies too deep for the viewer (its DOS path " + dos + " has " +
            std::to_string(dos.size()) + " characters, the viewer takes " + std::to_string(room) +
            "): start tavro in a folder nearer to it";
    return false;
}

std::string as_cp437(const std::string& text) {
    std::string bytes;
    pc::utf8_to_cp437(text, bytes);
    return bytes;
}

// The extension is everything after the first dot, compared exactly against the list: "A.GIF"
// matches, but "a.gif" (case) and "A.B.GIF" (first dot) do not.
bool is_picture_name(std::string_view dos) {
    const size_t dot = dos.find('.');
    if (dot == std::string_view::npos) return false;
    for (std::string_view ext : kPictureExtensions)
        if (dos.substr(dot + 1) == ext) return true;
    return false;
}

// Turns the command words into the viewer's words (see parse_command_line).
class WordReader {
public:
    // Holds references to the drive, the output list and the error text, so those must outlive the
    // reader; every word it accepts is appended to `out` in order.
    WordReader(pc::HostDrive& drive, std::vector<std::string>& out, std::string& error)
        : drive_(drive), out_(out), error_(error) {}

    // `typed`: a word of the command line (a wildcard that matches nothing is an error there).
    bool add(const std::string& word, bool typed, int depth) {
        // An empty word is dropped without being counted.
        if (word.empty()) return true;
        // Counting comes before any expansion, so the cap covers every recursion through lists;
        // the message is written only on the first excess, and every level then returns false.
        if (++words_seen_ > kMaxWords) {
            if (words_seen_ == kMaxWords + 1)
                error_ = "the command line and its list files name more than " + std::to_string(kMaxWords) +
                         " words (do the list files name each other?)";
            return false;
        }
        // An existing host name wins over any reading as an option, list or wildcard.
        if (host_present(word)) {
            const bool folder = is_folder(word);
            // Once a folder word has set the prefix, an existing file is given relative to that
            // folder rather than by its own path.
            if (!folder && !prefix_.empty()) return add_behind_prefix(word);
            std::string dos;
            // A folder gets kNameRoom - kFoundName = 51 characters, which leaves room for the 8.3
            // name the viewer joins to it.
            if (!existing_path(drive_, word, folder, folder ? kNameRoom - kFoundName : kNameRoom, dos, error_)) return false;
            out_.push_back(dos);
            if (folder && !named_) {
                // The viewer puts a folder word given before the first name in front of every
                // name: the names that follow are handed over from there.
                prefix_ = real_folder(word);
                // The length of the decorated DOS path, including its trailing '\', which
                // add_behind_prefix adds to each later name to keep the total within kNameRoom.
                prefix_size_ = dos.size();
            }
            named_ = named_ || !folder;
            return true;
        }
        // A word that is not an option ('/' or '-') and not a list ('@') is a name for the viewer,
        // so folder words after it no longer become prefixes.
        if (word[0] != '/' && word[0] != '-' && word[0] != '@') named_ = true;
        // '@' followed by an existing regular file is a list read one level deeper; an '@' word
        // naming no regular file falls through and is handed over as an ordinary word.
        if (word[0] == '@' && word.size() > 1) {
            struct stat st{};
            const std::string list = word.substr(1);
            if (::stat(list.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return read_list(list, depth + 1);
        } else if (has_wildcards(word)) {
            return add_wildcard(word, typed);
        }
        // Any other word (an option, a range, a name that does not exist) goes over as CP437
        // bytes.
        std::string bytes = as_cp437(word);
        if (bytes.find_first_of(" \t") != std::string::npos) {
            // DOS would take it for several words; say what was typed, whole.
            error_ = "no file or folder is named \"" + word + "\"";
            return false;
        }
        out_.push_back(std::move(bytes));
        return true;
    }

private:
    // A list file as Linux tools write it: one name a line (LF or CRLF), blanks and UTF-8 in
    // names. A line naming an existing file (from the current folder, else from the list's own)
    // is that file; any other line is words of the viewer's own syntax (options, wildcards,
    // ranges, further lists), split at blanks.
    bool read_list(const std::string& list, int depth) {
        // Lists typed on the command line are read at depth 1, so a chain of more than eight lists
        // fails here rather than recursing further.
        if (depth > kListDepth) {
            error_ = "list files name list files more than " + std::to_string(kListDepth) + " deep (at " + list + ")";
            return false;
        }
        // With O_NONBLOCK, opening a FIFO does not wait for a writer, and fstat on the open
        // descriptor checks the very file that will be read, which must be regular and at most 16
        // MB.
        const int fd = ::open(list.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        struct stat st{};
        if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kListBytes) {
            if (fd >= 0) ::close(fd);
            // If open failed, `st` is still zeroed, so the size note appears only for a file that
            // opened and was too large.
            error_ = "cannot read the list file " + list + (st.st_size > kListBytes ? " (larger than 16 MB)" : "");
            return false;
        }
        std::string text;
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            // A read interrupted by a signal is retried rather than taken as an error.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                // A list that cannot be read is no empty list.
                error_ = "cannot read the list file " + list + ": " + std::strerror(errno);
                ::close(fd);
                return false;
            }
            if (n == 0) break;
            text.append(buffer, static_cast<size_t>(n));
            // Stops once more than 16 MB has been read, even if the file has grown since fstat.
            if (text.size() > static_cast<size_t>(kListBytes)) break;
        }
        ::close(fd);
        const size_t slash = list.rfind('/');
        // The list's own folder, ending in '/', or empty when the list was named without one; it
        // lets relative names in the list be found.
        const std::string folder = slash == std::string::npos ? std::string() : list.substr(0, slash + 1);
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(at, end - at);
            at = end + 1;
            // Dropping a trailing CR makes CRLF lists read like LF lists.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty()) continue;
            // The whole line is tried as a name first, so names containing blanks stay whole;
            // typed is false, so a wildcard line that matches nothing is not an error.
            if (host_present(line)) {
                if (!add(line, false, depth)) return false;
                continue;
            }
            // A list that ls wrote in its own folder names the files there.
            if (line[0] != '/' && !folder.empty() && host_present(folder + line)) {
                if (!add(folder + line, false, depth)) return false;
                continue;
            }
            // Otherwise the line is split at bytes up to 0x20 (blanks and control characters);
            // UTF-8 bytes are all 0x80 or above, so they stay inside words.
            size_t w = 0;
            while (w < line.size()) {
                while (w < line.size() && static_cast<uint8_t>(line[w]) <= 0x20) ++w;
                size_t e = w;
                while (e < line.size() && static_cast<uint8_t>(line[e]) > 0x20) ++e;
                if (e > w && !add(line.substr(w, e - w), false, depth)) return false;
                w = e;
            }
        }
        return true;
    }

    // A wildcard the shell left alone: its folder part becomes DOS names, the pattern stays the
    // viewer's (DOS's: '*' fills the rest of the name or of the extension). A pattern of "*"
    // alone means every picture of the folder. On the command line a pattern that matches no
    // file is an error.
    bool add_wildcard(const std::string& word, bool typed) {
        const size_t slash = word.rfind('/');
        const std::string folder = slash == std::string::npos ? std::string() : word.substr(0, slash + 1);
        const std::string pattern = slash == std::string::npos ? word : word.substr(slash + 1);
        std::string dos_folder;
        if (!folder.empty()) {
            // A folder part that is itself a wildcard, or that names no existing folder, is an
            // error on the command line; from a list the word is handed over unchanged.
            if (has_wildcards(folder) || !is_folder(folder)) {
                if (typed) return nothing_matches(word);
                out_.push_back(as_cp437(word));
                return true;
            }
            if (!existing_path(drive_, folder, true, kNameRoom - kFoundName, dos_folder, error_)) return false;
        }
        // A pattern of "*" alone asks for every file ("*.*") and is then narrowed to picture
        // extensions; any other pattern is matched as typed, in CP437.
        const pc::dosnames::Resolution where = drive_.resolve(dos_folder + (pattern == "*" ? "*.*" : as_cp437(pattern)), true);
        std::vector<std::string> found;
        // Only a folder that resolves to an existing one is listed; otherwise `found` stays empty.
        if (where.result == pc::dosnames::Resolved::kExisting) {
            for (const pc::dosnames::DirEntry& e : drive_.names().list(where.host_dir)) {
                // Folders, special entries and names the pattern does not match are skipped.
                if (e.directory || e.special || !pc::dosnames::match_pattern(where.leaf, e.dos)) continue;
                if (pattern == "*" && !is_picture_name(e.dos)) continue;
                found.push_back(e.dos);
            }
        }
        // On the command line a pattern with no match fails; from a list it still goes over as the
        // viewer's pattern.
        if (found.empty() && typed) return nothing_matches(word);
        named_ = true;
        if (!prefix_.empty()) {
            // Behind a folder word the viewer would look for the names in that folder: each
            // match goes over as the path from there.
            for (const pc::dosnames::DirEntry& e : drive_.names().list(where.host_dir)) {
                if (e.directory || e.special || !pc::dosnames::match_pattern(where.leaf, e.dos)) continue;
                if (pattern == "*" && !is_picture_name(e.dos)) continue;
                // A host_dir of "." is the current folder, so the entry's host name is used alone,
                // without a "./" in front.
                if (!add_behind_prefix(where.host_dir == "." ? e.host : where.host_dir + "/" + e.host)) return false;
            }
            return true;
        }
        // "*" expands into the matching picture names, since the viewer would read "*.*" as every
        // file; any other pattern goes over as a pattern behind the folder's DOS path.
        if (pattern == "*") {
            for (const std::string& name : found) out_.push_back(dos_folder + name);
        } else {
            out_.push_back(dos_folder + as_cp437(pattern));
        }
        return true;
    }

    // An existing file after a folder word: its DOS path from that folder.
    bool add_behind_prefix(const std::string& path) {
        named_ = true;
        const size_t slash = path.rfind('/');
        // The same split into parent and leaf as in other_spellings.
        const std::string parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
        const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
        const std::string folder = real_folder(parent);
        std::string relative;
        // The file's real folder is spelt relative to the prefix folder by climbing to their
        // shared ancestor, as other_spellings does from the current folder.
        if (!folder.empty()) {
            const std::vector<std::string> from = components(prefix_), to = components(folder);
            size_t common = 0;
            while (common < from.size() && common < to.size() && from[common] == to[common]) ++common;
            for (size_t i = common; i < from.size(); ++i) relative += "../";
            for (size_t i = common; i < to.size(); ++i) relative += to[i] + "/";
        }
        std::string dos;
        // The drive is asked for the DOS path of that relative spelling with prefix_ passed along;
        // an unresolvable folder or a refused name gives the same error.
        if (folder.empty() || !drive_.dos_path(relative + leaf, dos, prefix_)) {
            error_ = "cannot give \"" + path + "\" a DOS name";
            return false;
        }
        const size_t leaf_at = dos.rfind('\\');
        // A dotless leaf gets '.', as in existing_path, so that the viewer adds no extension.
        if (dos.find('.', leaf_at == std::string::npos ? 0 : leaf_at + 1) == std::string::npos) dos += '.';
        // The viewer joins the folder word and the name, so their lengths together must fit: a
        // 20-character prefix and a 44-character name make 64, which is over 63 and fails.
        if (prefix_size_ + dos.size() > kNameRoom) {
            error_ = "\"" + path + "\" lies too far from the folder named before it for the viewer's " +
                     std::to_string(kNameRoom) + "-character names";
            return false;
        }
        out_.push_back(dos);
        return true;
    }

    bool nothing_matches(const std::string& word) {
        error_ = "no picture matches \"" + word + "\"";
        return false;
    }

    pc::HostDrive& drive_;
    std::vector<std::string>& out_;
    std::string& error_;
    bool named_ = false;       // a picture name has been handed over: folder words are names now
    size_t words_seen_ = 0;    // every word, from the command line and its lists
    std::string prefix_;       // the real host folder of the folder word before the names
    size_t prefix_size_ = 0;   // the length of its DOS path
};

}  // namespace

// Maps one word for display or logging: with no drive given it uses one of its own, it sets no
// room limit, and on any failure falls back to the word's CP437 bytes.
std::string dos_word(const std::string& word, pc::HostDrive* drive) {
    pc::HostDrive own;
    pc::HostDrive& d = drive ? *drive : own;
    std::string dos, error;
    if (!word.empty() && host_present(word)) {
        const bool folder = is_folder(word);
        if (existing_path(d, word, folder, std::string::npos, dos, error)) return dos;
    } else if (word.size() > 1 && word[0] == '@' && host_present(word.substr(1))) {
        if (existing_path(d, word.substr(1), false, std::string::npos, dos, error)) return "@" + dos;
    } else if (has_wildcards(word)) {
        const size_t slash = word.rfind('/');
        if (slash != std::string::npos && !has_wildcards(word.substr(0, slash)) && is_folder(word.substr(0, slash + 1)) &&
            existing_path(d, word.substr(0, slash + 1), true, std::string::npos, dos, error))
            return dos + as_cp437(word.substr(slash + 1));
    }
    return as_cp437(word);
}

bool parse_command_line(const std::vector<std::string>& args, LaunchOptions& options, std::string& error,
                        pc::HostDrive* drive) {
    // Starts from defaults, so nothing set by an earlier call survives.
    options = LaunchOptions{};
    pc::HostDrive own;
    WordReader words(drive ? *drive : own, options.words, error);
    // A thumbnail's two names are host paths, the second one of a file that need not exist yet:
    // neither is read as the viewer's words.
    bool thumbnail = false;
    // A first pass, because --thumbnail anywhere turns every word not starting with "--" into one
    // of its file names, including words that come before it.
    for (const std::string& arg : args) thumbnail = thumbnail || starts_with(arg, "--thumbnail=");
    std::vector<std::string> files;
    for (const std::string& arg : args) {
        if (!starts_with(arg, "--") && thumbnail) {
            files.push_back(arg);
            continue;
        }
        if (!starts_with(arg, "--")) {
            if (!words.add(arg, true, 0)) return false;
            continue;
        }
        // Split at the first '='; an option given without a value, such as "--scale", matches none
        // of the valued branches and is reported as unknown.
        const size_t eq = arg.find('=');
        const std::string name = arg.substr(0, eq);
        const bool has_value = eq != std::string::npos;
        const std::string value = has_value ? arg.substr(eq + 1) : std::string();
        if (name == "--machine" && has_value) {
            // An unknown machine is refused with the list of every known profile name, joined by
            // commas.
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
            if (!parse_key_script(value, options.keys, error)) return false;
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
            // parse_int allows up to 9999, so the 256 limit is checked here.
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
        } else if (name == "--thumbnail" && has_value) {
            if (!parse_int(value, options.thumbnail) || options.thumbnail < 1 || options.thumbnail > 4096) {
                error = "--thumbnail takes a size from 1 to 4096 pixels, not \"" + value + "\"";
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
            error = "unknown option " + arg + " (see --help)";
            return false;
        }
    }
    // With --help or --version, the thumbnail names are not checked.
    if (thumbnail && !options.help && !options.version) {
        if (files.size() != 2) {
            error = "--thumbnail=SIZE takes two names: the picture and the PNG to write";
            return false;
        }
        struct stat st{};
        // The input must be an existing, readable regular file; the output name is not checked
        // here, since it need not exist yet.
        if (::stat(files[0].c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(files[0].c_str(), R_OK) != 0) {
            // stat is repeated only to add "(not a file)" when the path exists but is not a
            // regular file.
            error = "cannot read the picture " + files[0] + (::stat(files[0].c_str(), &st) == 0 && !S_ISREG(st.st_mode) ? " (not a file)" : "");
            return false;
        }
        options.thumbnail_input = files[0];
        options.thumbnail_output = files[1];
        // The viewer goes on to its end after the one picture, without waiting for a key.
        options.words.push_back("/k");
        // The picture goes through the reader like a typed word, after "/k", since viewer options
        // come before the first picture name.
        if (!words.add(files[0], true, 0)) return false;
    }
    return true;
}

std::string usage_text() {
    // One line, which scripts may read.
    std::string names;
    // Each profile name is preceded by a space, so the list follows "Machines:" directly.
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
           "  tavro 'pics/*'            every picture in pics (a quoted wildcard that\n"
           "                            matches nothing is an error)\n"
           "  tavro @list.txt           the names in a list file, one a line, as ls or\n"
           "                            find write them\n"
           "  tavro --display=none --export=png /k *.gif\n"
           "                            every GIF here as a PNG in png/, as shown\n"
           "\n"
           "A word naming an existing file is that file, whatever it looks like;\n"
           "other words are the viewer's options, ranges, wildcards and lists.\n"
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
           "                        can restore it, and stays when no trash can take it)\n"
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
           "  --thumbnail=SIZE INPUT OUTPUT\n"
           "                        write the picture INPUT as the machine shows it,\n"
           "                        scaled down to at most SIZE pixels on its longer\n"
           "                        side, as the PNG file OUTPUT (for file managers'\n"
           "                        thumbnails; INPUT is only read; a picture that\n"
           "                        cannot be shown leaves no OUTPUT, exit code 1)\n"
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
           "Exit code: 0 done, 1 an error message or the help screen, 2 a launcher error,\n"
           "3 a file asked for not written (W, export, snapshot) or a delete refused,\n"
           "128+N ended by signal N (--jobs).\n"
           "\n"
           "Machines:" + names + "\n";
}

}  // namespace host
