// The whole path from a file and a few keys to the screen and back to disk, on a machine powered
// on afresh for each input. The first bytes are a plan; the rest is the picture file:
//
//   byte 0   machine profile (index into the profile list)
//   byte 1   forced mode: 0 none, 1..26 /v:A../v:Z (taken modulo 27)
//   byte 2   bit 0: a /d corner (bytes 3 and 4); bit 1: /s, scale to the screen
//   byte 3   /d x, in steps of 4 pixels
//   byte 4   /d y, in steps of 4 lines
//   byte 5   number of keys that follow (modulo 16)
//   byte 6   a DOS fault: 0 none; otherwise the n-th file-changing DOS call of the run (create,
//            write, close, rename, delete; n = 1 + its low four bits) fails, with a full disk
//            when bit 4 is set
//   byte 7.. the keys, one byte each: scroll keys, TAB, BACKSPACE, + - Ins Del, a step digit,
//            *, or W with one of the five formats (see key_action)
//
// The program runs as main runs it (adapters, options, start display, viewing loop); the keys
// are typed by a host that stands in for the user, and ESC when they are used up. Invariants
// checked for every input, besides the sanitizers:
//   - the run ends (a bounded number of keyboard polls; libFuzzer's -timeout for the rest);
//   - when the program ends, near and far memory are as they were before the viewing began;
//   - the first draw stays in the picture's window: outside it the cleared screen is one colour;
//   - a scroll redraws only the window: the screen outside it is the same before and after;
//   - a write during which the planned DOS fault fired leaves every file that was there as it
//     was, and whatever new file it left (its temporary, when removing that was the call that
//     failed) is gone when the run ends;
//   - a file the write dialog reports as written loads again, and for the formats that keep
//     them, to the same pixels in the same pixel format.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "viewer/control/name_list.h"
#include "viewer/control/options.h"
#include "viewer/control/startup.h"
#include "viewer/control/viewer.h"
#include "viewer/formats/load.h"
#include "viewer/formats/picture.h"
#include "pc/dos/dos.h"
#include "host/key_script.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/profiles.h"
#include "pc/adapters/video_system.h"
#include "viewer/program.h"
#include "viewer/runtime/far_memory.h"
#include "viewer/runtime/files.h"
#include "viewer/runtime/near_heap.h"
#include "machine.h"
#include "scratch.h"
#include "viewer/video/video.h"

namespace {

constexpr size_t kPlanBytes = 7;
constexpr uint64_t kPollLimit = 2'000'000;  // far more than any plan of 15 keys needs

// How often each check ran, printed at exit when TAVRO_FUZZ_STATS is set: a check that never
// runs proves nothing.
struct Stats {
    unsigned long runs = 0, first_draw_checks = 0, scroll_checks = 0, scroll_moved = 0, scroll_skipped = 0, memory_checks = 0;
    unsigned long faulted_writes = 0;
    unsigned long writes[5] = {}, compared[5] = {};
} stats;

void print_stats() {
    std::fprintf(stderr,
                 "whole path: %lu runs, %lu memory checks, %lu first draws checked, %lu scroll checks (%lu of them "
                 "after a move; %lu skipped: screen is not the frame)\n",
                 stats.runs, stats.memory_checks, stats.first_draw_checks, stats.scroll_checks, stats.scroll_moved, stats.scroll_skipped);
    const char* names[5] = {"BAS", "PIC", "PCX", "GIF", "IMG"};
    for (int i = 0; i < 5; ++i)
        std::fprintf(stderr, "whole path: %s written %lu, pixels compared %lu\n", names[i], stats.writes[i], stats.compared[i]);
    std::fprintf(stderr, "whole path: %lu writes failed by a planned DOS fault\n", stats.faulted_writes);
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "whole path: %s\n", what);
    std::abort();
}

pc::ScriptKey named_key(const char* name) {
    std::vector<pc::ScriptKey> keys;
    std::string error;
    if (!host::parse_key_script(name, keys, error) || keys.size() != 1) fail("bad key name");
    return keys[0];
}

