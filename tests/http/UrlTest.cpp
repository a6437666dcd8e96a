// URL cracking, resolution, dot segments, normalising, base domains and the OAuth base-string
// URI, as tables; Python's urllib.parse as a second opinion on well-formed URLs.
#include <gtest/gtest.h>

#include <string>

#include "email/PyPeer.h"
#include "foundation/LogBase.h"
#include "net/UrlObject.h"
#include "net/VelmoraUrl.h"
#include "common/TestSkip.h"

using namespace velmora;

namespace {

struct CrackRow {
    const char *url;
    const char *host;
    int port;
    bool ipv6;
    const char *login;
    const char *password;
    const char *path;
    const char *query;
    const char *fragment;
};

const CrackRow kCrack[] = {
    {"HTTPS://Host.A.COM:8443/a/b?x=1&y=2#top", "host.a.com", 8443, false, "", "", "/a/b", "x=1&y=2", "top"},
    {"host.a.com/index.html", "host.a.com", 80, false, "", "", "/index.html", "", ""},
    {"http://host?x=1", "host", 80, false, "", "", "", "x=1", ""},
    {"http://host", "host", 80, false, "", "", "", "", ""},
    {"http://[fe80::1%25eth0]:8080/p", "fe80::1", 8080, true, "", "", "/p", "", ""},
    {"http://[::1]/", "::1", 80, true, "", "", "/", "", ""},
    {"http://joe:secret@host.a.com/p", "host.a.com", 80, false, "joe", "secret", "/p", "", ""},
    {"http://user@host/p", "host", 80, false, "", "", "/p", "", ""},
    {"http://host/a?x=a@b/c", "host", 80, false, "", "", "/a", "x=a@b/c", ""},
    {"http://host:abc/", "host", 80, false, "", "", "/", "", ""},
    {"http://host:0/", "host", 80, false, "", "", "/", "", ""},
    {"http://host/a?b=1#frag&c=2", "host", 80, false, "", "", "/a", "b=1#frag&c=2", ""},
    {"file:///C:/dir/f.html", "", 80, false, "", "", "/dir/f.html", "", ""},
    {"https://h/", "h", 443, false, "", "", "/", "", ""},
    {"wss://h/", "h", 443, false, "", "", "/", "", ""},
    {"ftp://h/", "h", 80, false, "", "", "/", "", ""},
    // The authority ends at the first "/", "?" or "#"; user information before its last "@".
    {"http://user:pass@host", "host", 80, false, "user", "pass", "", "", ""},
    {"http://user:8080@host", "host", 80, false, "user", "8080", "", "", ""},
    {"http://a:b@c@host.example:81", "host.example", 81, false, "a", "b@c", "", "", ""},
    {"http://a.example\\@b.example/", "b.example", 80, false, "", "", "/", "", ""},
    {"http://host#f@x", "host", 80, false, "", "", "", "", "f@x"},
    {"http://host?q=@x", "host", 80, false, "", "", "", "q=@x", ""},
};

} // namespace

TEST(HttpUrlCrack, Table)
{
    for (const CrackRow &r : kCrack) {
        UrlParts p;
        ASSERT_TRUE(VelmoraUrl::crackUrlParts(r.url, p, nullptr)) << r.url;
        EXPECT_STREQ(r.host, p.host.getString()) << r.url;
        EXPECT_EQ(r.port, p.port) << r.url;
        EXPECT_EQ(r.ipv6, p.ipv6) << r.url;
        EXPECT_STREQ(r.login, p.login.getString()) << r.url;
        EXPECT_STREQ(r.password, p.password.getString()) << r.url;
        EXPECT_STREQ(r.path, p.path.getString()) << r.url;
        EXPECT_STREQ(r.query, p.query.getString()) << r.url;
        EXPECT_STREQ(r.fragment, p.fragment.getString()) << r.url;
    }
    UrlParts p;
    EXPECT_FALSE(VelmoraUrl::crackUrlParts(nullptr, p, nullptr));
}

