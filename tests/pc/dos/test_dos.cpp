/*
 * Tests the emulated DOS services of a pc::Machine against a host directory set up by HostDirTest:
 * file handles, console output, directory search under generated 8.3 aliases, and the chain of
 * memory control blocks. The fixture puts names and data into guest memory at fixed segments,
 * calls each service function directly, and reads the results back with peek. The randomised tests
 * check every read and seek against an in-memory model of the file's bytes. The memory tests build
 * a program's PSP with load_program and read each block's header one paragraph below its data.
 */
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "pc/drive/host_dir.h"
#include "pc/dos/dos.h"
#include "pc/drive/drive.h"
#include "pc/drive/name_table.h"
#include "pc/machine.h"
#include "pc/adapters/video_system.h"

namespace {

constexpr uint16_t kScratch = 0x5000;  // names and buffers live here, well above the program
// 0x6000 is 0x1000 paragraphs (64 KB) past kScratch, so a name at kScratch:0 cannot reach the
// buffer. A read of up to 65535 bytes at kBuffer:0 ends just below kDta:0.
constexpr uint16_t kBuffer = 0x6000;
constexpr uint16_t kDta = 0x7000;

// Runs each test against a fresh Machine. Console text is collected into strings, and the helpers
// stage guest memory before each service call.
class DosTest : public HostDirTest {
protected:
    pc::Machine machine;
    // Binds to the machine's own Dos object. This works only because machine is declared first, so
    // it is built before the reference is taken.
    pc::Dos& dos = machine.dos();
    // Standard output (stream 1) goes to out; every other stream goes to err.
    std::string out, err;

    void SetUp() override {
        HostDirTest::SetUp();
        dos.set_console_sink([this](int stream, std::string_view text) { (stream == 1 ? out : err) += text; });
    }

    // Puts a NUL-terminated name at kScratch:0.
    void put_name(const std::string& name) {
        // The loop runs to name.size() inclusive, so the last byte written is the terminating
        // zero.
        for (size_t i = 0; i <= name.size(); ++i)
            machine.poke8(kScratch, static_cast<uint16_t>(i), i < name.size() ? static_cast<uint8_t>(name[i]) : 0);
    }
    // Writes no terminator. The offset is cast to 16 bits, so more than 65536 bytes would wrap
    // within the segment.
    void put_bytes(uint16_t segment, const std::string& bytes) {
        for (size_t i = 0; i < bytes.size(); ++i)
            machine.poke8(segment, static_cast<uint16_t>(i), static_cast<uint8_t>(bytes[i]));
    }
    std::string get_bytes(uint16_t segment, uint16_t offset, size_t n) {
        std::string s;
        // offset + i is cast to 16 bits, so a read near FFFF wraps to the start of the same
        // segment.
        for (size_t i = 0; i < n; ++i) s += static_cast<char>(machine.peek8(segment, static_cast<uint16_t>(offset + i)));
        return s;
    }
    // Access 0 opens for reading and 2 for reading and writing, as the tests below use them. 3 is
    // rejected with kDosInvalidAccess.
    pc::DosResult open(const std::string& name, uint8_t access = 0) {
        put_name(name);
        return dos.open_3d(kScratch, 0, access);
    }
    pc::DosResult create(const std::string& name) {
        put_name(name);
        // The name must already be at kScratch:0, and the third argument is always zero here.
        return dos.create_3c(kScratch, 0, 0);
    }
    // Reads in 7-byte pieces, so any file longer than 7 bytes needs several calls. The loop ends
    // on a failed read or on a zero-length read at end of file.
    std::string read_all(uint16_t handle) {
        std::string all;
        while (true) {
            const pc::DosResult r = dos.read_3f(handle, kBuffer, 0, 7);
            EXPECT_TRUE(r.ok);
            if (!r.ok || r.value == 0) break;
            all += get_bytes(kBuffer, 0, r.value);
        }
        return all;
    }
    // The names a directory search returns, in order.
    std::vector<std::string> search(const std::string& pattern) {
        std::vector<std::string> names;
        // The transfer area must be set before find_first_4e, because each found entry is written
        // there.
        dos.set_transfer_area_1a(kDta, 0);
        put_name(pattern);
        pc::DosResult r = dos.find_first_4e(kScratch, 0, 0);
        while (r.ok) {
            // The name field is 13 bytes at offset 0x1E of the transfer area. c_str() cuts it at
            // its NUL.
            names.push_back(get_bytes(kDta, 0x1E, 13).c_str());
            r = dos.find_next_4f();
        }
        // The loop stops at the first failure, and that failure must be "no more files", also for
        // a pattern that matches nothing.
        EXPECT_EQ(r.value, pc::kDosNoMoreFiles);
        return names;
    }
};

// Reads of every size, seeks from the start, the position and the end, and reads past the end,
// in a random order: each read gives the file's bytes from where the seeks and reads before it
// left the position, whatever the handle read ahead from the host.
TEST_F(DosTest, ReadsAndSeeksFollowTheFile) {
    std::string content(100000, '\0');
    // A non-repeating byte pattern, so a read from the wrong position returns different bytes.
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 7919) >> 3);
    make_file("big.dat", content);
    for (uint8_t access : {0, 2}) {
        const pc::DosResult h = open("BIG.DAT", access);
        ASSERT_TRUE(h.ok);
        // The seed differs per access mode, so the two handles see different but repeatable
        // sequences.
        std::mt19937 random(access + 1u);
        int64_t at = 0;
        for (int step = 0; step < 600; ++step) {
            // Values 0-4 are reads (small ones for 0-2, up to 59999 bytes for 3-4); 5-7 are seeks
            // from start, current position and end.
            const unsigned what = random() % 8;
            if (what < 5) {
                const uint16_t n = static_cast<uint16_t>(what < 3 ? random() % 40 : random() % 60000);
                const pc::DosResult r = dos.read_3f(h.value, kBuffer, 0, n);
                ASSERT_TRUE(r.ok);
                // Past the end a read must return 0. For example, at 99990 a read of 30 returns
                // 10.
                const size_t expected = at >= static_cast<int64_t>(content.size()) ? 0 : std::min<size_t>(n, content.size() - at);
                ASSERT_EQ(r.value, expected) << "step " << step;
                if (expected != 0) {
                    ASSERT_EQ(get_bytes(kBuffer, 0, expected), content.substr(at, expected)) << "step " << step;
                }
                at += static_cast<int64_t>(expected);
                continue;
            }
            const uint8_t origin = static_cast<uint8_t>(what - 5);
            // From the start the offset runs from -10000 to 109999; from the current position or
            // the end, from -60000 to 59999. So seeks both before the start and past the end
            // occur.
            const int32_t offset = static_cast<int32_t>(random() % 120000) - (origin == 0 ? 10000 : 60000);
            const int64_t base = origin == 0 ? 0 : origin == 1 ? at : static_cast<int64_t>(content.size());
            const pc::DosResult r = dos.seek_42(h.value, origin, offset);
            // A seek to a negative position must fail, and the position is left unchanged, so at
            // is not updated.
            if (base + offset < 0) {
                ASSERT_FALSE(r.ok) << "step " << step;
                continue;
            }
            ASSERT_TRUE(r.ok) << "step " << step;
            at = base + offset;
            // value32() carries the new 32-bit position.
            ASSERT_EQ(r.value32(), static_cast<uint32_t>(at)) << "step " << step;
        }
        EXPECT_TRUE(dos.close_3e(h.value).ok);
    }
}

