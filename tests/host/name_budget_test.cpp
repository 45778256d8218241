// The names the launcher hands over at once are what the real program holds on each machine:
// with that many it still shows the first picture in the machine's tallest mode, shows the test
// pattern and writes the picture; a few more and it does not. Measured by running the program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "viewer/formats/gif_builder.h"
#include "viewer/control/picker.h"
#include "viewer/name_budget.h"
#include "host/output/collection.h"
#include "host/launcher.h"
#include "pc/profiles.h"
#include "viewer/program.h"
#include "viewer/control/startup.h"

namespace {

namespace fs = std::filesystem;

struct Launched {
    int code = 0;
    std::string output;  // standard output and error
};

// Runs the launcher in this process, its standard output and error caught in a file.
Launched launch(const std::vector<std::string>& args) {
    host::ProgramImage image;
    image.image_paragraphs = tavro::ImageLayout::kImageParagraphs;
    image.entry = [](pc::Machine& machine, uint16_t psp) {
        tavro::Program program(machine);
        tavro::program_entry(program, psp);
    };
    image.word_store_bytes = SIZE_MAX / 2;  // everything in one go: the program decides
    std::vector<std::string> storage = {"tavro", "--display=none", "--no-trash"};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : storage) argv.push_back(s.data());
    std::fflush(nullptr);
    const int out = ::dup(1), err = ::dup(2);
    char path[] = "/tmp/tavro-budget-out-XXXXXX";
    const int caught = ::mkstemp(path);
    ::dup2(caught, 1);
    ::dup2(caught, 2);
    Launched result;
    result.code = host::run(static_cast<int>(argv.size()), argv.data(), image);
    std::fflush(nullptr);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::close(out);
    ::close(err);
    ::close(caught);
    std::ifstream in(path, std::ios::binary);
    result.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    ::unlink(path);
    return result;
}

class Budget : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tavro-budget-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        old_ = fs::current_path();
        fs::current_path(dir_);
        // The first picture: 256 colours, so that the palette records are the largest there are.
        tavro::test::GifFile gif;
        gif.width = 8;
        gif.height = 8;
        gif.global_table = tavro::test::ramp_table(256);
        gif.data = tavro::test::sub_blocks(tavro::test::lzw_roots(tavro::test::Bytes(64, 7), 8));
        const tavro::test::Bytes bytes = gif.bytes();
        std::ofstream(dir_ + "/first.gif", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                                   static_cast<std::streamsize>(bytes.size()));
    }
    void TearDown() override {
        fs::current_path(old_);
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // The tallest mode of the machine the program can enter: a /v letter, tallest first.
    std::string tallest_mode(const std::string& machine) {
        for (const char* letter : {"x", "v", "u", "t", "q", "p", "w", "s", "o", "m", "r", "k", "e", "f", "g", "i", "h",
                                   "n", "a", "b", "c", "d", "j", "l"}) {
            if (launch({"--machine=" + machine, "--keys=esc", std::string("/v:") + letter, "first.gif"}).code == 0)
                return letter;
        }
        return "";  // a machine with no picture mode at all (MDA): the program says so instead
    }

    // Does the program, given `count` names of `length` characters after the first picture,
    // show it, its test pattern and write it, in mode `mode` (or say it cannot, without a mode)?
    bool holds(const std::string& machine, const std::string& mode, size_t count, size_t length) {
        std::vector<std::string> args = {"--machine=" + machine, "--keys=backspace esc w enter esc",
                                         "/v:" + (mode.empty() ? std::string("l") : mode), "first.gif"};
        for (size_t i = 0; i < count; ++i) {
            std::string name = std::to_string(i);
            args.push_back(std::string(length - name.size(), 'n') + name);
        }
        const Launched run = launch(args);
        const bool short_of_memory = run.output.find("overflow") != std::string::npos ||
                                     run.output.find("TO MANY") != std::string::npos;
        const bool said_mode = run.output.find("required") != std::string::npos;
        return !short_of_memory && (mode.empty() ? said_mode : run.code == 0);
    }

    // How many names of `length` characters the launcher hands over after the first picture.
    static size_t handed_over(const std::string& mode, size_t length, const host::BatchLimits& limits) {
        std::vector<host::NameItem> names(1);
        names[0].word = "first.gif";
        host::NameItem name;
        name.word = std::string(length, 'n');
        names.resize(8000, name);
        return host::batch_end({"/v:" + (mode.empty() ? std::string("l") : mode)}, names, 0, limits) - 1;
    }

    std::string dir_;
    fs::path old_;
};

// The picker hands a large choice to viewing in batches no larger than any machine holds.
static_assert(tavro::kPickerBatchBytes + 400 <= *std::min_element(std::begin(tavro::kNameBudgets), std::end(tavro::kNameBudgets)),
              "a picker batch must leave room for the options of a command line on every machine");

TEST_F(Budget, EachMachineHoldsWhatTheLauncherHandsOverAndLittleMore) {
    // Allowed short of the real figure: room for a command tail longer than this test's, and the
    // heap's rounding of each block to even sizes; a few names' worth at most.
    constexpr size_t kSlack = 160;
    const bool print = std::getenv("TAVRO_PRINT_BUDGETS") != nullptr;
    for (std::string_view name : pc::video::profile_names()) {
        const std::string machine(name);
        const std::string mode = tallest_mode(machine);
        host::BatchLimits limits;
        limits.store_bytes = host::ProgramImage{}.word_store_bytes;
        limits.view_bytes = tavro::name_bytes_for(machine);
        host::BatchLimits more = limits;
        more.store_bytes += kSlack;
        more.view_bytes += kSlack;
        for (const size_t length : {9, 40}) {
            if (print) {
                size_t low = 0, high = 6000;
                while (low + 1 < high) {
                    const size_t mid = (low + high) / 2;
                    (holds(machine, mode, mid, length) ? low : high) = mid;
                }
                std::printf("%-16s /v:%s holds %zu names of %zu (%zu bytes as word_cost counts them)\n",
                            machine.c_str(), mode.c_str(), low, length,
                            low * host::word_cost(std::string(length, 'n')) + host::word_cost("c") +
                                host::word_cost("/v:x") + host::word_cost("first.gif"));
            }
            const size_t fits = handed_over(mode, length, limits);
            EXPECT_TRUE(holds(machine, mode, fits, length)) << machine << ": " << fits << " names of " << length;
            const size_t too_many = handed_over(mode, length, more) + 1;
            EXPECT_FALSE(holds(machine, mode, too_many, length))
                << machine << ": " << too_many << " names of " << length << " fit too (the launcher hands over too few)";
        }
    }
}

}  // namespace
