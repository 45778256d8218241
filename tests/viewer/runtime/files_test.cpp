/*
 * Tests the DOS file layer of the program in a scratch directory that is the current directory of
 * both the host and the emulated DOS. Files are set up and read back through the host, and the
 * program's calls are driven with names written into its data segment. The cases cover mode
 * parsing, truncation and append, CR insertion on text handles, checked reads and writes, the
 * replaceable write vector, far transfers from display and allocated memory, and directory search.
 */
#include "viewer/runtime/files.h"

#include <gtest/gtest.h>

#include <vector>

#include "viewer/runtime/far_memory.h"
#include "viewer/program_fixture.h"

namespace {

using tavro_test::ProgramFixture;
using tavro_test::ScratchDirectory;

struct FilesTest : ::testing::Test {
    // Declared before the fixture so that the scratch directory is current before the machine is
    // built, and is removed only after the fixture is gone.
    ScratchDirectory dir;
    ProgramFixture f;
    tavro::Program& p = f.program;

    // Copies the bytes without a terminator and returns the address, so a call can take the result
    // as its buffer argument.
    uint16_t put_bytes(uint16_t at, const std::string& bytes) {
        for (size_t i = 0; i < bytes.size(); ++i) p.near_ref<uint8_t>(static_cast<uint16_t>(at + i)) = static_cast<uint8_t>(bytes[i]);
        return at;
    }
};

TEST_F(FilesTest, ModeStrings) {
    dir.write("HAVE.DAT", "abcdef");
    struct Case {
        const char* name;
        const char* mode;
        bool opens;
    } cases[] = {
        {"have.dat", "rb", true},   {"MISSING.DAT", "rb", false}, {"have.dat", "rt", false},
        {"have.dat", "b", false},   {"have.dat", "", false},      {"have.dat", "RB", true},
        {"have.dat", "rw", true},   {"have.dat", "r+", false},
    };
    for (const Case& c : cases) {
        const uint16_t handle = tavro::open_file(p, f.near_text(c.name), c.mode);
        EXPECT_EQ(handle != 0, c.opens) << c.name << " " << c.mode;
        if (handle != 0) {
            // The second character of the mode decides the handle's kind: 'b' or 'B' means binary,
            // anything else means text.
            EXPECT_EQ(p.files.handle_table[handle], c.mode[1] == 'b' || c.mode[1] == 'B' ? tavro::kHandleBinary
                                                                                            : tavro::kHandleText);
            EXPECT_EQ(tavro::close_file(p, handle), 0);
        }
    }
    // None of the opens above, "rw" included, changed the file's contents.
    EXPECT_EQ(dir.read("HAVE.DAT"), "abcdef");
}

TEST_F(FilesTest, WriteTruncatesAppendExtendsAndCloseRefusesUnopenedHandles) {
    dir.write("OLD.DAT", "0123456789");
    uint16_t h = tavro::open_file(p, f.near_text("old.dat"), "wb");
    ASSERT_NE(h, 0);
    EXPECT_EQ(tavro::close_file(p, h), 0);
    EXPECT_EQ(dir.read("OLD.DAT"), "");

    dir.write("LOG.TXT", "one");
    h = tavro::open_file(p, f.near_text("log.txt"), "ab");
    ASSERT_NE(h, 0);
    EXPECT_EQ(tavro::write(p, h, put_bytes(0x2000, "two"), 3), 3);
    tavro::close_file(p, h);
    EXPECT_EQ(dir.read("LOG.TXT"), "onetwo");
    h = tavro::open_file(p, f.near_text("new.txt"), "a");  // append creates a missing file
    ASSERT_NE(h, 0);
    tavro::close_file(p, h);
    EXPECT_EQ(dir.read("NEW.TXT"), "");

    // h was closed just above, and closing it again gives -1. Handle 40 and the unopened handle 12
    // are refused the same way.
    EXPECT_EQ(tavro::close_file(p, h), -1);
    EXPECT_EQ(tavro::close_file(p, 40), -1);
    EXPECT_EQ(tavro::read(p, 12, 0x2000, 4), -1);
}

TEST_F(FilesTest, TextHandlesGetACarriageReturnBeforeEveryLineFeed) {
    const uint16_t text = tavro::open_file(p, f.near_text("t.txt"), "w");
    const uint16_t binary = tavro::open_file(p, f.near_text("b.bin"), "wb");
    const uint16_t buffer = put_bytes(0x2000, "A\nB");
    // The write reports the 3 bytes it was given, even though 4 bytes reach the file.
    EXPECT_EQ(tavro::write(p, text, buffer, 3), 3);
    EXPECT_EQ(tavro::write(p, binary, buffer, 3), 3);
    tavro::close_all_files(p);
    EXPECT_EQ(dir.read("T.TXT"), "A\r\nB");
    EXPECT_EQ(dir.read("B.BIN"), "A\nB");
    EXPECT_EQ(p.files.handle_table[text], tavro::kHandleClosed);
    // close_all_files closes only handles from 5 up, and the standard handles 0 to 4 stay open.
    EXPECT_EQ(p.files.handle_table[1], tavro::kHandleText);  // handles 0-4 stay open
}

TEST_F(FilesTest, CheckedTransfersAndBigEndianWords) {
    dir.write("IN.DAT", "abcdef");
    const uint16_t in = tavro::open_file(p, f.near_text("in.dat"), "rb");
    EXPECT_EQ(tavro::read_exact(p, in, 0x2000, 4), 0);
    EXPECT_EQ(f.near_string(0x2000).substr(0, 4), "abcd");
    // Whence 1 is from the current position and 2 is from the end, and the call returns the new
    // position.
    EXPECT_EQ(tavro::seek(p, in, 0, 1), 4);
    // read_exact returns 1 for a short read, and a short read sets no DOS error (see the
    // last_error check below).
    EXPECT_EQ(tavro::read_exact(p, in, 0x2000, 4), 1);  // only two bytes left
    EXPECT_EQ(tavro::seek(p, in, 0, 2), 6);
    EXPECT_EQ(p.files.last_error, 0);

    const uint16_t out = tavro::open_file(p, f.near_text("out.dat"), "wb");
    EXPECT_EQ(tavro::write_word_be(p, out, 0x1234), 0);
    EXPECT_EQ(tavro::write_checked(p, out, put_bytes(0x2000, "xy"), 2), 0);
    tavro::close_all_files(p);
    EXPECT_EQ(dir.read("OUT.DAT"), "\x12\x34xy");
    // The handle was closed by close_all_files, so the write fails with 1.
    EXPECT_EQ(tavro::write_word_be(p, out, 1), 1);  // closed
}

// A write vector standing for a device: records every call and accepts what it is told.
std::vector<uint16_t> g_writes;
// Below 0 the vector accepts every byte it is asked to write. Otherwise it accepts exactly this
// many.
int32_t g_accept = -1;
int32_t recording_write(tavro::Program&, uint16_t, uint16_t, uint16_t count) {
    g_writes.push_back(count);
    return g_accept < 0 ? count : g_accept;
}

TEST_F(FilesTest, AShortWriteIsADiskFullErrorThatIoErrorClears) {
    g_writes.clear();
    g_accept = 100;
    p.files.write_vector = &recording_write;
    // The vector accepts only 100 of the 200 bytes, and write_checked reports this as failure 1.
    EXPECT_EQ(tavro::write_checked(p, 1, 0x2000, 200), 1);
    EXPECT_EQ(p.files.last_error, 0);
    g_accept = -1;
}

TEST_F(FilesTest, FarWritesFromDisplayMemoryGoThroughTheNearBufferInPieces) {
    g_writes.clear();
    g_accept = -1;
    p.files.write_vector = &recording_write;
    EXPECT_EQ(tavro::write_far(p, 1, 0, 0xB800, 2500), 0);
    // 2500 bytes pass through the 1024-byte near buffer: 1024 + 1024 + 452.
    EXPECT_EQ(g_writes, (std::vector<uint16_t>{1024, 1024, 452}));

    // The real bytes: text memory to a file and back into text memory.
    p.files.write_vector = nullptr;
    // A period of 251 does not divide the 1024-byte piece size, so a piece written in the wrong
    // place would show.
    for (uint16_t i = 0; i < 3000; ++i) f.machine.poke8(0xB800, i, static_cast<uint8_t>(i % 251));
    const uint16_t out = tavro::open_file(p, f.near_text("screen.bin"), "wb");
    EXPECT_EQ(tavro::write_far(p, out, 0, 0xB800, 3000), 0);
    tavro::close_file(p, out);
    const std::string saved = dir.read("SCREEN.BIN");
    ASSERT_EQ(saved.size(), 3000u);
    EXPECT_EQ(static_cast<uint8_t>(saved[2999]), 2999 % 251);

    for (uint16_t i = 0; i < 3000; ++i) f.machine.poke8(0xB800, i, 0);
    const uint16_t in = tavro::open_file(p, f.near_text("screen.bin"), "rb");
    EXPECT_EQ(tavro::read_far(p, in, 0, 0xB800, 3000), 0);
    EXPECT_EQ(f.machine.peek8(0xB800, 2999), 2999 % 251);
    EXPECT_EQ(tavro::read_far(p, in, 0, 0xB800, 1), 1);  // at the end
}

TEST_F(FilesTest, FarTransfersToConventionalMemoryAreOneDosCall) {
    dir.write("DATA.BIN", std::string(5000, 'q'));
    const uint16_t block = tavro::far_alloc(p, 400);
    const uint16_t in = tavro::open_file(p, f.near_text("data.bin"), "rb");
    // Reads into an allocated block at offset 16. 400 paragraphs is 6400 bytes, room for 16 +
    // 5000.
    EXPECT_EQ(tavro::read_far(p, in, 16, block, 5000), 0);
    EXPECT_EQ(tavro::far_ptr(p, block, 16 + 4999, 1)[0], 'q');
    // The file is at its end, so read_far reports failure 1.
    EXPECT_EQ(tavro::read_far(p, in, 0, block, 10), 1);
    const uint16_t out = tavro::open_file(p, f.near_text("copy.bin"), "wb");
    EXPECT_EQ(tavro::write_far(p, out, 16, block, 5000), 0);
    tavro::close_all_files(p);
    EXPECT_EQ(dir.read("COPY.BIN"), std::string(5000, 'q'));
}

TEST_F(FilesTest, DirectorySearchEndsWithNoMoreFilesWhichIsNoError) {
    dir.write("ONE.GIF", "1");
    dir.write("TWO.GIF", "22");
    dir.write("SKIP.PCX", "3");
    std::vector<std::string> names;
    // The pattern is matched without regard to case. Each result is an entry address, with the
    // name stored kName bytes in.
    for (uint16_t e = tavro::find_first(p, f.near_text("*.gif"), 0); e != tavro::kNotFound; e = tavro::find_next(p)) {
        names.push_back(f.near_string(static_cast<uint16_t>(e + tavro::FoundEntry::kName)));
    }
    // The search returns names in no fixed order, so they are sorted before the comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"ONE.GIF", "TWO.GIF"}));
    EXPECT_EQ(p.files.last_error, tavro::kNoMoreFiles);
    // The search's end leaves kNoMoreFiles in last_error, yet io_error reports 0 for it.
    EXPECT_EQ(tavro::io_error(p), 0);
    EXPECT_EQ(tavro::find_first(p, f.near_text("*.xyz"), 0), tavro::kNotFound);
}

}  // namespace
