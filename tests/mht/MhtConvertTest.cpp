// The web-page converter over HTML text with no network: the cleaning rules, URL resolution,
// names and transfer encodings as tables, and whole conversions with a fetcher that answers
// from a fixed table, read back with Python's email package.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "MhtConvTestUtil.h"
#include "foundation/LogBase.h"
#include "net/SocketParams.h"

using velmora::Mhtml;
using velmora::StringBuffer;

namespace {

// Copies by size, so the comparison also covers anything after a zero byte.
std::string sb(const StringBuffer &s) { return std::string(s.getString(), s.getSize()); }

// Input and expected result of one cleaning rule, both as plain text.
struct Case {
    const char *in;
    const char *out;
};

TEST(MhtConvertClean, EventAttributesAndScriptValuesInEml)
{
    // Blanks around a removed attribute stay, which is why some results hold two spaces. The word
    // "onload" in running text and "onclick=1" inside a quoted title are left alone, so a plain
    // text search would not do. A script URL becomes "#" even with a leading blank, mixed case or
    // a letter written as &#115;, so the scheme has to be judged on the decoded value. The last
    // input has no closing bracket, and the unfinished tag goes entirely.
    static const Case cases[] = {
        {"<a onclick=\"x()\" href=\"y\">t</a>", "<a  href=\"y\">t</a>"},
        {"<p>text onload here</p>", "<p>text onload here</p>"},
        {"<div oninput=foo>x</div>", "<div >x</div>"},
        {"<b onwheel = 'x'>", "<b >"},
        {"<b onwheel= x>", "<b >"},
        {"<img src=x onerror=alert(1) >", "<img src=x  >"},
        {"<div onpointerdown=\"a\" onanimationstart='b'>", "<div  >"},
        {"<a href=\"javascript:alert(1)\">", "<a href=\"#\">"},
        {"<a href=\" JaVa&#115;cript:x\">", "<a href=\"#\">"},
        {"<form action='vbscript:x'>", "<form action=\"#\">"},
        {"<a title=\"onclick=1\">", "<a title=\"onclick=1\">"},
        {"a < b and c > d", "a < b and c > d"},
        {"<img src=\"a.gif\" ONMOUSEOVER=\"x\"", ""},
    };
    Mhtml m;
    // With this switch left at its default, the same call changes nothing, as the end of the test
    // shows.
    m.m_mhtOutput = false;
    for (const Case &c : cases) {
        StringBuffer h(c.in);
        m.removeTagEvents(h);
        EXPECT_EQ(sb(h), c.out) << c.in;
    }
    // MHT output with scripts kept leaves them.
    Mhtml keep;
    StringBuffer h("<a onclick=\"x()\">");
    keep.removeTagEvents(h);
    EXPECT_EQ(sb(h), "<a onclick=\"x()\">");
}

TEST(MhtConvertClean, ActiveContentCommentsIframes)
{
    Mhtml m;
    m.m_mhtOutput = false;
    velmora::LogNull log;
    // The nested case needs the end tag that matches the outer start: stopping at the first
    // </object> would leave "</OBJECT>" in the text. <objective> shows that the tag name must end
    // where "object" does.
    static const Case active[] = {
        {"a<object data=\"x\"><param name=y></object>b", "ab"},
        {"a<OBJECT><object></object></OBJECT>b", "ab"},
        {"a<embed src=\"x.swf\">b", "ab"},
        {"a<applet code=x>z</applet>b", "ab"},
        {"a<objective>b", "a<objective>b"},
    };
    for (const Case &c : active) {
        StringBuffer h(c.in);
        m.removeActiveContent(h, log);
        EXPECT_EQ(sb(h), c.out) << c.in;
    }
    // Conditional comments stay because they carry markup. A comment holding a single blank and
    // one that is not closed stay as well, the latter so that the rest of the page is not
    // swallowed. Two adjacent comments both go.
    static const Case comments[] = {
        {"a<!-- x -->b", "ab"},       {"a<!--[if IE]>x<![endif]-->b", "a<!--[if IE]>x<![endif]-->b"},
        {"a<!-- -->b", "a<!-- -->b"}, {"a<!-- open", "a<!-- open"},
        {"<!--1--><!--2-->c", "c"},
    };
    for (const Case &c : comments) {
        StringBuffer h(c.in);
        m.removeComments(h, log);
        EXPECT_EQ(sb(h), c.out) << c.in;
    }
    // With an end tag, in whatever case, the element goes together with its content. Without one
    // only the start tag goes, so the text after it survives.
    static const Case iframes[] = {
        {"a<iframe src=x>inner</IFRAME>b", "ab"},
        {"a<iframe src=x>rest of text", "arest of text"},
    };
    for (const Case &c : iframes) {
        StringBuffer h(c.in);
        m.removeIframes(h, log);
        EXPECT_EQ(sb(h), c.out) << c.in;
    }
    // The tags go and their content stays. The match is case-sensitive, so the mixed-case pair is
    // left as it is.
    StringBuffer ns("<noscript>x</noscript><NoScript>y</NoScript>");
    Mhtml::removeNoScriptTags(ns);
    EXPECT_EQ(sb(ns), "x<NoScript>y</NoScript>");
    // An existing doctype is recognised after leading blanks and in lower case, and the text then
    // stays unchanged, so no second one is put in front.
    StringBuffer dt("  <!doctype html><p>");
    Mhtml::prependDocType(dt);
    EXPECT_EQ(sb(dt), "  <!doctype html><p>");
    StringBuffer dt2("<p>");
    Mhtml::prependDocType(dt2);
    EXPECT_EQ(sb(dt2), "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\"><p>");
}

TEST(MhtConvertUrls, RootAndBase)
{
    // The base has no trailing slash and loses query and fragment. /dir/page.html?q=1#f gives the
    // base /dir, while /dir/sub, whose last segment has no extension, is kept whole. A port
    // belongs to the root.
    struct {
        const char *url, *root, *base;
    } cases[] = {
        {"http://h.example/dir/page.html?q=1#f", "http://h.example", "http://h.example/dir"},
        {"http://h.example/dir/sub", "http://h.example", "http://h.example/dir/sub"},
        {"https://h.example", "https://h.example", "https://h.example"},
        {"https://h.example/", "https://h.example", "https://h.example"},
        {"http://h.example:8080/a/b/c.htm", "http://h.example:8080", "http://h.example:8080/a/b"},
    };
    for (const auto &c : cases) {
        // A new object for each case, so a root or base left by the previous URL cannot make this
        // one pass.
        Mhtml m;
        m.initializeContext();
        m.getRootAndBase(c.url, nullptr, nullptr);
        EXPECT_EQ(sb(m.getRootUrl()), c.root) << c.url;
        EXPECT_EQ(sb(m.getBaseUrl()), c.base) << c.url;
    }
}

TEST(MhtConvertUrls, BuildFullUrl)
{
    // A leading slash resolves against the root, and "../" climbs from the page's directory. A
    // reference starting with "//" takes over the page's scheme only, hence the pair with https
    // and http pages. References with their own scheme and pure fragments pass through unchanged.
    struct {
        const char *page, *ref, *want;
    } cases[] = {
        {"https://h.example/dir/p.html", "img/a.gif", "https://h.example/dir/img/a.gif"},
        {"https://h.example/dir/p.html", "/x.gif", "https://h.example/x.gif"},
        {"https://h.example/dir/p.html", "//cdn.example/y.gif", "https://cdn.example/y.gif"},
        {"http://h.example/dir/p.html", "//cdn.example/y.gif", "http://cdn.example/y.gif"},
        {"https://h.example/dir/p.html", "../up.gif", "https://h.example/up.gif"},
        {"https://h.example/dir/p.html", "cid:abc", "cid:abc"},
        {"https://h.example/dir/p.html", "#top", "#top"},
        {"https://h.example/dir/p.html", "http://o.example/z", "http://o.example/z"},
        {"https://h.example/dir/p.html", "q.gif?a=1&b=2", "https://h.example/dir/q.gif?a=1&b=2"},
    };
    for (const auto &c : cases) {
        Mhtml m;
        velmora::LogNull log;
        m.initializeContext();
        // buildFullUrl is called here without a conversion around it, so the test supplies the
        // page URL, root and base itself.
        m.m_pageUrl.setString(c.page);
        m.getRootAndBase(c.page, nullptr, nullptr);
        StringBuffer out;
        m.buildFullUrl(c.ref, out, log);
        EXPECT_EQ(sb(out), c.want) << c.page << " + " << c.ref;
    }
    // HTML text without a base: relative references stay relative.
    mhttest::TableFetcher f;
    Mhtml m;
    m.m_fetcher = &f;
    mhttest::ConvRun r = mhttest::convertText(m, "", "<a href=\"rel/x.html\">x</a>");
    mhttest::Parsed p = mhttest::parseWithPython(r.mime);
    // ASSERT leaves the test at this point when the count is wrong, so parts[0] exists below.
    ASSERT_EQ(p.parts.size(), 1u);
    EXPECT_NE(p.parts[0].body.find("href=\"rel/x.html\""), std::string::npos) << p.parts[0].body;
}

TEST(MhtConvertUrls, UniqueListFoldsOnlySchemeAndHost)
{
    // Scheme and host ignore case; user name, path and query do not. Folding more would merge two
    // different resources: A.gif and a.gif would share a key and one image would be lost. Folding
    // less would treat Example.com and example.com as two hosts.
    struct {
        const char *a, *b;
        bool same;
    } cases[] = {
        {"HTTP://Example.COM/A.gif", "http://example.com/A.gif", true},
        {"http://example.com/A.gif", "http://example.com/a.gif", false},
        {"http://User@Example.com/x", "http://User@example.com/x", true},
        {"http://user@example.com/x", "http://User@example.com/x", false},
        {"http://e.com/x?Q=1", "http://e.com/x?q=1", false},
    };
    for (const auto &c : cases) {
        std::string ka, kb;
        Mhtml::uniqueKey(c.a, ka);
        Mhtml::uniqueKey(c.b, kb);
        EXPECT_EQ(ka == kb, c.same) << c.a << " / " << c.b;
    }
}

TEST(MhtConvertParts, NamesAndTransferEncodings)
{
    velmora::LogNull log;
    // The name is the last path segment without its query, with an extension fitting the type:
    // logo.big.PNG?x=1 as image/png gives logo.png. A missing extension is added (pic becomes
    // pic.jpeg), and a.jpeg is shortened to a.jpg. Semicolon, equals sign, CR and LF are dropped,
    // since they have a meaning of their own in a header parameter or end the line.
    struct {
        const char *type, *url, *name;
    } names[] = {
        {"image/png", "http://h/logo.big.PNG?x=1", "logo.png"},
        {"image/jpeg", "http://h/pic", "pic.jpeg"},
        {"image/jpeg", "http://h/a.jpeg", "a.jpg"},
        {"image/gif", "http://h/a;b=c.gif", "abc.gif"},
        {"text/css", "http://h/s/site.css", "site.css"},
        {"image/gif", "http://h/a\r\nX-Evil: 1.gif", "aX-Evil: 1.gif"},
    };
    for (const auto &c : names) {
        StringBuffer n;
        Mhtml::generateMimeNameAttr(c.type, c.url, n, log);
        EXPECT_EQ(sb(n), c.name) << c.url;
    }
    // Images and unknown binary data get base64, text gets quoted-printable. The URL's extension
    // counts as well as the type: a.js and f.asp arrive as application/octet-stream and are still
    // treated as text, while d.bin with the same type is not. The extensions html, asp and php
    // also mark the part as a frame.
    struct {
        const char *url, *type;
        bool image;
        const char *enc;
        bool frame, css;
    } encs[] = {
        {"http://h/noext", "image/gif", true, "base64", false, false},
        {"http://h/a.js", "application/octet-stream", false, "quoted-printable", false, false},
        {"http://h/a.json", "application/json", false, "quoted-printable", false, false},
        {"http://h/s.css", "text/css", false, "quoted-printable", false, true},
        {"http://h/i.png", "image/png", true, "base64", false, false},
        {"http://h/f.html", "text/html", false, "quoted-printable", true, false},
        {"http://h/f.asp", "application/octet-stream", false, "quoted-printable", true, false},
        {"http://h/f.php", "text/html", false, "quoted-printable", true, false},
        {"http://h/d.bin", "application/octet-stream", false, "base64", false, false},
    };
    for (const auto &c : encs) {
        StringBuffer e;
        // Declared inside the loop, so a true left over from one case cannot satisfy the next.
        bool frame = false, css = false;
        Mhtml::transferEncodingFor(c.url, c.type, c.image, false, e, frame, css);
        EXPECT_EQ(sb(e), c.enc) << c.url;
        EXPECT_EQ(frame, c.frame) << c.url;
        EXPECT_EQ(css, c.css) << c.url;
    }
    // In a URL the line break is percent-encoded, unlike in a name, where it is dropped: the
    // address keeps its content but can no longer start a new header line. The blank stays.
    StringBuffer safe;
    Mhtml::headerSafeUrl("http://h/a\r\nX-Evil: 1", safe);
    EXPECT_EQ(sb(safe), "http://h/a%0D%0AX-Evil: 1");
}

TEST(MhtConvertParts, IsXmlAndHtmlUrl)
{
    // Blanks before the declaration are allowed. An HTML doctype after it makes the answer false,
    // while a bare <html> element does not. "<?xmlx" shows that the prefix alone is not enough.
    struct {
        const char *text;
        bool xml;
    } xml[] = {
        {"<?xml version=\"1.0\"?><a/>", true},
        {" \r\n\t<?xml version=\"1.0\"?><html>", true},
        {"<?xml version=\"1.0\"?><!DOCTYPE html><html>", false},
        {"<?xmlx", false},
        {"<html>", false},
    };
    for (const auto &c : xml)
        EXPECT_EQ(Mhtml::isXml(StringBuffer(c.text)), c.xml) << c.text;
    // The extension of the last segment decides, so ".php" inside the host name does not count. A
    // bare file name without scheme or host works too.
    EXPECT_TRUE(Mhtml::isHtmlUrl("http://h/a/page.htm"));
    EXPECT_FALSE(Mhtml::isHtmlUrl("http://h.php.example/a.gif"));
    EXPECT_TRUE(Mhtml::isHtmlUrl("frame.html"));
    EXPECT_FALSE(Mhtml::isHtmlUrl("http://h/a.gif"));
}

// ---- whole conversions with the table fetcher ----

struct Site {
    // Tests hand the address of this member to an Mhtml, so the Site has to outlive the
    // conversion; declaring it first ensures that.
    mhttest::TableFetcher f;
    // The two images whose paths differ only in case carry different tag bytes, so a mix-up shows
    // in the body. bg.gif is named only inside the stylesheet, so it can appear in the output only
    // if the stylesheet's own references are followed.
    Site()
    {
        f.answers["http://s.example/img/a.gif"] = mhttest::gifBytes('a');
        f.answers["http://s.example/img/A.gif"] = mhttest::gifBytes('A');
        f.answers["http://s.example/s.css"] = "body { color: red; background:url(img/bg.gif) }\n";
        f.answers["http://s.example/img/bg.gif"] = mhttest::gifBytes('b');
        f.answers["http://s.example/x.js"] = "var x = 1;\n";
    }
};

TEST(MhtConvertRun, MhtPartsAndReferences)
{
    Site site;
    Mhtml m;
    m.m_fetcher = &site.f;
    // a.gif appears twice and A.gif once between them, so the page exercises both the reuse of a
    // fetched image and the case-sensitive comparison of paths.
    mhttest::ConvRun r = mhttest::convertText(m, "http://s.example/",
                                              "<html><head><title>t</title><link rel=stylesheet href=\"s.css\">"
                                              "<script src=\"x.js\"></script></head><body>"
                                              "<img src=\"img/a.gif\"><img src=\"img/A.gif\"><img src=\"img/a.gif\">"
                                              "</body></html>");
    ASSERT_TRUE(r.ok) << r.logText;
    mhttest::Parsed p = mhttest::parseWithPython(r.mime);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.defects, 0);
    ASSERT_GE(p.parts.size(), 4u);
    EXPECT_EQ(p.parts[0].type, "text/html");
    // Paths differing in case are two resources, each fetched once.
    const mhttest::Part *a = p.byLocation("http://s.example/img/a.gif");
    const mhttest::Part *A = p.byLocation("http://s.example/img/A.gif");
    ASSERT_TRUE(a && A);
    EXPECT_EQ(a->body, mhttest::gifBytes('a'));
    EXPECT_EQ(A->body, mhttest::gifBytes('A'));
    EXPECT_EQ(site.f.timesAsked("http://s.example/img/a.gif"), 1);
    const mhttest::Part *bg = p.byLocation("http://s.example/img/bg.gif");
    ASSERT_TRUE(bg);
    EXPECT_EQ(bg->body, mhttest::gifBytes('b'));
    const mhttest::Part *js = p.byLocation("http://s.example/x.js");
    ASSERT_TRUE(js);
    EXPECT_EQ(js->body, "var x = 1;\n");
    // The stylesheet is expected inside the page: its "color: red" is looked for in the HTML body
    // and not in a part of its own.
    const std::string &html = p.parts[0].body;
    EXPECT_NE(html.find("color: red"), std::string::npos);
    EXPECT_NE(html.find("<script"), std::string::npos);
    // A reader matches parts to references by location, so each located part except the page must
    // be named in the page by exactly that text. For bg.gif the name stands in the inlined
    // stylesheet.
    for (const auto &part : p.parts) {
        if (!part.location.empty() && &part != &p.parts[0]) {
            EXPECT_NE(html.find(part.location), std::string::npos) << part.location;
        }
    }
}