struct Keys {
    pc::ScriptKey scroll[8] = {named_key("up"),   named_key("down"), named_key("left"), named_key("right"),
                               named_key("home"), named_key("end"),  named_key("pgup"), named_key("pgdn")};
    pc::ScriptKey tab = named_key("tab"), backspace = named_key("backspace"), enter = named_key("enter");
    pc::ScriptKey up = named_key("up"), down = named_key("down");
    pc::ScriptKey adjust[4] = {named_key("+"), named_key("-"), named_key("ins"), named_key("del")};
    pc::ScriptKey reset = named_key("*"), w = named_key("w");
    // Does nothing in the viewer; ends the message of a failed write.
    pc::ScriptKey neutral = named_key("z");
};

const Keys& keys() {
    static const Keys k;
    return k;
}

// Which written formats must load again to the same pixels in the same pixel format (as the
// writers and readers are built): BAS holds the display memory, not the picture; IMG is written
// but not read by the program (its reload must fail cleanly); GIF loads in
// the pixel format of the mode when one is forced and as 8 bits in one plane otherwise (checked
// when that is the picture's format); PCX and PIC keep the planes as they are.
enum Format : uint8_t { kBas, kPic, kPcx, kGif, kImg, kFormats };
// DOS makes new files with lower-case names on the host.
const char* const kExtensions[kFormats] = {".bas", ".pic", ".pcx", ".gif", ".img"};

struct Plan {
    std::string profile;
    char forced_mode = 0;
    bool corner = false;
    bool scale = false;
    uint16_t corner_x = 0, corner_y = 0;
    uint8_t fault = 0;
    std::vector<uint8_t> key_bytes;
};

struct FileId {
    bool exists = false;
    ino_t inode = 0;
    off_t size = 0;
};

FileId file_id(const std::filesystem::path& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return {};
    return {true, st.st_ino, st.st_size};
}

// The significant bits of a plane's lines: the padding bits of each line's last byte may be
// anything.
bool same_pixels(const uint8_t* a, const uint8_t* b, uint16_t line, uint16_t height, uint16_t width, uint8_t bits) {
    const unsigned tail_bits = (unsigned{width} * bits) % 8;
    const uint8_t mask = tail_bits == 0 ? 0xFF : static_cast<uint8_t>(0xFF << (8 - tail_bits));
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* x1 = a + y * line;
        const uint8_t* x2 = b + y * line;
        if (line > 1 && std::memcmp(x1, x2, line - 1u) != 0) return false;
        if (((x1[line - 1] ^ x2[line - 1]) & mask) != 0) return false;
    }
    return true;
}

// A window in screen coordinates (line 0 at the bottom), both edges included. Pictures move to
// the screen in whole display bytes from the byte that holds the window's left edge, so the
// pixels of that byte left of the edge belong to the drawing too.
struct ScreenWindow {
    uint32_t left, bottom, right, top;
    bool holds(uint32_t x, uint32_t y) const { return x >= left && x <= right && y >= bottom && y <= top; }
};

ScreenWindow drawn_window(const tavro::Program& p) {
    const tavro::ScreenState& s = p.screen;
    const uint32_t byte_pixels = 1u << p.mode.current.pixels_per_byte_shift;
    return {s.window_left & ~(byte_pixels - 1), s.window_bottom, s.window_right, s.window_top};
}

class PlanHost final : public pc::Host {
public:
    PlanHost(pc::Machine& machine, tavro::Program& program, const Plan& plan)
        : machine_(machine), p_(program), plan_(plan) {}

    void poll(bool waiting) override {
        if (++polls_ > kPollLimit) fail("the run does not end");
        if (!waiting || !machine_.keyboard().empty()) return;
        if (!first_wait_seen_) {
            first_wait_seen_ = true;
            check_first_draw();
        }
        after_key();
        type_next();
    }
    bool interactive() const override { return next_ < plan_.key_bytes.size() || !queued_.empty(); }

private:
    enum class Expect { nothing, scroll_drawn, write_done };

    // What the key typed at the previous wait must have left.
    void after_key() {
        const Expect expect = expect_;
        expect_ = Expect::nothing;
        if (expect == Expect::scroll_drawn) check_scroll();
        if (expect == Expect::write_done) check_write();
    }

    void type_next() {
        if (queued_.empty() && next_ < plan_.key_bytes.size()) queue_action(plan_.key_bytes[next_++]);
        if (queued_.empty()) return;  // interactive() turns false: the keyboard types ESC
        const Typed t = queued_.front();
        queued_.pop_front();
        if (t.before_scroll) remember_screen();
        expect_ = t.expect;
        machine_.keyboard().push(t.key.scan, t.key.character);
    }

