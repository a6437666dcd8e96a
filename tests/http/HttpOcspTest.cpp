// OCSP: requests made from JSON read back by `openssl ocsp -reqin -req_text` (and equal to
// openssl's own request byte for byte), replies read into JSON against `openssl ocsp -respin
// -resp_text`, and OcspCheck against real `openssl ocsp` responders and a server of forged
// replies, all inside a private network namespace (OcspPeers.h).
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "api/ClsBinData.h"
#include "common/TestFiles.h"
#include "common/TestTools.h"
#include "crypto/Hash.h"
#include "crypto/HashAlgorithms.h"
#include "foundation/DataBuffer.h"
#include "foundation/XString.h"
#include "http/ClsHttp.h"
#include "http/ObjTestUtil.h"
#include "http/OcspPeers.h"
#include "json/ClsJsonObject.h"
#include "net/TlsPeers.h"
#include "common/TestSkip.h"

using namespace velmora;
using httptest::Obj;
using httptest::X;

namespace {

using httptest::Bd;

// Checks three methods of the HTTP client: CreateOcspRequest, ParseOcspReply and OcspCheck. Json
// wraps one JSON object and lets a test write a request description or read a parsed reply by
// path. Where openssl serves as the reference, the DER goes to its command line in the peers'
// directory and the text output is searched for the same values; certIdOf() and opensslTime()
// bring both sides into one form. The OcspCheck tests connect to local TLS servers, entering an
// OcspNetScope first where responders are involved, and compare the return value and the error
// text.
struct Json {
    Json() : j(*ClsJsonObject::createNewCls()) {}
    ~Json() { j.decRefCount(); }
    ClsJsonObject &j;
    std::string str(const char *path)
    {
        X p(path);
        XString v;
        j.StringOf(p, v);
        return v.getUtf8();
    }
    int num(const char *path)
    {
        X p(path);
        return j.IntOf(p);
    }
    bool has(const char *path)
    {
        X p(path);
        return j.HasMember(p);
    }
    void set(const char *path, const std::string &v)
    {
        X p(path), s(v);
        // UpdateString makes the objects and array entries the path names, so a description can
        // start from an empty object.
        j.UpdateString(p, s);
    }
    std::string text()
    {
        XString o;
        j.Emit(o);
        return o.getUtf8();
    }
};

std::string errorText(ClsHttp &h)
{
    XString e;
    h.get_LastErrorText(e);
    return e.getUtf8();
}

using testcommon::readFile;

void writeFile(const std::string &path, const DataBuffer &d)
{
    // ASSERT_TRUE needs a void function and leaves only this helper; the calling test is marked
    // failed but runs on.
    ASSERT_TRUE(testcommon::writeFile(path, d.getData2(), d.getSize())) << path;
}

std::string b64(const DataBuffer &d)
{
    StringBuffer s;
    d.encodeDB("base64", s);
    return s.getString();
}

std::string hexOf(const DataBuffer &d)
{
    StringBuffer s;
    d.toHexString(s);
    return s.getString();
}

// The CertID members of a request for one leaf of the test PKI, computed with openssl.
struct CertIdParts {
    // The hashes are kept twice: in base64 for the JSON description and in hex for searching
    // openssl's text.
    std::string nameHash64, keyHash64, serialHex, nameHashHex, keyHashHex;
};

bool certIdOf(ocsptest::OcspPeers &p, const std::string &leaf, CertIdParts &out)
{
    // openssl ocsp prints the hashes of its own request.
    std::string text;
    if (!p.sh("openssl ocsp -issuer ca.crt -cert " + leaf + ".crt -no_nonce -req_text -reqout /dev/null", &text))
        return false;
    auto field = [&text](const char *label) {
        size_t at = text.find(label);
        // A label that is not found gives an empty string, which fails the checks at the end of
        // the function.
        if (at == std::string::npos)
            return std::string();
        at += strlen(label);
        size_t end = text.find('\n', at);
        std::string v = text.substr(at, end - at);
        while (!v.empty() && (v.back() == ' ' || v.back() == '\r'))
            v.pop_back();
        return v;
    };
    out.nameHashHex = field("Issuer Name Hash: ");
    out.keyHashHex = field("Issuer Key Hash: ");
    out.serialHex = field("Serial Number: ");
    DataBuffer n, k;
    n.appendEncoded(out.nameHashHex.c_str(), "hex");
    k.appendEncoded(out.keyHashHex.c_str(), "hex");
    out.nameHash64 = b64(n);
    out.keyHash64 = b64(k);
    // openssl ocsp hashes with SHA-1 unless told otherwise, hence 20 bytes for each hash.
    return n.getSize() == 20 && k.getSize() == 20 && !out.serialHex.empty();
}

// "20261227225539Z" as openssl prints it: "Dec 27 22:55:39 2026 GMT".
std::string opensslTime(const std::string &gt)
{
    if (gt.size() < 15)
        return "";
    struct tm t = {};
    // struct tm counts years from 1900 and months from 0, so 202612 becomes 126 and 11.
    t.tm_year = std::stoi(gt.substr(0, 4)) - 1900;
    t.tm_mon = std::stoi(gt.substr(4, 2)) - 1;
    t.tm_mday = std::stoi(gt.substr(6, 2));
    t.tm_hour = std::stoi(gt.substr(8, 2));
    t.tm_min = std::stoi(gt.substr(10, 2));
    t.tm_sec = std::stoi(gt.substr(12, 2));
    char buf[64];
    // %e pads the day with a space, giving "Jan  5" as openssl prints it; %d would give "Jan 05".
    strftime(buf, sizeof buf, "%b %e %H:%M:%S %Y GMT", &t);
    return buf;
}

} // namespace