// Writes of every size mixed with reads and seeks from all three origins on a read/write
// handle: every read and the file after the close hold what a byte-by-byte model of the file
// holds, whatever the handle gathered before the host saw it; the file is complete on the host
// before the close too, after the seek that ends the run.
TEST_F(DosTest, WritesReadsAndSeeksFollowTheFile) {
    std::string model(70000, '\0');
    for (size_t i = 0; i < model.size(); ++i) model[i] = static_cast<char>(i * 31 + 7);
    make_file("mixed.dat", model);
    const pc::DosResult h = open("MIXED.DAT", 2);
    ASSERT_TRUE(h.ok);
    std::mt19937 random(5);
    size_t at = 0;
    for (int step = 0; step < 800; ++step) {
        // Half the steps are writes, 2 in 10 are reads, and 3 in 10 are seeks (what - 7 is the
        // origin).
        const unsigned what = random() % 10;
        if (what < 5) {
            // Small writes of 1-300 bytes are mixed with large ones of 30000-49999 bytes.
            const uint16_t n = static_cast<uint16_t>(what < 4 ? 1 + random() % 300 : 30000 + random() % 20000);
            std::string bytes(n, '\0');
            for (char& c : bytes) c = static_cast<char>(random());
            put_bytes(kBuffer, bytes);
            const pc::DosResult r = dos.write_40(h.value, kBuffer, 0, n);
            ASSERT_TRUE(r.ok && r.value == n) << "step " << step;
            // A write past the model's end first extends it with zeros, matching the gap a seek
            // past the end leaves.
            if (model.size() < at + n) model.resize(at + n, '\0');
            model.replace(at, n, bytes);
            at += n;
        } else if (what < 7) {
            const uint16_t n = static_cast<uint16_t>(random() % 2000);
            const pc::DosResult r = dos.read_3f(h.value, kBuffer, 0, n);
            ASSERT_TRUE(r.ok);
            const size_t expected = at >= model.size() ? 0 : std::min<size_t>(n, model.size() - at);
            ASSERT_EQ(r.value, expected) << "step " << step;
            ASSERT_EQ(get_bytes(kBuffer, 0, expected), model.substr(at, expected)) << "step " << step;
            at += expected;
        } else {
            const uint8_t origin = static_cast<uint8_t>(what - 7);
            const int64_t base = origin == 0 ? 0 : origin == 1 ? static_cast<int64_t>(at) : static_cast<int64_t>(model.size());
            // Subtracting half the base keeps base + offset at least base/2, so no seek here goes
            // negative. For example, a base of 70000 gives offsets -35000 to 24999, landing at
            // 35000 to 94999.
            const int32_t offset = static_cast<int32_t>(random() % 60000) - static_cast<int32_t>(base / 2);
            const pc::DosResult r = dos.seek_42(h.value, origin, offset);
            ASSERT_TRUE(r.ok) << "step " << step;
            at = static_cast<size_t>(base + offset);
            ASSERT_EQ(r.value32(), at) << "step " << step;
            // A seek past the end and a write there leave zeros between, as on DOS.
        }
    }
    // The seek that ends the run; after it the host file must already hold every byte written.
    ASSERT_TRUE(dos.seek_42(h.value, 1, 0).ok);
    EXPECT_EQ(file_content("mixed.dat"), model) << "the host file before the close";
    EXPECT_TRUE(dos.close_3e(h.value).ok);
    EXPECT_EQ(file_content("mixed.dat"), model);
}

