// Cookies: the RFC 6265 section 5 rules as a table, the cookie document round trip, two
// processes saving into one document, and curl (with libpsl) as a second opinion on the
// accept/reject decisions and the Cookie lines.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/TestTools.h"
#include "http/HttpTestUtil.h"
#include "foundation/HashMap.h"
#include "foundation/LogBase.h"
#include "http/CookieMgr.h"
#include "http/HttpControl.h"
#include "http/HttpCookie.h"
#include "http/HttpResponseHeader.h"
#include "http/PublicSuffix.h"
#include "net/VelmoraUrl.h"
#include "net/NetTestUtil.h"
#include "common/TestSkip.h"

using namespace velmora;

namespace {

// Parses one Set-Cookie value as sent by host for requestPath; null when refused.
std::unique_ptr<_vmCookie> parseOne(const char *value, const char *host, const char *requestPath = "/")
{
    std::unique_ptr<_vmCookie> c(new _vmCookie());
    LogNull log;
    // Parsing has to come first, because checkAgainstHost works on the parsed cookie and fills in
    // the domain and path the field left out. Either step may refuse, and the unique_ptr then
    // frees the cookie.
    if (!c->loadFromFieldValue(value, 0, log) || !c->checkAgainstHost(host, requestPath, log))
        return nullptr;
    return c;
}

// Settings with their own cookie store. The directory "memory" keeps the cookies inside the
// control, a path keeps them on disk, and an empty string turns cookies off.
struct Settings {
    HttpControl ctl;
    explicit Settings(const char *dir) { ctl.m_cookieDir.setString(dir); }
};

// Returns the complete header line with its name and CRLF, or an empty string when no cookie
// applies. The scheme of the URL is not consulted: a caller testing https must pass tls as true
// itself.
std::string cookieLine(HttpControl &ctl, const char *url, bool tls = false)
{
    UrlParts p;
    VelmoraUrl::crackUrlParts(url, p, nullptr);
    StringBuffer out;
    LogNull log;
    // A URL without a path is treated as a request for "/".
    CookieMgr::addCookies(ctl, p.host.getString(), tls, p.path.getSize() ? p.path.getString() : "/", out, log,
                          nullptr);
    return out.getString();
}

// The cookies pass through the real header parser, one Set-Cookie field each and in the given
// order. The function returns void because ASSERT_TRUE needs that, and a failed ASSERT leaves only
// this helper, not the test that called it.
void saveAll(HttpControl &ctl, const char *host, const char *path, const std::vector<std::string> &setCookies)
{
    std::string text = "HTTP/1.1 200 OK\r\n";
    for (const std::string &s : setCookies)
        text += "Set-Cookie: " + s + "\r\n";
    text += "\r\n";
    HttpResponseHeader h;
    LogNull log;
    ASSERT_TRUE(h.setRhFromStr(text.c_str(), log));
    EXPECT_TRUE(CookieMgr::saveResponseCookies(ctl, h, host, path, log, nullptr));
}

using httptest::tempDir;

} // namespace

// A single label counts as a public suffix even when no rule lists it, as "anything" shows. A
// wildcard covers the names directly below it unless an exception names one, and empty or null
// input gives false.
TEST(HttpCookie, PublicSuffixes)
{
    EXPECT_TRUE(PublicSuffix::isPublicSuffix("co.uk"));
    EXPECT_TRUE(PublicSuffix::isPublicSuffix("com"));
    EXPECT_TRUE(PublicSuffix::isPublicSuffix("anything"));
    EXPECT_FALSE(PublicSuffix::isPublicSuffix("a.co.uk"));
    EXPECT_FALSE(PublicSuffix::isPublicSuffix("example.com"));
    EXPECT_TRUE(PublicSuffix::isPublicSuffix("foo.ck"));   // "*.ck"
    EXPECT_FALSE(PublicSuffix::isPublicSuffix("www.ck"));  // "!www.ck"
    EXPECT_TRUE(PublicSuffix::isPublicSuffix("github.io"));
    EXPECT_FALSE(PublicSuffix::isPublicSuffix(""));
    EXPECT_FALSE(PublicSuffix::isPublicSuffix(nullptr));
}

