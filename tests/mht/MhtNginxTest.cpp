// The web-page converter against the nginx fixture site: MHT and EML of a page with images,
// style sheets, imports, backgrounds, frames, scripts; META refresh, Basic authentication
// with credentials kept to the page's origin, charset reconciliation, the https copy; each
// output read back with Python's email package and checked against the served files and
// nginx's access log.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "MhtSitePeer.h"
#include "net/SocketParams.h"
#include "common/TestSkip.h"

using velmora::Mhtml;
using velmora::StringBuffer;

namespace {

struct PageRun {
    bool ok = false;
    std::string mime, logText;
};

PageRun getPage(Mhtml &m, const std::string &url)
{
    PageRun r;
    velmora::_vmLogger log;
    velmora::_clsTls tls;
    velmora::SocketParams sp(nullptr);
    StringBuffer out;
    r.ok = m.convertHttpGetUtf8(url.c_str(), tls, out, true, log, sp);
    r.mime.assign(out.getString(), out.getSize());
    StringBuffer t;
    log.getText(t);
    r.logText = t.getString();
    return r;
}

TEST(MhtNginx, MhtOfThePageOnePartPerResourceFetchedOnceOverKeptConnections)
{
    NEED_SITE();
    size_t from = site->logLines();
    Mhtml m;
    PageRun r = getPage(m, site->url("site/index.html"));
    ASSERT_TRUE(r.ok) << r.logText;
    mhttest::Parsed p = mhttest::parseWithPython(r.mime);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.defects, 0);
    ASSERT_FALSE(p.parts.empty());
    EXPECT_EQ(p.parts[0].type, "text/html");
    EXPECT_EQ(p.parts[0].location, site->url("site/index.html"));
    const std::string &html = p.parts[0].body;

    // Every resource part holds the served bytes and is named from the HTML.
    static const char *const resources[] = {"site/img/logo.gif",  "site/img/photo.jpg", "site/img/pic.png",
                                            "site/img/icon.bmp",  "site/img/bg1.gif",   "site/img/bg2.gif",
                                            "site/img/sheet.png", "site/img/Case.gif",  "site/img/case.gif",
                                            "shared/root.png",    "site/js/app.js",     "site/inner.html"};
    std::set<std::string> locations;
    for (const auto &part : p.parts) {
        EXPECT_TRUE(locations.insert(part.location).second) << "two parts for " << part.location;
        if (&part == &p.parts[0])
            continue;
        EXPECT_NE(html.find(part.location), std::string::npos) << part.location;
    }
    for (const char *res : resources) {
        const mhttest::Part *part = p.byLocation(site->url(res));
        ASSERT_TRUE(part) << res;
        if (std::string(res).find(".html") == std::string::npos) {
            EXPECT_EQ(part->body, site->files[res]) << res;
        }
    }
    EXPECT_EQ(p.parts.size(), 1 + sizeof resources / sizeof resources[0]);
    const mhttest::Part *gif = p.byLocation(site->url("site/img/logo.gif"));
    EXPECT_EQ(gif->type, "image/gif");
    EXPECT_EQ(p.byLocation(site->url("site/img/photo.jpg"))->type, "image/jpeg");
    EXPECT_EQ(p.byLocation(site->url("site/img/icon.bmp"))->type, "image/bmp");

    // Sheets: screen inlined, print left out, seven import levels and the self-import once.
    EXPECT_NE(html.find(".screen-marker"), std::string::npos);
    EXPECT_EQ(html.find(".print-marker"), std::string::npos);
    EXPECT_EQ(html.find("print.css"), std::string::npos);
    for (int i = 1; i <= 7; ++i)
        EXPECT_NE(html.find(".import-level-" + std::to_string(i)), std::string::npos) << i;
    EXPECT_EQ(html.find("@import"), std::string::npos);
    // MHT keeps scripts.
    EXPECT_NE(html.find("var inline = 1;"), std::string::npos);

    // nginx: each resource once, on few kept-alive connections.
    std::vector<mhttest::LogEntry> log = site->log(from, "/inner.html", 1);
    std::multiset<std::string> counted;
    std::set<std::string> conns;
    int reused = 0;
    for (const auto &e : log) {
        counted.insert(e.uri);
        conns.insert(e.connection);
        reused += e.connRequests > 1;
        EXPECT_EQ(e.status, 200) << e.uri;
    }
    for (const char *res : resources)
        EXPECT_EQ(counted.count(std::string("/") + res), 1u) << res;
    EXPECT_EQ(counted.count("/site/css/self.css"), 1u);
    EXPECT_EQ(counted.count("/site/css/print.css"), 0u);
    EXPECT_LE(conns.size(), 2u);
    EXPECT_GE(reused, (int)log.size() - 2);
}

