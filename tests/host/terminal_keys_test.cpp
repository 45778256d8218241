#include "host/frontends/terminal/terminal_keys.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace host {
namespace {

// The keyboard BIOS's pairs, written out by hand from the AT keyboard's scan codes.
constexpr PcKey kUp{0x48, 0}, kDown{0x50, 0}, kLeft{0x4B, 0}, kRight{0x4D, 0};
constexpr PcKey kHome{0x47, 0}, kEnd{0x4F, 0}, kPgUp{0x49, 0}, kPgDn{0x51, 0};
constexpr PcKey kIns{0x52, 0}, kDel{0x53, 0};
constexpr PcKey kEsc{0x01, 0x1B}, kEnter{0x1C, 0x0D}, kBackspace{0x0E, 0x08}, kTab{0x0F, 0x09};
constexpr PcKey f(int n) { return PcKey{static_cast<uint8_t>(0x3A + n), 0}; }

std::vector<PcKey> decode(const std::vector<std::string>& chunks, bool then_timeout = true) {
    TerminalKeyDecoder d;
    std::vector<PcKey> out;
    for (const std::string& c : chunks) d.feed(c, out);
    if (then_timeout) d.timeout(out);
    return out;
}

std::string show(const std::vector<PcKey>& keys) {
    std::string s;
    char buf[16];
    for (const PcKey& k : keys) {
        std::snprintf(buf, sizeof buf, "(%02X,%02X)", k.scan, k.character);
        s += buf;
    }
    return s;
}

struct Case {
    const char* terminal;
    std::string bytes;
    PcKey key;
};

void check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        const std::vector<PcKey> got = decode({c.bytes});
        // (0, 0) stands for "no key at all".
        const std::vector<PcKey> want = c.key == PcKey{} ? std::vector<PcKey>{} : std::vector<PcKey>{c.key};
        EXPECT_EQ(got, want) << c.terminal << " sequence for " << show({c.key}) << " gave "
                                                  << show(got);
    }
}

TEST(TerminalKeys, XtermSequences) {
    check({
        {"xterm", "\x1B[A", kUp}, {"xterm", "\x1B[B", kDown}, {"xterm", "\x1B[C", kRight}, {"xterm", "\x1B[D", kLeft},
        {"xterm app cursor", "\x1BOA", kUp}, {"xterm app cursor", "\x1BOD", kLeft},
        {"xterm", "\x1B[H", kHome}, {"xterm", "\x1B[F", kEnd}, {"xterm app", "\x1BOH", kHome}, {"xterm app", "\x1BOF", kEnd},
        {"xterm", "\x1B[2~", kIns}, {"xterm", "\x1B[3~", kDel}, {"xterm", "\x1B[5~", kPgUp}, {"xterm", "\x1B[6~", kPgDn},
        {"xterm", "\x1BOP", f(1)}, {"xterm", "\x1BOQ", f(2)}, {"xterm", "\x1BOR", f(3)}, {"xterm", "\x1BOS", f(4)},
        {"xterm", "\x1B[15~", f(5)}, {"xterm", "\x1B[17~", f(6)}, {"xterm", "\x1B[18~", f(7)},
        {"xterm", "\x1B[19~", f(8)}, {"xterm", "\x1B[20~", f(9)}, {"xterm", "\x1B[21~", f(10)},
        // Modifiers: 2 Shift, 3 Alt, 5 Ctrl.
        {"xterm Shift+F1", "\x1B[1;2P", {0x54, 0}}, {"xterm Ctrl+F5", "\x1B[15;5~", {0x62, 0}},
        {"xterm Alt+F10", "\x1B[21;3~", {0x71, 0}}, {"xterm Ctrl+Left", "\x1B[1;5D", {0x73, 0}},
        {"xterm Ctrl+Right", "\x1B[1;5C", {0x74, 0}}, {"xterm Ctrl+Home", "\x1B[1;5H", {0x77, 0}},
        {"xterm Ctrl+End", "\x1B[1;5F", {0x75, 0}}, {"xterm Ctrl+PgUp", "\x1B[5;5~", {0x84, 0}},
        {"xterm Ctrl+PgDn", "\x1B[6;5~", {0x76, 0}}, {"xterm Shift+Tab", "\x1B[Z", {0x0F, 0}},
        {"xterm keypad app 7", "\x1BOw", {0x47, '7'}}, {"xterm keypad app Enter", "\x1BOM", kEnter},
        {"xterm keypad app -", "\x1BOm", {0x4A, '-'}},
    });
}

TEST(TerminalKeys, LinuxConsoleSequences) {
    check({
        {"linux", "\x1B[1~", kHome}, {"linux", "\x1B[4~", kEnd}, {"linux", "\x1B[2~", kIns}, {"linux", "\x1B[3~", kDel},
        {"linux", "\x1B[5~", kPgUp}, {"linux", "\x1B[6~", kPgDn}, {"linux", "\x1B[A", kUp}, {"linux", "\x1B[D", kLeft},
        {"linux", "\x1B[[A", f(1)}, {"linux", "\x1B[[B", f(2)}, {"linux", "\x1B[[C", f(3)}, {"linux", "\x1B[[D", f(4)},
        {"linux", "\x1B[[E", f(5)}, {"linux", "\x1B[17~", f(6)}, {"linux", "\x1B[21~", f(10)},
        {"linux backspace", "\x7F", kBackspace},
    });
    // The keypad centre has no cursor meaning: nothing, and what follows is still read.
    EXPECT_EQ(decode({"\x1B[Gx"}), (std::vector<PcKey>{{0x2D, 'x'}}));
}

