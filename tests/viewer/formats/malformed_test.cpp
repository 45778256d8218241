// Every damaged file kept under tests/data/<format>/malformed/ (inputs that once broke a reader,
// and the bounds the readers must keep): each loads or fails as expected.txt says, and leaves
// memory exactly as it found it once the picture is freed.
#include <dirent.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "reader_support.h"

namespace tavro::test {
namespace {

TEST(MalformedFiles, LoadOrFailCleanly) {
    const std::string data = source_dir() + "/tests/data";
    unsigned files = 0;
    for (const char* format : {"gif", "pcx", "pic", "bsave", "clp"}) {
        const std::string dir = data + "/" + format + "/malformed";
        std::map<std::string, int> expected;  // name -> load_error; files without a line must not crash
        {
            const Bytes text = read_host_file(dir + "/expected.txt");
            std::istringstream lines(std::string(text.begin(), text.end()));
            std::string line;
            while (std::getline(lines, line)) {
                std::istringstream fields(line);
                std::string name;
                int error = -1;
                if (fields >> name >> error) expected[name] = error;
            }
        }
        std::vector<std::string> names;
        if (DIR* d = opendir(dir.c_str())) {
            while (dirent* e = readdir(d)) {
                const std::string n = e->d_name;
                if (n != "." && n != ".." && n != "expected.txt") names.push_back(n);
            }
            closedir(d);
        }
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            SCOPED_TRACE(std::string(format) + "/" + name);
            ++files;
            ReaderWorld w;
            const uint16_t far_before = w.far_free_now();
            const uint16_t near_before = local_memory_free(w.p);
            uint16_t pic = w.load_path(dir + "/" + name);
            EXPECT_EQ(pic == 0, w.p.load.load_error != 0);
            const auto e = expected.find(name);
            if (e != expected.end()) {
                EXPECT_EQ(int{w.p.load.load_error}, e->second);
            }
            picture_free(w.p, pic);
            EXPECT_EQ(w.far_free_now(), far_before);
            EXPECT_EQ(local_memory_free(w.p), near_before);
        }
    }
    EXPECT_GT(files, 0u);
}

}  // namespace
}  // namespace tavro::test
