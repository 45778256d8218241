// BAS writing (display memory as a BSAVE image, read back through the program's reader) and
// IMG writing (header, bit strings of inverted bytes, refusals, and netpbm's gemtopnm).
#include <cstdint>
#include <vector>

#include "viewer/video/video.h"
#include "writer_support.h"

namespace tavro::test {
namespace {

// Gives a fixed byte for each (plane, line, column) by mixing the three with multiplies and
// xor-shifts and keeping bits 18 to 25, so pictures filled by it differ from place to place yet
// come out the same on every run.
uint8_t noise(unsigned plane, unsigned line, unsigned column) {
    uint32_t v = (plane * 7919u + line * 104729u + column * 15485863u) ^ 0x61C88647u;
    v ^= v >> 14;
    v *= 0x2C1B3C6Du;
    return static_cast<uint8_t>(v >> 18);
}

// Complements of first, first+1, … taken to 8 bits; for example inverted(3, 5) gives 0xFA, 0xF9,
// 0xF8. It builds the expected IMG bytes, which are stored inverted.
Bytes inverted(size_t n, uint8_t first) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(~(first + i));
    return b;
}

TEST(BasWriter, FourColourScreenReadsBackAsTheScreen) {
    WriterWorld w;
    detect_adapters(w.p);
    enter_mode(w.p, 'A');
    ASSERT_EQ(w.p.mode.current.mode_letter, 'A');
    ASSERT_EQ(w.p.mode.current.screen_segment, 0xB800);
    // 16,192 is 8,192 for the even bank plus 100 odd lines of 80 bytes (8,000) in the odd bank.
    ASSERT_EQ(w.p.screen.screen_span, 16192);
    // Screen line k (from the top) lies at (k mod 2) x 8,192 + (k div 2) x 80.
    auto screen_byte = [](unsigned k, unsigned c) { return static_cast<uint8_t>(k * 3 + c * 7 + (k & 1) * 128); };
    // Each of the 200 screen lines gets its own bytes, so a line taken from the wrong bank or row
    // shows up.
    for (unsigned k = 0; k < 200; ++k)
        for (unsigned c = 0; c < 80; ++c)
            w.machine.poke8(0xB800, static_cast<uint16_t>((k % 2) * 8192 + (k / 2) * 80 + c), screen_byte(k, c));

    // write_bas needs a picture handle, but the checks below compare the file with display memory,
    // so this picture's contents play no part.
    const uint16_t unused = w.picture(8, 1, 1, 0, noise);
    ASSERT_EQ(w.write(write_bas, unused, "screen.bas"), 0);
    const Bytes b = w.bytes("screen.bas");
    ASSERT_EQ(b.size(), 7u + 16192u);
    // 0xFD, then the segment 0xB800 and offset 0 as little-endian words, then the length 0x3F40 =
    // 16,192.
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 7), Bytes({0xFD, 0x00, 0xB8, 0x00, 0x00, 0x40, 0x3F}));
    // Stops at the first differing byte, so a bad image gives one failure rather than thousands.
    for (unsigned i = 0; i < 16192; ++i)
        if (b[7 + i] != w.machine.peek8(0xB800, static_cast<uint16_t>(i))) {
            ADD_FAILURE() << "display byte " << i;
            break;
        }

    const uint16_t back = w.load("screen.bas");
    ASSERT_NE(back, 0) << "load error " << w.p.load.load_error;
    EXPECT_EQ(w.p.load.mode_hint, 'A');
    const Picture r = w.record(back);
    ASSERT_EQ(r.width, 320);
    ASSERT_EQ(r.height, 200);
    ASSERT_EQ(r.bits, 2);
    const uint8_t* pixels = far_ptr(w.p, r.data, 0, 16000);
    ASSERT_NE(pixels, nullptr);
    unsigned wrong = 0;
    for (unsigned k = 0; k < 200; ++k)
        for (unsigned c = 0; c < 80; ++c)
            if (pixels[(199 - k) * 80 + c] != screen_byte(k, c)) ++wrong;
    EXPECT_EQ(wrong, 0u);
}

