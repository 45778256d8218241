/*
 * Tests how command words are expanded into picture names. This covers numbered ranges such as
 * frame01+3, wildcards matched in a scratch directory, and @ list files that are read and split
 * into further words. It also covers the aborts for endless ranges, self-naming lists, missing
 * lists and oversized lists. NameListTest builds the word array in the program's near heap as main
 * does, then reads the expanded array back as strings. The last test opens picture names, trying
 * default extensions in order.
 */
#include "viewer/control/name_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "viewer/program_fixture.h"
#include "viewer/runtime/files.h"
#include "viewer/runtime/near_heap.h"

namespace {

using tavro_test::ProgramFixture;
using tavro_test::ScratchDirectory;
using Words = std::vector<std::string>;

struct NameListTest : ::testing::Test {
    ScratchDirectory dir;
    ProgramFixture f;
    tavro::Program& p = f.program;

    // Expands "c" and `words` as main does; returns the expanded words.
    Words expand(const Words& words) {
        // Word 0 stands for the program name, and expansion keeps it in place, so every expected
        // result starts with "c".
        Words all{"c"};
        all.insert(all.end(), words.begin(), words.end());
        // The array holds one 16-bit near pointer per word, so its size is twice the word count.
        const uint16_t array = tavro::near_alloc(p, static_cast<uint16_t>(all.size() * 2));
        for (size_t i = 0; i < all.size(); ++i) {
            // The extra byte holds the string's terminating zero.
            const uint16_t text = tavro::near_alloc(p, static_cast<uint16_t>(all[i].size() + 1));
            tavro::store_string(p, text, all[i]);
            p.near_ref<uint16_t>(static_cast<uint16_t>(array + 2 * i)) = text;
        }
        uint16_t count = static_cast<uint16_t>(all.size());
        uint16_t list = array;
        // count and list are read back after the call, because expansion hands the new word count
        // and array back through them.
        tavro::expand_words(p, count, list);
        Words out;
        for (uint16_t i = 0; i < count; ++i) out.push_back(f.near_string(p.near_ref<uint16_t>(static_cast<uint16_t>(list + 2 * i))));
        return out;
    }
};

TEST_F(NameListTest, NumberedRangesRunUpAndDownWithCarries) {
    struct Case {
        const char* word;
        Words names;
    } cases[] = {
        {"frame01+3", {"frame01", "frame02", "frame03"}},
        {"frame05+-3", {"frame07", "frame06", "frame05"}},
        {"pic9+2", {"pic9", "pic0"}},
        {"a08+3", {"a08", "a09", "a10"}},
        {"a10+-2", {"a11", "a10"}},
        {"x0+-2", {"x1", "x0"}},
        {"b1+-3", {"b3", "b2", "b1"}},
        {"pic01.gif+2", {"pic01.gif", "pic02.gif"}},
        {"v1.9+2", {"v1.9", "v2.0"}},  // the carry passes over other characters
        {"file2", {"file2"}},
        {"7+2", {"7", "8"}},
        {"12", {"12"}},                 // the digit run reaches the start: nothing in front of it
        {"/v:l,,,0x66", {"/v:l,,,0x66"}},
        {"frame1+1", {"frame1"}},
    };
    // Word+N lists N names counting up from the last digit run, while +-N lists N names ending at
    // the word, counting down; for example, frame05+-3 gives frame07, frame06, frame05. A carry
    // moves left past other characters, so v1.9+2 gives v2.0, but one with no digit to its left is
    // lost, so pic9+2 gives pic0. +1 gives the word alone.
    for (const Case& c : cases) {
        Words expected{"c"};
        expected.insert(expected.end(), c.names.begin(), c.names.end());
        EXPECT_EQ(expand({c.word}), expected) << c.word;
    }
}

TEST_F(NameListTest, ARangeWithoutEndFillsTheStoreAndAborts) {
    // +0 is a range with no end, so names are produced until the store fills, and the run aborts
    // with exit code 1 and the message shown.
    const auto end = f.run([&] { expand({"x7+0"}); });
    EXPECT_EQ(end.exit_code, 1);
    EXPECT_EQ(f.output, "\nABORT:- TO MANY PARAMETERS!\n");
}

TEST_F(NameListTest, WildcardsGiveLowerCaseNamesBehindTheirDirectoryPart) {
    dir.write("A.GIF", "");
    dir.write("B.GIF", "");
    dir.write("C.PCX", "");
    std::filesystem::create_directory(dir.path() / "SUB");
    dir.write("SUB/D.GIF", "");
    dir.write("SUB/E.GIF", "");

    Words got = expand({"*.gif", "sub\\*.GIF", "c:*.pcx", "*.none", "plain"});
    // Directory order is not fixed, so each wildcard's pair of matches is sorted before the
    // comparison.
    std::sort(got.begin() + 1, got.begin() + 3);
    std::sort(got.begin() + 3, got.begin() + 5);
    EXPECT_EQ(got, (Words{"c", "a.gif", "b.gif", "sub\\d.gif", "sub\\e.gif", "c:c.pcx", "plain"}));
}

TEST_F(NameListTest, ListFilesAreLowerCasedSplitAtControlBytesAndNest) {
    // CR, LF, tab and the byte 0x01 split words just as spaces do. List words are lower-cased and
    // expanded as ranges, and a nested @ list is read in place between its neighbours.
    dir.write("LIST.TXT", "ONE.GIF\r\n\tTwo.pcx  frame1+2\n@inner.lst\x01last");
    dir.write("INNER.LST", "/K");
    EXPECT_EQ(expand({"first", "@list.txt", "after"}),
              (Words{"c", "first", "one.gif", "two.pcx", "frame1", "frame2", "/k", "last", "after"}));
}

TEST_F(NameListTest, AListFileThatNamesItselfRunsOutOfNearMemory) {
    dir.write("SELF.LST", "name @self.lst");
    // A list that names itself nests without end, allocating again at each level until the near
    // heap runs out; the report gives the size of the request that failed.
    const auto end = f.run([&] { expand({"@self.lst"}); });
    EXPECT_EQ(end.exit_code, 1);
    EXPECT_EQ(f.output.rfind("Internal Memory allocation overflow, 15 bytes requested,  ", 0), 0u) << f.output;
}

TEST_F(NameListTest, AMissingListFileAborts) {
    const auto end = f.run([&] { expand({"@nosuchfile"}); });
    EXPECT_TRUE(end.terminated);
    EXPECT_EQ(end.exit_code, 1);
    EXPECT_EQ(f.output, "\nABORT:- CANNOT FIND '@' FILE!\n");
}

TEST_F(NameListTest, AListFileOf64KilobytesEndsWithTheOverflowMessage) {
    // 70000 bytes is more than a 16-bit size can hold, and the failed request is reported as 65535
    // bytes.
    dir.write("BIG.LST", std::string(70000, 'a'));
    const auto end = f.run([&] { expand({"@big.lst"}); });
    EXPECT_EQ(end.exit_code, 1);
    EXPECT_EQ(f.output.rfind("Internal Memory allocation overflow, 65535 bytes requested,  ", 0), 0u) << f.output;
}

// Each case gives the files to create, an optional directory prefix, the word to open, the name
// expected in the buffer and the name expected in the failure message.
struct OpenCase {
    Words files;
    std::string prefix;
    std::string word;
    std::string opened;  // name in the buffer after opening, "" when nothing opens
    std::string message_name;
};

TEST_F(NameListTest, PictureNamesTryTheDefaultExtensionsInOrder) {
    // A word without a dot tries default extensions, with PIC ahead of GIF and GIF ahead of PCX. A
    // word with a dot is tried only as written. The buffer holds the name upper-cased, with the
    // prefix in front.
    const OpenCase cases[] = {
        {{"PHOTO.GIF", "PHOTO.PCX"}, "", "photo", "PHOTO.GIF", ""},
        {{"PHOTO.PIC", "PHOTO.GIF"}, "", "photo", "PHOTO.PIC", ""},
        {{"PHOTO.PCX"}, "", "photo", "PHOTO.PCX", ""},
        {{"PHOTO.X"}, "", "photo.x", "PHOTO.X", ""},
        {{"SUB/PIC.GIF"}, "sub\\", "pic", "SUB\\PIC.GIF", ""},
        {{"PHOTO.GIF"}, "", "photo.x", "", "PHOTO.X"},
        {{"PHOTO.GIF.X"}, "", "nothing", "", "NOTHING"},
        {{}, "", std::string(300, 'n'), "", std::string(300, 'N')},
    };
    for (const OpenCase& c : cases) {
        ScratchDirectory local;
        std::filesystem::create_directory(local.path() / "SUB");
        for (const std::string& name : c.files) local.write(name, "x");
        ProgramFixture g;
        tavro::Program& q = g.program;
        q.files.handle_table[1] = tavro::kHandleBinary;  // as main leaves it
        // The prefix is copied into the near heap because directory_prefix holds a near pointer to
        // it.
        if (!c.prefix.empty()) q.options.directory_prefix = g.near_text(c.prefix);
        const uint16_t word = tavro::near_alloc(q, static_cast<uint16_t>(c.word.size() + 1));
        tavro::store_string(q, word, c.word);
        tavro::OpenedPicture opened;
        const auto end = g.run([&] { opened = tavro::open_picture_file(q, word); });
        if (c.opened.empty()) {
            EXPECT_EQ(end.exit_code, 1) << c.word;
            // The failure message shows the upper-cased word without any default extension, even
            // for a 300-character word.
            EXPECT_EQ(g.output, "Cannot open inputfile \"" + c.message_name + "\"\n");
            continue;
        }
        ASSERT_FALSE(end.terminated) << c.word;
        EXPECT_NE(opened.handle, 0);
        EXPECT_EQ(g.near_string(tavro::StaticData::kNameBuffer), c.opened);
        // last_dot points into the name buffer at the final dot, which is where a default
        // extension is appended.
        EXPECT_EQ(opened.last_dot, tavro::StaticData::kNameBuffer + c.opened.rfind('.'));
        // extension_appended is set exactly when the word had no dot of its own.
        EXPECT_EQ(opened.extension_appended, c.word.find('.') == std::string::npos);
    }
}

}  // namespace
