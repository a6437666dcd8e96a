// RFC 3161 on the HTTP object: CreateTimestampRequest against `openssl ts -query` for the same
// digest and policy, and VerifyTimestampReply against `openssl ts -verify` on replies of
// `openssl ts -reply` (the authority of tests/http/data/make_tsa.sh), including a token for
// another digest and a rejection.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "api/ClsBinData.h"
#include "asn1/DerTlv.h"
#include "common/TestFiles.h"
#include "common/TestTools.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "http/ClsHttp.h"
#include "http/ObjTestUtil.h"
#include "http/TsaTestDir.h"
#include "json/ClsJsonObject.h"
#include "net/NetTestUtil.h"
#include "pkcs/ClsCert.h"
#include "common/TestSkip.h"

using namespace velmora;
using httptest::Obj;
using httptest::X;

namespace {

const std::string &tsaDir()
{
    static std::string d = nettest::haveTool("openssl") ? httptest::makeTsaDir("/tmp/vmhttptsaXXXXXX") : std::string();
    return d;
}

std::string at(const std::string &name) { return tsaDir() + "/" + name; }

bool sh(const std::string &cmd, std::string *out = nullptr) { return httptest::shIn(tsaDir(), cmd, out); }

using httptest::Bd;

struct Cert {
    Cert() : c(*ClsCert::createNewCls()) {}
    ~Cert() { c.decRefCount(); }
    ClsCert &c;
};

using testcommon::readFile;

void writeFile(const std::string &path, const DataBuffer &d)
{
    ASSERT_TRUE(testcommon::writeFile(path, d.getData2(), d.getSize())) << path;
}

void load(Bd &bd, const std::string &bytes)
{
    bd.b.bytes().clear();
    bd.b.bytes().append(bytes.data(), (unsigned)bytes.size());
}

std::string errorText(ClsHttp &h)
{
    XString e;
    h.get_LastErrorText(e);
    return e.getUtf8();
}

std::string lastJson(ClsHttp &h)
{
    LastJsonObject *j = h.LastJsonData();
    if (!j)
        return "";
    StringBuffer sb;
    LogNull nolog;
    j->emitToSb(sb, nolog);
    j->decRefCount();
    return sb.getString();
}

// The TimeStampReq's elements as DER, one string each; the nonce (an INTEGER after the
// version) given as "nonce".
std::vector<std::string> elements(const std::string &der)
{
    std::vector<std::string> out;
    DerTlv top;
    if (!top.parse((const unsigned char *)der.data(), (unsigned)der.size()) || !top.isSequence())
        return out;
    for (unsigned i = 0; i < top.numChildren(); ++i) {
        DerTlv e;
        top.child(i, e);
        if (i > 0 && e.isUniversal(2))
            out.push_back("nonce");
        else
            out.push_back(std::string((const char *)e.data(), e.size()));
    }
    return out;
}

const char *const kDigestHex = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// kDigestHex's bytes in base64, as CreateTimestampRequest takes them.
std::string digestBase64()
{
    DataBuffer digest;
    digest.appendEncoded(kDigestHex, "hex");
    StringBuffer d64;
    digest.encodeDB("base64", d64);
    return d64.getString();
}

#define NEED_TSA()                                                                                                     \
    if (tsaDir().empty())                                                                                              \
    VM_SKIP(package) << "openssl not available for the time-stamp authority"

} // namespace

TEST(HttpTimestamp, RequestMatchesOpensslQuery)
{
    NEED_TSA();
    const std::string d64 = digestBase64();
    Obj o;
    Bd out;
    X alg("SHA-256"), val(d64), policy(" 1.2.3.4.1 ");
    ASSERT_TRUE(o.h.CreateTimestampRequest(alg, val, policy, true, true, out.b)) << errorText(o.h);
    std::string ours((const char *)out.b.bytes().getData2(), out.b.bytes().getSize());
    ASSERT_TRUE(sh(std::string("openssl ts -query -sha256 -digest ") + kDigestHex +
                   " -tspolicy 1.2.3.4.1 -cert -out theirs.tsq"));
    std::string theirs = readFile(at("theirs.tsq"));
    // Equal apart from the nonce: version, imprint, policy, nonce, certReq TRUE.
    std::vector<std::string> a = elements(ours), b = elements(theirs);
    ASSERT_EQ(5u, a.size());
    EXPECT_EQ(b, a);
    std::string parsed;
    writeFile(at("ours.tsq"), out.b.bytes());
    ASSERT_TRUE(sh("openssl asn1parse -inform DER -in ours.tsq", &parsed));
    EXPECT_NE(std::string::npos, parsed.find(":sha256")) << parsed;
    EXPECT_NE(std::string::npos, parsed.find(":1.2.3.4.1")) << parsed;
    EXPECT_NE(std::string::npos, parsed.find("BOOLEAN           :255")) << parsed;

    // certReq false: written explicitly as FALSE, the one further difference; openssl's
    // authority still answers it.
    X none("");
    ASSERT_TRUE(o.h.CreateTimestampRequest(alg, val, none, false, false, out.b)) << errorText(o.h);
    std::string oursFalse((const char *)out.b.bytes().getData2(), out.b.bytes().getSize());
    ASSERT_TRUE(sh(std::string("openssl ts -query -sha256 -digest ") + kDigestHex + " -no_nonce -out theirs2.tsq"));
    std::string theirs2 = readFile(at("theirs2.tsq"));
    std::vector<std::string> c = elements(oursFalse), dd = elements(theirs2);
    ASSERT_EQ(3u, c.size());
    ASSERT_EQ(2u, dd.size());
    EXPECT_EQ(dd[0], c[0]);
    EXPECT_EQ(dd[1], c[1]);
    EXPECT_EQ(std::string("\x01\x01\x00", 3), c[2]);
    writeFile(at("false.tsq"), out.b.bytes());
    ASSERT_TRUE(sh("openssl ts -reply -config tsa.cnf -queryfile false.tsq -out false.tsr"));
    std::string status;
    ASSERT_TRUE(sh("openssl ts -reply -in false.tsr -text", &status));
    EXPECT_NE(std::string::npos, status.find("Status: Granted.")) << status;

    // Two nonces differ and are positive; a hash value of the wrong length fails.
    ASSERT_TRUE(o.h.CreateTimestampRequest(alg, val, none, true, false, out.b));
    std::string n1((const char *)out.b.bytes().getData2(), out.b.bytes().getSize());
    ASSERT_TRUE(o.h.CreateTimestampRequest(alg, val, none, true, false, out.b));
    std::string n2((const char *)out.b.bytes().getData2(), out.b.bytes().getSize());
    EXPECT_NE(n1, n2);
    X shortVal("AAAA");
    EXPECT_FALSE(o.h.CreateTimestampRequest(alg, shortVal, none, true, false, out.b));
}

