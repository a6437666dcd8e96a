// Loading and verifying SignedData that openssl cms made: detached and encapsulated, the
// SHA-2 digests, PKCS#1 v1.5 and PSS, an ECDSA signer, chains given with -certfile; a changed
// byte fails; signer certificates and signing times; no SignerInfo, a missing signer
// certificate and a wrong messageDigest all fail.
#include <gtest/gtest.h>

#include <string>

#include "CmsTestUtil.h"
#include "PkcsTestUtil.h"
#include "pkcs/Cades.h"
#include "pkcs/Pkcs7.h"
#include "pubkey/EccCurve.h"
#include "pubkey/KeyAsn1Util.h"
#include "pubkey/SigEncodings.h"

using namespace cmstest;
using velmora::Pkcs7;

namespace {

// One row of the parameterised test: opensslSign turns it into a command line, and
// OpensslSignatureVerifies takes its expectations from the same fields, so a new row needs no
// other code.
struct SignCase {
    // Serves as the gtest case name and, with .p7s added, as the output file, so it must be unique
    // and hold only letters, digits and underscores.
    const char *name;
    // Stem of the .pem and .key files. The test also compares it with "signer" to choose the
    // expected common name, so a third signer needs a change there.
    const char *signer;
    bool detached;
    const char *md;
    bool pss;
    bool stream; // BER with indefinite lengths and the content in pieces
};

const SignCase kSignCases[] = {
    {"rsa_sha256_detached", "signer", true, "sha256", false, false},
    {"rsa_sha256_opaque", "signer", false, "sha256", false, false},
    {"rsa_sha384_detached", "signer", true, "sha384", false, false},
    {"rsa_sha512_opaque", "signer", false, "sha512", false, false},
    {"pss_sha256_detached", "signer", true, "sha256", true, false},
    {"pss_sha512_opaque", "signer", false, "sha512", true, false},
    {"ecdsa_sha256_detached", "ecsigner", true, "sha256", false, false},
    {"ecdsa_sha384_opaque", "ecsigner", false, "sha384", false, false},
    {"rsa_sha256_opaque_ber", "signer", false, "sha256", false, true},
    {"ecdsa_sha256_detached_ber", "ecsigner", true, "sha256", false, true},
};

std::string opensslSign(const SignCase &c, const std::string &out)
{
    // -binary keeps openssl from rewriting line ends, so the signed bytes are exactly those of
    // content.txt that the test later compares. -certfile puts a second certificate beside the
    // signer's.
    std::string cmd = std::string("openssl cms -sign -binary -in content.txt -signer ") + c.signer + ".pem -inkey " +
                      c.signer + ".key -certfile inter.pem -outform DER -out " + out + " -md " + c.md;
    // openssl cms leaves the content out by default, so only the opaque rows need a flag.
    if (!c.detached)
        cmd += " -nodetach";
    if (c.pss)
        cmd += " -keyopt rsa_padding_mode:pss";
    if (c.stream)
        cmd += " -stream";
    return cmd;
}

// The signingTime openssl wrote, as the UTCTime text asn1parse shows.
std::string opensslSigningTime(const std::string &file)
{
    // Any failure gives an empty string, which cannot match the 13 characters the caller also
    // requires.
    std::string out;
    if (!run("openssl asn1parse -inform DER -in " + file, &out))
        return "";
    size_t p = out.find("signingTime");
    if (p == std::string::npos)
        return "";
    // The search starts from the signingTime attribute because the certificates' validity dates,
    // printed earlier in the dump, may be UTCTIME values too.
    p = out.find("UTCTIME", p);
    if (p == std::string::npos)
        return "";
    p = out.find(':', p);
    size_t e = out.find('\n', p);
    // Takes the text between the colon and the line end: with the colon at 10 and the newline at
    // 24, that is 24 - 10 - 1 = 13 characters from position 11.
    return out.substr(p + 1, e - p - 1);
}

// Loads der as SignedData and verifies it by the detached or the opaque route. False can mean a
// failed load, a failed signature or wrong content, so tests that care which one look into log. p7
// is the caller's, to be queried afterwards.
bool verifyOurs(const DataBuffer &der, bool detached, const DataBuffer &content, velmora::SystemCerts &repo,
                pkcstest::LogKeep &log, Pkcs7 &p7)
{
    // Starts as true so that the load has to clear it; a load that succeeds but leaves it set
    // counts as a failure.
    bool useCapi = true;
    DataBuffer d;
    d.append(der);
    if (!p7.loadPkcs7Der(d, Pkcs7::kSignedData, useCapi, &repo, log) || useCapi)
        return false;
    velmora::_clsCades cades;
    if (detached) {
        velmora::_vmMemoryDataSource src;
        src.initializeMemSource((const char *)content.getData2(), content.getSize());
        return p7.verifyDetachedSignature(src, cades, repo, log);
    }
    DataBuffer out;
    bool ok = p7.verifyOpaqueSignature(out, cades, repo, log);
    // A good signature is not enough for the opaque route: the content handed back must also equal
    // the original byte for byte.
    return ok && out.equals(content);
}

// The signature value of the first SignerInfo of a SignedData parsed into root, or null:
// ContentInfo { OID, [0] { SignedData { ..., signerInfos SET { SignerInfo } } } }.
sigenc::Node *signatureNode(const DataBuffer &der, sigenc::Node &root)
{
    // Checks each level before stepping into it: exactly two children in ContentInfo, then a
    // non-empty [0], then a non-empty SignedData. The node returned points into root, so root must
    // outlive it and keep its tree unchanged.
    if (!sigenc::parse(sigenc::Bytes(der.getData2(), der.getData2() + der.getSize()), root) ||
        root.children.size() != 2 || root.children[1].children.empty() || root.children[1].children[0].children.empty())
        return nullptr;
    // signerInfos is taken as the last child because the optional certificates and crls fields
    // before it make its index vary.
    sigenc::Node &signerInfos = root.children[1].children[0].children.back();
    if (signerInfos.children.empty())
        return nullptr;
    // Only direct children are looked at. The signature is the one plain OCTET STRING at this
    // level; the messageDigest value, also an OCTET STRING, lies deeper inside the signed
    // attributes.
    for (sigenc::Node &c : signerInfos.children[0].children)
        if (c.tag == 0x04)
            return &c;
    return nullptr;
}

// A detached SignedData re-encoded from its tree, verified with the signer's certificate (by
// name) in the repository.
bool verifyEncoded(const sigenc::Node &root, const DataBuffer &content, const char *signer)
{
    const sigenc::Bytes enc = sigenc::encode(root);
    DataBuffer d;
    d.append(enc.data(), (unsigned)enc.size());
    pkcstest::LogKeep log;
    // A fresh repository and Pkcs7 for each call, so no certificate or result of one variant can
    // influence the next.
    RepoRelease repo{repoWith({signer}, false, log)};
    Pkcs7 p7;
    return verifyOurs(d, true, content, *repo.r, log, p7);
}

} // namespace