// getHttpUrlHostname, crackHttpUrl and UrlObject name one host for one text.
TEST(HttpUrlCrack, SameHostEverywhere)
{
    for (const CrackRow &r : kCrack) {
        if (!*r.host)
            continue;
        StringBuffer viaHost, host, login, pw, path, query, frag;
        int port = 80;
        bool ssl = false;
        LogNull log;
        bool httpLike = strncasecmp(r.url, "ftp:", 4) != 0 && strncasecmp(r.url, "wss:", 4) != 0 &&
                        strncasecmp(r.url, "file:", 5) != 0;
        if (httpLike) {
            ASSERT_TRUE(VelmoraUrl::getHttpUrlHostname(r.url, viaHost)) << r.url;
            EXPECT_STREQ(r.host, viaHost.getString()) << r.url;
        }
        ASSERT_TRUE(VelmoraUrl::crackHttpUrl(r.url, host, port, login, pw, path, query, frag, ssl, log)) << r.url;
        EXPECT_STREQ(r.host, host.getString()) << r.url;
        UrlObject u;
        ASSERT_TRUE(u.loadUrlUtf8(r.url, log)) << r.url;
        EXPECT_STREQ(r.host, u.m_host.getString()) << r.url;
        EXPECT_EQ(port, u.m_port) << r.url;
    }
}

TEST(HttpUrlObject, Load)
{
    LogNull log;
    UrlObject u;
    ASSERT_TRUE(u.loadUrlUtf8("  http://joe:secret@Host.A.com/a b?x=1  ", log));
    EXPECT_STREQ("http://Host.A.com/a%20b?x=1", u.m_fullText.getString());
    EXPECT_STREQ("joe", u.m_login.getString());
    EXPECT_STREQ("secret", u.m_password.getString());
    EXPECT_STREQ("/a%20b", u.m_path.getString());
    StringBuffer pe;
    u.getPathWithExtra(pe);
    EXPECT_STREQ("/a%20b?x=1", pe.getString());
    EXPECT_FALSE(u.m_ssl);

    ASSERT_TRUE(u.loadUrlUtf8("https://h", log));
    EXPECT_TRUE(u.m_ssl);
    EXPECT_EQ(443, u.m_port);
    EXPECT_STREQ("/", u.m_path.getString());
    // A wss connection is a TLS one: the flag is set (stricter than a bare port 443).
    ASSERT_TRUE(u.loadUrlUtf8("wss://h/x", log));
    EXPECT_TRUE(u.m_ssl);
    EXPECT_EQ(443, u.m_port);
    EXPECT_STREQ("wss", u.m_scheme.getString());

    LogBase &lb = log;
    (void)lb;
    EXPECT_FALSE(u.loadUrlUtf8("file:///C:/dir/f.html", log));
    EXPECT_EQ(0u, u.m_host.getSize());
    EXPECT_FALSE(u.loadUrlUtf8(nullptr, log));
    EXPECT_FALSE(u.loadUrlUtf8("http://h:99999/", log));
    EXPECT_FALSE(u.loadUrlUtf8("http:///x", log));
    EXPECT_FALSE(u.loadUrlUtf8("https://[bad", log));
    EXPECT_FALSE(u.loadUrlUtf8("http://[::1/x", log));
}

TEST(HttpUrlCrack, CheckedForms)
{
    StringBuffer host, login, pw, path, query, frag;
    int port = 80;
    bool ssl = false;
    LogNull log;
    EXPECT_FALSE(VelmoraUrl::crackHttpUrl("http://h:99999/", host, port, login, pw, path, query, frag, ssl, log));
    EXPECT_FALSE(VelmoraUrl::crackHttpUrl("http:///x", host, port, login, pw, path, query, frag, ssl, log));
    port = 80;
    ASSERT_TRUE(VelmoraUrl::crackHttpUrl("https://h:443/", host, port, login, pw, path, query, frag, ssl, log));
    EXPECT_EQ(443, port);
    EXPECT_TRUE(ssl);
    port = 80;
    ASSERT_TRUE(VelmoraUrl::crackHttpUrl("http://h:443/", host, port, login, pw, path, query, frag, ssl, log));
    EXPECT_EQ(443, port);
    EXPECT_FALSE(ssl);
    StringBuffer h;
    EXPECT_FALSE(VelmoraUrl::getHttpUrlHostname("ftp://files.example.com/", h));
    EXPECT_FALSE(VelmoraUrl::getHttpUrlHostname("http:///path", h));
    EXPECT_FALSE(VelmoraUrl::getHttpUrlHostname(nullptr, h));
    EXPECT_FALSE(VelmoraUrl::getHttpUrlHostname("http://[::1/", h));
    EXPECT_FALSE(VelmoraUrl::crackHttpUrl("https://[bad", host, port, login, pw, path, query, frag, ssl, log));
    StringBuffer path2;
    EXPECT_TRUE(VelmoraUrl::getHttpUrlPath("http://h/a/b?x#y", path2));
    EXPECT_STREQ("/a/b", path2.getString());
}

