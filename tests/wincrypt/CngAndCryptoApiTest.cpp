// CNG, CryptoAPI and smart-card calls on a platform without them: each answers false, null or
// -1 with its reason in the log, and the SHA-2 one-shots still give the right digests.
#include <gtest/gtest.h>

#include <cstddef>

#include "WincryptTestUtil.h"
#include "crypto/Sha2.h"
#include "foundation/ExtPtrArray.h"
#include "pubkey/SafeBagAttributes.h"
#include "wincrypt/ClsCsp.h"
#include "wincrypt/MsCng.h"

using namespace velmora;
using namespace wctest;

namespace {

bool logHas(VelmoraLog &log, const char *text)
{
    StringBuffer sb;
    log.getText(sb);
    return sb.containsSubstring(text);
}

// Stand-ins for the certificate objects the calls take by reference: the certificate classes
// are not linked into this program, and the calls decline before touching them.
alignas(std::max_align_t) unsigned char g_certStorage[256];
Certificate &noCert() { return *reinterpret_cast<Certificate *>(g_certStorage); }
ClsCert &noClsCert() { return *reinterpret_cast<ClsCert *>(g_certStorage); }

TEST(CngTest, HashDeclinesAndAppendsNothing)
{
    for (int id : {1, 2, 3, 7, 5, 0}) {
        VelmoraLog log;
        DataBuffer out;
        EXPECT_FALSE(_vmMsCNG::msCngHash(id, (const unsigned char *)"abc", 3, out, log));
        EXPECT_EQ(out.getSize(), 0u);
        VelmoraLog log2;
        EXPECT_EQ(_vmMsCNG::msCngHashAlgHandle(id, log2), nullptr);
        EXPECT_TRUE(logHas(log2, id == 5 || id == 0 ? "not supported" : "CNG is not available"));
    }
    _vmMsCNG::msCngDestroyHashAlg(nullptr);
    // The one-shot still computes SHA-256 itself (FIPS 180-2 "abc").
    unsigned char d[32];
    ASSERT_TRUE(_vmSha2::calcSha256_bytes((const unsigned char *)"abc", 3, d));
    EXPECT_EQ(d[0], 0xBA);
    EXPECT_EQ(d[31], 0xAD);
}

TEST(CngTest, ProvidersAndChoosers)
{
    VelmoraLog log;
    XString preferred, chosen;
    preferred.appendUtf8("  YubiHSM Key Storage Provider ");
    EXPECT_FALSE(_vmMsCNG::chooseSmartcardCsp(preferred, chosen, log));
    EXPECT_STREQ(preferred.getUtf8(), "YubiHSM Key Storage Provider");
    EXPECT_TRUE(chosen.isEmpty());
    EXPECT_TRUE(logHas(log, "preferredCsp"));
    EXPECT_TRUE(logHas(log, "Unable to get list of CNG storage providers on this system."));

    VelmoraLog log2;
    EXPECT_FALSE(CryptoSP::chooseSmartcardLegacyCsp(preferred, chosen, log2));
    EXPECT_TRUE(logHas(log2, "Unable to get list of CSP's on this system."));

    ExtPtrArraySb names;
    VelmoraLog log3;
    EXPECT_FALSE(CryptoSP::getLegacyProviders(names, log3));
    EXPECT_EQ(names.getSize(), 0);
    EXPECT_TRUE(logHas(log3, "Unable to get list of CSP's on this system."));
    VelmoraLog log4;
    log4.m_uncommonOptions.append("PreferCNG");
    EXPECT_FALSE(CryptoSP::getLegacyProviders(names, log4));
    EXPECT_TRUE(logHas(log4, "CNG storage providers"));
}

TEST(CngTest, SmartCardsAndKeys)
{
    VelmoraLog log;
    EXPECT_EQ(_vmMsCNG::msCngCheckSmartCardPin(noCert(), log), -1);
    EXPECT_EQ(_vmMsCNG::msCngGetSmartcardCertStore(true, "Microsoft Smart Card Key Storage Provider", log), nullptr);
    EXPECT_EQ(_vmMsCNG::msCngGetSmartcardCertStore(true, nullptr, log), nullptr);
    DataBuffer out;
    EXPECT_FALSE(_vmMsCNG::msCngSignWithCert(noCert(), true, false, 0, 2048, (const unsigned char *)"x", 1, out, log));
    EXPECT_EQ(out.getSize(), 0u);
    EXPECT_TRUE(logHas(log, "msCngSignWithCert"));

    ClsCsp *csp = ClsCsp::createNewCls();
    ASSERT_TRUE(csp);
    XString name;
    name.appendUtf8("Microsoft Base Smart Card Crypto Provider");
    csp->put_ProviderName(name);
    XString got;
    csp->get_ProviderName(got);
    EXPECT_STREQ(got.getUtf8(), "Microsoft Base Smart Card Crypto Provider");
    VelmoraLog log2;
    EXPECT_FALSE(csp->loadSmartcardCert(noClsCert(), log2));
    EXPECT_TRUE(logHas(log2, "Unable to get the key provider certificate."));
    csp->deleteSelf();
}

TEST(CngTest, LegacyCryptoCallsFail)
{
    VelmoraLog log;
    DataBuffer der, out;
    ExtPtrArray certs;
    EXPECT_FALSE(_vmMsLegacyCrypto::msLegacyCalcSslCertVerify(noCert(), (const unsigned char *)"h", 1, 0, out, log));
    EXPECT_FALSE(_vmMsLegacyCrypto::msLegacyEncrypt(2, 256, (const unsigned char *)"d", 1, out, certs, log));
    EXPECT_FALSE(_vmMsLegacyCrypto::msLegacyDecrypt(der, out, certs, log));
    EXPECT_FALSE(_vmMsLegacyCrypto::msLegacyVerifySignature(der, out, certs, log));
    EXPECT_FALSE(_vmMsLegacyCrypto::msLegacyVerifyDetachedSignature(der, (const unsigned char *)"d", 1, certs, log));
    EXPECT_EQ(_vmMsLegacyCrypto::CertVerifyRevocation(noCert(), log), -1);
    EXPECT_EQ(out.getSize(), 0u);
    EXPECT_EQ(certs.getSize(), 0);
    EXPECT_TRUE(logHas(log, "CryptoAPI is not available on this platform."));
}

TEST(CngTest, PrivateKeyInfoRecord)
{
    MsPrivateKeyInfo a;
    EXPECT_EQ(a.m_providerType, 1);
    a.m_keyName.append("container-1");
    a.m_storageProviderName.append("Microsoft Software Key Storage Provider");
    a.m_machineKeyset = true;
    MsPrivateKeyInfo b;
    b.copyFrom(a);
    EXPECT_TRUE(b.m_keyName.equals("container-1"));
    EXPECT_TRUE(b.m_machineKeyset);
    SafeBagAttributes attrs;
    LogNull log;
    ASSERT_TRUE(b.copyToSafeBagAttributes(attrs, log));
    EXPECT_TRUE(attrs.m_keyContainerName.equals("container-1"));
    EXPECT_TRUE(attrs.m_providerName.equals("Microsoft Software Key Storage Provider"));
}

} // namespace
