// A file open for DOS: what it holds back reaches the file when it goes away (the program's
// end), not when a close fails on purpose, and never through a handle opened for reading.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "host_dir.h"
#include "pc/drive/open_file.h"

namespace {

using pc::OpenFile;

std::unique_ptr<OpenFile> open(const std::string& path, OpenFile::Access access, OpenFile::Disposition how) {
    int error = 0;
    std::unique_ptr<OpenFile> file = OpenFile::open_path(path, access, how, error);
    EXPECT_NE(file, nullptr) << path << ": errno " << error;
    return file;
}

TEST_F(HostDirTest, HeldBackBytesReachTheFileAtTheEndButNotAfterADiscard) {
    const std::string bytes = "small write";
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    for (const bool discarded : {false, true}) {
        std::unique_ptr<OpenFile> file = open("held.dat", OpenFile::Access::kReadWrite, OpenFile::Disposition::kCreateNew);
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(file->write_bytes(data, bytes.size()), static_cast<long>(bytes.size()));
        EXPECT_EQ(file_content("held.dat"), "") << "a small write is held back";
        if (discarded) file->discard();
        file.reset();
        EXPECT_EQ(file_content("held.dat"), discarded ? "" : bytes);
        ASSERT_EQ(::unlink("held.dat"), 0);
    }
    make_file("read.dat", "as it was");
    std::unique_ptr<OpenFile> reader = open("read.dat", OpenFile::Access::kRead, OpenFile::Disposition::kExisting);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->write_bytes(data, bytes.size()), -1);
    EXPECT_TRUE(reader->close_synced());
    EXPECT_EQ(file_content("read.dat"), "as it was");
}

}  // namespace
