// HelloRetryRequest handling against scripted server flights (records written into a socket
// pair before the handshake starts): the cookie is echoed in a second ClientHello that keeps
// the first one's random and suites, a second HelloRetryRequest is refused, and so are
// HelloRetryRequests that ask for nothing new, name the group already shared, or carry other
// extensions, and ServerHellos that change the suite or answer another group.
#include <gtest/gtest.h>

#include <string>

#include "HandshakeTestUtil.h"
#include "TlsProtocolTestUtil.h"
#include "TlsTestUtil.h"
#include "tls/TlsSettings.h"

using namespace velmora;
using namespace tlstest;

namespace {

// Encodes one extension as on the wire: type and body length, two big-endian bytes each, then the
// body. ext(43, {3, 4}) gives 00 2b 00 02 03 04.
Bytes ext(unsigned type, const Bytes &body)
{
    Bytes e(4 + body.size());
    e[0] = (unsigned char)(type >> 8);
    e[1] = (unsigned char)type;
    e[2] = (unsigned char)(body.size() >> 8);
    e[3] = (unsigned char)body.size();
    std::copy(body.begin(), body.end(), e.begin() + 4);
    return e;
}

// A ServerHello message (a HelloRetryRequest with its random) with the given extensions.
Bytes serverHello(bool retry, unsigned suite, const Bytes &exts)
{
    Bytes body = {3, 3};
    // The random alone tells a HelloRetryRequest from a ServerHello, since both have message type
    // 2; an ordinary one counts from 0x40 to 0x5f here.
    for (int i = 0; i < 32; ++i)
        body.push_back(retry ? TlsServerHello::kHelloRetryRandom[i] : (unsigned char)(0x40 + i));
    body.push_back(0);
    body.push_back((unsigned char)(suite >> 8));
    body.push_back((unsigned char)suite);
    body.push_back(0);
    body.push_back((unsigned char)(exts.size() >> 8));
    body.push_back((unsigned char)exts.size());
    body.insert(body.end(), exts.begin(), exts.end());
    // Handshake header: type 2 and a 24-bit length whose top byte stays 0, so the body has to be
    // below 65536 bytes.
    Bytes m = {2, 0, (unsigned char)(body.size() >> 8), (unsigned char)body.size()};
    m.insert(m.end(), body.begin(), body.end());
    return m;
}

const Bytes kV13 = ext(43, {3, 4});
// key_share as a HelloRetryRequest has it: the wanted group without a key. group(23) has the body
// 00 17.
Bytes group(unsigned g) { return ext(51, {(unsigned char)(g >> 8), (unsigned char)g}); }
// The cookie's own two-byte length is part of the extension body, so the tests compare all seven
// bytes of the echo.
const Bytes kCookie = ext(44, {0, 5, 'c', 'o', 'o', 'k', 'y'});

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A ServerHello key_share entry: group 29, key length 32, then 32 filler bytes, 36 in all. It is
// well formed, so that the group is what gets it refused.
Bytes x25519Share()
{
    Bytes b(36, 9);
    b[0] = 0;
    b[1] = 29;
    b[2] = 0;
    b[3] = 32;
    return b;
}

struct Outcome13 {
    bool ok = false;
    int alert = -1;
    std::vector<Record> sent;
    std::string log;
    unsigned shareGroup = 0;
};

// Feeds each message in a record of its own before the client starts, so one thread is enough, but
// a script can't react to what the client sends. The client's records are split once
// clientHandshake has returned.
Outcome13 handshake(const std::vector<Bytes> &serverMessages)
{
    Outcome13 r;
    PipeEndpoint pipe;
    for (const Bytes &m : serverMessages)
        pipe.feed(record(22, 3, m));
    TlsProtocol p;
    Owned<_clsTls> settings;
    SocketParams sp(nullptr);
    LogKeep log;
    r.ok = p.clientHandshake(false, "example.test", pipe.ep, *settings.p, 2000, sp, log);
    r.alert = p.m_lastAlertSent;
    r.sent = splitRecords(pipe.sent());
    r.log = log.text();
    r.shareGroup = p.m_tls13ShareGroup;
    return r;
}

// keep owns the parsed hello, so the returned pointer goes stale once keep is reset or destroyed.
// Null comes back for a record that doesn't start with a ClientHello (type 1). The hello has to
// fit in one record, as its 4-byte header is skipped and the rest of the fragment parsed.
const TlsClientHello *helloOf(const Record &rec, Ref<TlsClientHello> &keep)
{
    LogNull quiet;
    if (rec.type != 22 || rec.fragment.size() < 4 || rec.fragment[0] != 1)
        return nullptr;
    keep.reset(TlsClientHello::parseClientHello(rec.fragment.data() + 4, (unsigned)rec.fragment.size() - 4, quiet));
    return keep.get();
}

// An absent extension and one with an empty body both give empty Bytes; the first match wins.
Bytes extBody(const TlsClientHello &ch, unsigned type)
{
    TlsExtensionWalker w(ch.m_extensions);
    unsigned t = 0, n = 0;
    const unsigned char *d = nullptr;
    bool truncated = false;
    while (w.next(t, d, n, truncated))
        if (t == type)
            return Bytes(d, d + n);
    return Bytes();
}

TEST(Tls13HelloRetry, CookieIsEchoedAndASecondRetryIsRefused)
{
    const Bytes hrr = serverHello(true, 0x1301, cat({kV13, group(23), kCookie}));
    // The second HelloRetryRequest already waits in the pipe when the second ClientHello goes out,
    // so three records are expected: two ClientHellos and the alert.
    const Outcome13 r = handshake({hrr, hrr});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(10, r.alert) << r.log;
    EXPECT_NE(std::string::npos, r.log.find("Received a second HelloRetryRequest.")) << r.log;
    ASSERT_EQ(3u, r.sent.size()) << r.log;
    Ref<TlsClientHello> k1, k2;
    const TlsClientHello *ch1 = helloOf(r.sent[0], k1);
    const TlsClientHello *ch2 = helloOf(r.sent[1], k2);
    ASSERT_TRUE(ch1 && ch2);
    EXPECT_TRUE(ch1->m_random.equals(ch2->m_random));
    EXPECT_TRUE(ch1->m_cipherSuites.equals(ch2->m_cipherSuites));
    EXPECT_EQ(Bytes({0, 5, 'c', 'o', 'o', 'k', 'y'}), extBody(*ch2, 44));
    EXPECT_TRUE(extBody(*ch1, 44).empty());
    const Bytes ks = extBody(*ch2, 51);
    // Two bytes of list length, four of group and key length, and a 65-byte uncompressed P-256
    // point: a single entry, so the x25519 share is gone. ks[3] is the group's low byte.
    ASSERT_EQ(2u + 4 + 65, ks.size());
    EXPECT_EQ(23, ks[3]);
    EXPECT_EQ(extBody(*ch1, 13), extBody(*ch2, 13));
    EXPECT_EQ(extBody(*ch1, 43), extBody(*ch2, 43));
    // The alert goes out in the clear.
    EXPECT_EQ(21, r.sent[2].type);
    EXPECT_EQ(Bytes({2, 10}), r.sent[2].fragment);
}

// A HelloRetryRequest with a cookie alone: the second ClientHello keeps the first one's share.
TEST(Tls13HelloRetry, CookieAloneKeepsTheShare)
{
    const Bytes hrr = serverHello(true, 0x1301, cat({kV13, kCookie}));
    const Outcome13 r = handshake({hrr, hrr});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(10, r.alert) << r.log;
    ASSERT_EQ(3u, r.sent.size()) << r.log;
    Ref<TlsClientHello> k1, k2;
    const TlsClientHello *ch1 = helloOf(r.sent[0], k1);
    const TlsClientHello *ch2 = helloOf(r.sent[1], k2);
    ASSERT_TRUE(ch1 && ch2);
    // The whole bodies are compared, so the key has to be the same and not just the group.
    EXPECT_EQ(extBody(*ch1, 51), extBody(*ch2, 51));
    EXPECT_EQ(Bytes({0, 5, 'c', 'o', 'o', 'k', 'y'}), extBody(*ch2, 44));
    EXPECT_EQ(29u, r.shareGroup);
}

TEST(Tls13HelloRetry, RetriesAndAnswersThatAreRefused)
{
    // Alert 47 is illegal_parameter and 110 unsupported_extension. As 47 covers several refusals,
    // the log text tells which check fired. The last two flights begin with an acceptable retry to
    // P-256, so that the ServerHello after it is what gets refused.
    const struct {
        const char *name;
        std::vector<Bytes> flight;
        int alert;
        const char *text;
    } cases[] = {
        {"group already shared", {serverHello(true, 0x1301, cat({kV13, group(29)}))}, 47, "Unexpected key_share group"},
        {"group not offered", {serverHello(true, 0x1301, cat({kV13, group(0x0100)}))}, 47,
         "Unexpected key_share group"},
        {"nothing new", {serverHello(true, 0x1301, kV13)}, 47, "asks for no change"},
        {"other extension", {serverHello(true, 0x1301, cat({kV13, group(23), ext(0, {})}))}, 110,
         "Unexpected extension in the HelloRetryRequest."},
        {"suite changed", {serverHello(true, 0x1301, cat({kV13, group(23)})), serverHello(false, 0x1302, cat({kV13}))},
         47, "changed the version or suite"},
        {"other group answered",
         {serverHello(true, 0x1301, cat({kV13, group(23)})),
          serverHello(false, 0x1301, cat({kV13, ext(51, x25519Share())}))},
         47, "Unexpected key_share group"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome13 r = handshake(c.flight);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(c.alert, r.alert) << r.log;
        EXPECT_NE(std::string::npos, r.log.find(c.text)) << r.log;
    }
}

} // namespace
