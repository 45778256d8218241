// What the picture readers share: the readers' entries, a small near buffer for header bytes,
// and file reads that tell how many bytes came.
#pragma once
#include <cstdint>

namespace tavro {

struct Program;

// Each reader starts at the file position `load_picture` leaves it and returns a near Picture,
// or 0 with `load_error` set and nothing it obtained left allocated.
uint16_t read_gif(Program& p, uint16_t handle);
uint16_t read_pcx(Program& p, uint16_t handle);
uint16_t read_pic(Program& p, uint16_t handle);
uint16_t read_bsave(Program& p, uint16_t handle);
// `header` is the near address of the 12 bytes `load_picture` has already read.
uint16_t read_clip(Program& p, uint16_t handle, uint16_t header);

// A near block held for the length of one reader call: header bytes go through here on their
// way from DOS. `ok()` is false when the heap had no room.
class NearScratch {
public:
    NearScratch(Program& p, uint16_t bytes);
    ~NearScratch();
    NearScratch(const NearScratch&) = delete;
    NearScratch& operator=(const NearScratch&) = delete;

    bool ok() const { return pointer_ != 0; }
    uint16_t near() const { return pointer_; }
    uint8_t* host() const { return host_; }
    uint8_t byte(uint16_t i) const { return host_[i]; }
    uint16_t word(uint16_t i) const { return static_cast<uint16_t>(host_[i] | (host_[i + 1] << 8)); }

private:
    Program& p_;
    uint16_t pointer_ = 0;
    uint8_t* host_ = nullptr;
};

// read_exact into the scratch buffer at `at`: true when all `count` bytes came.
bool read_into(Program& p, uint16_t handle, const NearScratch& scratch, uint16_t count, uint16_t at = 0);

// One DOS read straight into far memory that may come up short at the end of the file.
// Returns the bytes read, or -1 when DOS reports an error (kept in the file layer's last error
// and cleared again as io_error does).
int32_t read_far_upto(Program& p, uint16_t handle, uint16_t segment, uint16_t offset, uint16_t count);

// read_far of `count` bytes to byte `offset` of the far block at `segment`: true when all came.
bool read_far_at(Program& p, uint16_t handle, uint16_t segment, uint32_t offset, uint16_t count);

// Segment and offset of byte `offset` of the far block at `segment`, offset below 16.
inline uint16_t segment_of(uint16_t segment, uint32_t offset) {
    return static_cast<uint16_t>(segment + (offset >> 4));
}
inline uint16_t offset_of(uint32_t offset) { return static_cast<uint16_t>(offset & 15u); }

// Relative seek: true when DOS accepted it.
bool skip(Program& p, uint16_t handle, int32_t bytes);

}  // namespace tavro
