// Replay of fuzz seeds in the ordinary tests: the seeds of fuzz/seeds/<target>/ and the saved
// findings of <test data dir>/fuzz/<target>/ go through the fuzz target's check, then a fixed
// number of deterministic mutations of the seeds (bit flips, byte changes, deletions and
// insertions), so every test run covers what fuzzing covered.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace vmtest {

typedef bool (*FuzzCheckFn)(const unsigned char *, size_t);

// The files of a directory in name order (an absent directory gives none).
inline std::vector<std::vector<unsigned char>> loadFuzzDir(const std::string &dir)
{
    std::vector<std::vector<unsigned char>> out;
    DIR *d = opendir(dir.c_str());
    if (!d)
        return out;
    std::vector<std::string> names;
    while (dirent *e = readdir(d))
        if (e->d_name[0] != '.')
            names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string &n : names) {
        FILE *f = fopen((dir + "/" + n).c_str(), "rb");
        if (!f)
            continue;
        std::vector<unsigned char> b;
        unsigned char buf[65536];
        size_t k;
        while ((k = fread(buf, 1, sizeof(buf), f)) > 0)
            b.insert(b.end(), buf, buf + k);
        fclose(f);
        out.push_back(b);
    }
    return out;
}

inline void replayFuzzSeeds(const char *target, FuzzCheckFn fn, int mutations, unsigned rngSeed)
{
    std::vector<std::vector<unsigned char>> seeds =
        loadFuzzDir(std::string(VELMORA_SOURCE_DIR) + "/fuzz/seeds/" + target);
    std::vector<std::vector<unsigned char>> found = loadFuzzDir(std::string(VELMORA_TEST_DATA_DIR) + "/fuzz/" + target);
    ASSERT_FALSE(seeds.empty()) << target;
    for (size_t i = 0; i < seeds.size(); ++i)
        ASSERT_TRUE(fn(seeds[i].data(), seeds[i].size())) << target << " seed " << i;
    for (size_t i = 0; i < found.size(); ++i)
        ASSERT_TRUE(fn(found[i].data(), found[i].size())) << target << " finding " << i;
    std::mt19937 rng(rngSeed);
    for (int m = 0; m < mutations; ++m) {
        std::vector<unsigned char> b = seeds[rng() % seeds.size()];
        int edits = 1 + (int)(rng() % 6);
        for (int k = 0; k < edits && !b.empty(); ++k) {
            size_t pos = rng() % b.size();
            switch (rng() % 4) {
            case 0:
                b[pos] ^= (unsigned char)(1u << (rng() % 8));
                break;
            case 1:
                b[pos] = (unsigned char)rng();
                break;
            case 2:
                b.erase(b.begin() + (long)pos);
                break;
            default:
                b.insert(b.begin() + (long)pos, (unsigned char)rng());
                break;
            }
        }
        ASSERT_TRUE(fn(b.data(), b.size())) << target << " mutation " << m;
    }
}

} // namespace vmtest
