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

TEST(KeyHolderFuzzCorpus, Format) { vmtest::replayFuzzSeeds("keyholderformat", keyholderfuzz::checkKeyHolderFormat, 150, 4343); }

TEST(KeyHolderFuzzCorpus, EveryFormatSeedLoads)
{
    const std::string root = std::string(VELMORA_SOURCE_DIR) + "/fuzz/seeds/keyholderformat";
    const std::vector<std::vector<unsigned char>> seeds = vmtest::loadFuzzDir(root);
    EXPECT_GE(seeds.size(), 10u);
    for (const std::vector<unsigned char> &b : seeds) {
        velmora::LogNull log;
        velmora::DataBuffer data;
        data.append(b.data(), (unsigned)b.size());
        velmora::XString pw;
        pw.appendUtf8("123456");
        // A PEM of private keys only yields a private key.
        const bool priv = std::string(b.begin(), b.end()).find("PRIVATE") != std::string::npos;
        velmora::_vmPublicKey key;
        EXPECT_TRUE(key.loadAnyOptionalPw(priv, data, pw, log)) << std::string(b.begin(), b.end()).substr(0, 60);
    }
}
