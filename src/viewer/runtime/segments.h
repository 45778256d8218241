// Where the program sits in conventional memory, and the fixed places of its data segment.
//
// The program is one code segment and one near data segment of at most 64 KB (static data,
// zero-initialised data, the near heap growing up, the stack growing down). Near pointers are
// 16-bit offsets into that segment; records living there are plain packed structs.
#pragma once
#include <cstdint>

#define TAVRO_PACKED __attribute__((packed))

namespace tavro {

// The image DOS loads: code, then the initialised static data. The launcher gives DOS these
// sizes; start-up derives the data segment from the PSP with them.
struct ImageLayout {
    static constexpr uint16_t kCodeParagraphs = 0x0A00;         // 40 KB of code after the PSP
    static constexpr uint16_t kStaticDataParagraphs = 0x0100;   // 4 KB of initialised data
    static constexpr uint16_t kImageParagraphs = 0x10 + kCodeParagraphs + kStaticDataParagraphs;
};

// Fixed offsets inside the data segment's initialised static data.
struct StaticData {
    static constexpr uint16_t kSmallBuffer = 0x000C;   // 4 bytes: the CR of text writes, single bytes of writes
    static constexpr uint16_t kCommandWord0 = 0x0010;  // "c", the place of the program name
    static constexpr uint16_t kSearchArea = 0x0020;    // 43-byte DOS transfer area
    static constexpr uint16_t kScratch = 0x0100;       // 512 bytes: messages on their way to DOS
    static constexpr uint16_t kScratchSize = 0x0200;
    static constexpr uint16_t kNameBuffer = 0x0300;    // picture name being opened, 256 bytes
    static constexpr uint16_t kNameBufferSize = 0x0100;
    static constexpr uint16_t kFileBuffer = 0x0800;    // 1,024 bytes: file transfers to and from display memory
    static constexpr uint16_t kFileBufferSize = 0x0400;
    static constexpr uint16_t kEnd = 0x1000;           // end of the initialised data (4 KB)
};

struct Segments {
    uint16_t psp = 0;            // the program segment prefix: owner of far blocks, memory report base
    uint16_t data = 0;           // the near data segment (DS = SS)
    uint16_t stack_top = 0;      // initial stack pointer (0 stands for a full 64 KB segment)
    uint16_t stack_pointer = 0;  // the current stack position, as the heap compares it
    uint16_t bss_end = 0;        // first byte above the zero-initialised data: the initial break
};

}  // namespace tavro
