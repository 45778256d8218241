// The picker over a folder the input makes and keys the input types, on a machine powered on
// afresh for each input. The first bytes are a plan; the rest names files and keys:
//
//   byte 0   machine profile (index into the profile list)
//   byte 1   bit 0: sorted names; bit 1: a second picker run after the chosen files are deleted
//   byte 2   near memory left for the names, in 16-byte steps (0: all there is); the rest of the
//            free memory beyond the picker's reserve is taken before the picker runs
//   byte 3   number of files (modulo 161; three bytes each: two name characters and the type)
//   byte 4   number of keys (modulo 64; one byte each: letters, arrows, SPACE, RETURN, ESC, other)
//
// Invariants checked at every wait for a key and at the end of each run, besides the sanitizers:
//   - the list holds the folder's picture files, each once, in byte order when sorted;
//   - the cursor stays on a name of the list, on the page shown, and the screen shows that name
//     highlighted and every other name of the page with its mark as the keys set it;
//   - the chosen list is the names marked (SPACE toggles the name under the cursor, RETURN marks
//     it, ESC clears every mark), in list order;
//   - near memory: a block taken before the run is untouched, and once the list is given back
//     the free memory is what it was; names that plainly fit the memory left are listed, and
//     names that plainly do not end the run with the program's message;
//   - every run ends (a bounded number of keyboard polls; ESC when the keys are used up).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "viewer/control/console.h"
#include "viewer/control/picker.h"
#include "viewer/control/startup.h"
#include "pc/dos/dos.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/profiles.h"
#include "pc/adapters/video_system.h"
#include "viewer/program.h"
#include "viewer/runtime/near_heap.h"
#include "machine.h"
#include "scratch.h"
#include "viewer/services.h"
#include "viewer/video/video.h"

namespace {

constexpr size_t kPlanBytes = 5;
constexpr uint64_t kPollLimit = 200'000;
constexpr uint16_t kCellWidth = 16;
constexpr uint8_t kTakenPattern = 0xC3;

struct Stats {
    unsigned long runs = 0, lists = 0, waits_checked = 0, chosen_compared = 0, too_many = 0, second_runs = 0;
} stats;

void print_stats() {
    std::fprintf(stderr,
                 "picker: %lu inputs, %lu lists shown, %lu waits checked, %lu chosen lists compared, %lu second "
                 "runs, %lu lists too long\n",
                 stats.runs, stats.lists, stats.waits_checked, stats.chosen_compared, stats.second_runs, stats.too_many);
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "picker: %s\n", what);
    std::abort();
}

// Name characters: letters first (the letter keys look for them), then digits and two signs.
constexpr char kNameChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-";
constexpr size_t kNameCharCount = sizeof kNameChars - 1;
// The types offered and three that are not.
constexpr const char* kTypes[] = {"PIC", "PCX", "GIF", "CLP", "FRA", "TXT", "GI", ""};
constexpr size_t kOfferedTypes = 5;

struct Key {
    uint8_t scan, character;
};

