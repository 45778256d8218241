// The host boundary's invariant over random folders, words and keys (see host_boundary.h): only
// what the user named changes, only when asked, and nothing is lost.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host_boundary.h"
#include "scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string scratch = tavro_fuzz::scratch_folder("boundary");
    const std::string broken = tavro_fuzz::check_host_boundary(data, size, scratch);
    if (!broken.empty()) {
        std::fprintf(stderr, "host boundary: %s\n", broken.c_str());
        std::abort();
    }
    return 0;
}
