// A certificate's ECDSA or DSA signature value re-encoded in any form other than its one DER
// form (or with r or s out of range) no longer verifies: link by link against openssl's own
// verdict on the same bytes, and as the leaf's or the intermediate's signature in a chain.
#include "CertTestFixture.h"
#include "RepoTestUtil.h"

#include <unistd.h>

#include <memory>

#include "common/TestTools.h"
#include "foundation/XString.h"
#include "json/ClsJsonObject.h"
#include "pki/ClsCertChain.h"
#include "pubkey/DsaKey.h"
#include "pubkey/EccKey.h"
#include "pubkey/KeyAsn1Util.h"
#include "pubkey/SigEncodings.h"

using namespace velmora;

namespace {

using sigenc::Bytes;

// A certificate as a tree, and its signature value (the BIT STRING after its unused-bits
// octet).
struct CertParts {
    sigenc::Node cert;
    Bytes sig;
};

bool split(const std::string &der, CertParts &out)
{
    if (!sigenc::parse(Bytes(der.begin(), der.end()), out.cert) || out.cert.children.size() != 3) return false;
    const Bytes &bits = out.cert.children[2].content;
    if (out.cert.children[2].tag != 0x03 || bits.empty()) return false;
    out.sig.assign(bits.begin() + 1, bits.end());
    return true;
}

// The certificate with its signature value replaced (outer lengths rewritten in DER).
std::string withSignature(const CertParts &c, const Bytes &sig)
{
    sigenc::Node cert = c.cert;
    cert.children[2].content = sigenc::cat(Bytes{0}, sig);
    const Bytes all = sigenc::encode(cert);
    return std::string(all.begin(), all.end());
}

Bytes mag(const mp_int &m)
{
    DataBuffer d;
    VelmoraMp::mpint_to_db(m, d);
    return Bytes(d.getData2(), d.getData2() + d.getSize());
}

// The group order of the issuer's key.
Bytes orderOf(Certificate &issuer)
{
    LogNull log;
    _vmPublicKey key;
    if (!issuer.getCertPublicKey(key, log)) return Bytes();
    if (key.getEccKey_careful()) return mag(key.getEccKey_careful()->m_curve.m_n);
    if (key.getDsaKey_careful()) return mag(key.getDsaKey_careful()->q);
    return Bytes();
}

// Every re-encoding of the certificate's signature.
std::vector<sigenc::Case> reencodings(const std::string &der, Certificate &issuer, CertParts &parts)
{
    LogNull log;
    mp_int r, s;
    if (!split(der, parts) || !keyasn1::parseDerSignature(parts.sig.data(), (unsigned)parts.sig.size(), r, s, log))
        return {};
    return sigenc::malformed(mag(r), mag(s), orderOf(issuer));
}

int run(const std::string &cmd)
{
    std::string out;
    return testcommon::runTool(cmd, nullptr, out);
}

} // namespace

TEST(CertSigEncoding, ReencodedSignaturesFailAsOpensslFails)
{
    NEED_CERTS();
    const bool haveOpenssl = access("/usr/bin/openssl", X_OK) == 0;
    for (const char *kind : {"p256", "p384", "dsa"}) {
        certtest::CertRef root(certtest::load(std::string("root_") + kind + ".der"));
        const std::string leafDer = certtest::bytes(std::string("leaf_") + kind + ".der");
        ASSERT_TRUE(root) << kind;
        CertParts parts;
        const std::vector<sigenc::Case> cases = reencodings(leafDer, *root.c, parts);
        ASSERT_GE(cases.size(), 38u) << kind;
        // The original still verifies, and so does a copy rebuilt from its parts.
        {
            certtest::CertRef same(certtest::fromDer(withSignature(parts, parts.sig)));
            ASSERT_TRUE(same) << kind;
            LogNull log;
            EXPECT_TRUE(same->verifyCertSignature(root.c, log)) << kind;
        }
        const std::string rootPem = certtest::path(std::string("root_") + kind + ".pem");
        if (haveOpenssl)
            run("openssl x509 -inform DER -in " + certtest::path(std::string("root_") + kind + ".der") +
                                " -out " + rootPem);
        int opensslAccepted = 0;
        for (const sigenc::Case &c : cases) {
            const std::string bad = withSignature(parts, c.second);
            certtest::CertRef cert(certtest::fromDer(bad));
            if (cert) {
                LogNull log;
                EXPECT_FALSE(cert->verifyCertSignature(root.c, log)) << kind << ": " << c.first;
            }
            if (haveOpenssl) {
                const std::string leafPath = certtest::path(std::string("bad_") + kind + ".der");
                testcommon::writeFile(leafPath, bad);
                const std::string pem = leafPath + ".pem";
                if (run("openssl x509 -inform DER -in " + leafPath + " -out " + pem) == 0 &&
                    run("openssl verify -x509_strict -CAfile " + rootPem + " " + pem + " >/dev/null") == 0) {
                    ++opensslAccepted;
                    ADD_FAILURE() << "openssl accepted " << kind << ": " << c.first;
                }
            }
        }
        EXPECT_EQ(opensslAccepted, 0);
    }
}