// A file that cannot grow (here: the process's file size limit, as a full disk) is never taken
// for complete: some write reports fewer bytes than it was given, or the close fails, before
// the bytes that did not reach the file are taken for written. Small writes (as a picture's
// lines) and large ones, each at many limits.
TEST_F(DosTest, AFileThatCannotGrowIsNeverTakenForComplete) {
    struct sigaction ignore{}, before{};
    ignore.sa_handler = SIG_IGN;
    // SIGXFSZ is ignored, so exceeding the size limit makes the host write fail instead of killing
    // the process. The previous action is restored at the end.
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &before), 0);
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit saved = limit;
    // Each pair is the piece size and the total to write. Every piece size is tried against every
    // room value below.
    for (const auto& [piece, total] : {std::pair{17, 20000}, {17, 160000}, {900, 160000}, {40000, 160000}}) {
        for (const rlim_t room : {rlim_t{0}, rlim_t{100}, rlim_t{19999}, rlim_t{32767}, rlim_t{32768}, rlim_t{50001}, rlim_t{99999}}) {
            const std::string what = std::to_string(total) + " bytes in writes of " + std::to_string(piece) +
                                     ", room for " + std::to_string(room);
            const pc::DosResult h = create("LIMITED.DAT");
            ASSERT_TRUE(h.ok) << what;
            // Only the soft limit changes, and only after the create, so the create itself is
            // never limited.
            limit.rlim_cur = room;
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
            std::string wanted;
            bool short_write = false;
            // Writing stops at the first failed or short write.
            for (int i = 0; i < total / piece && !short_write; ++i) {
                std::string bytes(piece, static_cast<char>('a' + i % 26));
                put_bytes(kBuffer, bytes);
                const pc::DosResult r = dos.write_40(h.value, kBuffer, 0, static_cast<uint16_t>(piece));
                short_write = !r.ok || r.value != piece;
                // wanted holds only the pieces reported as fully written.
                if (!short_write) wanted += bytes;
            }
            const bool closed = dos.close_3e(h.value).ok;
            // The limit is restored before the file is read and unlinked.
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
            // The check applies only when the writes overflow the room. For example, piece 17 with
            // total 20000 makes 1176 writes, 19992 bytes, which fit in a room of 19999, so that
            // case needs no failure.
            if (room < static_cast<rlim_t>(total / piece * piece)) {
                EXPECT_TRUE(short_write || !closed) << what;
            }
            // When every write and the close succeeded, the host file must hold exactly those
            // bytes.
            if (!short_write && closed) {
                EXPECT_EQ(file_content("limited.dat"), wanted) << what;
            }
            // Removing the file lets the next create start from an empty file.
            ASSERT_EQ(::unlink("limited.dat"), 0) << what;
        }
    }
    sigaction(SIGXFSZ, &before, nullptr);
}