namespace {
struct PairRow {
    const char *a;
    const char *b;
    const char *expect;
};

// The RFC 3986 section 5.4.1 normal examples, base http://a/b/c/d;p?q.
const PairRow kRfc3986[] = {
    {"http://a/b/c/d;p?q", "g", "http://a/b/c/g"},
    {"http://a/b/c/d;p?q", "./g", "http://a/b/c/g"},
    {"http://a/b/c/d;p?q", "g/", "http://a/b/c/g/"},
    {"http://a/b/c/d;p?q", "/g", "http://a/g"},
    {"http://a/b/c/d;p?q", "?y", "http://a/b/c/d;p?y"},
    {"http://a/b/c/d;p?q", "g?y", "http://a/b/c/g?y"},
    {"http://a/b/c/d;p?q", "#s", "http://a/b/c/d;p?q#s"},
    {"http://a/b/c/d;p?q", "g#s", "http://a/b/c/g#s"},
    {"http://a/b/c/d;p?q", "g?y#s", "http://a/b/c/g?y#s"},
    {"http://a/b/c/d;p?q", ";x", "http://a/b/c/;x"},
    {"http://a/b/c/d;p?q", "g;x", "http://a/b/c/g;x"},
    {"http://a/b/c/d;p?q", "g;x?y#s", "http://a/b/c/g;x?y#s"},
    {"http://a/b/c/d;p?q", "", "http://a/b/c/d;p?q"},
    {"http://a/b/c/d;p?q", ".", "http://a/b/c/"},
    {"http://a/b/c/d;p?q", "./", "http://a/b/c/"},
    {"http://a/b/c/d;p?q", "..", "http://a/b/"},
    {"http://a/b/c/d;p?q", "../", "http://a/b/"},
    {"http://a/b/c/d;p?q", "../g", "http://a/b/g"},
    {"http://a/b/c/d;p?q", "../..", "http://a/"},
    {"http://a/b/c/d;p?q", "../../", "http://a/"},
    {"http://a/b/c/d;p?q", "../../g", "http://a/g"},
    // Dot segments of section 5.4.2, removed from the path alone.
    {"http://a/b/c/d;p?q", "../../../g", "http://a/g"},
    {"http://a/b/c/d;p?q", "/./g", "http://a/g"},
    {"http://a/b/c/d;p?q", "/../g", "http://a/g"},
    {"http://a/b/c/d;p?q", "g.", "http://a/b/c/g."},
    {"http://a/b/c/d;p?q", "..g", "http://a/b/c/..g"},
    {"http://a/b/c/d;p?q", "./../g", "http://a/b/g"},
    {"http://a/b/c/d;p?q", "./g/.", "http://a/b/c/g/"},
    {"http://a/b/c/d;p?q", "g/./h", "http://a/b/c/g/h"},
    {"http://a/b/c/d;p?q", "g/../h", "http://a/b/c/h"},
    {"http://a/b/c/d;p?q", "g?y/./x", "http://a/b/c/g?y/./x"},
    {"..//", "\x04", "http://../\x04"},
    // Rows resolved otherwise, with their rule:
    // only http: and https: references stand as they are; another scheme is a relative path.
    {"http://a/b/c/d;p?q", "g:h", "http://a/b/c/g:h"},
    // a reference that begins with "/" replaces the path; "//" names no authority here.
    {"http://a/b/c/d;p?q", "//g", "http://a//g"},
};

const PairRow kCombine[] = {
    {"http://h/a/b/c.html", "../d.png", "http://h/a/d.png"},
    {"http://h/a/b/c.html", "/x", "http://h/x"},
    {"http://h/a/b/c.html", "x?y=1", "http://h/a/b/x?y=1"},
    {"http://h/a/b/c.html", "https://o/z", "https://o/z"},
    {"https://h:443/", "p", "https://h/p"},
    {"http://h/a/list", "?page=2", "http://h/a/list?page=2"},
    {"http://h/a/list?x=1", "#top", "http://h/a/list?x=1#top"},
    {"http://h:443/a", "b", "http://h:443/b"},
    {"https://h:80/a", "b", "https://h:80/b"},
    {"http://[::1]:8080/a/b", "c", "http://[::1]:8080/a/c"},
    {"http://u:p@H.example/a/b?q#f", "c", "http://h.example/a/c"},
    {"", "x", "x"},
};
} // namespace

