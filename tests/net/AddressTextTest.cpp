// Address texts, the error table and URL splitting.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>

#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "net/VelmoraUrl.h"
#include "net/SocketErrors.h"
#include "net/SocketParams.h"
#include "net/VelmoraSocket.h"

using namespace velmora;

// Feeds literal texts and codes to the address, error-code and URL helpers and compares what comes
// back. Most checks are table rows walked by a loop that streams the row's input into the failure
// message, so a failing row names itself. ASSERT is used where later lines need the parsed result,
// EXPECT where the remaining checks still make sense.
TEST(AddressText, Ipv6MatchesGlibcWhereRulesAgree)
{
    // Texts where RFC 5952 (glibc) and our rule agree, plus the cases where ours differs.
    struct {
        const char *in;
        // Expected text after parsing and formatting again. Of several zero runs the longest is
        // shortened: 1:0:0:2:0:0:0:3 has runs of two and three, so only the second becomes the
        // double colon.
        const char *out;
    } cases[] = {
        {"::1", "::1"},
        {"2001:db8::1", "2001:db8::1"},
        {"fe80::1:2:3:4", "fe80::1:2:3:4"},
        {"::ffff:10.1.2.3", "::ffff:10.1.2.3"},
        {"::10.1.2.3", "::10.1.2.3"},
        {"::", "::"},
        {"2001:db8:0:1:1:1:1:1", "2001:db8::1:1:1:1:1"},  // a single zero word is compressed too
        {"1:0:0:2:0:0:0:3", "1:0:0:2::3"},
        {"ABCD:EF01:2345:6789:ABCD:EF01:2345:6789", "abcd:ef01:2345:6789:abcd:ef01:2345:6789"},
    };
    for (auto &c : cases) {
        unsigned char b[16];
        // Must stop here on failure: b has no initial value, so formatting it after a refused
        // parse would read indeterminate bytes.
        ASSERT_TRUE(VelmoraSocket::inet_pton6(c.in, b)) << c.in;
        StringBuffer sb;
        VelmoraSocket::inet_ntop6(b, sb);
        EXPECT_STREQ(c.out, sb.getString()) << c.in;
    }
    unsigned char b[16];
    // Two double colons leave it undecidable how many zero words each one stands for.
    EXPECT_FALSE(VelmoraSocket::inet_pton6("1::2::3", b));
    EXPECT_FALSE(VelmoraSocket::inet_pton6(":1:2", b));
    // A group holds at most four hex digits.
    EXPECT_FALSE(VelmoraSocket::inet_pton6("12345::", b));
}

TEST(AddressText, Ipv4)
{
    unsigned char b[4] = {9, 9, 9, 9};
    // Leading zeros do not switch to octal: 010 gives 10, not 8.
    EXPECT_TRUE(VelmoraSocket::inet_pton4("010.001.0.255", b));
    EXPECT_EQ(10, b[0]);
    EXPECT_EQ(255, b[3]);
    const char *bad[] = {"256.1.1.1", "1.2.3", "1.2.3.4.5", "1..2.3", "a.b.c.d", "1.2.3.4 ", ""};
    for (const char *t : bad) {
        // The sevens are a marker. A parser storing each part as it goes would leave 1 in c[0] for
        // 1.2.3.4.5, whose first four parts are fine.
        unsigned char c[4] = {7, 7, 7, 7};
        EXPECT_FALSE(VelmoraSocket::inet_pton4(t, c)) << t;
        EXPECT_EQ(7, c[0]) << t;  // written only on success
    }
    EXPECT_TRUE(VelmoraSocket::isDottedIpAddress("127.0.0.1"));
    // Four in-range parts are not enough: the broadcast address is refused.
    EXPECT_FALSE(VelmoraSocket::isDottedIpAddress("255.255.255.255"));
    EXPECT_TRUE(VelmoraSocket::isNonRoutableAddress("172.20.1.1"));
    EXPECT_TRUE(VelmoraSocket::isNonRoutableAddress("10.0.0.8"));
    // The private 172 block spans second parts 16 to 31, so 20 is inside and 32 is the first one
    // past it.
    EXPECT_FALSE(VelmoraSocket::isNonRoutableAddress("172.32.1.1"));
    EXPECT_FALSE(VelmoraSocket::isNonRoutableAddress("8.8.8.8"));
}

