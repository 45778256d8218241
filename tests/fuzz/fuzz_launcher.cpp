// Feeds any command line to the launcher's word handling: host options, the DOS form of each
// word and the command tail they make. Whatever the words: no crash, and a command line that is
// accepted makes a tail DOS can hold.
//
// Layout: the words, separated by NUL bytes (at most 64 words).
//
// What it calls: host::parse_command_line(args, options, error) and host::dos_word(word), and
// checks LaunchOptions::tail against host::kMaxTail.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/host/options.h"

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
    if (host::parse_command_line(args, options, error)) {
        // The program reads the tail by its length byte, so any byte may stand in it.
        if (options.tail.size() > host::kMaxTail) std::abort();
    } else if (error.empty()) {
        std::abort();
    }
    return 0;
}