TEST(MhtConvertRun, EmlCarriesNoActiveContent)
{
    Site site;
    Mhtml m;
    m.m_fetcher = &site.f;
    // Switches from MHT to mail output, where scripts, frames and embedded objects have to
    // disappear.
    m.m_mhtOutput = false;
    m.setAddUnsent(true);
    // Some tags are split around a complete inner element, so removing the inner one creates a new
    // tag: <scr<script></script>ipt> closes up to <script>. One pass is therefore not enough. The
    // "deep()" line closes up twice: after the innermost pair goes, another <script></script>
    // forms, and after that goes, <script>ipt>deep()</script> is left and has to go as well.
    mhttest::ConvRun r = mhttest::convertText(
        m, "http://s.example/",
        "<html><head><title>t</title><script src=\"x.js\"></script><script>alert(1)</script></head>"
        "<body onload=\"go()\"><!-- secret --><!--[if IE]>ie<![endif]-->"
        "<iframe src=\"http://evil.example/\"></iframe><noscript>shown</noscript>"
        "<img src=\"img/a.gif\" onerror=alert(1) onpointerdown='x'>"
        "<a href=\"javascript:alert(2)\">j</a><div style=\"x\" data-x=\"vbscript:y\">v</div>"
        "<object data=\"o.swf\"></object><embed src=\"e.swf\"><applet code=\"A\"></applet>"
        "<style>p{}</style><scr<script></script>ipt>alert(3)</script>"
        "<ifr<iframe></iframe>ame src=x></iframe><obj<object></object>ect data=y></object>"
        "<s<scr<s<script></script>cript></script>ipt>ipt>deep()</script></body></html>");
    ASSERT_TRUE(r.ok) << r.logText;
    mhttest::Parsed p = mhttest::parseWithPython(r.mime);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.topField("X-Unsent"), "1");
    const std::string &html = p.parts[0].body;
    // A plain case-sensitive search over the whole body, so a leftover fails the test wherever it
    // stands, in a tag or in text.
    for (const char *bad : {"<script", "<iframe", "secret", "onload", "onerror", "onpointerdown",
                            "javascript:", "vbscript:", "<object", "<embed", "<applet", "velmora_"})
        EXPECT_EQ(html.find(bad), std::string::npos) << bad << "\n" << html;
    // The content of noscript has to become visible because the scripts it replaces are gone. The
    // conditional comment stays even in this mode.
    EXPECT_NE(html.find("shown"), std::string::npos);
    EXPECT_NE(html.find("<!--[if IE]>"), std::string::npos);
    // Dropping the script element must also keep its file from becoming a part, while the image
    // beside it is still attached.
    EXPECT_EQ(p.byLocation("http://s.example/x.js"), nullptr);
    EXPECT_NE(p.byLocation("http://s.example/img/a.gif"), nullptr);
}

