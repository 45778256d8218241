// DOS names that keep their meaning for the whole run, the unique temporary of 5Ah and the
// careful replace it allows, deletes to the trash, non-regular files and planned faults.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host_dir.h"
#include "platform/pc/dos.h"
#include "platform/pc/host_drive.h"
#include "platform/pc/host_names.h"
#include "platform/pc/machine.h"
#include "platform/pc/trash.h"

namespace {

namespace names = pc::dosnames;

constexpr uint16_t kNames = 0x5000;  // first name at 0, second at 0x200
constexpr uint16_t kBuffer = 0x6000;

class SafetyTest : public HostDirTest {
protected:
    pc::Machine machine;
    pc::Dos& dos = machine.dos();
    std::string err;

    void SetUp() override {
        HostDirTest::SetUp();
        dos.set_console_sink([this](int stream, std::string_view text) {
            if (stream == 2) err += text;
        });
        // What goes to the trash stays in the test's folder.
        const char* before = std::getenv("XDG_DATA_HOME");
        saved_data_home_ = before ? before : "";
        had_data_home_ = before != nullptr;
        setenv("XDG_DATA_HOME", (dir_ + "/data").c_str(), 1);
    }
    void TearDown() override {
        if (had_data_home_) setenv("XDG_DATA_HOME", saved_data_home_.c_str(), 1);
        else unsetenv("XDG_DATA_HOME");
        HostDirTest::TearDown();
    }

