// Feeds any command line to the launcher's word handling: host options, the DOS form of each
// word and the command tail they make. Whatever the words: no crash, and a command line that is
// accepted makes a tail DOS can hold.
//
// Layout: the words, separated by NUL bytes (at most 64 words).
//
// Accepted words go through CommandTail::make: the tail it makes fits DOS's 126 characters, and
// every list file it writes fits what the program reads of one.
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/launcher.h"
#include "host/host_options.h"
#include "scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args;
    std::string word;
    for (size_t i = 0; i < size && args.size() < 64; ++i) {
        if (data[i] == 0) {
            args.push_back(word);
            word.clear();
        } else {
            word += static_cast<char>(data[i]);
        }
    }
    if (args.size() < 64) args.push_back(word);

    for (const std::string& w : args) host::dos_word(w);
    host::LaunchOptions options;
    std::string error;
    if (!host::parse_command_line(args, options, error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    static const host::ProgramImage image;  // the program's list limits
    // List folders go under the fuzzer's own scratch folder, so a crash leaves none in /tmp.
    static const bool in_scratch = ::setenv("TMPDIR", tavro_fuzz::scratch_folder("launcher").c_str(), 1) == 0;
    (void)in_scratch;
    host::CommandTail tail;
    if (tail.make(options.words, image, error)) {
        // The program reads the tail by its length byte, so any byte may stand in it.
        if (tail.tail().size() > host::kMaxTail) std::abort();
        if (!tail.folder().empty()) {
            for (int i = 1;; ++i) {
                struct stat st {};
                if (::stat((tail.folder() + "/" + std::to_string(i)).c_str(), &st) != 0) break;
                if (static_cast<size_t>(st.st_size) > image.list_file_bytes) std::abort();
            }
        }
    } else if (error.empty()) {
        std::abort();
    }
    return 0;
}
