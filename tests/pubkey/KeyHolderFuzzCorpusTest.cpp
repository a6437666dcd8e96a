// Replays the seeds of the key-holder fuzz target (fuzz/seeds/keyholderder/) through its
// checks, then deterministic mutations of them, and checks that every seed loads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KeyHolderFuzzChecks.h"
#include "common/FuzzReplay.h"

TEST(KeyHolderFuzzCorpus, Der) { vmtest::replayFuzzSeeds("keyholderder", keyholderfuzz::checkKeyHolderDer, 300, 4242); }

TEST(KeyHolderFuzzCorpus, EverySeedLoads)
{
    const std::string root = std::string(VELMORA_SOURCE_DIR) + "/fuzz/seeds/keyholderder";
    const std::vector<std::vector<unsigned char>> seeds = vmtest::loadFuzzDir(root);
    EXPECT_GE(seeds.size(), 10u);
    for (const std::vector<unsigned char> &b : seeds) {
        velmora::LogNull log;
        velmora::DataBuffer der;
        der.append(b.data(), (unsigned)b.size());
        velmora::_vmPublicKey key;
        EXPECT_TRUE(key.loadAnyDer(der, log));
    }
}
