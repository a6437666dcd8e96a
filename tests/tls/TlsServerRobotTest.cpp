// The server's answer to a ClientKeyExchange must not tell a good RSA padding from a bad one
// (the Bleichenbacher/ROBOT oracle): encrypted pre-master secrets with a wrong version, a wrong
// length, bad padding or random bytes all go on to the Finished, where the records protected
// with the (random) keys fail the same way. Also the ClientHello refusals with their reasons
// and alerts (versions, what RFC 5246 forbids), later client versions answered with TLS 1.2,
// and the ServerHello carrying extensions only for a client that asked for them.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "HandshakeTestUtil.h"
#include "TlsServerFuzzChecks.h"
#include "pubkey/PublicKey.h"
#include "pubkey/Rsa2.h"

using namespace velmora;
using namespace tlstest;

namespace {

using Bytes = std::vector<unsigned char>;

// head followed by tail (appending to a vector made from an initializer list trips a false
// -Warray-bounds of g++ 12).
Bytes join(std::initializer_list<unsigned char> head, const Bytes &tail)
{
    Bytes r(head.size() + tail.size());
    std::copy(head.begin(), head.end(), r.begin());
    std::copy(tail.begin(), tail.end(), r.begin() + (long)head.size());
    return r;
}

Bytes rec(int type, const Bytes &fragment)
{
    return join({(unsigned char)type, 3, 3, (unsigned char)(fragment.size() >> 8), (unsigned char)fragment.size()},
                fragment);
}

Bytes handshake(int type, const Bytes &body)
{
    return join({(unsigned char)type, (unsigned char)(body.size() >> 16), (unsigned char)(body.size() >> 8),
                 (unsigned char)body.size()},
                body);
}

// A ClientHello body: version, random, no session id, the suites, the compression methods,
// renegotiation_info (unless withExtensions is off).
Bytes clientHello(unsigned char major, unsigned char minor, const Bytes &suites, const Bytes &compression = {0},
                  bool withExtensions = true)
{
    Bytes b;
    b.push_back(major);
    b.push_back(minor);
    for (int i = 0; i < 32; ++i)
        b.push_back((unsigned char)i);
    b.push_back(0);
    b.push_back((unsigned char)(suites.size() >> 8));
    b.push_back((unsigned char)suites.size());
    b.insert(b.end(), suites.begin(), suites.end());
    b.push_back((unsigned char)compression.size());
    b.insert(b.end(), compression.begin(), compression.end());
    if (withExtensions)
        for (unsigned char e : {0x00, 0x05, 0xFF, 0x01, 0x00, 0x01, 0x00})
            b.push_back(e);
    return b;
}

// One extension: type, 2-byte length, data.
Bytes ext(unsigned type, const Bytes &data)
{
    return join({(unsigned char)(type >> 8), (unsigned char)type, (unsigned char)(data.size() >> 8),
                 (unsigned char)data.size()},
                data);
}

// A ClientHello body with a session id of sidLen bytes, the suites c02f and 002f, null
// compression and the extension block exts (the joined extensions).
Bytes helloWith(unsigned char major, unsigned char minor, unsigned sidLen, const Bytes &exts)
{
    Bytes b = {major, minor};
    for (int i = 0; i < 32; ++i)
        b.push_back((unsigned char)i);
    b.push_back((unsigned char)sidLen);
    b.insert(b.end(), sidLen, 0x5A);
    for (unsigned char x : {0, 4, 0xC0, 0x2F, 0x00, 0x2F, 1, 0})
        b.push_back(x);
    b.push_back((unsigned char)(exts.size() >> 8));
    b.push_back((unsigned char)exts.size());
    b.insert(b.end(), exts.begin(), exts.end());
    return b;
}

Bytes cat(const Bytes &a, const Bytes &b)
{
    Bytes r = a;
    r.insert(r.end(), b.begin(), b.end());
    return r;
}

struct Outcome {
    bool ok = false;
    unsigned reason = 0;
    int alert = -1;
    std::string log;
    Bytes sent;   // what the server sent
};

// Feeds the client's bytes (byte 0 the server set-up as in the fuzz check) to a whole server
// handshake with the fuzz check's certificate.
Outcome serve(const Bytes &clientBytes, int sslProtocol = 0)
{
    Outcome o;
    Bytes in = {0};
    in.insert(in.end(), clientBytes.begin(), clientBytes.end());
    int writeFd = -1;
    VelmoraSocket *s = vmfuzz::fedSocketPair(in.data(), in.size(), writeFd);
    if (!s)
        return o;
    {
        TlsEndpoint ep(s);
        TlsProtocol p;
        _clsTls *settings = new _clsTls();
        settings->m_sslProtocol = sslProtocol;
        SocketParams sp(nullptr);
        LogKeep log(true);
        o.ok = p.serverHandshake(false, false, *settings, ep, 200, sp, vmfuzz::fuzzServerChain(), log);
        o.reason = sp.m_connectFailReason;
        o.alert = p.m_lastAlertSent;
        o.log = log.text();
        settings->decRefCount();
    }
    unsigned char buf[8192];
    ssize_t n;
    while ((n = recv(writeFd, buf, sizeof(buf), MSG_DONTWAIT)) > 0)
        o.sent.insert(o.sent.end(), buf, buf + n);
    close(writeFd);
    return o;
}

// PKCS#1 v1.5 type 2 block of k bytes around msg, with a padding of nonzero bytes; the
// padding's first byte and the block type can be spoiled.
Bytes block(unsigned k, const Bytes &msg, unsigned char type = 2, bool zeroInPadding = false)
{
    Bytes b(k, 0);
    b[1] = type;
    const unsigned sep = k - 1 - (unsigned)msg.size();
    for (unsigned i = 2; i < sep; ++i)
        b[i] = (unsigned char)(0x11 + i % 200);
    if (zeroInPadding)
        b[4] = 0;
    b[sep] = 0;
    std::copy(msg.begin(), msg.end(), b.begin() + sep + 1);
    return b;
}

} // namespace

