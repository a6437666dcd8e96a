// RFC 3161: our TimeStampReq equals openssl ts -query's; replies that openssl ts -reply makes
// (a TSA certificate with critical extended key usage timeStamping) verify with the status in
// LastJsonData; a token for another imprint or nonce, one signed by a certificate that does not
// allow time-stamping, a rejection and garbage do not.
#include <gtest/gtest.h>

#include <string>

#include "CmsTestUtil.h"
#include "PkcsTestUtil.h"
#include "crypto/Hash.h"
#include "net/TcpSettings.h"
#include "pkcs/ClsCert.h"
#include "pkcs/TimeStamp.h"

using namespace cmstest;
using velmora::TimeStamp;
using velmora::XString;

namespace {

// XString is not copyable: a small holder filled from text.
struct Xs : XString {
    // The constructor passes a bare pointer without a length, so the text ends at its first zero
    // byte; base64, file paths and policy ids hold none.
    explicit Xs(const std::string &s) { appendUtf8(s.c_str()); }
};

// The base64 and hex of the named digest of the content file.
void digestOf(int hashId, std::string &b64, std::string &hexText)
{
    // Both encodings come from one digest buffer, so the base64 given to createRequest and the hex
    // given to openssl describe the same imprint.
    DataBuffer content = readDb("content.txt"), h;
    velmora::_vmHash::doHash(content.getData2(), content.getSize(), hashId, h);
    velmora::StringBuffer sb;
    h.encodeDB("base64", sb);
    b64 = sb.getString();
    hexText = pkcstest::hex(h);
}

// The hash name and the hash id are independent: the name goes into the request, while the id
// picks the digest that is computed. A caller can therefore pair them wrongly on purpose, as
// "sha384" with id 7 does. The fixed true asks the TSA to include its certificate, and nonceOut
// may be null when the caller does not need the nonce.
bool request(const char *hashName, int hashId, const char *policy, bool nonce, DataBuffer &req, DataBuffer *nonceOut,
             velmora::LogBase &log)
{
    std::string b64, hx;
    digestOf(hashId, b64, hx);
    Xs alg(hashName), val(b64), pol(policy);
    return TimeStamp::createRequest(alg, val, pol, nonce, true, req, nonceOut, log);
}

// openssl ts -reply for a request file; the reply file name.
bool opensslReply(const std::string &reqFile, const std::string &respFile)
{
    // True means that openssl wrote a reply, not that it granted a token: the rejection test gets
    // true here as well.
    return run("openssl ts -reply -config ext.cnf -section tsa_config -queryfile " + reqFile + " -out " + respFile);
}

// The texts are copied into strings because the log they come from is local to verify() and ends
// with it.
struct Verified {
    int rc;
    std::string json;
    std::string log;
};

// Runs one verification with a new connection object, log and certificate holder, so no call sees
// the state of an earlier one. The tests expect rc 0 for a granted and matching token, 2 for a
// reply that carries a rejection, -1 for a reply that does not decode or a missing request, and -2
// for a token that was decoded but refused.
Verified verify(const DataBuffer &reply, const DataBuffer &req, bool withTsaCert)
{
    pkcstest::LogKeep log;
    velmora::SystemCertsHolder certs;
    velmora::ClsCert *tsa = nullptr;
    if (withTsaCert) {
        tsa = velmora::ClsCert::createNewCls();
        Xs p(path("tsa.pem"));
        tsa->LoadFromFile(p);
    }
    velmora::_clsTcp tcp;
    DataBuffer r, q, out;
    r.append(reply);
    q.append(req);
    Verified v;
    v.rc = tcp.verifyTimestampReply(r, q, tsa, certs, out, log);
    velmora::StringBuffer json;
    // The status JSON is read back from the log object, so this has to come after
    // verifyTimestampReply has filled it.
    log.emitLastJsonData(json);
    v.json = json.getString();
    v.log = log.m_text;
    // The certificate is released after the call that uses it; it is null when the caller asked
    // for none.
    if (tsa)
        tsa->decRefCount();
    return v;
}

} // namespace

