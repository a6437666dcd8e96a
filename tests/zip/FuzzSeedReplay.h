// Replays the seeds of one fuzz target (fuzz/seeds/<name>/) through its check, then
// deterministic mutations of them (flipped bytes, truncations, 0xFF runs), so every test run
// covers what fuzzing covers.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "ZipTestUtil.h"

namespace ziptest {

// A directory that cannot be opened yields an empty list, not an error; the caller's minimum count
// turns that into a test failure.
inline std::vector<Bytes> loadFuzzSeeds(const char *name)
{
    std::string dir = std::string(VELMORA_SOURCE_DIR) + "/fuzz/seeds/" + name;
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.')
                names.push_back(e->d_name);
        closedir(d);
    }
    // readdir gives no fixed order, and both the seed number in failure messages and the random
    // mutations depend on it.
    std::sort(names.begin(), names.end());
    std::vector<Bytes> out;
    for (const std::string &n : names) {
        Bytes b;
        // Empty files are dropped because the mutations take a remainder by the seed's size.
        if (readFile(dir + "/" + n, b) && !b.empty())
            out.push_back(b);
    }
    return out;
}

template <class Check>
void replayFuzzSeeds(const char *name, size_t minSeeds, int mutations, Check check)
{
    std::vector<Bytes> seeds = loadFuzzSeeds(name);
    ASSERT_GE(seeds.size(), minSeeds) << name;
    // One fixed-seed generator runs through all seeds, so adding a seed file changes the mutations
    // of those sorted after it.
    std::mt19937 rng(12345);
    for (size_t s = 0; s < seeds.size(); ++s) {
        const Bytes &seed = seeds[s];
        ASSERT_TRUE(check(seed.data(), seed.size())) << "seed " << s;
        for (int m = 0; m < mutations; ++m) {
            Bytes b = seed;
            switch (m % 3) {
            case 0:
                // The XOR value is 1 to 255, never 0, so each step alters its byte.
                for (int k = 0; k < 4; ++k)
                    b[rng() % b.size()] ^= (unsigned char)(1 + rng() % 255);
                break;
            case 1:
                // Keeps 1 to size bytes, so the input never becomes empty.
                b.resize(rng() % b.size() + 1);
                break;
            default: {
                size_t at = rng() % b.size();
                // The run is cut at the end: with 10 bytes and at = 8, only bytes 8 and 9 change.
                for (size_t k = at; k < b.size() && k < at + 4; ++k)
                    b[k] = 0xFF;
                break;
            }
            }
            ASSERT_TRUE(check(b.data(), b.size())) << "seed " << s << " mutation " << m;
        }
    }
}

} // namespace ziptest
