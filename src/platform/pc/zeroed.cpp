#include "platform/pc/zeroed.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace pc::zeroed {

namespace {

// Below this a block is an ordinary heap block: a mapping of its own would cost more than the
// zeros. Above it the block is a private anonymous mapping, which the kernel fills with zero pages
// as they are first touched.
constexpr size_t kMapAtLeast = 64 * 1024;

bool mapped(size_t bytes) { return bytes >= kMapAtLeast; }

}  // namespace

void* take(size_t bytes) {
    if (!mapped(bytes)) {
        void* block = std::calloc(1, bytes);
        if (!block) throw std::bad_alloc();
        return block;
    }
    void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
    return block;
}

void give_back(void* block, size_t bytes) {
    if (mapped(bytes)) {
        ::munmap(block, bytes);
    } else {
        std::free(block);
    }
}

void clear(void* block, size_t bytes, size_t written) {
    // Dropping the pages of a private anonymous mapping makes them read as zeros again, and only
    // the pages touched afterwards are faulted back in.
    if (mapped(bytes)) {
        constexpr size_t kPage = 4096;
        written = (written + kPage - 1) / kPage * kPage;
        if (written >= bytes) {
            std::memset(block, 0, bytes);
            return;
        }
        std::memset(block, 0, written);
        if (::madvise(static_cast<uint8_t*>(block) + written, bytes - written, MADV_DONTNEED) == 0) return;
        std::memset(static_cast<uint8_t*>(block) + written, 0, bytes - written);
        return;
    }
    std::memset(block, 0, bytes);
}

}  // namespace pc::zeroed
