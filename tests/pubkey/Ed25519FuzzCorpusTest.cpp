// Replays the seeds of the Ed25519 fuzz targets (fuzz/seeds/ed25519*/) and saved findings
// through the targets' checks, then deterministic mutations of them; every key seed loads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Ed25519FuzzChecks.h"
#include "common/FuzzReplay.h"

TEST(Ed25519FuzzCorpus, KeyReaders) { vmtest::replayFuzzSeeds("ed25519key", edfuzz::checkEd25519Key, 600, 2519); }
TEST(Ed25519FuzzCorpus, Verify) { vmtest::replayFuzzSeeds("ed25519verify", edfuzz::checkEd25519Verify, 300, 8032); }

TEST(Ed25519FuzzCorpus, EverySeedKeyLoads)
{
    for (const std::vector<unsigned char> &b :
         vmtest::loadFuzzDir(std::string(VELMORA_SOURCE_DIR) + "/fuzz/seeds/ed25519key")) {
        ASSERT_FALSE(b.empty());
        velmora::LogNull log;
        velmora::_vmEd25519 k;
        bool ok;
        const char *text = (const char *)b.data() + 1;
        const unsigned n = (unsigned)b.size() - 1;
        if (b[0] == 1) {
            velmora::StringBuffer t;
            t.appendN(text, n);
            velmora::ClsXml *x = velmora::ClsXml::createNewCls();
            ok = x->loadXml(t, true, log) && k.loadEd25519Xml(*x, log);
            x->deleteSelf();
        } else if (b[0] == 2) {
            velmora::ClsJsonObject *j = velmora::ClsJsonObject::createNewCls();
            ok = j->load(text, n, log) && k.loadAnyJwk(*j, log);
            j->deleteSelf();
        } else {
            velmora::DataBuffer der;
            der.append(b.data() + 1, n);
            velmora::StringBuffer comment;
            ok = k.loadEd25519Der(der, comment, log);
        }
        EXPECT_TRUE(ok);
    }
}
