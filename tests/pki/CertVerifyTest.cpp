// Certificate signature verification: openssl chains of every key kind link by link, tampered
// certificates, the DigestInfo checks of RSA PKCS#1 v1.5, the PKITS signature tests, the roots
// of the system CA bundle, and the root step against the trusted-root list and the "ROOT"
// stores.
#include "CertTestFixture.h"

#include "api/VmSettings.h"
#include "asn1/Asn1.h"
#include "crypto/Hash.h"
#include "foundation/ExtPtrArray.h"
#include "pki/TrustedRoots.h"
#include "common/TestSkip.h"

using namespace velmora;
using certtest::CertRef;

namespace {

// The trailing slash matters, because the PKITS test appends bare file names to this prefix.
const char *const kPkits = "/usr/lib/python3/dist-packages/cryptography_vectors/x509/PKITS_data/certs/";
const char *const kBundle = "/etc/ssl/certs/ca-certificates.crt";

// With a null issuer the certificate is checked as a root: its own key verifies the signature, and
// the trusted-root step follows. A given logText is overwritten, not appended to, so one string
// can serve several calls and holds only the last call's log.
bool verify(Certificate &c, Certificate *issuer, std::string *logText = nullptr)
{
    _vmLogger log;
    log.m_verboseLogging = true;
    bool ok = c.verifyCertSignature(issuer, log);
    if (logText)
        *logText = certtest::logText(log);
    return ok;
}

// The DER with one byte of the subject's common name changed (the TBSCertificate differs,
// the signature stays).
std::string tamper(std::string der)
{
    // One character is overwritten in place ("leaf-" becomes "Xeaf-"), so every DER length stays
    // right and the result still parses. Input without the marker comes back unchanged, and a test
    // expecting a failure would then see a valid certificate.
    size_t at = der.find("leaf-");
    if (at != std::string::npos)
        der[at] = 'X';
    return der;
}

// Sets the application trusted-root list to the given certificates (none: empty).
void setRoots(const std::vector<Certificate *> &roots)
{
    LogNull log;
    ExtPtrArray arr;
    // The array owns the entries created in the loop, which is why nothing here deletes them.
    arr.setOwnsObjects(true);
    for (Certificate *c : roots) {
        UnparsedCert *u = new UnparsedCert();
        // An entry carries the subject DN and the DER rather than the Certificate pointer, so the
        // caller keeps its own reference. The root step uses both: the DN finds the entry, the DER
        // supplies the key to compare.
        c->getSubjectDN_noTags(u->m_subjectDN, log);
        c->getDEREncodedCert(u->m_der);
        arr.appendObject(u);
    }
    TrustedRoots::setTrustedRoots(arr, log);
}

// Saves the system-roots flag when constructed and puts it back when destroyed, while the root
// list is emptied rather than restored. Declare it before changing either setting: both are
// process-wide, and the destructor also runs when a failed ASSERT or a skip leaves the test early.
struct RootListGuard {
    bool trustSystem = VmSettings::m_trustSystemCaRoots;
    ~RootListGuard()
    {
        setRoots({});
        VmSettings::m_trustSystemCaRoots = trustSystem;
    }
};

// The DER certificates of a PEM bundle.
std::vector<std::string> bundleCerts(const std::string &path)
{
    // Text without a BEGIN marker gives an empty vector, which the callers take to mean that there
    // is no bundle on this machine.
    std::vector<std::string> out;
    std::string text = testcommon::readFile(path);
    size_t at = 0;
    while ((at = text.find("-----BEGIN CERTIFICATE-----", at)) != std::string::npos) {
        size_t end = text.find("-----END CERTIFICATE-----", at);
        // A last block without its END marker is dropped, and the certificates before it are kept.
        if (end == std::string::npos)
            break;
        DataBuffer der;
        // 27 is the length of the BEGIN marker: 5 dashes, 17 characters, 5 dashes. The body runs
        // from there up to the END marker, line breaks included.
        std::string body = text.substr(at + 27, end - at - 27);
        der.appendEncoded(body.c_str(), "base64");
        out.emplace_back(reinterpret_cast<const char *>(der.getData2()), der.getSize());
        // Resuming at the END marker is enough to move on, since the next search looks for BEGIN.
        at = end;
    }
    return out;
}

} // namespace