TEST(MhtConvertRun, ScriptsDroppedByNoScriptsOrANoscriptElement)
{
    // With m_preferMhtScripts off, scripts go only if the page has a noscript element to stand in
    // for them; the third case has none, so its script stays. m_noScripts drops them regardless,
    // as the fourth case shows.
    struct {
        bool noScripts, preferMht;
        const char *html;
        bool scriptStays;
    } cases[] = {
        {false, true, "<html><body><script>s()</script><noscript>n</noscript></body></html>", true},
        {false, false, "<html><body><script>s()</script><noscript>n</noscript></body></html>", false},
        {false, false, "<html><body><script>s()</script></body></html>", true},
        {true, true, "<html><body><script>s()</script></body></html>", false},
    };
    for (const auto &c : cases) {
        mhttest::TableFetcher f;
        Mhtml m;
        m.m_fetcher = &f;
        m.m_noScripts = c.noScripts;
        m.m_preferMhtScripts = c.preferMht;
        mhttest::ConvRun r = mhttest::convertText(m, "http://s.example/", c.html);
        ASSERT_TRUE(r.ok);
        mhttest::Parsed p = mhttest::parseWithPython(r.mime);
        ASSERT_FALSE(p.parts.empty());
        EXPECT_EQ(p.parts[0].body.find("<script") != std::string::npos, c.scriptStays) << c.html;
    }
}

