// The host boundary's property (tests/fuzz/host_boundary.h) over a few hundred seeded random
// folders, command words and keys: only what the user named changes, only when asked, nothing
// is lost and nothing is left behind. The fuzz target fuzz_host_boundary searches further.
#include <stdlib.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fuzz/host_boundary.h"

namespace {

TEST(HostBoundary, OnlyTheNamedFileChangesAndNothingIsLost) {
    // On a memory file system where there is one: the runs flush every file they write.
    char shm[] = "/dev/shm/tavro-boundary-XXXXXX";
    char tmp[] = "/tmp/tavro-boundary-XXXXXX";
    char* pattern = access("/dev/shm", W_OK) == 0 ? shm : tmp;
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string scratch = pattern;
    constexpr unsigned kSeeds = 300;
    unsigned failed = 0;
    for (unsigned seed = 1; seed <= kSeeds; ++seed) {
        std::mt19937 random(seed);
        std::vector<uint8_t> plan(48);
        for (uint8_t& b : plan) b = static_cast<uint8_t>(random());
        const std::string broken = tavro_fuzz::check_host_boundary(plan.data(), plan.size(), scratch);
        if (!broken.empty() && ++failed <= 10) ADD_FAILURE() << "seed " << seed << ": " << broken;
    }
    EXPECT_EQ(failed, 0u) << "of " << kSeeds << " seeds";
    const std::string command = "rm -rf '" + scratch + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace
