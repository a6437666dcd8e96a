// The issuer of a certificate when several CAs carry its issuer's name (a re-keyed CA, a
// decoy that even copies the real CA's subject key identifier): FindIssuer and
// HashOf("IssuerPublicKey") answer the CA whose key signed it, whatever order the PFX
// brought the CAs in. Certificates made by data/make_same_name_cas.sh with openssl.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "api/VmString.h"
#include "common/MadeDir.h"
#include "common/TestFiles.h"
#include "common/TestTools.h"
#include "pkcs/VmCert.h"
#include "common/TestSkip.h"

namespace {

const std::string &dir()
{
    static std::string d = pkitest::makeDirWith("/tmp/vmsamecaXXXXXX",
                                                std::string("sh ") + VELMORA_TEST_DATA_DIR + "/make_same_name_cas.sh");
    return d;
}

std::string file(const std::string &name)
{
    std::string t = testcommon::readFile(dir() + "/" + name);
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r'))
        t.pop_back();
    return t;
}

std::string s(const char *p) { return p ? p : "<null>"; }

} // namespace

TEST(CertSameNameIssuer, TheCaWhoseKeySignedIt)
{
    if (dir().empty())
        VM_SKIP(peer) << "openssl could not make the test certificates";
    const std::string ca2 = file("ca2.sha1");
    ASSERT_EQ(40u, ca2.size());
    ASSERT_NE(ca2, file("ca1.sha1"));
    ASSERT_NE(ca2, file("decoy.sha1"));
    VmCert probe;
    ASSERT_TRUE(probe.LoadFromFile((dir() + "/ca2.pem").c_str()));
    const std::string ca2KeyHash = s(probe.hashOf("SubjectPublicKey", "sha256", "hex"));
    // leaf_plain has no key identifiers: the name alone points at both CAs. leaf_aki names
    // the second CA's key identifier, which the decoy carries too.
    const char *pfxs[] = {"leaf_plain_ca1.pfx", "leaf_plain_ca2.pfx", "leaf_aki_ca1.pfx",
                          "leaf_aki_ca2.pfx",   "leaf_aki_decoy.pfx", "leaf_aki_ca2d.pfx",
                          "leaf_plain_decoy.pfx"};
    for (const char *pfx : pfxs) {
        SCOPED_TRACE(pfx);
        VmCert leaf;
        ASSERT_TRUE(leaf.LoadPfxFile((dir() + "/" + pfx).c_str(), "secret")) << s(leaf.lastErrorText());
        EXPECT_EQ("same-name leaf", s(leaf.subjectCN()));
        std::unique_ptr<VmCert> issuer(leaf.FindIssuer());
        ASSERT_TRUE(issuer) << s(leaf.lastErrorText());
        EXPECT_EQ(ca2, s(issuer->sha1Thumbprint()));
        EXPECT_EQ(ca2KeyHash, s(leaf.hashOf("IssuerPublicKey", "sha256", "hex")));
    }
}