TEST(MhtConvertRun, CidsAndUnfetchedImagesGetTheirUrlBack)
{
    Site site;
    Mhtml m;
    m.m_fetcher = &site.f;
    m.m_useCids = true;
    mhttest::ConvRun r = mhttest::convertText(
        m, "http://s.example/", "<html><body><img src=\"img/a.gif\"><img src=\"missing.gif\"></body></html>");
    ASSERT_TRUE(r.ok);
    mhttest::Parsed p = mhttest::parseWithPython(r.mime);
    // The page and a.gif; the image that cannot be fetched must not leave an empty part.
    ASSERT_EQ(p.parts.size(), 2u);
    std::string cid = p.parts[1].cid;
    // At least one character between the angle brackets; this also keeps size() - 2 below from
    // wrapping around.
    ASSERT_GE(cid.size(), 3u);
    // The header holds the id in angle brackets and the reference does not: <x@y> is referred to
    // as cid:x@y, so the first and last characters are cut off.
    EXPECT_NE(p.parts[0].body.find("cid:" + cid.substr(1, cid.size() - 2)), std::string::npos);
    // With no part behind it, a cid reference would point nowhere. The image gets its address
    // back, and in absolute form, since the relative one means nothing outside the site.
    EXPECT_NE(p.parts[0].body.find("src=\"http://s.example/missing.gif\""), std::string::npos);
}

