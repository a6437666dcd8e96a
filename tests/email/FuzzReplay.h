// Replays the seeds of a fuzz target (fuzz/seeds/<name>/), every prefix of the small ones and
// a fixed number of deterministic mutations through the target's entry point.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace vmtest {

// Gets a buffer and its length; replaySeeds expects 0 back for whole seeds and mutated ones.
typedef int (*FuzzEntry)(const uint8_t *, size_t);

inline std::vector<std::string> seedFiles(const std::string &name)
{
    std::string dir = std::string(VELMORA_SOURCE_DIR) + "/fuzz/seeds/" + name;
    std::vector<std::string> out;
    // A directory that cannot be opened gives an empty list, which the seed count check in
    // replaySeeds turns into a test failure.
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.')
                out.push_back(dir + "/" + e->d_name);
        closedir(d);
    }
    // readdir promises no order. Mutations pick seeds by index, so only a sorted list makes them
    // repeatable from run to run.
    std::sort(out.begin(), out.end());
    return out;
}

inline void replaySeeds(const char *name, FuzzEntry fn, int mutations)
{
    std::vector<std::string> seeds;
    for (const std::string &path : seedFiles(name)) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        seeds.push_back(ss.str());
    }
    // Also keeps the modulo by seeds.size() below from dividing by zero.
    ASSERT_GE(seeds.size(), 3u) << name;
    for (const std::string &s : seeds) {
        EXPECT_EQ(fn((const uint8_t *)s.data(), s.size()), 0);
        // Prefixes cost one call per length, so a 400-byte seed takes 400 calls (lengths 0 to
        // 399). Their result is ignored.
        if (s.size() <= 400)
            for (size_t n = 0; n < s.size(); ++n)
                fn((const uint8_t *)s.data(), n);
    }
    std::mt19937 rng(4321);
    for (int m = 0; m < mutations; ++m) {
        std::string b = seeds[rng() % seeds.size()];
        int edits = 1 + (int)(rng() % 6);
        // Erasing can empty the text; stopping then avoids a modulo by zero.
        for (int k = 0; k < edits && !b.empty(); ++k) {
            size_t pos = rng() % b.size();
            switch (rng() % 4) {
            case 0: b[pos] = (char)(b[pos] ^ (1u << (rng() % 8))); break;
            case 1: b[pos] = (char)rng(); break;
            case 2: b.erase(pos, 1); break;
            default: b.insert(pos, 1, "\"<>,=?@\\ \r\n;:"[rng() % 13]); break;
            }
        }
        EXPECT_EQ(fn((const uint8_t *)b.data(), b.size()), 0);
    }
}

} // namespace vmtest
