// Replays the seeds of the RSA fuzz targets (fuzz/seeds/rsa*/) and saved findings through the
// targets' checks, then deterministic mutations of them, and checks that every seed key loads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RsaFuzzChecks.h"
#include "common/FuzzReplay.h"

namespace {

std::vector<std::vector<unsigned char>> loadSeeds(const std::string &target)
{
    return vmtest::loadFuzzDir(std::string(VELMORA_SOURCE_DIR) + "/fuzz/seeds/" + target);
}

void replay(const char *target, vmtest::FuzzCheckFn fn, int mutations) { vmtest::replayFuzzSeeds(target, fn, mutations, 4321); }

} // namespace

TEST(RsaFuzzCorpus, KeyDer) { replay("rsakey", rsafuzz::checkRsaDer, 400); }
TEST(RsaFuzzCorpus, KeyXml) { replay("rsaxml", rsafuzz::checkRsaXml, 400); }
TEST(RsaFuzzCorpus, KeyJwk) { replay("rsajwk", rsafuzz::checkRsaJwk, 400); }
TEST(RsaFuzzCorpus, Verifiers) { replay("rsaverify", rsafuzz::checkRsaVerify, 400); }

TEST(RsaFuzzCorpus, EverySeedKeyLoads)
{
    for (const char *target : {"rsakey", "rsaxml", "rsajwk"}) {
        for (const std::vector<unsigned char> &b : loadSeeds(target)) {
            velmora::LogNull log;
            velmora::rsa_key key;
            bool ok = false;
            if (std::string(target) == "rsakey") {
                velmora::DataBuffer der;
                der.append(b.data(), (unsigned)b.size());
                ok = key.loadRsaDer(der, log);
            } else if (std::string(target) == "rsaxml") {
                velmora::StringBuffer t;
                t.appendN((const char *)b.data(), (unsigned)b.size());
                velmora::ClsXml *x = velmora::ClsXml::createNewCls();
                ok = x->loadXml(t, true, log) && key.loadAnyXml(*x, log);
                x->deleteSelf();
            } else {
                velmora::ClsJsonObject *j = velmora::ClsJsonObject::createNewCls();
                ok = j->load((const char *)b.data(), (unsigned)b.size(), log) && key.loadAnyJwk(*j, log);
                j->deleteSelf();
            }
            EXPECT_TRUE(ok) << target;
        }
    }
}