TEST(MhtConvertRun, HeaderInjectionThroughUrlsAndNames)
{
    mhttest::TableFetcher f;
    // The table key holds the same raw line break as the src below, because the fetcher matches
    // exact strings. If the URL is requested unchanged, the image is found and its address and
    // name go on into the part headers.
    std::string evil = "http://s.example/a\r\nX-Evil: 1.gif";
    f.answers[evil] = mhttest::gifBytes('e');
    Mhtml m;
    m.m_fetcher = &f;
    mhttest::ConvRun r =
        mhttest::convertText(m, "http://s.example/", "<html><body><img src=\"a\r\nX-Evil: 1.gif\"></body></html>");
    ASSERT_TRUE(r.ok);
    mhttest::Parsed p = mhttest::parseWithPython(r.mime);
    ASSERT_TRUE(p.ok);
    // A line break copied raw into a header would make Python see a separate field named X-Evil.
    // The text may still occur inside another field's value.
    for (const auto &part : p.parts)
        for (const auto &h : part.headers)
            EXPECT_NE(h.first, "X-Evil");
}

TEST(MhtConvertRun, RemotePageReadsNoLocalFiles)
{
    mhttest::TableFetcher f;
    // Four routes to a local file: a relative name under a file: base, an absolute file: URL, a
    // rooted path in a stylesheet link and a frame source. The page itself is in the table because
    // it is fetched through the same fetcher.
    f.answers["http://s.example/p.html"] =
        "<html><head><base href=\"file:///etc/\"></head><body><img src=\"passwd.gif\">"
        "<img src=\"file:///etc/hostname\"><link rel=stylesheet href=\"/etc/x.css\">"
        "<frameset><frame src=\"file:///etc/f.html\"></frameset></body></html>";
    Mhtml m;
    m.m_fetcher = &f;
    velmora::_vmLogger log;
    velmora::_clsTls tls;
    velmora::SocketParams sp(nullptr);
    StringBuffer out;
    // The conversion has to succeed: refused references are left out and do not fail the page.
    ASSERT_TRUE(m.convertHttpGetUtf8("http://s.example/p.html", tls, out, true, log, sp));
    EXPECT_FALSE(f.askedFile());
    // The same text given by the application may name local files.
    mhttest::TableFetcher g;
    Mhtml m2;
    m2.m_fetcher = &g;
    // The table is empty, so this read fails. What counts is that it was attempted, so the
    // conversion's result is not looked at.
    mhttest::convertText(m2, "/tmp/", "<img src=\"file:///etc/hostname\">");
    EXPECT_TRUE(g.askedFile());
}

