// DOS (int 21h) as typed calls, one per function the program uses, over the host's files.
//
// Drive C: is the host root and the current directory is the host's; '\' and '/' both separate.
// Names match host files case-insensitively; host names that are not valid 8.3 names appear to
// directory searches under stable aliases (FIRST6~N.EXT) that opening resolves. The memory
// arena is a real MCB chain in RAM.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace pc {

class Machine;

// A DOS call's outcome: the carry flag clear with AX (or DX:AX) as the result, or set with the
// DOS error code in AX.
struct DosResult {
    bool ok = true;
    uint16_t value = 0;   // AX: result when ok, error code otherwise
    uint16_t high = 0;    // DX: high word of a 32-bit result (function 42h)
    uint16_t bx = 0;      // BX: the largest block available when 48h or 4Ah fails with error 8
    uint32_t value32() const { return (static_cast<uint32_t>(high) << 16) | value; }
};

enum DosError : uint16_t {
    kDosFileNotFound = 2,
    kDosPathNotFound = 3,
    kDosTooManyOpen = 4,
    kDosAccessDenied = 5,
    kDosInvalidHandle = 6,
    kDosArenaTrashed = 7,
    kDosNoMemory = 8,
    kDosInvalidBlock = 9,
    kDosInvalidAccess = 12,
    kDosNoMoreFiles = 18,
};

class Dos {
public:
    explicit Dos(Machine& machine);
    ~Dos();

    // Loading: builds the environment-free PSP at the lowest free paragraph with the command
    // tail (at most 126 characters) and gives the program the largest arena block. Returns
    // the PSP segment.
    uint16_t load_program(const std::string& command_tail, uint16_t image_paragraphs);

    // Pointers are segment:offset in the emulated memory (DS:DX and the like).
    DosResult write_string_09(uint16_t segment, uint16_t offset);  // "$"-terminated
    void set_transfer_area_1a(uint16_t segment, uint16_t offset);
    DosResult create_3c(uint16_t segment, uint16_t offset, uint16_t attributes);
    DosResult open_3d(uint16_t segment, uint16_t offset, uint8_t access);
    DosResult close_3e(uint16_t handle);
    DosResult read_3f(uint16_t handle, uint16_t segment, uint16_t offset, uint16_t count);
    DosResult write_40(uint16_t handle, uint16_t segment, uint16_t offset, uint16_t count);
    DosResult delete_41(uint16_t segment, uint16_t offset);
    DosResult seek_42(uint16_t handle, uint8_t origin, int32_t offset);
    DosResult allocate_48(uint16_t paragraphs);
    DosResult free_49(uint16_t segment);
    DosResult resize_4a(uint16_t segment, uint16_t paragraphs);
    [[noreturn]] void terminate_4c(uint8_t code);
    DosResult find_first_4e(uint16_t segment, uint16_t offset, uint16_t attributes);
    DosResult find_next_4f();
    // DS:DX old name, ES:DI new name; fails with error 5 when the new name exists.
    DosResult rename_56(uint16_t segment, uint16_t offset, uint16_t new_segment, uint16_t new_offset);

    // --- for the launcher and tests ---------------------------------------------------------
    // Where standard output (stream 1) and standard error (2) go on the host, already
    // translated (CR LF to LF, code page 437 to UTF-8). By default the process's own streams.
    using ConsoleSink = std::function<void(int stream, std::string_view text)>;
    void set_console_sink(ConsoleSink sink);
    // Writes out a CR held back to see whether LF follows it.
    void flush_console();
    // The PSP segment of the loaded program (0 before load_program).
    uint16_t psp() const;
    // What the program last looked at, for a window's title: the host path of the last file it
    // opened for reading, or the host folder of its last directory search, whichever came later
    // (`searching`). Empty before either.
    struct LastLook {
        std::string file;
        std::string folder;
        bool searching = false;
    };
    const LastLook& last_look() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pc
