// Digest answers: the RFC 2617 section 3.5 and RFC 7616 section 3.9.1 (MD5) examples through
// the two calculation steps, a table of challenge texts through the challenge reader, and the
// header values built from them.
#include <gtest/gtest.h>

#include <string>

#include "crypto/Md5.h"
#include "foundation/LogBase.h"
#include "foundation/Logger.h"
#include "http/HttpDigestMd5.h"

using namespace velmora;

namespace {

std::string calc(const char *alg, const char *user, const char *realm, const char *pw, const char *nonce,
                 const char *cnonce, const char *qop, const char *method, const char *uri)
{
    unsigned char ha1[16];
    HttpDigestMd5::digestCalcHA1(alg, user, realm, pw, nonce, cnonce, ha1);
    char resp[33];
    HttpDigestMd5::digestCalcResponse(ha1, nonce, "00000001", cnonce, qop, method, uri, resp);
    return resp;
}

// The value of name="..." or name=token in a header value ("" when absent).
std::string field(const std::string &hdr, const std::string &name)
{
    size_t p = hdr.find(" " + name + "=");
    if (p == std::string::npos)
        return "";
    p += name.size() + 2;
    std::string v;
    if (hdr[p] == '"') {
        for (++p; p < hdr.size() && hdr[p] != '"'; ++p) {
            if (hdr[p] == '\\')
                ++p;
            v += hdr[p];
        }
    } else {
        while (p < hdr.size() && hdr[p] != ',')
            v += hdr[p++];
    }
    return v;
}

} // namespace

TEST(HttpDigestMd5, Rfc2617Example)
{
    EXPECT_EQ(calc("md5", "Mufasa", "testrealm@host.com", "Circle Of Life", "dcd98b7102dd2f0e8b11d0f600bfb0c093",
                   "0a4f113b", "auth", "GET", "/dir/index.html"),
              "6629fae49393a05397450978507c4ef1");
}

TEST(HttpDigestMd5, Rfc7616Md5Example)
{
    EXPECT_EQ(calc("MD5", "Mufasa", "http-auth@example.org", "Circle of Life",
                   "7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v", "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ",
                   "auth", "GET", "/dir/index.html"),
              "8ca523f5e9506fed4657c9700eebdbec");
}

TEST(HttpDigestMd5, NoQopIsRfc2069Form)
{
    unsigned char ha1[16];
    HttpDigestMd5::digestCalcHA1("md5", "u", "r", "p", "n", "", ha1);
    char h1[33];
    HttpDigestMd5::CvtHex(ha1, h1);
    _vmMd5 md5;
    unsigned char d[16];
    std::string a2 = "GET:/x";
    md5.digestBytes((const unsigned char *)a2.data(), (unsigned)a2.size(), d);
    char h2[33];
    HttpDigestMd5::CvtHex(d, h2);
    std::string all = std::string(h1) + ":n:" + h2;
    md5.digestBytes((const unsigned char *)all.data(), (unsigned)all.size(), d);
    char expect[33];
    HttpDigestMd5::CvtHex(d, expect);
    EXPECT_EQ(calc("md5", "u", "r", "p", "n", "", "", "GET", "/x"), expect);
}

struct ChallengeCase {
    const char *text;
    bool ok;
    const char *realm;
    const char *nonce;
    const char *qop;      // the qop sent ("" none)
    const char *opaque;   // null: none
    const char *algorithm; // null: none sent
    const char *error;    // expected error text on failure
};

const ChallengeCase kChallenges[] = {
    {"Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
     "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"",
     true, "testrealm@host.com", "dcd98b7102dd2f0e8b11d0f600bfb0c093", "auth", "5ccc069c403ebaf9f0171e9517f40e41",
     nullptr, nullptr},
    {"WWW-Authenticate: Digest realm=\"a, b\", nonce=\"n,1\", opaque=\"x,y;z\"", true, "a, b", "n,1", "", "x,y;z",
     nullptr, nullptr},
    {"Digest realm=\"say \\\"hi\\\" \\\\ there\", nonce=abc, qop=auth", true, "say \"hi\" \\ there", "abc", "auth",
     nullptr, nullptr, nullptr},
    {"Digest nonce=\"n\", algorithm=MD5-sess, qop=\"auth\"", true, "", "n", "auth", nullptr, "MD5-sess", nullptr},
    {"Digest realm=\"r\", nonce=\"n\", algorithm=md5", true, "r", "n", "", nullptr, "md5", nullptr},
    {"Digest realm=\"r\", nonce=\"n\", qop=\"auth-int\"", false, "", "", "", nullptr, nullptr,
     "Unsupported qop for HTTP digest authentication."},
    {"Digest realm=\"r\", nonce=\"n\", algorithm=SHA-256, qop=\"auth\"", false, "", "", "", nullptr, nullptr,
     "Unsupported algorithm for HTTP digest authentication."},
    // RFC 7616 section 3.9.1: SHA-256 offered first, MD5 second: the MD5 one is answered.
    {"Digest realm=\"http-auth@example.org\", qop=\"auth, auth-int\", algorithm=SHA-256, nonce=\"7ypf\", "
     "opaque=\"FQhe\", Digest realm=\"http-auth@example.org\", qop=\"auth, auth-int\", algorithm=MD5, "
     "nonce=\"md5nonce\", opaque=\"FQhe\"",
     true, "http-auth@example.org", "md5nonce", "auth", "FQhe", "MD5", nullptr},
    {"Basic realm=\"x\", Digest realm=\"y\", nonce=\"z\"", true, "y", "z", "", nullptr, nullptr, nullptr},
    {"Negotiate abc==, Digest realm=\"y\", nonce=\"z\"", true, "y", "z", "", nullptr, nullptr, nullptr},
    {"Basic realm=\"x\"", false, "", "", "", nullptr, nullptr, "No Digest challenge found."},
    {"Digest realm=\"unterminated", false, "", "", "", nullptr, nullptr,
     "Unterminated quoted string in authentication challenge."},
    {"Digest realm=\"r\nX-Injected: 1\", nonce=\"n\"", false, "", "", "", nullptr, nullptr,
     "A Digest value holds CR or LF."},
};