TEST(TlsServerRobot, EveryRsaPremasterFailureLooksTheSame)
{
    SharedCertChain *chain = vmfuzz::fuzzServerChain();
    ASSERT_NE(nullptr, chain);
    LogKeep log;
    _vmPublicKey pub;
    ASSERT_TRUE(chain->getCert_doNotDelete(0, log)->getCertPublicKey(pub, log)) << log.text();
    rsa_key *rsa = pub.getRsaKey_careful();
    ASSERT_NE(nullptr, rsa);
    const unsigned k = (unsigned)(pub.getBitLength() + 7) / 8;

    Bytes premaster = {3, 3};
    for (int i = 0; i < 46; ++i)
        premaster.push_back((unsigned char)(0x40 + i));
    Bytes wrongVersion = premaster;
    wrongVersion[1] = 1;
    Bytes short47(premaster.begin(), premaster.end() - 1);
    struct Case {
        const char *what;
        Bytes block;
        bool raw;   // random bytes, not a block
    };
    const Case cases[] = {
        {"well formed", block(k, premaster), false},
        {"wrong version", block(k, wrongVersion), false},
        {"47-byte secret", block(k, short47), false},
        {"block type 1", block(k, premaster, 1), false},
        {"zero in the padding", block(k, premaster, 2, true), false},
        {"random bytes", Bytes(), true},
    };
    std::vector<Outcome> outcomes;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DataBuffer ct;
        if (c.raw) {
            for (unsigned i = 0; i < k; ++i)
                ct.appendChar((unsigned char)(i == 0 ? 0 : 0x5A ^ i));
        } else {
            // The raw RSA operation on the prepared block.
            ASSERT_TRUE(Rsa2::exptmod(c.block.data(), k, 0, *rsa, true, ct, log)) << log.text();
        }
        const Bytes cke = join({(unsigned char)(ct.getSize() >> 8), (unsigned char)ct.getSize()},
                               Bytes(ct.getData2(), ct.getData2() + ct.getSize()));
        Bytes flight = rec(22, handshake(1, clientHello(3, 3, {0x00, 0x2F})));
        Bytes more = rec(22, handshake(16, cke));
        flight.insert(flight.end(), more.begin(), more.end());
        more = rec(20, {1});
        flight.insert(flight.end(), more.begin(), more.end());
        more = rec(22, Bytes(64, 0x33));   // a "Finished" the client could not have protected
        flight.insert(flight.end(), more.begin(), more.end());
        Outcome o = serve(flight);
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(std::string::npos, o.log.find("Failed to derive keys")) << o.log;
        outcomes.push_back(o);
    }
    // The same end for all: the Finished record fails its MAC, nothing earlier is refused.
    for (const Outcome &o : outcomes) {
        EXPECT_EQ(outcomes[0].reason, o.reason) << o.log;
        EXPECT_EQ(outcomes[0].alert, o.alert) << o.log;
        EXPECT_EQ(20, o.alert) << o.log;
    }
}

