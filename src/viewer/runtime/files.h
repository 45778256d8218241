// The file layer over DOS handles: open by mode string, checked transfers, directory search and
// the replaceable write vector.
#pragma once
#include <cstdint>

namespace tavro {

struct Program;

// The operation `write` calls: at start the DOS write, in graphics and text modes the program's
// own console. Result: bytes written (source bytes), or -1.
using WriteOperation = int32_t (*)(Program& p, uint16_t handle, uint16_t buffer, uint16_t count);

enum : uint8_t { kHandleClosed = 0, kHandleBinary = 1, kHandleText = 2 };
constexpr uint16_t kNoMoreFiles = 18;
constexpr uint16_t kDiskFull = 28;
constexpr uint16_t kNotFound = 0xFFFF;  // find_first/find_next: no (more) match

struct FileLayer {
    uint16_t last_error = 0;
    uint8_t handle_table[32] = {kHandleText, kHandleText, kHandleText, kHandleBinary, kHandleBinary};
    WriteOperation write_vector = nullptr;  // nullptr stands for the DOS write
};

// Paths and buffers are near addresses in the data segment.
uint16_t open_file(Program& p, uint16_t path, const char* mode);  // handle, or 0
int16_t close_file(Program& p, uint16_t handle);
void close_all_files(Program& p);
int32_t read(Program& p, uint16_t handle, uint16_t buffer, uint16_t count);
int32_t write(Program& p, uint16_t handle, uint16_t buffer, uint16_t count);
int32_t dos_write(Program& p, uint16_t handle, uint16_t buffer, uint16_t count);
int64_t seek(Program& p, uint16_t handle, int32_t offset, uint8_t origin);  // new position, or -1
int16_t delete_file(Program& p, uint16_t path);
// 0, or -1 when the file cannot be renamed (a file of the new name already exists, among others).
// A file made by create_unique_file may be renamed onto an existing file, which it replaces.
int16_t rename_file(Program& p, uint16_t path, uint16_t new_path);
// Creates a new binary file of a name no file in the folder has (DOS 5Ah). `path` holds the
// folder ending in '\' (or nothing) and has 13 bytes of room after it for the name DOS appends.
uint16_t create_unique_file(Program& p, uint16_t path);  // handle, or 0
// The found entry is the search area's address: its fields are at entry + FoundEntry::kName etc.
uint16_t find_first(Program& p, uint16_t pattern, uint16_t attributes);  // near entry, or kNotFound
uint16_t find_next(Program& p);
uint16_t io_error(Program& p);
uint16_t read_exact(Program& p, uint16_t handle, uint16_t buffer, uint16_t count);
uint16_t write_checked(Program& p, uint16_t handle, uint16_t buffer, uint16_t count);
uint16_t read_far(Program& p, uint16_t handle, uint16_t offset, uint16_t segment, uint16_t count);
uint16_t write_far(Program& p, uint16_t handle, uint16_t offset, uint16_t segment, uint16_t count);
uint16_t write_word_be(Program& p, uint16_t handle, uint16_t value);

// Found-entry fields inside the search area (DOS's layout from offset 0x15 of the area).
struct FoundEntry {
    static constexpr uint16_t kAttribute = 0x15;
    static constexpr uint16_t kTime = 0x16;
    static constexpr uint16_t kDate = 0x18;
    static constexpr uint16_t kSize = 0x1A;
    static constexpr uint16_t kName = 0x1E;  // 13 bytes, 8.3 with its dot, upper case, NUL-terminated
};

}  // namespace tavro