TEST(MhtConvertRun, FramesStopAtEightLevels)
{
    // Every frame page names a new one a level deeper.
    mhttest::TableFetcher f;
    // Thirty pages are far more than the bound admits, so the chain ends at the bound and not at a
    // missing answer.
    for (int i = 0; i < 30; ++i)
        f.answers["http://s.example/f" + std::to_string(i) + ".html"] =
            "<html><body><frameset><frame src=\"f" + std::to_string(i + 1) + ".html\"></frameset></body></html>";
    Mhtml m;
    m.m_fetcher = &f;
    // f0 is passed in as the text, so the first page fetched is f1.
    mhttest::ConvRun r = mhttest::convertText(m, "http://s.example/", f.answers["http://s.example/f0.html"]);
    ASSERT_TRUE(r.ok);
    mhttest::Parsed p = mhttest::parseWithPython(r.mime);
    // One part for the page and one for each frame level: with a bound of eight, f0 is the page,
    // f1 to f8 are its frames, and f9 is refused.
    EXPECT_EQ(p.parts.size(), 1u + Mhtml::kMaxFrameDepth);
    EXPECT_NE(r.logText.find("nested too deeply"), std::string::npos);
}

TEST(MhtConvertRun, ImportsSelfImportAndDepth)
{
    mhttest::TableFetcher f;
    // Imports itself. Without a guard the expansion would not end, because the fetcher answers
    // this URL each time.
    f.answers["http://s.example/c/self.css"] = "@import url(\"self.css\");\n.self{}";
    // l1 imports l2 and so on up to l7, which imports nothing. The names are relative to the
    // stylesheet, so 'l2.css' inside c/l1.css means c/l2.css.
    for (int i = 1; i <= 7; ++i)
        f.answers["http://s.example/c/l" + std::to_string(i) + ".css"] =
            (i < 7 ? "@import 'l" + std::to_string(i + 1) + ".css';\n" : std::string()) + ".level" + std::to_string(i) +
            "{}";
    Mhtml m;
    m.m_fetcher = &f;
    // Uses the quoted and the url() spelling; the files add a quoted url() and single quotes.
    mhttest::ConvRun r = mhttest::convertText(
        m, "http://s.example/",
        "<html><head><style>@import \"c/self.css\"; @import url(c/l1.css);</style></head><body>x</body></html>");
    ASSERT_TRUE(r.ok);
    mhttest::Parsed p = mhttest::parseWithPython(r.mime);
    const std::string &html = p.parts[0].body;
    for (int i = 1; i <= 7; ++i)
        EXPECT_NE(html.find(".level" + std::to_string(i)), std::string::npos) << i;
    // The import in self.css that names itself must vanish too, and the count below shows that it
    // was not fetched a second time.
    EXPECT_EQ(html.find("@import"), std::string::npos);
    EXPECT_EQ(f.timesAsked("http://s.example/c/self.css"), 1);
}