TEST(TlsServerRobot, ClientHelloRefusals)
{
    struct Case {
        const char *what;
        Bytes hello;
        int sslProtocol;
        unsigned reason;
        int alert;
        const char *logText;
    };
    const Case cases[] = {
        // A version below the range is protocol_version (RFC 5246 appendix E.1).
        {"SSL 3.0 by default", clientHello(3, 0, {0x00, 0x2F}), 0, 117, 70,
         "Server requires higher TLS version than what client can accept."},
        {"TLS 1.0 by default", clientHello(3, 1, {0x00, 0x2F}), 0, 117, 70,
         "Server requires higher TLS version than what client can accept."},
        {"TLS 1.1 by default", clientHello(3, 2, {0x00, 0x2F}), 0, 117, 70,
         "Server requires higher TLS version than what client can accept."},
        {"TLS 1.1 against TLS 1.2 only", clientHello(3, 2, {0x00, 0x2F}), 33, 117, 70,
         "Unable to agree on a TLS protocol version."},
        {"major version 2", clientHello(2, 0, {0x00, 0x2F}), 0, 117, 40, "Unexpected SSL/TLS major version number."},
        {"no null compression", clientHello(3, 3, {0x00, 0x2F}, {1}), 0, 118, 40,
         "Unable to select suitable compression method."},
        {"no common suite", clientHello(3, 3, {0xC0, 0x2B}), 0, 118, 40, "Unable to select suitable cipher suite."},
        {"only RC4 and DES", clientHello(3, 3, {0x00, 0x05, 0x00, 0x09}), 0, 118, 40,
         "Unable to select suitable cipher suite."},
        {"fallback below our best", clientHello(3, 2, {0x00, 0x2F, 0x56, 0x00}), 331, 117, 86,
         "version fallback"},
        // What RFC 5246 forbids: a session id over 32 bytes (decode_error), two extensions of
        // one type (illegal_parameter).
        {"session id of 255 bytes", helloWith(3, 3, 255, ext(0xFF01, {0})), 0, 119, 50,
         "ClientHello session id longer than 32 bytes."},
        {"session id of 33 bytes", helloWith(3, 3, 33, ext(0xFF01, {0})), 0, 119, 50,
         "ClientHello session id longer than 32 bytes."},
        {"two renegotiation_info", helloWith(3, 3, 0, cat(ext(0xFF01, {0}), ext(0xFF01, {0}))), 0, 119, 47,
         "ClientHello carries two extensions of one type."},
        {"two supported_groups apart", helloWith(3, 3, 0, cat(cat(ext(10, {0, 2, 0, 23}), ext(0xFF01, {0})),
                                                             ext(10, {0, 2, 0, 24}))),
         0, 119, 47, "ClientHello carries two extensions of one type."},
        // No version in common: a client of TLS 1.3 alone (supported_versions decides).
        {"TLS 1.3 only", helloWith(3, 3, 0, ext(43, {2, 3, 4})), 0, 117, 70,
         "The client's supported_versions lists no version this server speaks."},
        {"TLS 1.3 and 1.1 against TLS 1.2 only", helloWith(3, 3, 0, ext(43, {4, 3, 4, 3, 2})), 33, 117, 70,
         "The client's supported_versions lists no version this server speaks."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Outcome o = serve(rec(22, handshake(1, c.hello)), c.sslProtocol);
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(c.reason, o.reason) << o.log;
        EXPECT_EQ(c.alert, o.alert) << o.log;
        EXPECT_NE(std::string::npos, o.log.find(c.logText)) << o.log;
        // The answer is the fatal alert alone, no ServerHello.
        EXPECT_EQ(7u, o.sent.size());
        if (o.sent.size() == 7) {
            EXPECT_EQ(21, o.sent[0]);
            EXPECT_EQ(Bytes({0, 2, 2, (unsigned char)c.alert}), Bytes(o.sent.begin() + 3, o.sent.end()));
        }
    }
    // SSL 3.0 named in the setting is still served.
    Outcome o = serve(rec(22, handshake(1, clientHello(3, 0, {0x00, 0x2F}))), 30);
    EXPECT_NE(std::string::npos, o.log.find("negotiatedTlsVersion=SSL 3.0")) << o.log;
}

TEST(TlsServerRobot, ServerHelloExtensionsOnlyWhenAsked)
{
    struct Case {
        const char *what;
        Bytes hello;
        size_t serverHelloBodyLen;   // 38 without extensions
    };
    const Case cases[] = {
        {"no extensions", clientHello(3, 3, {0x00, 0x2F}, {0}, false), 38},
        {"renegotiation SCSV", clientHello(3, 3, {0x00, 0x2F, 0x00, 0xFF}, {0}, false), 38 + 2 + 5},
        {"renegotiation_info", clientHello(3, 3, {0x00, 0x2F}), 38 + 2 + 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Outcome o = serve(rec(22, handshake(1, c.hello)));
        // The first record holds the ServerHello first: type 2, 3-byte length.
        ASSERT_GE(o.sent.size(), 9u + 38u) << o.log;
        EXPECT_EQ(22, o.sent[0]);
        EXPECT_EQ(2, o.sent[5]);
        const size_t len = ((size_t)o.sent[6] << 16) | ((size_t)o.sent[7] << 8) | o.sent[8];
        EXPECT_EQ(c.serverHelloBodyLen, len);
        EXPECT_EQ(3, o.sent[9]);
        EXPECT_EQ(3, o.sent[10]);
        EXPECT_EQ(0, o.sent[9 + 34]);   // the session id is empty: no sessions are kept
    }
}

// A later version than the server's is answered with the server's highest (RFC 5246 appendix
// E.1): a legacy version of 4.0 or 3.4, or a supported_versions list that goes past TLS 1.2,
// gets a TLS 1.2 ServerHello; a session id of 32 bytes is still taken.
TEST(TlsServerRobot, LaterClientVersionsGetTls12)
{
    struct Case {
        const char *what;
        Bytes hello;
    };
    const Case cases[] = {
        {"client_version 4.0", helloWith(4, 0, 0, ext(0xFF01, {0}))},
        {"client_version 255.255", helloWith(255, 255, 0, ext(0xFF01, {0}))},
        {"client_version 3.4", helloWith(3, 4, 0, ext(0xFF01, {0}))},
        {"TLS 1.3 and 1.2 listed", helloWith(3, 3, 0, cat(ext(43, {4, 3, 4, 3, 3}), ext(0xFF01, {0})))},
        {"GREASE, TLS 1.2 listed", helloWith(3, 3, 0, cat(ext(43, {4, 0x0A, 0x0A, 3, 3}), ext(0xFF01, {0})))},
        {"session id of 32 bytes", helloWith(3, 3, 32, ext(0xFF01, {0}))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Outcome o = serve(rec(22, handshake(1, c.hello)));
        ASSERT_GE(o.sent.size(), 11u) << o.log;
        EXPECT_EQ(22, o.sent[0]) << o.log;
        EXPECT_EQ(2, o.sent[5]) << o.log;
        EXPECT_EQ(3, o.sent[9]);
        EXPECT_EQ(3, o.sent[10]);
    }
}
