// Feeds any byte stream to the terminal key decoder, cut into reads the way a terminal's bytes
// arrive, with the escape timeout in between. Whatever arrives: no crash, no hang, no more keys
// than bytes, and never more held back than the longest sequence the decoder waits for.
//
// Layout: a control byte, then bytes: the control byte's low 6 bits give the length of the next
// read (0 is the escape timeout instead of a read); repeated to the end.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "host/frontends/terminal/terminal_keys.h"

namespace {

// The decoder gives up on a sequence once it is this long (see terminal_keys.cpp).
constexpr size_t kLongestHeld = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    host::TerminalKeyDecoder decoder;
    std::vector<host::PcKey> keys;
    size_t bytes = 0;
    size_t at = 0;
    while (at < size) {
        const size_t length = data[at++] & 0x3F;
        if (length == 0) {
            decoder.timeout(keys);
            if (decoder.holding()) std::abort();
        } else {
            const size_t n = length < size - at ? length : size - at;
            decoder.feed(std::string_view(reinterpret_cast<const char*>(data + at), n), keys);
            at += n;
            bytes += n;
        }
        // What is held back is one unfinished sequence, and what came out came from bytes.
        if (decoder.held_bytes() > kLongestHeld) std::abort();
        if (keys.size() > bytes) std::abort();
    }
    decoder.timeout(keys);
    if (decoder.holding() || keys.size() > bytes) std::abort();
    return 0;
}
