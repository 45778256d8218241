// PCX files: run-length coded lines holding every plane one after another, top row first.
//
// Data flow: file -> input buffer (two line lengths, refilled as items are taken) -> one file
// line in the line buffer (a run may reach past its end; the excess is carried to the next
// line) -> each plane's part copied into its Picture plane, bottom-up. Eight colours in three
// bit planes gain a clear fourth plane; sixteen colours packed two to a byte in one plane are
// spread into the four bit planes of the 16-colour modes; 24-bit colour is reduced to one 8-bit
// plane on the way (see TrueColour), so that only its 8-bit form is ever held.
#include <climits>
#include <cstring>

#include "viewer/program.h"
#include "viewer/formats/load.h"
#include "viewer/formats/picture.h"
#include "viewer/formats/reader_util.h"
#include "viewer/formats/true_colour.h"
#include "viewer/runtime/far_memory.h"
#include "viewer/runtime/near_heap.h"

namespace tavro {

namespace {

// Builds the palette record the header's depth calls for; 0 when it has none.
uint16_t pcx_header_palette(Program& p, const NearScratch& header, unsigned depth) {
    if (depth != 4 && depth != 8) return 0;
    const uint16_t length = depth == 4 ? 48 : 768;
    const uint16_t record = near_alloc_or_exit(p, static_cast<uint16_t>(1 + length));
    uint8_t* data = p.near_ptr(record, 1u + length);
    data[0] = depth == 4 ? kPaletteRgb16 : kPaletteRgb256;
    if (depth == 8) fill_default_palette(data + 1);
    for (int i = 0; i < 48; ++i) data[1 + i] = static_cast<uint8_t>(header.byte(static_cast<uint16_t>(16 + i)) >> 2);
    return record;
}

// Decodes the file lines one after another: items are taken from an input buffer of two line
// lengths that is refilled from the file as they are used; a run that reaches past the end of
// a line carries its excess into the next one.
class LineDecoder {
public:
    LineDecoder(Program& p, uint16_t handle, uint32_t file_line, uint16_t line_segment, uint16_t input_segment)
        : p_(p), handle_(handle), file_line_(file_line), input_size_(2 * file_line), input_segment_(input_segment),
          line_(far_ptr(p, line_segment, 0, file_line + 64)), input_(far_ptr(p, input_segment, 0, 2 * file_line)) {}

    bool ready() const { return line_ != nullptr && input_ != nullptr; }
    const uint8_t* line() const { return line_; }
    // Bytes read from the file and not taken yet, and all bytes read from it.
    uint32_t untaken() const { return avail_ - used_; }
    uint32_t read_total() const { return read_total_; }

    // The next file line into line(); false when the file layer reports an error. A file that
    // ends early leaves the rest of the picture 0.
    bool next() {
        // A run longer than the next line completes it without input; the rest carries on.
        if (carry_ != 0) std::memmove(line_, line_ + file_line_, carry_);
        if (!refill()) return false;
        uint32_t pos = carry_;
        while (pos < file_line_) {
            if (used_ >= avail_ || (input_[used_] >= 0xC0 && used_ + 1 >= avail_)) {
                if (!at_end_) {
                    if (!refill()) return false;
                    continue;
                }
                std::memset(line_ + pos, 0, file_line_ - pos);
                pos = file_line_;
                break;
            }
            const uint8_t b = input_[used_];
            if (b >= 0xC0) {
                const uint32_t count = b & 0x3Fu;
                std::memset(line_ + pos, input_[used_ + 1], count);
                pos += count;
                used_ += 2;
            } else {
                line_[pos++] = b;
                ++used_;
            }
        }
        carry_ = pos - file_line_;
        return true;
    }

private:
    // Moves the untaken bytes to the front and reads as many as fit after them.
    bool refill() {
        std::memmove(input_, input_ + used_, avail_ - used_);
        avail_ -= used_;
        used_ = 0;
        if (at_end_ || avail_ >= input_size_) return true;
        const uint16_t want = static_cast<uint16_t>(input_size_ - avail_);
        const int32_t got = read_far_upto(p_, handle_, input_segment_, static_cast<uint16_t>(avail_), want);
        if (got < 0) return false;
        if (got < want) at_end_ = true;
        avail_ += static_cast<uint32_t>(got);
        read_total_ += static_cast<uint32_t>(got);
        return true;
    }

