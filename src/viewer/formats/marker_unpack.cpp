// Expansion of marker run-length items, bounded by both the input and the output.
#include <cstring>

#include "viewer/formats/marker_rle.h"

namespace tavro {

uint32_t MarkerStream::fill(uint8_t* output, uint32_t count) {
    uint32_t done = 0;
    while (done < count) {
        if (run_left != 0) {
            const uint32_t n = run_left < count - done ? run_left : count - done;
            std::memset(output + done, run_value, n);
            done += n;
            run_left -= n;
            continue;
        }
        if (position >= input_length) break;
        const uint8_t b = input[position];
        if (b != marker) {
            // Literal stretch up to the next marker, copied in one go.
            const uint8_t* start = input + position;
            uint32_t avail = input_length - position;
            if (avail > count - done) avail = count - done;
            const void* hit = std::memchr(start, marker, avail);
            const uint32_t n = hit ? static_cast<uint32_t>(static_cast<const uint8_t*>(hit) - start) : avail;
            std::memcpy(output + done, start, n);
            done += n;
            position += n;
            continue;
        }
        // M, c, v or M, 0, c (16-bit), v: an item cut short by the end of the input is dropped.
        if (position + 2 >= input_length) {
            position = input_length;
            break;
        }
        uint32_t c = input[position + 1];
        if (c != 0) {
            run_value = input[position + 2];
            position += 3;
        } else {
            if (position + 4 >= input_length) {
                position = input_length;
                break;
            }
            c = static_cast<uint32_t>(input[position + 2] | (input[position + 3] << 8));
            run_value = input[position + 4];
            position += 5;
        }
        run_left = c;
    }
    return done;
}

uint16_t unpack_marker_block(const uint8_t* block, uint32_t block_length, uint8_t* destination, uint32_t room) {
    if (block_length < 5) return 0;
    const uint16_t total = static_cast<uint16_t>(block[0] | (block[1] << 8));
    const uint16_t unpacked = static_cast<uint16_t>(block[2] | (block[3] << 8));
    MarkerStream stream;
    stream.input = block + 5;
    stream.input_length = (total < block_length ? total : block_length);
    stream.input_length = stream.input_length >= 5 ? stream.input_length - 5 : 0;
    stream.marker = block[4];
    stream.fill(destination, room);
    return unpacked;
}

}  // namespace tavro
