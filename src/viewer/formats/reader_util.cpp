/*
 * Gives the picture readers a near scratch block and thin wrappers over the file layer's reads and
 * seeks. A scratch block is taken in the constructor and freed in the destructor, and header bytes
 * are read into it at a byte offset. Far reads split a block offset into a segment and an offset
 * below 16.
 */
#include "viewer/formats/reader_util.h"

#include "viewer/program.h"
#include "pc/dos/dos.h"
#include "viewer/runtime/files.h"
#include "viewer/runtime/near_heap.h"

namespace tavro {

// When the heap has no room, pointer_ stays 0 and host_ stays null, so ok() is false and the
// destructor frees nothing.
NearScratch::NearScratch(Program& p, uint16_t bytes) : p_(p) {
    pointer_ = near_alloc(p, bytes);
    if (pointer_ != 0) host_ = p.near_ptr(pointer_, bytes);
}

NearScratch::~NearScratch() {
    if (pointer_ != 0) free(p_, pointer_);
}

bool read_into(Program& p, uint16_t handle, const NearScratch& scratch, uint16_t count, uint16_t at) {
    return read_exact(p, handle, static_cast<uint16_t>(scratch.near() + at), count) == 0;
}

int32_t read_far_upto(Program& p, uint16_t handle, uint16_t segment, uint16_t offset, uint16_t count) {
    if (count == 0) return 0;
    const pc::DosResult r = p.pc.dos().read_3f(handle, segment, offset, count);
    p.files.last_error = r.ok ? 0 : r.value;
    if (io_error(p) != 0) return -1;
    return r.ok ? r.value : 0;
}

// Byte 8,197 (2005h) of a block goes to segment + 200h, offset 5.
bool read_far_at(Program& p, uint16_t handle, uint16_t segment, uint32_t offset, uint16_t count) {
    if (count == 0) return true;
    return read_far(p, handle, offset_of(offset), segment_of(segment, offset), count) == 0;
}

bool skip(Program& p, uint16_t handle, int32_t bytes) { return seek(p, handle, bytes, 1) >= 0; }

}  // namespace tavro