TEST(HttpCookie, Rfc6265Table)
{
    struct Row {
        const char *setCookie;
        const char *host;
        bool accepted;
        const char *name;
        const char *value;
        const char *domain;  // as stored
        bool hostOnly;
        const char *path;
        bool expired;
    } rows[] = {
        {"lang=en; Path=/; Domain=.www.a.com; Secure; HttpOnly", "shop.a.com", true, "lang", "en", ".a.com", false,
         "/", false},
        {"a=1", "shop.a.com", true, "a", "1", "shop.a.com", true, "/", false},
        {"a=1; Domain=shop.a.com", "shop.a.com", true, "a", "1", ".shop.a.com", false, "/", false},
        {"a=1; Domain=SHOP.A.COM.", "shop.a.com", false, "", "", "", false, "", false},
        {"a=1; Domain=other.com", "shop.a.com", false, "", "", "", false, "", false},
        {"a=1; Domain=hop.a.com", "shop.a.com", false, "", "", "", false, "", false},
        {"a=1; Domain=com", "shop.a.com", false, "", "", "", false, "", false},
        {"a=1; Domain=co.uk", "shop.a.co.uk", false, "", "", "", false, "", false},
        {"a=1; Domain=b.co.uk", "shop.a.co.uk", false, "", "", "", false, "", false},
        {"a=1; Domain=a.co.uk", "shop.a.co.uk", true, "a", "1", ".a.co.uk", false, "/", false},
        // A public suffix that is the host itself makes a host-only cookie.
        {"a=1; Domain=github.io", "github.io", true, "a", "1", "github.io", true, "/", false},
        // IP-address hosts: host-only, and no other domain.
        {"a=1", "192.168.1.20", true, "a", "1", "192.168.1.20", true, "/", false},
        {"a=1; Domain=192.168.1.20", "192.168.1.20", true, "a", "1", "192.168.1.20", true, "/", false},
        {"a=1; Domain=1.20", "192.168.1.20", false, "", "", "", false, "", false},
        // The name and value come from the first part only.
        {"a=1; Foo=bar", "h.example", true, "a", "1", "h.example", true, "/", false},
        {"a=1; lone; Foo", "h.example", true, "a", "1", "h.example", true, "/", false},
        {"lone", "h.example", false, "", "", "", false, "", false},
        {"=x", "h.example", false, "", "", "", false, "", false},
        {"q=\"quoted; v\"", "h.example", true, "q", "\"quoted; v\"", "h.example", true, "/", false},
        // Max-Age: 0 or less deletes, a positive value wins over Expires.
        {"a=1; Max-Age=0", "h.example", true, "a", "1", "h.example", true, "/", true},
        {"a=1; Max-Age=-5", "h.example", true, "a", "1", "h.example", true, "/", true},
        {"a=1; Max-Age=3600; Expires=Wed, 01 Jan 2000 00:00:00 GMT", "h.example", true, "a", "1", "h.example", true,
         "/", false},
        {"a=1; Expires=Wed, 01 Jan 2000 00:00:00 GMT; Max-Age=0", "h.example", true, "a", "1", "h.example", true, "/",
         true},
        {"a=1; Expires=Wed, 01 Jan 2000 00:00:00 GMT", "h.example", true, "a", "1", "h.example", true, "/", true},
        {"a=1; Expires=Fri, 01 Jan 2100 00:00:00 GMT", "h.example", true, "a", "1", "h.example", true, "/", false},
        {"a=1; Max-Age=12x", "h.example", true, "a", "1", "h.example", true, "/", false},
        // Paths: a missing or relative path gives the default path of the request.
        {"a=1; Path=x", "h.example", true, "a", "1", "h.example", true, "/d", false},
        {"a=1; Path=/p/q", "h.example", true, "a", "1", "h.example", true, "/p/q", false},
    };
    for (const Row &r : rows) {
        // Rows that expect /d are requested from /d/page, whose default path is /d. The others
        // come from /page, whose default is "/".
        auto c = parseOne(r.setCookie, r.host, strcmp(r.path, "/d") == 0 ? "/d/page" : "/page");
        // ASSERT, because a row that should be accepted but gave null would be dereferenced below.
        ASSERT_EQ(r.accepted, c != nullptr) << r.setCookie << " from " << r.host;
        if (!c)
            continue;
        EXPECT_STREQ(r.name, c->m_name.getString()) << r.setCookie;
        EXPECT_STREQ(r.value, c->m_value.getString()) << r.setCookie;
        EXPECT_STREQ(r.domain, c->m_domain.getString()) << r.setCookie;
        EXPECT_EQ(r.hostOnly, c->m_hostOnly) << r.setCookie;
        EXPECT_STREQ(r.path, c->m_path.getString()) << r.setCookie;
        // Expired cookies are accepted here on purpose: they have to get past parsing so that
        // saving them can delete the stored one.
        EXPECT_EQ(r.expired, c->isExpired()) << r.setCookie;
    }
}