TEST(BasWriter, LayoutsABsaveImageCannotHoldAreRefused) {
    // Several planes behind one address (16 colours, the chained 4-colour EGA mode), the
    // unchained 256-colour mode, and screens of 64 KB or more: the write fails and nothing of
    // the screen reaches the file.
    const struct {
        const char* name;
        uint8_t planes_minus_1;
        int16_t interleave;
        uint16_t span;
    } cases[] = {{"16 colours in four planes", 3, 0, 28000}, {"4 colours in two planes", 1, 0, 28000},
                 {"256 colours unchained", 0, -1, 43200}, {"64 KB or more", 0, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriterWorld w;
        // Each case sets only the mode fields that write_bas consults, with no mode entered.
        w.p.mode.current.screen_segment = 0xA000;
        w.p.mode.current.mode_planes_minus_1 = c.planes_minus_1;
        w.p.mode.current.line_interleave = c.interleave;
        w.p.screen.screen_span = c.span;
        const uint16_t unused = w.picture(8, 1, 1, 0, noise);
        EXPECT_EQ(w.write(write_bas, unused, "big.bas"), -1);
        // An empty read shows that none of the screen reached the file.
        EXPECT_TRUE(w.bytes("big.bas").empty());
    }
}

// The small span keeps the first write short. The same file is then reopened read-only, so the
// second write_bas must report -1.
TEST(BasWriter, WriteFailure) {
    WriterWorld w;
    w.p.mode.current.screen_segment = 0xB800;
    w.p.screen.screen_span = 2500;
    const uint16_t unused = w.picture(8, 1, 1, 0, noise);
    ASSERT_EQ(w.write(write_bas, unused, "small.bas"), 0);
    const uint16_t ro = w.open("small.bas", "rb");
    ASSERT_NE(ro, 0);
    EXPECT_EQ(write_bas(w.p, ro, unused), -1);
    close_file(w.p, ro);
}

// Each string is 0x80, a length byte and that many inverted bytes. Lines of 255 bytes or fewer
// make one string, and longer lines are cut into strings of 254.
TEST(ImgWriter, PackLine) {
    const struct {
        const char* name;
        size_t count;
        std::vector<std::pair<uint8_t, size_t>> strings;  // (length byte, source offset)
    } cases[] = {
        {"nothing", 0, {}},
        {"80 bytes", 80, {{80, 0}}},
        {"254 bytes", 254, {{254, 0}}},
        {"255 bytes: one string", 255, {{255, 0}}},
        {"256 bytes: 254 and 2", 256, {{254, 0}, {2, 254}}},
        {"300 bytes: 254 and 46", 300, {{254, 0}, {46, 254}}},
        {"510 bytes: 254, 254 and 2", 510, {{254, 0}, {254, 254}, {2, 508}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes source(c.count);
        // Neighbouring source bytes differ, so an offset off by one changes the expected output.
        for (size_t i = 0; i < c.count; ++i) source[i] = static_cast<uint8_t>(i * 5 + 1);
        Bytes want;
        for (const auto& [n, from] : c.strings) {
            want.push_back(0x80);
            want.push_back(n);
            for (size_t i = 0; i < n; ++i) want.push_back(static_cast<uint8_t>(~source[from + i]));
        }
        // Room for the bytes plus two per string, for example 300 + 2 × 2 = 304. The 0xEE fill is
        // never compared, because only the returned length n is checked.
        Bytes out(c.count + 2 * (c.count / 254 + 1), 0xEE);
        const uint16_t n = img_pack_line(source.data(), out.data(), static_cast<uint16_t>(c.count));
        EXPECT_EQ(Bytes(out.begin(), out.begin() + n), want);
    }
}

TEST(ImgWriter, HeaderAndLines) {
    WriterWorld w;
    const uint16_t pic = w.picture(640, 350, 1, 0, [](unsigned, unsigned line, unsigned c) {
        return static_cast<uint8_t>(line + c);
    });
    ASSERT_EQ(w.write(write_img, pic, "e.img"), 0);
    const Bytes b = w.bytes("e.img");
    ASSERT_EQ(b.size(), 16u + 350u * 82u);
    // Big-endian words: 1, 8 (the header length in words), 1 plane, 1, 0x55, 0x55, then 640
    // (0x280) and 350 (0x15E).
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 16),
              Bytes({0x00, 0x01, 0x00, 0x08, 0x00, 0x01, 0x00, 0x01, 0x00, 0x55, 0x00, 0x55, 0x02, 0x80, 0x01, 0x5E}));
    // Top row (Picture line 349) first, then line 348.
    Bytes first = {0x80, 80};
    const Bytes top = inverted(80, static_cast<uint8_t>(349));
    first.insert(first.end(), top.begin(), top.end());
    EXPECT_EQ(Bytes(b.begin() + 16, b.begin() + 98), first);
    // The second line's string starts at byte 98. Past its marker and length, its first byte is
    // ~(348 + 0).
    EXPECT_EQ(b[98 + 2], static_cast<uint8_t>(~348u));
}

TEST(ImgWriter, GemDecoderSeesThePicture) {
    // The widths cover lines of 2 bytes (13 bits rounded up), 254/255/256 bytes around where the
    // packer starts a second string, and 300 bytes, which need two strings.
    const uint16_t widths[] = {13, 640, 2040, 2048, 2400};  // lines of 2, 80, 255, 256 and 300 bytes
    for (uint16_t width : widths) {
        SCOPED_TRACE(width);
        WriterWorld w;
        const uint16_t pic = w.picture(width, 5, 1, 0, noise);
        ASSERT_EQ(w.write(write_img, pic, "out.img"), 0);
        const Decoded d = decode_outside(w.path("out.img"));
        ASSERT_EQ(d.width, width);
        ASSERT_EQ(d.height, 5u);
        unsigned wrong = 0;
        for (unsigned y = 0; y < 5; ++y)
            for (unsigned x = 0; x < width; ++x) {
                // Colour 1 is a clear bit in the file: white; colour 0 black.
                const uint8_t want = w.colour(pic, x, y) ? 255 : 0;
                const size_t at = (size_t{y} * width + x) * 3;
                // Every wrong pixel is counted, but only the first three are reported.
                if ((d.rgb[at] != want || d.rgb[at + 1] != want || d.rgb[at + 2] != want) && wrong++ < 3)
                    ADD_FAILURE() << "pixel " << x << "," << y;
            }
        EXPECT_EQ(wrong, 0u);
    }
}

TEST(ImgWriter, RefusesWhatOnePlaneOfOneBitCannotDescribe) {
    WriterWorld w;
    const struct {
        const char* name;
        uint16_t width;
        uint8_t bits, planes_minus_1;
    } cases[] = {
        {"two bits", 16, 2, 0},
        {"eight bits", 16, 8, 0},
        {"four planes", 16, 1, 3},
        {"a line of 4,096 bytes", 32768, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint16_t pic = w.picture(c.width, 2, c.bits, c.planes_minus_1, noise);
        EXPECT_EQ(w.write(write_img, pic, "no.img"), -1);
        EXPECT_TRUE(w.bytes("no.img").empty());
        // Freeing each refused picture leaves the one WriterWorld ready for the next case.
        picture_free(w.p, pic);
    }
    const uint16_t pic = w.picture(16, 2, 1, 0, noise);
    // A valid one-plane, one-bit picture is still refused when the file handle cannot be written.
    EXPECT_EQ(w.write_to_read_only(write_img, pic, "ro.img"), -1);
}

}  // namespace
}  // namespace tavro::test
