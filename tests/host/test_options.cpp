#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/launcher.h"
#include "host/host_options.h"
#include "pc/dos/dos.h"
#include "pc/drive/drive.h"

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

TEST(LauncherOptions, HostPathsBecomeDosPaths) {
    InTemporaryFolder here;
    ASSERT_EQ(mkdir("sub", 0755), 0);
    ASSERT_EQ(mkdir("sub/deeper", 0755), 0);
    std::fclose(std::fopen("sub/pic.gif", "wb"));
    std::fclose(std::fopen("sub/two words.gif", "wb"));
    std::fclose(std::fopen("sub/README", "wb"));
    const std::string dir = here.dir();
    pc::HostDrive drive;
    std::string d;
    ASSERT_TRUE(drive.dos_path(dir, d));
    ASSERT_EQ(d.substr(0, 3), "C:\\");
    EXPECT_EQ(d.find('/'), std::string::npos) << "DOS names all the way: " << d;
    const struct {
        std::string word, dos;
    } cases[] = {
        {dir, d + "\\"},                          // a folder is the folder word, slash or not
        {dir + "/", d + "\\"},
        {dir + "/sub/pic.gif", d + "\\SUB\\PIC.GIF"},
        {dir + "/missing.gif", dir + "/missing.gif"},  // only existing paths
        {dir + "/*.gif", d + "\\*.gif"},          // a quoted wildcard in a host folder
        {dir + "/nodir/*.gif", dir + "/nodir/*.gif"},
        {"sub", "SUB\\"},                          // relative paths work the same way
        {"sub/", "SUB\\"},
        {"sub/deeper", "SUB\\DEEPER\\"},
        {"sub/pic.gif", "SUB\\PIC.GIF"},
        {"sub/README", "SUB\\README."},            // no extension: the viewer must not add one
        {"sub/*.gif", "SUB\\*.gif"},
        {"./sub/../sub/pic.gif", ".\\SUB\\..\\SUB\\PIC.GIF"},
        {"sub/deeper/../", "SUB\\DEEPER\\..\\"},
        {"..", "..\\"},
        {"@sub/pic.gif", "@SUB\\PIC.GIF"},         // a list file's name is a path too
        {"/k", "/k"},                              // DOS options stay options
        {"/v:w", "/v:w"},
        {"-k", "-k"},
        {"caf\xC3\xA9.gif", "caf\x82.gif"},        // the tail is code page 437
    };
    for (const auto& c : cases) EXPECT_EQ(host::dos_word(c.word, &drive), c.dos) << c.word;
    host::LaunchOptions o;
    std::string error;
    EXPECT_TRUE(parse({"sub/two words.gif"}, o, error)) << error;
    ASSERT_EQ(o.words.size(), 1u);
    EXPECT_EQ(o.words[0], "SUB\\TWOWOR~1.GIF");
    EXPECT_FALSE(parse({"sub/three words.gif"}, o, error));
    EXPECT_NE(error.find("\"sub/three words.gif\""), std::string::npos) << error;
}