class CmsVerify : public ::testing::TestWithParam<SignCase> {};

TEST_P(CmsVerify, OpensslSignatureVerifies)
{
    NEED_CMS_FILES();
    const SignCase &c = GetParam();
    std::string file = std::string(c.name) + ".p7s";
    ASSERT_TRUE(run(opensslSign(c, file))) << opensslSign(c, file);
    DataBuffer der = readDb(file), content = readDb("content.txt");
    pkcstest::LogKeep log;
    // Nothing is put into this repository beforehand, so the signer's certificate has to come from
    // the message itself.
    RepoRelease repo{velmora::SystemCerts::createNewRcObject()};
    repo.r->incRefCount();
    Pkcs7 p7;
    EXPECT_TRUE(verifyOurs(der, c.detached, content, *repo.r, log, p7)) << log.m_text;
    EXPECT_EQ(p7.getContentType(), Pkcs7::kSignedData);
    // openssl writes the content into streamed DER even when asked for a detached signature.
    EXPECT_EQ(p7.hasEncapsulatedContent(), !c.detached || c.stream);
    // An assertion that stops the test, since the lines below use signer 0.
    ASSERT_EQ(p7.numSignerCerts(), 1);
    velmora::Certificate *sc = p7.getSignerCert_DoNotDelete(0);
    ASSERT_NE(sc, nullptr);
    velmora::XString cn;
    sc->getSubjectPart("CN", cn, log);
    // Wrapping the literal in std::string compares the text; two char pointers would compare
    // addresses.
    EXPECT_STREQ(cn.getUtf8(), c.signer == std::string("signer") ? "CMS Signer" : "CMS EC Signer");
    velmora::StringBuffer t;
    EXPECT_TRUE(p7.getSignerTime(0, t));
    // Twelve digits, two each from year to second, and the closing Z.
    EXPECT_EQ(t.getSize(), 13u);
    EXPECT_EQ(std::string(t.getString()), opensslSigningTime(file));
    // With one signer, index 1 is just past the end and must give null.
    EXPECT_EQ(p7.getSignerCert_DoNotDelete(1), nullptr);
    // The embedded certificates went to the repository.
    EXPECT_GE(repo.r->repository().getNumCerts(), 2);

    // One changed content byte fails.
    DataBuffer bad;
    bad.append(content);
    // Flipping the lowest bit always changes the byte. The content must be at least four bytes
    // long.
    bad.getData2()[3] ^= 1;
    Pkcs7 p7b;
    pkcstest::LogKeep log2;
    if (c.detached) {
        EXPECT_FALSE(verifyOurs(der, true, bad, *repo.r, log2, p7b));
    } else {
        // Here the content sits inside the message, so the message is altered and the expected
        // content is left alone.
        DataBuffer tampered;
        tampered.append(der);
        unsigned char *p = tampered.getData2();
        bool changed = false;
        // Stops at the first match, which lies in the content because SignedData places it before
        // the certificates. content.txt must therefore contain "Signed", in one piece even when
        // streamed.
        for (unsigned i = 0; i + 6 < tampered.getSize() && !changed; ++i)
            if (memcmp(p + i, "Signed", 6) == 0) {
                // Turns "Signed" into "Sigoed". The length stays the same, so the encoding still
                // parses and only the digest differs.
                p[i + 3] ^= 1;
                changed = true;
            }
        ASSERT_TRUE(changed);
        EXPECT_FALSE(verifyOurs(tampered, false, content, *repo.r, log2, p7b));
    }
    // Pins the reason for the failure: the signature covers the signed attributes, which are
    // unchanged, so the content must be caught by its messageDigest. The separate log keeps
    // messages of the good run out of this check.
    EXPECT_TRUE(log2.has("messageDigest")) << log2.m_text;
}

