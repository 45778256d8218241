// The trash's records: written only once their file is in place, and the empty records a killed
// run left without their files tidied, never one a run still holds or another tool wrote.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "host_dir.h"
#include "pc/drive/trash.h"

namespace {

bool exists(const std::string& path) {
    struct stat st{};
    return lstat(path.c_str(), &st) == 0;
}

TEST_F(HostDirTest, RecordsWithoutTheirFilesAreTidiedUnlessHeldOrWritten) {
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    const std::string data = std::string(here) + "/data";
    ASSERT_EQ(setenv("XDG_DATA_HOME", data.c_str(), 1), 0);
    const std::string info = data + "/Trash/info/", files = data + "/Trash/files/";
    ASSERT_EQ(system(("mkdir -p " + info + " " + files).c_str()), 0);
    chmod((data + "/Trash").c_str(), 0700);
    make_file(info + "a.gif.trashinfo", "");           // a killed run's reservation
    make_file(info + "b.gif.trashinfo", "");           // another killed run's
    make_file(info + "c.gif.trashinfo", "");           // a run still at it holds its lock
    make_file(info + "d.gif.trashinfo", "[Trash Info]\nPath=/x/d.gif\n");  // another tool's
    const int held = open((info + "c.gif.trashinfo").c_str(), O_RDONLY);
    ASSERT_EQ(flock(held, LOCK_EX), 0);

    make_file("a.gif", "picture");
    pc::Trash trash;
    pc::Trash::Entry entry;
    ASSERT_TRUE(trash.put("a.gif", pc::Trash::Method::kMove, &entry));
    EXPECT_EQ(entry.file, files + "a.gif") << "the name of an abandoned record serves again";
    EXPECT_EQ(file_content(files + "a.gif"), "picture");
    EXPECT_EQ(file_content(info + "a.gif.trashinfo").rfind("[Trash Info]\nPath=", 0), 0u);
    EXPECT_FALSE(exists(info + "b.gif.trashinfo"));
    EXPECT_TRUE(exists(info + "c.gif.trashinfo"));
    EXPECT_TRUE(exists(info + "d.gif.trashinfo"));
    close(held);

    // A copy is recorded whole; one that cannot be made leaves no record.
    make_file("e.gif", "second");
    ASSERT_TRUE(trash.put("e.gif", pc::Trash::Method::kCopy, &entry));
    EXPECT_EQ(file_content(entry.file), "second");
    EXPECT_TRUE(exists("e.gif"));
    EXPECT_FALSE(trash.put("missing.gif", pc::Trash::Method::kCopy, &entry));
    EXPECT_FALSE(exists(info + "missing.gif.trashinfo"));
    unsetenv("XDG_DATA_HOME");
}

}  // namespace