// Every word naming an existing file is that file, handed over in DOS names that mean nothing
// else to the viewer: no list file, range, option or wildcard, no other file of the folder, no
// file outside it.
TEST(LauncherOptions, WordsNamingFilesAreThoseFiles) {
    InTemporaryFolder here;
    const char* files[] = {"..\\x.gif", "c:x.gif", "what?.gif", "whatx.gif", "@x.gif", "-k.gif", "frame01+20",
                           "photo.", "photo.gif", "x.gif", "a;b.gif", "PHOTO.GIF", "two words.gif", "caf\xC3\xA9.gif"};
    for (const char* name : files) std::fclose(std::fopen(name, "wb"));
    ASSERT_EQ(mkdir("..\\..", 0755), 0);
    std::fclose(std::fopen("..\\../in.gif", "wb"));
    std::vector<std::string> args(std::begin(files), std::end(files));
    args.push_back("..\\../in.gif");
    pc::HostDrive drive;
    host::LaunchOptions o;
    std::string error;
    ASSERT_TRUE(host::parse_command_line(args, o, error, &drive)) << error;
    ASSERT_EQ(o.words.size(), args.size());
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& w = o.words[i];
        EXPECT_EQ(w.find_first_of("@+*?:;,=[] \t"), std::string::npos) << args[i] << " -> " << w;
        EXPECT_NE(w[0], '-') << args[i] << " -> " << w;
        const pc::dosnames::Resolution r = drive.resolve(w);
        EXPECT_EQ(r.result, pc::dosnames::Resolved::kExisting) << args[i] << " -> " << w;
        EXPECT_EQ(r.host_path, args[i] == "..\\../in.gif" ? "..\\../in.gif" : args[i]) << w;
    }
    EXPECT_EQ(o.words[11], "PHOTO.GIF") << "of case twins the upper-case one keeps its name";
    EXPECT_EQ(o.words[8], "PHOTO~1.GIF");
    EXPECT_EQ(o.words[7], "PHOTO~1.") << "photo. is not PHOTO";

    // A wildcard the shell left alone keeps DOS's meaning; one that matches nothing is an error,
    // and "*" alone is every picture of its folder.
    ASSERT_TRUE(host::parse_command_line({"*.gif"}, o, error, &drive)) << error;
    EXPECT_EQ(o.words, std::vector<std::string>{"*.gif"});
    EXPECT_FALSE(host::parse_command_line({"*.pcx"}, o, error, &drive));
    EXPECT_NE(error.find("*.pcx"), std::string::npos) << error;
    EXPECT_FALSE(host::parse_command_line({"nodir/*.gif"}, o, error, &drive));
    ASSERT_EQ(mkdir("pics", 0755), 0);
    for (const char* name : {"pics/b.gif", "pics/a.pcx", "pics/notes.txt", "pics/readme"}) std::fclose(std::fopen(name, "wb"));
    ASSERT_TRUE(host::parse_command_line({"pics/*"}, o, error, &drive)) << error;
    EXPECT_EQ(o.words, (std::vector<std::string>{"PICS\\A.PCX", "PICS\\B.GIF"}));
    EXPECT_FALSE(host::parse_command_line({"sub/*"}, o, error, &drive)) << "no such folder";
}

// A list file as ls or find write it: one name a line, LF or CRLF, blanks and UTF-8 in names.
// Lines naming files are those files; other lines are the viewer's words; lists may nest.
TEST(LauncherOptions, ListFilesOfLinuxToolsAreReadByTheLauncher) {
    InTemporaryFolder here;
    ASSERT_EQ(mkdir("pics", 0755), 0);
    for (const char* name : {"pics/my photo.gif", "pics/caf\xC3\xA9.gif", "@x.gif", "x.gif"}) std::fclose(std::fopen(name, "wb"));
    FILE* f = std::fopen("list.txt", "wb");
    std::fputs("pics/my photo.gif\r\n\npics/caf\xC3\xA9.gif\n/k frame01+3\n@inner\n@x.gif\n", f);
    std::fclose(f);
    f = std::fopen("inner", "wb");
    std::fputs("x.gif", f);
    std::fclose(f);
    pc::HostDrive drive;
    host::LaunchOptions o;
    std::string error;
    ASSERT_TRUE(host::parse_command_line({"@list.txt"}, o, error, &drive)) << error;
    EXPECT_EQ(o.words, (std::vector<std::string>{"PICS\\MYPHOT~1.GIF", "PICS\\CAF\x82.GIF", "/k", "frame01+3", "X.GIF", "_X~1.GIF"}));

    // A list ls wrote in another folder names the files of that folder; a name here comes first.
    f = std::fopen("pics/ls.txt", "wb");
    std::fputs("my photo.gif\nx.gif\n", f);
    std::fclose(f);
    ASSERT_TRUE(host::parse_command_line({"@pics/ls.txt"}, o, error, &drive)) << error;
    EXPECT_EQ(o.words, (std::vector<std::string>{"PICS\\MYPHOT~1.GIF", "X.GIF"}));

    // A list naming itself ends with a launcher error, not a loop.
    f = std::fopen("self", "wb");
    std::fputs("@self\n", f);
    std::fclose(f);
    EXPECT_FALSE(host::parse_command_line({"@self"}, o, error, &drive));
    EXPECT_NE(error.find("deep"), std::string::npos) << error;
    // A list that is no file stays the viewer's, which says it cannot find it.
    ASSERT_TRUE(host::parse_command_line({"@missing"}, o, error, &drive));
    EXPECT_EQ(o.words, std::vector<std::string>{"@missing"});

    // Lists that name lists multiply (20 lines, five deep: 3.2 million names): refused with a
    // message once the words pass the bound, never a busy CPU for ever.
    for (int level = 1; level <= 5; ++level) {
        f = std::fopen(("level" + std::to_string(level)).c_str(), "wb");
        for (int i = 0; i < 20; ++i) std::fputs(level < 5 ? ("@level" + std::to_string(level + 1) + "\n").c_str() : "x.gif\n", f);
        std::fclose(f);
    }
    EXPECT_FALSE(host::parse_command_line({"@level1"}, o, error, &drive));
    EXPECT_NE(error.find("more than 1000000 words"), std::string::npos) << error;
    // A list that cannot be read is an error, not an empty list.
    error.clear();
    EXPECT_FALSE(host::parse_command_line({"@/proc/self/mem"}, o, error, &drive));
    EXPECT_NE(error.find("cannot read the list file /proc/self/mem"), std::string::npos) << error;
}