TEST(MhtConvertRun, DownloadsAboveTheBoundAreLeftOut)
{
    mhttest::TableFetcher f;
    // gifBytes returns 44 bytes, so this image has 5044 and the small one 44, on either side of
    // the 1000 set below.
    f.answers["http://s.example/big.gif"] = mhttest::gifBytes('x') + std::string(5000, 'z');
    f.answers["http://s.example/small.gif"] = mhttest::gifBytes('s');
    Mhtml m;
    m.m_fetcher = &f;
    m.m_maxResourceSize = 1000;
    mhttest::ConvRun r = mhttest::convertText(m, "http://s.example/", "<img src=\"big.gif\"><img src=\"small.gif\">");
    // A resource over the bound is skipped and logged; it does not fail the conversion.
    ASSERT_TRUE(r.ok);
    mhttest::Parsed p = mhttest::parseWithPython(r.mime);
    EXPECT_EQ(p.byLocation("http://s.example/big.gif"), nullptr);
    EXPECT_NE(p.byLocation("http://s.example/small.gif"), nullptr);
    EXPECT_NE(r.logText.find("larger than the limit"), std::string::npos);
}

TEST(MhtConvertRun, SinglePartDocument)
{
    mhttest::TableFetcher f;
    Mhtml m;
    m.m_fetcher = &f;
    mhttest::ConvRun r = mhttest::convertText(m, "http://s.example/", "<html><body>plain</body></html>");
    ASSERT_TRUE(r.ok);
    mhttest::Parsed p = mhttest::parseWithPython(r.mime);
    // Nothing in the text refers to another resource, so the page is the sole part.
    ASSERT_EQ(p.parts.size(), 1u);
    EXPECT_EQ(p.parts[0].type, "text/html");
    // Parts are compared by content elsewhere, but here the top header itself counts: MHT output
    // is expected to carry no Date value.
    EXPECT_EQ(p.topField("Date"), "");
    EXPECT_EQ(p.topField("MIME-Version"), "1.0");
    EXPECT_NE(p.parts[0].body.find("plain"), std::string::npos);
}

} // namespace