TEST(CertVerify, OpensslChainsVerifyLinkByLinkAndTamperingFails)
{
    NEED_CERTS();
    RootListGuard guard;
    struct Case {
        // Completes the file names: "rsa" stands for root_rsa.der and leaf_rsa.der.
        const char *kind;
        const char *oid;       // the signature algorithm openssl chose
        const char *badLine;   // the error of a tampered leaf
    } cases[] = {
        {"rsa", "1.2.840.113549.1.1.11", "Failed to verify certificate's signature."},
        {"rsa384", "1.2.840.113549.1.1.12", "Failed to verify certificate's signature."},
        {"rsa512", "1.2.840.113549.1.1.13", "Failed to verify certificate's signature."},
        {"pss", "1.2.840.113549.1.1.10", "Failed to unsign certificate signature."},
        {"p256", "1.2.840.10045.4.3.2", "x509 ECC signature is invalid."},
        {"p384", "1.2.840.10045.4.3.3", "x509 ECC signature is invalid."},
        {"dsa", "2.16.840.1.101.3.4.3.2", "DSA signature is invalid."},
    };
    for (const Case &k : cases) {
        CertRef root(certtest::load(std::string("root_") + k.kind + ".der"));
        CertRef leaf(certtest::load(std::string("leaf_") + k.kind + ".der"));
        ASSERT_TRUE(root && leaf) << k.kind;
        std::string text;
        EXPECT_TRUE(verify(*leaf.c, root.c, &text)) << k.kind << "\n" << text;
        EXPECT_NE(text.find(k.oid), std::string::npos) << k.kind;
        // Another root's key does not verify it.
        CertRef other(certtest::load(std::string("root_") + (std::string(k.kind) == "p256" ? "p384" : "p256") + ".der"));
        // The other root is the P-256 one, except for the p256 row, which takes P-384, so no row
        // is ever tested against its own issuer. For the RSA and DSA rows the key is also of the
        // wrong type.
        EXPECT_FALSE(verify(*leaf.c, other.c)) << k.kind;
        // Without an issuer a leaf cannot be checked.
        EXPECT_FALSE(verify(*leaf.c, nullptr, &text)) << k.kind;
        EXPECT_NE(text.find("Cannot verify certificate without issuer's public key."), std::string::npos);

        CertRef bad(certtest::fromDer(tamper(certtest::bytes(std::string("leaf_") + k.kind + ".der"))));
        // The tampered copy must still load, so that the failure below comes from the signature
        // and not from decoding.
        ASSERT_TRUE(bad) << k.kind;
        EXPECT_FALSE(verify(*bad.c, root.c, &text)) << k.kind;
        EXPECT_NE(text.find(k.badLine), std::string::npos) << k.kind << "\n" << text;
        // Only the PKCS#1 v1.5 rows get as far as comparing two digests, so only their logs show
        // both. The PSS row already fails while the signature is being unsigned, and the ECC and
        // DSA rows report just an invalid signature.
        if (std::string(k.badLine) == "Failed to verify certificate's signature.") {
            EXPECT_NE(text.find("computedHash"), std::string::npos);
            EXPECT_NE(text.find("embeddedHash"), std::string::npos);
        }
    }
}

// The PSS parameters name the mask hash and salt length; both are the signer's own.
TEST(CertVerify, RsaPssWithAnotherMaskHash)
{
    NEED_CERTS();
    CertRef root(certtest::load("root_pss.der"));
    CertRef leaf(certtest::load("leaf_pssmgf1.der"));
    ASSERT_TRUE(root && leaf);
    std::string text;
    EXPECT_TRUE(verify(*leaf.c, root.c, &text)) << text;
    CertRef bad(certtest::fromDer(tamper(certtest::bytes("leaf_pssmgf1.der"))));
    EXPECT_FALSE(verify(*bad.c, root.c));
}

TEST(CertVerify, Ed25519IsNotACertificateKeyHere)
{
    NEED_CERTS();
    CertRef root(certtest::load("root_ed25519.der"));
    CertRef leaf(certtest::load("leaf_ed25519.der"));
    std::string text;
    EXPECT_FALSE(verify(*leaf.c, root.c, &text));
    // Matching the message shows that the key type caused the refusal; a bare false could have
    // other reasons.
    EXPECT_NE(text.find("Unrecognized public key type."), std::string::npos) << text;
}

