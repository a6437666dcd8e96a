// Replays the fuzz target's seeds (and the corpus documents) through the fuzz target's own
// checks, so that its oracle runs in every test run.
#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../../fuzz/json_fuzz.cpp"

namespace {

std::vector<std::string> filesIn(const std::string &dir)
{
    std::vector<std::string> out;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            if (e->d_name[0] != '.')
                out.push_back(dir + "/" + e->d_name);
        }
        closedir(d);
    }
    return out;
}

} // namespace

TEST(JsonFuzzReplay, SeedsAndCorpusPassTheFuzzChecks)
{
    std::vector<std::string> files = filesIn(std::string(VELMORA_SOURCE_DIR) + "/fuzz/seeds/json");
    for (const std::string &f : filesIn(std::string(VELMORA_TEST_DATA_DIR) + "/corpus"))
        files.push_back(f);
    ASSERT_GE(files.size(), 5u);
    for (const std::string &path : files) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        std::string data = ss.str();
        EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(data.data()), data.size()), 0) << path;
        // Every prefix of the small ones as well.
        if (data.size() <= 400) {
            for (size_t n = 0; n < data.size(); n++)
                LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(data.data()), n);
        }
    }
}
