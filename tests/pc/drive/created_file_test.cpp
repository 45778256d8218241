// New host files: whole under their name or absent, private until published, never written
// through a link, and a forced end that waits for the file operation under way.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host_dir.h"
#include "pc/drive/created_file.h"

namespace {

std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> out;
    DIR* d = opendir(dir.c_str());
    while (const dirent* e = d ? readdir(d) : nullptr)
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.emplace_back(e->d_name);
    if (d) closedir(d);
    return out;
}

TEST_F(HostDirTest, CreatedFilesArePrivateUntilPublishedWholeAndNeverReplace) {
    const int dir = pc::host_open_folder(".");
    ASSERT_GE(dir, 0);
    umask(0);  // the widest umask gives nothing away either
    int error = 0;
    auto file = pc::CreatedFile::begin(dir, error);
    ASSERT_TRUE(file) << error;
    struct stat st{};
    ASSERT_EQ(fstat(file->fd(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << "private while it is written";
    ASSERT_TRUE(file->write("picture"));
    // No name of the final file yet: a reader finds nothing to open.
    for (const std::string& e : entries(".")) EXPECT_EQ(e.rfind(".tavro-", 0), 0u) << e;

    make_file("victim", "keep");
    ASSERT_EQ(symlink("victim", "taken"), 0);
    EXPECT_EQ(file->publish("taken", 0644), EEXIST) << "a link at the name is not followed";
    EXPECT_EQ(file_content("victim"), "keep");
    ASSERT_EQ(file->publish("new.png", 0644), 0);
    EXPECT_EQ(file_content("new.png"), "picture");
    ASSERT_EQ(lstat("new.png", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(entries(".").size(), 3u) << "nothing else is left: victim, taken, new.png";

    // Unpublished, the file goes.
    file = pc::CreatedFile::begin(dir, error);
    ASSERT_TRUE(file);
    file->write("half");
    file.reset();
    EXPECT_EQ(entries(".").size(), 3u);

    // A whole file in one call; a name taken is refused.
    EXPECT_EQ(pc::host_create_file(".", "list", "a\nb\n", 0600), 0);
    EXPECT_EQ(file_content("list"), "a\nb\n");
    EXPECT_EQ(pc::host_create_file(".", "taken", "x", 0600), EEXIST);
    EXPECT_EQ(pc::host_create_file("no-such-folder", "x", "x", 0600), ENOENT);
    EXPECT_EQ(file_content("victim"), "keep");

    // Exclusive creation and no-replace renames refuse links and files alike.
    EXPECT_LT(pc::host_create_exclusive(dir, "taken"), 0);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(pc::host_rename_new_at(dir, "list", dir, "taken"), EEXIST);
    EXPECT_EQ(pc::host_rename_new_at(dir, "list", dir, "list2"), 0);
    EXPECT_EQ(file_content("victim"), "keep");
    close(dir);
    umask(022);
}

int g_ended = 0;
void count_end() { ++g_ended; }

TEST(FileWork, AnEndWaitsForTheFileOperationUnderWay) {
    g_ended = 0;
    {
        pc::FileWork outer;
        {
            pc::FileWork inner;
            pc::end_after_file_work(count_end);
            EXPECT_TRUE(pc::file_work_under_way());
        }
        EXPECT_EQ(g_ended, 0) << "the outer operation is still under way";
    }
    EXPECT_EQ(g_ended, 1);
    EXPECT_FALSE(pc::file_work_under_way());
    pc::end_after_file_work(count_end);
    EXPECT_EQ(g_ended, 2) << "with nothing under way, at once";
}

}  // namespace