INSTANTIATE_TEST_SUITE_P(Openssl, CmsVerify, ::testing::ValuesIn(kSignCases),
                         [](const ::testing::TestParamInfo<SignCase> &i) { return std::string(i.param.name); });

TEST(CmsVerifyFaults, NoSignerInfoFails)
{
    NEED_CMS_FILES();
    // Builds a SignedData that carries a certificate but has an empty signerInfos set.
    ASSERT_TRUE(run("openssl crl2pkcs7 -nocrl -certfile signer.pem -outform DER -out nosigners.p7b"));
    DataBuffer der = readDb("nosigners.p7b"), content = readDb("content.txt");
    pkcstest::LogKeep log;
    RepoRelease repo{velmora::SystemCerts::createNewRcObject()};
    repo.r->incRefCount();
    Pkcs7 p7;
    // With no signer there is nothing that could fail, yet the result must be false, not success
    // by default.
    EXPECT_FALSE(verifyOurs(der, true, content, *repo.r, log, p7));
    EXPECT_TRUE(log.has("no SignerInfo")) << log.m_text;
    EXPECT_EQ(p7.numSignerCerts(), 0);
}

TEST(CmsVerifyFaults, SignerCertificateFromRepositoryOrNowhere)
{
    NEED_CMS_FILES();
    // -nocerts leaves the certificate out; the message then only identifies its signer, and the
    // verifier has to find the certificate elsewhere.
    ASSERT_TRUE(run("openssl cms -sign -binary -nocerts -in content.txt -signer signer.pem -inkey signer.key "
                    "-outform DER -out nocerts.p7s"));
    DataBuffer der = readDb("nocerts.p7s"), content = readDb("content.txt");
    {
        pkcstest::LogKeep log;
        RepoRelease repo{velmora::SystemCerts::createNewRcObject()};
        repo.r->incRefCount();
        Pkcs7 p7;
        EXPECT_FALSE(verifyOurs(der, true, content, *repo.r, log, p7));
        EXPECT_TRUE(log.has("certificate was not found")) << log.m_text;
    }
    pkcstest::LogKeep log;
    RepoRelease repo{repoWith({"signer"}, false, log)};
    Pkcs7 p7;
    EXPECT_TRUE(verifyOurs(der, true, content, *repo.r, log, p7)) << log.m_text;
    // A certificate found in the repository counts as a signer certificate just like an embedded
    // one.
    EXPECT_EQ(p7.numSignerCerts(), 1);
}