TEST_F(DosTest, CreateWriteReopenReadSeekDelete) {
    const pc::DosResult h = create("PHOTO.GIF");
    ASSERT_TRUE(h.ok);
    EXPECT_EQ(h.value, 5) << "handles 0-4 are taken by the standard devices";
    put_bytes(kBuffer, "GIF87a-data");
    EXPECT_EQ(dos.write_40(h.value, kBuffer, 0, 11).value, 11);
    EXPECT_TRUE(dos.close_3e(h.value).ok);
    EXPECT_EQ(file_content("photo.gif"), "GIF87a-data") << "a new upper-case DOS name becomes a lower-case host name";

    // Opens by a mixed-case name, so lookup ignores case.
    const pc::DosResult r = open("Photo.Gif");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(read_all(r.value), "GIF87a-data");
    const pc::DosResult end = dos.seek_42(r.value, 2, 0);
    EXPECT_TRUE(end.ok);
    EXPECT_EQ(end.value32(), 11u);
    EXPECT_EQ(dos.seek_42(r.value, 0, 3).value32(), 3u);
    // From position 3, a seek of -1 relative to the current position gives 2.
    EXPECT_EQ(dos.seek_42(r.value, 1, -1).value32(), 2u);
    // From position 2 of 11 bytes, only 9 remain.
    EXPECT_EQ(dos.read_3f(r.value, kBuffer, 0, 100).value, 9) << "a read at the end gives fewer bytes";
    EXPECT_EQ(get_bytes(kBuffer, 0, 3), "F87");
    EXPECT_FALSE(dos.seek_42(r.value, 0, -5).ok);
    EXPECT_TRUE(dos.close_3e(r.value).ok);
    // A handle that is already closed is rejected on a second close.
    EXPECT_EQ(dos.close_3e(r.value).value, pc::kDosInvalidHandle);

    // Creating an existing file truncates it.
    const pc::DosResult again = create("photo.GIF");
    ASSERT_TRUE(again.ok);
    EXPECT_TRUE(dos.close_3e(again.value).ok);
    EXPECT_EQ(file_content("photo.gif"), "");

    put_name("PHOTO.GIF");
    // delete_41 takes the name from kScratch:0, put there just before.
    EXPECT_TRUE(dos.delete_41(kScratch, 0).ok);
    EXPECT_EQ(file_content("photo.gif"), "<missing>");
    EXPECT_EQ(dos.delete_41(kScratch, 0).value, pc::kDosFileNotFound);
}

// A read lands where the program asked: in plain RAM (also across a segment's end, as a
// linear buffer) and in display memory (the text screen shows the bytes), a short read at the
// end of the file leaving the rest of the buffer as it was.
TEST_F(DosTest, ReadsIntoRamAndDisplayMemory) {
    make_file("data.bin", "ABCDEFGHIJ");
    const pc::DosResult r = open("DATA.BIN");
    ASSERT_TRUE(r.ok);
    // The dots show which bytes a read did not touch.
    put_bytes(kBuffer, std::string(16, '.'));
    EXPECT_EQ(dos.read_3f(r.value, kBuffer, 0, 4).value, 4);
    EXPECT_EQ(get_bytes(kBuffer, 0, 6), "ABCD..");
    EXPECT_EQ(dos.read_3f(r.value, kBuffer, 0xFFFE, 4).value, 4);  // from 6000:FFFE on into 7000:0000
    EXPECT_EQ(get_bytes(kBuffer, 0xFFFE, 2), "EF");
    // Segment kBuffer + 0x1000 is 0x7000, whose offset 0 is the linear byte right after 6000:FFFF.
    EXPECT_EQ(get_bytes(static_cast<uint16_t>(kBuffer + 0x1000), 0x0, 2), "GH");
    // 0xB800 is the colour text screen. Only 2 of the 10 requested bytes remain in the file.
    EXPECT_EQ(dos.read_3f(r.value, 0xB800, 0, 10).value, 2);
    EXPECT_EQ(get_bytes(0xB800, 0, 2), "IJ");
    // Text memory alternates character and attribute bytes, so offset 2 is the character of the
    // third cell, still a blank.
    EXPECT_EQ(machine.peek8(0xB800, 2), 0x20) << "the screen past the short read is as it was";
    EXPECT_TRUE(dos.close_3e(r.value).ok);
}

TEST_F(DosTest, OpenErrors) {
    ASSERT_EQ(mkdir("pics", 0777), 0);
    make_file("pics/a.gif", "x");
    // Each case is a name that fails to open, with its access mode and the error code expected:
    // not found for a missing file, a wildcard or an empty name; path not found for a missing
    // directory or another drive; access denied for a directory; invalid access for mode 3.
    struct Case {
        const char* name;
        uint8_t access;
        uint16_t error;
    } cases[] = {
        {"MISSING.GIF", 0, pc::kDosFileNotFound},
        {"NODIR\\A.GIF", 0, pc::kDosPathNotFound},
        {"D:\\A.GIF", 0, pc::kDosPathNotFound},
        {"PICS", 0, pc::kDosAccessDenied},
        {"PICS\\A.GIF", 3, pc::kDosInvalidAccess},
        {"PICS\\*.GIF", 0, pc::kDosFileNotFound},
        {"", 0, pc::kDosFileNotFound},
    };
    for (const Case& c : cases) {
        const pc::DosResult r = open(c.name, c.access);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_EQ(r.value, c.error) << c.name;
    }
    EXPECT_TRUE(open("pics/A.GIF").ok) << "'/' separates too";
    // ".." components resolve while the path is walked.
    EXPECT_TRUE(open("PICS\\..\\PICS\\a.gif").ok);
}