TEST(HttpUrlCombine, Rfc3986NormalExamples)
{
    LogNull log;
    for (const PairRow &r : kRfc3986) {
        StringBuffer out;
        EXPECT_TRUE(VelmoraUrl::CombineUrl(StringBuffer(r.a), StringBuffer(r.b), out, log));
        EXPECT_STREQ(r.expect, out.getString()) << r.b;
    }
}

TEST(HttpUrlCombine, Table)
{
    LogNull log;
    for (const PairRow &r : kCombine) {
        StringBuffer out;
        EXPECT_TRUE(VelmoraUrl::CombineUrl(StringBuffer(r.a), StringBuffer(r.b), out, log));
        EXPECT_STREQ(r.expect, out.getString()) << r.a << " + " << r.b;
    }
}

TEST(HttpUrlDots, RemoveUpDirAndNormalize)
{
    const PairRow rows[] = {
        {"http://h/../x", nullptr, "http://h/x"},
        {"/a/./b/../c", nullptr, "/a/c"},
        {"/a/b/c/../../d", nullptr, "/a/d"},
        {"http://h/a/../../x", nullptr, "http://h/x"},
        {"/../a", nullptr, "/../a"},
    };
    for (const PairRow &r : rows) {
        StringBuffer s(r.a);
        VelmoraUrl::removeUpDir(s);
        EXPECT_STREQ(r.expect, s.getString()) << r.a;
    }
    const PairRow norm[] = {
        {"http://joe:pw@Host.A.com:80/a/./b/../c?x=1#frag", nullptr, "http://host.a.com/a/c?x=1"},
        {"HTTPS://h:443", nullptr, "https://h/"},
        {"https://h:8443/p", nullptr, "https://h:8443/p"},
        {"http://[::1]:81/p", nullptr, "http://[::1]:81/p"},
    };
    LogNull log;
    for (const PairRow &r : norm) {
        StringBuffer out;
        EXPECT_TRUE(VelmoraUrl::normalizeUrl(r.a, out, log));
        EXPECT_STREQ(r.expect, out.getString()) << r.a;
    }
    StringBuffer j;
    VelmoraUrl::combineUrlPath("/a/b", "//c", j);
    EXPECT_STREQ("/a/c", j.getString());
    VelmoraUrl::combineUrlPath("/a/b", nullptr, j);
    EXPECT_STREQ("/a/b", j.getString());
}

TEST(HttpUrlDomain, BaseDomains)
{
    const PairRow rows[] = {
        {"www.a.com", nullptr, "a.com"},
        {"n.b.co.uk", nullptr, "b.co.uk"},
        {"j.blogspot.com", nullptr, "j.blogspot.com"},
        {"a.b.j.blogspot.com", nullptr, "blogspot.com"},
        {"www.c.d.ma.us", nullptr, "c.d.ma.us"},
        {"x.y.us", nullptr, "y.us"},
        {"localhost", nullptr, "localhost"},
        {"a.b.gov.au", nullptr, "b.gov.au"},
        {"a.b.example.de", nullptr, "example.de"},
        {"a.com", nullptr, "a.com"},
        // An IP address is its own base domain.
        {"192.168.1.20", nullptr, "192.168.1.20"},
        {"10.0.1.20", nullptr, "10.0.1.20"},
        {"::1", nullptr, "::1"},
    };
    for (const PairRow &r : rows) {
        StringBuffer out;
        VelmoraUrl::GetDomainBase(StringBuffer(r.a), out);
        EXPECT_STREQ(r.expect, out.getString()) << r.a;
    }
    StringBuffer out;
    VelmoraUrl::BaseDomainFromUrl("https://shop.a.co.uk/x", out);
    EXPECT_STREQ("a.co.uk", out.getString());

    EXPECT_TRUE(VelmoraUrl::IsTldValid("com"));
    EXPECT_TRUE(VelmoraUrl::IsTldValid("nato"));
    EXPECT_FALSE(VelmoraUrl::IsTldValid("COM"));
    EXPECT_FALSE(VelmoraUrl::IsTldValid(""));
    EXPECT_TRUE(VelmoraUrl::IsValidDomain("a.co.uk"));
    EXPECT_FALSE(VelmoraUrl::IsValidDomain("localhost"));
    EXPECT_TRUE(VelmoraUrl::IsDomainNumeric("10.1.2.3"));
    EXPECT_TRUE(VelmoraUrl::IsDomainNumeric(nullptr));
    EXPECT_FALSE(VelmoraUrl::IsDomainNumeric("a1"));
    StringBuffer c("a.com");
    EXPECT_TRUE(VelmoraUrl::canonicalizeDomain(c));
    EXPECT_STREQ("www.a.com", c.getString());
    EXPECT_FALSE(VelmoraUrl::canonicalizeDomain(c));
}