TEST(CmsVerifyFaults, NotSignedDataAndGarbage)
{
    NEED_CMS_FILES();
    ASSERT_TRUE(run("openssl cms -encrypt -binary -aes128 -in content.txt -outform DER -out env1.p7m recip1.pem"));
    DataBuffer der = readDb("env1.p7m");
    pkcstest::LogKeep log;
    RepoRelease repo{velmora::SystemCerts::createNewRcObject()};
    repo.r->incRefCount();
    Pkcs7 p7;
    bool capi = false;
    velmora::_clsCades cades;
    // Refusing the load is accepted as well. If it succeeds, the real type must be reported and
    // verification must refuse.
    if (p7.loadPkcs7Der(der, Pkcs7::kSignedData, capi, repo.r, log)) {
        EXPECT_EQ(p7.getContentType(), Pkcs7::kEnvelopedData);
        DataBuffer out;
        EXPECT_FALSE(p7.verifyOpaqueSignature(out, cades, *repo.r, log));
        EXPECT_TRUE(log.has("Cannot verify opaque signature -- not a PKCS7 SignedData object.")) << log.m_text;
    }
    // strlen sets the length, so the third entry ends before its zero byte: four bytes, whose
    // header announces three content bytes while two follow. The last opens an indefinite length
    // and an OID of nine bytes, with none present.
    for (const char *junk : {"", "\x30", "\x30\x03\x06\x01\x00", "\x30\x80\x06\x09"}) {
        DataBuffer j;
        j.append(junk, (unsigned)strlen(junk));
        Pkcs7 q;
        EXPECT_FALSE(q.loadPkcs7Der(j, Pkcs7::kSignedData, capi, repo.r, log));
    }
}

TEST(CmsVerifyFaults, EverySignerMustVerify)
{
    NEED_CMS_FILES();
    ASSERT_TRUE(run("openssl cms -sign -binary -nocerts -in content.txt -signer signer.pem -inkey signer.key "
                    "-signer ecsigner.pem -inkey ecsigner.key -outform DER -out two.p7s"));
    DataBuffer der = readDb("two.p7s"), content = readDb("content.txt");
    {
        // The EC signer's certificate is nowhere: one good signature is not enough.
        pkcstest::LogKeep log;
        RepoRelease repo{repoWith({"signer"}, false, log)};
        Pkcs7 p7;
        EXPECT_FALSE(verifyOurs(der, true, content, *repo.r, log, p7));
        // Both SignerInfos are counted, but only the one whose certificate was found adds a signer
        // certificate.
        EXPECT_EQ(p7.numSignerInfos(), 2);
        EXPECT_EQ(p7.numSignerCerts(), 1);
        // Both messages must appear: the RSA signer was really verified, and the overall failure
        // comes from the other one.
        EXPECT_TRUE(log.has("Signature verified.")) << log.m_text;
        EXPECT_TRUE(log.has("certificate was not found")) << log.m_text;
    }
    pkcstest::LogKeep log;
    RepoRelease repo{repoWith({"signer", "ecsigner"}, false, log)};
    Pkcs7 p7;
    EXPECT_TRUE(verifyOurs(der, true, content, *repo.r, log, p7)) << log.m_text;
    EXPECT_EQ(p7.numSignerCerts(), 2);
    velmora::StringBuffer t0, t1;
    EXPECT_TRUE(p7.getSignerTime(0, t0));
    EXPECT_TRUE(p7.getSignerTime(1, t1));
}