namespace {

// ASSERT_TRUE returns from the function it stands in, so this helper has to be void. On failure
// the test is marked as failed but its body runs on.
void writeText(const std::string &path, const std::string &text)
{
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

TEST(MhtConvertFiles, IncludesBelowTheDirectoryWithCycleAndDepthGuards)
{
    std::string dir = vmtest::makeTempDir();
    mkdir((dir + "/site").c_str(), 0755);
    mkdir((dir + "/site/inc").c_str(), 0755);
    writeText(dir + "/outside.txt", "OUTSIDE");
    // a.inc and b.inc include each other. "b.inc" is found beside a.inc, in inc/, and not beside
    // the page, so names resolve against the including file.
    writeText(dir + "/site/inc/a.inc", "[A<!--#include file=\"b.inc\" -->]");
    writeText(dir + "/site/inc/b.inc", "[B<!--#include file=\"a.inc\" -->]");
    // Each file prints its own number before including the next, so the highest number in the
    // output tells how deep the expansion went.
    for (int i = 0; i < 20; ++i)
        writeText(dir + "/site/d" + std::to_string(i) + ".inc",
                  "<" + std::to_string(i) + "><!--#include file=\"d" + std::to_string(i + 1) + ".inc\" -->");
    // Besides the cycle and the chain, the page tries to leave its directory in two ways, by "../"
    // and by an absolute path; the latter also writes the directive in capitals.
    writeText(dir + "/site/page.shtml",
              "<html><body><!--#include file=\"inc/a.inc\" -->|<!--#include file=\"../outside.txt\" -->|"
              "<!--#INCLUDE file=\"/etc/hostname\" -->|<!--#include file=\"d0.inc\" --></body></html>");
    Mhtml m;
    velmora::_vmLogger log;
    velmora::_clsTls tls;
    StringBuffer out;
    std::string page = dir + "/site/page.shtml";
    ASSERT_TRUE(m.convertFileUtf8(page.c_str(), tls, "", true, out, log, nullptr));
    mhttest::Parsed p = mhttest::parseWithPython(std::string(out.getString(), out.getSize()));
    ASSERT_FALSE(p.parts.empty());
    const std::string &html = p.parts[0].body;
    // a.inc opens its bracket, b.inc opens another, and the second a.inc is replaced by nothing,
    // so both brackets close: [A[B]].
    EXPECT_NE(html.find("[A[B]]"), std::string::npos) << html;
    EXPECT_EQ(html.find("OUTSIDE"), std::string::npos);
    EXPECT_EQ(html.find("#include"), std::string::npos);
    // d0 to d15 make sixteen levels, and d16 is no longer read although the file exists.
    EXPECT_NE(html.find("<15>"), std::string::npos);
    EXPECT_EQ(html.find("<16>"), std::string::npos);
    StringBuffer t;
    log.getText(t);
    // The skipped cycle must be logged, since the output alone does not show that something was
    // left out.
    EXPECT_NE(std::string(t.getString()).find("includes itself"), std::string::npos);
    vmtest::removeTree(dir);
}

TEST(MhtConvertFiles, LocalFramesResolveAgainstTheirDirectoryWithoutChdir)
{
    std::string dir = vmtest::makeTempDir();
    mkdir((dir + "/f").c_str(), 0755);
    // pic.gif exists only in f/, beside the frame that names it. Resolving it against the
    // directory of page.html would not find it.
    writeText(dir + "/f/pic.gif", mhttest::gifBytes('f'));
    writeText(dir + "/top.gif", mhttest::gifBytes('t'));
    writeText(dir + "/f/frame.html", "<html><body><img src=\"pic.gif\"></body></html>");
    writeText(dir + "/page.html",
              "<html><body><img src=\"top.gif\"><frameset><frame src=\"f/frame.html\"></frameset></body></html>");
    // The working directory belongs to the whole process, so changing it to resolve a frame would
    // disturb relative paths in other threads.
    char before[4096];
    ASSERT_TRUE(getcwd(before, sizeof before));
    Mhtml m;
    velmora::_vmLogger log;
    velmora::_clsTls tls;
    StringBuffer out;
    std::string page = dir + "/page.html";
    // No fetcher is set here, so the images and the frame are read from disk.
    ASSERT_TRUE(m.convertFileUtf8(page.c_str(), tls, "", true, out, log, nullptr));
    char after[4096];
    ASSERT_TRUE(getcwd(after, sizeof after));
    EXPECT_STREQ(before, after);
    mhttest::Parsed p = mhttest::parseWithPython(std::string(out.getString(), out.getSize()));
    bool sawFramePic = false, sawTop = false;
    // The images are recognised by their bytes, with a different tag for each, so the test does
    // not depend on how local files are named in the parts.
    for (const auto &part : p.parts) {
        sawFramePic |= part.body == mhttest::gifBytes('f');
        sawTop |= part.body == mhttest::gifBytes('t');
    }
    EXPECT_TRUE(sawFramePic);
    EXPECT_TRUE(sawTop);
    vmtest::removeTree(dir);
}

} // namespace
