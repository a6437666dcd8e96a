// Key saving: what the holder writes (DER and PEM in both forms, traditional encrypted PEM)
// is read by openssl pkey to the same public key; XML and JWK load back to the same key id.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "KeyHolderTestUtil.h"
#include "KeyTestLog.h"
#include "crypto/ToolRunner.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "pubkey/PublicKey.h"
#include "common/TestSkip.h"

using velmora::_vmPublicKey;
using velmora::DataBuffer;
using velmora::StringBuffer;
using velmora::XString;

namespace {

using keyholdertest::hexOf;
using keyholdertest::readBin;
using keyholdertest::readText;


// openssl's SubjectPublicKeyInfo of a key file ("" when openssl cannot read it).
std::string opensslSpki(const std::string &dir, const std::string &file, const std::string &inform,
                        const std::string &pass)
{
    const std::string out = dir + "/spki.der";
    std::string text;
    DataBuffer der;
    if (!tools::run("openssl pkey -inform " + inform + " -in '" + file + "' -passin 'pass:" + pass +
                        "' -pubout -outform DER -out '" + out + "' 2>/dev/null",
                    text) ||
        !readBin(out, der))
        return "";
    return std::string((const char *)der.getData2(), der.getSize());
}

} // namespace

TEST(KeyHolderSaveTest, OpensslReadsWhatWeWrite)
{
    if (!tools::executable("/usr/bin/openssl")) VM_SKIP(package) << "openssl missing";
    const char *algs[] = {"RSA -pkeyopt rsa_keygen_bits:2048", "EC -pkeyopt ec_paramgen_curve:P-384", "ED25519", "DSA"};
    for (const char *alg : algs) {
        tools::ScratchDir dir;
        const std::string src = dir.path() + "/src.der";
        std::string text;
        std::string gen = std::string("openssl genpkey -algorithm ") + alg + " -outform DER -out '" + src + "'";
        if (std::string(alg) == "DSA")
            gen = "openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:2048 -out '" + dir.path() +
                  "/p.pem' && openssl genpkey -paramfile '" + dir.path() + "/p.pem' -outform DER -out '" + src + "'";
        ASSERT_TRUE(tools::run(gen + " 2>/dev/null", text)) << alg;
        DataBuffer der;
        ASSERT_TRUE(readBin(src, der));
        _vmPublicKey k;
        keytest::TextLog log;
        ASSERT_TRUE(k.loadAnyDer(der, log)) << alg << log.text;
        DataBuffer spki;
        ASSERT_TRUE(k.toPublicKeyDer(spki, log));
        const std::string want((const char *)spki.getData2(), spki.getSize());
        ASSERT_EQ(opensslSpki(dir.path(), src, "DER", ""), want) << alg;

        for (int pkcs1 = 0; pkcs1 < 2; ++pkcs1) {
            DataBuffer priv;
            ASSERT_TRUE(k.toPrivKeyDer(pkcs1 != 0, priv, log)) << alg << log.text;
            const std::string f = dir.path() + "/out.der";
            ASSERT_TRUE(tools::writeFile(f, priv.getData2(), priv.getSize()));
            EXPECT_EQ(opensslSpki(dir.path(), f, "DER", ""), want) << alg << " pkcs1=" << pkcs1;
            StringBuffer pem;
            ASSERT_TRUE(k.toPem(pkcs1 != 0, pem, log)) << alg;
            const std::string p = dir.path() + "/out.pem";
            ASSERT_TRUE(tools::writeText(p, pem.getString()));
            EXPECT_EQ(opensslSpki(dir.path(), p, "PEM", ""), want) << alg << " pem pkcs1=" << pkcs1;
        }
        // Traditional encrypted PEM for RSA and DSA.
        if (k.isRsa() || k.isDsa()) {
            XString pw;
            pw.appendUtf8("s3cret pass");
            StringBuffer enc;
            ASSERT_TRUE(k.toPrivateKeyEncryptedPem(true, pw, 7, 192, 8, enc, log)) << alg << log.text;
            EXPECT_NE(std::string(enc.getString()).find("DEK-Info: DES-EDE3-CBC,"), std::string::npos);
            const std::string p = dir.path() + "/enc.pem";
            ASSERT_TRUE(tools::writeText(p, enc.getString()));
            EXPECT_EQ(opensslSpki(dir.path(), p, "PEM", "s3cret pass"), want) << alg;
            // And it reads back through our own sniffer with the password.
            DataBuffer data;
            data.append(enc.getString(), enc.getSize());
            _vmPublicKey back;
            ASSERT_TRUE(back.loadAnyOptionalPw(true, data, pw, log)) << log.text;
            EXPECT_TRUE(back.isPrivateKey());
        }
        // Encrypted PKCS#8 (PBES2, AES-256-CBC) for every key type: OpenSSL reads it with the
        // password and so does our own sniffer.
        {
            XString pw;
            pw.appendUtf8("p8 pass");
            StringBuffer enc;
            ASSERT_TRUE(k.toPrivateKeyEncryptedPem(false, pw, 2, 256, 16, enc, log)) << alg << log.text;
            EXPECT_NE(std::string(enc.getString()).find("-----BEGIN ENCRYPTED PRIVATE KEY-----"), std::string::npos);
            const std::string p = dir.path() + "/enc8.pem";
            ASSERT_TRUE(tools::writeText(p, enc.getString()));
            EXPECT_EQ(opensslSpki(dir.path(), p, "PEM", "p8 pass"), want) << alg << " encrypted PKCS#8";
            DataBuffer data;
            data.append(enc.getString(), enc.getSize());
            _vmPublicKey back;
            ASSERT_TRUE(back.loadAnyOptionalPw(true, data, pw, log)) << alg << log.text;
            EXPECT_TRUE(back.isPrivateKey());
        }
        // XML and JWK forms load back to the same key id.
        StringBuffer id;
        ASSERT_TRUE(k.getVelmoraKeyId64(id, log));
        StringBuffer xml;
        ASSERT_TRUE(k.toXml(xml, log)) << alg << log.text;
        _vmPublicKey fromXml;
        ASSERT_TRUE(fromXml.loadAnyXml(xml, log)) << alg << xml.getString() << log.text;
        StringBuffer id2;
        fromXml.getVelmoraKeyId64(id2, log);
        EXPECT_STREQ(id2.getString(), id.getString()) << alg;
        EXPECT_TRUE(fromXml.isPrivateKey()) << alg;
        StringBuffer jwk;
        if (k.isDsa()) {
            EXPECT_FALSE(k.toPrivKeyJwk(jwk, log));
            EXPECT_NE(log.text.find("JWK format for DSA is not yet defined."), std::string::npos);
            continue;
        }
        ASSERT_TRUE(k.toPrivKeyJwk(jwk, log)) << alg << log.text;
        _vmPublicKey fromJwk;
        ASSERT_TRUE(fromJwk.loadAnyJwk(jwk, log)) << alg << log.text;
        StringBuffer id3;
        fromJwk.getVelmoraKeyId64(id3, log);
        EXPECT_STREQ(id3.getString(), id.getString()) << alg;
    }
}
