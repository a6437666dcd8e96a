// Replays the seeds of the legacy-codec fuzz targets (fuzz/seeds/{lzma,implode,unshrink,ppmd})
// through the targets' checks, then deterministic mutations of them.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "CompressTestUtil.h"
#include "LegacyFuzzChecks.h"
#include "common/FuzzReplay.h"

using namespace vmtest;

namespace {

// Shared signature of the checks in LegacyFuzzChecks.h; true means the property held, not that the
// input decoded, so damaged data may fail to decode and still pass.
typedef bool (*LegacyCheckFn)(const uint8_t *, size_t);

std::vector<Bytes> loadSeeds(const std::string &target)
{
    return loadFuzzDir(std::string(VELMORA_SOURCE_DIR) + "/fuzz/seeds/" + target);
}

} // namespace

TEST(LegacyFuzzReplay, SeedsAndMutations)
{
    struct Target {
        const char *name;
        LegacyCheckFn fn;
        int mutations;
    } targets[] = {{"lzma", vmlegacyfuzz::checkLzma, 150},
                   {"implode", vmlegacyfuzz::checkImplode, 100},
                   {"unshrink", vmlegacyfuzz::checkUnshrink, 150},
                   {"ppmd", vmlegacyfuzz::checkPpmd, 40}};
    for (const Target &t : targets) {
        std::vector<Bytes> seeds = loadSeeds(t.name);
        // Stops the whole test, later targets included; with no seeds, the modulo by seeds.size()
        // below would divide by zero.
        ASSERT_FALSE(seeds.empty()) << t.name;
        // Reseeded for each target, so changing one target's mutation count leaves the inputs of
        // the others unchanged.
        std::mt19937 rng(1234);
        for (const Bytes &s : seeds)
            EXPECT_TRUE(t.fn(s.data(), s.size())) << t.name;
        for (int i = 0; i < t.mutations; ++i) {
            // A copy, so mutations do not build up in the seed.
            Bytes m = seeds[rng() % seeds.size()];
            switch (rng() % 3) {
            case 0:
                // The + 1 allows every length from 0 to the full size, and keeps the divisor
                // nonzero for an empty seed.
                m.resize(rng() % (m.size() + 1));
                break;
            case 1:
                // Flips may hit the same bit twice and cancel out.
                for (int k = 0; k < 4 && !m.empty(); ++k)
                    m[rng() % m.size()] ^= (unsigned char)(1u << (rng() % 8));
                break;
            default:
                if (!m.empty())
                    m[rng() % m.size()] = (unsigned char)rng();
                break;
            }
            EXPECT_TRUE(t.fn(m.data(), m.size())) << t.name << " mutation " << i;
        }
    }
}
