// Drive C: over the host folders: which DOS name each host name gets, what every DOS name
// means, and where a picture written in another format goes.
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host_dir.h"
#include "pc/dos/dos.h"
#include "pc/drive/drive.h"
#include "pc/machine.h"

namespace {

namespace names = pc::dosnames;

// Host names of every kind that DOS or the viewer would read as something else, each with the
// DOS name it must get. Sorted order decides alias numbers.
TEST_F(HostDirTest, HardNamesGetSafeDosNamesThatMeanThemAlone) {
    const struct {
        std::string host, dos;
    } cases[] = {
        {"..\\x.gif", "_X~2.GIF"},       // a path in DOS (and hidden: numbered last)
        {"@x.gif", "_X~1.GIF"},          // a list file to the viewer
        {"c:x.gif", "C_X~1.GIF"},        // a drive
        {"x.gif", "X.GIF"},
        {"what?.gif", "WHAT_~1.GIF"},    // a wildcard, beside the file it would match
        {"whatx.gif", "WHATX.GIF"},
        {"-k.gif", "_K~1.GIF"},          // an option
        {"frame01+20", "FRAME0~1"},      // a range
        {"photo.", "PHOTO~1"},           // DOS drops a trailing dot: it would be PHOTO
        {"photo", "PHOTO"},
        {"new\nline.gif", "NEW_LI~1.GIF"},
        {"two words.gif", "TWOWOR~1.GIF"},
        {"a;b.gif", "A_B~1.GIF"},
        {"x=y.gif", "X_Y~1.GIF"},
        {"[1].gif", "_1_~1.GIF"},
        {"bad\xFF.gif", "BAD_~1.GIF"},   // no UTF-8
        {"del\x7F.gif", "DEL_~1.GIF"},
        {"tab\t.gif", "TAB_~1.GIF"},
        {"A.PCX", "A.PCX"},              // case twins: the upper-case one keeps the name
        {"a.PcX", "A~1.PCX"},
        {"a.pcx", "A~2.PCX"},
        {"MYPHOT~1.PCX", "MYPHOT~1.PCX"},  // a real name like an alias is given one
        {"my photo.gif", "MYPHOT~2.GIF"},
        {"caf\xC3\xA9.gif", "CAF\x82.GIF"},  // exact in code page 437
        {".hidden.gif", "HIDDEN~1.GIF"},  // hidden: reachable, never listed
    };
    for (const auto& c : cases) make_file(c.host, c.host);
    ASSERT_EQ(mkdir("..\\..", 0755), 0);
    make_file("..\\../inside.gif", "inside");
    ASSERT_EQ(symlink("whatx.gif", "link.gif"), 0);
    ASSERT_EQ(symlink("nowhere.gif", "dangling.gif"), 0);

    pc::HostDrive drive;
    std::map<std::string, std::string> listed;
    for (const names::DirEntry& e : drive.names().list(".")) listed[e.host] = e.dos;
    for (const auto& c : cases) {
        std::string dos;
        ASSERT_TRUE(drive.dos_path(c.host, dos)) << c.host;
        EXPECT_EQ(dos, c.dos) << c.host;
        const names::Resolution r = drive.resolve(dos);
        EXPECT_EQ(r.result, names::Resolved::kExisting) << c.dos;
        EXPECT_EQ(r.host_path, c.host) << c.dos;
        if (c.host[0] != '.') {
            EXPECT_EQ(listed[c.host], c.dos) << c.host;
        }
    }
    EXPECT_EQ(listed.count(".hidden.gif"), 0u) << "hidden names are in no directory search";
    EXPECT_EQ(listed["link.gif"], "LINK.GIF");
    EXPECT_EQ(listed["dangling.gif"], "DANGLING.GIF");
    std::string folder;
    ASSERT_TRUE(drive.dos_path("..\\../inside.gif", folder));
    EXPECT_EQ(folder, "_~1\\INSIDE.GIF");
    EXPECT_EQ(drive.resolve(folder).host_path, "..\\../inside.gif");

    // DOS paths mean what DOS makes of them, never a host name spelt that way.
    const struct {
        const char* dos;
        names::Resolved result;
        const char* host;
    } paths[] = {
        {"C:X.GIF", names::Resolved::kExisting, "x.gif"},
        {"WHAT?.GIF", names::Resolved::kBadName, ""},
        {"@X.GIF", names::Resolved::kMissingLeaf, nullptr},
        {"-K.GIF", names::Resolved::kMissingLeaf, nullptr},
        {"PHOTO", names::Resolved::kExisting, "photo"},
        {"PHOTO.", names::Resolved::kExisting, "photo"},
        {"FRAME01+20", names::Resolved::kMissingLeaf, nullptr},
        {"MY PHOTO.GIF", names::Resolved::kMissingLeaf, nullptr},
        {"A.PCX", names::Resolved::kExisting, "A.PCX"},
        {"a.pcx", names::Resolved::kExisting, "A.PCX"},
        {"..\\..\\INSIDE.GIF", names::Resolved::kMissingLeaf, nullptr},  // "..\.." is no DOS name
        {"LINK.GIF", names::Resolved::kExisting, "link.gif"},
    };
    for (const auto& p : paths) {
        const names::Resolution r = drive.resolve(p.dos);
        EXPECT_EQ(r.result, p.result) << p.dos;
        if (p.host && *p.host) {
            EXPECT_EQ(r.host_path, p.host) << p.dos;
        }
    }
}

// Files made and removed right after a listing, within one tick of the folder's change time,
// still show in the next listing (a picker's folder changed by another program, say).
TEST_F(HostDirTest, AListingAfterQuickChangesSeesThem) {
    names::NameTable table;
    make_file("a.gif", "x");
    ASSERT_EQ(table.list(".").size(), 1u);
    for (int round = 0; round < 20; ++round) {
        const std::string name = "f" + std::to_string(round) + ".gif";
        make_file(name, "x");
        bool seen = false;
        for (const names::DirEntry& e : table.list("."))
            if (e.host == name) seen = true;
        EXPECT_TRUE(seen) << name;
        ASSERT_EQ(::unlink(name.c_str()), 0);
        EXPECT_EQ(table.list(".").size(), 1u) << "after removing " << name;
    }
}

// A picture written in another format goes to its own host name with the new extension; only
// a file of exactly that name is replaced.
class TargetTest : public HostDirTest {
protected:
    static constexpr uint16_t kNames = 0x5000;
    pc::Machine machine;
    pc::Dos& dos = machine.dos();

