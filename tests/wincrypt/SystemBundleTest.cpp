// The default local-machine ROOT store over the system CA bundle: every bundle certificate is
// found by its subject key identifier, its subject DN and its SHA-1 (reference values from
// the python3 cryptography module) and is a trusted root; a self-signed root outside the
// bundle, even one carrying a bundle certificate's subject, is not.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <vector>

#include "WincryptTestUtil.h"
#include "api/CertStoreSources.h"
#include "asn1/DerTlv.h"
#include "pki/VelmoraX509.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace wctest;

namespace {

struct BundleCert {
    std::string sha1, ski, der;
};

const std::vector<BundleCert> &bundleCerts()
{
    static std::vector<BundleCert> certs;
    static bool loaded = false;
    if (loaded)
        return certs;
    loaded = true;
    std::string out;
    if (testcommon::runTool("/usr/bin/python3 " + dataDir() + "/bundle_fields.py " +
                                CertStoreSources::kSystemCaBundle,
                            nullptr, out, 120) != 0)
        return certs;
    std::istringstream in(out);
    std::string sha1, ski, der;
    while (in >> sha1 >> ski >> der)
        certs.push_back({hexToBytes(sha1), ski == "-" ? "" : hexToBytes(ski), hexToBytes(der)});
    return certs;
}

class BundleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VmSettings::resetCertStoreSources();
        if (access(CertStoreSources::kSystemCaBundle, R_OK) != 0)
            VM_SKIP(package) << "no system CA bundle (ca-certificates)";
        if (bundleCerts().empty())
            VM_SKIP(package) << "python3 cryptography missing";
    }
};

std::string subjectDer(const std::string &der)
{
    DerTlv cert, tbs, c, sub;
    cert.parse((const unsigned char *)der.data(), (unsigned)der.size());
    cert.child(0, tbs);
    unsigned i = (tbs.child(0, c) && c.is(DerTlv::kContext, 0)) ? 1 : 0;
    tbs.child(i + 4, sub);
    return std::string((const char *)sub.data(), sub.size());
}

TEST_F(BundleTest, EveryCertificateFoundAndTrusted)
{
    LogNull log;
    std::unique_ptr<CertificateStore> s(CertificateStore::openCertStore(true, L"Root", true, log));
    ASSERT_TRUE(s);
    const auto &certs = bundleCerts();
    EXPECT_EQ(s->numCertificates(), (int)certs.size());
    // The default ROOT store belongs to the local machine only.
    EXPECT_EQ(CertificateStore::openCertStore(false, L"ROOT", true, log), nullptr);
    int withSki = 0;
    for (const BundleCert &b : certs) {
        DataBuffer h = buf(b.sha1);
        std::unique_ptr<MsCertificate> bySha1(s->findCertByHash(h, log));
        ASSERT_TRUE(bySha1);
        EXPECT_EQ(certDer(bySha1.get()), b.der);
        EXPECT_TRUE(bySha1->isTrustedRoot(log));
        EXPECT_TRUE(bySha1->isLocalMachine());

        // Subject DN: a certificate with the same subject (bundles may hold two with one name).
        XString dn;
        ASSERT_TRUE(bySha1->getX509(log)->getDN(true, true, dn, log, 0));
        std::unique_ptr<MsCertificate> byDn(s->findCertBySubjectPart("DN", dn, log));
        ASSERT_TRUE(byDn) << dn.getUtf8();
        EXPECT_EQ(subjectDer(certDer(byDn.get())), subjectDer(b.der)) << dn.getUtf8();

        if (!b.ski.empty()) {
            ++withSki;
            StringBuffer b64;
            b64.appendBase64((const unsigned char *)b.ski.data(), (unsigned)b.ski.size());
            std::unique_ptr<MsCertificate> byKid(s->findCertBySubjectKeyId(b64.getString(), true, log));
            ASSERT_TRUE(byKid);
            StringBuffer kid;
            ASSERT_TRUE(byKid->getX509(log)->getSubjectKeyIdentifier(kid, log));
            EXPECT_TRUE(kid.equals(b64));
            // A self-signed bundle root is its own issuer.
            std::unique_ptr<MsCertificate> iss(s->findIssuer(*bySha1, log));
            ASSERT_TRUE(iss);
            EXPECT_EQ(subjectDer(certDer(iss.get())), subjectDer(b.der));
        }
    }
    EXPECT_GT(withSki, 0);
}

TEST_F(BundleTest, OutsideRootsNotTrusted)
{
    if (pkiDir().empty())
        VM_SKIP(package) << "openssl or faketime missing";
    LogNull log;
    std::string d = derOf(pki("outside.pem"));
    std::unique_ptr<MsCertificate> outside = fromDer(d, log);
    ASSERT_TRUE(outside);
    EXPECT_FALSE(outside->isTrustedRoot(log));
    // A self-signed certificate carrying the first bundle certificate's exact subject Name
    // (made by the python3 cryptography module) is not trusted: trust goes by DER.
    const BundleCert &first = bundleCerts().front();
    std::string derFile = pki("bundle_first.der"), out;
    testcommon::writeFile(derFile, first.der);
    std::string script =
        "from cryptography import x509; from cryptography.hazmat.primitives import hashes, serialization;"
        "from cryptography.hazmat.primitives.asymmetric import ec; import datetime, sys;"
        "src = x509.load_der_x509_certificate(open(sys.argv[1],'rb').read());"
        "k = ec.generate_private_key(ec.SECP256R1()); now = datetime.datetime.utcnow();"
        "c = x509.CertificateBuilder().subject_name(src.subject).issuer_name(src.subject)"
        ".public_key(k.public_key()).serial_number(7).not_valid_before(now)"
        ".not_valid_after(now + datetime.timedelta(days=30)).sign(k, hashes.SHA256());"
        "sys.stdout.buffer.write(c.public_bytes(serialization.Encoding.DER))";
    ASSERT_EQ(testcommon::runTool("/usr/bin/python3 -c " + testcommon::shellQuote(script) + " " + derFile, nullptr,
                                  out, 60),
              0);
    std::unique_ptr<MsCertificate> impostor = fromDer(out, log);
    ASSERT_TRUE(impostor);
    ASSERT_EQ(subjectDer(out), subjectDer(first.der));
    EXPECT_FALSE(impostor->isTrustedRoot(log));
}

} // namespace