    struct Typed {
        pc::ScriptKey key;
        Expect expect = Expect::nothing;
        bool before_scroll = false;
    };

    void queue_action(uint8_t b) {
        const Keys& k = keys();
        const unsigned action = b % 18;
        if (action < 8) {
            // The viewer waits here (every action leaves it waiting for its next key).
            const bool check = !p_.options.scale_to_screen;
            queued_.push_back({k.scroll[action], check ? Expect::scroll_drawn : Expect::nothing, check});
        } else if (action == 8) {
            queued_.push_back({k.tab});
        } else if (action == 9) {
            queued_.push_back({k.backspace});
        } else if (action < 14) {
            queued_.push_back({k.adjust[action - 10]});
        } else if (action == 14) {
            pc::ScriptKey digit{};
            digit.scan = static_cast<uint8_t>(2 + (b >> 5) % 10);
            digit.character = static_cast<uint8_t>(digit.scan == 11 ? '0' : '0' + digit.scan - 1);
            queued_.push_back({digit});
        } else if (action == 15) {
            queued_.push_back({k.reset});
        } else {
            // W, the format's row, RETURN; then a key that closes a failure message if there is
            // one and does nothing in the viewer otherwise.
            format_ = static_cast<uint8_t>((b / 18) % kFormats);
            uint16_t at = p_.load.write_format < kFormats ? p_.load.write_format : 0;
            queued_.push_back({k.w});
            for (; at < format_; ++at) queued_.push_back({k.down});
            for (; at > format_; --at) queued_.push_back({k.up});
            queued_.push_back({k.enter, Expect::write_done});
            queued_.push_back({k.neutral});
            target_ = std::filesystem::current_path() / (std::string("in") + kExtensions[format_]);
            target_before_ = file_id(target_);
            folder_before_ = folder_listing();
            fault_fired_before_ = machine_.dos().fault_fired();
        }
    }

    // The display as host pixels, drawn again only when the display changed since the last time
    // (a scroll step's screen after it is the next step's screen before it).
    const pc::video::Frame& current_frame() {
        const uint64_t generation = machine_.video().generation();
        if (!frame_drawn_ || generation != frame_generation_) {
            machine_.video().render(frame_);
            frame_generation_ = generation;
            frame_drawn_ = true;
        }
        return frame_;
    }

    void remember_screen() {
        current_frame();
        std::swap(before_, frame_);
        before_generation_ = frame_generation_;
        frame_drawn_ = false;
        window_ = drawn_window(p_);
        const tavro::Picture& pic = p_.near_ref<tavro::Picture>(p_.view.current_picture);
        origin_[0] = pic.x_origin;
        origin_[1] = pic.y_origin;
        screen_top_ = p_.screen.screen_top;
        screen_right_ = p_.screen.screen_right;
    }

    // The first wait comes after the mode was set for the picture, which cleared the screen, and
    // the picture was drawn: outside its window the screen is still one colour.
    void check_first_draw() {
        if (p_.view.current_picture == 0 || p_.options.scale_to_screen) return;
        const pc::video::Frame& frame = current_frame();
        const uint16_t top = p_.screen.screen_top, right = p_.screen.screen_right;
        if (frame.text || uint32_t{right} + 1 != frame.width || uint32_t{top} + 1 != frame.height) return;
        const std::vector<uint8_t>& a = frame.indexed.empty() ? frame.rgb : frame.indexed;
        const size_t bytes_per_pixel = frame.indexed.empty() ? 3 : 1;
        const ScreenWindow w = drawn_window(p_);
        const uint8_t* background = nullptr;
        for (uint32_t row = 0; row < frame.height; ++row) {
            const uint32_t y = top - row;
            for (uint32_t x = 0; x < frame.width; ++x) {
                if (w.holds(x, y)) continue;
                const uint8_t* pixel = &a[(size_t{row} * frame.width + x) * bytes_per_pixel];
                if (background == nullptr) background = pixel;
                if (std::memcmp(pixel, background, bytes_per_pixel) != 0) fail("the first draw went outside the window");
            }
        }
        ++stats.first_draw_checks;
    }