TEST_F(DosTest, DriveCIsTheHostRoot) {
    make_file("deep.dat", "root-reached");
    std::string folder;
    // dos_path translates the host directory dir_ into its DOS path on drive C, and reports
    // whether it could.
    ASSERT_TRUE(machine.drive().dos_path(dir_, folder));
    ASSERT_EQ(folder.substr(0, 3), "C:\\");
    const std::string path = folder + "\\DEEP.DAT";
    const pc::DosResult r = open(path);
    ASSERT_TRUE(r.ok) << path;
    EXPECT_EQ(read_all(r.value), "root-reached");
    // Dropping the first two characters removes "C:", leaving a path that starts with a backslash.
    const pc::DosResult s = open(folder.substr(2) + "\\deep.dat");
    EXPECT_TRUE(s.ok) << "a leading backslash starts at the root of C:";
    EXPECT_FALSE(open("C:" + dir_ + "/deep.dat").ok) << "host names are no DOS names on the way";
}

TEST_F(DosTest, HandlesRunOutAtThirtyTwo) {
    make_file("f", "");
    std::vector<uint16_t> handles;
    // Opens the same file 27 times, filling handles 5 to 31.
    for (int i = 5; i < 32; ++i) {
        const pc::DosResult r = open("F");
        ASSERT_TRUE(r.ok) << i;
        handles.push_back(r.value);
    }
    EXPECT_EQ(handles.back(), 31);
    const pc::DosResult full = open("F");
    EXPECT_FALSE(full.ok);
    EXPECT_EQ(full.value, pc::kDosTooManyOpen);
    // Closing a handle in the middle leaves a gap that the next open must fill.
    EXPECT_TRUE(dos.close_3e(17).ok);
    EXPECT_EQ(open("F").value, 17) << "the lowest free handle is reused";
    // 32 lies beyond the table, so closing it is rejected.
    EXPECT_EQ(dos.close_3e(32).value, pc::kDosInvalidHandle);
}

TEST_F(DosTest, FullDiskWritesFewerBytesWithoutError) {
    pc::DosFault full;
    // The parsed fault, once installed with set_fault, makes the next write_40 report success with
    // zero bytes written.
    ASSERT_TRUE(pc::parse_dos_fault("40h:1:full", full));
    dos.set_fault(full);
    const pc::DosResult h = create("FULL.DAT");
    ASSERT_TRUE(h.ok);
    put_bytes(kBuffer, std::string(200, 'x'));
    const pc::DosResult w = dos.write_40(h.value, kBuffer, 0, 200);
    EXPECT_TRUE(w.ok);
    EXPECT_EQ(w.value, 0);
}

TEST_F(DosTest, WriteToReadOnlyHandleFails) {
    make_file("ro.dat", "abc");
    const pc::DosResult h = open("RO.DAT", 0);
    ASSERT_TRUE(h.ok);
    // The buffer's contents do not matter, since the handle's mode rejects the write first.
    const pc::DosResult w = dos.write_40(h.value, kBuffer, 0, 3);
    EXPECT_FALSE(w.ok);
    EXPECT_EQ(w.value, pc::kDosAccessDenied);
    EXPECT_EQ(file_content("ro.dat"), "abc");
}

TEST_F(DosTest, StandardOutputReachesTheHostWithLineEndsTranslated) {
    put_bytes(kBuffer, "one\r\ntwo\r");
    // 9 bytes: the trailing CR is not yet passed on.
    EXPECT_EQ(dos.write_40(1, kBuffer, 0, 9).value, 9);
    EXPECT_EQ(out, "one\ntwo") << "a CR is held back until the next byte shows whether LF follows";
    put_bytes(kBuffer, "\nthree\rx");
    // The leading LF completes the held CR into one newline. The CR followed by x is not followed
    // by LF, so it stays a CR.
    dos.write_40(1, kBuffer, 0, 8);
    EXPECT_EQ(out, "one\ntwo\nthree\rx");
    put_bytes(kBuffer, "Not enough memory to run program$ignored");
    // Output stops at the '$', which is not written.
    EXPECT_TRUE(dos.write_string_09(kBuffer, 0).ok);
    EXPECT_EQ(out, "one\ntwo\nthree\rxNot enough memory to run program");
    put_bytes(kBuffer, "err\r\n\x82");
    dos.write_40(2, kBuffer, 0, 6);
    EXPECT_EQ(err, "err\n\xC3\xA9") << "code page 437 reaches the host as UTF-8";
    EXPECT_EQ(dos.write_40(4, kBuffer, 0, 6).value, 6) << "the printer swallows everything";
}

