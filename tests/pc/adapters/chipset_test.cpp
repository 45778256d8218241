// The S-VGA chipsets as the viewer meets them: its own detection run against each board, and
// its own bank routine moving the window, checked in the rendered picture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/adapters/video_system.h"
#include "viewer/video/video.h"
#include "viewer/video/video_fixture.h"

namespace tavro::test {
namespace {

std::string chips_found(const ChipsetInfo& c) {
    std::string s;
    auto add = [&](bool on, const char* name) {
        if (!on) return;
        if (!s.empty()) s += '+';
        s += name;
    };
    add(c.vesa, "vesa");
    add(c.ati, "ati");
    add(c.everex, "everex");
    add(c.trident, "trident");
    add(c.video7, "video7");
    add(c.cirrus, "cirrus");
    add(c.paradise, "paradise");
    add(c.chips_tech, "ct");
    add(c.et3000, "et3000");
    add(c.et4000, "et4000");
    add(c.ahead_a, "ahead-a");
    add(c.ahead_b, "ahead-b");
    add(c.oak, "oak");
    return s;
}

TEST(Chipsets, EachBoardIsFoundByTheDetectionAsItself) {
    struct Case {
        const char* profile;
        const char* found;
        bool big_memory;
    } cases[] = {
        {"vga", "", false},
        {"vesa", "vesa", true},
        {"ati", "ati", true},
        {"everex", "everex", false},  // 256 KB: its two bank bits reach no further
        {"everex-trident", "everex+trident", true},
        {"trident", "trident", true},
        {"video7", "video7", true},
        {"cirrus", "cirrus", false},
        {"paradise", "paradise", true},
        {"ct", "ct", true},
        {"et3000", "et3000", true},
        {"et4000", "et3000+et4000", true},
        {"ahead-a", "ahead-a", true},
        {"ahead-b", "ahead-b", true},
        {"oak", "oak", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        VideoRig rig(c.profile);
        // The probes must leave the start screen as it was (Paradise's bank test writes there).
        rig.pc().poke8(0xB800, 0, 'Q');
        rig.pc().poke8(0xB800, 1, 0x1E);
        detect_chipset(rig.program);
        const ChipsetInfo& info = rig.program.video.chipset;
        EXPECT_EQ(chips_found(info), c.found);
        EXPECT_EQ(info.big_memory, c.big_memory);
        EXPECT_EQ(info.bank_routine == nullptr, std::string(c.found).empty() || info.cirrus);
        EXPECT_EQ(rig.pc().peek8(0xB800, 0), 'Q');
        EXPECT_EQ(rig.pc().peek8(0xB800, 1), 0x1E);
        EXPECT_TRUE(rig.pc().interrupts_enabled());
    }
}

// Every S-VGA letter the viewer allows on a board gets a BIOS mode of the right size from it.
TEST(Chipsets, BiosOffersEveryAllowedExtendedMode) {
    struct Case {
        const char* profile;
        const char* letters;  // the letters check_mode allows there
    } cases[] = {
        {"ati", "PQRSTUV"},       {"everex", "PQRU"},    {"everex-trident", "PQRSTUV"},
        {"trident", "PQRSTUV"},   {"video7", "PQRSTUV"}, {"cirrus", "PQ"},
        {"paradise", "PQRSUV"},   {"ct", "PQRSTUV"},     {"et3000", "PQRSTUV"},
        {"et4000", "PQRSTUVX"},   {"ahead-a", "PQRSTUV"}, {"ahead-b", "PQRSTUV"},
        {"oak", "PQRSTUV"},
    };
    for (const Case& c : cases) {
        VideoRig rig(c.profile);
        std::string allowed;
        for (char letter : std::string("PQRSTUVXYZ"))
            if (check_mode(rig.program, static_cast<uint16_t>(letter)) == nullptr) allowed += letter;
        EXPECT_EQ(allowed, c.letters) << c.profile;
        for (char letter : allowed) {
            // Oak has no 640x400 mode: R passes the requirement test but sets nothing.
            if (std::string(c.profile) == "oak" && letter == 'R') continue;
            SCOPED_TRACE(std::string(c.profile) + " " + letter);
            set_mode(rig.program, static_cast<uint16_t>(letter));
            pc::video::Frame f;
            rig.pc().video().render(f);
            const std::string size = std::to_string(f.width) + "x" + std::to_string(f.height);
            switch (letter) {
            case 'P': case 'Q': case 'T': EXPECT_EQ(size, "800x600"); break;
            case 'R': EXPECT_EQ(size, std::string(c.profile) == "et3000" ? "640x350" : "640x400"); break;
            case 'S': EXPECT_EQ(size, "640x480"); break;
            default: EXPECT_EQ(size, "1024x768"); break;
            }
            EXPECT_FALSE(f.text);
        }
    }
}

struct BankCase {
    const char* profile;
    char letter;
    uint16_t width, height;
    uint32_t unit;  // bytes of the picture per bank number
    std::vector<uint16_t> banks;
};

// A byte written through A000 after bank_switch(n) is the pixel n * unit + offset of a packed
// 256-colour screen.
TEST(Chipsets, BankSwitchMovesTheWindowInPackedModes) {
    const BankCase cases[] = {
        {"ati", 'S', 640, 480, 0x10000, {0, 1, 2, 3, 4}},
        {"everex", 'R', 640, 400, 0x10000, {0, 1, 2, 3}},
        {"everex-trident", 'T', 800, 600, 0x10000, {0, 2, 5, 7}},
        {"trident", 'X', 1024, 768, 0x10000, {0, 1, 2, 3, 6, 11}},
        {"video7", 'T', 800, 600, 0x10000, {0, 1, 2, 3, 4, 5, 7}},
        {"paradise", 'S', 640, 480, 0x1000, {0, 1, 2, 15, 16, 74}},
        {"ct", 'S', 640, 480, 0x4000, {0, 1, 3, 4, 17, 18}},
        {"et3000", 'T', 800, 600, 0x10000, {0, 1, 5, 7}},
        {"et3000", 'R', 640, 350, 0x10000, {0, 3}},  // its 640-wide mode has 350 lines
        {"et4000", 'X', 1024, 768, 0x10000, {0, 5, 8, 11}},
        {"et4000", 'R', 640, 400, 0x10000, {0, 3}},
        {"ahead-a", 'T', 800, 600, 0x10000, {0, 1, 2, 3, 6, 7}},
        {"ahead-b", 'T', 800, 600, 0x10000, {0, 1, 6, 7}},
        {"oak", 'T', 800, 600, 0x10000, {0, 1, 2, 7}},
        {"vesa", 'Z', 1280, 1024, 0x10000, {0, 1, 19}},
    };
    for (const BankCase& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " " + c.letter);
        VideoRig rig(c.profile);
        set_mode(rig.program, static_cast<uint16_t>(c.letter));
        for (size_t i = 0; i < c.banks.size(); ++i) {
            bank_switch(rig.program, c.banks[i]);
            rig.pc().poke8(0xA000, static_cast<uint16_t>(0x100 + i), static_cast<uint8_t>(0xA0 + i));
        }
        // Reading goes through the same window.
        for (size_t i = 0; i < c.banks.size(); ++i) {
            bank_switch(rig.program, c.banks[i]);
            EXPECT_EQ(rig.pc().peek8(0xA000, static_cast<uint16_t>(0x100 + i)), 0xA0 + i) << "bank " << c.banks[i];
        }
        pc::video::Frame f;
        rig.pc().video().render(f);
        ASSERT_EQ(f.width, c.width);
        ASSERT_EQ(f.height, c.height);
        ASSERT_EQ(f.indexed.size(), static_cast<size_t>(c.width) * c.height);
        std::vector<size_t> expected, found;
        for (size_t i = 0; i < c.banks.size(); ++i) expected.push_back(c.banks[i] * c.unit + 0x100 + i);
        for (size_t i = 0; i < f.indexed.size(); ++i)
            if (f.indexed[i] != 0) found.push_back(i);
        EXPECT_EQ(found, expected);
    }
}

// In the 16-colour modes a bank number counts addresses of the planes: 64 KB on most chips,
// 4 KB on Paradise and on Chips and Technologies (whose register then counts in 1 KB).
TEST(Chipsets, BankSwitchMovesTheWindowInPlanarModes) {
    const BankCase cases[] = {
        {"ati", 'V', 1024, 768, 0x10000, {1}},
        {"et4000", 'V', 1024, 768, 0x10000, {1}},
        {"video7", 'V', 1024, 768, 0x10000, {1}},
        {"paradise", 'V', 1024, 768, 0x1000, {5, 23}},
        {"ct", 'V', 1024, 768, 0x1000, {5, 23}},
    };
    for (const BankCase& c : cases) {
        for (uint16_t bank : c.banks) {
            SCOPED_TRACE(std::string(c.profile) + " bank " + std::to_string(bank));
            VideoRig rig(c.profile);
            set_mode(rig.program, static_cast<uint16_t>(c.letter));
            bank_switch(rig.program, bank);
            const uint16_t offset = 0x0123;
            rig.pc().poke8(0xA000, offset, 0xFF);
            pc::video::Frame f;
            rig.pc().video().render(f);
            ASSERT_EQ(f.width, c.width);
            ASSERT_EQ(f.height, c.height);
            const uint32_t address = bank * c.unit + offset;
            const size_t first = static_cast<size_t>(address / 128) * c.width + (address % 128) * 8;
            std::vector<size_t> expected, found;
            for (size_t x = 0; x < 8; ++x) expected.push_back(first + x);
            for (size_t i = 0; i < f.indexed.size(); ++i)
                if (f.indexed[i] != 0) found.push_back(i);
            EXPECT_EQ(found, expected);
        }
    }
}

}  // namespace
}  // namespace tavro::test
