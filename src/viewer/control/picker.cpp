// The picker: the directory's picture files in columns of 16-character cells on the text screen.
// The highlight moves with the arrows and letters, SPACE marks, RETURN views the marked names (or
// the highlighted one), ESC leaves. Viewing a list comes back here with a fresh directory search.
#include "viewer/control/picker.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "viewer/control/console.h"
#include "viewer/control/options.h"
#include "viewer/program.h"
#include "viewer/control/startup.h"
#include "viewer/control/viewer.h"
#include "viewer/runtime/far_memory.h"
#include "viewer/runtime/files.h"
#include "viewer/runtime/near_heap.h"
#include "viewer/screen/screen.h"
#include "viewer/video/video.h"

namespace tavro {

namespace {

constexpr uint16_t kCellWidth = 16;
// Each name also needs its pointer in the list (2 bytes) and its mark while the picker runs.
constexpr uint16_t kBytesPerEntry = 3;

// Extensions offered, compared with the text after a name's first '.'.
constexpr const char* kAcceptedExtensions[] = {"PIC", "PCX", "GIF", "CLP", "FRA"};

struct Colours {
    uint8_t fg;
    uint8_t bg;
};
constexpr Colours kUnmarked{7, 0};
constexpr Colours kMarked{2, 0};
constexpr Colours kHighlighted{0, 7};
constexpr Colours kHighlightedMarked{2, 7};

bool accepted(const char* name) {
    const char* dot = std::strchr(name, '.');
    if (dot == nullptr) return false;
    for (const char* ext : kAcceptedExtensions)
        if (std::strcmp(dot + 1, ext) == 0) return true;
    return false;
}

uint16_t entry(Program& p, uint16_t array, uint16_t index) {
    return p.near_ref<uint16_t>(static_cast<uint16_t>(array + 2 * index));
}

uint8_t first_char(Program& p, uint16_t array, uint16_t index) {
    return *p.near_ptr(entry(p, array, index));
}

// One picker page: where the grid is and which entries it shows.
struct Page {
    uint16_t rows = 1;
    uint16_t columns = 1;
    uint32_t cells() const { return uint32_t{rows} * columns; }
};

Page page_of(Program& p) {
    Page page;
    const TextState& t = p.text;
    page.rows = static_cast<uint16_t>(std::max(1, t.last_row - t.first_row + 1));
    page.columns = static_cast<uint16_t>(std::max(1, (t.last_column - t.first_column + 1) / kCellWidth));
    return page;
}

void set_colours(Program& p, Colours c) {
    p.text.text_fg = c.fg;
    p.text.text_bg = c.bg;
}

void write_blanks(Program& p, uint16_t n) {
    static constexpr char kBlanks[] = "                ";
    while (n > 0) {
        const uint16_t piece = std::min<uint16_t>(n, kCellWidth);
        print_text(p, kBlanks + (kCellWidth - piece));
        n = static_cast<uint16_t>(n - piece);
    }
}

// Writes the entry's name at the cell of `index` on the page, padded to the cell when asked.
void draw_entry(Program& p, uint16_t array, uint16_t index, const Page& page, Colours colours, bool pad) {
    const uint16_t k = static_cast<uint16_t>(index - p.picker.picker_top);
    set_text_cursor(p, static_cast<uint16_t>(k % page.rows), static_cast<uint16_t>(kCellWidth * (k / page.rows)));
    set_colours(p, colours);
    const uint16_t name = entry(p, array, index);
    print_near_text(p, name);
    if (pad) {
        const uint16_t length = near_strlen(p, name);
        if (length < kCellWidth) write_blanks(p, static_cast<uint16_t>(kCellWidth - length));
    }
}

Colours normal_colours(const uint8_t* marks, uint16_t index) { return marks[index] ? kMarked : kUnmarked; }

void draw_page(Program& p, uint16_t count, uint16_t array, const Page& page, const uint8_t* marks) {
    for (uint16_t column = 0; column < page.columns; ++column) {
        for (uint16_t row = 0; row < page.rows; ++row) {
            const uint32_t index = p.picker.picker_top + uint32_t{column} * page.rows + row;
            if (index < count) {
                draw_entry(p, array, static_cast<uint16_t>(index), page, normal_colours(marks, static_cast<uint16_t>(index)), true);
            } else {
                set_text_cursor(p, row, static_cast<uint16_t>(kCellWidth * column));
                set_colours(p, kUnmarked);
                write_blanks(p, kCellWidth);
            }
        }
    }
}

// The letter search: the next name at or after the letter in a sorted list, the next name that
// begins with exactly the letter in an unsorted one.
void seek_letter(Program& p, uint16_t count, uint16_t array, uint8_t letter) {
    uint16_t& cursor = p.picker.picker_cursor;
    const bool sorted = p.options.sort_names;
    cursor = static_cast<uint16_t>(cursor + 1);
    if (cursor >= count - 1) {
        cursor = 1;
    } else if (sorted && first_char(p, array, static_cast<uint16_t>(cursor + 1)) > letter) {
        cursor = 1;
    }
    while (cursor < count) {
        const uint8_t c = first_char(p, array, cursor);
        if (sorted ? c >= letter : c == letter) break;
        cursor = static_cast<uint16_t>(cursor + 1);
    }
    if (cursor >= count) cursor = static_cast<uint16_t>(count - 1);
}

// The names as a word list: entry 0 (empty) and the names after it in one near block, and the
// array of their addresses.
void make_word_list(Program& p, uint16_t& count, uint16_t& array, const std::vector<std::string>& names) {
    uint32_t bytes = 1;
    for (const std::string& name : names) bytes += static_cast<uint32_t>(name.size() + 1);
    const uint16_t block = near_alloc_or_exit(p, static_cast<uint16_t>(bytes));
    *p.near_ptr(block) = 0;
    uint16_t at = static_cast<uint16_t>(block + 1);
    for (const std::string& name : names) {
        store_string(p, at, name);
        at = static_cast<uint16_t>(at + name.size() + 1);
    }
    count = static_cast<uint16_t>(names.size() + 1);
    array = near_alloc_or_exit(p, static_cast<uint16_t>(2 * count));
    uint16_t name = block;
    for (uint16_t i = 0; i < count; ++i) {
        p.near_ref<uint16_t>(static_cast<uint16_t>(array + 2 * i)) = name;
        name = static_cast<uint16_t>(name + near_strlen(p, name) + 1);
    }
}

uint32_t batch_cost(const std::string& name) { return static_cast<uint32_t>(name.size() + 3); }

void drop_chosen(Program& p) {
    PickerState& k = p.picker;
    if (k.chosen_names != 0) far_free(p, k.chosen_names);
    k.chosen_names = 0;
    k.chosen_bytes = 0;
    k.next_batch = 0;
    p.view.more_batches = false;
}

// The next batch of a large choice: as many names as kPickerBatchBytes holds, one at least.
std::vector<std::string> next_batch(Program& p) {
    PickerState& k = p.picker;
    const char* names = reinterpret_cast<const char*>(far_ptr(p, k.chosen_names, 0, k.chosen_bytes));
    std::vector<std::string> batch;
    uint32_t cost = 0;
    while (names != nullptr && k.next_batch < k.chosen_bytes) {
        const std::string name(names + k.next_batch, strnlen(names + k.next_batch, k.chosen_bytes - k.next_batch));
        if (!batch.empty() && cost + batch_cost(name) > kPickerBatchBytes) break;
        cost += batch_cost(name);
        batch.push_back(name);
        k.next_batch = static_cast<uint16_t>(k.next_batch + name.size() + 1);
    }
    // With /l the last batch is followed by the first again.
    p.view.more_batches = k.next_batch < k.chosen_bytes || p.options.loop_list;
    return batch;
}

// The chosen names become the word list for viewing. A choice larger than a batch waits in a far
// block and goes over a batch at a time: viewing needs the near memory that the names would take.
void keep_chosen(Program& p, uint16_t& count, uint16_t& array, std::vector<std::string> chosen) {
    drop_chosen(p);
    uint32_t cost = 0, bytes = 0;
    for (const std::string& name : chosen) {
        cost += batch_cost(name);
        bytes += static_cast<uint32_t>(name.size() + 1);
    }
    if (cost > kPickerBatchBytes) {
        PickerState& k = p.picker;
        k.chosen_names = far_alloc(p, static_cast<uint16_t>((bytes + 15) / 16));
        uint8_t* to = k.chosen_names != 0 ? far_ptr(p, k.chosen_names, 0, bytes) : nullptr;
        if (to != nullptr) {
            for (const std::string& name : chosen) {
                std::memcpy(to, name.c_str(), name.size() + 1);
                to += name.size() + 1;
            }
            k.chosen_bytes = static_cast<uint16_t>(bytes);
            chosen = next_batch(p);
        } else {
            // No far memory even for the names: the first batch is all that can be shown.
            drop_chosen(p);
            size_t kept = 0;
            for (cost = 0; kept < chosen.size() && (kept == 0 || cost + batch_cost(chosen[kept]) <= kPickerBatchBytes); ++kept)
                cost += batch_cost(chosen[kept]);
            chosen.resize(kept);
        }
    }
    make_word_list(p, count, array, chosen);
}

}  // namespace

void find_candidates(Program& p, uint16_t& count, uint16_t& array) {
    // Less free memory than the margin asks for more than the segment holds, which the fatal
    // allocation reports; exactly the margin would leave no byte even for entry 0.
    uint16_t block_size = static_cast<uint16_t>(local_memory_free(p) - kPickerBlockMargin);
    if (block_size == 0) block_size = 1;
    const uint16_t block = near_alloc_or_exit(p, block_size);
    const uint32_t block_end = uint32_t{block} + block_size;
    uint16_t write_position = block;
    *p.near_ptr(write_position++) = 0;  // entry 0: the place of word 0
    count = 1;

    std::string pattern = p.options.directory_prefix != 0 ? near_string(p, p.options.directory_prefix) : std::string();
    pattern += "*.*";
    if (pattern.size() >= StaticData::kNameBufferSize) pattern.clear();  // an unusable prefix finds nothing
    store_string(p, StaticData::kNameBuffer, pattern);

    if (!pattern.empty()) {
        for (uint16_t found = find_first(p, StaticData::kNameBuffer, 0); found != kNotFound; found = find_next(p)) {
            const std::string name = near_string(p, static_cast<uint16_t>(found + FoundEntry::kName));
            if (!accepted(name.c_str())) continue;
            const uint32_t entries = uint32_t{kBytesPerEntry} * (uint32_t{count} + 1);
            if (uint32_t{write_position} + name.size() + 1 + entries >= block_end) abort_with_message(p, "TO MANY PICTURE NAMES!");
            store_string(p, write_position, name);
            write_position = static_cast<uint16_t>(write_position + name.size() + 1);
            ++count;
        }
        io_error(p);  // the search ends with "no more files"; nothing to report
    }

    const uint16_t used = static_cast<uint16_t>(write_position - block);
    const uint16_t names = near_realloc(p, block, used);  // shrinking in place never fails
    array = near_alloc_or_exit(p, static_cast<uint16_t>(2 * count));
    uint16_t name = names;
    for (uint16_t i = 0; i < count; ++i) {
        p.near_ref<uint16_t>(static_cast<uint16_t>(array + 2 * i)) = name;
        name = static_cast<uint16_t>(name + near_strlen(p, name) + 1);
    }
}

void pick_pictures(Program& p, uint16_t& count, uint16_t& array) {
    find_candidates(p, count, array);
    if (count < 2) {
        count = 0;
        return;
    }

    if (p.options.sort_names) {
        uint16_t* entries = reinterpret_cast<uint16_t*>(p.near_ptr(static_cast<uint16_t>(array + 2), 2u * (count - 1)));
        std::vector<uint16_t> sorted(entries, entries + (count - 1));
        std::stable_sort(sorted.begin(), sorted.end(), [&](uint16_t a, uint16_t b) {
            const std::string sa = near_string(p, a), sb = near_string(p, b);
            return std::lexicographical_compare(sa.begin(), sa.end(), sb.begin(), sb.end(),
                                                [](char x, char y) { return uint8_t(x) < uint8_t(y); });
        });
        std::copy(sorted.begin(), sorted.end(), entries);
    }

    // A list shorter than the last one (a file deleted while viewing) keeps the cursor on it.
    uint16_t& cursor = p.picker.picker_cursor;
    uint16_t& top = p.picker.picker_top;
    if (cursor < 1) cursor = 1;
    if (cursor > count - 1) cursor = static_cast<uint16_t>(count - 1);
    if (top < 1) top = 1;

    const uint16_t marks_block = near_alloc_or_exit(p, count);
    uint8_t* marks = p.near_ptr(marks_block, count);
    set_text_cursor(p, 0, 0);
    hide_text_cursor(p);
    const Page page = page_of(p);

    bool redraw = true;
    for (;;) {
        if (redraw) draw_page(p, count, array, page, marks);
        redraw = false;
        // Bring the cursor onto the page, a column of entries at a time.
        if (uint32_t{cursor} >= top + page.cells()) {
            top = static_cast<uint16_t>(top + page.rows);
            redraw = true;
            continue;
        }
        if (cursor < top) {
            top = top > page.rows ? static_cast<uint16_t>(top - page.rows) : 1;
            redraw = true;
            continue;
        }

        draw_entry(p, array, cursor, page, marks[cursor] ? kHighlightedMarked : kHighlighted, true);
        const uint16_t key = fold_upper(read_key(p));
        draw_entry(p, array, cursor, page, normal_colours(marks, cursor), true);

        if (key >= 'A' && key <= 'Z') {
            seek_letter(p, count, array, static_cast<uint8_t>(key));
            continue;
        }
        bool finish = false;
        switch (key) {
            case kKeyEnter:
                marks[cursor] = 1;
                draw_entry(p, array, cursor, page, kMarked, false);
                finish = true;
                break;
            case kKeyEscape:
                std::memset(marks, 0, count);
                finish = true;
                break;
            case kKeySpace:
                marks[cursor] = !marks[cursor];
                draw_entry(p, array, cursor, page, normal_colours(marks, cursor), false);
                if (cursor + 1 <= count - 1) ++cursor;
                break;
            case kKeyUp:
                if (cursor - 1 >= 1) --cursor;
                break;
            case kKeyDown:
                if (cursor + 1 <= count - 1) ++cursor;
                break;
            case kKeyLeft:
                if (cursor - page.rows >= 1) cursor = static_cast<uint16_t>(cursor - page.rows);
                break;
            case kKeyRight:
                if (uint32_t{cursor} + page.rows <= uint32_t{count} - 1) cursor = static_cast<uint16_t>(cursor + page.rows);
                break;
            default:
                break;
        }
        if (finish) break;
    }

    std::vector<std::string> chosen;
    for (uint16_t i = 1; i < count; ++i)
        if (marks[i]) chosen.push_back(near_string(p, entry(p, array, i)));
    // The candidates all go (entry 0 is the start of their block); the chosen come back.
    free(p, marks_block);
    const uint16_t names = entry(p, array, 0);
    free_and_clear(p, array);
    free(p, names);
    keep_chosen(p, count, array, std::move(chosen));
}

void run_picker(Program& p) {
    uint16_t count = p.start.word_count;
    uint16_t array = p.start.words;
    select_mode(p, static_cast<uint16_t>(p.start.start_mode));
    // The next batch of a choice follows without the picker, from the start display as the
    // picker is, so that the blocks of viewing and of the lists come and go in the same order in
    // every round (a batch's list allocated while the tall line table is held could pin the heap's
    // break above a hole and leave the picker less room).
    bool next = false;
    for (;;) {
        clear_to_colour(p, 0);
        // The previous list: its array and its name block, which begins with word 0.
        if (array != 0) {
            const uint16_t names = count > 0 ? entry(p, array, 0) : 0;
            free_and_clear(p, array);
            if (names != 0 && names != StaticData::kCommandWord0) free(p, names);
        }
        if (next) {
            make_word_list(p, count, array, next_batch(p));
        } else {
            pick_pictures(p, count, array);
        }
        p.start.word_count = count;
        p.start.words = array;
        if (count == 0) show_help(p);
        if (count == 1) {
            restore_display(p);
            exit_program(p, 0);
        }
        p.view.picker_used = true;
        view_pictures(p, count, array);
        next = p.view.more_batches && p.view.list_done;
        if (next && p.picker.next_batch >= p.picker.chosen_bytes) p.picker.next_batch = 0;  // /l: from the first again
        if (!next) drop_chosen(p);
    }
}

}  // namespace tavro