TEST(MhtNginx, EmlOfThePageHasNoActiveContent)
{
    NEED_SITE();
    Mhtml m;
    m.m_mhtOutput = false;
    m.setAddUnsent(true);
    PageRun r = getPage(m, site->url("site/index.html"));
    ASSERT_TRUE(r.ok) << r.logText;
    mhttest::Parsed p = mhttest::parseWithPython(r.mime);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.topField("X-Unsent"), "1");
    const std::string &html = p.parts[0].body;
    for (const char *bad : {"<script", "<iframe", "onload", "onclick", "onmouseover", "ordinary comment"})
        EXPECT_EQ(html.find(bad), std::string::npos) << bad;
    EXPECT_NE(html.find("no scripts here"), std::string::npos);
    EXPECT_EQ(p.byLocation(site->url("site/js/app.js")), nullptr);
    EXPECT_EQ(p.byLocation(site->url("site/inner.html")), nullptr);
    const mhttest::Part *logo = p.byLocation(site->url("site/img/logo.gif"));
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo->body, site->files["site/img/logo.gif"]);
}

TEST(MhtNginx, FramesetWithTwoFramesSharesTheImage)
{
    NEED_SITE();
    Mhtml m;
    PageRun r = getPage(m, site->url("site/frames.html"));
    ASSERT_TRUE(r.ok) << r.logText;
    mhttest::Parsed p = mhttest::parseWithPython(r.mime);
    const mhttest::Part *f1 = p.byLocation(site->url("site/f1.html"));
    const mhttest::Part *f2 = p.byLocation(site->url("site/f2.html"));
    ASSERT_TRUE(f1 && f2);
    EXPECT_NE(f1->body.find(site->url("site/img/logo.gif")), std::string::npos);
    int logos = 0;
    for (const auto &part : p.parts)
        logos += part.location == site->url("site/img/logo.gif");
    EXPECT_EQ(logos, 1);
    EXPECT_NE(p.byLocation(site->url("site/img/pic.png")), nullptr);
}

TEST(MhtNginx, ExactMetaRefreshIsFetchedTwice)
{
    NEED_SITE();
    size_t from = site->logLines();
    Mhtml m;
    ASSERT_TRUE(getPage(m, site->url("site/refresh.html")).ok);
    ASSERT_TRUE(getPage(m, site->url("site/norefresh.html")).ok);
    std::vector<mhttest::LogEntry> log = site->log(from, "/norefresh.html", 1);
    int refresh = 0, norefresh = 0;
    for (const auto &e : log) {
        refresh += e.uri == "/site/refresh.html";
        norefresh += e.uri == "/site/norefresh.html";
    }
    EXPECT_EQ(refresh, 2);
    EXPECT_EQ(norefresh, 1);
}

TEST(MhtNginx, BasicAuthCredentialsGoOnlyToThePageOrigin)
{
    NEED_SITE();
    {
        Mhtml anonymous;
        EXPECT_FALSE(getPage(anonymous, site->url("private/secret.html")).ok);
    }
    size_t from = site->logLines();
    Mhtml m;
    m.m_httpControl.m_login.setFromUtf8("alice");
    velmora::XString pw;
    pw.setFromUtf8("wonderland");
    velmora::LogNull quiet;
    m.m_httpControl.setPasswordX(pw, quiet);
    m.m_httpControl.m_authMethod.setString("basic");
    PageRun r = getPage(m, site->url("private/secret.html"));
    ASSERT_TRUE(r.ok) << r.logText;
    mhttest::Parsed p = mhttest::parseWithPython(r.mime);
    EXPECT_NE(p.parts[0].body.find("secret"), std::string::npos);
    std::vector<mhttest::LogEntry> log = site->log(from, "/site/img/logo.gif", 1);
    bool sawOther = false, sawOwn = false;
    for (const auto &e : log) {
        if (e.port == site->port2) {
            sawOther = true;
            EXPECT_EQ(e.user, "-") << "credentials went to another origin: " << e.uri;
        } else if (e.uri == "/private/img/own.gif") {
            sawOwn = true;
            EXPECT_EQ(e.user, "alice");
        }
    }
    EXPECT_TRUE(sawOther);
    EXPECT_TRUE(sawOwn);
    // The settings keep their own login; nothing came from a URL.
    EXPECT_STREQ(m.m_httpControl.m_login.getUtf8(), "alice");

    // A login written in the page URL is used for it, and the settings stay without one.
    Mhtml u;
    std::string withLogin = "http://alice:wonderland@127.0.0.1:" + std::to_string(site->port) + "/private/secret.html";
    u.m_httpControl.m_authMethod.setString("basic");
    PageRun r2 = getPage(u, withLogin);
    EXPECT_TRUE(r2.ok) << r2.logText;
    EXPECT_STREQ(u.m_httpControl.m_login.getUtf8(), "");
}