TEST(HttpCookie, Matching)
{
    // The cookie is set by setHost and then tested against a later request. The refused rows are
    // near misses: bigshop.a.com ends in the text shop.a.com, and /xyz begins with /x, but neither
    // breaks at a dot or a slash. A query does not count as part of the path, so /x?q=1 matches
    // /x.
    struct Row {
        const char *setCookie;
        const char *setHost;
        const char *reqHost;
        const char *reqPath;
        bool matches;
    } rows[] = {
        {"a=1", "shop.a.com", "shop.a.com", "/", true},
        {"a=1", "shop.a.com", "bigshop.a.com", "/", false},
        {"a=1", "shop.a.com", "x.shop.a.com", "/", false},
        {"a=1; Domain=shop.a.com", "shop.a.com", "x.shop.a.com", "/", true},
        {"a=1; Domain=shop.a.com", "shop.a.com", "bigshop.a.com", "/", false},
        {"a=1; Domain=a.com", "shop.a.com", "a.com", "/", true},
        {"a=1; Domain=a.com", "shop.a.com", "xa.com", "/", false},
        {"a=1; Path=/x", "h.example", "h.example", "/x", true},
        {"a=1; Path=/x", "h.example", "h.example", "/x/y", true},
        {"a=1; Path=/x", "h.example", "h.example", "/xyz", false},
        {"a=1; Path=/x/", "h.example", "h.example", "/x/y", true},
        {"a=1; Path=/x", "h.example", "h.example", "/x?q=1", true},
        {"a=1", "10.0.1.20", "10.0.1.20", "/", true},
        {"a=1", "192.168.1.20", "10.0.1.20", "/", false},
    };
    for (const Row &r : rows) {
        // The request path defaults to "/" here, so a cookie without a Path attribute applies to
        // the whole host.
        auto c = parseOne(r.setCookie, r.setHost);
        ASSERT_TRUE(c) << r.setCookie;
        EXPECT_EQ(r.matches, c->cookieMatches(r.reqHost, r.reqPath))
            << r.setCookie << " from " << r.setHost << " for " << r.reqHost << r.reqPath;
    }
    // The store keeps IP hosts apart (each its own document).
    StringBuffer f1, f2;
    EXPECT_TRUE(CookieMgr::GetCookieFilename("192.168.1.20", f1));
    EXPECT_TRUE(CookieMgr::GetCookieFilename("10.0.1.20", f2));
    EXPECT_STRNE(f1.getString(), f2.getString());
    // The document is named after the base domain, with dots turned into underscores. Hosts below
    // a.com therefore share a_com.xml, while b.co.uk keeps its own label because co.uk is a public
    // suffix.
    EXPECT_TRUE(CookieMgr::GetCookieFilename(".www.a.com", f1));
    EXPECT_STREQ("a_com.xml", f1.getString());
    EXPECT_TRUE(CookieMgr::GetCookieFilename("b.co.uk", f1));
    EXPECT_STREQ("b_co_uk.xml", f1.getString());
    EXPECT_FALSE(CookieMgr::GetCookieFilename("", f1));
}

