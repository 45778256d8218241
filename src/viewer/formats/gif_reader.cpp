// GIF files: the first image, its colour table placed at the top of a 256-entry palette.
#include "viewer/program.h"
#include "viewer/formats/load.h"
#include "viewer/formats/lzw_decoder.h"
#include "viewer/formats/picture.h"
#include "viewer/formats/reader_util.h"
#include "viewer/runtime/near_heap.h"

namespace tavro {

namespace {

constexpr uint8_t kImageSeparator = 0x2C;
constexpr uint8_t kExtensionIntroducer = 0x21;
constexpr uint8_t kTrailer = 0x3B;

// Reads a colour table of 2^(k+1) entries into a new palette record; `old_record` is freed
// first. The table goes above the default palette so that a short table keeps the default
// colours below it; `palette_offset` tells the decoder how far to raise each pixel. Returns 0
// when the table cannot be read.
uint16_t read_gif_palette(Program& p, uint8_t k, uint16_t handle, uint16_t& old_record, uint8_t& palette_offset) {
    free_and_clear(p, old_record);
    const uint16_t entries = static_cast<uint16_t>(2u << (k & 7));
    const uint16_t limit = p.mode.mode_forced ? static_cast<uint16_t>(p.mode.current.max_colour + 1) : 256;
    const uint16_t offset = limit == 256 ? static_cast<uint16_t>(256 - entries) : 0;
    palette_offset = static_cast<uint8_t>(offset);

    uint16_t record = near_alloc_or_exit(p, 1 + 768);
    uint8_t* data = p.near_ptr(record, 1 + 768);
    data[0] = limit <= 16 ? kPaletteRgb16 : kPaletteRgb256;
    fill_default_palette(data + 1);
    // With a forced mode of fewer colours the table may hold more entries than the record keeps
    // after the cut below, but never more than 256.
    const uint16_t table_at = static_cast<uint16_t>(record + 1 + offset * 3);
    if (read_exact(p, handle, table_at, static_cast<uint16_t>(entries * 3)) != 0) {
        free(p, record);
        return 0;
    }
    data = p.near_ptr(record, 1 + 768);
    for (uint16_t i = 0; i < entries * 3; ++i) data[1 + offset * 3 + i] >>= 2;
    if (data[0] == kPaletteRgb16) {
        const uint16_t cut = near_realloc(p, record, 1 + 48);
        if (cut != 0) record = cut;
    }
    return record;
}

// Skips the data sub-blocks of an extension, up to and including the zero-length one.
bool skip_sub_blocks(Program& p, uint16_t handle, const NearScratch& scratch) {
    for (;;) {
        if (!read_into(p, handle, scratch, 1)) return false;
        const uint8_t length = scratch.byte(0);
        if (length == 0) return true;
        if (!skip(p, handle, length)) return false;
    }
}

// Positions the file at the first image descriptor. Extensions are passed over by their block
// structure, so a 0x2C inside one (a transparent index of 44, a comma in a comment) is not
// taken for the separator; stray bytes are skipped one at a time; the trailer means no image.
bool find_image(Program& p, uint16_t handle, const NearScratch& scratch) {
    for (;;) {
        if (!read_into(p, handle, scratch, 1)) return false;
        const uint8_t b = scratch.byte(0);
        if (b == kImageSeparator) break;
        if (b == kTrailer) return false;
        if (b == kExtensionIntroducer) {
            if (!read_into(p, handle, scratch, 1) || !skip_sub_blocks(p, handle, scratch)) return false;
        }
    }
    // Some writers put an extension between the separator and the descriptor.
    if (!read_into(p, handle, scratch, 1)) return false;
    if (scratch.byte(0) == kExtensionIntroducer) {
        return read_into(p, handle, scratch, 1) && skip_sub_blocks(p, handle, scratch);
    }
    return skip(p, handle, -1);
}

}  // namespace

uint16_t read_gif(Program& p, uint16_t handle) {
    p.load.mode_hint = 0;
    p.load.load_error = kLoaded;
    uint8_t bits = 8;
    uint8_t planes_minus_1 = 0;
    if (p.mode.mode_forced) {
        bits = p.mode.current.mode_bits;
        planes_minus_1 = p.mode.current.mode_planes_minus_1;
    }

    NearScratch scratch(p, 16);
    if (!scratch.ok()) {
        p.load.load_error = kNoMemory;
        return 0;
    }
    uint16_t palette = 0;
    uint8_t palette_offset = 0;
    auto fail = [&](uint16_t error) -> uint16_t {
        free_and_clear(p, palette);
        p.load.load_error = error;
        return 0;
    };

    if (!read_into(p, handle, scratch, 13)) return fail(kNotValid);
    if (scratch.byte(0) != 'G' || scratch.byte(1) != 'I' || scratch.byte(2) != 'F') return fail(kNotValid);
    const uint8_t screen_flags = scratch.byte(10);
    if (screen_flags & 0x80) {
        palette = read_gif_palette(p, screen_flags & 7, handle, palette, palette_offset);
        if (palette == 0) return fail(kNotValid);
    }

    if (!find_image(p, handle, scratch)) return fail(kNotValid);
    if (!read_into(p, handle, scratch, 9)) return fail(kNotValid);
    const uint16_t width = scratch.word(4);
    const uint16_t height = scratch.word(6);
    const uint8_t image_flags = scratch.byte(8);
    if (image_flags & 0x80) {
        palette = read_gif_palette(p, image_flags & 7, handle, palette, palette_offset);
        if (palette == 0) return fail(kNotValid);
    }

    if (const uint16_t e = picture_geometry_error(width, height, bits, planes_minus_1)) return fail(e);
    uint16_t picture = picture_new(p, width, height, bits, planes_minus_1);
    if (picture == 0) return fail(kNoMemory);
    p.near_ref<Picture>(picture).palette = palette;
    palette = 0;  // the picture owns it now

    const uint16_t result = lzw_decode(p, handle, picture, width, height, (image_flags & 0x40) != 0, palette_offset);
    if (result != kLzwDone) {
        picture_free(p, picture);
        return fail(result);
    }
    p.load.write_format = kFormatGif;
    return picture;
}

}  // namespace tavro
