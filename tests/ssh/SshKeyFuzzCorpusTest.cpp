// Replays the seeds of the RFC 4716 public key fuzz target (fuzz/seeds/rfc4716key/) through
// its check, then deterministic mutations of them, and checks that every seed loads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SshKeyFuzzChecks.h"
#include "common/FuzzReplay.h"

TEST(SshKeyFuzzCorpus, Rfc4716) { vmtest::replayFuzzSeeds("rfc4716key", sshkeyfuzz::checkRfc4716, 300, 4716); }

TEST(SshKeyFuzzCorpus, EverySeedLoads)
{
    const std::vector<std::vector<unsigned char>> seeds =
        vmtest::loadFuzzDir(std::string(VELMORA_SOURCE_DIR) + "/fuzz/seeds/rfc4716key");
    EXPECT_GE(seeds.size(), 6u);
    for (const std::vector<unsigned char> &b : seeds) {
        velmora::ClsSshKey *k = velmora::ClsSshKey::createNewCls();
        ASSERT_NE(k, nullptr);
        velmora::XString text;
        text.appendUtf8N((const char *)b.data(), (unsigned)b.size());
        EXPECT_TRUE(k->FromRfc4716PublicKey(text));
        k->deleteSelf();
    }
}