TEST(MhtNginx, A401IsRetriedOnceOnlyWhenALoginIsSet)
{
    NEED_SITE();
    struct {
        bool login;
        int requests;
    } cases[] = {{false, 1}, {true, 2}};
    for (const auto &c : cases) {
        size_t from = site->logLines();
        Mhtml m;
        if (c.login) {
            // Over plain http Basic is not chosen by itself, so the retry meets the 401 again.
            m.m_httpControl.m_login.setFromUtf8("alice");
        }
        EXPECT_FALSE(getPage(m, site->url("private/secret.html")).ok);
        std::vector<mhttest::LogEntry> log = site->log(from, "/private/secret.html", c.requests);
        int n = 0;
        for (const auto &e : log)
            n += e.uri == "/private/secret.html" && e.status == 401;
        EXPECT_EQ(n, c.requests) << c.login;
    }
}

TEST(MhtNginx, ResponseCharsetReconciledWithTheDeclaredOne)
{
    NEED_SITE();
    Mhtml m;
    PageRun r = getPage(m, site->url("site/cyr.html"));
    ASSERT_TRUE(r.ok) << r.logText;
    EXPECT_NE(r.logText.find("Charset in HTML does not match charset in HTTP response."), std::string::npos);
    mhttest::Parsed p = mhttest::parseWithPython(r.mime);
    bool labelled = false;
    for (const auto &h : p.parts[0].headers) {
        if (h.first == "Content-Type")
            labelled = h.second.find("windows-1251") != std::string::npos;
    }
    EXPECT_TRUE(labelled) << r.mime.substr(0, 600);
    EXPECT_NE(p.parts[0].body.find("\xcf\xf0\xe8\xe2\xe5\xf2"), std::string::npos);
}

TEST(MhtNginx, HttpsCopyKeepsTheSchemeOfProtocolRelativeReferences)
{
    NEED_SITE();
    size_t from = site->logLines();
    Mhtml m;
    PageRun r = getPage(m, site->tlsUrl("site/secure.html"));
    ASSERT_TRUE(r.ok) << r.logText;
    mhttest::Parsed p = mhttest::parseWithPython(r.mime);
    const mhttest::Part *pr = p.byLocation(site->tlsUrl("site/img/pr.png"));
    ASSERT_TRUE(pr) << r.mime.substr(0, 2000);
    EXPECT_EQ(pr->body, site->files["site/img/pr.png"]);
    EXPECT_NE(p.byLocation(site->tlsUrl("site/img/logo.gif")), nullptr);
    for (const auto &e : site->log(from, "/site/img/pr.png", 1))
        EXPECT_EQ(e.port, site->tlsPort) << e.uri;
}

TEST(MhtNginx, OversizedResourceIsLeftOut)
{
    NEED_SITE();
    Mhtml m;
    m.m_maxResourceSize = 100000;
    PageRun r = getPage(m, site->url("site/big.html"));
    ASSERT_TRUE(r.ok) << r.logText;
    mhttest::Parsed p = mhttest::parseWithPython(r.mime);
    EXPECT_EQ(p.byLocation(site->url("site/img/big.png")), nullptr);
    EXPECT_NE(p.byLocation(site->url("site/img/pic.png")), nullptr);
}

// Chromium reads MHT with CRLF line ends only; where it is installed it renders our document
// offline (the image URL of the page is not reachable from the file).
TEST(MhtNginx, ChromiumRendersTheDocumentOffline)
{
    NEED_SITE();
    const char *candidates[] = {"/usr/bin/chromium", "/usr/bin/chromium-browser", "/usr/bin/google-chrome"};
    std::string chromium;
    for (const char *c : candidates)
        if (access(c, X_OK) == 0)
            chromium = c;
    Mhtml m;
    PageRun r = getPage(m, site->url("site/frames.html"));
    ASSERT_TRUE(r.ok);
    for (size_t i = r.mime.find('\n'); i != std::string::npos; i = r.mime.find('\n', i + 1))
        ASSERT_TRUE(i > 0 && r.mime[i - 1] == '\r') << "a line without CR at " << i;
    if (chromium.empty())
        VM_SKIP(package) << "chromium is not installed";
    std::string dir = vmtest::makeTempDir();
    std::string file = dir + "/x.mhtml";
    httptest::writeFile(file, r.mime);
    std::string out;
    int rc = testcommon::runTool(chromium + " --headless=new --no-sandbox --disable-gpu --user-data-dir=" + dir +
                                     "/profile --dump-dom file://" + file,
                                 nullptr, out, 120);
    EXPECT_EQ(rc, 0);
    EXPECT_NE(out.find("frame"), std::string::npos) << out.substr(0, 500);
    vmtest::removeTree(dir);
}

} // namespace
