// DOS names that keep their meaning for the whole run, the unique temporary of 5Ah and the
// careful replace it allows, deletes to the trash, non-regular files and planned faults.
#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pc/drive/host_dir.h"
#include "pc/dos/dos.h"
#include "pc/drive/host_files.h"
#include "pc/drive/drive.h"
#include "pc/drive/name_table.h"
#include "pc/machine.h"
#include "pc/drive/trash.h"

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
    // Every name of the test's folder, hidden ones too, but for the trash's.
    std::vector<std::string> here() {
        std::vector<std::string> out;
        DIR* d = opendir(".");
        while (const dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != ".." && name != "data") out.push_back(name);
        }
        closedir(d);
        std::sort(out.begin(), out.end());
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
    EXPECT_EQ(made.rfind(".tavro-", 0), 0u) << "a temporary has a hidden name of the program's: " << made;
    EXPECT_EQ(get(0).size(), 8u) << "DOS sees an 8.3 name: " << get(0);
    EXPECT_EQ(file_content(made), "") << "the failed write wrote nothing";
}

// What is shown is bound to the file opened under its name: when another program puts another
// file under that name, neither a delete nor a replace touches it, and both say so. Opened
// again, the name means the new file.
TEST_F(SafetyTest, DeleteAndReplaceActOnlyOnTheFileThatWasOpened) {
    dos.set_trash(true);
    make_file("photo.gif", "shown");
    const pc::DosResult h = open("PHOTO.GIF");
    ASSERT_TRUE(h.ok);
    ASSERT_TRUE(dos.close_3e(h.value).ok);
    make_file("other.gif", "someone else's");
    ASSERT_EQ(::rename("other.gif", "photo.gif"), 0);

    EXPECT_EQ(remove("PHOTO.GIF").value, pc::kDosAccessDenied);
    const std::string t = temporary("", "new picture");
    EXPECT_FALSE(rename(t, "PHOTO.GIF").ok);
    EXPECT_EQ(file_content("photo.gif"), "someone else's");
    EXPECT_EQ(trashed(), std::vector<std::string>{});
    EXPECT_NE(err.find("tavro: photo.gif was not deleted: it is no longer the file that was shown\n"), std::string::npos) << err;
    EXPECT_NE(err.find("photo.gif was not replaced: it is no longer the file that was shown\n"), std::string::npos) << err;
    ASSERT_TRUE(remove(t).ok) << "the writer deletes its temporary";
    EXPECT_EQ(here(), std::vector<std::string>{"photo.gif"});

    ASSERT_TRUE(dos.close_3e(open("PHOTO.GIF").value).ok);
    ASSERT_TRUE(remove("PHOTO.GIF").ok);
    EXPECT_EQ(file_content(dir_ + "/data/Trash/files/photo.gif"), "someone else's");
}

// With the trash on and no trash that can take the file (here the home trash cannot be made, and
// a file of the home's file system goes nowhere else), a delete and a replace are refused and
// every old file stays as it was, hard links included. Without the trash, delete is for good.
TEST_F(SafetyTest, NothingIsLostWhenNoTrashCanTakeIt) {
    dos.set_trash(true);
    ASSERT_EQ(mkdir("data", 0700), 0);
    make_file("data/Trash", "a file where the trash folder would be");
    make_file("a.gif", "a");
    make_file("b.pcx", "old b");
    make_file("one.gif", "old one");
    ASSERT_EQ(link("one.gif", "two.gif"), 0);

    EXPECT_FALSE(remove("A.GIF").ok);
    EXPECT_NE(err.find("tavro: a.gif was not deleted: no trash can take it\n"), std::string::npos) << err;
    // The frontends show it while the next picture is on the screen.
    EXPECT_EQ(dos.recent_refusal(), "a.gif was not deleted: no trash can take it");
    ASSERT_TRUE(dos.close_3e(open("B.PCX").value).ok);
    EXPECT_EQ(dos.recent_refusal(), "a.gif was not deleted: no trash can take it");
    ASSERT_TRUE(dos.close_3e(open("B.PCX").value).ok);
    EXPECT_EQ(dos.recent_refusal(), "");
    for (const char* target : {"B.PCX", "ONE.GIF"}) {
        const std::string t = temporary("", "new");
        EXPECT_FALSE(rename(t, target).ok) << target;
        ASSERT_TRUE(remove(t).ok);
    }
    EXPECT_NE(err.find("b.pcx was not replaced: the old file stays: no trash can take it\n"), std::string::npos) << err;
    EXPECT_NE(err.find("one.gif was not rewritten: the old content stays: no trash can take it\n"), std::string::npos) << err;
    EXPECT_EQ(file_content("a.gif"), "a");
    EXPECT_EQ(file_content("b.pcx"), "old b");
    EXPECT_EQ(file_content("two.gif"), "old one");
    EXPECT_EQ(here(), (std::vector<std::string>{"a.gif", "b.pcx", "one.gif", "two.gif"})) << "no temporary left";

    dos.set_trash(false);
    ASSERT_TRUE(remove("A.GIF").ok);
    EXPECT_EQ(file_content("a.gif"), "<missing>");
}