TEST(HttpCookie, MemoryStoreDocument)
{
    Settings s("memory");
    saveAll(s.ctl, "shop.a.com", "/", {"lang=en; Path=/; Domain=.www.a.com; Secure; HttpOnly"});
    StringBuffer xml;
    LogNull log;
    // The key in the document is domain, path and name joined by commas. These three identify a
    // cookie, so saving the same three again replaces the value.
    ASSERT_TRUE(CookieMgr::getCookieXml(s.ctl, "a.com", xml, log));
    EXPECT_TRUE(xml.containsSubstring("key=\".a.com,/,lang\"")) << xml.getString();
    EXPECT_TRUE(xml.containsSubstring("v=\"0\"")) << xml.getString();
    EXPECT_TRUE(xml.containsSubstring("secure=\"yes\"")) << xml.getString();
    EXPECT_TRUE(xml.containsSubstring("<lang>en</lang>")) << xml.getString();
    // The HttpOnly attribute is parsed but leaves no trace in the document.
    EXPECT_FALSE(xml.containsSubstringNoCase("httponly")) << xml.getString();
    EXPECT_EQ("", cookieLine(s.ctl, "http://shop.a.com/"));
    EXPECT_EQ("Cookie: lang=en\r\n", cookieLine(s.ctl, "https://www.a.com/", true));

    // Two fields of one name and path keep the second value; a past expiry removes it.
    saveAll(s.ctl, "h.a.com", "/", {"k=1", "k=2"});
    EXPECT_EQ("Cookie: k=2\r\n", cookieLine(s.ctl, "http://h.a.com/"));
    saveAll(s.ctl, "h.a.com", "/", {"k=3; Max-Age=0"});
    EXPECT_EQ("", cookieLine(s.ctl, "http://h.a.com/"));
    // Emptied first, so that the check below cannot find text from the earlier document.
    xml.clear();
    ASSERT_TRUE(CookieMgr::getCookieXml(s.ctl, "a.com", xml, log));
    // The entry itself must be gone; an empty Cookie line would also result from merely skipping
    // an expired entry.
    EXPECT_FALSE(xml.containsSubstring("h.a.com,/,k")) << xml.getString();

    // Nothing is sent or saved with an empty cookie directory.
    Settings none("");
    // Built by hand because saveAll expects success, and here the save must report false.
    HttpResponseHeader h;
    ASSERT_TRUE(h.setRhFromStr("HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\n\r\n", log));
    EXPECT_FALSE(CookieMgr::saveResponseCookies(none.ctl, h, "h.a.com", "/", log, nullptr));
}

