// The five writers of the write dialog. Each is handed a file newly created for binary writing
// and a near Picture; the caller closes the file whatever the result.
//
//   GIF, PCX, PIC: 0 written, 1 a write failed (or the picture cannot be held by the format),
//                  3 a work area could not be had
//   BAS, IMG:      0 written, -1 a write failed (or the picture cannot be held by the format)
#pragma once
#include <cstdint>

namespace tavro {

struct Program;

enum WriteResult : int16_t { kWritten = 0, kWriteFailed = 1, kWriteNoMemory = 3 };

int16_t write_gif(Program& p, uint16_t file, uint16_t picture);
int16_t write_pcx(Program& p, uint16_t file, uint16_t picture);
int16_t write_pic(Program& p, uint16_t file, uint16_t picture);
int16_t write_bas(Program& p, uint16_t file, uint16_t picture);  // the picture is not used
int16_t write_img(Program& p, uint16_t file, uint16_t picture);

// PCX run-length line: returns the bytes written to `destination` (at most 2 x count).
uint16_t pcx_pack_line(const uint8_t* source, uint8_t* destination, uint16_t count);
// IMG line as bit strings of inverted bytes: returns the bytes written to `destination`
// (at most count + 2 x (count / 254 + 1)).
uint16_t img_pack_line(const uint8_t* source, uint8_t* destination, uint16_t count);

// Copies the first `wanted` data bytes of a palette record (after its kind byte) to `out`. A
// record read from a PIC file may hold fewer bytes than its kind calls for; what its heap block
// does not hold is given as 0, so no writer ever reads past the record.
void palette_record_data(Program& p, uint16_t record, uint8_t* out, uint16_t wanted);
// How many of the first `wanted` data bytes the record's heap block really holds.
uint16_t palette_record_held(Program& p, uint16_t record, uint16_t wanted);

// Lines of this many bytes or more cannot be written as PCX, PIC or IMG: those formats' line
// arithmetic is signed 16-bit.
constexpr uint16_t kMaxWriterLineBytes = 4096;

}  // namespace tavro