// The two requests are compared byte for byte, which works only without a nonce, since a random
// one would differ on both sides. The rows also vary the spelling of the hash name and put blanks
// around the policy.
TEST(TimeStampRequest, EqualsOpensslQuery)
{
    NEED_CMS_FILES();
    struct {
        const char *name;
        int hashId;
        const char *opensslMd;
        const char *policy;
    } rows[] = {{"sha256", 7, "-sha256", ""}, {"SHA-384", 2, "-sha384", "  "}, {"sha512", 3, "-sha512", "1.2.3.4.5"},
                {"sha1", 1, "-sha1", " 1.2.3.4.1 "}};
    for (const auto &row : rows) {
        pkcstest::LogKeep log;
        DataBuffer req;
        ASSERT_TRUE(request(row.name, row.hashId, row.policy, false, req, nullptr, log)) << log.m_text;
        std::string b64, hx;
        digestOf(row.hashId, b64, hx);
        std::string pol = row.policy;
        // openssl gets the policy already trimmed, so equality shows that createRequest ignores
        // the blanks too. " 1.2.3.4.1 " loses one character at the front, then everything from
        // index 9. For "  " the first erase clears the string; the second search returns npos, and
        // npos + 1 wraps to 0, a valid position in an empty string.
        pol.erase(0, pol.find_first_not_of(' '));
        pol.erase(pol.find_last_not_of(' ') + 1);
        // -cert matches the fixed certificate flag in request(), and -no_nonce matches the false
        // passed above; without either the encodings would differ.
        std::string cmd = std::string("openssl ts -query ") + row.opensslMd + " -cert -no_nonce -digest " + hx +
                          (pol.empty() ? "" : " -tspolicy " + pol) + " -out q.tsq";
        ASSERT_TRUE(run(cmd)) << cmd;
        EXPECT_EQ(pkcstest::hex(req), pkcstest::hex(readDb("q.tsq"))) << row.name;
        EXPECT_TRUE(log.has("hashVal64")) << log.m_text;
    }
}

TEST(TimeStampRequest, NonceAndFailures)
{
    NEED_CMS_FILES();
    pkcstest::LogKeep log;
    DataBuffer req, nonce;
    ASSERT_TRUE(request("sha256", 7, "", true, req, &nonce, log));
    ASSERT_EQ(nonce.getSize(), 12u);
    // A clear top bit keeps the nonce positive as a DER INTEGER without an extra leading zero
    // byte, so the encoded value has the same 12 bytes as the buffer.
    EXPECT_EQ(nonce.byteAt(0) & 0x80, 0);
    writeDb("n.tsq", req);
    std::string text;
    ASSERT_TRUE(run("openssl ts -query -in n.tsq -text", &text));
    EXPECT_NE(text.find("Nonce: 0x"), std::string::npos) << text;
    EXPECT_NE(text.find("Certificate required: yes"), std::string::npos) << text;
    velmora::TimeStampExpect parsed;
    // Parsing our own request must give back the hash id and the same nonce bytes that
    // createRequest handed out.
    ASSERT_TRUE(TimeStamp::parseRequest(req, parsed, log));
    EXPECT_EQ(parsed.hashId, 7);
    EXPECT_TRUE(parsed.nonce.equals(nonce));

    // An unknown hash name fails instead of becoming SHA-1; so does a value of another length.
    DataBuffer out;
    EXPECT_FALSE(request("sha-257x", 7, "", false, out, nullptr, log));
    EXPECT_FALSE(request("whirlpool", 7, "", false, out, nullptr, log));
    EXPECT_TRUE(log.has("Unsupported hash algorithm.")) << log.m_text;
    EXPECT_EQ(out.getSize(), 0u);
    // Id 7 yields a 32-byte SHA-256 digest, while SHA-384 needs 48 bytes, so the length check has
    // to refuse it.
    EXPECT_FALSE(request("sha384", 7, "", false, out, nullptr, log));
    // Through the connection settings as well.
    velmora::_clsTcp tcp;
    std::string b64, hx;
    digestOf(7, b64, hx);
    Xs a("nosuchhash"), v(b64), p("");
    EXPECT_FALSE(tcp.createTimestampRequest(a, v, p, false, true, out, log));
    Xs good("sha256");
    // The same value passes with a known name, so the refusal above is due to the name alone.
    EXPECT_TRUE(tcp.createTimestampRequest(good, v, p, false, true, out, log));
}

