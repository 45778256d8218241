#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/host/launcher.h"
#include "platform/host/options.h"
#include "platform/pc/dos.h"

namespace {

bool parse(std::vector<std::string> args, host::LaunchOptions& options, std::string& error) {
    return host::parse_command_line(args, options, error);
}

TEST(LauncherOptions, WordsBecomeTheTailAndOptionsAreTaken) {
    host::LaunchOptions o;
    std::string error;
    ASSERT_TRUE(parse({"--machine=ega", "/k", "--display=none", "photo.gif", "--keys=space after:100 esc",
                       "/w:5", "--snapshot=out/shots", "--scale=3", "--fullscreen", "--no-trash"},
                      o, error))
        << error;
    EXPECT_EQ(o.words, (std::vector<std::string>{"/k", "photo.gif", "/w:5"}));
    EXPECT_EQ(o.machine, "ega");
    EXPECT_EQ(o.display, host::DisplayChoice::kNone);
    ASSERT_EQ(o.keys.size(), 2u);
    EXPECT_EQ(o.keys[1].scan, 0x01);
    EXPECT_TRUE(o.keys[1].timed);
    EXPECT_EQ(o.snapshot_dir, "out/shots");
    EXPECT_EQ(o.scale, 3);
    EXPECT_TRUE(o.fullscreen);
    EXPECT_FALSE(o.trash);

    ASSERT_TRUE(parse({}, o, error));
    EXPECT_TRUE(o.words.empty());
    EXPECT_TRUE(o.trash);
    EXPECT_EQ(o.machine, "vesa");
    EXPECT_EQ(o.display, host::DisplayChoice::kDefault);
}

std::string read_all(const std::string& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

bool exists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

// The folder a tail of list files names: "@C:\TMP\TAVRO-X\1 ..." back to "/tmp/tavro-X".
std::string host_folder_of(const host::CommandTail& t) { return t.folder(); }

TEST(CommandTail, WordsThatFitGoInTheTail) {
    host::ProgramImage image;
    host::CommandTail t;
    std::string error;
    ASSERT_TRUE(t.make({std::string(62, 'a'), std::string(63, 'b')}, image, error)) << error;
    EXPECT_EQ(t.tail(), std::string(62, 'a') + " " + std::string(63, 'b'));
    EXPECT_TRUE(t.folder().empty());
    std::vector<std::string> thirty;
    for (int i = 0; i < 30; ++i) thirty.push_back(std::string(1, 'w').append(std::to_string(i)));
    ASSERT_TRUE(t.make(thirty, image, error));
    EXPECT_TRUE(t.folder().empty()) << "thirty words are what the program splits a tail into";
    ASSERT_TRUE(t.make({}, image, error));
    EXPECT_EQ(t.tail(), "");
}

TEST(CommandTail, MoreGoesThroughPrivateListFilesRemovedAfterwards) {
    host::ProgramImage image;
    image.list_file_bytes = 128;
    // 127 characters of tail; 31 short words (one list file); words for two list files.
    const std::vector<std::pair<std::vector<std::string>, size_t>> cases = {
        {{std::string(62, 'a'), std::string(64, 'b')}, 2},
        {{"/k", "a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8", "a9", "b1", "b2", "b3", "b4", "b5", "b6",
          "b7", "b8", "b9", "c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8", "c9", "d1", "d2", "d3"}, 1},
        {{std::string(41, 'x'), std::string(41, 'y'), std::string(41, 'z'), "/s"}, 2},
    };
    for (const auto& [words, list_files] : cases) {
        std::string folder;
        {
            host::CommandTail t;
            std::string error;
            ASSERT_TRUE(t.make(words, image, error)) << error;
            folder = host_folder_of(t);
            ASSERT_FALSE(folder.empty());
            struct stat st{};
            ASSERT_EQ(::stat(folder.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0700u) << "a private folder";
            EXPECT_LE(t.tail().size(), host::kMaxTail);
            // The tail names each list file as a DOS path; together they hold the words in order.
            std::string joined;
            size_t files = 0;
            for (size_t at = 0; at < t.tail().size();) {
                size_t end = t.tail().find(' ', at);
                if (end == std::string::npos) end = t.tail().size();
                const std::string word = t.tail().substr(at, end - at);
                ASSERT_EQ(word.substr(0, 4), "@C:\\") << t.tail();
                ++files;
                const std::string path = folder + "/" + std::to_string(files);
                EXPECT_EQ(word.substr(word.rfind('\\') + 1), std::to_string(files));
                const std::string text = read_all(path);
                EXPECT_LE(text.size(), image.list_file_bytes);
                joined += text;
                at = end + 1;
            }
            std::string expected;
            for (const std::string& w : words) expected += w + "\r\n";
            EXPECT_EQ(joined, expected);
            EXPECT_EQ(files, list_files);
        }
        EXPECT_FALSE(exists(folder)) << "removed with the tail";
    }
}

TEST(CommandTail, MoreThanTheProgramHoldsSaysHowManyFit) {
    host::ProgramImage image;
    image.word_store_bytes = 2 + 5 * 10;  // five words of nine characters and their separators
    std::vector<std::string> words(8, std::string(9, 'n'));
    words.push_back(std::string(200, 'm'));
    host::CommandTail t;
    std::string error;
    EXPECT_FALSE(t.make(words, image, error));
    EXPECT_NE(error.find("9 names"), std::string::npos) << error;
    EXPECT_NE(error.find("first 5 "), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << "one line";
    EXPECT_TRUE(t.folder().empty());
}

TEST(LauncherOptions, Errors) {
    const std::vector<std::vector<std::string>> bad = {
        {"--frobnicate"}, {"--machine=amiga"}, {"--display=tty"}, {"--keys=esc bogus"},
        {"--scale=0"}, {"--scale=x"}, {"--snapshot="}, {"--"}, {"no such picture.gif"},
        {"/k", "/tmp/no such folder/*.gif"},
    };
    for (const auto& args : bad) {
        host::LaunchOptions o;
        std::string error;
        EXPECT_FALSE(parse(args, o, error)) << args[0];
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(error.find('\n'), std::string::npos) << "one line";
    }
    host::LaunchOptions o;
    std::string error;
    parse({"no such picture.gif"}, o, error);
    EXPECT_NE(error.find("\"no such picture.gif\""), std::string::npos) << "the name whole: " << error;
    EXPECT_TRUE(parse({std::string(127, 'x'), std::string(200, 'y')}, o, error)) << "long words go in list files";
    parse({"--machine=amiga"}, o, error);
    EXPECT_NE(error.find("vesa"), std::string::npos) << "lists the machines: " << error;
}

// Runs a test body in a fresh folder as the current directory.
class InTemporaryFolder {
public:
    InTemporaryFolder() {
        char pattern[] = "/tmp/tavro-opt-XXXXXX";
        dir_ = mkdtemp(pattern);
        char here[4096];
        old_ = getcwd(here, sizeof here);
        EXPECT_EQ(chdir(dir_.c_str()), 0);
    }
    ~InTemporaryFolder() {
        EXPECT_EQ(chdir(old_.c_str()), 0);
        std::system(("rm -rf '" + dir_ + "'").c_str());
    }
    const std::string& dir() const { return dir_; }

private:
    std::string dir_, old_;
};

std::string backslashed(std::string s) {
    for (char& c : s)
        if (c == '/') c = '\\';
    return s;
}

TEST(LauncherOptions, HostPathsBecomeDosPaths) {
    InTemporaryFolder here;
    ASSERT_EQ(mkdir("sub", 0755), 0);
    ASSERT_EQ(mkdir("sub/deeper", 0755), 0);
    std::fclose(std::fopen("sub/pic.gif", "wb"));
    std::fclose(std::fopen("sub/two words.gif", "wb"));
    const std::string dir = here.dir();
    const std::string drive = "C:" + backslashed(dir);
    const struct {
        std::string word, dos;
    } cases[] = {
        {dir, drive + "\\"},                          // a folder is the folder word, slash or not
        {dir + "/", drive + "\\"},
        {dir + "/sub/pic.gif", drive + "\\sub\\pic.gif"},
        {dir + "/missing.gif", dir + "/missing.gif"},  // only existing paths
        {dir + "/*.gif", drive + "\\*.gif"},          // a quoted wildcard in a host folder
        {dir + "/nodir/*.gif", dir + "/nodir/*.gif"},
        {"sub", "sub\\"},                              // relative paths work the same way
        {"sub/", "sub\\"},
        {"sub/deeper", "sub\\deeper\\"},
        {"sub/pic.gif", "sub\\pic.gif"},
        {"sub/*.gif", "sub\\*.gif"},
        {"./sub/../sub/pic.gif", ".\\sub\\..\\sub\\pic.gif"},
        {"sub/deeper/../", "sub\\deeper\\..\\"},
        {"..", "..\\"},
        {"@sub/pic.gif", "@sub\\pic.gif"},           // a list file's name is a path too
        {"/k", "/k"},                                  // DOS options stay options
        {"/v:w", "/v:w"},
        {"-k", "-k"},
        {"caf\xC3\xA9.gif", "caf\x82.gif"},            // the tail is code page 437
    };
    for (const auto& c : cases) EXPECT_EQ(host::dos_word(c.word), c.dos) << c.word;
    // A name with blanks becomes its 8.3 alias, which DOS opens as the same file.
    const std::string alias = host::dos_word("sub/two words.gif");
    EXPECT_EQ(alias.find(' '), std::string::npos) << alias;
    EXPECT_EQ(alias.substr(0, 4), "sub\\") << alias;
    host::LaunchOptions o;
    std::string error;
    EXPECT_TRUE(parse({"sub/two words.gif"}, o, error)) << error;
    EXPECT_FALSE(parse({"sub/three words.gif"}, o, error));
    EXPECT_NE(error.find("\"sub/three words.gif\""), std::string::npos) << error;
}

// A name that DOS, blind to case, could take for another file is passed as its own DOS name; a
// folder on the way likewise.
TEST(LauncherOptions, NamesDifferingOnlyInCaseArePassedAsTheirOwnDosNames) {
    InTemporaryFolder here;
    for (const char* name : {"photo.gif", "PHOTO.GIF", "Mixed.gif", "MIXED.GIF", "alone.gif"}) std::fclose(std::fopen(name, "wb"));
    ASSERT_EQ(mkdir("pics", 0755), 0);
    ASSERT_EQ(mkdir("PICS", 0755), 0);
    std::fclose(std::fopen("pics/a.gif", "wb"));
    const struct {
        const char* word;
        const char* dos;
    } cases[] = {
        {"PHOTO.GIF", "PHOTO.GIF"},      // upper case keeps the 8.3 name
        {"photo.gif", "PHOTO~1.GIF"},    // lower case beside it gets an alias
        {"Mixed.gif", "MIXED~1.GIF"},
        {"alone.gif", "alone.gif"},      // no clash: as typed
        {"pics/a.gif", "PICS~1\\a.gif"},
    };
    for (const auto& c : cases) EXPECT_EQ(host::dos_word(c.word), c.dos) << c.word;
}

// The whole launcher around a tiny program.
// Hides the display from the launcher while a test runs.
class NoDisplay {
public:
    NoDisplay() {
        save("DISPLAY", display_);
        save("WAYLAND_DISPLAY", wayland_);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
    }
    ~NoDisplay() {
        restore("DISPLAY", display_);
        restore("WAYLAND_DISPLAY", wayland_);
    }

private:
    static void save(const char* name, std::optional<std::string>& slot) {
        if (const char* v = std::getenv(name)) slot = v;
    }
    static void restore(const char* name, const std::optional<std::string>& slot) {
        if (slot) setenv(name, slot->c_str(), 1);
    }
    std::optional<std::string> display_, wayland_;
};

TEST(Launcher, RunsTheProgramAndReturnsItsCode) {
    NoDisplay no_display;
    host::ProgramImage image;
    image.image_paragraphs = 0x100;
    image.version_line = "test 1.0";
    std::string tail_seen;
    image.entry = [&](pc::Machine& m, uint16_t psp) {
        const uint8_t len = m.peek8(psp, 0x80);
        for (int i = 0; i < len; ++i) tail_seen += static_cast<char>(m.peek8(psp, static_cast<uint16_t>(0x81 + i)));
        m.dos().terminate_4c(static_cast<uint8_t>(len));
    };
    const char* argv[] = {"tavro", "--display=none", "/k", "a.gif"};
    EXPECT_EQ(host::run(4, const_cast<char**>(argv), image), 8);
    EXPECT_EQ(tail_seen, "/k a.gif");

    image.entry = [](pc::Machine&, uint16_t) {};
    EXPECT_EQ(host::run(2, const_cast<char**>(argv), image), 0) << "an entry that returns ends with 0";

    const char* bad[] = {"tavro", "--nope"};
    EXPECT_EQ(host::run(2, const_cast<char**>(bad), image), 2);
    const char* window[] = {"tavro", "--display=window"};
    EXPECT_EQ(host::run(2, const_cast<char**>(window), image), 2) << "no display to open a window on";
}

}  // namespace
