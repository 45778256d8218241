// The program from its entry with any command tail: the words split and expanded, the options
// read (a wrong one shows the help), then the viewing of what the words name or the picker when
// they name nothing, over a small folder of pictures, with a few keys typed. The first bytes are
// a plan; the rest is the command tail:
//
//   byte 0   machine profile (index into the profile list)
//   byte 1   number of keys that follow (modulo 8): ESC, RETURN, SPACE, arrows, letters, Y, N
//   then     the keys, one byte each, and the command tail (at most 126 bytes)
//
// Invariants, besides the sanitizers: every run ends, through DOS function 4Ch with one of the
// program's exit codes (0 done, 1 a message, 255 out of memory), within a bounded number of
// keyboard polls; the folder's files are as they were. Once the keys are used up ESC is typed at
// every wait, and a run that goes on long without waiting is closed as a user closes the
// window, after which it must end too. The loop option /l is read as /k, and a /v option that
// declares a screen of more than kLargestScreen pixels is not run (see below).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "viewer/control/options.h"
#include "viewer/control/startup.h"
#include "pc/dos/dos.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/profiles.h"
#include "machine.h"
#include "viewer/program.h"
#include "scratch.h"

namespace {

constexpr size_t kPlanBytes = 2;
// A declared screen's drawing takes time in proportion to its pixels, and in the InColor layout
// forced onto another adapter (/v:n with a BIOS mode number) it goes pixel by pixel through the
// ports: 14 million pixels take 8 to 13 s under the sanitizers. The fuzzer finds ever larger
// declarations (up to 65,535 x 65,535), each a slow unit and never a fault; up to this size
// (2048 x 1024, above every real screen) they run.
constexpr uint64_t kLargestScreen = 2048 * 1024;
constexpr uint64_t kPollLimit = 2'000'000;
// Keyboard polls and clock reads in a row without a wait for a key before the user closes the
// window (a slide show without a pause waits for nothing: keys typed at waits never reach it).
constexpr uint64_t kPatience = 20'000;
constexpr size_t kLongestTail = 126;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "command line: %s\n", what);
    std::abort();
}

// The folder: two pictures, a list file naming them and a folder with one more. Written for every
// input, so that nothing one run does to them reaches the next.
struct FolderFile {
    const char* name;
    std::string bytes;
};
std::vector<FolderFile>& folder_files() {
    static std::vector<FolderFile> files;
    return files;
}

std::string read_whole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void make_folder() {
    tavro_fuzz::clear_scratch_folder();
    std::filesystem::create_directory("SUB");
    for (const FolderFile& f : folder_files()) std::ofstream(f.name, std::ios::binary) << f.bytes;
}

struct Key {
    uint8_t scan, character;
};

Key key_of(uint8_t b) {
    static constexpr Key kKeys[] = {
        {0x01, 0x1B}, {0x1C, '\r'}, {0x39, ' '}, {0x48, 0}, {0x50, 0}, {0x4B, 0}, {0x4D, 0},
        {0x15, 'y'},  {0x31, 'n'},  {0x1E, 'a'}, {0x30, 'b'}, {0x2E, 'c'}, {0x0F, '\t'},
    };
    return kKeys[b % (sizeof kKeys / sizeof kKeys[0])];
}

class KeyHost final : public pc::Host {
public:
    KeyHost(pc::Machine& machine, std::vector<uint8_t> keys) : machine_(machine), keys_(std::move(keys)) {}
    void poll(bool waiting) override {
        if (++polls_ > kPollLimit) fail("the run does not end");
        polls_without_wait_ = waiting ? 0 : polls_without_wait_ + 1;
        if (polls_without_wait_ > kPatience && !closing_) {
            closing_ = true;
            ++closed_runs;
        }
        if (!waiting || !machine_.keyboard().empty() || next_ >= keys_.size()) return;
        const Key key = key_of(keys_[next_++]);
        machine_.keyboard().push(key.scan, key.character);
    }
    bool interactive() const override { return next_ < keys_.size(); }
    bool closing() const override { return closing_; }

    static inline unsigned long closed_runs = 0;

private:
    pc::Machine& machine_;
    std::vector<uint8_t> keys_;
    size_t next_ = 0;
    uint64_t polls_ = 0, polls_without_wait_ = 0;
    bool closing_ = false;
};

}  // namespace

