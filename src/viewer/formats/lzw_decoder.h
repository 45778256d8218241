// The GIF image-data decoder: variable-width LZW codes from the data sub-blocks, decoded as
// 8-bit pixels and stored into a Picture's own pixel layout row by row.
#pragma once
#include <cstdint>

namespace tavro {

struct Program;

enum LzwResult : uint16_t { kLzwDone = 0, kLzwBadData = 1, kLzwNoMemory = 3 };

// The file stands at the minimum code size byte. Image rows go to the Picture from its top line
// down (interlaced images in their four passes); each pixel is raised by `palette_offset` in
// 8-bit pictures and cut to the picture's depth in the others.
uint16_t lzw_decode(Program& p, uint16_t handle, uint16_t picture, uint16_t width, uint16_t height,
                    bool interlaced, uint8_t palette_offset);

// The decode work area, one far block per image. The input buffer is used, and the file is read
// ahead in large pieces into the space behind it; the code tables now live in host memory beside
// the decoded pixels, but the block keeps its size, so that a picture that fits in memory, or
// does not, does so as before.
struct LzwWorkArea {
    static constexpr uint32_t kInputSize = 8192;   // image data gathered from the sub-blocks
    static constexpr uint32_t kRefillAt = 8188;    // a code starting here or later refills first
    static constexpr uint32_t kInputSpare = 16;    // bytes after the input a code load may touch
    static constexpr uint32_t kReadAhead = kInputSize + kInputSpare;  // file bytes not yet taken
    static constexpr uint32_t kReadAheadSize = 16384;
    static constexpr uint32_t kPrefix = 8196;      // 4,096 x 16-bit (input, its spare bytes, aligned)
    static constexpr uint32_t kSuffix = kPrefix + 8192;  // 4,096 bytes
    static constexpr uint32_t kStack = kSuffix + 4096;   // 4,096 bytes, filled backwards
    static constexpr uint16_t kBytes = 24628;
    static_assert(kStack + 4096 <= kBytes);
    static_assert(kReadAhead + kReadAheadSize <= kBytes);
};

}  // namespace tavro
