// Replays the value handles' fuzz seeds, and every prefix of each, through the fuzz target's
// own checks, so that its oracle runs in every test run.
#include <gtest/gtest.h>

#include <dirent.h>

#include <string>
#include <vector>

#include "../../fuzz/values_fuzz.cpp"
#include "common/TestFiles.h"

TEST(ValuesFuzzReplay, SeedsPassTheFuzzChecks)
{
    std::string dir = std::string(VELMORA_SOURCE_DIR) + "/fuzz/seeds/values";
    std::vector<std::string> files;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            if (e->d_name[0] != '.')
                files.push_back(dir + "/" + e->d_name);
        }
        closedir(d);
    }
    ASSERT_GE(files.size(), 5u);
    for (const std::string &path : files) {
        std::string data = testcommon::readFile(path);
        ASSERT_FALSE(data.empty()) << path;
        for (size_t n = 0; n <= data.size(); ++n)
            EXPECT_EQ(0, LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(data.data()), n)) << path;
    }
}