// A sha256WithRSAEncryption certificate whose PKCS#1 signature carries a DigestInfo of
// another hash, signed by the right key: refused, as is an MD5-signed root.
TEST(CertVerify, RsaDigestInfoMustNameTheSignatureHash)
{
    NEED_CERTS();
    RootListGuard guard;
    std::string der = certtest::bytes("leaf_rsa.der");
    LogNull log;
    unsigned consumed = 0;
    Asn1 *cert = Asn1::DecodeToAsn(reinterpret_cast<const unsigned char *>(der.data()), (unsigned)der.size(), consumed, log);
    ASSERT_NE(cert, nullptr);
    DataBuffer tbs;
    // Child 0 is the TBSCertificate, the part the signature covers. Its re-encoding must equal the
    // original bytes, or the rows marked valid would fail.
    cert->getAsnPart(0)->EncodeToDer(tbs, false, log);
    // The encoded bytes are already in tbs, so the tree can be released here.
    cert->decRefCount();

    struct Case {
        const char *name;
        int hash;
        // The lengths in the prefix already count the digest that follows. In the first row 0x31
        // is 49: 15 bytes of algorithm identifier, 2 of OCTET STRING header and 32 of SHA-256
        // digest. Without the NULL the identifier is 2 bytes shorter, giving 0x2f, or 47.
        const char *prefixHex;  // DigestInfo up to the digest
        bool valid;
    } cases[] = {
        {"SHA-256 (right)", HashAlg::kSha256, "3031300d060960864801650304020105000420", true},
        {"SHA-256 without NULL", HashAlg::kSha256, "302f300b0609608648016503040201" "0420", true},
        {"SHA-1", HashAlg::kSha1, "3021300906052b0e03021a05000414", false},
        {"MD5", HashAlg::kMd5, "3020300c06082a864886f70d020505000410", false},
    };
    for (const Case &k : cases) {
        DataBuffer di;
        di.appendEncoded(k.prefixHex, "hex");
        // The digest has to land behind the prefix already in di; together they form the
        // DigestInfo.
        _vmHash::doHash(tbs.getData2(), tbs.getSize(), k.hash, di);
        const std::string input(reinterpret_cast<const char *>(di.getData2()), di.getSize());
        std::string sig;
        // No digest option is given, so pkeyutl pads and signs the input as it stands and adds no
        // DigestInfo of its own. That lets a row put any hash under the genuine root key.
        ASSERT_EQ(testcommon::runTool("openssl pkeyutl -sign -inkey " + certtest::path("rsa_root.key") +
                                          " -pkeyopt rsa_padding_mode:pkcs1",
                                      &input, sig),
                  0);
        ASSERT_EQ(sig.size(), 256u);
        // The signature value is the last thing in the certificate, so its final 256 bytes can be
        // exchanged without touching any length. This holds only while the new signature has the
        // same size, as asserted above.
        std::string forged = der.substr(0, der.size() - 256) + sig;
        CertRef c(certtest::fromDer(forged));
        CertRef root(certtest::load("root_rsa.der"));
        ASSERT_TRUE(c && root);
        std::string text;
        EXPECT_EQ(verify(*c.c, root.c, &text), k.valid) << k.name << "\n" << text;
    }
    CertRef md5(certtest::load("root_md5.der"));
    // This part is passed over when the MD5 root could not be loaded.
    if (md5) {
        std::string text;
        EXPECT_FALSE(verify(*md5.c, nullptr, &text));
        // The message shows that the algorithm was refused, not merely that the root is untrusted.
        EXPECT_NE(text.find("Unsupported RSA signature algorithm."), std::string::npos) << text;
    }
}

TEST(CertVerify, PkitsSignatureTests)
{
    RootListGuard guard;
    std::string base = kPkits;
    if (testcommon::readFile(base + "GoodCACert.crt").empty())
        VM_SKIP(package) << "PKITS certificates (python3-cryptography-vectors) not installed";
    auto load = [&](const char *name) { return certtest::fromDer(testcommon::readFile(base + name)); };
    CertRef ta(load("TrustAnchorRootCertificate.crt"));
    CertRef good(load("GoodCACert.crt"));
    CertRef badSigned(load("BadSignedCACert.crt"));
    CertRef dsaCa(load("DSACACert.crt"));
    // The trust anchor's own row has no issuer and so reaches the root step, which needs it in the
    // list.
    setRoots({ta.c});
    // Each row checks one signature and nothing above it. That is why the 4.1.2 end entity is
    // valid although its CA, badSigned, is not: the CA's key did sign it.
    struct Link {
        const char *test, *cert;
        Certificate *issuer;
        bool valid;
    } links[] = {
        {"4.1.1 root", "TrustAnchorRootCertificate.crt", nullptr, true},
        {"4.1.1 CA", "GoodCACert.crt", ta.c, true},
        {"4.1.1 EE", "ValidCertificatePathTest1EE.crt", good.c, true},
        {"4.1.2 CA", "BadSignedCACert.crt", ta.c, false},
        {"4.1.2 EE", "InvalidCASignatureTest2EE.crt", badSigned.c, true},
        {"4.1.3 EE", "InvalidEESignatureTest3EE.crt", good.c, false},
        {"4.1.4 CA", "DSACACert.crt", ta.c, true},
        {"4.1.4 EE", "ValidDSASignaturesTest4EE.crt", dsaCa.c, true},
        {"4.1.6 EE", "InvalidDSASignatureTest6EE.crt", dsaCa.c, false},
    };
    for (const Link &l : links) {
        CertRef c(load(l.cert));
        ASSERT_TRUE(c) << l.test;
        std::string text;
        EXPECT_EQ(verify(*c.c, l.issuer, &text), l.valid) << l.test << "\n" << text;
    }
}

