// The command words become the picture list here: '@' list files are read and their words
// expanded in turn, wildcards become the matching file names, and numbered ranges (frame01+20)
// become their names. Everything that comes out is packed into one word store sized from the
// free near memory before the first word, then shrunk and indexed.
#include "viewer/control/name_list.h"

#include <string>

#include "viewer/control/console.h"
#include "viewer/control/number_syntax.h"
#include "viewer/program.h"
#include "viewer/control/startup.h"
#include "viewer/runtime/files.h"
#include "viewer/runtime/near_heap.h"

namespace tavro {

namespace {

// The store takes all free near memory but this many bytes, which stay free for the buffers
// allocated while it fills and the index array allocated after.
constexpr uint16_t kStoreMargin = 5120;  // near memory left to list files and what follows
// A found name is copied at most 12 characters long, so with its NUL it needs these bytes after
// the directory part.
constexpr uint16_t kFoundNameBytes = 13;
// The name buffer also holds the terminating NUL, so a full name, any appended extension included,
// must be one byte shorter than the buffer.
constexpr uint16_t kNameLimit = StaticData::kNameBufferSize - 1;
// Tried in this order when the word has no dot; the first that opens is kept.
constexpr const char* kDefaultExtensions[] = {".PIC", ".GIF", ".PCX"};

// The address is cut to 16 bits, so offsets past the near segment's end wrap to its start.
uint8_t& byte_at(Program& p, uint32_t address) { return p.near_ref<uint8_t>(static_cast<uint16_t>(address)); }

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

// Treats all digits of the word, read from the right and skipping other characters, as one
// counter; with step 1, "a1b9" becomes "a2b0", and "f99" becomes "f00" because the carry runs out
// of digits and is dropped.
void change_number(Program& p, uint16_t word, uint8_t wrap_from, uint8_t wrap_to, int step) {
    for (uint16_t i = near_strlen(p, word); i-- > 0;) {
        uint8_t& c = byte_at(p, uint32_t{word} + i);
        if (!is_digit(c)) continue;
        if (c == wrap_from) {
            c = wrap_to;  // the carry goes on to the next digit on the left
            continue;
        }
        c = static_cast<uint8_t>(c + step);
        return;
    }
}

// Each found name, lower-cased, replaces the pattern after the directory part in a copy of the
// word and goes to add_word; for "pics\*.gif" the directory part is 5 bytes, so a match SUN.GIF is
// added as "pics\sun.gif".
void expand_wildcard(Program& p, uint16_t word, uint16_t length) {
    // The directory part ends after the last '\', else the last '/', else the last ':'.
    uint16_t directory = 0;
    // Each separator is searched over the whole word before the next is tried, so a '\' anywhere
    // wins over a later '/'.
    for (const char separator : {'\\', '/', ':'}) {
        for (uint16_t i = length; i-- > 0;) {
            if (byte_at(p, uint32_t{word} + i) == static_cast<uint8_t>(separator)) {
                directory = static_cast<uint16_t>(i + 1);
                break;
            }
        }
        if (directory != 0) break;
    }
    // The work buffer holds the word, and its directory part with any found name after it.
    const uint16_t buffer = near_alloc_or_exit(p, static_cast<uint16_t>(length + kFoundNameBytes + 1));
    move_bytes(p, word, buffer, static_cast<uint16_t>(length + 1));
    for (uint16_t entry = find_first(p, word, 0); entry != kNotFound; entry = find_next(p)) {
        const uint16_t name = static_cast<uint16_t>(entry + FoundEntry::kName);
        uint16_t i = 0;
        for (; i < kFoundNameBytes - 1; ++i) {
            const uint8_t c = byte_at(p, uint32_t{name} + i);
            if (c == 0) break;
            byte_at(p, uint32_t{buffer} + directory + i) = static_cast<uint8_t>(fold_lower(c));
        }
        byte_at(p, uint32_t{buffer} + directory + i) = 0;
        add_word(p, buffer);
    }
    free(p, buffer);
}

}  // namespace

// The store is filled by every word, shrunk to what was used, and indexed by a new array of near
// pointers in store order; count and words are replaced by that array and its length.
void expand_words(Program& p, uint16_t& count, uint16_t& words) {
    NameListState& list = p.name_list;
    const uint16_t size = static_cast<uint16_t>(local_memory_free(p) - kStoreMargin);
    list.store = near_alloc_or_exit(p, size);
    list.store_end = static_cast<uint16_t>(list.store + size);
    list.position = list.store;
    list.count = 0;

    for (uint16_t i = 0; i < count; ++i) {
        expand_word(p, p.near_ref<uint16_t>(static_cast<uint16_t>(words + 2 * i)));
    }

    const uint16_t used = static_cast<uint16_t>(list.position - list.store);
    list.store = near_realloc(p, list.store, used);
    const uint16_t array = near_alloc_or_exit(p, static_cast<uint16_t>(list.count * 2));
    uint16_t word = list.store;
    for (uint16_t i = 0; i < list.count; ++i) {
        p.near_ref<uint16_t>(static_cast<uint16_t>(array + 2 * i)) = word;
        word = static_cast<uint16_t>(word + near_strlen(p, word) + 1);
    }
    list.store_end = static_cast<uint16_t>(list.store + used);
    list.position = list.store_end;
    count = list.count;
    words = array;
}

void add_word(Program& p, uint16_t word) {
    // A word starting with '@' is never stored itself; only the words of the list file it names
    // are, and they may name further list files.
    if (byte_at(p, word) == '@') {
        read_list_file(p, static_cast<uint16_t>(word + 1));
        return;
    }
    NameListState& list = p.name_list;
    const uint16_t length = near_strlen(p, word);
    // The check always leaves one byte of the store unused; a word that would reach its end stops
    // the program with a message.
    if (uint32_t{list.position} + length + 1 >= list.store_end) abort_with_message(p, "TO MANY PARAMETERS!");
    move_bytes(p, word, list.position, static_cast<uint16_t>(length + 1));
    list.position = static_cast<uint16_t>(list.position + length + 1);
    ++list.count;
}

// A wildcard anywhere in the word wins over a range, so "f*01+3" is searched as a pattern.
void expand_word(Program& p, uint16_t word) {
    const uint16_t length = near_strlen(p, word);
    for (uint16_t i = 0; i < length; ++i) {
        const uint8_t c = byte_at(p, uint32_t{word} + i);
        if (c == '?' || c == '*') {
            expand_wildcard(p, word, length);
            return;
        }
    }
    if (length > 0 && is_digit(byte_at(p, uint32_t{word} + length - 1))) {
        uint16_t run = static_cast<uint16_t>(length - 1);
        while (run > 0) {
            const uint8_t c = byte_at(p, uint32_t{word} + run - 1);
            if (!is_digit(c) && c != '-') break;
            --run;
        }
        // For "frame01+3" the scan stops at the '+', the word is cut to "frame01", the number read
        // is 3, and frame01, frame02 and frame03 are added.
        if (run > 0 && byte_at(p, uint32_t{word} + run - 1) == '+') {
            byte_at(p, uint32_t{word} + run - 1) = 0;
            const int16_t n = static_cast<int16_t>(scan_number(p, static_cast<uint16_t>(word + run)));
            if (n > 0) {
                add_word(p, word);
                for (int32_t k = 1; k < n; ++k) {
                    next_number_in_name(p, word);
                    add_word(p, word);
                }
            } else if (n < 0) {
                const int32_t steps = -int32_t{n} - 1;
                for (int32_t k = 0; k < steps; ++k) next_number_in_name(p, word);
                add_word(p, word);
                for (int32_t k = 0; k < steps; ++k) {
                    previous_number_in_name(p, word);
                    add_word(p, word);
                }
            } else {
                // Runs down until the store is full, which ends the program.
                add_word(p, word);
                for (;;) {
                    previous_number_in_name(p, word);
                    add_word(p, word);
                }
            }
            return;
        }
    }
    add_word(p, word);
}

void next_number_in_name(Program& p, uint16_t word) { change_number(p, word, '9', '0', 1); }
void previous_number_in_name(Program& p, uint16_t word) { change_number(p, word, '0', '9', -1); }

void read_list_file(Program& p, uint16_t name) {
    const uint16_t handle = open_file(p, name, "rb");
    if (handle == 0) abort_with_message(p, "CANNOT FIND '@' FILE!");
    const int64_t end = seek(p, handle, 0, 2);
    seek(p, handle, 0, 0);
    // A file that a 16-bit count cannot hold is asked for whole: the request fails with the
    // overflow message rather than reading a truncated list.
    const uint32_t length = end > 0 ? static_cast<uint32_t>(end) : 0;
    const uint16_t request = length >= 0xFFFF ? 0xFFFF : static_cast<uint16_t>(length + 1);
    const uint16_t buffer = near_alloc_or_exit(p, request);
    if (length != 0) read(p, handle, buffer, static_cast<uint16_t>(length));
    close_file(p, handle);
    // The extra byte allocated past the data holds a NUL, so the last word ends even without a
    // trailing separator.
    byte_at(p, uint32_t{buffer} + length) = 0;

    for (uint32_t i = 0; i < length; ++i) {
        uint8_t& c = byte_at(p, uint32_t{buffer} + i);
        // Spaces, line ends and every other byte up to 0x20 become NULs that split the text into
        // words, and capitals are lower-cased as wildcard matches are.
        if (c <= 0x20) {
            c = 0;
        } else if (c >= 'A' && c <= 'Z') {
            c = static_cast<uint8_t>(c + 32);
        }
    }
    // A range cuts its word in place, so each word's end is found before it is expanded.
    for (uint32_t i = 0; i < length;) {
        if (byte_at(p, uint32_t{buffer} + i) == 0) {
            ++i;
            continue;
        }
        const uint32_t start = i;
        while (i < length && byte_at(p, uint32_t{buffer} + i) != 0) ++i;
        expand_word(p, static_cast<uint16_t>(buffer + start));
    }
    free(p, buffer);
}

// The directory prefix and the word are joined and upper-cased; a word without a dot tries each
// default extension, so "sun" tries SUN.PIC, SUN.GIF, then SUN.PCX. A name too long is not tried,
// and no open at all ends the program with code 1.
OpenedPicture open_picture_file(Program& p, uint16_t word) {
    std::string name = p.options.directory_prefix != 0 ? near_string(p, p.options.directory_prefix) : std::string();
    const std::string word_text = near_string(p, word);
    name += word_text;
    for (char& c : name) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    OpenedPicture result;
    // Only the word is checked for a dot, so a dot in the directory prefix does not stop
    // extensions being appended.
    result.extension_appended = word_text.find('.') == std::string::npos;

    if (name.size() + (result.extension_appended ? 4 : 0) <= kNameLimit) {
        if (result.extension_appended) {
            for (const char* extension : kDefaultExtensions) {
                store_string(p, StaticData::kNameBuffer, name + extension);
                result.handle = open_file(p, StaticData::kNameBuffer, "rb");
                if (result.handle != 0) break;
            }
        } else {
            store_string(p, StaticData::kNameBuffer, name);
            result.handle = open_file(p, StaticData::kNameBuffer, "rb");
        }
    }
    if (result.handle == 0) {
        restore_display(p);
        print_text(p, "Cannot open inputfile \"");
        print_text(p, name.c_str());
        print_text(p, "\"\r\n");
        exit_program(p, 1);
    }
    const std::string opened = near_string(p, StaticData::kNameBuffer);
    const size_t dot = opened.rfind('.');
    // Points into the name buffer at the last dot of the name that opened, the appended
    // extension's dot when one was added, or is 0 when there is none.
    result.last_dot = dot == std::string::npos ? 0 : static_cast<uint16_t>(StaticData::kNameBuffer + dot);
    return result;
}

}  // namespace tavro