// An ECDSA signer's signature value in any encoding other than its DER form, or with r or s
// out of range, fails; the SignedData around it is re-encoded so only the signature differs.
TEST(CmsVerifyFaults, EcdsaSignatureOnlyInItsDerForm)
{
    NEED_CMS_FILES();
    ASSERT_TRUE(run("openssl cms -sign -binary -nocerts -in content.txt -signer ecsigner.pem -inkey ecsigner.key "
                    "-md sha256 -outform DER -out ecnocerts.p7s"));
    DataBuffer der = readDb("ecnocerts.p7s"), content = readDb("content.txt");
    sigenc::Node root;
    sigenc::Node *sigNode = signatureNode(der, root);
    ASSERT_NE(sigNode, nullptr);
    // A copy, because verifyWith overwrites the node's content.
    const sigenc::Bytes original = sigNode->content;
    velmora::LogNull quiet;
    velmora::mp_int r, s;
    ASSERT_TRUE(velmora::keyasn1::parseDerSignature(original.data(), (unsigned)original.size(), r, s, quiet));
    velmora::_vmEccCurve p256;
    // The curve supplies the group order, from which the out-of-range r and s values are built.
    ASSERT_TRUE(p256.loadCurveByName("secp256r1", quiet));
    auto mag = [](const velmora::mp_int &m) {
        DataBuffer d;
        velmora::VelmoraMp::mpint_to_db(m, d);
        return sigenc::Bytes(d.getData2(), d.getData2() + d.getSize());
    };
    // Replaces the whole signature value in the shared tree, so calls do not build on each other
    // and nothing needs restoring.
    auto verifyWith = [&](const sigenc::Bytes &sig) {
        sigNode->content = sig;
        return verifyEncoded(root, content, "ecsigner");
    };
    // The control: the untouched signature must survive re-encoding, or the failures below would
    // prove nothing.
    EXPECT_TRUE(verifyWith(original));
    const std::vector<sigenc::Case> cases = sigenc::malformed(mag(r), mag(s), mag(p256.m_n));
    // Keeps the loop from passing because the list of cases came back empty or short.
    ASSERT_GE(cases.size(), 38u);
    for (const sigenc::Case &c : cases)
        EXPECT_FALSE(verifyWith(c.second)) << c.first;
    // The raw r||s form is no CMS signature either.
    DataBuffer raw;
    // Each number is padded to 32 bytes, the width of a P-256 value, giving 64 bytes without any
    // DER framing.
    velmora::VelmoraMp::mpint_to_db_fixed(r, 32, raw);
    velmora::VelmoraMp::mpint_to_db_fixed(s, 32, raw);
    EXPECT_FALSE(verifyWith(sigenc::Bytes(raw.getData2(), raw.getData2() + raw.getSize())));
}

// An RSA signer's signature value with zero bytes put in front is longer than the modulus and
// fails, for RSASSA-PSS as for PKCS#1 v1.5; only the signature of the re-encoded SignedData
// differs.
TEST(CmsVerifyFaults, RsaSignatureLongerThanTheModulus)
{
    NEED_CMS_FILES();
    for (bool pss : {true, false}) {
        SCOPED_TRACE(pss ? "PSS" : "v1.5");
        const std::string file = pss ? "psslen.p7s" : "v15len.p7s";
        ASSERT_TRUE(run(std::string("openssl cms -sign -binary -nocerts -in content.txt -signer signer.pem -inkey ") +
                        "signer.key -md sha256 -outform DER -out " + file +
                        (pss ? " -keyopt rsa_padding_mode:pss" : "")));
        DataBuffer der = readDb(file), content = readDb("content.txt");
        sigenc::Node root;
        sigenc::Node *sigNode = signatureNode(der, root);
        ASSERT_NE(sigNode, nullptr);
        const sigenc::Bytes original = sigNode->content;
        // 256 bytes is the length of a 2048-bit modulus, so one added zero already makes the value
        // too long.
        ASSERT_EQ(original.size(), 256u);
        // Zero is the control that must verify. With 1 the value has 257 bytes but is the same
        // integer, so only a length check can refuse it.
        for (unsigned zeros : {0u, 1u, 2u, 16u}) {
            SCOPED_TRACE(zeros);
            // Rebuilt from the original on each pass, so the zeros of earlier passes do not add
            // up.
            sigNode->content = sigenc::Bytes(zeros, 0);
            sigNode->content.insert(sigNode->content.end(), original.begin(), original.end());
            EXPECT_EQ(zeros == 0, verifyEncoded(root, content, "signer"));
        }
    }
}