    void put(uint16_t offset, const std::string& name) {
        for (size_t i = 0; i <= name.size(); ++i)
            machine.poke8(kNames, static_cast<uint16_t>(offset + i), i < name.size() ? static_cast<uint8_t>(name[i]) : 0);
    }
    std::string get(uint16_t offset) {
        std::string s;
        for (uint16_t i = offset; machine.peek8(kNames, i) != 0; ++i) s += static_cast<char>(machine.peek8(kNames, i));
        return s;
    }
    pc::DosResult open(const std::string& name) {
        put(0, name);
        return dos.open_3d(kNames, 0, 0);
    }
    pc::DosResult remove(const std::string& name) {
        put(0, name);
        return dos.delete_41(kNames, 0);
    }
    pc::DosResult rename(const std::string& from, const std::string& to) {
        put(0, from);
        put(0x200, to);
        return dos.rename_56(kNames, 0, kNames, 0x200);
    }
    // A complete new file of `content` under a unique name in `folder`; its DOS path.
    std::string temporary(const std::string& folder, const std::string& content) {
        put(0, folder);
        const pc::DosResult h = dos.create_unique_5a(kNames, 0, 0);
        EXPECT_TRUE(h.ok);
        if (!h.ok) return {};
        for (size_t i = 0; i < content.size(); ++i) machine.poke8(kBuffer, static_cast<uint16_t>(i), static_cast<uint8_t>(content[i]));
        EXPECT_EQ(dos.write_40(h.value, kBuffer, 0, static_cast<uint16_t>(content.size())).value, content.size());
        EXPECT_TRUE(dos.close_3e(h.value).ok);
        return get(0);
    }
    std::vector<std::string> trashed() {
        std::vector<std::string> out;
        for (const names::DirEntry& e : names::list_directory(dir_ + "/data/Trash/files")) out.push_back(e.host);
        return out;
    }
    std::vector<std::string> here() {
        std::vector<std::string> out;
        for (const names::DirEntry& e : names::list_directory(".")) if (e.host != "data") out.push_back(e.host);
        return out;
    }

private:
    std::string saved_data_home_;
    bool had_data_home_ = false;
};

std::map<std::string, std::string> dos_names(names::NameTable& table, const std::string& dir) {
    std::map<std::string, std::string> m;
    for (const names::DirEntry& e : table.list(dir)) m[e.host] = e.dos;
    return m;
}

// An alias means its file for the whole run: deleting or adding files beside it renumbers
// nothing, a deleted file's alias is never handed on, and a new long name gets a number no
// file of the folder ever had.
TEST_F(SafetyTest, AliasesKeepTheirFilesWhateverChanges) {
    make_file("holiday_beach.gif", "beach");
    make_file("holiday_hotel.gif", "hotel");
    pc::HostDrive drive;
    names::NameTable& table = drive.names();
    EXPECT_EQ(dos_names(table, "."), (std::map<std::string, std::string>{
                                          {"holiday_beach.gif", "HOLIDA~1.GIF"}, {"holiday_hotel.gif", "HOLIDA~2.GIF"}}));
    ASSERT_EQ(unlink("holiday_beach.gif"), 0);
    make_file("holiday_aaa.gif", "aaa");
    make_file("HOLIDA~1.GIF", "a name like an alias");
    EXPECT_EQ(dos_names(table, "."), (std::map<std::string, std::string>{{"HOLIDA~1.GIF", "HOLIDA~3.GIF"},
                                                                          {"holiday_aaa.gif", "HOLIDA~4.GIF"},
                                                                          {"holiday_hotel.gif", "HOLIDA~2.GIF"}}));
    const names::Resolution gone = drive.resolve("HOLIDA~1.GIF");
    EXPECT_EQ(gone.result, names::Resolved::kMissingLeaf) << "the deleted file's alias still means it";
    EXPECT_EQ(gone.host_path, "holiday_beach.gif");
    EXPECT_EQ(drive.resolve("holida~2.gif").host_path, "holiday_hotel.gif");
    EXPECT_EQ(drive.resolve("HOLIDAY_AAA.GIF").result, names::Resolved::kMissingLeaf) << "a host name is no DOS name";
}

// Numbers go with the long name's stem across extensions, so a picture written in another
// format under its alias becomes the same long name with the new extension, and another file
// sharing the first six characters is never taken for it.
TEST_F(SafetyTest, AliasNumbersFollowTheLongNameAcrossExtensions) {
    make_file("vacation_photo.gif", "photo");
    make_file("vacation_other.pcx", "other");
    make_file("vacation_photo.pic", "photo pic");
    pc::HostDrive drive;
    names::NameTable& table = drive.names();
    EXPECT_EQ(dos_names(table, "."), (std::map<std::string, std::string>{{"vacation_other.pcx", "VACATI~1.PCX"},
                                                                          {"vacation_photo.gif", "VACATI~2.GIF"},
                                                                          {"vacation_photo.pic", "VACATI~2.PIC"}}));
    EXPECT_EQ(drive.resolve("VACATI~2.PCX").result, names::Resolved::kMissingLeaf);
    EXPECT_EQ(table.name_new_file(".", "VACATI~2.PCX"), "vacation_photo.pcx");
    EXPECT_EQ(table.name_new_file(".", "VACATI~9.PCX"), "vacati~9.pcx") << "no long name has that number";
    EXPECT_EQ(table.name_new_file(".", "NEW.GIF"), "new.gif");
}

TEST_F(SafetyTest, NamesDifferingInCaseEachHaveTheirOwn) {
    make_file("photo.gif", "lower");
    make_file("PHOTO.GIF", "upper");
    pc::HostDrive drive;
    names::NameTable& table = drive.names();
    EXPECT_EQ(dos_names(table, "."), (std::map<std::string, std::string>{{"PHOTO.GIF", "PHOTO.GIF"}, {"photo.gif", "PHOTO~1.GIF"}}));
    EXPECT_EQ(drive.resolve("PHOTO~1.GIF").host_path, "photo.gif");
    EXPECT_EQ(drive.resolve("photo.gif").host_path, "PHOTO.GIF") << "DOS folds case: the 8.3 name wins";

    ASSERT_TRUE(remove("PHOTO~1.GIF").ok);
    EXPECT_EQ(file_content("PHOTO.GIF"), "upper");
    EXPECT_EQ(file_content("photo.gif"), "<missing>");
}

// A FIFO, a device or a socket is missing to DOS, and finding that out never waits.
TEST_F(SafetyTest, OnlyRegularFilesOpen) {
    ASSERT_EQ(mkfifo("pipe.gif", 0666), 0);
    for (const char* name : {"PIPE.GIF", "C:\\dev\\null", "C:\\dev\\zero"}) {
        const pc::DosResult r = open(name);
        EXPECT_FALSE(r.ok) << name;
        EXPECT_EQ(r.value, pc::kDosFileNotFound) << name;
    }
    put(0, "*.GIF");
    machine.dos().set_transfer_area_1a(kBuffer, 0);
    EXPECT_EQ(dos.find_first_4e(kNames, 0, 0).value, pc::kDosNoMoreFiles) << "searches do not find it either";
    put(0, "PIPE.GIF");
    EXPECT_EQ(dos.create_3c(kNames, 0, 0).value, pc::kDosFileNotFound);
    EXPECT_EQ(dos.open_3d(kNames, 0, 1).value, pc::kDosFileNotFound) << "opening for writing does not wait for a reader";
}

// 5Ah makes a file no other file has; renamed onto an existing file it takes that file's place
// with the file's permissions, the old content going to the trash; renamed to a new name it is
// an ordinary rename. Between DOS names that are no temporaries, rename still never replaces.
TEST_F(SafetyTest, UniqueTemporaryReplacesKeepingModeAndTrash) {
    dos.set_trash(true);
    ASSERT_EQ(mkdir("pics", 0777), 0);
    make_file("pics/photo.gif", "old");
    ASSERT_EQ(chmod("pics/photo.gif", 0640), 0);
    const std::string first = temporary("PICS\\", "new");
    const std::string second = temporary("PICS\\", "other");
    ASSERT_EQ(first.substr(0, 5), "PICS\\");
    EXPECT_EQ(first.size(), 13u) << first;
    EXPECT_NE(first, second);

    ASSERT_TRUE(rename(first, "PICS\\PHOTO.GIF").ok);
    EXPECT_EQ(file_content("pics/photo.gif"), "new");
    struct stat st{};
    ASSERT_EQ(stat("pics/photo.gif", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(trashed(), std::vector<std::string>{"photo.gif"});
    EXPECT_EQ(file_content(dir_ + "/data/Trash/files/photo.gif"), "old");
    const std::string info = file_content(dir_ + "/data/Trash/info/photo.gif.trashinfo");
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + dir_ + "/pics/photo.gif\nDeletionDate=", 0), 0u) << info;
    EXPECT_EQ(info.size(), std::string("[Trash Info]\nPath=" + dir_ + "/pics/photo.gif\nDeletionDate=2026-01-01T00:00:00\n").size());

    ASSERT_TRUE(rename(second, "PICS\\NEW.GIF").ok);
    EXPECT_EQ(file_content("pics/new.gif"), "other");
    make_file("a.gif", "a");
    make_file("b.gif", "b");
    EXPECT_EQ(rename("A.GIF", "B.GIF").value, pc::kDosAccessDenied);
    EXPECT_EQ(file_content("b.gif"), "b");
}

// The file a link points to is replaced and the link stays; a file with more names keeps its
// identity, rewritten in place after its content went to the trash.
TEST_F(SafetyTest, LinksAreKept) {
    dos.set_trash(true);
    ASSERT_EQ(mkdir("real", 0777), 0);
    make_file("real/target.gif", "old target");
    ASSERT_EQ(symlink("real/target.gif", "link.gif"), 0);
    ASSERT_TRUE(rename(temporary("", "through the link"), "LINK.GIF").ok);
    struct stat st{};
    ASSERT_EQ(lstat("link.gif", &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(file_content("real/target.gif"), "through the link");

    make_file("one.gif", "shared old");
    ASSERT_EQ(link("one.gif", "two.gif"), 0);
    struct stat before{};
    ASSERT_EQ(stat("one.gif", &before), 0);
    ASSERT_TRUE(rename(temporary("", "shared new"), "ONE.GIF").ok);
    struct stat after{};
    ASSERT_EQ(stat("one.gif", &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(file_content("two.gif"), "shared new");
    EXPECT_EQ(trashed(), (std::vector<std::string>{"one.gif", "target.gif"}));
    EXPECT_EQ(file_content(dir_ + "/data/Trash/files/one.gif"), "shared old");
    EXPECT_EQ(here(), (std::vector<std::string>{"link.gif", "one.gif", "real", "two.gif"})) << "no temporary left";
}

// A user's file goes to the trash (under a unique name there), a temporary of the run is
// removed for real, and without the trash a delete is for good.
TEST_F(SafetyTest, DeletesGoToTheTrash) {
    dos.set_trash(true);
    make_file("a.gif", "first");
    ASSERT_TRUE(remove("A.GIF").ok);
    make_file("a.gif", "second");
    ASSERT_TRUE(remove("A.GIF").ok);
    EXPECT_EQ(trashed(), (std::vector<std::string>{"a.gif", "a.gif.2"}));
    EXPECT_EQ(file_content(dir_ + "/data/Trash/files/a.gif.2"), "second");
    EXPECT_NE(file_content(dir_ + "/data/Trash/info/a.gif.2.trashinfo"), "<missing>");

    ASSERT_TRUE(remove(temporary("", "scratch")).ok);
    EXPECT_EQ(trashed().size(), 2u) << "a temporary is not kept";
    EXPECT_EQ(here(), std::vector<std::string>{});

    dos.set_trash(false);
    make_file("b.gif", "b");
    ASSERT_TRUE(remove("B.GIF").ok);
    EXPECT_EQ(trashed().size(), 2u);
    EXPECT_EQ(err, "");
}

// A run that ends while a temporary is still open (a fatal message in the middle of a write)
// leaves no temporary behind.
TEST_F(SafetyTest, TheEndRemovesTemporaries) {
    put(0, "");
    ASSERT_TRUE(dos.create_unique_5a(kNames, 0, 0).ok);
    make_file("user.gif", "mine");
    EXPECT_EQ(here().size(), 2u);
    EXPECT_THROW(dos.terminate_4c(1), pc::ProgramTerminated);
    EXPECT_EQ(here(), std::vector<std::string>{"user.gif"});
}

TEST(DosFaults, PlansAreReadFromText) {
    struct Case {
        const char* text;
        bool ok;
        bool any_change;
        uint8_t function;
        unsigned nth;
        uint16_t error;
        bool full;
    } cases[] = {
        {"change:3", true, true, 0, 3, pc::kDosAccessDenied, false},
        {"40h:2:full", true, false, 0x40, 2, pc::kDosAccessDenied, true},
        {"56H:1:19", true, false, 0x56, 1, 19, false},
        {"change:0", false, false, 0, 0, 0, false},
        {"40:1", false, false, 0, 0, 0, false},
        {"change", false, false, 0, 0, 0, false},
        {"3ch:x", false, false, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        pc::DosFault f;
        ASSERT_EQ(pc::parse_dos_fault(c.text, f), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(f.any_change, c.any_change) << c.text;
        EXPECT_EQ(f.function, c.function) << c.text;
        EXPECT_EQ(f.nth, c.nth) << c.text;
        EXPECT_EQ(f.error, c.error) << c.text;
        EXPECT_EQ(f.full_disk, c.full) << c.text;
    }
}

// The nth file-changing call fails and changes nothing; reads and opens are not counted.
TEST_F(SafetyTest, PlannedFaultFailsOneFileChangingCall) {
    make_file("keep.gif", "keep");
    pc::DosFault fault;
    ASSERT_TRUE(pc::parse_dos_fault("change:2", fault));
    dos.set_fault(fault);
    ASSERT_TRUE(open("KEEP.GIF").ok);  // not counted
    put(0, "");
    const pc::DosResult h = dos.create_unique_5a(kNames, 0, 0);
    ASSERT_TRUE(h.ok);
    EXPECT_FALSE(dos.fault_fired());
    const pc::DosResult w = dos.write_40(h.value, kBuffer, 0, 4);
    EXPECT_FALSE(w.ok);
    EXPECT_EQ(w.value, pc::kDosAccessDenied);
    EXPECT_TRUE(dos.fault_fired());
    EXPECT_NE(err.find("call 2 (function 40h)"), std::string::npos) << err;
    EXPECT_TRUE(dos.close_3e(h.value).ok) << "one call fails, the next ones work";
    const std::vector<std::string> files = here();
    ASSERT_EQ(files.size(), 2u);
    const std::string& made = files[0] == "keep.gif" ? files[1] : files[0];
    EXPECT_EQ(names::upper(made), get(0)) << "the host name is the DOS name in lower case";
    EXPECT_EQ(file_content(made), "") << "the failed write wrote nothing";
}

}  // namespace
