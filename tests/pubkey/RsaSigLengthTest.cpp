// An RSA signature is exactly as long as the modulus (RFC 8017 sections 8.1.2 and 8.2.2, step
// 1): one with extra leading zero bytes has the same value, but it is another encoding and is
// refused, for PSS as for PKCS#1 v1.5, at every key size and hash. The signatures are made by
// "openssl dgst -sign" and padded here.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "RsaTestUtil.h"
#include "crypto/Hash.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace rsatest;

namespace {

std::string readAll(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

struct HashCase {
    int id;
    const char *name;
};
const HashCase kHashes[] = {{1, "sha1"}, {7, "sha256"}, {2, "sha384"}, {3, "sha512"}};

// The signature with zeros leading zero bytes put in front.
DataBuffer padded(const std::string &sig, unsigned zeros)
{
    DataBuffer out;
    out.appendCharN(0, zeros);
    out.append(sig.data(), (unsigned)sig.size());
    return out;
}

bool pssVerifies(const DataBuffer &sig, const DataBuffer &h, int id, rsa_key &key)
{
    LogNull log;
    bool verified = false;
    const bool viaVerifyHash =
        Rsa2::verifyHash(sig.getData2(), sig.getSize(), h.getData2(), h.getSize(), id, 3, id, verified, key, 0, log) &&
        verified;
    const bool viaPss = Rsa2::verifyRsaPss(sig.getData2(), sig.getSize(), h.getData2(), h.getSize(), id, id, key, log);
    EXPECT_EQ(viaVerifyHash, viaPss);
    return viaVerifyHash && viaPss;
}

bool v15Verifies(const DataBuffer &sig, const DataBuffer &h, int id, rsa_key &key)
{
    LogNull log;
    bool verified = false;
    return Rsa2::verifyHash(sig.getData2(), sig.getSize(), h.getData2(), h.getSize(), id, 1, id, verified, key, 0,
                            log) &&
           verified;
}

} // namespace

TEST(RsaSigLength, LeadingZeroBytesAreRefusedForPssAndV15)
{
    if (!tools::executable(kOpenssl)) VM_SKIP_FOR("openssl not installed");
    tools::ScratchDir dir;
    const std::string d = dir.path() + "/";
    // Modulus lengths of whole bytes and of 1 and 7 bits more (the PSS block is then one byte
    // shorter than the modulus, or uses all of it).
    static rsa_key &key1024 = generatedKey(1024), &key1031 = generatedKey(1031);
    rsa_key *keys[] = {&key1024, &key1031, &testKey2048(), &testKeyOdd()};
    unsigned char msg[77];
    for (unsigned i = 0; i < sizeof msg; ++i) msg[i] = (unsigned char)(i * 7 + 1);
    tools::writeFile(d + "msg.bin", msg, sizeof msg);
    for (rsa_key *key : keys) {
        LogNull log;
        StringBuffer pem;
        ASSERT_TRUE(key->toRsaPrivateKeyPem(false, pem, log));
        tools::writeText(d + "key.pem", pem.getString());
        for (const HashCase &hc : kHashes) {
            SCOPED_TRACE(std::to_string(key->get_ModulusBitLen()) + " bits, " + hc.name);
            DataBuffer h;
            _vmHash::doHash(msg, sizeof msg, hc.id, h);
            std::string out;
            ASSERT_TRUE(tools::run(std::string(kOpenssl) + " dgst -" + hc.name + " -sigopt rsa_padding_mode:pss " +
                                       "-sign " + d + "key.pem -out " + d + "pss.bin " + d + "msg.bin 2>&1",
                                   out))
                << out;
            ASSERT_TRUE(tools::run(std::string(kOpenssl) + " dgst -" + hc.name + " -sign " + d + "key.pem -out " + d +
                                       "v15.bin " + d + "msg.bin 2>&1",
                                   out))
                << out;
            const std::string pss = readAll(d + "pss.bin"), v15 = readAll(d + "v15.bin");
            ASSERT_EQ(key->get_ModulusByteLen(), pss.size());
            ASSERT_EQ(key->get_ModulusByteLen(), v15.size());
            EXPECT_TRUE(pssVerifies(padded(pss, 0), h, hc.id, *key));
            EXPECT_TRUE(v15Verifies(padded(v15, 0), h, hc.id, *key));
            for (unsigned zeros : {1u, 2u, 16u}) {
                SCOPED_TRACE(std::to_string(zeros) + " leading zero bytes");
                EXPECT_FALSE(pssVerifies(padded(pss, zeros), h, hc.id, *key));
                EXPECT_FALSE(v15Verifies(padded(v15, zeros), h, hc.id, *key));
            }
        }
    }
}

TEST(RsaSigLength, TheRefusalNamesTheLengths)
{
    rsa_key &key = testKey2048();
    unsigned char h[32] = {1, 2, 3};
    LogNull quiet;
    DataBuffer sig;
    ASSERT_TRUE(Rsa2::signPss(h, 32, key, 7, 32, sig, quiet));
    DataBuffer longer = padded(std::string((const char *)sig.getData2(), sig.getSize()), 1);
    LogCollect log;
    EXPECT_FALSE(Rsa2::verifyRsaPss(longer.getData2(), longer.getSize(), h, 32, 7, 7, key, log));
    EXPECT_TRUE(log.has("The signature is longer than the modulus.")) << log.text();
    EXPECT_TRUE(log.has("257")) << log.text();
}