class DigestChallenge : public ::testing::TestWithParam<ChallengeCase> {};

TEST_P(DigestChallenge, Answer)
{
    const ChallengeCase &c = GetParam();
    _vmLogger log;
    StringBuffer out;
    bool ok = HttpDigestMd5::calculateResponseHdr("Mufasa", "Circle Of Life", "GET", "/dir/index.html", c.text, out,
                                                  log);
    StringBuffer text;
    log.getText(text);
    ASSERT_EQ(ok, c.ok) << text.getString();
    if (!ok) {
        EXPECT_EQ(out.getSize(), 0u);
        EXPECT_NE(std::string(text.getString()).find(c.error), std::string::npos) << text.getString();
        return;
    }
    std::string h = out.getString();
    ASSERT_EQ(h.rfind("Digest username=\"Mufasa\", realm=", 0), 0u) << h;
    EXPECT_EQ(field(h, "realm"), c.realm);
    EXPECT_EQ(field(h, "nonce"), c.nonce);
    EXPECT_EQ(field(h, "uri"), "/dir/index.html");
    EXPECT_EQ(field(h, "qop"), c.qop);
    EXPECT_EQ(field(h, "opaque"), c.opaque ? c.opaque : "");
    EXPECT_EQ(field(h, "algorithm"), c.algorithm ? c.algorithm : "");
    std::string cnonce = field(h, "cnonce");
    if (*c.qop) {
        EXPECT_EQ(field(h, "nc"), "00000001");
        EXPECT_EQ(cnonce.size(), 8u);
    } else {
        EXPECT_EQ(h.find(" nc="), std::string::npos);
        EXPECT_EQ(h.find(" cnonce="), std::string::npos);
    }
    std::string expect = calc(c.algorithm ? c.algorithm : "md5", "Mufasa", c.realm, "Circle Of Life", c.nonce,
                              cnonce.c_str(), c.qop, "GET", "/dir/index.html");
    EXPECT_EQ(field(h, "response"), expect);
    // Quoted values are written as quoted strings.
    if (std::string(c.realm).find('"') != std::string::npos) {
        EXPECT_NE(h.find("realm=\"say \\\"hi\\\" \\\\ there\""), std::string::npos) << h;
    }
    // Field order.
    size_t pr = h.find(" response=");
    EXPECT_LT(h.find(" uri="), pr);
    if (c.opaque) {
        EXPECT_GT(h.find(" opaque="), pr);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DigestChallenge, ::testing::ValuesIn(kChallenges));

TEST(HttpDigestMd5, FreshCnonceEachCall)
{
    _vmLogger log;
    StringBuffer a, b;
    const char *ch = "Digest realm=\"r\", nonce=\"n\", qop=auth";
    ASSERT_TRUE(HttpDigestMd5::calculateResponseHdr("u", "p", "GET", "/", ch, a, log));
    ASSERT_TRUE(HttpDigestMd5::calculateResponseHdr("u", "p", "GET", "/", ch, b, log));
    EXPECT_NE(field(a.getString(), "cnonce"), field(b.getString(), "cnonce"));
}

TEST(HttpDigestMd5, LoginWithLineBreakRefused)
{
    _vmLogger log;
    StringBuffer out;
    EXPECT_FALSE(HttpDigestMd5::calculateResponseHdr("u\r\nX: y", "p", "GET", "/", "Digest realm=r, nonce=n", out,
                                                     log));
    EXPECT_EQ(out.getSize(), 0u);
}

TEST(HttpDigestMd5, PasswordNotLogged)
{
    _vmLogger log;
    log.m_verboseLogging = true;
    StringBuffer out;
    ASSERT_TRUE(HttpDigestMd5::calculateResponseHdr("u", "SecretPw1", "GET", "/", "Digest realm=r, nonce=n", out,
                                                    log));
    StringBuffer text;
    log.getText(text);
    EXPECT_EQ(std::string(text.getString()).find("SecretPw1"), std::string::npos);
    // Nor the response, which with the nonces would allow an offline attack.
    std::string resp = field(out.getString(), "response");
    ASSERT_EQ(resp.size(), 32u);
    EXPECT_EQ(std::string(text.getString()).find(resp), std::string::npos) << text.getString();
    EXPECT_TRUE(text.containsSubstring("AuthorizationHdr"));
}