TEST(HttpTimestamp, VerifyAgreesWithOpensslVerify)
{
    NEED_TSA();
    const std::string d64 = digestBase64();
    Obj o;
    Bd req, reply;
    Cert tsa;
    X tsaPath(at("tsa.pem"));
    ASSERT_TRUE(tsa.c.LoadFromFile(tsaPath));

    // No request made yet: nothing to match a reply with.
    ASSERT_TRUE(sh("openssl ts -query -sha256 -digest " + std::string(kDigestHex) +
                   " -cert -out q0.tsq && openssl ts -reply -config tsa.cnf -queryfile q0.tsq -out r0.tsr"));
    load(reply, readFile(at("r0.tsr")));
    EXPECT_EQ(-1, o.h.VerifyTimestampReply(reply.b, tsa.c));
    EXPECT_NE(std::string::npos, errorText(o.h).find("No time-stamp request was made")) << errorText(o.h);

    X alg("sha256"), val(d64), policy("");
    ASSERT_TRUE(o.h.CreateTimestampRequest(alg, val, policy, true, true, req.b));
    writeFile(at("q1.tsq"), req.b.bytes());
    ASSERT_TRUE(sh("openssl ts -reply -config tsa.cnf -queryfile q1.tsq -out r1.tsr"));
    const std::string verify = "openssl ts -verify -CAfile ca.pem -untrusted tsa.pem -queryfile q1.tsq -in ";

    // The token for this request: both accept it.
    load(reply, readFile(at("r1.tsr")));
    EXPECT_EQ(0, o.h.VerifyTimestampReply(reply.b, tsa.c)) << errorText(o.h);
    EXPECT_NE(std::string::npos, lastJson(o.h).find("\"meaning\":\"granted\"")) << lastJson(o.h);
    EXPECT_TRUE(sh(verify + "r1.tsr"));

    // A valid token for another digest (and nonce): both refuse it.
    ASSERT_TRUE(sh("openssl ts -query -sha256 -digest " + std::string(64, 'a') +
                   " -cert -out q2.tsq && openssl ts -reply -config tsa.cnf -queryfile q2.tsq -out r2.tsr"));
    load(reply, readFile(at("r2.tsr")));
    EXPECT_EQ(-2, o.h.VerifyTimestampReply(reply.b, tsa.c));
    EXPECT_FALSE(sh(verify + "r2.tsr"));
    // openssl's token for q0 (the same digest, another nonce): refused as well.
    load(reply, readFile(at("r0.tsr")));
    EXPECT_EQ(-2, o.h.VerifyTimestampReply(reply.b, tsa.c));
    EXPECT_FALSE(sh(verify + "r0.tsr"));

    // A rejection from the authority (a digest it does not accept): the status, no token read.
    ASSERT_TRUE(sh("openssl ts -query -sha224 -digest " + std::string(56, 'b') +
                   " -out q3.tsq && openssl ts -reply -config tsa.cnf -queryfile q3.tsq -out r3.tsr"));
    load(reply, readFile(at("r3.tsr")));
    EXPECT_EQ(2, o.h.VerifyTimestampReply(reply.b, tsa.c));
    EXPECT_NE(std::string::npos, lastJson(o.h).find("\"meaning\":\"rejection\"")) << lastJson(o.h);
    EXPECT_FALSE(sh(verify + "r3.tsr"));

    // Not a reply at all.
    load(reply, "not DER");
    EXPECT_EQ(-1, o.h.VerifyTimestampReply(reply.b, tsa.c));
}

TEST(HttpTimestamp, TokenWithoutItsSignerCertificate)
{
    NEED_TSA();
    const std::string d64 = digestBase64();
    Obj o;
    Bd req, reply;
    Cert empty;
    X alg("sha256"), val(d64), policy("");
    // certReq false: the token carries no certificate, and none is given.
    ASSERT_TRUE(o.h.CreateTimestampRequest(alg, val, policy, true, false, req.b));
    writeFile(at("q4.tsq"), req.b.bytes());
    ASSERT_TRUE(sh("openssl ts -reply -config tsa.cnf -queryfile q4.tsq -out r4.tsr"));
    load(reply, readFile(at("r4.tsr")));
    EXPECT_EQ(-2, o.h.VerifyTimestampReply(reply.b, empty.c));
}