// ---------------------------------------------------------------- requests

TEST(HttpOcspRequest, EqualsOpensslRequestAndReadsBack)
{
    NEED_OCSP_PEERS();
    CertIdParts id;
    ASSERT_TRUE(certIdOf(*peers, "good", id));
    Obj o;
    Json desc;
    // No hashAlg is set. openssl's request uses SHA-1, so the byte comparison also fixes SHA-1 as
    // the default.
    desc.set("request[0].cert.issuerNameHash", id.nameHash64);
    desc.set("request[0].cert.issuerKeyHash", id.keyHash64);
    desc.set("request[0].cert.serialNumber", id.serialHex);
    Bd out;
    ASSERT_TRUE(o.h.CreateOcspRequest(desc.j, out.b)) << errorText(o.h);
    // Without a nonce the DER is openssl's own request for the same certificate.
    ASSERT_TRUE(peers->sh("openssl ocsp -issuer ca.crt -cert good.crt -no_nonce -reqout theirs.req"));
    std::string theirs = readFile(peers->at("theirs.req"));
    // DER can hold zero bytes, so the length is passed along with the pointer.
    std::string ours((const char *)out.b.bytes().getData2(), out.b.bytes().getSize());
    EXPECT_EQ(theirs, ours);

    // With a nonce and a second entry in another hash: openssl reads every field back.
    DataBuffer nonce;
    // 04 10 is the DER header of a 16-byte OCTET STRING. The value of ocspNonce is placed in the
    // extension as it stands, so the caller supplies this inner wrapping.
    nonce.appendEncoded("0410000102030405060708090A0B0C0D0E0F", "hex");
    desc.set("extensions.ocspNonce", b64(nonce));
    desc.set("request[1].cert.hashAlg", "SHA-256");
    // The nonce bytes merely fill the hash field: they are 18 bytes where SHA-256 gives 32, and
    // CreateOcspRequest does not hold the length against hashAlg.
    desc.set("request[1].cert.issuerNameHash", b64(nonce));
    desc.set("request[1].cert.issuerKeyHash", id.keyHash64);
    desc.set("request[1].cert.serialNumber", "7A7A7A");
    // out.b still holds the first request. openssl reads one request from the file, so finding the
    // second entry shows that the old content was replaced.
    ASSERT_TRUE(o.h.CreateOcspRequest(desc.j, out.b)) << errorText(o.h);
    writeFile(peers->at("ours.req"), out.b.bytes());
    std::string text;
    ASSERT_TRUE(peers->sh("openssl ocsp -reqin ours.req -req_text", &text));
    EXPECT_NE(std::string::npos, text.find("Issuer Name Hash: " + id.nameHashHex)) << text;
    EXPECT_NE(std::string::npos, text.find("Issuer Key Hash: " + id.keyHashHex)) << text;
    EXPECT_NE(std::string::npos, text.find("Serial Number: " + id.serialHex)) << text;
    EXPECT_NE(std::string::npos, text.find("Hash Algorithm: sha256")) << text;
    EXPECT_NE(std::string::npos, text.find("Serial Number: 7A7A7A")) << text;
    EXPECT_NE(std::string::npos, text.find("OCSP Nonce")) << text;
    EXPECT_NE(std::string::npos, text.find("000102030405060708090A0B0C0D0E0F")) << text;
}