TEST(HttpCookie, DocumentRoundTrip)
{
    std::string dir = tempDir();
    ASSERT_FALSE(dir.empty());
    Settings s(dir.c_str());
    // Cookie names become element names in the document, as in <lang>en</lang>. Most of these are
    // not allowed there, for example a leading digit, a bracket or a percent sign, so they must be
    // escaped on writing and restored on reading.
    const char *names[] = {"a[1]", "1st", "a.b", "a:b", "x*y|z", "p%q", "-dash", "_u", "Ünï", "a,b"};
    std::vector<std::string> sets;
    // The index inside the value ties it to its name, so swapped entries would show. The markup
    // characters and quotes test the escaping of values.
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i)
        sets.push_back(std::string(names[i]) + "=\"v " + std::to_string(i) + " <&>\"; Path=/");
    saveAll(s.ctl, "h.example.org", "/", sets);
    LogNull log;
    // The jar belongs to the caller, hence the unique_ptr.
    std::unique_ptr<_vmCookieJar> jar(
        CookieMgr::LoadCookieJar(dir.c_str(), &s.ctl.m_inMemoryCookies, "h.example.org", "/", log));
    ASSERT_TRUE(jar);
    // ASSERT, because the loop uses the jar's count to index names. The comparison by index also
    // requires the jar to keep the order of saving.
    ASSERT_EQ((int)(sizeof names / sizeof names[0]), jar->get_NumCookies());
    for (int i = 0; i < jar->get_NumCookies(); ++i) {
        EXPECT_STREQ(names[i], jar->GetCookie(i)->m_name.getString());
        std::string v = "\"v " + std::to_string(i) + " <&>\"";
        EXPECT_STREQ(v.c_str(), jar->GetCookie(i)->m_value.getString());
        EXPECT_TRUE(jar->GetCookie(i)->m_hostOnly);
    }
    StringBuffer xml;
    ASSERT_TRUE(CookieMgr::getCookieXml(s.ctl, "example.org", xml, log));
    std::string out;
    // xmllint is optional and gives an independent view of whether the document is well formed,
    // which reading it back with the same code could not.
    if (nettest::haveTool("xmllint")) {
        std::string text = xml.getString();
        EXPECT_EQ(0, testcommon::runTool("xmllint --noout -", &text, out)) << xml.getString();
    }
    // An old document without the host-only attribute reads as domain cookies.
    ASSERT_TRUE(CookieMgr::setCookieXml(
        s.ctl, "old.example",
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><cookies><cookie key=\".old.example,/,o\" v=\"0\"><o>1</o></cookie>"
        "<cookie key=\"old.example,/x,p\" v=\"0\"><p>2</p></cookie></cookies>",
        log));
    // Only o is sent, because p has the path /x. The request below for /x/y on old.example gets
    // both, in document order.
    EXPECT_EQ("Cookie: o=1\r\n", cookieLine(s.ctl, "http://www.old.example/"));
    EXPECT_EQ("Cookie: o=1; p=2\r\n", cookieLine(s.ctl, "http://old.example/x/y"));
    httptest::rmTree(dir);
}

// Two processes saving 500 cookies each into one base domain's document lose none.
TEST(HttpCookie, TwoProcessesLoseNothing)
{
    std::string dir = tempDir();
    ASSERT_FALSE(dir.empty());
    // Each cookie is a separate save into the same document, so the two processes get many chances
    // to overwrite each other's changes.
    const int kEach = 500;
    pid_t kids[2];
    for (int k = 0; k < 2; ++k) {
        kids[k] = fork();
        ASSERT_GE(kids[k], 0);
        // The parent would not see a failed EXPECT in the child, so the child counts its failures
        // and reports them through its exit status.
        if (kids[k] == 0) {
            HttpControl ctl;
            ctl.m_cookieDir.setString(dir.c_str());
            LogNull log;
            int bad = 0;
            for (int i = 0; i < kEach; ++i) {
                // The names run from p0n0 to p1n499 and never repeat, so no save replaces another
                // and the final count shows any loss.
                std::string v = "p" + std::to_string(k) + "n" + std::to_string(i) + "=1";
                _vmCookie c;
                if (!c.loadFromFieldValue(v.c_str(), 0, log) || !c.checkAgainstHost("w.shared.example", "/", log) ||
                    !CookieMgr::SaveCookie(dir.c_str(), &ctl.m_inMemoryCookies, "w.shared.example", c, log, nullptr))
                    ++bad;
            }
            // _exit and not exit or return: the child must not go on with the remaining tests or
            // run the exit handlers it inherited from the parent.
            _exit(bad ? 1 : 0);
        }
    }
    // Both children must have finished before the document is read, or the count below would be
    // taken too early.
    for (pid_t p : kids) {
        int st = 0;
        waitpid(p, &st, 0);
        // The exit code means something only after a normal exit, so a child killed by a signal
        // fails here as well.
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    }
    HttpControl ctl;
    LogNull log;
    std::unique_ptr<_vmCookieJar> jar(
        CookieMgr::LoadCookieJar(dir.c_str(), &ctl.m_inMemoryCookies, "w.shared.example", "/", log));
    ASSERT_TRUE(jar);
    // Two times 500: all 1000 cookies, read back by a process that saved none of them.
    EXPECT_EQ(2 * kEach, jar->get_NumCookies());
    httptest::rmTree(dir);
}