    // The screen outside the window is as it was before the scroll's redraw.
    void check_scroll() {
        // A display that did not change since the screen was remembered is the frame remembered:
        // that one becomes the current frame again, and there is nothing to compare.
        const bool unchanged = machine_.video().generation() == before_generation_;
        if (unchanged) {
            std::swap(before_, frame_);
            frame_generation_ = before_generation_;
            frame_drawn_ = true;
        }
        const pc::video::Frame& after = current_frame();
        const pc::video::Frame& before = unchanged ? frame_ : before_;
        if (after.text || before.text || after.width != before.width || after.height != before.height) return;
        // Only where the program's screen is the frame, line 0 at its bottom.
        if (uint32_t{screen_right_} + 1 != after.width || uint32_t{screen_top_} + 1 != after.height) {
            ++stats.scroll_skipped;
            return;
        }
        ++stats.scroll_checks;
        const tavro::Picture& pic = p_.near_ref<tavro::Picture>(p_.view.current_picture);
        if (pic.x_origin != origin_[0] || pic.y_origin != origin_[1]) ++stats.scroll_moved;
        const std::vector<uint8_t>& a = before.indexed.empty() ? before.rgb : before.indexed;
        const std::vector<uint8_t>& b = after.indexed.empty() ? after.rgb : after.indexed;
        if (a.size() != b.size() || unchanged) return;
        const size_t bytes_per_pixel = before.indexed.empty() ? 3 : 1;
        // Row by row: the whole row outside the window's lines, else the parts left and right of it.
        auto same = [&](size_t row, uint32_t first, uint32_t end) {
            if (first >= end) return true;
            const size_t at = (row * after.width + first) * bytes_per_pixel;
            return std::memcmp(&a[at], &b[at], (end - first) * bytes_per_pixel) == 0;
        };
        for (uint32_t row = 0; row < after.height; ++row) {
            const uint32_t y = screen_top_ - row;
            const bool crosses = y >= window_.bottom && y <= window_.top && window_.left <= window_.right;
            const uint32_t left = crosses ? std::min(window_.left, uint32_t{after.width}) : after.width;
            const uint32_t right = crosses ? std::min(window_.right + 1, uint32_t{after.width}) : after.width;
            if (!same(row, 0, left) || !same(row, right, after.width)) fail("a scroll drew outside the window");
        }
    }

