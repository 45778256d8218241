#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "host/frontends/frontend.h"
#include "pc/adapters/video_system.h"

namespace host {
namespace {

// The test program's scratch folders, removed when it ends.
struct ScratchFolders {
    std::vector<std::string> paths;
    ~ScratchFolders() {
        std::error_code ignored;
        for (const std::string& path : paths) std::filesystem::remove_all(path, ignored);
    }
};

std::string temp_dir() {
    static ScratchFolders folders;
    char tmpl[] = "/tmp/tavro-headless-XXXXXX";
    const char* d = mkdtemp(tmpl);
    EXPECT_NE(d, nullptr);
    if (d == nullptr) return "/tmp/tavro-headless-unmade";
    folders.paths.push_back(d);
    return d;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void put_text(pc::Machine& m, uint16_t cell, const char* text) {
    for (; *text; ++text, ++cell) m.poke8(0xB800, static_cast<uint16_t>(cell * 2), static_cast<uint8_t>(*text));
}

TEST(HeadlessFrontend, SavesEachNewScreenSeenAtAPoll) {
    const std::string dir = temp_dir() + "/shots";
    pc::Machine machine(pc::MachineConfig{"vga", true});
    auto frontend = make_headless_frontend(machine, dir);
    EXPECT_FALSE(frontend->interactive());

    frontend->poll(false);  // the start screen
    EXPECT_TRUE(exists(dir + "/0001.png"));
    frontend->poll(true);   // nothing changed
    EXPECT_FALSE(exists(dir + "/0002.png"));

    put_text(machine, 0, "HELLO");
    frontend->poll(false);
    ASSERT_TRUE(exists(dir + "/0002.png"));
    EXPECT_EQ(read_text(dir + "/0002.txt").substr(0, 6), "HELLO\n");

    // Display memory written again with the same bytes: the picture is the same, no new file.
    put_text(machine, 0, "HELLO");
    frontend->poll(false);
    EXPECT_FALSE(exists(dir + "/0003.png"));

    // A change the program never polls after still reaches the series at the end.
    put_text(machine, 80, "BYE");
    frontend->finish();
    ASSERT_TRUE(exists(dir + "/0003.png"));
    EXPECT_EQ(read_text(dir + "/0003.txt").substr(0, 10), "HELLO\nBYE\n");
}

}  // namespace
}  // namespace host
