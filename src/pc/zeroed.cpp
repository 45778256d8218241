#include "pc/zeroed.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace pc::zeroed {

namespace {

// Below this a block is an ordinary heap block: a mapping of its own would cost more than the
// zeros. Above it the block is a private anonymous mapping, which the kernel fills with zero pages
// as they are first touched.
constexpr size_t kMapAtLeast = 64 * 1024;

bool mapped(size_t bytes) { return bytes >= kMapAtLeast; }

// Drops whole pages of a private anonymous mapping, which then read as zeros; false where that
// cannot be done. Emscripten's madvise takes the advice and ignores it, reporting success.
bool drop_pages(void* first, size_t bytes) {
#if defined(__EMSCRIPTEN__)
    (void)first;
    (void)bytes;
    return false;
#else
    return ::madvise(first, bytes, MADV_DONTNEED) == 0;
#endif
}

// Mappings given back are kept for the next block of the same size instead of being unmapped:
// a machine's memories are given back as a run ends, and unmapping them then cost more than the
// rest of the run's end together (the kernel takes them down with the process for much less).
// A machine made afterwards in the same process takes them again, cleared.
struct Kept {
    void* block = nullptr;
    size_t bytes = 0;
};
constexpr size_t kKeptMappings = 4;
constexpr size_t kKeptBytesAtMost = 16 * 1024 * 1024;
Kept kept[kKeptMappings];
// Held only for a look through the four entries: a spin flag, which needs nothing of the C
// library (a mutex's calls would be bound, at some cost, in every run).
std::atomic_flag kept_busy = ATOMIC_FLAG_INIT;

struct HoldKept {
    HoldKept() {
        while (kept_busy.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~HoldKept() { kept_busy.clear(std::memory_order_release); }
};

void* take_kept(size_t bytes) {
    HoldKept hold;
    for (Kept& k : kept) {
        if (k.block != nullptr && k.bytes == bytes) return std::exchange(k.block, nullptr);
    }
    return nullptr;
}

bool keep(void* block, size_t bytes) {
    if (bytes > kKeptBytesAtMost) return false;
    HoldKept hold;
    for (Kept& k : kept) {
        if (k.block == nullptr) {
            k = Kept{block, bytes};
            return true;
        }
    }
    return false;
}

}  // namespace

void* take(size_t bytes) {
    if (!mapped(bytes)) {
        void* block = std::calloc(1, bytes);
        if (!block) throw std::bad_alloc();
        return block;
    }
    if (void* block = take_kept(bytes)) {
        clear_from(block, bytes, 0);
        return block;
    }
    void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
    return block;
}

void give_back(void* block, size_t bytes) {
    if (mapped(bytes)) {
        if (!keep(block, bytes)) ::munmap(block, bytes);
    } else {
        std::free(block);
    }
}

void clear(void* block, size_t bytes, size_t written) {
    written = std::min(written, bytes);
    std::memset(block, 0, written);
    clear_from(block, bytes, written);
}

void clear_from(void* block, size_t bytes, size_t from) {
    if (from >= bytes) return;
    uint8_t* const bytes_of = static_cast<uint8_t*>(block);
    // Dropping the pages of a private anonymous mapping makes them read as zeros again, and only
    // the pages touched afterwards are faulted back in. The part of a page before them is written.
    if (mapped(bytes)) {
        constexpr size_t kPage = 4096;
        const size_t whole = std::min((from + kPage - 1) / kPage * kPage, bytes);
        std::memset(bytes_of + from, 0, whole - from);
        if (whole == bytes) return;
        if (drop_pages(bytes_of + whole, bytes - whole)) return;
        std::memset(bytes_of + whole, 0, bytes - whole);
        return;
    }
    std::memset(bytes_of + from, 0, bytes - from);
}

}  // namespace pc::zeroed
