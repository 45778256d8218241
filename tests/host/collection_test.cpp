// What the launcher reads from the program's output when a run ends on a picture, and how it cuts
// names into batches.
#include "host/output/collection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(PictureFailure, TheProgramsMessagesAndTheNameTheyQuote) {
    struct Case {
        const char* output;
        bool found;
        bool opened;
        const char* name;
        const char* reason_part;
    } cases[] = {
        {"TAVRO 2.1 - July 25, 1990\r\nNot a valid picture file \"PICS\\BAD.GIF\"\r\n", true, true, "PICS\\BAD.GIF", "not a valid"},
        {"Not enough free memory to load picture file \"BIG.GIF\"\r\n", true, true, "BIG.GIF", "memory"},
        {"Cannot open inputfile \"PHOTO\"\r\n", true, false, "PHOTO", "cannot open"},
        // The adapter lacks the mode: the program's last line names what it needs.
        {"TAVRO 2.1 - July 25, 1990\r\nPS/2 or VGA with Analog Display required\r\n", true, true, "", "Analog Display"},
        {"Invalid Video mode\r\n", true, true, "", "Invalid Video mode"},
        // The last message counts: a picture name in an earlier line does not.
        {"Cannot open inputfile \"A.GIF\"\r\nNot a valid picture file \"B.GIF\"\r\n", true, true, "B.GIF", "not a valid"},
        {"Not a valid picture file \"A.GIF\"\r\nEGA with Color Display required\r\n", true, true, "", "EGA"},
        // Other ends are not pictures that failed.
        {"\r\nABORT:- TO MANY PARAMETERS!\r\n", false, false, "", ""},
        {"Press RETURN to continue, ESC to exit", false, false, "", ""},
        {"", false, false, "", ""},
    };
    for (const Case& c : cases) {
        const host::PictureFailure f = host::find_picture_failure(c.output);
        EXPECT_EQ(f.found, c.found) << c.output;
        if (!c.found) continue;
        EXPECT_EQ(f.opened, c.opened) << c.output;
        EXPECT_EQ(f.dos_name, c.name) << c.output;
        EXPECT_NE(f.reason.find(c.reason_part), std::string::npos) << c.output << " -> " << f.reason;
    }
}

TEST(Batches, AsManyNamesAsFitEitherLimitAndAtLeastOne) {
    std::vector<host::NameItem> names(10);
    for (size_t i = 0; i < names.size(); ++i) names[i].word = "pic" + std::to_string(i) + ".gif";  // 8 characters
    const std::vector<std::string> head = {"/k"};
    host::BatchLimits limits;
    // Word 0 ("c") and /k cost 4 + 5 as the viewing budget counts them, each name 11.
    limits.view_bytes = 4 + 5 + 3 * 11;
    EXPECT_EQ(host::batch_end(head, names, 0, limits), 3u);
    EXPECT_EQ(host::batch_end(head, names, 8, limits), 10u);
    // The store counts each word its length plus one, word 0 two bytes.
    limits = {};
    limits.store_bytes = 2 + 3 + 4 * 9;
    EXPECT_EQ(host::batch_end(head, names, 0, limits), 4u);
    // A name longer than any batch takes goes alone, for the program to refuse in its own words.
    limits.store_bytes = 3;
    EXPECT_EQ(host::batch_end(head, names, 5, limits), 6u);
}

TEST(Batches, LeadingOptionsAndFolderWordsAreRepeatedAndLoopIsSeen) {
    std::vector<std::string> head, names;
    bool loops = false;
    host::split_words({"/w:100", "pics\\", "-L", "a.gif", "/k", "b.gif"}, head, names, loops);
    EXPECT_EQ(head, (std::vector<std::string>{"/w:100", "pics\\", "-L"}));
    EXPECT_EQ(names, (std::vector<std::string>{"a.gif", "/k", "b.gif"}));  // a name from the first one on
    EXPECT_TRUE(loops);
    host::split_words({"/lk", "a.gif"}, head, names, loops);
    EXPECT_TRUE(loops) << "an option is its second character";
    host::split_words({"/k", "l.gif"}, head, names, loops);
    EXPECT_FALSE(loops);
}

}  // namespace
