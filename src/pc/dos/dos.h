// DOS (int 21h) as typed calls, one per function the program uses, over the host's files.
//
// Drive C: is the host root and the current directory is the host's; '\' and '/' both separate.
// Names match host files case-insensitively; host names that are not valid 8.3 names appear to
// directory searches under aliases (FIRST6~N.EXT) that opening resolves and that keep meaning
// the same file for the whole run. Only regular files open. The memory arena is a real MCB
// chain in RAM.
//
// Files are kept safe beyond what DOS promises: a file closed after writing is flushed to the
// disk; a delete moves a user's file to the trash (a temporary this run created is removed for
// real); a temporary made by 5Ah may be renamed onto an existing file, which then takes its
// place in one step, keeping its permissions, its links and its way back through the trash.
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
    kDosFileExists = 80,
};

// A DOS call made to fail on purpose, for tests: the nth call of one function, or the nth call
// that changes files (create 3Ch/5Ah, write 40h to a file, close 3Eh of a file opened for
// writing, delete 41h, rename 56h). The call fails with `error` (a write instead takes no byte,
// as on a full disk, when `full_disk` is set) and does nothing else.
struct DosFault {
    bool any_change = false;  // count file-changing calls rather than calls of `function`
    uint8_t function = 0;
    unsigned nth = 0;         // 1 for the first; 0: no fault
    uint16_t error = kDosAccessDenied;
    bool full_disk = false;
};

// "change:N", "XXh:N", with ":full" or ":CODE" after it (as in TAVRO_DOS_FAULT). False on bad text.
bool parse_dos_fault(std::string_view text, DosFault& fault);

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
    // A temporary this run made with 5Ah may replace an existing file this way (see above).
    DosResult rename_56(uint16_t segment, uint16_t offset, uint16_t new_segment, uint16_t new_offset);
    // DS:DX a folder path ending in '\' (or empty), with 13 bytes of room after it: creates a
    // new file of a name no file there has and appends that name to the path.
    DosResult create_unique_5a(uint16_t segment, uint16_t offset, uint16_t attributes);

    // --- for the launcher and tests ---------------------------------------------------------
    // Where standard output (stream 1) and standard error (2) go on the host, already
    // translated (CR LF to LF, code page 437 to UTF-8). By default the process's own streams.
    using ConsoleSink = std::function<void(int stream, std::string_view text)>;
    void set_console_sink(ConsoleSink sink);
    // Writes out a CR held back to see whether LF follows it.
    void flush_console();
    // The PSP segment of the loaded program (0 before load_program).
    uint16_t psp() const;
    // Deletes and replaces move the old file to the trash, or (the default, as a bare machine in a
    // test has it) delete for real. The launcher turns the trash on unless told --no-trash.
    void set_trash(bool enabled);
    // Makes one call fail; the host hears of it on standard error when it happens.
    void set_fault(const DosFault& fault);
    // Reads TAVRO_DOS_FAULT (see parse_dos_fault), the test suite's way into a whole run.
    void fault_from_environment();
    bool fault_fired() const;
    // The host path of the file last opened for reading (empty before the first): while a
    // picture is on the screen, its file. Snapshots are named after it.
    const std::string& last_read_file() const;
    // Why the host refused the latest write the program made (its creation, a write, the close,
    // the replace or a delete): the errno the failing call gave, 0 when no host call failed.
    int last_host_error() const;
    // Deletes and replaces the host refused in the run (each said on standard error).
    unsigned refused_changes() const;
    // Hears every file opened for reading (its host path) and every byte the program writes to
    // standard output or standard error (stream 1 or 2, as written), beside where they go.
    using ReadObserver = std::function<void(const std::string& host_path)>;
    void set_read_observer(ReadObserver observer);
    using ConsoleTap = std::function<void(int stream, std::string_view bytes)>;
    void set_console_tap(ConsoleTap tap);
    // The last file change refused (a delete or a replace, "photo.gif was not deleted: ..."), while
    // the program has read at most one file after it (the next picture); empty otherwise.
    const std::string& recent_refusal() const;
    // The host folder of the program's last directory search, and whether that search came after
    // the last file it opened for reading (while the picker lists a folder): for a window's title.
    const std::string& last_search_folder() const;
    bool searched_last() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pc
