// Replays the seeds of the DSA fuzz targets (fuzz/seeds/dsa*/) and saved findings through the
// targets' checks, then deterministic mutations of them; every key seed loads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DsaFuzzChecks.h"
#include "common/FuzzReplay.h"

TEST(DsaFuzzCorpus, KeyDer) { vmtest::replayFuzzSeeds("dsakey", dsafuzz::checkDsaDer, 300, 1863); }
TEST(DsaFuzzCorpus, Signatures) { vmtest::replayFuzzSeeds("dsasig", dsafuzz::checkDsaSig, 600, 4253); }

TEST(DsaFuzzCorpus, EverySeedKeyLoads)
{
    for (const std::vector<unsigned char> &b : vmtest::loadFuzzDir(std::string(VELMORA_SOURCE_DIR) + "/fuzz/seeds/dsakey")) {
        velmora::LogNull log;
        velmora::DataBuffer der;
        der.append(b.data(), (unsigned)b.size());
        velmora::dsa_key k;
        EXPECT_TRUE(k.loadDsaDer(der, log));
    }
}