TEST_F(DosTest, StandardOutputIsAlsoDrawnOnATextScreen) {
    // 0x40:0x49 is the BIOS data area's current video mode byte.
    ASSERT_EQ(machine.peek8(0x40, 0x49), 3) << "the machine starts in 80x25 colour text";
    put_bytes(kBuffer, "ab\tc\r\nd$");
    // The first 6 bytes go through handle 1. The "d$" at offset 6 goes through function 09h.
    dos.write_40(1, kBuffer, 0, 6);
    dos.write_string_09(kBuffer, 6);
    pc::video::Frame frame;
    machine.video().render(frame);
    ASSERT_TRUE(frame.text);
    auto row = [&](int r) {
        std::string s;
        // The low byte of each cell is its character.
        for (int c = 0; c < 10; ++c) s += static_cast<char>(frame.cells[r * frame.columns + c] & 0xFF);
        return s;
    };
    EXPECT_EQ(row(0), std::string("ab      c ")) << "tabs stop every eight columns on the console";
    EXPECT_EQ(row(1), std::string("d         "));
    // The host stream keeps the tab itself; only the screen expands it to spaces.
    EXPECT_EQ(out, "ab\tc\nd");
}

TEST_F(DosTest, TerminateUnwindsWithTheCode) {
    try {
        // terminate_4c never returns; it unwinds by throwing ProgramTerminated.
        dos.terminate_4c(255);
        FAIL() << "4Ch returned";
    } catch (const pc::ProgramTerminated& t) {
        EXPECT_EQ(t.exit_code, 255);
    }
}

// --- 8.3 names ---------------------------------------------------------------------------

TEST(DosNames, AliasesAreStableAndSortedBeforeNumbering) {
    // mkdtemp replaces the Xs, giving a fresh directory for each run.
    char pattern[] = "/tmp/tavro-names-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const char* names[] = {"vacation_photo2.gif", "vacation_photo.gif", "Photo.gif", "photo.gif", "a b.txt",
                           "caf\xC3\xA9.gif", "\xE2\x98\x83snow.pcx", "archive.tar.gz", "README", ".hidden",
                           "x+y.gif", "NOEXT.", "longername"};
    for (const char* n : names) {
        FILE* f = std::fopen((dir + "/" + n).c_str(), "wb");
        ASSERT_NE(f, nullptr) << n;
        std::fclose(f);
    }
    ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0777), 0);
    const auto entries = pc::dosnames::list_directory(dir);
    std::map<std::string, std::string> dos;
    // Keyed by host name, so the result compares as a whole map with the expected one.
    for (const auto& e : entries) dos[e.host] = e.dos;
    // ".hidden" has no entry here, so the listing must omit it. "vacation_photo.gif" sorts before
    // "vacation_photo2.gif", because '.' is below '2', so it gets ~1 even though it was created
    // second.
    const std::map<std::string, std::string> expected = {
        {"NOEXT.", "NOEXT~1"},
        {"Photo.gif", "PHOTO~1.GIF"},          // mixed case: the name in lower case keeps the 8.3 name
        {"README", "README"},
        {"a b.txt", "AB~1.TXT"},
        {"archive.tar.gz", "ARCHIV~1.GZ"},
        {"caf\xC3\xA9.gif", "CAF\x82.GIF"},    // representable in code page 437
        {"longername", "LONGER~1"},
        {"photo.gif", "PHOTO.GIF"},
        {"sub", "SUB"},
        {"vacation_photo.gif", "VACATI~1.GIF"},
        {"vacation_photo2.gif", "VACATI~2.GIF"},
        {"x+y.gif", "X_Y~1.GIF"},
        {"\xE2\x98\x83snow.pcx", "_SNOW~1.PCX"},
    };
    EXPECT_EQ(dos, expected);
    // Removes the directory and everything made in it.
    EXPECT_TRUE(std::system(("rm -rf '" + dir + "'").c_str()) == 0);
}

