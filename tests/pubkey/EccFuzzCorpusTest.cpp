// Replays the seeds of the EC fuzz targets (fuzz/seeds/ecc*/) through the targets' checks,
// then deterministic mutations of them, and checks that every key seed loads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EccFuzzChecks.h"
#include "common/FuzzReplay.h"

namespace {

void replay(const char *target, vmtest::FuzzCheckFn fn, int mutations) { vmtest::replayFuzzSeeds(target, fn, mutations, 9876); }

} // namespace

TEST(EccFuzzCorpus, KeyDer) { replay("ecckey", eccfuzz::checkEccDer, 200); }
TEST(EccFuzzCorpus, KeyText) { replay("ecctext", eccfuzz::checkEccText, 200); }
TEST(EccFuzzCorpus, Points) { replay("eccpoint", eccfuzz::checkEccPoint, 200); }
TEST(EccFuzzCorpus, Signatures) { replay("eccsig", eccfuzz::checkEccSig, 300); }

TEST(EccFuzzCorpus, EverySeedKeyLoads)
{
    const std::string root = std::string(VELMORA_SOURCE_DIR) + "/fuzz/seeds/";
    for (const std::vector<unsigned char> &b : vmtest::loadFuzzDir(root + "ecckey")) {
        velmora::LogNull log;
        velmora::DataBuffer der;
        der.append(b.data(), (unsigned)b.size());
        velmora::_vmEccKey key;
        EXPECT_TRUE(key.loadEccDer(der, log));
    }
    for (const std::vector<unsigned char> &b : vmtest::loadFuzzDir(root + "ecctext")) {
        velmora::LogNull log;
        velmora::_vmEccKey key;
        bool ok = false;
        if (b[0] == '<') {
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
        EXPECT_TRUE(ok) << std::string(b.begin(), b.end());
    }
}