TEST(HttpOcspRequest, InvalidDescriptionsFail)
{
    Obj o;
    Bd out;
    {
        // The second entry lacks its serial number: "Invalid JSON.", the I index as it was.
        Json desc;
        desc.set("request[0].cert.issuerNameHash", "AAAA");
        desc.set("request[0].cert.issuerKeyHash", "AAAA");
        desc.set("request[0].cert.serialNumber", "01");
        desc.set("request[1].cert.issuerNameHash", "AAAA");
        desc.set("request[1].cert.issuerKeyHash", "AAAA");
        desc.j.put_I(7);
        EXPECT_FALSE(o.h.CreateOcspRequest(desc.j, out.b));
        EXPECT_NE(std::string::npos, errorText(o.h).find("Invalid JSON.")) << errorText(o.h);
        EXPECT_EQ(7, desc.j.get_I());
    }
    const struct {
        const char *path, *value;
    } bad[] = {
        {"request[0].cert.serialNumber", "not hex"},
        {"request[0].cert.issuerKeyHash", ""},
        {"request[0].cert.hashAlg", "no-such-hash"},
    };
    for (const auto &c : bad) {
        Json desc;
        desc.set("request[0].cert.issuerNameHash", "AAAA");
        desc.set("request[0].cert.issuerKeyHash", "AAAA");
        desc.set("request[0].cert.serialNumber", "01");
        // Each row spoils one member of a description that is otherwise accepted, so the refusal
        // comes from that member. The last row adds a hashAlg where there was none.
        desc.set(c.path, c.value);
        EXPECT_FALSE(o.h.CreateOcspRequest(desc.j, out.b)) << c.path << "=" << c.value;
    }
}

TEST(HttpOcspRequest, NonceOnlyAndNegativeLookingSerial)
{
    Obj o;
    Bd out;
    Json desc;
    desc.set("extensions.ocspNonce", "AQID");
    ASSERT_TRUE(o.h.CreateOcspRequest(desc.j, out.b));
    // OCSPRequest { tbsRequest { [2] { Extensions { Extension { nonce OID, OCTET STRING 010203 } } } } }
    EXPECT_EQ("30183016A2143012301006092B06010505073001020403010203", hexOf(out.b.bytes()));

    // A serial whose top bit is set is written as a positive INTEGER.
    Json one;
    one.set("request[0].cert.issuerNameHash", "AAAA");
    one.set("request[0].cert.issuerKeyHash", "AAAA");
    one.set("request[0].cert.serialNumber", "FF");
    ASSERT_TRUE(o.h.CreateOcspRequest(one.j, out.b));
    // 02 is INTEGER, 02 the length, then 00 FF. Without the leading zero, 02 01 FF would read as
    // -1.
    EXPECT_NE(std::string::npos, hexOf(out.b.bytes()).find("020200FF")) << hexOf(out.b.bytes());
}

