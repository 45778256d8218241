// Start-up and the program's ends.
//
// DOS loads the image (PSP, code, initialised data) at the bottom of the largest free block and
// gives the program the whole block. Start-up keeps 8 to 16 KB above the image as the rest of
// the near data segment (zero-initialised data, heap, stack at the top), gives everything above
// back to DOS for far blocks, copies the command tail onto the stack, learns the processor class
// and splits the tail into words for main. Every end goes through exit_program; every end after
// the display may have changed calls restore_display first.
#include "viewer/control/startup.h"

#include "viewer/control/console.h"
#include "viewer/control/name_list.h"
#include "viewer/control/options.h"
#include "viewer/control/picker.h"
#include "viewer/program.h"
#include "viewer/control/viewer.h"
#include "viewer/formats/picture.h"
#include "pc/dos/dos.h"
#include "viewer/screen/screen.h"
#include "viewer/video/video.h"

namespace tavro {

namespace {

constexpr uint16_t kTopReserveParagraphs = 0x60;
constexpr uint16_t kMinimumNearParagraphs = 0x200;
constexpr uint16_t kMaximumNearParagraphs = 0x400;
constexpr uint16_t kSegmentParagraphs = 0x1000;
constexpr uint16_t kTailOffset = 0x80;
// The data segment holds no zero-initialised statics of its own: the program's state lives in
// Program. The heap starts right above the initialised data.
constexpr uint16_t kZeroDataBytes = 0;

uint8_t processor_class(Program& p) {
    const uint16_t cleared = p.pc.load_flags(0x0FFF);
    if (cleared & 0x8000) {
        // An 80186 reduces the shift count modulo 32; an 8086 shifts all 33 times.
        return p.pc.shift_left(0xFFFF, 33) == 0 ? kProcessor8086 : kProcessor80186;
    }
    const uint16_t set = p.pc.load_flags(0x7000);
    return (set & 0x7000) == 0 ? kProcessor80286 : kProcessor80386;
}

bool is_text_mode(int16_t mode) { return mode < 'A'; }

}  // namespace

uint16_t arrange_memory(Program& p, uint16_t psp) {
    p.seg.psp = psp;
    p.seg.data = static_cast<uint16_t>(psp + ImageLayout::kImageParagraphs - ImageLayout::kStaticDataParagraphs);

    const uint16_t top = p.pc.peek16(psp, 2);
    if (top <= kTopReserveParagraphs) return 0;
    uint32_t avail = top - kTopReserveParagraphs;
    if (avail > uint32_t{p.seg.data} + kSegmentParagraphs) avail = uint32_t{p.seg.data} + kSegmentParagraphs;
    const uint32_t end = uint32_t{psp} + ImageLayout::kImageParagraphs;
    if (end >= avail) return 0;
    uint32_t n = avail - end;
    if (n < kMinimumNearParagraphs) return 0;
    if (n > kMaximumNearParagraphs) n = kMaximumNearParagraphs;

    const uint32_t stack_top = (end + n - p.seg.data) * 16;
    p.pc.disable_interrupts();
    p.seg.stack_top = static_cast<uint16_t>(stack_top);
    p.pc.enable_interrupts();

    p.pc.dos().resize_4a(psp, static_cast<uint16_t>(end + n - psp));

    // The tail copy: length byte, text, CR, rounded up to whole words.
    const uint16_t tail_length = p.pc.peek8(psp, kTailOffset);
    const uint16_t tail_bytes = static_cast<uint16_t>((tail_length + 2 + 1) & ~1u);
    const uint16_t tail = static_cast<uint16_t>(stack_top - tail_bytes);
    for (uint16_t i = 0; i < tail_bytes; ++i) {
        p.near_ref<uint8_t>(static_cast<uint16_t>(tail + i)) = p.pc.peek8(psp, static_cast<uint16_t>(kTailOffset + i));
    }
    p.start.words = static_cast<uint16_t>(tail - kCommandWordSlots * 2);
    p.seg.stack_pointer = static_cast<uint16_t>(p.start.words - kNotionalFrameBytes);

    // Initialised statics the image brings with it.
    store_string(p, StaticData::kCommandWord0, "c");

    p.seg.bss_end = static_cast<uint16_t>(StaticData::kEnd + kZeroDataBytes);
    fill_bytes(p, StaticData::kEnd, kZeroDataBytes, 0);
    p.heap.heap_break = p.seg.bss_end;
    p.heap.free_head = 0;

    p.start.processor_class = processor_class(p);
    return tail;
}

void program_entry(Program& p, uint16_t psp) {
    const uint16_t tail = arrange_memory(p, psp);
    if (tail == 0) {
        print_string(p, "Not enough memory to run program");
        p.pc.dos().terminate_4c(255);
    }
    split_command_tail(p, tail);
    exit_program(p, 0);
}

void split_command_tail(Program& p, uint16_t tail) {
    const uint16_t length = p.near_ref<uint8_t>(tail);
    const uint16_t text = static_cast<uint16_t>(tail + 1);
    for (uint16_t i = 0; i < length; ++i) {
        uint8_t& c = p.near_ref<uint8_t>(static_cast<uint16_t>(text + i));
        if (c == ' ' || c == '\t') {
            c = 0;
        } else if (c >= 'A' && c <= 'Z') {
            c = static_cast<uint8_t>(c + ('a' - 'A'));
        }
    }
    p.near_ref<uint8_t>(static_cast<uint16_t>(text + length)) = 0;

    const uint16_t words = p.start.words;
    uint16_t count = 1;
    for (uint16_t i = 0; i <= length;) {
        if (p.near_ref<uint8_t>(static_cast<uint16_t>(text + i)) == 0) {
            ++i;
            continue;
        }
        if (count + 1 >= kCommandWordSlots) {
            print_string(p, "\r\nToo many arguments\r\n");
            exit_program(p, 1);
        }
        p.near_ref<uint16_t>(static_cast<uint16_t>(words + 2 * count)) = static_cast<uint16_t>(text + i);
        ++count;
        while (i <= length && p.near_ref<uint8_t>(static_cast<uint16_t>(text + i)) != 0) ++i;
    }
    p.near_ref<uint16_t>(words) = StaticData::kCommandWord0;
    p.start.word_count = count;
    main(p, count, words);
}

void main(Program& p, uint16_t count, uint16_t words) {
    detect_adapters(p);
    p.load.report_memory_failure = true;
    p.view.current_picture = 0;
    p.files.handle_table[1] = kHandleBinary;

    expand_words(p, count, words);
    p.start.word_count = count;
    p.start.words = words;

    p.start.start_mode = identify_mode(p);

    p.options = Options{};
    p.mode.parameters = ModeParameters{};
    choose_forced_mode(p);
    read_options(p, count, words);
    p.start.word_count = count;
    p.start.words = words;

    if (is_text_mode(p.start.start_mode)) print_line(p, "TAVRO 2.1 - July 25, 1990");

    save_start_display(p);

    if (count < 2) {
        run_picker(p);
    } else {
        view_pictures(p, count, words);
    }
}

void save_start_display(Program& p) {
    if (p.start.start_mode == -1 || !p.options.restore_on_exit) return;
    select_mode(p, static_cast<uint16_t>(p.start.start_mode));
    pc::Regs r;
    r.ax = 0x0300;
    r.bx = 0;
    p.pc.int10(r);
    p.start.saved_cursor[0] = r.dl();
    p.start.saved_cursor[1] = r.dh();
    p.start.saved_cursor[2] = r.ch();
    p.start.saved_cursor[3] = r.cl();
    if (is_text_mode(p.start.start_mode)) {
        const ScreenState& s = p.screen;
        const uint16_t picture = new_screen_picture(p, static_cast<uint16_t>(s.window_right - s.window_left + 1),
                                                    static_cast<uint16_t>(s.window_top - s.window_bottom + 1));
        if (picture != 0) grab_window(p, picture);
        p.start.saved_text_screen = picture;
    }
}

void exit_program(Program& p, int16_t code) {
    if (code < 0) {
        print_string(p, "\r\n\t");
        if (p.far.high_water != 0) {
            print_unsigned32(p, (uint32_t{p.far.high_water} - p.seg.psp) * 16u);
            print_string(p, " bytes of memory used, ");
        }
        print_unsigned(p, local_memory_free(p));
        print_string(p, " bytes of local memory free\r\n\r\n");
    }
    close_all_files(p);
    const int32_t status = code < 0 ? -int32_t{code} : code;
    p.pc.dos().terminate_4c(static_cast<uint8_t>(status));
}

namespace {

// Under /e the last picture stays and the messages of the end are drawn on it, which a closing
// window or a script would lose: standard output's text then also goes to standard error.
int32_t draw_and_tell(Program& p, uint16_t handle, uint16_t buffer, uint16_t count) {
    if ((handle & 0x7FFF) == 1) p.pc.dos().write_40(2, p.seg.data, buffer, count);
    return console_write(p, handle, buffer, count);
}

}  // namespace

void restore_display(Program& p) {
    if (p.start.start_mode != 0 && !p.options.restore_on_exit && p.mode.current.mode_letter >= 'A' &&
        p.files.write_vector == &console_write)
        p.files.write_vector = &draw_and_tell;
    if (p.start.start_mode == 0 || !p.options.restore_on_exit) return;
    if (p.start.start_mode == -1) {
        p.files.write_vector = nullptr;
        return;
    }
    const uint16_t start_mode = static_cast<uint16_t>(p.start.start_mode);
    if (p.mode.current.mode_letter != start_mode && is_text_mode(p.start.start_mode)) set_mode(p, start_mode);
    select_mode(p, start_mode);
    set_text_cursor(p, p.start.saved_cursor[1], p.start.saved_cursor[0]);
    if (p.start.saved_text_screen != 0) {
        set_draw_origin(p, p.screen.window_left, p.screen.window_bottom);
        put_picture(p, p.start.saved_text_screen);
        picture_free(p, p.start.saved_text_screen);
    }
    pc::Regs shape;
    shape.ax = 0x0100;
    shape.cx = static_cast<uint16_t>((p.start.saved_cursor[2] << 8) | p.start.saved_cursor[3]);
    p.pc.int10(shape);
    pc::Regs place;
    place.ax = 0x0200;
    place.bx = 0;
    place.dx = static_cast<uint16_t>(((p.text.text_row & 0xFF) << 8) | (p.text.text_column & 0xFF));
    p.pc.int10(place);
    p.files.write_vector = nullptr;
}

}  // namespace tavro