    Program& p_;
    uint16_t handle_;
    uint32_t file_line_, input_size_;
    uint16_t input_segment_;
    uint8_t* line_;
    uint8_t* input_;
    uint32_t avail_ = 0, used_ = 0, carry_ = 0, read_total_ = 0;
    bool at_end_ = false;
};


}  // namespace

uint16_t read_pcx(Program& p, uint16_t handle) {
    p.load.mode_hint = 0;
    p.load.load_error = kLoaded;
    NearScratch header(p, 68);
    if (!header.ok()) {
        p.load.load_error = kNoMemory;
        return 0;
    }
    if (!read_into(p, handle, header, 68) || header.byte(0) != 0x0A || header.byte(2) != 1) {
        p.load.load_error = kNotValid;
        return 0;
    }
    const uint8_t bits = header.byte(3);
    const uint16_t width = static_cast<uint16_t>(header.word(8) - header.word(4) + 1);
    const uint16_t height = static_cast<uint16_t>(header.word(10) - header.word(6) + 1);
    const uint8_t planes = header.byte(65) == 0 ? 1 : header.byte(65);
    const uint16_t plane_line = header.word(66);  // B: bytes of one plane in a file line
    // Eight colours in three bit planes become an ordinary 16-colour picture with a clear fourth
    // plane; 24-bit colour (three planes of 8 bits, or four with the first three the colour)
    // becomes one plane of 8 bits with its own 256-colour palette.
    // Sixteen colours in one plane of 4 bits become the same 16-colour picture in four bit
    // planes, the form every 16-colour mode shows.
    const bool eight_colours = bits == 1 && planes == 3;
    const bool packed_sixteen = bits == 4 && planes == 1;
    const bool true_colour = bits == 8 && (planes == 3 || planes == 4);
    const uint8_t picture_planes = eight_colours || packed_sixteen ? 4 : true_colour ? 1 : planes;
    const uint8_t picture_bits = packed_sixteen ? 1 : bits;
    if (const uint16_t e = picture_geometry_error(width, height, picture_bits, static_cast<uint8_t>(picture_planes - 1))) {
        p.load.load_error = e;
        return 0;
    }
    const uint32_t picture_line = (static_cast<uint32_t>(width) * picture_bits + 7) / 8;
    const uint32_t file_pixels_line = (static_cast<uint32_t>(width) * bits + 7) / 8;
    const uint32_t file_line = static_cast<uint32_t>(planes) * plane_line;  // L
    // A plane's bytes must lie inside its part of the file line, and the two work buffers must
    // be sizes a far block request can carry.
    if (plane_line < file_pixels_line || 2 * file_line > 0xFFF0u) {
        p.load.load_error = kNotValid;
        return 0;
    }

    const unsigned depth = eight_colours ? 4u : true_colour ? 8u : static_cast<unsigned>(bits) * planes;
    uint16_t palette = pcx_header_palette(p, header, depth);
    uint16_t picture = picture_new(p, width, height, picture_bits, static_cast<uint8_t>(picture_planes - 1));
    if (picture == 0) {
        free_and_clear(p, palette);
        p.load.load_error = kNoMemory;
        return 0;
    }
    p.near_ref<Picture>(picture).palette = palette;
    const Picture pic = p.near_ref<Picture>(picture);

    const uint16_t line_segment = far_alloc_bytes_or_exit(p, static_cast<uint16_t>(file_line + 64));
    const uint16_t input_segment = far_alloc_bytes_or_exit(p, static_cast<uint16_t>(2 * file_line));
    const uint32_t plane_bytes = static_cast<uint32_t>(pic.plane_paragraphs) * 16;
    uint8_t* block = far_ptr(p, pic.data, 0, plane_bytes * picture_planes);
    uint16_t error = kNotValid;

    bool ok = block != nullptr && skip(p, handle, 60);
    LineDecoder decoder(p, handle, file_line, line_segment, input_segment);
    ok = ok && decoder.ready();
    const uint8_t last_mask = static_cast<uint8_t>(0xFFu << (picture_line * 8 - static_cast<uint32_t>(width) * picture_bits));
    if (ok && true_colour) {
        // The reduction works in the picture's own pixel block until the lines fill it.
        TrueColour reduce(p, static_cast<uint32_t>(width) * pic.height, block, plane_bytes);
        if (!reduce.ready()) {
            ok = false;
            error = kNoMemory;
        }
        const uint8_t* line = decoder.line();
        for (uint32_t row = pic.height; ok && row-- > 0;) {
            ok = decoder.next();
            if (ok) reduce.count(line, line + plane_line, line + 2u * plane_line, width);
        }
        if (ok) {
            const uint16_t record = p.near_ref<Picture>(picture).palette;
            reduce.make_palette(p.near_ptr(static_cast<uint16_t>(record + 1), 768));
            // Back to the first line for the second pass.
            ok = skip(p, handle, -static_cast<int32_t>(decoder.read_total()));
        }
        if (ok) {
            LineDecoder again(p, handle, file_line, line_segment, input_segment);
            for (uint32_t row = pic.height; ok && row-- > 0;) {
                ok = again.next();
                if (ok) reduce.map(line, line + plane_line, line + 2u * plane_line, block + row * picture_line, width);
            }
            if (ok) reduce.finish();
            const uint32_t lines_bytes = picture_line * pic.height;
            if (ok && plane_bytes > lines_bytes) std::memset(block + lines_bytes, 0, plane_bytes - lines_bytes);
        }
    } else if (ok && packed_sixteen) {
        const uint8_t* line = decoder.line();
        for (uint32_t row = pic.height; ok && row-- > 0;) {
            ok = decoder.next();
            if (!ok) break;
            uint8_t* target = block + row * picture_line;
            for (uint32_t plane = 0; plane < 4; ++plane) std::memset(target + plane * plane_bytes, 0, picture_line);
            for (uint32_t x = 0; x < width; ++x) {
                const unsigned value = (line[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0Fu;
                const uint8_t bit = static_cast<uint8_t>(0x80u >> (x & 7));
                for (uint32_t plane = 0; plane < 4; ++plane)
                    if ((value >> plane) & 1u) target[plane * plane_bytes + (x >> 3)] |= bit;
            }
        }
    } else if (ok) {
        const uint8_t* line = decoder.line();
        for (uint32_t row = pic.height; ok && row-- > 0;) {
            ok = decoder.next();
            if (!ok) break;
            for (uint32_t plane = 0; plane < planes; ++plane) {
                uint8_t* target = block + plane * plane_bytes + row * picture_line;
                std::memcpy(target, line + plane * plane_line, picture_line);
                target[picture_line - 1] &= last_mask;
            }
            if (eight_colours) std::memset(block + 3 * plane_bytes + row * picture_line, 0, picture_line);
        }
    }

    if (ok && static_cast<unsigned>(bits) * planes == 8) {
        // The 256-colour palette, when present, follows the image data after a 0x0C byte.
        ok = skip(p, handle, -static_cast<int32_t>(decoder.untaken()));
        if (ok && read_into(p, handle, header, 1)) {
            if (header.byte(0) == 0x0C) {
                const uint16_t record = p.near_ref<Picture>(picture).palette;
                ok = read_exact(p, handle, static_cast<uint16_t>(record + 1), 768) == 0;
                if (ok) {
                    uint8_t* data = p.near_ptr(static_cast<uint16_t>(record + 1), 768);
                    for (int i = 0; i < 768; ++i) data[i] >>= 2;
                }
            } else {
                skip(p, handle, -1);
            }
        }
    }

    far_free(p, input_segment);
    far_free(p, line_segment);
    if (!ok) {
        picture_free(p, picture);
        p.load.load_error = error;
        return 0;
    }
    p.load.write_format = kFormatPcx;
    return picture;
}

}  // namespace tavro
