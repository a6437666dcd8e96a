// The TLS 1.3 CertificateVerify check: content built as RFC 8446 section 4.4.3 and signed by
// openssl with rsa_pss_rsae_sha256, ecdsa_secp256r1_sha256 and ed25519 verifies; tampered
// content does not; schemes TLS 1.3 forbids, or that do not fit the key, are refused.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "KeyHolderTestUtil.h"
#include "KeyTestLog.h"
#include "crypto/ToolRunner.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "pubkey/PublicKey.h"
#include "common/TestSkip.h"

using velmora::_vmPublicKey;
using velmora::DataBuffer;

namespace {

using keyholdertest::hexOf;
using keyholdertest::readBin;
using keyholdertest::readText;


// Has openssl sign a fixed message and hands the raw signature to _vmPublicKey, which is loaded
// with the public half only. Each key is then tried with the right scheme, with altered content
// and with schemes it must refuse, and the valid flag is checked apart from the return value. A
// second test feeds unpackCertVerifyAsn a DigestInfo recovered from a real RSA signature, followed
// by damaged forms. Both tests build their keys in a scratch directory and skip when openssl is
// missing.
std::string certVerifyContent()
{
    std::string c(64, ' ');
    c += "TLS 1.3, server CertificateVerify";
    // The separator is added as a single char, since a zero inside a string literal would end the
    // append early. The whole comes to 64 + 33 + 1 + 32 = 130 bytes.
    c += '\0';
    // Fixed bytes stand where the transcript hash goes. From i = 20 the value passes 255 and the
    // cast keeps the low byte: 265 becomes 9.
    for (int i = 0; i < 32; ++i) c += (char)(i * 13 + 5);
    return c;
}

} // namespace

TEST(KeyHolderTls13Test, OpensslSignaturesVerify)
{
    if (!tools::executable("/usr/bin/openssl")) VM_SKIP(package) << "openssl missing";
    // Each sign command ends in -inkey because the key path is appended to it. With -rawin openssl
    // takes the message itself rather than a finished digest, and the PSS salt is as long as the
    // digest, as TLS 1.3 requires.
    struct {
        const char *name;
        const char *gen;
        const char *sign;
        unsigned scheme;
    } cases[] = {
        {"rsa_pss_rsae_sha256", "-algorithm RSA -pkeyopt rsa_keygen_bits:2048",
         "openssl pkeyutl -sign -rawin -digest sha256 -pkeyopt rsa_padding_mode:pss -pkeyopt rsa_pss_saltlen:digest -inkey", 0x0804},
        {"ecdsa_secp256r1_sha256", "-algorithm EC -pkeyopt ec_paramgen_curve:P-256", "openssl pkeyutl -sign -rawin -digest sha256 -inkey",
         0x0403},
        {"ed25519", "-algorithm ED25519", "openssl pkeyutl -sign -rawin -inkey", 0x0807},
    };
    const std::string content = certVerifyContent();
    for (auto &c : cases) {
        tools::ScratchDir dir;
        const std::string key = dir.path() + "/k.pem", in = dir.path() + "/c.bin", sig = dir.path() + "/s.bin",
                          der = dir.path() + "/k.der";
        // Written with an explicit size, since the content has a zero byte in the middle.
        ASSERT_TRUE(tools::writeFile(in, content.data(), content.size()));
        std::string text;
        // The steps are joined by &&, so a failure in any of them fails the assertion; the last
        // one exports the public key that the holder loads.
        ASSERT_TRUE(tools::run(std::string("openssl genpkey ") + c.gen + " -out '" + key + "' 2>/dev/null && " +
                                   c.sign + " '" + key + "' -in '" + in + "' -out '" + sig + "' 2>&1 && openssl pkey -in '" +
                                   key + "' -pubout -outform DER -out '" + der + "'",
                               text))
            << c.name << text;
        DataBuffer spki, signature, body;
        ASSERT_TRUE(readBin(der, spki));
        ASSERT_TRUE(readBin(sig, signature));
        body.append(content.data(), (unsigned)content.size());
        _vmPublicKey k;
        keytest::TextLog log;
        ASSERT_TRUE(k.loadAnyDer(spki, log)) << log.text;
        bool valid = false;
        EXPECT_TRUE(k.verifyTls13Scheme(c.scheme, body, signature, valid, log)) << c.name << log.text;
        EXPECT_TRUE(valid) << c.name;

        // One changed byte of the transcript hash.
        std::string bad = content;
        bad[bad.size() - 1] ^= 1;
        DataBuffer badBody;
        badBody.append(bad.data(), (unsigned)bad.size());
        // Set to true beforehand so that the call itself has to write false. Its return value is
        // not checked here, only the verdict.
        valid = true;
        k.verifyTls13Scheme(c.scheme, badBody, signature, valid, log);
        EXPECT_FALSE(valid) << c.name;

        // Schemes TLS 1.3 forbids for CertificateVerify, and schemes of another key or curve.
        const unsigned refused[] = {0x0401, 0x0201, 0x0203, 0x0503, 0x0603, 0x0808};
        for (unsigned s : refused) {
            // Keeps a case's own scheme from being expected to fail if it is ever added to the
            // list.
            if (s == c.scheme) continue;
            valid = true;
            EXPECT_FALSE(k.verifyTls13Scheme(s, body, signature, valid, log)) << c.name << " " << s;
            EXPECT_FALSE(valid);
        }
        valid = true;
        // This entry takes two separate numbers instead of one combined scheme; the pair 1, 1 must
        // be refused for all the keys here.
        EXPECT_FALSE(k.verifyTls13Signature(1, 1, body, signature, valid, log)) << c.name;
        EXPECT_FALSE(valid);
    }
}