TEST(TimeStampReply, OpensslReplyVerifies)
{
    NEED_CMS_FILES();
    for (bool nonce : {false, true}) {
        pkcstest::LogKeep log;
        DataBuffer req;
        ASSERT_TRUE(request("sha256", 7, "", nonce, req, nullptr, log));
        writeDb("a.tsq", req);
        ASSERT_TRUE(opensslReply("a.tsq", "a.tsr"));
        // openssl accepts its own reply first, so a failure further down points at our
        // verification and not at the test files.
        ASSERT_TRUE(run("openssl ts -verify -queryfile a.tsq -in a.tsr -CAfile chain.pem"));
        // Without a certificate argument the signer has to be found in the token, which holds it
        // because the request asked for it.
        for (bool withCert : {false, true}) {
            Verified v = verify(readDb("a.tsr"), req, withCert);
            EXPECT_EQ(v.rc, 0) << v.log;
            EXPECT_NE(v.json.find("\"value\":0"), std::string::npos) << v.json;
            EXPECT_NE(v.json.find("\"meaning\":\"granted\""), std::string::npos) << v.json;
            EXPECT_NE(v.log.find("Timestamp token signature is valid."), std::string::npos) << v.log;
        }
    }
}

TEST(TimeStampReply, TokenForAnotherImprintOrNonceFails)
{
    NEED_CMS_FILES();
    pkcstest::LogKeep log;
    DataBuffer mine, other, mine2;
    ASSERT_TRUE(request("sha256", 7, "", false, mine, nullptr, log));
    // Another document's hash.
    Xs alg("sha256"), val("n4bQgYhMfWWaL+qgxVrQFaO/TxsrC4Is0V1sFbDwCgg="), pol("");
    // createRequest is called directly because request() can only hash content.txt.
    ASSERT_TRUE(TimeStamp::createRequest(alg, val, pol, false, true, other, nullptr, log));
    writeDb("other.tsq", other);
    ASSERT_TRUE(opensslReply("other.tsq", "other.tsr"));
    Verified v = verify(readDb("other.tsr"), mine, false);
    EXPECT_EQ(v.rc, -2);
    EXPECT_NE(v.log.find("message imprint is not the one that was requested"), std::string::npos) << v.log;

    // Same document, another nonce.
    ASSERT_TRUE(request("sha256", 7, "", true, mine, nullptr, log));
    ASSERT_TRUE(request("sha256", 7, "", true, mine2, nullptr, log));
    writeDb("n2.tsq", mine2);
    ASSERT_TRUE(opensslReply("n2.tsq", "n2.tsr"));
    v = verify(readDb("n2.tsr"), mine, false);
    EXPECT_EQ(v.rc, -2);
    EXPECT_NE(v.log.find("nonce is not the one that was sent"), std::string::npos) << v.log;
    // The same reply passes against its own request, which leaves the nonce as the reason for the
    // refusal above.
    EXPECT_EQ(verify(readDb("n2.tsr"), mine2, false).rc, 0);
    // Another hash algorithm for the same document.
    DataBuffer sha1Req;
    ASSERT_TRUE(request("sha1", 1, "", false, sha1Req, nullptr, log));
    writeDb("s1.tsq", sha1Req);
    ASSERT_TRUE(opensslReply("s1.tsq", "s1.tsr"));
    EXPECT_EQ(verify(readDb("s1.tsr"), sha1Req, false).rc, 0);
    DataBuffer sha256Req;
    ASSERT_TRUE(request("sha256", 7, "", false, sha256Req, nullptr, log));
    // Neither request has a nonce, so the SHA-1 imprint is what separates this token from the
    // SHA-256 request.
    EXPECT_EQ(verify(readDb("s1.tsr"), sha256Req, false).rc, -2);
}