    // Every file of the scratch folder with its inode and size.
    static std::map<std::string, FileId> folder_listing() {
        std::map<std::string, FileId> files;
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::current_path()))
            files[entry.path().filename().string()] = file_id(entry.path());
        return files;
    }

    void check_write() {
        if (!fault_fired_before_ && machine_.dos().fault_fired()) {
            ++stats.faulted_writes;
            const std::map<std::string, FileId> now = folder_listing();
            for (const auto& [name, id] : folder_before_) {
                const auto it = now.find(name);
                if (it == now.end() || it->second.inode != id.inode || it->second.size != id.size)
                    fail("a failed write changed a file that was there");
            }
            // A temporary whose own removal was the call that failed goes when the run ends.
            for (const auto& [name, id] : now)
                if (folder_before_.count(name) == 0) leftovers_.push_back(name);
            return;
        }
        const FileId now = file_id(target_);
        // A failed write leaves the target as it was; only a replaced file was written.
        if (!now.exists || (target_before_.exists && now.inode == target_before_.inode)) return;
        ++stats.writes[format_];
        const uint16_t shown = p_.view.current_picture;
        if (shown == 0) fail("no picture after a write");
        const tavro::Picture written = p_.near_ref<tavro::Picture>(shown);

        tavro_fuzz::InputMachine<1> powered(pc::MachineConfig{.profile = "vga"});
        pc::Machine& machine = *powered;
        machine.dos().set_console_sink([](int, std::string_view) {});
        tavro::Program q(machine);
        if (tavro::arrange_memory(q, machine.dos().load_program("", tavro::ImageLayout::kImageParagraphs)) == 0)
            fail("no memory for the reload");
        q.mode.current = p_.mode.current;
        q.mode.mode_forced = p_.mode.mode_forced;
        q.load.report_memory_failure = true;
        try {
            const std::string path = target_.string();
            const uint16_t name = tavro::near_alloc_or_exit(q, static_cast<uint16_t>(path.size() + 1));
            tavro::store_string(q, name, path);
            const uint16_t handle = tavro::open_file(q, name, "rb");
            tavro::free(q, name);
            if (handle == 0) fail("a written file cannot be opened");
            uint16_t back = tavro::load_picture(q, handle);
            tavro::close_file(q, handle);
            if (back == 0) {
                if (q.load.load_error == tavro::kNoMemory) return;
                // IMG is not a format the program reads.
                if (format_ == kImg) return;
                fail("a written file does not load again");
            }
            compare(q, written, q.near_ref<tavro::Picture>(back));
            tavro::picture_free(q, back);
        } catch (const pc::ProgramTerminated&) {
            fail("the reload ended the program");
        }
    }

    void compare(tavro::Program& q, const tavro::Picture& a, const tavro::Picture& b) {
        bool keeps = format_ == kPic || format_ == kPcx;
        if (format_ == kGif) {
            const tavro::CurrentMode& m = q.mode.current;
            keeps = q.mode.mode_forced != 0 ? a.bits == m.mode_bits && a.planes_minus_1 == m.mode_planes_minus_1
                                            : a.bits == 8 && a.planes_minus_1 == 0;
        }
        if (!keeps) return;
        ++stats.compared[format_];
        if (a.width != b.width || a.height != b.height) fail("a written file reloads at another size");
        if (a.bits != b.bits || a.planes_minus_1 != b.planes_minus_1) {
            fail("a written file reloads in another pixel format");
        }
        const uint16_t line = tavro::line_bytes(a);
        const uint32_t plane = uint32_t{line} * a.height;
        for (unsigned k = 0; k <= a.planes_minus_1; ++k) {
            const uint8_t* x = tavro::far_ptr(p_, a.data, tavro::plane_offset(a, k), plane);
            const uint8_t* y = tavro::far_ptr(q, b.data, tavro::plane_offset(b, k), plane);
            if (x == nullptr || y == nullptr) fail("a picture's planes are out of reach");
            if (!same_pixels(x, y, line, a.height, a.width, a.bits)) fail("a written file reloads to other pixels");
        }
    }

    pc::Machine& machine_;
    tavro::Program& p_;
    const Plan& plan_;
    uint64_t polls_ = 0;
    bool first_wait_seen_ = false;
    size_t next_ = 0;
    std::deque<Typed> queued_;
    Expect expect_ = Expect::nothing;
    // The checks compare palette indices where the display has them.
    pc::video::Frame before_{.rgb_wanted = false}, frame_{.rgb_wanted = false};
    uint64_t before_generation_ = 0, frame_generation_ = 0;
    bool frame_drawn_ = false;
    ScreenWindow window_{0, 0, 0, 0};
    int16_t origin_[2] = {0, 0};
    uint16_t screen_top_ = 0, screen_right_ = 0;
    uint8_t format_ = 0;
    std::filesystem::path target_;
    FileId target_before_;
    std::map<std::string, FileId> folder_before_;
    bool fault_fired_before_ = false;

public:
    std::vector<std::string> leftovers_;  // new files a failed write left until the run's end
};

Plan read_plan(const uint8_t* data, size_t size, size_t& used) {
    static const std::vector<std::string_view> profiles = pc::video::profile_names();
    Plan plan;
    plan.profile = std::string(profiles[data[0] % profiles.size()]);
    const unsigned mode = data[1] % 27;
    plan.forced_mode = mode == 0 ? 0 : static_cast<char>('a' + mode - 1);
    plan.corner = (data[2] & 1) != 0;
    plan.scale = (data[2] & 2) != 0;
    plan.corner_x = static_cast<uint16_t>(data[3] * 4);
    plan.corner_y = static_cast<uint16_t>(data[4] * 4);
    const size_t count = data[5] % 16;
    plan.fault = data[6];
    used = kPlanBytes;
    for (size_t i = 0; i < count && used < size; ++i) plan.key_bytes.push_back(data[used++]);
    return plan;
}

uint16_t add_word(tavro::Program& p, const std::string& text) {
    const uint16_t at = tavro::near_alloc_or_exit(p, static_cast<uint16_t>(text.size() + 1));
    tavro::store_string(p, at, text);
    return at;
}

