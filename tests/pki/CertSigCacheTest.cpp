// The cache of verified certificate signatures: a signature verified once verifies again from
// the cache, and the cache never lets anything else through: another issuer key, a tampered
// certificate, or a certificate verified with another key before.
#include "CertTestFixture.h"

using namespace velmora;
using certtest::CertRef;

namespace {

bool quietVerify(Certificate &c, Certificate *issuer)
{
    _vmLogger log;
    return c.verifyCertSignature(issuer, log);
}

std::string tampered(std::string der)
{
    size_t at = der.find("leaf-");
    if (at != std::string::npos)
        der[at] = 'X';
    return der;
}

} // namespace

TEST(CertSigCache, RepeatedVerificationsKeepTheirVerdicts)
{
    NEED_CERTS();
    const char *kinds[] = {"rsa", "pss", "p256", "dsa"};
    for (const char *k : kinds) {
        SCOPED_TRACE(k);
        CertRef root(certtest::load(std::string("root_") + k + ".der"));
        CertRef leaf(certtest::load(std::string("leaf_") + k + ".der"));
        CertRef other(certtest::load(std::string("root_") + (std::string(k) == "p256" ? "p384" : "p256") + ".der"));
        CertRef bad(certtest::fromDer(tampered(certtest::bytes(std::string("leaf_") + k + ".der"))));
        ASSERT_TRUE(root && leaf && other && bad);
        for (int round = 0; round < 3; ++round) {
            EXPECT_TRUE(quietVerify(*leaf.c, root.c)) << round;
            EXPECT_FALSE(quietVerify(*leaf.c, other.c)) << round;
            EXPECT_FALSE(quietVerify(*bad.c, root.c)) << round;
            EXPECT_FALSE(quietVerify(*leaf.c, nullptr)) << round;
        }
        // A fresh object with the same bytes hits the cache and agrees.
        CertRef again(certtest::load(std::string("leaf_") + k + ".der"));
        EXPECT_TRUE(quietVerify(*again.c, root.c));
    }
}
