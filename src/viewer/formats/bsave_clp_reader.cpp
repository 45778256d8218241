// BSAVE screen images (geometry inferred from the image length, display banks de-interleaved)
// and CLP clips (a small header, then planes raw or as one marker run-length stream).
#include <cstring>

#include "viewer/program.h"
#include "viewer/formats/load.h"
#include "viewer/formats/marker_rle.h"
#include "viewer/formats/picture.h"
#include "viewer/formats/reader_util.h"
#include "viewer/runtime/far_memory.h"
#include "viewer/runtime/near_heap.h"

namespace tavro {

namespace {

struct ScreenImage {
    uint32_t min_length;
    uint32_t max_length;
    uint8_t mode_hint;
    uint16_t width;
    uint16_t height;
    uint8_t bits;
    uint8_t banks;
    uint16_t bank_step;
    bool needs_mode_b;  // 16-colour PCjr/Tandy images share their length with Hercules ones
};

constexpr ScreenImage kScreenImages[] = {
    {16192, 16512, 'A', 320, 200, 2, 2, 8192, false},
    {28000, 28160, 'E', 640, 350, 1, 1, 0, false},
    {38400, 40960, 'O', 640, 480, 1, 1, 0, false},
    {32576, 32768, 'B', 320, 200, 4, 4, 8192, true},
    {32406, 32768, 'H', 720, 348, 1, 4, 8192, false},
    {64000, 65535, 'L', 320, 200, 8, 1, 0, false},
};

// Where a length fits both a Hercules screen and a colour one, the segment the image was saved
// from decides: B000 is the Hercules page, B800 and system RAM (the PCjr's display pages) the
// colour adapter's, where a 32 KB image is a 16-colour PCjr/Tandy screen in that mode and
// otherwise a CGA screen saved with more bytes than its 16 KB (BSAVE "X",0,32767). Other
// segments keep the Hercules reading.
const ScreenImage* screen_image_for(Program& p, uint32_t length, uint16_t segment) {
    const bool mode_b = p.mode.current.mode_letter == 'B';
    const bool colour_segment = segment == 0xB800 || segment < 0xA000;
    for (const ScreenImage& row : kScreenImages) {
        if (length < row.min_length || length > row.max_length) continue;
        if (row.needs_mode_b && (!mode_b || segment == 0xB000)) continue;
        if (row.mode_hint == 'H' && colour_segment) return &kScreenImages[0];
        return &row;
    }
    return nullptr;
}

// The paint programs' signature at image offset 8,000: "PCPaint" and a version (" V1.0",
// " V1.5"); "Drawlix" is accepted as well.
constexpr char kPaintSignature[7] = {'P', 'C', 'P', 'a', 'i', 'n', 't'};
constexpr char kDrawlixSignature[7] = {'D', 'r', 'a', 'w', 'l', 'i', 'x'};
constexpr uint32_t kSignatureAt = 8000;
constexpr uint32_t kCgaRowAt = 8012;

}  // namespace

uint16_t read_bsave(Program& p, uint16_t handle) {
    p.load.mode_hint = 0;
    p.load.load_error = kLoaded;
    NearScratch header(p, 12);
    if (!header.ok()) {
        p.load.load_error = kNoMemory;
        return 0;
    }
    uint16_t image = 0;
    uint16_t palette = 0;
    auto fail = [&](uint16_t error) -> uint16_t {
        if (image != 0) far_free(p, image);
        free_and_clear(p, palette);
        p.load.load_error = error;
        return 0;
    };
    if (!read_into(p, handle, header, 7) || (header.byte(0) != 0xFD && header.byte(0) != 0xFE)) return fail(kNotValid);

    const uint16_t segment = header.word(1);
    const uint16_t stored_length = header.word(5);
    uint16_t buffer_size = stored_length;
    uint16_t block_count = 0;
    if (stored_length == 0) {
        if (!read_into(p, handle, header, 4, 7)) return fail(kNotValid);
        buffer_size = header.word(7);
        block_count = header.word(9);
        if (block_count > 4096) {
            // No count: a single block starts at offset 7, and the buffer must hold what it
            // unpacks to, not its packed length.
            block_count = 1;
            buffer_size = header.word(9);
            if (!skip(p, handle, -4)) return fail(kNotValid);
        }
    }
    if (buffer_size == 0) return fail(kNotValid);
    image = far_alloc_bytes(p, buffer_size);
    if (image == 0) return fail(kNoImageBuffer);

    uint32_t length = stored_length;
    if (stored_length != 0) {
        if (!read_far_at(p, handle, image, 0, stored_length)) return fail(kNotValid);
    } else {
        length = 0;
        for (uint16_t i = 0; i < block_count; ++i) {
            if (!read_into(p, handle, header, 2) || !skip(p, handle, -2)) return fail(kNotValid);
            const uint16_t total = header.word(0);
            if (total < 5) return fail(kNotValid);
            const uint16_t block = far_alloc_bytes_or_exit(p, total);
            const bool read_ok = read_far_at(p, handle, block, 0, total);
            if (read_ok) {
                const uint8_t* packed = far_ptr(p, block, 0, total);
                uint8_t* buffer = far_ptr(p, image, 0, buffer_size);
                const uint32_t room = length < buffer_size ? buffer_size - length : 0;
                const uint16_t unpacked = unpack_marker_block(packed, total, room ? buffer + length : buffer, room);
                length += unpacked;
            }
            far_free(p, block);
            if (!read_ok) return fail(kNotValid);
        }
    }

    const ScreenImage* row = screen_image_for(p, length, segment);
    if (row == nullptr) return fail(kNotValid);
    p.load.mode_hint = row->mode_hint;
    // Bytes the buffer does not hold (blocks that unpacked to less than their lengths claim)
    // read as 0.
    auto image_byte = [&](uint32_t offset) -> uint8_t {
        return offset < buffer_size ? far_ptr(p, image, 0, buffer_size)[offset] : 0;
    };
    if (row->mode_hint == 'A') {
        bool paint = true, drawlix = true;
        for (uint32_t i = 0; i < sizeof kPaintSignature; ++i) {
            const uint8_t b = image_byte(kSignatureAt + i);
            if (b != static_cast<uint8_t>(kPaintSignature[i])) paint = false;
            if (b != static_cast<uint8_t>(kDrawlixSignature[i])) drawlix = false;
        }
        const bool signed_image = paint || drawlix;
        if (signed_image) {
            // The row byte is kept as found; the palette loading takes a row above 5 as row 0.
            palette = near_alloc_or_exit(p, 3);
            uint8_t* record = p.near_ptr(palette, 3);
            record[0] = kPaletteCga;
            record[1] = image_byte(kCgaRowAt);
            record[2] = image_byte(kCgaRowAt + 1);
        }
    }

    uint16_t picture = picture_new(p, row->width, row->height, row->bits, 0);
    if (picture == 0) return fail(kNoMemory);
    p.near_ref<Picture>(picture).palette = palette;
    palette = 0;

    // Keep the large buffer from splitting free memory while the picture is in use.
    image = far_compact(p, image);
    const Picture pic = p.near_ref<Picture>(picture);
    const uint32_t screen_line = line_bytes(pic);
    const uint8_t* buffer = far_ptr(p, image, 0, buffer_size);
    uint8_t* pixels = far_ptr(p, pic.data, 0, screen_line * pic.height);
    if (buffer == nullptr || pixels == nullptr) {
        picture_free(p, picture);
        return fail(kNotValid);
    }
    for (uint32_t i = 0; i < pic.height; ++i) {
        const uint32_t k = pic.height - 1 - i;  // screen line, 0 at the top
        const uint32_t offset = (k % row->banks) * row->bank_step + (k / row->banks) * screen_line;
        uint8_t* target = pixels + i * screen_line;
        const uint32_t have = offset < buffer_size ? buffer_size - offset : 0;
        const uint32_t n = have < screen_line ? have : screen_line;
        std::memcpy(target, buffer + (n ? offset : 0), n);
        std::memset(target + n, 0, screen_line - n);
    }
    far_free(p, image);
    p.load.write_format = kFormatBas;
    return picture;
}

uint16_t read_clip(Program& p, uint16_t handle, uint16_t header_at) {
    p.load.mode_hint = 0;
    p.load.load_error = kLoaded;
    uint8_t h[12];
    std::memcpy(h, p.near_ptr(header_at, 12), 12);
    auto word = [&h](int i) { return static_cast<uint16_t>(h[i] | (h[i + 1] << 8)); };
    auto fail = [&](uint16_t error) -> uint16_t {
        p.load.load_error = error;
        return 0;
    };

    const uint16_t file_length = word(0);
    const uint16_t width = word(2);
    const uint16_t height = word(4);
    if (file_length == 0 || width == 0 || height == 0) return fail(kNotValid);
    const bool packed = h[10] == 0xFF;
    const uint8_t depth_byte = packed ? h[11] : h[10];
    if (!packed && !skip(p, handle, -1)) return fail(kNotValid);
    const uint8_t bits = depth_byte & 0x0F;
    const uint8_t planes_minus_1 = depth_byte >> 4;
    const unsigned planes = planes_minus_1 + 1u;
    const unsigned depth = bits * planes;
    if (depth < 1 || depth > 8) return fail(kNotValid);
    if (const uint16_t e = picture_geometry_error(width, height, bits, planes_minus_1)) return fail(e);
    const uint32_t plane_size = (static_cast<uint32_t>(width) * bits + 7) / 8 * height;
    if (plane_size > 0xFFFFu) return fail(kNotValid);
    if (!packed && (file_length < 11 || planes * plane_size != file_length - 11u)) return fail(kNotValid);
    if (packed && file_length < 12) return fail(kNotValid);

    uint16_t picture = picture_new(p, width, height, bits, planes_minus_1);
    if (picture == 0) return fail(kNoMemory);
    Picture& record = p.near_ref<Picture>(picture);
    record.x_origin = static_cast<int16_t>(word(6));
    record.y_origin = static_cast<int16_t>(word(8));
    const Picture pic = record;
    const uint32_t plane_bytes = static_cast<uint32_t>(pic.plane_paragraphs) * 16;

    bool ok = true;
    if (!packed) {
        for (unsigned plane = 0; ok && plane < planes; ++plane) {
            ok = read_far_at(p, handle, pic.data, plane * plane_bytes, static_cast<uint16_t>(plane_size));
        }
    } else {
        const uint16_t data_length = static_cast<uint16_t>(file_length - 12);
        uint16_t data = 0;
        if (data_length != 0) {
            data = far_alloc_bytes_or_exit(p, data_length);
            ok = read_far_at(p, handle, data, 0, data_length);
        }
        uint8_t* pixels = far_ptr(p, pic.data, 0, plane_bytes * planes);
        if (ok && pixels != nullptr) {
            // One stream over all planes: a run crossing a plane's end goes on in the next one.
            MarkerStream stream;
            if (data_length != 0) {
                const uint8_t* bytes = far_ptr(p, data, 0, data_length);
                stream.marker = bytes[0];
                stream.input = bytes + 1;
                stream.input_length = data_length - 1u;
            }
            for (unsigned plane = 0; plane < planes; ++plane) {
                uint8_t* target = pixels + plane * plane_bytes;
                const uint32_t filled = stream.fill(target, plane_size);
                std::memset(target + filled, 0, plane_size - filled);
            }
        }
        if (data != 0) far_free(p, data);
    }
    if (!ok) {
        picture_free(p, picture);
        return fail(kNotValid);
    }
    p.load.write_format = kFormatPic;
    return picture;
}

}  // namespace tavro
