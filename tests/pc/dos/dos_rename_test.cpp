// DOS function 56h over host files.
#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "pc/drive/host_dir.h"
#include "pc/dos/dos.h"
#include "pc/machine.h"

namespace {

constexpr uint16_t kNames = 0x5000;  // old name at offset 0, new name at 0x100

class DosRenameTest : public HostDirTest {
protected:
    pc::Machine machine;

    // Each call overwrites the previous pair of names, and the terminator that put writes keeps a
    // shorter name from ending in leftovers.
    pc::DosResult rename(const std::string& from, const std::string& to) {
        put(0, from);
        put(0x100, to);
        return machine.dos().rename_56(kNames, 0, kNames, 0x100);
    }

private:
    // The loop runs one byte past the name to write the zero terminator, so "PICS" takes five
    // bytes.
    void put(uint16_t offset, const std::string& name) {
        for (size_t i = 0; i <= name.size(); ++i)
            machine.poke8(kNames, static_cast<uint16_t>(offset + i), i < name.size() ? static_cast<uint8_t>(name[i]) : 0);
    }
};

// All cases share one folder and run in order, so each refused rename must leave NEW.$$$ in place
// for the move in the last case.
TEST_F(DosRenameTest, RenamesAndNeverReplaces) {
    make_file("new.$$$", "new");
    make_file("photo.gif", "old");
    ASSERT_EQ(mkdir("pics", 0777), 0);

    struct Case {
        const char* from;
        const char* to;
        uint16_t error;  // 0: renamed
    } cases[] = {
        {"NEW.$$$", "PHOTO.GIF", pc::kDosAccessDenied},  // the new name exists
        {"NEW.$$$", "PICS", pc::kDosAccessDenied},       // a directory of that name
        {"GONE.GIF", "OTHER.GIF", pc::kDosFileNotFound},
        {"NEW.$$$", "NOWHERE\\X.GIF", pc::kDosPathNotFound},
        {"NEW.$$$", "PICS\\MOVED.GIF", 0},
    };
    for (const Case& c : cases) {
        const pc::DosResult r = rename(c.from, c.to);
        // A call should succeed exactly when the expected error is 0, and the error code is
        // compared only on failure.
        EXPECT_EQ(r.ok, c.error == 0) << c.from << " -> " << c.to;
        if (!r.ok) {
            EXPECT_EQ(r.value, c.error) << c.from << " -> " << c.to;
        }
    }
    // The refused renames left photo.gif alone, and the moved file sits under the lowercase host
    // name with nothing left at its old name.
    EXPECT_EQ(file_content("photo.gif"), "old");
    EXPECT_EQ(file_content("pics/moved.gif"), "new");
    EXPECT_EQ(file_content("new.$$$"), "<missing>");
}

}  // namespace
