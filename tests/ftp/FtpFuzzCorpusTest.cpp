// Replays the FTP fuzz seeds through their fuzz targets' checks, then deterministic mutations
// of them, so every test run covers what fuzzing covered.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "FtpFuzzChecks.h"
#include "FtpListingFuzzChecks.h"
#include "common/FuzzReplay.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// Runs the unchanged seeds first, so a failure there is not mistaken for a mutation's. The ASSERT
// macros return from the function on failure, which is why it is void.
void replay(const char *name, bool (*check)(const unsigned char *, size_t))
{
    std::vector<Bytes> seeds = vmtest::loadFuzzDir(std::string(VELMORA_SOURCE_DIR) + "/fuzz/seeds/" + name);
    // Catches a missing or empty seed directory, which would otherwise pass without testing
    // anything, and keeps the modulo below from dividing by zero.
    ASSERT_GE(seeds.size(), 3u);
    for (size_t i = 0; i < seeds.size(); ++i)
        ASSERT_TRUE(check(seeds[i].data(), seeds[i].size())) << "seed " << i;
    // The fixed seed makes mutation m the same in each run, so the number in a failure message is
    // enough to find the input again.
    std::mt19937 rng(9127);
    for (int m = 0; m < 5000; ++m) {
        Bytes b = seeds[rng() % seeds.size()];
        int edits = 1 + (int)(rng() % 6);
        // Erasing can empty the buffer, so this is tested before the modulo by its size.
        for (int k = 0; k < edits && !b.empty(); ++k) {
            size_t pos = rng() % b.size();
            switch (rng() % 4) {
            case 0: b[pos] ^= (unsigned char)(1u << (rng() % 8)); break;
            case 1: b[pos] = (unsigned char)rng(); break;
            case 2: b.erase(b.begin() + (long)pos); break;
            default: b.insert(b.begin() + (long)pos, (unsigned char)rng()); break;
            }
        }
        ASSERT_TRUE(check(b.data(), b.size())) << "mutation " << m;
    }
}

} // namespace

TEST(FtpFuzzCorpus, Replies) { replay("ftpreply", vmfuzz::checkFtpReply); }
TEST(FtpFuzzCorpus, Listings) { replay("ftplisting", vmfuzz::checkFtpListing); }