namespace {

// A Python server that answers /set with the Set-Cookie fields of a file (one a line) and
// any other path with the Cookie field it received; started once per process.
const char kCookieServer[] = R"PY(
import sys, http.server
fields = [l.rstrip('\n') for l in open(sys.argv[2]) if l.strip()]
class H(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = b''
        self.send_response(200)
        if self.path.startswith('/set'):
            for f in fields:
                self.send_header('Set-Cookie', f)
        else:
            body = (self.headers.get('Cookie') or '').encode('latin-1')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *a):
        pass
http.server.HTTPServer(('127.0.0.1', int(sys.argv[1])), H).serve_forever()
)PY";

// Sent by the server to curl and passed to saveAll by AgreesWithCurl, so both sides judge the same
// fields in the same order. Entries must contain no line break, since the server reads one field
// per line, and no "; " inside a value, since sortedPairs splits there.
const char *const kServedCookies[] = {
    "hostonly=1",
    "dom=2; Domain=a.co.uk",
    "psl=3; Domain=co.uk",
    "other=4; Domain=b.co.uk",
    "gone=5; Max-Age=0",
    "pathx=6; Path=/x",
    "dotdom=8; Domain=.A.CO.UK; Path=/",
    "attr=9; Foo=bar",
    "ma=10; Max-Age=3600; Expires=Wed, 01 Jan 2000 00:00:00 GMT",
    "old=11; Expires=Wed, 01 Jan 2000 00:00:00 GMT",
    "shopdom=12; Domain=shop.a.co.uk",
};

// Written without a port, which AgreesWithCurl inserts for curl. Every entry needs a slash after
// the host, because that is where the port goes.
const char *const kFollowUps[] = {
    "http://shop.a.co.uk/",      "http://shop.a.co.uk/x/y", "http://shop.a.co.uk/xyz", "http://bigshop.a.co.uk/",
    "http://www.shop.a.co.uk/",  "http://a.co.uk/",         "http://b.co.uk/",         "http://co.uk/",
};

// The server and the directory holding its script and field list. A port of 0 means it is not
// usable: that is the starting value, it remains after an early return, and it is put back when
// the server does not answer.
struct CookieServer {
    int port = 0;
    std::string dir;
    std::unique_ptr<nettest::Peer> peer;
    CookieServer()
    {
        if (!nettest::haveTool("python3") || !nettest::haveTool("curl"))
            return;
        dir = tempDir();
        std::string fields;
        for (const char *f : kServedCookies)
            fields += std::string(f) + "\n";
        std::string script = dir + "/server.py", list = dir + "/fields.txt", out;
        FILE *a = fopen(script.c_str(), "w"), *b = fopen(list.c_str(), "w");
        if (!a || !b)
            return;
        fputs(kCookieServer, a);
        fputs(fields.c_str(), b);
        // Both files are closed before the server starts, because buffered text might otherwise
        // not be on disk when Python reads them.
        fclose(a);
        fclose(b);
        port = nettest::freePort();
        peer.reset(new nettest::Peer({"/usr/bin/python3", script, std::to_string(port), list}));
        // The process needs time to begin listening; without the wait the first curl call could be
        // refused.
        if (!nettest::waitForTcp(port))
            port = 0;
    }
    ~CookieServer()
    {
        // The server is stopped before its directory is removed.
        peer.reset();
        httptest::rmTree(dir);
    }
};

CookieServer &cookieServer()
{
    static CookieServer s;
    return s;
}

// Brings the pairs of a Cookie line into a fixed order, so that "b=2; a=1" and "a=1; b=2" compare
// equal. An empty line stays empty.
std::string sortedPairs(std::string line)
{
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos < line.size()) {
        size_t e = line.find("; ", pos);
        parts.push_back(line.substr(pos, e == std::string::npos ? std::string::npos : e - pos));
        if (e == std::string::npos)
            break;
        pos = e + 2;
    }
    std::sort(parts.begin(), parts.end());
    std::string out;
    for (const std::string &p : parts)
        out += (out.empty() ? "" : "; ") + p;
    return out;
}

} // namespace