TEST(TerminalKeys, TmuxAndRxvtSequences) {
    check({
        {"tmux", "\x1B[1~", kHome}, {"tmux", "\x1B[4~", kEnd}, {"tmux", "\x1BOA", kUp}, {"tmux", "\x1B[B", kDown},
        {"tmux", "\x1BOP", f(1)}, {"tmux", "\x1B[15~", f(5)}, {"tmux", "\x1B[Z", {0x0F, 0}},
        {"tmux Ctrl+Up gives nothing through function 00h", "\x1B[1;5A", {}},
        {"rxvt", "\x1B[7~", kHome}, {"rxvt", "\x1B[8~", kEnd}, {"rxvt", "\x1B[11~", f(1)},
        {"rxvt Ctrl+Left", "\x1BOd", {0x73, 0}}, {"rxvt Ctrl+PgUp", "\x1B[5^", {0x84, 0}},
    });
}

TEST(TerminalKeys, PlainBytesAndAlt) {
    check({
        {"", "a", {0x1E, 'a'}}, {"", "A", {0x1E, 'A'}}, {"", "1", {0x02, '1'}}, {"", "!", {0x02, '!'}},
        {"", " ", {0x39, ' '}}, {"", "?", {0x35, '?'}}, {"", "~", {0x29, '~'}}, {"", "\r", kEnter},
        {"", "\t", kTab}, {"", "\x08", kBackspace}, {"Ctrl+A", "\x01", {0x1E, 0x01}},
        {"Ctrl+Z", "\x1A", {0x2C, 0x1A}}, {"Ctrl+Enter", "\n", {0x1C, 0x0A}}, {"Ctrl+]", "\x1D", {0x1B, 0x1D}},
        {"Alt+D", "\x1B" "d", {0x20, 0}}, {"Alt+N", "\x1Bn", {0x31, 0}}, {"Alt+M", "\x1Bm", {0x32, 0}},
        {"Alt+Shift+M", "\x1BM", {0x32, 0}}, {"Alt+1", "\x1B" "1", {0x78, 0}},
        // Beyond ASCII: code page 437 characters with scan code 0, as Alt+keypad digits give them.
        {"UTF-8 e acute", "\xC3\xA9", {0, 0x82}}, {"UTF-8 pound", "\xC2\xA3", {0, 0x9C}},
    });
    EXPECT_TRUE(decode({"\xE2\x82\xAC"}).empty()) << "the euro sign is not in code page 437";
}

TEST(TerminalKeys, LoneEscapeNeedsTheTimeout) {
    TerminalKeyDecoder d;
    std::vector<PcKey> out;
    d.feed("\x1B", out);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(d.holding());
    d.timeout(out);
    EXPECT_EQ(out, std::vector<PcKey>{kEsc});
    EXPECT_FALSE(d.holding());

    // Esc twice, then a key: both Escs, then the key.
    EXPECT_EQ(decode({"\x1B\x1B"}), (std::vector<PcKey>{kEsc, kEsc}));
    EXPECT_EQ(decode({"\x1B\x1B[A"}), (std::vector<PcKey>{kEsc, kUp}));
    // ESC [ with nothing after it in time is Alt+[, which function 00h drops.
    EXPECT_TRUE(decode({"\x1B["}).empty());
    // ESC O alone is Alt+O.
    EXPECT_EQ(decode({"\x1BO"}), (std::vector<PcKey>{{0x18, 0}}));
}

TEST(TerminalKeys, SequencesSplitAcrossReads) {
    EXPECT_EQ(decode({"\x1B", "[", "A"}, false), std::vector<PcKey>{kUp});
    EXPECT_EQ(decode({"\x1B[1", "5~", "q"}, false), (std::vector<PcKey>{f(5), {0x10, 'q'}}));
    EXPECT_EQ(decode({"\x1B[", "[", "B"}, false), std::vector<PcKey>{f(2)});
    EXPECT_EQ(decode({"\xC3", "\xA9"}, false), (std::vector<PcKey>{{0, 0x82}}));
    EXPECT_EQ(decode({"\x1BO", "P"}, false), std::vector<PcKey>{f(1)});
}

TEST(TerminalKeys, ReportsAndUnknownSequencesAreSkipped) {
    // Focus events, an SGR mouse report, bracketed paste markers around the pasted keys, a cursor
    // position report with a private marker, an F-key past F12.
    EXPECT_EQ(decode({"\x1B[I\x1B[<0;3;4M\x1B[200~hi\x1B[201~\x1B[?1;2c\x1B[34~\x1B[O"}),
              (std::vector<PcKey>{{0x23, 'h'}, {0x17, 'i'}}));
    // A sequence broken off by another one.
    EXPECT_EQ(decode({"\x1B[12\x1B[B"}), std::vector<PcKey>{kDown});
    // Endless parameters do not pile up.
    TerminalKeyDecoder d;
    std::vector<PcKey> out;
    d.feed("\x1B[" + std::string(200, '1'), out);
    d.feed("x", out);
    EXPECT_FALSE(d.holding());
    EXPECT_EQ(out, (std::vector<PcKey>{{0x2D, 'x'}}));
    // Broken UTF-8: a stray continuation byte and a lead byte without its tail.
    EXPECT_EQ(decode({"\x80" "a\xC3" "b"}), (std::vector<PcKey>{{0x1E, 'a'}, {0x30, 'b'}}));
}

}  // namespace
}  // namespace host
