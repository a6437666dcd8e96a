// Replays the seeds of the PKCS fuzz targets (fuzz/seeds/pemsplit, fuzz/seeds/pemtoder,
// fuzz/seeds/pkcs8decrypt, fuzz/seeds/pfx, fuzz/seeds/certvault, fuzz/seeds/jks,
// fuzz/seeds/trustedrootspem) and saved findings through the targets' checks, then
// deterministic mutations of them; the decryptor seeds are real EncryptedPrivateKeyInfo files
// under the password "fuzz".
#include <gtest/gtest.h>

#include <string>

#include "CertVaultFuzzChecks.h"
#include "PkcsFuzzChecks.h"
#include "TrustedRootsFuzzChecks.h"
#include "common/FuzzReplay.h"

TEST(PkcsFuzzCorpus, PemSplitter) { vmtest::replayFuzzSeeds("pemsplit", pkcsfuzz::checkPemSplit, 400, 9876); }

TEST(PkcsFuzzCorpus, PemToDer) { vmtest::replayFuzzSeeds("pemtoder", pkcsfuzz::checkPemToDer, 400, 8642); }

TEST(PkcsFuzzCorpus, Pkcs8Decryptor) { vmtest::replayFuzzSeeds("pkcs8decrypt", pkcsfuzz::checkPkcs8Decrypt, 300, 5432); }

TEST(PkcsFuzzCorpus, PfxReader) { vmtest::replayFuzzSeeds("pfx", pkcsfuzz::checkPfx, 150, 2468); }

TEST(PkcsFuzzCorpus, CertVaultLoader) { vmtest::replayFuzzSeeds("certvault", vaultfuzz::checkCertVault, 200, 1357); }

TEST(PkcsFuzzCorpus, TrustedRootsPemScan)
{
    vmtest::replayFuzzSeeds("trustedrootspem", rootsfuzz::checkTrustedRootsPem, 300, 2024);
}

TEST(PkcsFuzzCorpus, JavaKeyStoreReader) { vmtest::replayFuzzSeeds("jks", pkcsfuzz::checkJks, 600, 1357); }

TEST(PkcsFuzzCorpus, EveryDecryptorSeedDecrypts)
{
    for (const std::vector<unsigned char> &b :
         vmtest::loadFuzzDir(std::string(VELMORA_SOURCE_DIR) + "/fuzz/seeds/pkcs8decrypt")) {
        velmora::LogNull log;
        velmora::DataBuffer der, plain;
        der.append(b.data(), (unsigned)b.size());
        velmora::XString pw;
        pw.appendUtf8("fuzz");
        int failPoint = 0;
        EXPECT_TRUE(velmora::Pkcs8::pkcs8_decryptDer(der, pw, plain, failPoint, log)) << failPoint;
    }
}

TEST(PkcsFuzzCorpus, EveryKeyStoreSeedLoads)
{
    // keytool's stores under "fuzzfuzz": trusted certificates, key pairs and secret keys.
    for (const std::vector<unsigned char> &b : vmtest::loadFuzzDir(std::string(VELMORA_SOURCE_DIR) + "/fuzz/seeds/jks")) {
        velmora::LogNull log;
        velmora::DataBuffer data;
        data.append(b.data(), (unsigned)b.size());
        velmora::XString pw;
        pw.appendUtf8("fuzzfuzz");
        velmora::_clsOwner owner(velmora::ClsJavaKeyStore::createNewCls());
        auto *ks = static_cast<velmora::ClsJavaKeyStore *>(owner.m_obj);
        ASSERT_TRUE(ks->loadJksBinary(pw, data, log));
        EXPECT_GT(ks->get_NumTrustedCerts() + ks->get_NumPrivateKeys() + ks->get_NumSecretKeys(), 0);
    }
}