// ---------------------------------------------------------------- replies

TEST(HttpOcspReply, AgreesWithOpensslRespText)
{
    NEED_OCSP_PEERS();
    // A revoked reply made offline, beside the forged ones the PKI script made.
    ASSERT_TRUE(peers->sh("openssl ocsp -issuer ca.crt -cert revoked.crt -no_nonce -reqout rev.req >/dev/null && "
                          "openssl ocsp -index index.txt -CA ca.crt -rsigner ca.crt -rkey ca.key -reqin rev.req "
                          "-respout rev.resp -nmin 10 >/dev/null"));
    // status is the value expected in the JSON, 0 for good and 1 for revoked. Parsing checks no
    // signature, so badsig.resp reads like the others.
    const struct {
        const char *file;
        int status;
    } cases[] = {{"rev.resp", 1}, {"nonce.resp", 0}, {"stale.resp", 0}, {"other.resp", 0}, {"badsig.resp", 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        std::string bytes = readFile(peers->at(c.file));
        ASSERT_FALSE(bytes.empty());
        Obj o;
        Bd in;
        in.b.bytes().append(bytes.data(), (unsigned)bytes.size());
        Json reply;
        ASSERT_EQ(0, o.h.ParseOcspReply(in.b, reply.j)) << errorText(o.h);
        std::string text;
        // -noverify keeps openssl from checking the signature, which badsig.resp would not pass.
        ASSERT_TRUE(peers->sh(std::string("openssl ocsp -respin ") + c.file + " -resp_text -noverify", &text));
        EXPECT_EQ(0, reply.num("responseStatus"));
        EXPECT_EQ("1.3.6.1.5.5.7.48.1.1", reply.str("responseTypeOid"));
        EXPECT_EQ("ocspBasic", reply.str("responseTypeName"));
        EXPECT_EQ(c.status, reply.num("response.cert[0].status"));
        EXPECT_NE(std::string::npos, text.find("Serial Number: " + reply.str("response.cert[0].serialNumber")))
            << text << reply.text();
        EXPECT_NE(std::string::npos, text.find("Produced At: " + opensslTime(reply.str("response.dateTime"))))
            << text << reply.text();
        EXPECT_NE(std::string::npos, text.find("This Update: " + opensslTime(reply.str("response.cert[0].thisUpdate"))))
            << text;
        EXPECT_NE(std::string::npos, text.find("Next Update: " + opensslTime(reply.str("response.cert[0].nextUpdate"))))
            << text;
        EXPECT_EQ("1.3.14.3.2.26", reply.str("response.cert[0].hashOid"));
        EXPECT_EQ("Name", reply.str("response.responderIdChoice"));
        if (c.status == 1) {
            EXPECT_NE(std::string::npos, text.find("Cert Status: revoked")) << text;
            EXPECT_NE(std::string::npos, text.find("Revocation Time: " + opensslTime(reply.str("response.cert[0].revocationTime"))))
                << text;
            // keyCompromise (1).
            EXPECT_EQ(1, reply.num("response.cert[0].revocationReason"));
            EXPECT_NE(std::string::npos, text.find("Revocation Reason: keyCompromise (0x1)")) << text;
        } else {
            EXPECT_NE(std::string::npos, text.find("Cert Status: good")) << text;
            // The member is absent for a certificate that is not revoked, rather than present and
            // empty like a missing nextUpdate.
            EXPECT_FALSE(reply.has("response.cert[0].revocationTime"));
        }
    }
}

TEST(HttpOcspReply, NoNextUpdateIsAnEmptyString)
{
    NEED_OCSP_PEERS();
    // Without -nmin or -ndays openssl leaves nextUpdate out of the reply.
    ASSERT_TRUE(peers->sh("openssl ocsp -issuer ca.crt -cert good.crt -no_nonce -reqout nonext.req >/dev/null && "
                          "openssl ocsp -index index.txt -CA ca.crt -rsigner ca.crt -rkey ca.key -reqin nonext.req "
                          "-respout nonext.resp >/dev/null"));
    std::string bytes = readFile(peers->at("nonext.resp"));
    Obj o;
    Bd in;
    in.b.bytes().append(bytes.data(), (unsigned)bytes.size());
    Json reply;
    ASSERT_EQ(0, o.h.ParseOcspReply(in.b, reply.j)) << errorText(o.h);
    // str() alone could not tell an empty member from a missing one, so presence is checked first.
    EXPECT_TRUE(reply.has("response.cert[0].nextUpdate"));
    EXPECT_EQ("", reply.str("response.cert[0].nextUpdate"));
    EXPECT_FALSE(reply.str("response.cert[0].thisUpdate").empty());
    EXPECT_EQ(0, reply.num("response.cert[0].status"));
}

TEST(HttpOcspReply, StatusOnlyRepliesAndBadInput)
{
    // 30 03 0A 01 03 is a SEQUENCE with ENUMERATED 3 (tryLater) and no responseBytes: the status
    // reaches the JSON but the call returns -1. Status 6 (unauthorized) is returned as such. 0A 02
    // 00 00 has a two-byte status, 02 01 00 is an INTEGER where an ENUMERATED belongs, and 30 05
    // promises five bytes that are not there.
    const struct {
        const char *hex;
        int rv;
        int status; // -1: no responseStatus member, -2: not compared
        const char *error;
    } cases[] = {
        {"", -1, -1, "Invalid OCSP reply (empty)"},
        {"30030A0103", -1, 3, "Failed to parse outer ASN.1"},
        {"30030A0106", 6, 6, nullptr},
        {"30030A0101", -1, 1, "Failed to parse outer ASN.1"},
        {"30040A020000", -1, -1, "Invalid OCSPResponseStatus"},
        {"3003020100", -1, -1, "Failed to parse outer ASN.1"},
        {"3005", -1, -1, "Invalid OCSP reply (invalid ASN.1)"},
        // Successful, with responseBytes whose inner response is no DER.
        {"30110A0100A00C300A06032B0601040300FFFF", -1, -2, "Invalid inner OCSP reply (invalid ASN.1)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.hex);
        Obj o;
        Bd in;
        in.b.bytes().appendEncoded(c.hex, "hex");
        Json reply;
        EXPECT_EQ(c.rv, o.h.ParseOcspReply(in.b, reply.j));
        // Rejected before a status was accepted, so nothing may have been written to the JSON
        // object.
        if (c.status == -1) {
            EXPECT_EQ("{}", reply.text());
        } else if (c.status >= 0) {
            EXPECT_EQ("{\"responseStatus\":" + std::to_string(c.status) + "}", reply.text());
        }
        if (c.error) {
            EXPECT_NE(std::string::npos, errorText(o.h).find(c.error)) << errorText(o.h);
        }
    }
}

// ---------------------------------------------------------------- OcspCheck

TEST(HttpOcspCheck, RealRespondersAndForgedReplies)
{
    NEED_OCSP_PEERS();
    const struct {
        const char *leaf;
        // 0 good, 1 revoked, 2 unknown; -1 means no reply could be relied on, and reason then
        // tells which check refused it.
        int want;
        const char *reason; // in LastErrorText for -1
    } cases[] = {
        {"good", 0, nullptr},
        {"revoked", 1, nullptr},
        {"unknown", 2, nullptr},
        {"delegated", 0, nullptr},
        {"badsig", -1, "does not verify with the issuer or a responder it authorised"},
        {"noeku", -1, "does not carry id-kp-OCSPSigning"},
        {"other", -1, "no SingleResponse for the certificate asked about"},
        {"nonce", -1, "nonce is not the one sent"},
        {"stale", -1, "nextUpdate has passed"},
        {"future", -1, "thisUpdate is in the future"},
    };
    ocsptest::OcspNetScope ns(*peers);
    ASSERT_TRUE(ns.ok());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.leaf);
        Obj o;
        X host("127.0.0.1");
        // Each leaf has a TLS server on its own port, so the port selects the certificate that is
        // checked.
        int rv = o.h.OcspCheck(host, peers->leafPort[c.leaf], nullptr);
        EXPECT_EQ(c.want, rv) << errorText(o.h);
        if (c.reason) {
            EXPECT_NE(std::string::npos, errorText(o.h).find(c.reason)) << errorText(o.h);
        }
    }
}