TEST(TimeStampReply, RejectionGarbageAndNoRequest)
{
    NEED_CMS_FILES();
    pkcstest::LogKeep log;
    DataBuffer req;
    // The TSA does not accept this policy, so openssl answers with a well-formed reply that has a
    // status but no token.
    ASSERT_TRUE(request("sha256", 7, "1.9.9.9", false, req, nullptr, log));
    writeDb("rej.tsq", req);
    ASSERT_TRUE(opensslReply("rej.tsq", "rej.tsr"));
    Verified v = verify(readDb("rej.tsr"), req, false);
    EXPECT_EQ(v.rc, 2) << v.log;
    EXPECT_NE(v.json.find("\"meaning\":\"rejection\""), std::string::npos) << v.json;

    DataBuffer junk;
    // The SEQUENCE announces 3 content bytes and 2 follow, so the decoder meets a truncated
    // element.
    junk.append("\x30\x03\x02\x01", 4);
    v = verify(junk, req, false);
    EXPECT_EQ(v.rc, -1);
    EXPECT_NE(v.log.find("Failed to ASN.1 decode timestamp reply."), std::string::npos) << v.log;
    junk.clear();
    // This one is complete DER but holds an OCTET STRING where the status SEQUENCE belongs. The
    // length is given explicitly because the literal contains a zero byte.
    junk.append("\x30\x03\x04\x01\x00", 5);
    EXPECT_EQ(verify(junk, req, false).rc, -1);

    // The request is required: without it nothing is accepted.
    ASSERT_TRUE(request("sha256", 7, "", false, req, nullptr, log));
    writeDb("ok.tsq", req);
    ASSERT_TRUE(opensslReply("ok.tsq", "ok.tsr"));
    EXPECT_EQ(verify(readDb("ok.tsr"), DataBuffer(), false).rc, -1);
}

namespace {

// A granted TimeStampResp around a token: SEQUENCE { PKIStatusInfo { INTEGER 0 }, token }.
DataBuffer grantedReply(const DataBuffer &token)
{
    DataBuffer body, out;
    body.append("\x30\x03\x02\x01\x00", 5);
    body.append(token);
    unsigned n = body.getSize();
    out.appendChar(0x30);
    // DER length: below 128 it is one byte, up to 255 it is 0x81 and one byte, and above that 0x82
    // and two bytes, high byte first. A body of 200 bytes gives 30 81 C8, one of 1500 bytes 30 82
    // 05 DC. Two bytes reach 65535, which bounds the token size.
    if (n < 0x80) {
        out.appendChar((unsigned char)n);
    } else if (n < 0x100) {
        out.appendChar(0x81);
        out.appendChar((unsigned char)n);
    } else {
        out.appendChar(0x82);
        out.appendChar((unsigned char)(n >> 8));
        out.appendChar((unsigned char)n);
    }
    out.append(body);
    return out;
}

} // namespace

TEST(TimeStampReply, SignerWithoutTimeStampingUseFails)
{
    NEED_CMS_FILES();
    pkcstest::LogKeep log;
    DataBuffer req;
    ASSERT_TRUE(request("sha256", 7, "", false, req, nullptr, log));
    writeDb("sig.tsq", req);
    ASSERT_TRUE(opensslReply("sig.tsq", "sig.tsr"));
    // The TSTInfo of openssl's token, signed again by openssl cms as a TSTInfo: once by the
    // TSA (accepted, so the re-signing itself is sound) and once by a signer whose
    // certificate does not allow time-stamping (refused, though its signature is valid).
    ASSERT_TRUE(run("openssl ts -reply -in sig.tsr -token_out -out sig.tok"));
    // -noverify skips the certificate chain check; the step is here to extract the signed content.
    ASSERT_TRUE(run("openssl cms -verify -noverify -binary -inform DER -in sig.tok -out tst.der"));
    struct {
        const char *signer;
        int rc;
    } rows[] = {{"tsa", 0}, {"signer", -2}};
    for (const auto &row : rows) {
        std::string tok = std::string("resigned_") + row.signer + ".tok";
        // The content type is the TSTInfo OID; without it openssl would label the content as plain
        // data. -nodetach keeps the content inside the token, and -binary stops line-ending
        // conversion from changing the DER bytes.
        ASSERT_TRUE(run(std::string("openssl cms -sign -binary -nodetach -econtent_type 1.2.840.113549.1.9.16.1.4 "
                                    "-in tst.der -md sha256 -certfile inter.pem -outform DER -signer ") +
                        row.signer + ".pem -inkey " + row.signer + ".key -out " + tok));
        Verified v = verify(grantedReply(readDb(tok)), req, false);
        EXPECT_EQ(v.rc, row.rc) << row.signer << "\n" << v.log;
        // The message must appear exactly when the row expects a refusal, so a -2 for some other
        // reason fails the test.
        EXPECT_EQ(v.log.find("does not allow time-stamping") != std::string::npos, row.rc != 0)
            << row.signer << "\n" << v.log;
    }
}
