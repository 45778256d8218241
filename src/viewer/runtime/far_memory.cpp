// Far blocks: the program asks DOS once where free memory starts, then walks and edits the
// memory control block chain itself. A block is named by its data segment; its header is the
// paragraph before. Taking a block writes the PSP segment as owner; releasing writes owner 0 and
// merges free neighbours, so the chain never keeps two adjacent free blocks after a release.
#include "viewer/runtime/far_memory.h"

#include <algorithm>
#include <cstring>

#include "viewer/program.h"
#include "viewer/services.h"
#include "pc/dos/dos.h"

namespace tavro {

namespace {

constexpr uint8_t kTypeMore = 0x4D;  // 'M'
constexpr uint8_t kTypeLast = 0x5A;  // 'Z'
constexpr uint16_t kArenaProbeParagraphs = 800;
// A header this high would put its block in display memory: a broken chain.
constexpr uint32_t kChainLimit = pc::MemoryBus::kRamEnd >> 4;

struct Header {
    uint8_t type = 0;
    uint16_t owner = 0;
    uint16_t size = 0;
};

Header read_header(Program& p, uint16_t segment) {
    Header h;
    h.type = p.pc.peek8(segment, 0);
    h.owner = p.pc.peek16(segment, 1);
    h.size = p.pc.peek16(segment, 3);
    return h;
}

void write_header(Program& p, uint16_t segment, const Header& h) {
    p.pc.poke8(segment, 0, h.type);
    p.pc.poke16(segment, 1, h.owner);
    p.pc.poke16(segment, 3, h.size);
}

bool valid_type(uint8_t type) { return type == kTypeMore || type == kTypeLast; }

// Segment of the header after the block at `segment`, or 0 when the chain ends there.
uint16_t following(const Header& h, uint16_t segment) {
    if (h.type != kTypeMore) return 0;
    const uint32_t next = uint32_t{segment} + 1 + h.size;
    return next < kChainLimit ? static_cast<uint16_t>(next) : 0;
}

bool find_arena(Program& p) {
    if (p.far.arena_start != 0) return true;
    pc::DosResult r = p.pc.dos().allocate_48(kArenaProbeParagraphs);
    if (!r.ok) return false;
    p.far.arena_start = static_cast<uint16_t>(r.value - 1);
    p.far.high_water = p.far.arena_start;
    p.pc.dos().free_49(r.value);
    return true;
}

// First free block of at least n paragraphs, from the arena start; 0 when none.
uint16_t first_fit(Program& p, uint16_t n) {
    uint16_t segment = p.far.arena_start;
    while (segment != 0) {
        const Header h = read_header(p, segment);
        if (!valid_type(h.type)) return 0;
        if (h.owner == 0 && h.size >= n) return segment;
        segment = following(h, segment);
    }
    return 0;
}

// Gives the first n paragraphs of the free block at `header` to the program.
uint16_t take(Program& p, uint16_t header, uint16_t n) {
    Header h = read_header(p, header);
    if (h.size > n) {
        const Header tail{h.type, 0, static_cast<uint16_t>(h.size - n - 1)};
        write_header(p, static_cast<uint16_t>(header + 1 + n), tail);
        h.type = kTypeMore;
    }
    h.owner = p.seg.psp;
    h.size = n;
    write_header(p, header, h);
    return static_cast<uint16_t>(header + 1);
}

[[noreturn]] void overflow_exit(Program& p, const char* first_text, uint16_t paragraphs) {
    restore_display(p);
    print_string(p, first_text);
    print_unsigned(p, static_cast<uint16_t>((uint32_t{paragraphs} + 63) / 64));
    print_string(p, "k requested,  ");
    print_unsigned(p, static_cast<uint16_t>(largest_far_free(p) / 64));
    print_string(p, "k free\r\n\r\n");
    exit_program(p, 1);
}

}  // namespace

uint16_t far_alloc(Program& p, uint16_t n) {
    if (!find_arena(p)) return 0;
    p.pc.disable_interrupts();
    const uint16_t header = first_fit(p, n);
    uint16_t result = 0;
    if (header != 0) {
        result = take(p, header, n);
        const uint32_t end = uint32_t{result} + n;
        if (end > p.far.high_water) p.far.high_water = static_cast<uint16_t>(std::min<uint32_t>(end, 0xFFFF));
    }
    p.pc.enable_interrupts();
    return result;
}

uint16_t far_alloc_or_exit(Program& p, uint16_t n) {
    const uint16_t segment = far_alloc(p, n);
    if (segment == 0) overflow_exit(p, "External Memory allocation overflow, ", n);
    return segment;
}

static uint16_t paragraphs_for(uint16_t bytes) {
    return bytes >= 0xFFF1 ? 0x1000 : static_cast<uint16_t>((bytes + 15u) / 16u);
}

uint16_t far_alloc_bytes(Program& p, uint16_t bytes) { return far_alloc(p, paragraphs_for(bytes)); }
uint16_t far_alloc_bytes_or_exit(Program& p, uint16_t bytes) {
    return far_alloc_or_exit(p, paragraphs_for(bytes));
}

uint16_t largest_far_free(Program& p) {
    uint16_t largest = 0;
    uint16_t segment = p.far.arena_start;
    p.pc.disable_interrupts();
    while (segment != 0) {
        Header h = read_header(p, segment);
        if (!valid_type(h.type)) break;
        if (h.owner == 0) {
            bool merged = false;
            for (uint16_t next = following(h, segment); next != 0; next = following(h, segment)) {
                const Header n = read_header(p, next);
                if (n.owner != 0 || !valid_type(n.type)) break;
                h.size = static_cast<uint16_t>(h.size + n.size + 1);
                h.type = n.type;
                merged = true;
            }
            if (merged) write_header(p, segment, h);
            largest = std::max(largest, h.size);
        }
        segment = following(h, segment);
    }
    p.pc.enable_interrupts();
    return largest;
}

uint16_t far_free(Program& p, uint16_t segment) {
    p.pc.poke16(static_cast<uint16_t>(segment - 1), 1, 0);
    return largest_far_free(p);
}

void far_free_and_clear(Program& p, uint16_t& variable) {
    if (variable == 0) return;
    if (variable != 0xFFFF) far_free(p, variable);
    variable = 0;
}

uint16_t far_realloc(Program& p, uint16_t segment, uint16_t n) {
    if (segment == 0) return 0;
    const uint16_t old_size = read_header(p, static_cast<uint16_t>(segment - 1)).size;
    far_free(p, segment);
    if (n == 0) n = old_size;
    p.pc.disable_interrupts();
    const uint16_t header = first_fit(p, n);
    uint16_t result = 0;
    if (header != 0) {
        // The data is still in place after the release; it moves before any header is written.
        // A first fit never starts above the old block where the two overlap, so copying from
        // low to high addresses is safe.
        copy_paragraphs(p, segment, static_cast<uint16_t>(header + 1), std::min(old_size, n));
        result = take(p, header, n);
    }
    p.pc.enable_interrupts();
    return result;
}

uint16_t far_realloc_or_exit(Program& p, uint16_t segment, uint16_t n) {
    if (segment == 0) return 0;
    const uint16_t moved = far_realloc(p, segment, n);
    if (moved == 0) overflow_exit(p, "External Memory reallocation overflow, ", n);
    return moved;
}

uint16_t far_compact(Program& p, uint16_t segment) {
    return segment == 0 ? 0 : far_realloc_or_exit(p, segment, 0);
}

void copy_paragraphs(Program& p, uint16_t from, uint16_t to, uint16_t paragraphs) {
    if (from == to || paragraphs == 0) return;
    const uint32_t source = pc::MemoryBus::linear(from, 0);
    const uint32_t destination = pc::MemoryBus::linear(to, 0);
    const uint32_t bytes = uint32_t{paragraphs} * 16;
    uint8_t* s = p.pc.bus().ram(source, bytes);
    uint8_t* d = p.pc.bus().ram(destination, bytes);
    if (s != nullptr && d != nullptr && (destination < source || destination >= source + bytes)) {
        std::memmove(d, s, bytes);
        return;
    }
    // Display memory, or a destination above an overlapping source: byte by byte, upward.
    for (uint32_t i = 0; i < bytes; ++i) p.pc.bus().write8(destination + i, p.pc.bus().read8(source + i));
}

void copy_far_to_near(Program& p, uint16_t segment, uint16_t offset, uint16_t near_destination, uint16_t count) {
    uint8_t* near = p.near_ptr(0, 0x10000);
    uint8_t* far = uint32_t{offset} + count <= 0x10000 ? p.pc.bus().ram(pc::MemoryBus::linear(segment, offset), count)
                                                      : nullptr;
    if (far != nullptr && uint32_t{near_destination} + count <= 0x10000) {
        std::memmove(near + near_destination, far, count);
        return;
    }
    if (uint32_t{near_destination} + count <= 0x10000) {
        // Display memory, or memory the bus does not hand out: one string move.
        p.pc.peek_block(segment, offset, near + near_destination, count);
        return;
    }
    for (uint16_t i = 0; i < count; ++i) {
        near[static_cast<uint16_t>(near_destination + i)] = p.pc.peek8(segment, static_cast<uint16_t>(offset + i));
    }
}

void copy_near_to_far(Program& p, uint16_t segment, uint16_t offset, uint16_t near_source, uint16_t count) {
    uint8_t* near = p.near_ptr(0, 0x10000);
    uint8_t* far = uint32_t{offset} + count <= 0x10000 ? p.pc.bus().ram(pc::MemoryBus::linear(segment, offset), count)
                                                      : nullptr;
    if (far != nullptr && uint32_t{near_source} + count <= 0x10000) {
        std::memmove(far, near + near_source, count);
        return;
    }
    if (uint32_t{near_source} + count <= 0x10000) {
        p.pc.poke_block(segment, offset, near + near_source, count);
        return;
    }
    for (uint16_t i = 0; i < count; ++i) {
        p.pc.poke8(segment, static_cast<uint16_t>(offset + i), near[static_cast<uint16_t>(near_source + i)]);
    }
}

uint8_t* far_ptr(Program& p, uint16_t segment, uint32_t offset, uint32_t length) {
    if (segment == 0 || segment == 0xFFFF) return nullptr;
    const Header h = read_header(p, static_cast<uint16_t>(segment - 1));
    if (!valid_type(h.type)) return nullptr;
    if (uint64_t{offset} + length > uint64_t{h.size} * 16) return nullptr;
    return p.pc.bus().ram(pc::MemoryBus::linear(segment, 0) + offset, length);
}

}  // namespace tavro
