// Console services: text through the write vector, the text grid of the current window, keys from
// the BIOS keyboard buffer, and a 1,193,180 Hz clock made of the timer's counter and the BIOS
// tick count for the slide-show waits.
#include "viewer/control/console.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "viewer/program.h"
#include "viewer/control/startup.h"
#include "viewer/runtime/files.h"
#include "viewer/runtime/near_heap.h"
#include "viewer/screen/screen.h"
#include "viewer/video/video.h"

namespace tavro {

namespace {

constexpr uint16_t kBiosData = 0x0040;
constexpr uint16_t kKeyHead = 0x001A;
constexpr uint16_t kKeyTail = 0x001C;
constexpr uint16_t kTicks = 0x006C;
constexpr uint8_t kPitData0 = 0x40;
constexpr uint8_t kPitControl = 0x43;

// The default font: the ROM BIOS's 8 x 8 shapes of characters 0 to 127.
constexpr uint16_t kDefaultFontChars = 128;
constexpr uint8_t kDefaultCell = 8;
constexpr uint16_t kDefaultFontSegment = 0xF000;
constexpr uint16_t kDefaultFontOffset = 0xFA6E;

uint64_t to_counts(const TimerValue& t) {
    return (uint64_t{t.high} << 32) | (uint64_t{t.middle} << 16) | t.low;
}


void read_clock(Program& p, TimerValue& value) {
    p.pc.disable_interrupts();
    p.pc.out8(kPitControl, 0x04);
    const uint8_t low = p.pc.in8(kPitData0);
    const uint8_t high = p.pc.in8(kPitData0);
    const uint16_t count = static_cast<uint16_t>(low | (high << 8));
    value.low = static_cast<uint16_t>(0 - count);
    value.middle = p.pc.peek16(kBiosData, kTicks);
    value.high = p.pc.peek16(kBiosData, kTicks + 2);
    p.pc.enable_interrupts();
}

bool buffer_holds_key(Program& p) {
    p.pc.disable_interrupts();
    const bool waiting = p.pc.peek16(kBiosData, kKeyHead) != p.pc.peek16(kBiosData, kKeyTail);
    p.pc.enable_interrupts();
    return waiting;
}

void print_bytes(Program& p, const char* text, size_t length) {
    // The text reaches the write vector from the scratch area, in pieces that fit it.
    size_t done = 0;
    while (done < length) {
        const size_t piece = std::min<size_t>(StaticData::kScratchSize, length - done);
        std::memcpy(p.near_ptr(StaticData::kScratch, static_cast<uint32_t>(piece)), text + done, piece);
        write(p, 1, StaticData::kScratch, static_cast<uint16_t>(piece));
        done += piece;
    }
}

}  // namespace

void print_text(Program& p, const char* text) { print_bytes(p, text, std::strlen(text)); }

void print_near_text(Program& p, uint16_t text) { write(p, 1, text, near_strlen(p, text)); }

void print_line(Program& p, const char* text) {
    print_text(p, text);
    print_text(p, "\r\n");
}

void set_text_cursor(Program& p, uint16_t row, uint16_t column) {
    p.text.text_row = row;
    p.text.text_column = column;
}

void advance_cursor(Program& p) {
    TextState& t = p.text;
    if (t.text_column + 1 <= t.last_column) {
        ++t.text_column;
        return;
    }
    t.text_column = t.first_column;
    t.text_row = t.text_row + 1 > t.last_row ? t.first_row : static_cast<uint16_t>(t.text_row + 1);
}

void setup_font(Program& p) {
    TextState& t = p.text;
    t.font_chars = kDefaultFontChars;
    t.font_first = 0;
    t.cell_width = kDefaultCell;
    t.cell_height = kDefaultCell;
    t.glyph_bytes = kDefaultCell;
    t.font_segment = kDefaultFontSegment;
    t.font_offset = kDefaultFontOffset;
    if (p.mode.current.mode_letter < 'A') {
        // In a text mode every byte of text memory, character or attribute, is one "pixel".
        t.font_chars = 255;
        t.text_fg = 7;
        t.text_bg = 0;
        t.cell_width = 2;
        t.cell_height = 1;
    }
    compute_text_grid(p);
}

void compute_text_grid(Program& p) {
    TextState& t = p.text;
    const ScreenState& s = p.screen;
    const CurrentMode& m = p.mode.current;
    t.cell_width = static_cast<uint8_t>((t.cell_width + m.pixel_index_mask) & m.byte_align_mask);
    // A zero cell would divide by zero; a mode table entry never asks for one.
    if (t.cell_width == 0) t.cell_width = 1;
    if (t.cell_height == 0) t.cell_height = 1;
    const auto quotient = [](uint32_t dividend, uint8_t divisor) {
        return static_cast<uint8_t>(dividend / divisor);
    };
    t.last_column = static_cast<uint16_t>(quotient(uint32_t{s.window_right} + 1, t.cell_width) - 1);
    t.first_column = quotient(s.window_left, t.cell_width);
    t.first_row = quotient(static_cast<uint16_t>(s.screen_top - s.window_top), t.cell_height);
    t.last_row = static_cast<uint16_t>(
        quotient(static_cast<uint16_t>(s.screen_top - s.window_bottom + 1), t.cell_height) - 1);
}

void clear_to_colour(Program& p, uint8_t colour) {
    ScreenState& s = p.screen;
    if (p.mode.current.mode_letter >= 'A') {
        const uint8_t raster_op = s.raster_op;
        const uint16_t draw_colour = s.draw_colour;
        s.raster_op = 0;
        s.draw_colour = colour;
        fill_rectangle(p, s.screen_left, s.screen_bottom, s.screen_right, s.screen_top);
        s.raster_op = raster_op;
        s.draw_colour = draw_colour;
        return;
    }
    const uint16_t cell = static_cast<uint16_t>(0x20 | (((colour * 16 + p.text.text_fg) & 0xFF) << 8));
    const uint16_t segment = p.mode.current.screen_segment;
    const uint16_t words = static_cast<uint16_t>(s.screen_span / 2);
    // Mode 1 on a plain colour adapter shows snow when text memory is written outside retrace.
    const uint16_t parts = (p.mode.current.mode_letter == '1' && !p.mode.adapters.ega_colour) ? 4 : 1;
    const uint16_t part_words = static_cast<uint16_t>(words / parts);
    uint16_t at = 0;
    for (uint16_t part = 0; part < parts; ++part) {
        wait_retrace(p);
        const uint16_t end = part + 1 == parts ? words : static_cast<uint16_t>(at + part_words);
        for (; at < end; ++at) p.pc.poke16(segment, static_cast<uint16_t>(at * 2), cell);
    }
}

void centred_text(Program& p, uint16_t width, const char* text) {
    const size_t length = std::strlen(text);
    const uint16_t shown = length < width ? static_cast<uint16_t>(length) : width;
    const uint16_t before = static_cast<uint16_t>((width - shown + 1) / 2);
    const uint16_t after = static_cast<uint16_t>(width - shown - before);
    std::string line(before, ' ');
    line += text;
    line.append(after, ' ');
    print_bytes(p, line.data(), line.size());
}

bool key_waiting(Program& p) {
    ConsoleState& c = p.console;
    if (c.key_taken) return true;
    if (!buffer_holds_key(p)) return false;
    pc::Regs r;
    r.ax = 0x0100;
    p.pc.int16(r);
    if (r.zero) return false;
    pc::Regs take;
    take.ax = 0x0000;
    p.pc.int16(take);
    c.taken_key = take.al() != 0 ? take.al() : static_cast<uint16_t>(0x100 + take.ah());
    c.key_taken = true;
    return true;
}

bool key_available(Program& p) { return key_waiting(p); }

uint16_t read_key(Program& p) {
    ConsoleState& c = p.console;
    while (!key_waiting(p)) {
    }
    c.key_taken = false;
    const uint16_t key = c.taken_key;
    if (key == kKeyAltN + c.exit_sequence_count) {
        ++c.exit_sequence_count;
        if (c.exit_sequence_count == 2) {
            restore_display(p);
            exit_program(p, -1);
        }
    } else {
        c.exit_sequence_count = 0;
    }
    return key;
}

uint16_t fold_lower(uint16_t code) { return (code >= 'A' && code <= 'Z') ? static_cast<uint16_t>(code + 32) : code; }
uint16_t fold_upper(uint16_t code) { return (code >= 'a' && code <= 'z') ? static_cast<uint16_t>(code - 32) : code; }

void timer_now(Program& p, TimerValue& value) {
    if (p.console.timer_setup_pending) {
        // Mode 2 counts down by one per input clock, so 0 - count is the time within the tick.
        p.console.timer_setup_pending = false;
        p.pc.disable_interrupts();
        p.pc.out8(kPitControl, 0x34);
        p.pc.out8(kPitData0, 0);
        p.pc.out8(kPitData0, 0);
        const uint32_t ticks = (uint32_t{p.pc.peek16(kBiosData, kTicks + 2)} << 16) | p.pc.peek16(kBiosData, kTicks);
        p.pc.poke16(kBiosData, kTicks, static_cast<uint16_t>(ticks + 1));
        p.pc.poke16(kBiosData, kTicks + 2, static_cast<uint16_t>((ticks + 1) >> 16));
        p.pc.enable_interrupts();
    }
    read_clock(p, value);
}

uint16_t wait_hundredths(Program& p, uint16_t hundredths, const TimerValue& start) {
    uint64_t target = (to_counts(start) + uint64_t{hundredths} * kCountsPerHundredth) & 0xFFFFFFFFFFFFull;
    if (target >= kCountsPerDay) target -= kCountsPerDay;
    // The machine hears how long the wait still has to run, so that the host can sleep through it.
    struct Announced {
        pc::Machine& pc;
        ~Announced() { pc.end_wait(); }
    } announced{p.pc};
    for (;;) {
        p.pc.enable_interrupts();
        if (buffer_holds_key(p)) return 1;
        TimerValue now;
        read_clock(p, now);
        // The clock wraps at midnight: the target counts as reached when it lies at most half
        // a day behind the clock on the 24-hour circle. Waits are far shorter than that, so a
        // wait that spans midnight runs its full time from any starting point.
        int64_t ahead = static_cast<int64_t>(target) - static_cast<int64_t>(to_counts(now) % kCountsPerDay);
        if (ahead > static_cast<int64_t>(kCountsPerDay / 2)) ahead -= static_cast<int64_t>(kCountsPerDay);
        if (ahead <= -static_cast<int64_t>(kCountsPerDay / 2)) ahead += static_cast<int64_t>(kCountsPerDay);
        const bool reached = ahead <= 0;
        if (reached) return 0;
        p.pc.expect_wait(static_cast<uint64_t>(ahead));
    }
}

}  // namespace tavro