namespace {

bool chainVerifies(const std::vector<std::string> &ders)
{
    repotest::JsonRef json;
    repotest::ChainRef chain(ClsCertChain::createNewCls());
    return json.load(repotest::x5cJsonOf(ders)) && chain->LoadX5C(*json.j) && chain->VerifyCertSignatures();
}

} // namespace

TEST(CertSigEncoding, ReencodedLeafOrIntermediateBreaksTheChain)
{
    NEED_REPO_CERTS();
    repotest::Environment env;
    repotest::Cert root("ec_root"), inter("ec_inter");
    repotest::setRoots({root.c});
    const std::string leafDer = repotest::der("ec_leaf"), interDer = repotest::der("ec_inter"),
                      rootDer = repotest::der("ec_root");
    ASSERT_TRUE(chainVerifies({leafDer, interDer, rootDer}));
    CertParts leafParts, interParts;
    const std::vector<sigenc::Case> leafCases = reencodings(leafDer, *inter.c, leafParts);
    const std::vector<sigenc::Case> interCases = reencodings(interDer, *root.c, interParts);
    ASSERT_GE(leafCases.size(), 38u);
    ASSERT_GE(interCases.size(), 38u);
    for (const sigenc::Case &c : leafCases)
        EXPECT_FALSE(chainVerifies({withSignature(leafParts, c.second), interDer, rootDer})) << "leaf: " << c.first;
    for (const sigenc::Case &c : interCases)
        EXPECT_FALSE(chainVerifies({leafDer, withSignature(interParts, c.second), rootDer}))
            << "intermediate: " << c.first;
}

// The signed bytes are the TBSCertificate as it stands in the certificate, and the signature
// BIT STRING has no unused bits: a BER re-encoding of either, or of the outer SEQUENCE,
// changes the certificate's bytes and so must not verify (X.509 certificates are DER).
TEST(CertSigEncoding, NonDerCertificateEncodingsFail)
{
    NEED_CERTS();
    for (const char *kind : {"p256", "dsa", "rsa"}) {
        certtest::CertRef root(certtest::load(std::string("root_") + kind + ".der"));
        ASSERT_TRUE(root);
        const std::string der = certtest::bytes(std::string("leaf_") + kind + ".der");
        sigenc::Node cert;
        ASSERT_TRUE(sigenc::parse(Bytes(der.begin(), der.end()), cert));
        const Bytes tbs = sigenc::encode(cert.children[0]);
        const Bytes alg = sigenc::encode(cert.children[1]);
        const Bytes bits = sigenc::encode(cert.children[2]);
        // TBS with a long-form length one octet longer than needed.
        Bytes tbsLong{tbs[0], 0x83, 0x00};
        tbsLong.insert(tbsLong.end(), tbs.begin() + 2, tbs.end());  // tbs is 30 82 hi lo ...
        ASSERT_EQ(tbs[1], 0x82);
        // The signature BIT STRING claiming one unused bit.
        Bytes bitsUnused = bits;
        size_t hdr = bits[1] < 0x80 ? 2 : 2 + (bits[1] & 0x7f);
        bitsUnused[hdr] = 1;
        struct {
            const char *what;
            Bytes bytes;
        } cases[] = {
            {"TBS length in a longer form", sigenc::tlv(0x30, sigenc::cat(sigenc::cat(tbsLong, alg), bits))},
            {"signature with an unused bit", sigenc::tlv(0x30, sigenc::cat(sigenc::cat(tbs, alg), bitsUnused))},
            {"outer length in a longer form", sigenc::tlvPadded(0x30, sigenc::cat(sigenc::cat(tbs, alg), bits), 3)},
        };
        {
            certtest::CertRef same(certtest::fromDer(std::string(der)));
            LogNull log;
            ASSERT_TRUE(same && same->verifyCertSignature(root.c, log)) << kind;
        }
        for (auto &c : cases) {
            certtest::CertRef bad(certtest::fromDer(std::string(c.bytes.begin(), c.bytes.end())));
            if (!bad)
                continue;  // refused as a certificate at all
            LogNull log;
            EXPECT_FALSE(bad->verifyCertSignature(root.c, log)) << kind << ": " << c.what;
        }
    }
}