Key key_of(uint8_t b) {
    const unsigned k = b % 40;
    if (k < 26) {
        // A letter, lower or upper case.
        const char c = static_cast<char>((b & 0x80) ? 'a' + k : 'A' + k);
        static constexpr uint8_t kScans[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                               0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
        return {kScans[k], static_cast<uint8_t>(c)};
    }
    switch (k) {
        case 26: case 27: return {0x48, 0};  // up
        case 28: case 29: return {0x50, 0};  // down
        case 30: return {0x4B, 0};           // left
        case 31: return {0x4D, 0};           // right
        case 32: case 33: case 34: return {0x39, ' '};
        case 35: return {0x1C, '\r'};
        case 36: return {0x01, 0x1B};
        case 37: return {0x3B, 0};  // F1: nothing in the picker
        case 38: return {0x02, '1'};
        default: return {0x0E, 0x08};  // BACKSPACE
    }
}

// What the keys typed so far in a run mean for the marks, from what the screen showed.
class PickerHost final : public pc::Host {
public:
    PickerHost(pc::Machine& machine, tavro::Program& p, const std::vector<uint8_t>& keys, uint16_t& count, uint16_t& array)
        : machine_(machine), p_(p), keys_(keys), count_(count), array_(array) {}

    void begin_run(const std::set<std::string>& offered) {
        offered_ = offered;
        names_.clear();
        marked_.clear();
        finished_ = Finish::none;
    }

    void poll(bool waiting) override {
        if (++polls_ > kPollLimit) fail("the picker does not end");
        if (!waiting || !machine_.keyboard().empty()) return;
        if (names_.empty()) take_list();
        check_wait();
        if (next_ >= keys_.size()) return;  // interactive() turns false: the keyboard types ESC
        const uint8_t b = keys_[next_++];
        const Key key = key_of(b);
        const uint16_t cursor = p_.picker.picker_cursor;
        if (key.character == ' ') marked_[cursor] = !marked_[cursor];
        if (key.character == '\r') {
            marked_[cursor] = true;
            finished_ = Finish::chosen;
        }
        if (key.character == 0x1B) finished_ = Finish::left;
        machine_.keyboard().push(key.scan, key.character);
    }
    bool interactive() const override { return next_ < keys_.size() && finished_ == Finish::none; }

    // After pick_pictures: the chosen list against the marks (ESC typed by the keyboard when the
    // keys ran out counts as ESC).
    void check_chosen() {
        if (names_.empty()) return;  // no wait: no list was shown
        std::vector<std::string> expected;
        if (finished_ == Finish::chosen)
            for (size_t i = 1; i < names_.size(); ++i)
                if (marked_[i]) expected.push_back(names_[i]);
        std::vector<std::string> chosen;
        for (uint16_t i = 1; i < count_; ++i) chosen.push_back(tavro::near_string(p_, entry(i)));
        if (count_ == 0 || chosen != expected) fail("the chosen list is not the names marked");
        ++stats.chosen_compared;
    }

    const std::vector<std::string>& chosen_names() const { return chosen_; }
    void keep_chosen() {
        chosen_.clear();
        for (uint16_t i = 1; i < count_; ++i) chosen_.push_back(tavro::near_string(p_, entry(i)));
    }

private:
    enum class Finish { none, chosen, left };

    uint16_t entry(uint16_t i) { return p_.near_ref<uint16_t>(static_cast<uint16_t>(array_ + 2 * i)); }

    // The list the picker shows, at its first wait: the folder's picture files, once each.
    void take_list() {
        ++stats.lists;
        names_.push_back("");
        for (uint16_t i = 1; i < count_; ++i) names_.push_back(tavro::near_string(p_, entry(i)));
        marked_.assign(names_.size(), false);
        const std::set<std::string> listed(names_.begin() + 1, names_.end());
        if (listed.size() != names_.size() - 1) fail("a name is listed twice");
        if (listed != offered_) {
            for (const std::string& name : listed)
                if (offered_.count(name) == 0) std::fprintf(stderr, "picker: listed, not a picture file: '%s'\n", name.c_str());
            for (const std::string& name : offered_)
                if (listed.count(name) == 0) std::fprintf(stderr, "picker: not listed: '%s'\n", name.c_str());
            fail("the list is not the folder's picture files");
        }
        if (p_.options.sort_names && !std::is_sorted(names_.begin() + 1, names_.end(), [](const std::string& a, const std::string& b) {
                return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                                    [](char x, char y) { return uint8_t(x) < uint8_t(y); });
            }))
            fail("a sorted list is out of order");
    }

    void check_wait() {
        const uint16_t cursor = p_.picker.picker_cursor, top = p_.picker.picker_top;
        if (cursor < 1 || cursor >= names_.size()) fail("the cursor is off the list");
        const tavro::TextState& t = p_.text;
        const uint32_t rows = std::max(1, t.last_row - t.first_row + 1);
        const uint32_t columns = std::max(1, (t.last_column - t.first_column + 1) / kCellWidth);
        if (cursor < top || cursor >= top + rows * columns) fail("the cursor is off the page");

        pc::video::Frame frame;
        frame.pixels = false;  // the cells are what is checked
        machine_.video().render(frame);
        if (!frame.text) fail("the picker is not on a text screen");
        for (uint32_t k = 0; k < rows * columns; ++k) {
            const uint32_t index = top + k;
            const uint32_t row = k % rows, column = kCellWidth * (k / rows);
            if (row >= frame.rows || column + kCellWidth > frame.columns) continue;
            std::string shown;
            std::vector<uint8_t> attributes;
            for (uint32_t x = 0; x < kCellWidth; ++x) {
                const uint16_t cell = frame.cells[row * frame.columns + column + x];
                shown.push_back(static_cast<char>(cell & 0xFF));
                attributes.push_back(static_cast<uint8_t>(cell >> 8));
            }
            std::string name = index < names_.size() ? names_[index] : "";
            name.resize(kCellWidth, ' ');
            if (shown != name) {
                std::fprintf(stderr, "picker: entry %u shows '%s', not '%s'\n", index, shown.c_str(), name.c_str());
                fail("a cell of the page does not show its name");
            }
            uint8_t attribute = 0x07;
            if (index < names_.size()) {
                const bool mark = marked_[index];
                attribute = index == cursor ? (mark ? 0x72 : 0x70) : (mark ? 0x02 : 0x07);
            }
            // The name's characters in its colours; the blanks after it need only the background
            // (a blank's foreground does not show).
            const size_t length = index < names_.size() ? names_[index].size() : 0;
            for (size_t x = 0; x < attributes.size(); ++x) {
                const uint8_t a = attributes[x];
                if (x < length ? a != attribute : (a >> 4) != (attribute >> 4)) {
                    std::fprintf(stderr, "picker: entry %u (cursor %u) '%s' shown in %02X, not %02X\n", index, cursor,
                                 name.c_str(), a, attribute);
                    fail("a name is shown with the wrong mark or highlight");
                }
            }
        }
        ++stats.waits_checked;
    }

    pc::Machine& machine_;
    tavro::Program& p_;
    const std::vector<uint8_t>& keys_;
    uint16_t& count_;
    uint16_t& array_;
    uint64_t polls_ = 0;
    size_t next_ = 0;
    std::set<std::string> offered_;
    std::vector<std::string> names_;
    std::vector<bool> marked_;
    std::vector<std::string> chosen_;
    Finish finished_ = Finish::none;
};

