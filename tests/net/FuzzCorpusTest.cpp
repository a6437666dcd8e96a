// Replays the DNS reply fuzz seeds through the fuzz target's check, then deterministic
// mutations of them, so every test run covers what fuzzing covered.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "DnsReplyCheck.h"
#include "UrlCheck.h"
#include "common/FuzzReplay.h"

namespace {

typedef std::vector<unsigned char> Bytes;

} // namespace

TEST(FuzzCorpus, DnsReply)
{
    std::vector<Bytes> seeds = vmtest::loadFuzzDir(std::string(VELMORA_SOURCE_DIR) + "/fuzz/seeds/dnsreply");
    // The minimum count keeps a missing or emptied seed directory from passing unnoticed, and
    // keeps the modulo by seeds.size() below from dividing by zero.
    ASSERT_GE(seeds.size(), 6u);
    for (size_t i = 0; i < seeds.size(); ++i)
        ASSERT_TRUE(vmfuzz::checkDnsReply(seeds[i].data(), seeds[i].size())) << "seed " << i;
    // The generator has a fixed seed and a sequence set by the standard, so with the same seed
    // list a failing mutation number names the same bytes on every run.
    std::mt19937 rng(4321);
    for (int m = 0; m < 5000; ++m) {
        Bytes b = seeds[rng() % seeds.size()];
        int edits = 1 + (int)(rng() % 6);
        // Deletions can empty a short input; the loop then ends before the modulo by b.size(), and
        // the empty input is still checked.
        for (int k = 0; k < edits && !b.empty(); ++k) {
            size_t pos = rng() % b.size();
            // One edit flips a bit, overwrites a byte, deletes one or inserts one before pos, so
            // lengths and counts inside the reply stop matching its real size.
            switch (rng() % 4) {
            case 0: b[pos] ^= (unsigned char)(1u << (rng() % 8)); break;
            case 1: b[pos] = (unsigned char)rng(); break;
            case 2: b.erase(b.begin() + (long)pos); break;
            default: b.insert(b.begin() + (long)pos, (unsigned char)rng()); break;
            }
        }
        ASSERT_TRUE(vmfuzz::checkDnsReply(b.data(), b.size())) << "mutation " << m;
    }
}

TEST(FuzzCorpus, Url)
{
    std::vector<Bytes> seeds = vmtest::loadFuzzDir(std::string(VELMORA_SOURCE_DIR) + "/fuzz/seeds/url");
    ASSERT_GE(seeds.size(), 7u);
    for (size_t i = 0; i < seeds.size(); ++i)
        ASSERT_TRUE(vmfuzz::checkUrl(seeds[i].data(), seeds[i].size())) << "seed " << i;
    const char *alphabet = ":/?#@[]%.0123456789ahstpw";
    std::mt19937 rng(977);
    for (int m = 0; m < 5000; ++m) {
        Bytes b = seeds[rng() % seeds.size()];
        int edits = 1 + (int)(rng() % 5);
        for (int k = 0; k < edits && !b.empty(); ++k) {
            size_t pos = rng() % b.size();
            switch (rng() % 3) {
            // The 25 must equal the length of alphabet. Overwriting draws from URL delimiters,
            // digits and a few letters, while insertion below takes any byte value.
            case 0: b[pos] = (unsigned char)alphabet[rng() % 25]; break;
            case 1: b.erase(b.begin() + (long)pos); break;
            default: b.insert(b.begin() + (long)pos, (unsigned char)rng()); break;
            }
        }
        ASSERT_TRUE(vmfuzz::checkUrl(b.data(), b.size())) << "mutation " << m;
    }
}