// The viewer puts a folder word given before the names in front of every name: files named
// after it are handed over from that folder, so that each is still the file named.
TEST(LauncherOptions, NamesAfterAFolderWordAreTheFilesNamed) {
    InTemporaryFolder here;
    ASSERT_EQ(mkdir("pics", 0755), 0);
    ASSERT_EQ(mkdir("other", 0755), 0);
    for (const char* name : {"a.gif", "pics/a.gif", "pics/b.gif", "other/c.gif", "other/d.gif"})
        std::fclose(std::fopen(name, "wb"));
    pc::HostDrive drive;
    host::LaunchOptions o;
    std::string error;
    ASSERT_TRUE(host::parse_command_line({"/k", "pics", "a.gif", "pics/b.gif", "other/*.gif", "pics"}, o, error, &drive))
        << error;
    EXPECT_EQ(o.words, (std::vector<std::string>{"/k", "PICS\\", "..\\A.GIF", "B.GIF", "..\\OTHER\\C.GIF",
                                                 "..\\OTHER\\D.GIF", "PICS\\"}))
        << "a folder word after the first name is a name to the viewer, as it was";
}

// A DOS path longer than the viewer's 63-character names is handed over from the nearer end, or
// refused with a reason; never cut.
TEST(LauncherOptions, DeepPathsAreShortenedOrRefused) {
    InTemporaryFolder here;
    std::string deep;
    for (int i = 0; i < 8; ++i) {
        deep += "level" + std::to_string(i) + "/";
        ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    }
    std::fclose(std::fopen((deep + "pic.gif").c_str(), "wb"));
    const std::string absolute = here.dir() + "/" + deep + "pic.gif";
    pc::HostDrive drive;
    host::LaunchOptions o;
    std::string error;
    ASSERT_TRUE(host::parse_command_line({absolute}, o, error, &drive)) << error;
    EXPECT_EQ(o.words, std::vector<std::string>{"LEVEL0\\LEVEL1\\LEVEL2\\LEVEL3\\LEVEL4\\LEVEL5\\LEVEL6\\LEVEL7\\PIC.GIF"})
        << "from the current folder, the shorter way";
    for (int i = 8; i < 12; ++i) {
        deep += "level" + std::to_string(i) + "/";
        ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    }
    std::fclose(std::fopen((deep + "pic.gif").c_str(), "wb"));
    EXPECT_FALSE(host::parse_command_line({deep + "pic.gif"}, o, error, &drive));
    EXPECT_NE(error.find("63"), std::string::npos) << error;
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