// The folder's files whose type the picker offers.
std::set<std::string> offered_files() {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::current_path())) {
        const std::string name = entry.path().filename().string();
        const size_t dot = name.find('.');
        if (dot == std::string::npos) continue;
        for (size_t t = 0; t < kOfferedTypes; ++t)
            if (name.compare(dot + 1, std::string::npos, kTypes[t]) == 0) names.insert(name);
    }
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::filesystem::current_path(tavro_fuzz::scratch_folder("picker"));
    if (std::getenv("TAVRO_FUZZ_STATS") != nullptr) std::atexit(print_stats);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kPlanBytes) return 0;
    static const std::vector<std::string_view> profiles = pc::video::profile_names();
    const std::string profile(profiles[data[0] % profiles.size()]);
    const bool sorted = (data[1] & 1) != 0;
    const bool second_run = (data[1] & 2) != 0;
    const uint16_t names_room = static_cast<uint16_t>(data[2] * 16u);
    const size_t files = data[3] % 161;
    const size_t key_count = data[4] % 64;
    size_t at = kPlanBytes;
    ++stats.runs;

    tavro_fuzz::clear_scratch_folder();
    for (size_t i = 0; i < files && at + 3 <= size; ++i, at += 3) {
        // A name keeps itself as its DOS name (a leading '-' would make it an alias).
        std::string name(1, kNameChars[data[at] % (kNameCharCount - 1)]);
        if (data[at + 1] < 200) name += kNameChars[data[at + 1] % kNameCharCount];
        if (data[at + 1] >= 100) name += kNameChars[(data[at + 1] / 7 + data[at + 2]) % kNameCharCount];
        const char* type = kTypes[data[at + 2] % (sizeof kTypes / sizeof kTypes[0])];
        if (*type != 0) name = name + "." + type;
        std::ofstream(name) << "x";
    }
    std::vector<uint8_t> keys;
    for (size_t i = 0; i < key_count && at < size; ++i) keys.push_back(data[at++]);

    tavro_fuzz::InputMachine powered(pc::MachineConfig{.profile = profile});
    pc::Machine& machine = *powered;
    std::string console;
    machine.dos().set_console_sink([&console](int, std::string_view text) { console += text; });
    tavro::Program p(machine);
    uint16_t count = 0, array = 0;
    enum class Fits { plainly, maybe, plainly_not } fits = Fits::plainly;
    PickerHost host(machine, p, keys, count, array);
    machine.set_host(&host);
    try {
        if (tavro::arrange_memory(p, machine.dos().load_program("", tavro::ImageLayout::kImageParagraphs)) == 0) {
            machine.set_host(nullptr);
            return 0;
        }
        // As the program starts the picker: the adapters known, the start mode set, the screen clear.
        tavro::detect_adapters(p);
        p.start.start_mode = tavro::identify_mode(p);
        p.options.sort_names = sorted;
        tavro::select_mode(p, static_cast<uint16_t>(p.start.start_mode));

        uint16_t taken = 0, taken_bytes = 0;
        const uint16_t free_memory = tavro::local_memory_free(p);
        // The block's header and rounding: a few bytes that the checks below leave room for.
        if (names_room != 0 && free_memory > tavro::kPickerBlockMargin + names_room + 16) {
            taken_bytes = static_cast<uint16_t>(free_memory - tavro::kPickerBlockMargin - names_room);
            taken = tavro::near_alloc(p, taken_bytes);
            if (taken == 0) fail("no block of the free memory's size");
            std::memset(p.near_ptr(taken, taken_bytes), kTakenPattern, taken_bytes);
        }
        const uint16_t free_before = tavro::local_memory_free(p);
        const uint32_t room = free_before - tavro::kPickerBlockMargin;

        for (int run = 0; run < (second_run ? 2 : 1); ++run) {
            if (run == 1) {
                // What viewing may do between two runs: delete files, here those chosen.
                ++stats.second_runs;
                for (const std::string& name : host.chosen_names()) std::filesystem::remove(name);
                // Viewing takes longer than the folder's time stamps' granularity: the folder's
                // change shows in its modification time, as it would after a viewing. (DOS reads a
                // folder again when its times moved; a change within the same clock tick as its
                // last listing does not move them.)
                struct stat st{};
                if (::stat(".", &st) == 0) {
                    const timespec times[2] = {{0, UTIME_OMIT}, {st.st_mtim.tv_sec + 1, st.st_mtim.tv_nsec}};
                    ::utimensat(AT_FDCWD, ".", times, 0);
                }
            }
            tavro::clear_to_colour(p, 0);
            const std::set<std::string> offered = offered_files();
            // What the names' block must hold: entry 0's NUL, each name with its NUL, and three
            // bytes an entry for its pointer and mark.
            uint32_t needed = 1 + 3 * (uint32_t(offered.size()) + 2);
            for (const std::string& name : offered) needed += uint32_t(name.size()) + 1;
            fits = needed + 16 < room ? Fits::plainly : needed > room + 16 ? Fits::plainly_not : Fits::maybe;
            host.begin_run(offered);
            count = 0;
            array = 0;
            tavro::pick_pictures(p, count, array);
            if (fits == Fits::plainly_not) fail("names that do not fit were listed");
            host.check_chosen();
            host.keep_chosen();
            // The list given back as the picker's loop gives it back before its next run.
            // (Entry 0 is the start of the names' block.)
            if (array != 0) {
                const uint16_t names = p.near_ref<uint16_t>(array);
                tavro::free_and_clear(p, array);
                tavro::free(p, names);
            }
            if (tavro::local_memory_free(p) != free_before) fail("near memory is not all given back");
            if (taken != 0) {
                const uint8_t* bytes = p.near_ptr(taken, taken_bytes);
                for (uint16_t i = 0; i < taken_bytes; ++i)
                    if (bytes[i] != kTakenPattern) fail("the picker wrote into a block that is not its own");
            }
        }
    } catch (const pc::ProgramTerminated&) {
        // Only names that do not fit end the run, and with the program's message.
        if (fits == Fits::plainly) fail("names that fit ended the run");
        if (console.find("TO MANY PICTURE NAMES!") == std::string::npos) fail("the run ended without the message");
        ++stats.too_many;
    }
    machine.set_host(nullptr);
    return 0;
}