TEST(HttpUrlOAuth, BaseStringUri)
{
    const PairRow rows[] = {
        {"HTTP://Host.A.com:80/r?b=5#x", nullptr, "http://host.a.com/r"},
        // RFC 5849 section 3.4.1.2 examples.
        {"HTTP://EXAMPLE.COM:80/r%20v/X?id=123", nullptr, "http://example.com/r%20v/X"},
        {"https://www.example.net:8080/?q=1", nullptr, "https://www.example.net:8080/"},
        {"https://h:443/a", nullptr, "https://h/a"},
        {"http://h:443/a", nullptr, "http://h:443/a"},
    };
    for (const PairRow &r : rows) {
        StringBuffer out;
        EXPECT_TRUE(VelmoraUrl::getOAuthBaseStringUri(r.a, out)) << r.a;
        EXPECT_STREQ(r.expect, out.getString()) << r.a;
    }
    StringBuffer out;
    EXPECT_FALSE(VelmoraUrl::getOAuthBaseStringUri("ftp://h/", out));
}

// Generated well-formed URLs cracked by urllib.parse.urlsplit: host, port, path, query and
// fragment agree. The lenient rules make three kinds of difference, which the generator avoids:
// a user name without a password is not taken as a login; a query's last "#" before its last
// "&" stays in the query; and the path runs to the first "?" even after a "#", so a fragment
// holding "?" is read as a query.
TEST(HttpUrlCrack, AgreesWithPython)
{
    if (!vmtest::havePython())
        VM_SKIP(package) << "python3 not available";
    const char *schemes[] = {"http", "https"};
    const char *users[] = {"", "u:p@", "user:pa%20ss@"};
    const char *hosts[] = {"example.com", "Sub.Example.ORG", "127.0.0.1", "[2001:db8::7]"};
    const char *ports[] = {"", ":8080", ":1"};
    const char *paths[] = {"", "/", "/a/b;c", "/x%2Fy/"};
    const char *queries[] = {"", "?a=1&b=2", "?q=x@y/z"};
    const char *frags[] = {"", "#top", "#a/b@c"};
    std::string in, ours;
    for (const char *s : schemes)
        for (const char *u : users)
            for (const char *h : hosts)
                for (const char *po : ports)
                    for (const char *pa : paths)
                        for (const char *q : queries)
                            for (const char *f : frags) {
                                std::string url = std::string(s) + "://" + u + h + po + pa + q + f;
                                in += url + "\n";
                                UrlParts p;
                                VelmoraUrl::crackUrlParts(url.c_str(), p, nullptr);
                                int port = p.port;
                                ours += std::string(p.host.getString()) + "|" + std::to_string(port) + "|" +
                                        p.login.getString() + "|" + p.password.getString() + "|" +
                                        p.path.getString() + "|" + p.query.getString() + "|" +
                                        p.fragment.getString() + "\n";
                            }
    std::string py;
    ASSERT_TRUE(vmtest::runPython("import sys, urllib.parse\n"
                                  "for u in open(sys.argv[1]).read().split('\\n'):\n"
                                  "    if not u: continue\n"
                                  "    s = urllib.parse.urlsplit(u)\n"
                                  "    port = s.port or (443 if s.scheme == 'https' else 80)\n"
                                  "    print('%s|%d|%s|%s|%s|%s|%s' % (s.hostname, port, s.username or '',\n"
                                  "          s.password or '', s.path, s.query, s.fragment))\n",
                                  in, py));
    size_t a = 0, b = 0, line = 0;
    while (a < py.size() || b < ours.size()) {
        size_t ea = py.find('\n', a), eb = ours.find('\n', b);
        std::string la = py.substr(a, ea == std::string::npos ? std::string::npos : ea - a);
        std::string lb = ours.substr(b, eb == std::string::npos ? std::string::npos : eb - b);
        size_t ei = in.find('\n', 0);
        (void)ei;
        ASSERT_EQ(la, lb) << "line " << line;
        if (ea == std::string::npos || eb == std::string::npos)
            break;
        a = ea + 1;
        b = eb + 1;
        ++line;
    }
}