TEST(DosNames, PatternMatching) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.*", "PHOTO.GIF", true},     {"*.*", "README", true},        {"*.GIF", "PHOTO.GIF", true},
        {"*.GIF", "PHOTO.PCX", false},  {"*", "README", true},          {"*", "PHOTO.GIF", false},
        {"PH?TO.*", "PHOTO.GIF", true}, {"P*", "PHOTO", true},          {"P*.G?F", "PHOTO.GIF", true},
        {"FRAME??.GIF", "FRAME1.GIF", true}, {"FRAME??.GIF", "FRAME123.GIF", false},
        {"photo.gif", "PHOTO.GIF", true}, {"*.gi", "PHOTO.GIF", false}, {"VERYLONGNAME.GIF", "VERYLONG.GIF", true},
        {"VACATI~1.GIF", "VACATI~1.GIF", true}, {"*.", "README", true}, {"*.", "PHOTO.GIF", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pc::dosnames::match_pattern(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
}

TEST_F(DosTest, SearchFindsOrdinaryFilesUnderTheirDosNamesAndAliasesOpen) {
    make_file("vacation_photo.gif", "long-named");
    make_file("b.gif", "0123456789");
    make_file("notes.txt", "");
    // A directory whose name matches *.GIF, to show that a search with attribute 0 skips it.
    ASSERT_EQ(mkdir("dir.gif", 0777), 0);
    // Results are in name order and under the DOS names: the long name appears as its alias.
    EXPECT_EQ(search("*.GIF"), (std::vector<std::string>{"B.GIF", "VACATI~1.GIF"}));
    // The three files only; the directory is not counted.
    EXPECT_EQ(search("C:*.*").size(), 3u);
    EXPECT_EQ(search("NOTHING.*"), std::vector<std::string>{});
    make_file("c.gif", "");
    // Each search reads the host directory afresh.
    EXPECT_EQ(search("*.GIF"), (std::vector<std::string>{"B.GIF", "C.GIF", "VACATI~1.GIF"})) << "a new file shows";
    ASSERT_EQ(unlink("c.gif"), 0);
    EXPECT_EQ(search("?.GIF"), (std::vector<std::string>{"B.GIF"}));

    // The found entry: attribute, size, name as DOS lays them out.
    put_name("B.GIF");
    ASSERT_TRUE(dos.find_first_4e(kScratch, 0, 0).ok);
    // Byte 0x15 of the found entry is the attribute; bit 0x10 marks a directory.
    EXPECT_EQ(machine.peek8(kDta, 0x15) & 0x10, 0);
    // The 32-bit size is stored as two 16-bit words, the low word at 0x1A and the high word at
    // 0x1C.
    EXPECT_EQ(machine.peek16(kDta, 0x1A) | (machine.peek16(kDta, 0x1C) << 16), 10);
    EXPECT_NE(machine.peek16(kDta, 0x18), 0) << "a date is set";

    const pc::DosResult r = open("VACATI~1.GIF");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(read_all(r.value), "long-named");
    EXPECT_FALSE(open("VACATION_PHOTO.GIF").ok) << "a host name is no DOS name";

    put_name("NODIR\\*.*");
    // A pattern under a missing directory fails with path not found, not with no more files.
    EXPECT_EQ(dos.find_first_4e(kScratch, 0, 0).value, pc::kDosPathNotFound);
    ASSERT_EQ(mkdir("Pictures Folder", 0777), 0);
    make_file("Pictures Folder/x.pcx", "");
    EXPECT_EQ(search("PICTUR~1\\*.PCX"), std::vector<std::string>{"X.PCX"}) << "directories resolve by alias too";
}

// --- memory --------------------------------------------------------------------------------

struct McbView {
    // One memory control block header: the type byte at offset 0 ('M' when blocks follow, 'Z' for
    // the last), the owner's segment at offset 1, and the size in paragraphs at offset 3.
    char type;
    uint16_t owner;
    uint16_t size;
};

// segment is the header's own paragraph, one below the block's data.
McbView mcb(pc::Machine& m, uint16_t segment) {
    return {static_cast<char>(m.peek8(segment, 0)), m.peek16(segment, 1), m.peek16(segment, 3)};
}

TEST(DosMemory, LoadBuildsThePspAndTheChain) {
    pc::Machine m;
    // Returns the new program's PSP segment.
    const uint16_t psp = m.dos().load_program("/k  photo.gif", 0x0B10);
    EXPECT_EQ(m.peek16(psp, 2), 0xA000) << "segment just above the program's memory";
    // The PSP holds the tail's length at 0x80 and its text from 0x81, ended by a CR that the
    // length does not count. That is 14 bytes for 13 characters.
    EXPECT_EQ(m.peek8(psp, 0x80), 13);
    std::string tail;
    for (int i = 0; i < 14; ++i) tail += static_cast<char>(m.peek8(psp, static_cast<uint16_t>(0x81 + i)));
    EXPECT_EQ(tail, "/k  photo.gif\r");
    // The program's block header sits one paragraph below the PSP. It is the last block, and it
    // runs up to 0xA000.
    const McbView own = mcb(m, psp - 1);
    EXPECT_EQ(own.type, 'Z');
    EXPECT_EQ(own.owner, psp);
    EXPECT_EQ(psp + own.size, 0xA000);
}

TEST(DosMemory, AllocateFreeAndResizeWorkOnTheChain) {
    pc::Machine m;
    pc::Dos& dos = m.dos();
    const uint16_t psp = dos.load_program("", 0x0B10);
    // Start-up keeps 0x1000 paragraphs and gives the rest back.
    ASSERT_TRUE(dos.resize_4a(psp, 0x1000).ok);
    // The header at psp - 1 plus 0x1000 data paragraphs puts the next header at psp + 0x1000.
    const uint16_t free_header = static_cast<uint16_t>(psp + 0x1000);
    EXPECT_EQ(mcb(m, psp - 1).type, 'M');
    const McbView rest = mcb(m, free_header);
    EXPECT_EQ(rest.type, 'Z');
    EXPECT_EQ(rest.owner, 0);
    EXPECT_EQ(free_header + 1 + rest.size, 0xA000);

    // The block of 800 lands where free memory begins.
    const pc::DosResult a = dos.allocate_48(800);
    ASSERT_TRUE(a.ok);
    // The data starts one paragraph after the header.
    EXPECT_EQ(a.value, free_header + 1);
    EXPECT_EQ(mcb(m, free_header).owner, psp);
    EXPECT_EQ(mcb(m, free_header).size, 800);
    // 1 header paragraph plus 800 data paragraphs places the remaining free block's header at
    // free_header + 801.
    EXPECT_EQ(mcb(m, free_header + 801).type, 'Z');

    const pc::DosResult b = dos.allocate_48(100);
    ASSERT_TRUE(b.ok);
    // b follows a's 800 paragraphs and b's own header.
    EXPECT_EQ(b.value, a.value + 801);

    // Too much: error 8 and the largest block in BX.
    const pc::DosResult huge = dos.allocate_48(0xF000);
    EXPECT_FALSE(huge.ok);
    EXPECT_EQ(huge.value, pc::kDosNoMemory);
    // The largest block is what lies behind b's data and the free block's header. For example, if
    // b.value + 100 were 0x2000, bx would be 0x7FFF.
    EXPECT_EQ(huge.bx, 0xA000 - (b.value + 100) - 1);

    EXPECT_TRUE(dos.free_49(a.value).ok);
    EXPECT_EQ(mcb(m, free_header).owner, 0);
    // Allocation takes the first free block that fits, which is a's old place.
    EXPECT_EQ(dos.allocate_48(800).value, a.value) << "the freed block is found again";
    EXPECT_TRUE(dos.free_49(a.value).ok);
    EXPECT_TRUE(dos.free_49(b.value).ok);
    // Free neighbours are joined as DOS walks: everything behind the program is one block again.
    const pc::DosResult all = dos.allocate_48(0xA000 - free_header - 1);
    EXPECT_TRUE(all.ok);
    EXPECT_TRUE(dos.free_49(all.value).ok);

    // A segment that does not start a block's data is rejected.
    EXPECT_EQ(dos.free_49(a.value + 5).value, pc::kDosInvalidBlock);

    // Growing into the free block behind, and failing beyond the end.
    EXPECT_TRUE(dos.resize_4a(psp, 0x2000).ok);
    EXPECT_EQ(mcb(m, psp - 1).size, 0x2000);
    const pc::DosResult too_big = dos.resize_4a(psp, 0xFFFF);
    EXPECT_FALSE(too_big.ok);
    EXPECT_EQ(too_big.value, pc::kDosNoMemory);
    // bx reports the most the program's block could hold: everything from the PSP up to 0xA000.
    EXPECT_EQ(too_big.bx, 0xA000 - psp);
    EXPECT_EQ(mcb(m, psp - 1).size, 0x2000) << "a failed resize leaves the block as it was";
    // After the growth, the free block's header follows the program's 0x2000 paragraphs.
    EXPECT_EQ(mcb(m, psp + 0x2000).type, 'Z');
}

TEST(DosMemory, ABrokenChainIsReportedNotFollowed) {
    pc::Machine m;
    pc::Dos& dos = m.dos();
    const uint16_t psp = dos.load_program("", 0x0B10);
    ASSERT_TRUE(dos.resize_4a(psp, 0x1000).ok);
    // Overwrites the free block's type byte with a value that is neither 'M' nor 'Z'.
    m.poke8(static_cast<uint16_t>(psp + 0x1000), 0, 'X');
    EXPECT_EQ(dos.allocate_48(10).value, pc::kDosArenaTrashed);
    EXPECT_EQ(dos.free_49(static_cast<uint16_t>(psp + 0x1001)).value, pc::kDosArenaTrashed);
    m.poke8(static_cast<uint16_t>(psp + 0x1000), 0, 'M');  // claims a follower beyond 640 KB
    // A requested size that no block can satisfy makes the walk reach the bad follower, which is
    // reported instead of read.
    EXPECT_EQ(dos.allocate_48(0xF000).value, pc::kDosArenaTrashed);
}

}  // namespace