// What main does before its viewing loop, with the memory measured just before the loop's
// display is saved; then the loop, which ends the program.
void run(tavro::Program& p, const Plan& plan, uint16_t& near_before, uint16_t& far_before) {
    std::vector<std::string> texts;
    if (plan.forced_mode != 0) texts.push_back(std::string("/v:") + plan.forced_mode);
    if (plan.corner) texts.push_back("/d:" + std::to_string(plan.corner_x) + "," + std::to_string(plan.corner_y));
    if (plan.scale) texts.push_back("/s");
    texts.push_back("in.dat");
    uint16_t count = static_cast<uint16_t>(texts.size() + 1);
    uint16_t words = tavro::near_alloc_or_exit(p, static_cast<uint16_t>(2 * count));
    p.near_ref<uint16_t>(words) = tavro::StaticData::kCommandWord0;
    for (size_t i = 0; i < texts.size(); ++i)
        p.near_ref<uint16_t>(static_cast<uint16_t>(words + 2 * (i + 1))) = add_word(p, texts[i]);

    tavro::detect_adapters(p);
    p.load.report_memory_failure = true;
    p.view.current_picture = 0;
    p.files.handle_table[1] = tavro::kHandleBinary;
    tavro::expand_words(p, count, words);
    p.start.word_count = count;
    p.start.words = words;
    p.start.start_mode = tavro::identify_mode(p);
    p.options = tavro::Options{};
    p.mode.parameters = tavro::ModeParameters{};
    tavro::choose_forced_mode(p);
    tavro::read_options(p, count, words);
    p.start.word_count = count;
    p.start.words = words;

    tavro::far_free(p, tavro::far_alloc(p, 1));
    near_before = tavro::local_memory_free(p);
    far_before = tavro::largest_far_free(p);
    tavro::save_start_display(p);
    if (count < 2) return;  // the picker is not this target's
    tavro::view_pictures(p, count, words);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::filesystem::current_path(tavro_fuzz::scratch_folder("whole"));
    keys();
    if (std::getenv("TAVRO_FUZZ_STATS") != nullptr) std::atexit(print_stats);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kPlanBytes) return 0;
    size_t used = 0;
    const Plan plan = read_plan(data, size, used);
    ++stats.runs;
    tavro_fuzz::clear_scratch_folder();
    std::ofstream("IN.DAT", std::ios::binary)
        .write(reinterpret_cast<const char*>(data + used), static_cast<std::streamsize>(size - used));

    tavro_fuzz::InputMachine powered(pc::MachineConfig{.profile = plan.profile});
    pc::Machine& machine = *powered;
    // The program's fatal allocation ends it with a message while it may hold blocks it never
    // gives back (DOS frees everything at exit).
    bool overflow = false;
    machine.dos().set_console_sink([&overflow](int, std::string_view text) {
        if (text.find("allocation overflow") != std::string_view::npos) overflow = true;
    });
    if (plan.fault != 0) {
        pc::DosFault fault;
        fault.any_change = true;
        fault.nth = 1u + (plan.fault & 0x0Fu);
        fault.full_disk = (plan.fault & 0x10u) != 0;
        machine.dos().set_fault(fault);
    }
    tavro::Program p(machine);
    PlanHost host(machine, p, plan);
    machine.set_host(&host);
    const uint16_t psp = machine.dos().load_program("", tavro::ImageLayout::kImageParagraphs);
    uint16_t near_before = 0, far_before = 0;
    bool measured = false;
    try {
        if (tavro::arrange_memory(p, psp) == 0) return 0;
        measured = true;
        run(p, plan, near_before, far_before);
    } catch (const pc::ProgramTerminated& end) {
        // Every end of the viewing loop goes through DOS 4Ch. Memory is compared only where the
        // program gave up its pictures itself (exit codes 0 and 1, not after an allocation
        // overflow, which also exits with 1, maybe in the middle of a load); 255 is a fatal
        // allocation too. A message that ends the run while a picture is shown ("Invalid Video
        // mode" when the picture's mode cannot be set) leaves the picture to DOS, which frees
        // everything at exit.
        const bool holds_picture = p.view.current_picture != 0;
        if (measured && near_before != 0 && end.exit_code != 255 && !overflow && !holds_picture) {
            ++stats.memory_checks;
            if (tavro::largest_far_free(p) != far_before) fail("far memory is not all given back");
            // The line table of the mode in force stays the program's until it ends.
            if (p.screen.line_table != 0) tavro::free(p, p.screen.line_table);
            if (tavro::local_memory_free(p) != near_before) fail("near memory is not all given back");
        }
    }
    machine.set_host(nullptr);
    for (const std::string& name : host.leftovers_)
        if (std::filesystem::exists(name)) fail("a failed write left a file behind after the run");
    return 0;
}
