// The Linux command: host options, the DOS command tail, the machine, a frontend, the exit code.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/output/export.h"
#include "pc/machine.h"

namespace host {

// The DOS program the launcher runs: how large its image is, and its entry point, which is
// handed the machine and the PSP segment DOS built for it and leaves only through DOS 4Ch.
struct ProgramImage {
    uint16_t image_paragraphs = 0;
    std::function<void(pc::Machine&, uint16_t psp)> entry;
    const char* version_line = "";
    // What the program's '@' list files can carry. It reads a list file whole into the near
    // memory it keeps back for that (about 5 KB), and packs every word it is given into one store
    // of the rest (10,227 bytes with a short command tail, each word taking its length plus one).
    // Both are taken a little short of what the program has, so that a command tail of any length
    // leaves room.
    size_t list_file_bytes = 4096;
    size_t word_store_bytes = 10100;
    // What the words may take on a machine and still leave the program the memory to show them
    // (each its length plus three: its store bytes and its place in the list of words; see
    // host::word_cost). Unset, only the store counts. More names go over in batches.
    std::function<size_t(const std::string& machine)> name_bytes_for;
    // Draws the picture on the screen piece by piece for --export; unset, nothing is exported.
    PicturePieces picture_pieces;
};

// The program's words as its DOS command tail. Words that fit the tail (126 characters, 30
// words) go there; otherwise they are written to list files in a new private folder (mode 0700)
// and the tail names those files ("@C:\TMP\TAVRO-...\1 ..."), which the program reads as its
// own command words. The folder goes when the object does.
class CommandTail {
public:
    CommandTail() = default;
    ~CommandTail();
    CommandTail(const CommandTail&) = delete;
    CommandTail& operator=(const CommandTail&) = delete;

    // False with a one-line reason when the words cannot be handed over: more than the program's
    // word store holds (the reason says how many fit), or no list folder could be written.
    // The list folder is named by its DOS path through `drive` (a fresh one when null).
    bool make(const std::vector<std::string>& words, const ProgramImage& image, std::string& error,
              pc::HostDrive* drive = nullptr);
    const std::string& tail() const { return tail_; }
    // The host folder of the list files; empty when the tail holds the words.
    const std::string& folder() const { return folder_; }
    // From here on SIGINT, SIGTERM and SIGHUP remove the list folder too, then go on to the
    // handlers that were there before.
    void protect();
    // Removes the list folder now (also done at destruction).
    void remove();

private:
    std::string tail_;
    std::string folder_;
    std::vector<std::string> files_;
};

// Runs the program as `argv` asks; returns the process exit code (the program's, or 2 for the
// launcher's own errors).
int run(int argc, char** argv, const ProgramImage& image);

}  // namespace host
