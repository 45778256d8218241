// Whole collections: the program holds only so many names, and ends at the first picture it
// cannot show. The launcher hands the names over in batches that fit, starts the next batch when
// the program has moved past the last picture of one, and, when asked, runs it again after a
// picture it could not show. It also tells which host file a message of the program means.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "host/frontends/frontend.h"
#include "pc/machine.h"

namespace host {

// Writes all of `text` to the descriptor (a pipe or terminal may take it in parts); gives up
// quietly when it is closed.
void say(int fd, const std::string& text);

// One word handed to the program, as the launcher got it and as the program gets it.
struct NameItem {
    std::string word;   // the DOS word
    std::string host;   // the host entry it names (a file, or a link to one gone), else the word itself
    bool file = false;  // it names an existing host file, which is (device, inode)
    dev_t device = 0;
    ino_t inode = 0;
};

// What a batch costs the program: every word its length plus one in the word store and two in
// the list of words, the program's own word 0 included.
size_t word_cost(const std::string& word);

// What a batch may cost: its words in the program's store (each its length plus one, word 0
// included), and its words in the memory left for viewing (word_cost each).
struct BatchLimits {
    size_t store_bytes = SIZE_MAX;
    size_t view_bytes = SIZE_MAX;
};

// The words before the first picture name (options and folder words, which the program reads
// before the names and which every batch repeats) and the names; `loops` is set when one of the
// leading options is /l.
void split_words(const std::vector<std::string>& words, std::vector<std::string>& head, std::vector<std::string>& names,
                 bool& loops);

// The end of the batch that starts at `begin`: as many names as fit the limits with `head`
// (always at least one, so that a name too long for any batch gets the program's own message).
size_t batch_end(const std::vector<std::string>& head, const std::vector<NameItem>& names, size_t begin,
                 const BatchLimits& limits);

// How a run of the program ended, as the launcher tells it.
enum class RunEnd {
    kPastLast,       // it moved past the last picture of its names (exit 0, not by ESC)
    kEscape,         // ESC, a close, or nothing to show
    kPictureFailed,  // it ended on a picture it could not show (exit 1 with its message)
    kOther,          // any other end: its exit code stands
};

// The failure messages the program writes when it ends on a picture, and the reason for each.
struct PictureFailure {
    bool found = false;
    bool opened = false;      // the file was opened (load or mode failure), else it could not be
    std::string dos_name;     // the name the message quotes (empty when it quotes none)
    std::string reason;       // the program's words, without the name
};
PictureFailure find_picture_failure(const std::string& program_output);

struct CollectionOptions {
    bool keep_going = false;
    BatchLimits limits;
    std::function<void(const std::string& host_path)> opened;  // also hears each file opened for reading
    // The host path of the file a name of the program's names (`word`, after the folder words
    // `prefix` before the names); empty when it names none.
    std::function<std::string(const std::string& prefix, const std::string& word)> host_path_of;
    size_t* failed_writes = nullptr;  // counts the writes the program reported as failed
    std::string* held = nullptr;  // the launcher's lines go here instead of standard error (a terminal shows the screen)
};

// Runs the program over the names: `run_once` starts it with the given words and returns its
// exit code. Returns the exit code of the whole run.
int run_collection(pc::Machine& machine, Frontend& frontend, const std::vector<std::string>& words,
                   const CollectionOptions& options,
                   const std::function<int(const std::vector<std::string>&)>& run_once);

}  // namespace host
