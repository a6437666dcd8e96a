// An RSA-PSS (and PKCS#1 v1.5) certificate signature with zero bytes put in front is longer
// than the issuer's modulus and must not verify, neither link by link nor in a chain built
// through the repository; the openssl-made originals still do.
#include "CertTestFixture.h"
#include "RepoTestUtil.h"

#include "foundation/ExtPtrArray.h"
#include "pki/SystemCerts.h"
#include "pubkey/SigEncodings.h"

using namespace velmora;
using certtest::CertRef;

namespace {

// The certificate with zeros zero bytes in front of its signature value (after the BIT
// STRING's unused-bits octet), re-encoded around it.
std::string padSignature(const std::string &der, unsigned zeros)
{
    sigenc::Node cert;
    if (!sigenc::parse(sigenc::Bytes(der.begin(), der.end()), cert) || cert.children.size() != 3 ||
        cert.children[2].tag != 0x03 || cert.children[2].content.size() < 2)
        return std::string();
    sigenc::Bytes &bits = cert.children[2].content;
    bits.insert(bits.begin() + 1, zeros, 0);
    const sigenc::Bytes out = sigenc::encode(cert);
    return std::string(out.begin(), out.end());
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
