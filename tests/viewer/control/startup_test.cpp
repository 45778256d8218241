/*
 * Tests the startup path: how memory is arranged, how too little memory is refused, how the
 * command tail is split into words, how exit reports memory and closes files, and how the start
 * text screen and cursor are saved and brought back. Each test builds its own ProgramFixture, so
 * no state carries from one test to the next. The display tests must call identify_mode and
 * save_start_display before restore_display, because restoring depends on the start mode and the
 * saved screen.
 */
#include "viewer/control/startup.h"

#include <gtest/gtest.h>

#include <string>

#include "pc/dos/dos.h"
#include "viewer/program_fixture.h"
#include "viewer/runtime/far_memory.h"
#include "viewer/runtime/files.h"
#include "viewer/video/video.h"

namespace {

using tavro_test::ProgramFixture;
using tavro_test::ScratchDirectory;

// Builds n words separated by single blanks; for example, n = 3 gives "w1 w2 w3".
std::string numbered_words(int n) {
    std::string tail;
    for (int i = 1; i <= n; ++i) tail += (i > 1 ? " w" : "w") + std::to_string(i);
    return tail;
}

// The tail "  One\tTWO  " is 11 characters long. Its copy is a length byte, the text and a CR,
// which is 13 bytes rounded up to 14 so that it fills whole words; that is why it sits at
// stack_top - 14 with the CR at tail + 12.
TEST(StartUp, NearSpaceStackAndProcessorClass) {
    ProgramFixture f("  One\tTWO  ");
    tavro::Program& p = f.program;
    ASSERT_NE(f.tail, 0);
    EXPECT_EQ(p.seg.psp, f.psp);
    EXPECT_EQ(p.seg.data, f.psp + tavro::ImageLayout::kImageParagraphs - tavro::ImageLayout::kStaticDataParagraphs);
    // 16 KB above the image, the stack at its top, the DOS block ending there.
    EXPECT_EQ(p.seg.stack_top, tavro::StaticData::kEnd + 0x4000);
    // The DOS memory control block sits one paragraph below the PSP, and its size word is at
    // offset 3. That size is the image plus 0x400 paragraphs, which is 16 KB.
    EXPECT_EQ(f.machine.peek16(static_cast<uint16_t>(f.psp - 1), 3), tavro::ImageLayout::kImageParagraphs + 0x400);
    // Tail copy: length byte, text, CR, in whole words just below the stack top.
    EXPECT_EQ(f.tail, p.seg.stack_top - 14);
    EXPECT_EQ(p.near_ref<uint8_t>(f.tail), 11);
    EXPECT_EQ(p.near_ref<uint8_t>(static_cast<uint16_t>(f.tail + 12)), 0x0D);
    EXPECT_LT(p.seg.stack_pointer, f.tail);
    EXPECT_EQ(p.start.processor_class, tavro::kProcessor80386);
}

// 0x200 paragraphs (8 KB) is the smallest room that runs. 0x1FF, one paragraph less, ends with
// code 255, and so does 0x100.
TEST(StartUp, TooLittleMemoryEndsWith255) {
    struct Case {
        uint16_t near_paragraphs;  // room above the image below the top reserve
        bool runs;
    } cases[] = {{0x1FF, false}, {0x200, true}, {0x100, false}};
    for (const Case& c : cases) {
        ProgramFixture f;
        tavro::Program& p = f.program;
        // The PSP's top-of-memory word at offset 2 is set so that, after the 0x60-paragraph top
        // reserve, exactly near_paragraphs remain above the image.
        const uint16_t top = static_cast<uint16_t>(f.psp + tavro::ImageLayout::kImageParagraphs + c.near_paragraphs + 0x60);
        f.machine.poke16(f.psp, 2, top);
        if (c.runs) {
            EXPECT_NE(tavro::arrange_memory(p, f.psp), 0);
            // The stack top follows the room directly; for example, 0x200 paragraphs puts it at
            // kEnd + 0x2000.
            EXPECT_EQ(p.seg.stack_top, tavro::StaticData::kEnd + c.near_paragraphs * 16);
            continue;
        }
        const auto end = f.run([&] { tavro::program_entry(p, f.psp); });
        EXPECT_EQ(end.exit_code, 255);
        EXPECT_EQ(f.output, "Not enough memory to run program");
    }
}

// Separators are overwritten in place, so each word keeps its offset in the tail. "/v:w" takes 4
// bytes plus its terminator, so "pic.gif" starts at text + 5 and "/k/l" at text + 14. A slash does
// not split a word.
TEST(CommandTail, WordsAreLowerCasedAndSplitAtBlanksAndTabsOnly) {
    ScratchDirectory dir;
    ProgramFixture f("/V:W\tPic.GIF  /k/l");
    tavro::Program& p = f.program;
    f.run([&] { tavro::split_command_tail(p, f.tail); });
    const uint16_t text = static_cast<uint16_t>(f.tail + 1);
    EXPECT_EQ(f.near_string(text), "/v:w");
    EXPECT_EQ(f.near_string(static_cast<uint16_t>(text + 5)), "pic.gif");
    EXPECT_EQ(f.near_string(static_cast<uint16_t>(text + 14)), "/k/l");
    EXPECT_EQ(p.files.handle_table[1], tavro::kHandleBinary);
    EXPECT_TRUE(p.load.report_memory_failure);
}

TEST(CommandTail, ThirtyWordsAreAcceptedAndTheThirtyFirstIsRefused) {
    ScratchDirectory dir;
    {
        ProgramFixture f(numbered_words(30));
        f.run([&] { tavro::split_command_tail(f.program, f.tail); });
        EXPECT_EQ(f.output.find("Too many arguments"), std::string::npos);
        EXPECT_EQ(f.output.rfind("TAVRO 2.1 - July 25, 1990\n", 0), 0u);  // started from a text mode
        // The count includes entry 0, so 30 words give 31.
        EXPECT_EQ(f.program.start.word_count, 31);
    }
    {
        ProgramFixture f(numbered_words(31));
        const auto end = f.run([&] { tavro::split_command_tail(f.program, f.tail); });
        EXPECT_EQ(end.exit_code, 1);
        EXPECT_EQ(f.output, "\nToo many arguments\n");
    }
}

TEST(CommandTail, AMissingListFileAbortsBeforeAnythingIsShown) {
    ScratchDirectory dir;
    ProgramFixture f("@nosuchfile");
    const auto end = f.run([&] { tavro::program_entry(f.program, f.psp); });
    EXPECT_EQ(end.exit_code, 1);
    EXPECT_EQ(f.output, "\nABORT:- CANNOT FIND '@' FILE!\n");
    // The abort comes before the start mode is identified, so start_mode is still 0.
    EXPECT_EQ(f.program.start.start_mode, 0);
}

TEST(Exit, NegativeCodesReportMemoryFirstAndOpenFilesAreClosed) {
    ScratchDirectory dir;
    {
        ProgramFixture f;
        tavro::Program& p = f.program;
        const uint16_t h = tavro::open_file(p, f.near_text("open.dat"), "wb");
        ASSERT_GE(h, 5);
        const auto end = f.run([&] { tavro::exit_program(p, -1); });
        EXPECT_EQ(end.exit_code, 1);
        EXPECT_EQ(f.output, "\n\t" + std::to_string(tavro::local_memory_free(p)) + " bytes of local memory free\n\n");
        EXPECT_EQ(p.files.handle_table[h], tavro::kHandleClosed);
    }
    {
        ProgramFixture f;
        tavro::Program& p = f.program;
        const uint16_t block = tavro::far_alloc(p, 0x2000);
        // Memory used is measured from the PSP to the far block's end, in bytes, and is computed
        // in 32 bits so that it can exceed 0xFFFF.
        const uint32_t used = (uint32_t{block} + 0x2000 - f.psp) * 16;
        ASSERT_GT(used, 0xFFFFu);  // more than a 16-bit count can show
        const auto end = f.run([&] { tavro::exit_program(p, -1); });
        EXPECT_EQ(end.exit_code, 1);
        EXPECT_EQ(f.output, "\n\t" + std::to_string(used) + " bytes of memory used, " +
                                std::to_string(tavro::local_memory_free(p)) + " bytes of local memory free\n\n");
    }
    {
        // A code of zero ends quietly with no memory report.
        ProgramFixture f;
        const auto end = f.run([&] { tavro::exit_program(f.program, 0); });
        EXPECT_EQ(end.exit_code, 0);
        EXPECT_EQ(f.output, "");
    }
}

// Text on the start screen and the cursor somewhere in it, as the user left them.
void prepare_start_screen(ProgramFixture& f) {
    // Writes "HELLO" on row 3, 160 bytes per row, with attribute 0x1E. It then sets the cursor
    // with INT 10h AH=02, where DH holds the row and DL the column.
    for (uint16_t i = 0; i < 5; ++i) f.machine.poke16(0xB800, static_cast<uint16_t>(160 * 3 + 2 * i), static_cast<uint16_t>(0x1E00 | "HELLO"[i]));
    pc::Regs r;
    r.ax = 0x0200;
    r.dx = 0x0507;  // row 5, column 7
    f.machine.int10(r);
}

// INT 10h AH=03 returns the cursor position in DX and its shape in CX.
pc::Regs read_cursor(ProgramFixture& f) {
    pc::Regs r;
    r.ax = 0x0300;
    f.machine.int10(r);
    return r;
}

TEST(RestoreDisplay, BringsBackTheTextScreenAndCursorFoundAtStart) {
    ProgramFixture f;
    tavro::Program& p = f.program;
    prepare_start_screen(f);
    const uint16_t shape = read_cursor(f).cx;
    p.start.start_mode = tavro::identify_mode(p);
    ASSERT_GT(p.start.start_mode, 0);
    ASSERT_LT(p.start.start_mode, 'A');  // a text mode
    tavro::save_start_display(p);
    ASSERT_NE(p.start.saved_text_screen, 0);

    tavro::set_mode(p, 'M');
    tavro::select_mode(p, 'M');
    EXPECT_NE(f.machine.peek16(0xB800, 160 * 3), 0x1E48);
    // A write vector is installed so the test can check that restore_display clears it.
    p.files.write_vector = [](tavro::Program&, uint16_t, uint16_t, uint16_t count) -> int32_t { return count; };

    tavro::restore_display(p);
    EXPECT_EQ(p.mode.current.mode_letter, p.start.start_mode);
    EXPECT_EQ(tavro::identify_mode(p), p.start.start_mode);
    for (uint16_t i = 0; i < 5; ++i) EXPECT_EQ(f.machine.peek8(0xB800, static_cast<uint16_t>(160 * 3 + 2 * i)), "HELLO"[i]);
    EXPECT_EQ(f.machine.peek8(0xB800, 160 * 3 + 1), 0x1E);
    const pc::Regs cursor = read_cursor(f);
    EXPECT_EQ(cursor.dx, 0x0507);
    EXPECT_EQ(cursor.cx, shape);
    EXPECT_EQ(p.start.saved_text_screen, 0);
    EXPECT_EQ(p.files.write_vector, nullptr);
}

// With restore_on_exit off, save_start_display keeps no screen copy and restore_display leaves
// mode 'M' in force.
TEST(RestoreDisplay, WithRestoreOffNothingIsSavedAndTheLastModeStays) {
    ProgramFixture f;
    tavro::Program& p = f.program;
    prepare_start_screen(f);
    p.start.start_mode = tavro::identify_mode(p);
    p.options.restore_on_exit = false;
    tavro::save_start_display(p);
    EXPECT_EQ(p.start.saved_text_screen, 0);
    tavro::set_mode(p, 'M');
    tavro::select_mode(p, 'M');
    tavro::restore_display(p);
    EXPECT_EQ(p.mode.current.mode_letter, 'M');
}

TEST(RestoreDisplay, DoesNothingBeforeTheStartModeIsKnownOrWithRestoreOff) {
    ProgramFixture f;
    tavro::Program& p = f.program;
    const tavro::WriteOperation console = [](tavro::Program&, uint16_t, uint16_t, uint16_t count) -> int32_t {
        return count;
    };
    p.files.write_vector = console;
    // With start_mode as the fixture leaves it, restore_display does nothing and the vector stays.
    tavro::restore_display(p);
    EXPECT_EQ(p.files.write_vector, console);
    p.start.start_mode = -1;
    p.options.restore_on_exit = false;
    tavro::restore_display(p);
    EXPECT_EQ(p.files.write_vector, console);
    // With start_mode -1, only turning restore_on_exit back on makes restore_display act, and it
    // clears the vector.
    p.options.restore_on_exit = true;
    tavro::restore_display(p);
    EXPECT_EQ(p.files.write_vector, nullptr);
}

}  // namespace