TEST(CertVerify, EveryCaBundleRootVerifiesItsOwnSignature)
{
    RootListGuard guard;
    std::vector<std::string> roots = bundleCerts(kBundle);
    if (roots.empty())
        VM_SKIP(package) << "no CA bundle at " << kBundle;
    // With the list empty and system roots on, trust can come only from the system's roots.
    setRoots({});
    VmSettings::m_trustSystemCaRoots = true;
    int selfIssued = 0;
    for (const std::string &der : roots) {
        CertRef c(certtest::fromDer(der));
        ASSERT_TRUE(c);
        LogNull log;
        // A bundle entry issued by another certificate cannot be checked without that issuer, so
        // it is left out of the count.
        if (!c->isIssuerSelf(log))
            continue;
        ++selfIssued;
        XString dn;
        c->getSubjectDN(dn, log);
        std::string text;
        EXPECT_TRUE(verify(*c.c, nullptr, &text)) << dn.getUtf8() << "\n" << text;
    }
    // Guards against a loop that passes because it skipped nearly everything.
    EXPECT_GT(selfIssued, 50);
}

TEST(CertVerify, RootStepTrustsExplicitAnchorsOnly)
{
    NEED_CERTS();
    RootListGuard guard;
    std::vector<std::string> bundle = bundleCerts(kBundle);
    CertRef ours(certtest::load("root_rsa.der"));
    CertRef sameDnOtherKey(certtest::load("root_rsa_otherkey.der"));
    CertRef p256(certtest::load("root_p256.der"));
    ASSERT_TRUE(ours && sameDnOtherKey && p256);
    std::string text;

    // No list: a CA-bundle root passes when TrustSystemCaRoots is on; an unknown self-signed
    // root never does.
    setRoots({});
    VmSettings::m_trustSystemCaRoots = true;
    EXPECT_FALSE(verify(*ours.c, nullptr, &text));
    EXPECT_NE(text.find("This is not a trusted root certificate."), std::string::npos) << text;
    if (!bundle.empty()) {
        CertRef sys(certtest::fromDer(bundle[0]));
        EXPECT_TRUE(verify(*sys.c, nullptr, &text)) << text;
        VmSettings::m_trustSystemCaRoots = false;
        // Same certificate, same valid self-signature: only the flag has changed, so the trust
        // came from the flag.
        EXPECT_FALSE(verify(*sys.c, nullptr, &text));
        // Back on for the listed case below, where a system root must be refused although the flag
        // would allow it.
        VmSettings::m_trustSystemCaRoots = true;
    }

    // Listed: the listed root's key must be this root's key.
    setRoots({ours.c});
    EXPECT_TRUE(verify(*ours.c, nullptr, &text));
    EXPECT_NE(text.find("successfully validated against the public key of the explicitly trusted root"),
              std::string::npos);
    // The subject DN matches the listed root, so an entry is found, and the comparison of public
    // keys is what refuses it.
    EXPECT_FALSE(verify(*sameDnOtherKey.c, nullptr, &text));
    EXPECT_NE(text.find("is not the same as the public key of the explicitly trusted root cert"), std::string::npos)
        << text;
    EXPECT_FALSE(verify(*p256.c, nullptr, &text));
    if (!bundle.empty()) {
        CertRef sys(certtest::fromDer(bundle[0]));
        // A list that is not empty takes precedence over the system roots: this certificate passed
        // above with the flag on and the list empty.
        EXPECT_FALSE(verify(*sys.c, nullptr, &text));
    }
    // A leaf gets no root step.
    CertRef leaf(certtest::load("leaf_rsa.der"));
    EXPECT_TRUE(verify(*leaf.c, ours.c));
}
