// A fresh host directory for a test, made the current directory while the test runs.
#pragma once
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

class HostDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        char here[PATH_MAX];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        saved_cwd_ = here;
        // mkdtemp replaces the XXXXXX in this writable array with a unique suffix and creates the
        // directory; chdir then makes every relative name a test uses land inside it.
        char pattern[] = "/tmp/tavro-dos-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }
    void TearDown() override {
        // Leaves the temporary directory before removing it; if the saved directory cannot be
        // re-entered, nothing is removed.
        if (chdir(saved_cwd_.c_str()) != 0) return;
        const std::string command = "rm -rf '" + dir_ + "'";
        if (std::system(command.c_str()) != 0) ADD_FAILURE() << "cannot remove " << dir_;
    }

    // Binary mode writes content byte for byte, so names and contents holding newlines or high
    // bytes reach the file unchanged.
    static void make_file(const std::string& name, const std::string& content) {
        FILE* f = std::fopen(name.c_str(), "wb");
        ASSERT_NE(f, nullptr) << name;
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
    }
    static std::string file_content(const std::string& name) {
        FILE* f = std::fopen(name.c_str(), "rb");
        // Returns "<missing>" rather than "", so a test can tell an absent file from an empty one.
        if (!f) return "<missing>";
        std::string out;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        std::fclose(f);
        return out;
    }

    std::string dir_;
    std::string saved_cwd_;
};