TEST(HttpOcspCheck, UrlArgumentAndCredentialsKeptFromTheResponder)
{
    NEED_OCSP_PEERS();
    ocsptest::OcspNetScope ns(*peers);
    ASSERT_TRUE(ns.ok());
    Obj o;
    // A URL is reported and its host checked.
    X url("https://127.0.0.1:" + std::to_string(peers->leafPort["good"]) + "/path");
    EXPECT_EQ(0, o.h.OcspCheck(url, peers->leafPort["good"], nullptr)) << errorText(o.h);
    // The error text is also filled on success, so the remark can be read although the call
    // returned 0.
    EXPECT_NE(std::string::npos, errorText(o.h).find("The 1st arg SHOULD be a domain.")) << errorText(o.h);

    // None of the object's credentials, header fields or cookies go to the responder.
    X authName("Authorization"), authValue("Bearer top-secret-token"), xName("X-Api-Key"), xValue("key-secret");
    o.h.SetRequestHeader(authName, authValue);
    o.h.SetRequestHeader(xName, xValue);
    X login("alice"), pw("password-secret"), token("token-secret");
    o.h.put_Login(login);
    o.h.put_Password(pw);
    o.h.put_BasicAuth(true);
    o.h.put_AuthToken(token);
    // Lines left by an earlier test would confuse the search, so the log starts out absent.
    unlink(peers->at("forged.log").c_str());
    X host("127.0.0.1");
    // The nonce leaf is used since its responder records what it receives. The check itself fails,
    // as expected of a reply with the wrong nonce.
    EXPECT_EQ(-1, o.h.OcspCheck(host, peers->leafPort["nonce"], nullptr));
    std::string seen = readFile(peers->at("forged.log"));
    // The request must be found in the log first; with an empty log the searches below would pass
    // without showing anything.
    ASSERT_NE(std::string::npos, seen.find("POST /nonce HTTP/1.1")) << seen;
    EXPECT_NE(std::string::npos, seen.find("application/ocsp-request")) << seen;
    // All four secret values contain the word secret. A Basic header would hold them in base64, so
    // the field name Authorization is searched for as well.
    for (const char *secret : {"secret", "Authorization", "alice", "Cookie", "X-Api-Key"})
        EXPECT_EQ(std::string::npos, seen.find(secret)) << secret << "\n" << seen;
}

TEST(HttpOcspCheck, ServerWithoutResponderUrl)
{
    if (nettest::testPkiDir().empty())
        VM_SKIP(package) << "openssl not available for the test PKI";
    // The test root is trusted so that the TLS handshake succeeds and the check gets as far as
    // looking for the URL.
    ASSERT_TRUE(ocsptest::trustRoots(ocsptest::ocspPeers()));
    nettest::OpensslServer srv("-quiet");
    ASSERT_TRUE(srv.ready);
    Obj o;
    X host("127.0.0.1");
    // -1 and not 2: 2 is kept for a responder that answered unknown.
    EXPECT_EQ(-1, o.h.OcspCheck(host, srv.port, nullptr));
    EXPECT_NE(std::string::npos, errorText(o.h).find("Cert has no OCSP URL.")) << errorText(o.h);
    // Nothing listening.
    int closedPort = nettest::freePort();
    EXPECT_EQ(-1, o.h.OcspCheck(host, closedPort, nullptr));
}