TEST(SocketErrorTable, ErrnoAndEaiMapping)
{
    // Several errno values share one Winsock code, such as ECONNRESET and EPIPE on 10054, so the
    // mapping cannot be reversed.
    struct {
        int err;
        int code;
    } rows[] = {{EAGAIN, 10035}, {EINPROGRESS, 10035}, {ECONNRESET, 10054}, {EPIPE, 10054},
                {ECONNREFUSED, 10061}, {ETIMEDOUT, 10060}, {EADDRINUSE, 10048}, {EMFILE, 10024},
                {ECONNABORTED, 10053}, {ENOTCONN, 10057}, {0, 0}};
    for (auto &r : rows)
        EXPECT_EQ(r.code, SocketErrors::fromErrno(r.err)) << r.err;
    EXPECT_EQ(11001, SocketErrors::fromEai(EAI_NONAME, 0));
    EXPECT_EQ(11002, SocketErrors::fromEai(EAI_AGAIN, 0));
    EXPECT_EQ(11003, SocketErrors::fromEai(EAI_FAIL, 0));
    // EAI_SYSTEM means the cause is in errno, so here the second argument decides the result.
    EXPECT_EQ(10061, SocketErrors::fromEai(EAI_SYSTEM, ECONNREFUSED));

    SocketParams p(nullptr);
    LogNull log;
    struct {
        int code;
        // Value expected in m_socketError after the report; 10061 and 0x1234 share 4.
        unsigned int kind;
    } kinds[] = {{10054, 1}, {10053, 2}, {10035, 3}, {10061, 4}, {0x1234, 4}};
    for (auto &k : kinds) {
        SocketErrors::report(k.code, &p, log);
        EXPECT_EQ(k.kind, p.m_socketError) << k.code;
    }
    EXPECT_STREQ("WSAECONNREFUSED No connection could be made because the target machine actively refused it.",
                 SocketErrors::text(10061));
}

TEST(HttpUrl, Crack)
{
    struct {
        const char *url;
        const char *host;
        int port;
        const char *path;
        const char *query;
        bool ssl;
    } rows[] = {
        {"http://example.com", "example.com", 80, "/", "", false},
        {"https://Example.com/a/b?x=1&y=2#frag", "example.com", 443, "/a/b", "x=1&y=2", true},
        {"http://user:pw@host:8080/p", "host", 8080, "/p", "", false},
        {"http://[::1]:81/x", "::1", 81, "/x", "", false},
        {"host.only/index.html", "host.only", 80, "/index.html", "", false},
    };
    for (auto &r : rows) {
        StringBuffer host, login, pw, path, query, frag;
        // Starting values only: the https row expects 443 and true, so the call has to replace
        // both.
        int port = 80;
        bool ssl = false;
        LogNull log;
        ASSERT_TRUE(VelmoraUrl::crackHttpUrl(r.url, host, port, login, pw, path, query, frag, ssl, log)) << r.url;
        // The comparison is case-sensitive, so Example.com must come back in lower case;
        // credentials and IPv6 brackets must be gone too.
        EXPECT_STREQ(r.host, host.getString()) << r.url;
        EXPECT_EQ(r.port, port) << r.url;
        EXPECT_STREQ(r.path, path.getString()) << r.url;
        EXPECT_STREQ(r.query, query.getString()) << r.url;
        EXPECT_EQ(r.ssl, ssl) << r.url;
    }
    StringBuffer host, login, pw, path, query, frag;
    int port = 80;
    bool ssl = false;
    LogNull log;
    // 99999 is above 65535, the highest port.
    EXPECT_FALSE(VelmoraUrl::crackHttpUrl("http://h:99999/", host, port, login, pw, path, query, frag, ssl, log));
    // Nothing stands between the slashes, so there is no host.
    EXPECT_FALSE(VelmoraUrl::crackHttpUrl("http:///x", host, port, login, pw, path, query, frag, ssl, log));
}

TEST(HttpUrl, Canonicalize)
{
    StringBuffer out;
    VelmoraSocket::canonicalize2("http://127.0.0.1:8080/index.html?q=1", out);
    // The default page name is dropped while the port and query stay.
    EXPECT_STREQ("http://127.0.0.1:8080/?q=1", out.getString());
    out.clear();
    VelmoraSocket::canonicalize2("HTTPS://127.0.0.1/a", out);
    // The scheme is lower-cased, and no port is added when the URL has none.
    EXPECT_STREQ("https://127.0.0.1/a", out.getString());
}