TEST(KeyHolderTls13Test, DigestInfoUnpacks)
{
    if (!tools::executable("/usr/bin/openssl")) VM_SKIP(package) << "openssl missing";
    // openssl signs with PKCS#1 v1.5; -verifyrecover gives the DigestInfo it signed.
    tools::ScratchDir dir;
    const std::string d = dir.path();
    std::string out;
    // The plain digest in h is computed from the message on its own, so the comparison below does
    // not rest on the signature.
    ASSERT_TRUE(tools::run("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + d +
                               "/k.pem 2>&1 && printf 'signed text' > " + d + "/m && openssl dgst -sha256 -sign " + d +
                               "/k.pem -out " + d + "/sig " + d + "/m && openssl pkeyutl -verifyrecover -inkey " + d +
                               "/k.pem -in " + d + "/sig -out " + d + "/di && openssl dgst -sha256 -binary -out " + d +
                               "/h " + d + "/m",
                           out))
        << out;
    DataBuffer di, h, digest;
    ASSERT_TRUE(readBin(d + "/di", di));
    ASSERT_TRUE(readBin(d + "/h", h));
    keytest::TextLog log;
    ASSERT_TRUE(_vmPublicKey::unpackCertVerifyAsn(di, digest, log)) << log.text;
    EXPECT_EQ(hexOf(digest), hexOf(h));

    DataBuffer trailing;
    trailing.append(di);
    // The DigestInfo itself is still intact; one extra byte behind it must be enough for refusal.
    trailing.appendChar(0);
    EXPECT_FALSE(_vmPublicKey::unpackCertVerifyAsn(trailing, digest, log));
    EXPECT_NE(log.text.find("ASN.1 has additional data."), std::string::npos);
    // digest still held the result of the successful call, so a size of 0 shows that a failure
    // clears it.
    EXPECT_EQ(digest.getSize(), 0u);

    // Three elements, and bytes that are no DER.
    const unsigned char three[] = {0x30, 0x09, 0x05, 0x00, 0x04, 0x01, 0xaa, 0x04, 0x02, 0xbb, 0xcc};
    DataBuffer t;
    t.append(three, sizeof(three));
    EXPECT_FALSE(_vmPublicKey::unpackCertVerifyAsn(t, digest, log));
    const unsigned char junk[] = {0x30, 0x85, 0x01};
    DataBuffer j;
    j.append(junk, sizeof(junk));
    // TextLog only appends, so a fresh one makes sure the message found comes from this call.
    keytest::TextLog jlog;
    EXPECT_FALSE(_vmPublicKey::unpackCertVerifyAsn(j, digest, jlog));
    EXPECT_NE(jlog.text.find("Failed to decode digest ASN.1."), std::string::npos) << jlog.text;
}
