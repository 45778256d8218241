// The near heap: blocks in the data segment between the zero-initialised statics and the stack.
//
// Every block is a four-byte header (next, size) followed by its payload. A block in use carries
// its own header address in `next`; free blocks form a list sorted by address, so a release can
// merge with both neighbours in one walk, and a free block that reaches the break is handed back
// to the break. Allocation is first fit; the break grows towards the stack only when no free
// block fits, and always leaves the stack reserve between itself and the stack position.
#include "viewer/runtime/near_heap.h"

#include <algorithm>
#include <cstring>

#include "viewer/program.h"
#include "viewer/services.h"
#include "pc/dos/dos.h"
#include "viewer/runtime/segments.h"

namespace tavro {

namespace {

constexpr uint16_t kHeaderBytes = 4;
constexpr uint32_t kLargestGrowth = 0xFD00;

uint16_t next_of(Program& p, uint16_t header) { return p.near_ref<uint16_t>(header); }
uint16_t size_of(Program& p, uint16_t header) { return p.near_ref<uint16_t>(static_cast<uint16_t>(header + 2)); }
void set_next(Program& p, uint16_t header, uint16_t next) { p.near_ref<uint16_t>(header) = next; }
void set_size(Program& p, uint16_t header, uint16_t size) {
    p.near_ref<uint16_t>(static_cast<uint16_t>(header + 2)) = size;
}
uint32_t end_of(Program& p, uint16_t header) { return uint32_t{header} + kHeaderBytes + size_of(p, header); }

// The list head is not a block: predecessor 0 stands for it.
void link_after(Program& p, uint16_t predecessor, uint16_t next) {
    if (predecessor == 0) {
        p.heap.free_head = next;
    } else {
        set_next(p, predecessor, next);
    }
}

uint32_t round_even(uint32_t n) { return (n + 1) & ~uint32_t{1}; }

// The stack position as a 32-bit value: 0 stands for the top of a full 64 KB segment.
uint32_t stack_position(const Program& p) {
    return p.seg.stack_pointer == 0 ? 0x10000u : p.seg.stack_pointer;
}

// First free block of at least n bytes and its predecessor (0 = list head).
uint16_t first_fit(Program& p, uint32_t n, uint16_t& predecessor) {
    predecessor = 0;
    for (uint16_t block = p.heap.free_head; block != 0; block = next_of(p, block)) {
        if (size_of(p, block) >= n) return block;
        predecessor = block;
    }
    return 0;
}

uint8_t* segment_bytes(Program& p) { return p.near_ptr(0, 0x10000); }

}  // namespace

uint16_t grow_break(Program& p, uint16_t n) {
    const uint32_t bytes = round_even(n);
    if (bytes > kLargestGrowth) return 0;
    const uint32_t room = stack_position(p) > p.heap.heap_break ? stack_position(p) - p.heap.heap_break : 0;
    if (bytes + kStackReserve > room) return 0;
    const uint16_t old_break = p.heap.heap_break;
    p.heap.heap_break = static_cast<uint16_t>(old_break + bytes);
    return old_break;
}

bool near_block_bytes(Program& p, uint16_t pointer, uint16_t& payload) {
    if (pointer < kHeaderBytes) return false;
    const uint16_t header = static_cast<uint16_t>(pointer - kHeaderBytes);
    if (next_of(p, header) != header) return false;
    payload = size_of(p, header);
    return true;
}

uint16_t near_alloc(Program& p, uint16_t request) {
    const uint32_t n = round_even(request);
    uint16_t predecessor = 0;
    uint16_t header = first_fit(p, n, predecessor);
    if (header != 0) {
        const uint16_t size = size_of(p, header);
        if (size >= n + kHeaderBytes) {
            const uint16_t rest = static_cast<uint16_t>(header + kHeaderBytes + n);
            set_next(p, rest, next_of(p, header));
            set_size(p, rest, static_cast<uint16_t>(size - n - kHeaderBytes));
            link_after(p, predecessor, rest);
            set_size(p, header, static_cast<uint16_t>(n));
        } else {
            link_after(p, predecessor, next_of(p, header));
        }
    } else {
        if (n + kHeaderBytes > 0xFFFF) return 0;
        header = grow_break(p, static_cast<uint16_t>(n + kHeaderBytes));
        if (header == 0) return 0;
        set_size(p, header, static_cast<uint16_t>(n));
    }
    set_next(p, header, header);
    return static_cast<uint16_t>(header + kHeaderBytes);
}

uint16_t near_alloc_or_exit(Program& p, uint16_t n) {
    const uint16_t block = near_alloc(p, n);
    if (block != 0) {
        fill_bytes(p, block, n, 0);
        return block;
    }
    restore_display(p);
    print_string(p, "Internal Memory allocation overflow, ");
    print_unsigned(p, n);
    print_string(p, " bytes requested,  ");
    print_unsigned(p, local_memory_free(p));
    print_string(p, " bytes free\r\n\r\n");
    exit_program(p, 1);
}

void free(Program& p, uint16_t pointer) {
    const uint16_t header = static_cast<uint16_t>(pointer - kHeaderBytes);
    if (next_of(p, header) != header) fatal_exit(p, {"Internal memory deallocation error in free()"});

    uint16_t before_predecessor = 0;
    uint16_t predecessor = 0;
    uint16_t successor = p.heap.free_head;
    while (successor != 0 && successor < header) {
        before_predecessor = predecessor;
        predecessor = successor;
        successor = next_of(p, successor);
    }
    if (successor == header) fatal_exit(p, {"Internal memory deallocation error in free()"});

    set_next(p, header, successor);
    link_after(p, predecessor, header);

    uint16_t current = header;
    uint16_t current_predecessor = predecessor;
    if (predecessor != 0 && end_of(p, predecessor) == header) {
        set_size(p, predecessor, static_cast<uint16_t>(size_of(p, predecessor) + kHeaderBytes + size_of(p, header)));
        set_next(p, predecessor, successor);
        current = predecessor;
        current_predecessor = before_predecessor;
    }
    if (successor != 0 && end_of(p, current) == successor) {
        set_size(p, current, static_cast<uint16_t>(size_of(p, current) + kHeaderBytes + size_of(p, successor)));
        set_next(p, current, next_of(p, successor));
    }
    if (end_of(p, current) == p.heap.heap_break) {
        p.heap.heap_break = current;
        link_after(p, current_predecessor, 0);
    }
}

void free_and_clear(Program& p, uint16_t& variable) {
    if (variable == 0) return;
    if (variable != 0xFFFF) free(p, variable);
    variable = 0;
}

uint16_t near_realloc(Program& p, uint16_t pointer, uint16_t request) {
    if (pointer == 0) return 0;
    const uint16_t header = static_cast<uint16_t>(pointer - kHeaderBytes);
    uint32_t n = request == 0 ? size_of(p, header) : round_even(request);
    free(p, pointer);
    // A release only rewrites headers, so the payload is still there to be moved; it must move
    // before the allocation writes any header into the place it goes to.
    uint16_t expected = pointer;
    uint16_t predecessor = 0;
    const uint16_t fit = first_fit(p, n, predecessor);
    if (fit != 0 && fit != header) {
        expected = static_cast<uint16_t>(fit + kHeaderBytes);
        move_bytes(p, pointer, expected, static_cast<uint16_t>(n));
    }
    if (n > 0xFFFF) return 0;
    const uint16_t moved = near_alloc(p, static_cast<uint16_t>(n));
    if (moved != 0 && moved != expected) move_bytes(p, expected, moved, static_cast<uint16_t>(n));
    return moved;
}

uint16_t near_compact(Program& p, uint16_t pointer) { return near_realloc(p, pointer, 0); }

uint16_t local_memory_free(Program& p) {
    const uint32_t gap = stack_position(p) > p.heap.heap_break ? stack_position(p) - p.heap.heap_break : 0;
    return gap > kStackReserve ? static_cast<uint16_t>(gap - kStackReserve) : 0;
}

void move_bytes(Program& p, uint16_t source, uint16_t destination, uint16_t count) {
    if (count == 0 || source == destination) return;
    uint8_t* base = segment_bytes(p);
    if (uint32_t{source} + count <= 0x10000 && uint32_t{destination} + count <= 0x10000) {
        std::memmove(base + destination, base + source, count);
        return;
    }
    // Offsets wrap inside the segment as they do in real mode.
    if (destination < source) {
        for (uint16_t i = 0; i < count; ++i) {
            base[static_cast<uint16_t>(destination + i)] = base[static_cast<uint16_t>(source + i)];
        }
    } else {
        for (uint16_t i = count; i-- > 0;) {
            base[static_cast<uint16_t>(destination + i)] = base[static_cast<uint16_t>(source + i)];
        }
    }
}

void fill_bytes(Program& p, uint16_t destination, uint16_t count, uint8_t value) {
    uint8_t* base = segment_bytes(p);
    // Offsets wrap inside the segment: the part past its end continues at offset 0.
    const uint32_t first = std::min<uint32_t>(count, 0x10000u - destination);
    std::memset(base + destination, value, first);
    std::memset(base, value, count - first);
}

uint16_t near_strlen(Program& p, uint16_t text) {
    const uint8_t* base = segment_bytes(p);
    uint16_t length = 0;
    while (length < 0xFFFF && base[static_cast<uint16_t>(text + length)] != 0) ++length;
    return length;
}

std::string near_string(Program& p, uint16_t text) {
    const uint8_t* base = segment_bytes(p);
    std::string out;
    const uint16_t length = near_strlen(p, text);
    out.reserve(length);
    for (uint16_t i = 0; i < length; ++i) out.push_back(static_cast<char>(base[static_cast<uint16_t>(text + i)]));
    return out;
}

void store_string(Program& p, uint16_t destination, const std::string& text) {
    uint8_t* base = segment_bytes(p);
    for (size_t i = 0; i < text.size(); ++i) {
        base[static_cast<uint16_t>(destination + i)] = static_cast<uint8_t>(text[i]);
    }
    base[static_cast<uint16_t>(destination + text.size())] = 0;
}

void print_string(Program& p, const char* text) {
    // DOS ends the string at "$": the text goes through the scratch area in pieces, each
    // followed by the "$" the call needs.
    const size_t length = std::strlen(text);
    constexpr size_t kPiece = StaticData::kScratchSize - 1;
    uint8_t* scratch = p.near_ptr(StaticData::kScratch, StaticData::kScratchSize);
    size_t done = 0;
    do {
        const size_t piece = std::min(kPiece, length - done);
        std::memcpy(scratch, text + done, piece);
        scratch[piece] = '$';
        p.pc.dos().write_string_09(p.seg.data, StaticData::kScratch);
        scratch[piece] = 0;
        done += piece;
    } while (done < length);
}

void print_unsigned32(Program& p, uint32_t value) {
    char digits[11];
    int at = 10;
    digits[at] = 0;
    do {
        digits[--at] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    print_string(p, digits + at);
}

void print_unsigned(Program& p, uint16_t value) { print_unsigned32(p, value); }

void fatal_exit(Program& p, std::initializer_list<const char*> messages) {
    restore_display(p);
    for (const char* message : messages) {
        if (message == nullptr) break;
        print_string(p, message);
    }
    print_string(p, "\r\n");
    exit_program(p, 1);
}

void abort_with_message(Program& p, const char* message) {
    print_string(p, "\r\nABORT:- ");
    print_string(p, message);
    print_string(p, "\r\n");
    exit_program(p, 1);
}

}  // namespace tavro