// Where an option word starts: the tail's start, or after a blank, a tab or a NUL (the program
// splits at all three), with '/' or '-'.
bool option_at(const std::string& tail, size_t i) {
    return (tail[i] == '/' || tail[i] == '-') &&
           (i == 0 || tail[i - 1] == ' ' || tail[i - 1] == '\t' || tail[i - 1] == '\0');
}

// The largest screen (xsize x ysize) a /v option of the tail declares, read by the program's own
// reader (an empty field is 0, the mode's own size).
uint64_t largest_declared_screen(const std::string& tail) {
    uint64_t largest = 0;
    for (size_t i = 0; i + 2 < tail.size(); ++i) {
        if (!option_at(tail, i) || (tail[i + 1] | 0x20) != 'v' || tail[i + 2] != ':') continue;
        const size_t end = std::min(tail.find_first_of(std::string(" \t\0", 3), i), tail.size());
        tavro::ModeParameters fields;
        tavro::read_mode_fields(tavro::full_mode_option(tail.substr(i + 3, end - (i + 3))).c_str(), fields);
        using F = tavro::ModeParameters;
        largest = std::max(largest, uint64_t{fields.words[F::kXsize]} * fields.words[F::kYsize]);
    }
    return largest;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // The pictures are the seed corpus's, found beside this file's folder in the checkout (the
    // program's directory is build-fuzz).
    const std::filesystem::path program = std::filesystem::absolute((*argv)[0]);
    const std::filesystem::path seeds = program.parent_path().parent_path() / "tests/fuzz/corpus/load_picture";
    (void)argc;
    const std::string gif = read_whole(seeds / "gif_4.gif"), pcx = read_whole(seeds / "pcx_1bit.pcx");
    if (gif.empty() || pcx.empty()) fail("the seed pictures are missing");
    folder_files() = {{"A.GIF", gif}, {"B.PCX", pcx}, {"SUB/C.GIF", gif}, {"L.LST", "a.gif\r\nb.pcx\r\n"}};
    std::filesystem::current_path(tavro_fuzz::scratch_folder("command"));
    if (std::getenv("TAVRO_FUZZ_STATS") != nullptr)
        std::atexit([] { std::fprintf(stderr, "command line: %lu runs closed by the user\n", KeyHost::closed_runs); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kPlanBytes) return 0;
    static const std::vector<std::string_view> profiles = pc::video::profile_names();
    const std::string profile(profiles[data[0] % profiles.size()]);
    size_t at = kPlanBytes;
    std::vector<uint8_t> keys;
    for (size_t i = 0; i < data[1] % 8u && at < size; ++i) keys.push_back(data[at++]);
    std::string tail(reinterpret_cast<const char*>(data + at), std::min(size - at, kLongestTail));
    // DOS ends the tail at its carriage return.
    tail = tail.substr(0, tail.find('\r'));
    // A looping slide show (/l) goes on until a user ends it, and one without a pause waits for
    // no key: it is shown once through instead (/k), so that every run ends by itself.
    for (size_t i = 0; i + 1 < tail.size(); ++i)
        if (option_at(tail, i) && (tail[i + 1] | 0x20) == 'l') tail[i + 1] = 'k';
    if (largest_declared_screen(tail) > kLargestScreen) return 0;

    make_folder();
    tavro_fuzz::InputMachine powered(pc::MachineConfig{.profile = profile});
    pc::Machine& machine = *powered;
    // TAVRO_FUZZ_CONSOLE=1 shows what the program printed, for looking at one input.
    static const bool show_console = std::getenv("TAVRO_FUZZ_CONSOLE") != nullptr;
    machine.dos().set_console_sink([](int, std::string_view text) {
        if (show_console) std::fwrite(text.data(), 1, text.size(), stderr);
    });
    KeyHost host(machine, keys);
    machine.set_host(&host);
    tavro::Program p(machine);
    try {
        tavro::program_entry(p, machine.dos().load_program(tail, tavro::ImageLayout::kImageParagraphs));
    } catch (const pc::ProgramTerminated& end) {
        if (end.exit_code != 0 && end.exit_code != 1 && end.exit_code != 255) fail("an exit code the program has not");
    }
    machine.set_host(nullptr);
    for (const FolderFile& f : folder_files())
        if (read_whole(f.name) != f.bytes) fail("a file of the folder changed");
    return 0;
}