    void put(uint16_t offset, const std::string& name) {
        for (size_t i = 0; i <= name.size(); ++i)
            machine.poke8(kNames, static_cast<uint16_t>(offset + i), i < name.size() ? static_cast<uint8_t>(name[i]) : 0);
    }
    std::string dos_name(const std::string& host) {
        std::string d;
        EXPECT_TRUE(machine.drive().dos_path(host, d)) << host;
        return d;
    }
    // Opens `host` for reading by its DOS name, as the viewer opens a picture.
    void view(const std::string& host) {
        put(0, dos_name(host));
        const pc::DosResult h = dos.open_3d(kNames, 0, 0);
        ASSERT_TRUE(h.ok) << host;
        dos.close_3e(h.value);
    }
    // Writes `content` the way the write dialog does: a unique file beside the target, renamed
    // onto the target's DOS name.
    bool write(const std::string& dos_target, const std::string& content) {
        put(0, "");
        const pc::DosResult h = dos.create_unique_5a(kNames, 0, 0);
        EXPECT_TRUE(h.ok);
        for (size_t i = 0; i < content.size(); ++i) machine.poke8(0x6000, static_cast<uint16_t>(i), static_cast<uint8_t>(content[i]));
        dos.write_40(h.value, 0x6000, 0, static_cast<uint16_t>(content.size()));
        dos.close_3e(h.value);
        std::string temporary;
        for (uint16_t i = 0; machine.peek8(kNames, i) != 0; ++i) temporary += static_cast<char>(machine.peek8(kNames, i));
        put(0x200, dos_target);
        return dos.rename_56(kNames, 0, kNames, 0x200).ok;
    }
    // Creates `content` under the DOS name with 3Ch.
    bool create(const std::string& dos_target, const std::string& content) {
        put(0, dos_target);
        const pc::DosResult h = dos.create_3c(kNames, 0, 0);
        if (!h.ok) return false;
        for (size_t i = 0; i < content.size(); ++i) machine.poke8(0x6000, static_cast<uint16_t>(i), static_cast<uint8_t>(content[i]));
        dos.write_40(h.value, 0x6000, 0, static_cast<uint16_t>(content.size()));
        return dos.close_3e(h.value).ok;
    }
    static std::vector<std::string> files() {
        std::vector<std::string> out;
        for (const names::DirEntry& e : names::list_directory(".")) out.push_back(e.host);
        return out;
    }
};

TEST_F(TargetTest, AnotherFormatGoesToThePicturesOwnStem) {
    make_file("my photo.gif", "picture");
    make_file("MYPHOT~1.PCX", "unrelated");
    make_file("a.gif", "a picture");
    make_file("a.PcX", "case twin");
    make_file("Beach.Gif", "beach");
    const std::string photo = dos_name("my photo.gif");
    ASSERT_EQ(photo, "MYPHOT~2.GIF");

    view("my photo.gif");
    EXPECT_TRUE(write("MYPHOT~2.PCX", "as pcx"));
    EXPECT_EQ(file_content("my photo.pcx"), "as pcx");
    EXPECT_EQ(file_content("MYPHOT~1.PCX"), "unrelated");
    EXPECT_TRUE(write("MYPHOT~2.PCX", "again")) << "its own target is replaced";
    EXPECT_EQ(file_content("my photo.pcx"), "again");
    EXPECT_TRUE(write("MYPHOT~2.GIF", "itself"));
    EXPECT_EQ(file_content("my photo.gif"), "itself");

    view("a.gif");
    EXPECT_TRUE(write("A.PCX", "a as pcx"));
    EXPECT_EQ(file_content("a.pcx"), "a as pcx");
    EXPECT_EQ(file_content("a.PcX"), "case twin");
    // The DOS name keeps the file it had: the case twin, listed first.
    EXPECT_EQ(machine.drive().resolve("A.PCX").host_path, "a.PcX");

    view("Beach.Gif");
    EXPECT_TRUE(create("BEACH.PIC", "pic"));
    EXPECT_TRUE(write("BEACH.GIF", "same format"));
    EXPECT_EQ(file_content("Beach.pic"), "pic") << "lower case beside a stem with lower case";
    EXPECT_EQ(file_content("Beach.Gif"), "same format") << "its own extension as it is spelt";
    EXPECT_EQ(files(), (std::vector<std::string>{"Beach.Gif", "Beach.pic", "MYPHOT~1.PCX", "a.PcX", "a.gif", "a.pcx",
                                                 "my photo.gif", "my photo.pcx"}));
}

// Without a picture behind it, a new DOS name never empties or replaces a host file that the
// name does not stand for.
TEST_F(TargetTest, ANewNameNeverTakesAnUnrelatedHostFile) {
    make_file("@x.gif", "not x");
    make_file("-k.gif", "not k");
    EXPECT_FALSE(create("@X.GIF", "new")) << "the host file @x.gif is no DOS name";
    EXPECT_EQ(file_content("@x.gif"), "not x");
    put(0, "-K.GIF");
    EXPECT_FALSE(dos.open_3d(kNames, 0, 0).ok);
    EXPECT_FALSE(dos.delete_41(kNames, 0).ok);
    EXPECT_FALSE(write("-K.GIF", "new")) << "a rename never lands on it either";
    EXPECT_EQ(file_content("-k.gif"), "not k");
    EXPECT_TRUE(create("NEW.GIF", "new"));
    EXPECT_EQ(file_content("new.gif"), "new");
}

}  // namespace
