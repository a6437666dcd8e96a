// EC keys against openssl: keys openssl generates (named and explicit parameters, SEC 1,
// PKCS#8 and SubjectPublicKeyInfo) load; every form we write is read by openssl pkey and
// passes openssl ec -check; ECDSA signatures cross-verify both ways and ECDH agrees with
// openssl pkeyutl -derive.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "crypto/ToolRunner.h"
#include "EccTestUtil.h"
#include "common/TestSkip.h"

namespace {

using namespace ecctest;

const char *const kOpensslNames[] = {"prime256v1",      "secp384r1",       "secp521r1",       "secp256k1",
                                     "prime192v1",      "secp224r1",       "brainpoolP160r1", "brainpoolP192r1",
                                     "brainpoolP224r1", "brainpoolP256r1", "brainpoolP320r1", "brainpoolP384r1",
                                     "brainpoolP512r1"};

std::string readFile(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

bool loadDerFile(_vmEccKey &key, const std::string &path, LogBase &log)
{
    const std::string der = readFile(path);
    DataBuffer db;
    db.append(der.data(), (unsigned)der.size());
    return key.loadEccDer(db, log);
}

bool haveOpenssl() { return tools::executable("/usr/bin/openssl"); }

TEST(EccOpenssl, OpensslKeysLoadInEveryForm)
{
    if (!haveOpenssl()) VM_SKIP(package) << "openssl not installed";
    tools::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string d = dir.path() + "/";
    std::string out;
    for (const char *name : kOpensslNames) {
        for (const char *enc : {"named_curve", "explicit"}) {
            SCOPED_TRACE(std::string(name) + " " + enc);
            const std::string sec1 = d + "sec1.der", p8 = d + "p8.der", spki = d + "spki.der";
            ASSERT_TRUE(tools::run(std::string("openssl ecparam -genkey -noout -name ") + name + " -param_enc " + enc +
                                       " -outform DER -out " + sec1 + " 2>/dev/null",
                                   out));
            ASSERT_TRUE(tools::run("openssl pkcs8 -topk8 -nocrypt -inform DER -in " + sec1 + " -outform DER -out " +
                                       p8 + " 2>/dev/null",
                                   out));
            ASSERT_TRUE(tools::run("openssl ec -inform DER -in " + sec1 + " -pubout -outform DER -out " + spki +
                                       " 2>/dev/null",
                                   out));
            LogNull log;
            _vmEccKey a, b, c;
            ASSERT_TRUE(loadDerFile(a, sec1, log));
            ASSERT_TRUE(loadDerFile(b, p8, log));
            ASSERT_TRUE(loadDerFile(c, spki, log));
            EXPECT_TRUE(a.isPrivateKey());
            EXPECT_TRUE(b.isPrivateKey());
            EXPECT_FALSE(c.isPrivateKey());
            EXPECT_STREQ(a.m_curve.m_name.getString(), c.m_curve.m_name.getString());
            EXPECT_EQ(mpHex(a.m_k), mpHex(b.m_k));
            EXPECT_EQ(mpHex(a.m_point.m_x), mpHex(c.m_point.m_x));
            EXPECT_EQ(mpHex(b.m_point.m_y), mpHex(c.m_point.m_y));
        }
    }
}

TEST(EccOpenssl, OurKeysReadSignAndDeriveWithOpenssl)
{
    if (!haveOpenssl()) VM_SKIP(package) << "openssl not installed";
    tools::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string d = dir.path() + "/";
    std::string out;
    TestPrng prng;
    for (const char *name : kOpensslNames) {
        SCOPED_TRACE(name);
        LogNull log;
        _vmEccKey key;
        StringBuffer cn(name);
        ASSERT_TRUE(key.generateNewKey(cn, prng, log));
        StringBuffer sec1, p8, pubNamed, pubExplicit;
        ASSERT_TRUE(key.toEccPrivateKeyPem(true, sec1, log));
        ASSERT_TRUE(key.toEccPrivateKeyPem(false, p8, log));
        ASSERT_TRUE(key.toEccPublicKeyPem(true, pubNamed, log));
        ASSERT_TRUE(key.toEccPublicKeyPem(false, pubExplicit, log));
        EXPECT_TRUE(sec1.beginsWith("-----BEGIN EC PRIVATE KEY-----"));
        tools::writeText(d + "sec1.pem", sec1.getString());
        tools::writeText(d + "p8.pem", p8.getString());
        tools::writeText(d + "pub.pem", pubNamed.getString());
        tools::writeText(d + "pubx.pem", pubExplicit.getString());
        for (const char *f : {"sec1.pem", "p8.pem"}) {
            EXPECT_TRUE(tools::run("openssl pkey -text -noout -in " + d + f + " 2>&1", out)) << out;
            EXPECT_TRUE(tools::run("openssl ec -check -noout -in " + d + f + " 2>&1", out)) << out;
            EXPECT_NE(out.find("Key valid"), std::string::npos) << out;
        }
        for (const char *f : {"pub.pem", "pubx.pem"})
            EXPECT_TRUE(tools::run("openssl pkey -pubin -text -noout -in " + d + f + " 2>&1", out)) << f << out;

        // Our signature verified by openssl, openssl's by us.
        unsigned char digest[32];
        for (int i = 0; i < 32; ++i) digest[i] = (unsigned char)(i * 7 + 1);
        tools::writeFile(d + "dgst.bin", digest, 32);
        DataBuffer sig;
        ASSERT_TRUE(key.eccSignHash(digest, 32, prng, true, sig, log));
        tools::writeFile(d + "sig.der", sig.getData2(), sig.getSize());
        EXPECT_TRUE(tools::run("openssl pkeyutl -verify -pubin -inkey " + d + "pub.pem -in " + d +
                                   "dgst.bin -sigfile " + d + "sig.der 2>&1",
                               out))
            << out;
        ASSERT_TRUE(tools::run("openssl pkeyutl -sign -inkey " + d + "p8.pem -in " + d + "dgst.bin -out " + d +
                                   "osig.der 2>&1",
                               out))
            << out;
        const std::string osig = readFile(d + "osig.der");
        bool valid = false;
        EXPECT_TRUE(key.eccVerifyHash((const unsigned char *)osig.data(), (unsigned)osig.size(), digest, 32, valid, log));
        EXPECT_TRUE(valid);
        digest[0] ^= 1;
        EXPECT_TRUE(key.eccVerifyHash((const unsigned char *)osig.data(), (unsigned)osig.size(), digest, 32, valid, log));
        EXPECT_FALSE(valid);

        // ECDH with a key of openssl's.
        ASSERT_TRUE(tools::run(std::string("openssl ecparam -genkey -noout -name ") + name + " -out " + d +
                                   "peer.pem 2>&1 && openssl ec -in " + d + "peer.pem -pubout -out " + d +
                                   "peerpub.pem 2>&1",
                               out));
        ASSERT_TRUE(tools::run("openssl pkeyutl -derive -inkey " + d + "p8.pem -peerkey " + d + "peerpub.pem -out " + d +
                                   "z.bin 2>&1",
                               out))
            << out;
        ASSERT_TRUE(tools::run("openssl pkey -pubin -in " + d + "peerpub.pem -outform DER -out " + d + "peer.der", out));
        _vmEccKey peer;
        ASSERT_TRUE(loadDerFile(peer, d + "peer.der", log));
        DataBuffer z;
        ASSERT_TRUE(key.sharedSecret(peer, z, log));
        const std::string oz = readFile(d + "z.bin");
        EXPECT_EQ(hexOf(z), vectors::toHex((const unsigned char *)oz.data(), oz.size()));
    }
}

} // namespace
