// Replays the seeds of the OpenSSH and PuTTY key-file fuzz targets (fuzz/seeds/opensshkeyv1/,
// fuzz/seeds/puttykey/) through their checks, then deterministic mutations of them, and checks
// that every seed loads with the password the targets use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SshKeyFileFuzzChecks.h"
#include "common/FuzzReplay.h"

TEST(SshKeyFileFuzzCorpus, OpenSshKeyV1)
{
    vmtest::replayFuzzSeeds("opensshkeyv1", sshkeyfilefuzz::checkOpenSshKeyV1, 100, 5151);
}

TEST(SshKeyFileFuzzCorpus, PuttyKey) { vmtest::replayFuzzSeeds("puttykey", sshkeyfilefuzz::checkPuttyKey, 100, 5252); }

TEST(SshKeyFileFuzzCorpus, EverySeedLoads)
{
    for (const char *target : {"opensshkeyv1", "puttykey"}) {
        const std::string root = std::string(VELMORA_SOURCE_DIR) + "/fuzz/seeds/" + target;
        const std::vector<std::vector<unsigned char>> seeds = vmtest::loadFuzzDir(root);
        EXPECT_GE(seeds.size(), 6u) << target;
        for (const std::vector<unsigned char> &b : seeds) {
            velmora::LogNull log;
            velmora::XString pw, comment;
            pw.appendUtf8("123456");
            velmora::_vmPublicKey key;
            if (std::string(target) == "puttykey") {
                velmora::XString text;
                text.appendUtf8(std::string(b.begin(), b.end()).c_str());
                EXPECT_TRUE(velmora::PuttyKeyFile::fromPuttyPrivateKey(text, pw, key, comment, log));
            } else {
                velmora::DataBuffer data;
                data.append(b.data(), (unsigned)b.size());
                EXPECT_TRUE(key.loadOpenSshKeyV1(data, pw, log));
            }
        }
    }
}
