// A fresh emulated PC with the program loaded and its memory arranged as start-up leaves it,
// without running main; plus helpers to catch the program's ends and to work in a scratch
// directory (DOS's current directory is the host's).
#pragma once
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

#include "viewer/program.h"
#include "viewer/control/startup.h"
#include "pc/dos/dos.h"
#include "pc/machine.h"
#include "viewer/runtime/near_heap.h"
#include "viewer/runtime/segments.h"

namespace tavro_test {

// How a piece of program code ended: by returning, or through DOS 4Ch with an exit code.
struct Ending {
    bool terminated = false;
    int exit_code = -1;
};

class ProgramFixture {
public:
    explicit ProgramFixture(const std::string& command_tail = "", const pc::MachineConfig& config = {})
        : machine(config), program(machine) {
        machine.dos().set_console_sink([this](int stream, std::string_view text) {
            (stream == 2 ? errors : output).append(text);
        });
        psp = machine.dos().load_program(command_tail, tavro::ImageLayout::kImageParagraphs);
        tail = tavro::arrange_memory(program, psp);
    }
    ProgramFixture(const ProgramFixture&) = delete;
    ProgramFixture& operator=(const ProgramFixture&) = delete;

    // Runs `body`; an end through DOS 4Ch is caught and reported.
    Ending run(const std::function<void()>& body) {
        Ending ending;
        try {
            body();
        } catch (const pc::ProgramTerminated& t) {
            ending.terminated = true;
            ending.exit_code = t.exit_code;
        }
        machine.dos().flush_console();
        return ending;
    }

    // Near string helpers for building arguments in the data segment.
    uint16_t near_text(const std::string& text) {
        const uint16_t at = scratch_;
        tavro::store_string(program, at, text);
        scratch_ = static_cast<uint16_t>(scratch_ + text.size() + 1);
        return at;
    }
    std::string near_string(uint16_t at) { return tavro::near_string(program, at); }

    pc::Machine machine;
    tavro::Program program;
    uint16_t psp = 0;
    uint16_t tail = 0;        // near address of the command tail copy, 0 when memory was short
    std::string output;       // standard output as the host sees it (CR LF shown as LF)
    std::string errors;

private:
    // Texts for tests go to the initialised data's free room above the fixed areas.
    uint16_t scratch_ = 0x0C00;
};

// A fresh directory that is the current directory for the test's lifetime.
class ScratchDirectory {
public:
    ScratchDirectory() : previous_(std::filesystem::current_path()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "tavro-test-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
        std::filesystem::current_path(path_);
    }
    ~ScratchDirectory() {
        std::filesystem::current_path(previous_);
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }

    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(path_ / name, std::ios::binary) << bytes;
    }
    // Reads a file by its name in any case (DOS names are case-blind); "" when missing.
    std::string read(const std::string& name) const {
        std::filesystem::path found = path_ / name;
        for (const auto& entry : std::filesystem::directory_iterator(path_)) {
            if (same_letters(entry.path().filename().string(), name)) found = entry.path();
        }
        std::ifstream in(found, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    static bool same_letters(const std::string& a, const std::string& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i) {
            if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
        }
        return true;
    }

    std::filesystem::path previous_;
    std::filesystem::path path_;
};

}  // namespace tavro_test