// A name of 255 bytes goes to the trash under a shorter name there (its record's name must fit
// too), cut between characters and keeping its extension; the record names the whole path.
TEST_F(SafetyTest, ALongNameGoesToTheTrashShortened) {
    std::string stem = "x";
    for (int i = 0; i < 125; ++i) stem += "\xC3\xA9";  // é
    const std::string name = stem + ".gif";
    ASSERT_EQ(name.size(), 255u);
    make_file(name, "long");
    pc::HostFiles files([this](const std::string& line) { err += line; });
    files.set_trash(true);
    ASSERT_EQ(files.delete_file(name), 0) << err;
    const std::vector<std::string> in_trash = trashed();
    ASSERT_EQ(in_trash.size(), 1u);
    const std::string& kept = in_trash[0];
    EXPECT_LE(kept.size() + std::string(".trashinfo").size(), 255u);
    ASSERT_GT(kept.size(), 4u);
    EXPECT_EQ(kept.substr(kept.size() - 4), ".gif");
    EXPECT_EQ(name.rfind(kept.substr(0, kept.size() - 4), 0), 0u) << "a prefix of the name";
    EXPECT_EQ((kept.size() - 5) % 2, 0u) << "x, whole two-byte characters and .gif";
    EXPECT_EQ(file_content(dir_ + "/data/Trash/files/" + kept), "long");
    const std::string info = file_content(dir_ + "/data/Trash/info/" + kept + ".trashinfo");
    std::string escaped = "x";
    for (int i = 0; i < 125; ++i) escaped += "%C3%A9";
    EXPECT_NE(info.find("\nPath=" + dir_ + "/" + escaped + ".gif\n"), std::string::npos) << info;
}

// This process's start time as the kernel gives it (clock ticks after boot).
std::string own_start_time() {
    const std::string stat = [] {
        FILE* f = std::fopen("/proc/self/stat", "r");
        char text[1024] = {};
        if (f) {
            [[maybe_unused]] size_t n = std::fread(text, 1, sizeof text - 1, f);
            std::fclose(f);
        }
        return std::string(text);
    }();
    size_t at = stat.rfind(')') + 2;
    for (int field = 3; field < 22; ++field) at = stat.find(' ', at) + 1;
    return stat.substr(at, stat.find(' ', at) - at);
}

// The first touch of a folder tidies what runs that ended left there: a temporary being written
// is removed, a whole old picture goes to the trash under the name it was for. A process of the
// same number started at another time is another process; what this run's own process made, and
// a user's file of a similar name, stay.
TEST_F(SafetyTest, LeftoversOfEndedRunsAreTidied) {
    dos.set_trash(true);
    const pid_t child = fork();
    if (child == 0) _exit(0);
    ASSERT_GT(child, 0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    const std::string dead = ".tavro-" + std::to_string(child) + "-77-";
    const std::string reused = ".tavro-" + std::to_string(getppid()) + "-1-";
    const std::string mine = ".tavro-" + std::to_string(getpid()) + "-" + own_start_time() + "-1.tmp";
    make_file(dead + "1.tmp", "half written");
    make_file(dead + "2.old-photo.gif", "old photo");
    make_file(dead + "3.old", "old, name too long to keep");
    make_file(reused + "4.tmp", "half written too");
    make_file(mine, "being written");
    make_file(".tavro-notes.txt", "the user's");
    make_file(".tavro--1-77-5.tmp", "the user's too");  // no process number
    make_file(dead + "6.old-..", "a name that would reach out of the folder");
    make_file("photo.gif", "new photo");

    put(0, "*.*");
    dos.set_transfer_area_1a(kBuffer, 0);
    ASSERT_TRUE(dos.find_first_4e(kNames, 0, 0).ok);
    std::vector<std::string> kept{".tavro-notes.txt", ".tavro--1-77-5.tmp", dead + "6.old-..", mine, "photo.gif"};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(here(), kept);
    EXPECT_EQ(trashed(), (std::vector<std::string>{"photo.gif", dead.substr(1) + "3.old"})) << "not hidden in the trash";
    EXPECT_EQ(file_content(dir_ + "/data/Trash/files/photo.gif"), "old photo");
    const std::string info = file_content(dir_ + "/data/Trash/info/photo.gif.trashinfo");
    EXPECT_NE(info.find("\nPath=" + dir_ + "/photo.gif\n"), std::string::npos) << info;
    EXPECT_EQ(err, "");
}

// A replace leaves nothing beside the picture: the new file took the name, the old one is in
// the trash, and the hidden names it passed through are gone. The file the run put there is the
// picture's from then on: written again, then deleted.
TEST_F(SafetyTest, AReplaceLeavesNoHiddenNameAndItsFileIsThePictures) {
    dos.set_trash(true);
    make_file("photo.gif", "old");
    ASSERT_TRUE(dos.close_3e(open("PHOTO.GIF").value).ok);
    ASSERT_TRUE(rename(temporary("", "new"), "PHOTO.GIF").ok) << err;
    EXPECT_EQ(here(), std::vector<std::string>{"photo.gif"});
    EXPECT_EQ(file_content("photo.gif"), "new");
    EXPECT_EQ(file_content(dir_ + "/data/Trash/files/photo.gif"), "old");
    ASSERT_TRUE(rename(temporary("", "newer"), "PHOTO.GIF").ok) << err;
    ASSERT_TRUE(remove("PHOTO.GIF").ok) << err;
    EXPECT_EQ(trashed(), (std::vector<std::string>{"photo.gif", "photo.gif.2", "photo.gif.3"}));
    EXPECT_EQ(file_content(dir_ + "/data/Trash/files/photo.gif.3"), "newer");
    EXPECT_EQ(here(), std::vector<std::string>{});
    EXPECT_EQ(err, "");
}

}  // namespace
