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

// The inputs saved from fuzzing (fuzz/crashes/rfc4716key/): a DER RSA key with a 30-bit
// modulus, found in binary text by the any-text loader, is refused as the blob reader refuses
// it, so that no key is taken whose own RFC 4716 text does not read back.
TEST(SshKeyFuzzCorpus, SavedReproducers)
{
    const std::vector<std::vector<unsigned char>> found =
        vmtest::loadFuzzDir(std::string(VELMORA_SOURCE_DIR) + "/fuzz/crashes/rfc4716key");
    ASSERT_GE(found.size(), 1u);
    for (const std::vector<unsigned char> &b : found) {
        EXPECT_TRUE(sshkeyfuzz::checkRfc4716(b.data(), b.size()));
        velmora::ClsSshKey *k = velmora::ClsSshKey::createNewCls();
        ASSERT_NE(k, nullptr);
        velmora::XString text;
        text.appendUtf8N((const char *)b.data(), (unsigned)b.size());
        EXPECT_FALSE(k->FromRfc4716PublicKey(text));
        EXPECT_FALSE(k->hasPublicKeyLoaded());
        k->deleteSelf();
    }
}
