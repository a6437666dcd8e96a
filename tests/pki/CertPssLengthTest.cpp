// An RSA-PSS (and PKCS#1 v1.5) certificate signature with zero bytes put in front is longer
// than the issuer's modulus and must not verify, neither link by link nor in a chain built
// through the repository; the openssl-made originals still do.
#include "CertTestFixture.h"
#include "RepoTestUtil.h"

#include "asn1/DerTlv.h"
#include "foundation/ExtPtrArray.h"
#include "pki/SystemCerts.h"

using namespace velmora;
using certtest::CertRef;

namespace {

void appendLength(std::string &out, size_t n)
{
    if (n < 0x80) {
        out += (char)n;
        return;
    }
    std::string b;
    for (; n; n >>= 8)
        b.insert(b.begin(), (char)(n & 0xFF));
    out += (char)(0x80 | b.size());
    out += b;
}

std::string tlv(unsigned char tag, const std::string &content)
{
    std::string out(1, (char)tag);
    appendLength(out, content.size());
    return out + content;
}

// The certificate with zeros zero bytes in front of its signature value.
std::string padSignature(const std::string &der, unsigned zeros)
{
    DerTlv cert, tbs, alg, sig;
    if (!cert.parse(reinterpret_cast<const unsigned char *>(der.data()), (unsigned)der.size()) || !cert.child(0, tbs) ||
        !cert.child(1, alg) || !cert.child(2, sig) || !sig.isUniversal(3) || sig.contentLen() < 2)
        return std::string();
    const char *c = reinterpret_cast<const char *>(sig.content());
    std::string bits(1, c[0]);  // unused bits: 0
    bits += std::string(zeros, '\0');
    bits.append(c + 1, sig.contentLen() - 1);
    std::string body(reinterpret_cast<const char *>(tbs.data()), tbs.size());
    body.append(reinterpret_cast<const char *>(alg.data()), alg.size());
    body += tlv(0x03, bits);
    return tlv(0x30, body);
}

bool verifies(Certificate &c, Certificate *issuer)
{
    LogNull log;
    return c.verifyCertSignature(issuer, log);
}

} // namespace

TEST(CertPssLength, PaddedSignaturesDoNotVerify)
{
    NEED_CERTS();
    struct Case {
        const char *leaf, *root;
    } cases[] = {{"leaf_pss.der", "root_pss.der"}, {"leaf_pssmgf1.der", "root_pss.der"}, {"leaf_rsa.der", "root_rsa.der"}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.leaf);
        CertRef root(certtest::load(k.root));
        CertRef leaf(certtest::load(k.leaf));
        ASSERT_TRUE(root && leaf);
        EXPECT_TRUE(verifies(*leaf.c, root.c));
        // The unchanged re-encoding is the same certificate.
        EXPECT_EQ(certtest::bytes(k.leaf), padSignature(certtest::bytes(k.leaf), 0));
        for (unsigned zeros : {1u, 2u, 16u}) {
            SCOPED_TRACE(zeros);
            CertRef padded(certtest::fromDer(padSignature(certtest::bytes(k.leaf), zeros)));
            ASSERT_TRUE(padded);
            EXPECT_FALSE(verifies(*padded.c, root.c));
        }
    }
}

// The repository's chain builder with signature checks: the padded leaf builds no chain.
TEST(CertPssLength, PaddedLeafBuildsNoVerifiedChain)
{
    NEED_CERTS();
    repotest::Environment env;
    CertRef trusted(certtest::load("root_pss.der"));
    ASSERT_TRUE(trusted);
    repotest::setRoots({trusted.c});
    for (unsigned zeros : {0u, 1u, 2u, 16u}) {
        SCOPED_TRACE(zeros);
        SystemCerts *repo = SystemCerts::createNewRcObject();
        repo->incRefCount();
        _vmLogger log;
        CertRef root(certtest::load("root_pss.der"));
        repo->addCertificate(root.c, log);
        CertRef leaf(certtest::fromDer(padSignature(certtest::bytes("leaf_pss.der"), zeros)));
        ASSERT_TRUE(leaf);
        ExtPtrArray chain;
        chain.setOwnsObjects(true);
        bool reached = false;
        const bool built = repo->buildCertChain(*leaf.c, true, false, chain, reached, log);
        if (zeros == 0) {
            EXPECT_TRUE(built && reached) << certtest::logText(log);
        } else {
            EXPECT_FALSE(built && reached) << certtest::logText(log);
            EXPECT_NE(std::string::npos, certtest::logText(log).find("The signature is longer than the modulus."));
        }
        repo->decRefCount();
    }
}