TEST(HttpCookie, AgreesWithCurl)
{
    // The check is which cookies are sent, not their order. curl keeps its own jar against the
    // local server, while the code under test gets the same fields through saveAll and never
    // connects.
    CookieServer &srv = cookieServer();
    if (!srv.port)
        VM_SKIP(package) << "python3 or curl not available";
    std::string resolve;
    const char *hosts[] = {"shop.a.co.uk", "bigshop.a.co.uk", "www.shop.a.co.uk", "a.co.uk", "b.co.uk", "co.uk"};
    // Each name is mapped to the loopback address for this port, so curl needs no name lookup and
    // still sees the host names that the cookie rules depend on.
    for (const char *h : hosts)
        resolve += std::string(" --resolve ") + h + ":" + std::to_string(srv.port) + ":127.0.0.1";
    std::string jar = srv.dir + "/jar.txt", out;
    // One file is both read and written, which carries the cookies from the /set request over to
    // the follow-ups.
    std::string base = "curl -s -c " + jar + " -b " + jar + resolve + " ";
    ASSERT_EQ(0, testcommon::runTool(base + "http://shop.a.co.uk:" + std::to_string(srv.port) + "/set", nullptr, out));

    Settings s("memory");
    std::vector<std::string> sets(std::begin(kServedCookies), std::end(kServedCookies));
    // The default path of /set is "/", the same one curl derives from its request.
    saveAll(s.ctl, "shop.a.co.uk", "/set", sets);
    for (const char *url : kFollowUps) {
        std::string u = url;
        u.insert(u.find('/', 7), ":" + std::to_string(srv.port));
        std::string theirs;
        ASSERT_EQ(0, testcommon::runTool(base + u, nullptr, theirs)) << u;
        std::string ours = cookieLine(s.ctl, url);
        // Cuts the 8 characters of "Cookie: " and the final CRLF, 10 in all: the 13 characters of
        // "Cookie: a=1\r\n" leave 3. An empty line has to be left alone, since substr would throw
        // on a start beyond its end.
        if (!ours.empty())
            ours = ours.substr(8, ours.size() - 10);
        EXPECT_EQ(sortedPairs(theirs), sortedPairs(ours)) << url;
    }
}

// An expired cookie is logged with whether its Expires text read as a date and that date.
TEST(HttpCookies, ExpiredCookieLogsParsedDate)
{
    struct Row {
        const char *field;
        const char *parsed;  // "bDateParsed" value
        const char *date;    // part of "parsedExpDateTime"
    };
    const Row rows[] = {
        {"a=1; Expires=Wed, 09 Jun 2001 10:18:14 GMT", "True", "09 Jun 2001 10:18:14"},
        // Max-Age 0 deletes: the expiry becomes the epoch.
        {"b=1; Max-Age=0", "True", "01 Jan 1970 00:00:00"},
    };
    for (const Row &r : rows) {
        HttpControl ctl;
        LogNull nl;
        _vmCookie c;
        // Parsing writes to the silent log, so the recording log holds only what SaveCookie says.
        ASSERT_TRUE(c.loadFromFieldValue(r.field, 0, nl)) << r.field;
        ASSERT_TRUE(c.checkAgainstHost("www.example.com", "/", nl)) << r.field;
        httptest::RecordLog log;
        // Saving an expired cookie counts as success, even when the store has nothing to delete.
        EXPECT_TRUE(CookieMgr::SaveCookie("memory", &ctl.m_inMemoryCookies, "www.example.com", c, log, nullptr));
        EXPECT_TRUE(log.has("Cookie is expired.  Not saving and will delete if already exists.")) << log.lines;
        EXPECT_TRUE(log.has(std::string("D:bDateParsed=") + r.parsed)) << log.lines;
        // The tag and the date are looked up separately, so the date may be surrounded by other
        // text such as the weekday.
        EXPECT_TRUE(log.has(std::string("D:parsedExpDateTime=")) && log.has(r.date)) << log.lines;
    }
}
