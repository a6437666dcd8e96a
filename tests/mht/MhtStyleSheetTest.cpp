// Style sheets and the converter's state across calls, through VmMht:
//   - a local page whose linked sheet (css/style.css) names its images relative to itself
//     ("../img/x.png"), imports a second sheet that does the same, and whose own style element
//     names one relative to the page: converted to MHT and to EML, with and without content
//     ids, every image is one part, and unpacked again every reference of the HTML (src= and
//     url()) names a written file; headless chromium with the network off loads every image
//     of the unpacked page;
//   - UnpackMHT rewrites url() of style elements and style attributes, in each quoting, that
//     named the original server;
//   - one object converting an https page of the nginx fixture and then the local page gives
//     what a fresh object gives for the local page, and asks nginx for nothing more.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "MhtSitePeer.h"
#include "MhtTestUtil.h"
#include "api/VmString.h"
#include "mht/VmMht.h"
#include "common/TestSkip.h"

namespace {

std::string text(VmString &s) { return s.getString() ? s.getString() : ""; }

// The local site: index.html, css/style.css importing css/more.css, and five images.
struct LocalSite {
    std::string dir;
    std::map<std::string, std::string> images; // path below dir -> bytes
    LocalSite()
    {
        dir = vmtest::makeTempDir();
        for (const char *d : {"/css", "/img"})
            mkdir((dir + d).c_str(), 0755);
        const char *names[] = {"img/a.png", "img/x.png", "img/y.png", "img/z.png", "img/own.png"};
        char tag = 'A';
        for (const char *n : names) {
            images[n] = mhttest::pngBytes(tag++);
            httptest::writeFile(dir + "/" + n, images[n]);
        }
        httptest::writeFile(dir + "/css/style.css", "@import \"more.css\";\n"
                                                    ".box { width: 10px; background-image: url(../img/x.png); }\n"
                                                    ".b2 { background: url(\"../img/y.png\") no-repeat; }\n");
        httptest::writeFile(dir + "/css/more.css", ".b3 { background-image: url('../img/z.png'); }\n");
        httptest::writeFile(dir + "/index.html",
                            "<html><head><title>Local</title>\n"
                            "<link rel=\"stylesheet\" href=\"css/style.css\">\n"
                            "<style>.own { background-image: url('img/own.png'); }</style>\n"
                            "</head><body>\n<img src=\"img/a.png\" alt=\"a\">\n"
                            "<div class=\"box\">box</div><div class=\"b2\">b2</div><div class=\"b3\">b3</div>"
                            "<div class=\"own\">own</div>\n</body></html>\n");
    }
    ~LocalSite() { vmtest::removeTree(dir); }
    std::string page() const { return dir + "/index.html"; }
};

// The url() and src= references of a text.
std::vector<std::string> references(const std::string &html)
{
    std::vector<std::string> v;
    std::regex ref("(?:url\\(\\s*(?:&quot;|[\"'])?([^\"')&]*)|src=\"([^\"]*)\")", std::regex::icase);
    for (std::sregex_iterator it(html.begin(), html.end(), ref), end; it != end; ++it)
        v.push_back((*it)[1].matched ? (*it)[1].str() : (*it)[2].str());
    return v;
}

bool haveChromium() { return access("/usr/bin/chromium", X_OK) == 0; }

// Loads every <img> and every element's background image of the page at url in headless
// chromium with the network off; "loaded/failed" as the page's script counted them.
std::string chromiumImageLoads(const std::string &pageFile, const std::string &profile)
{
    std::string html;
    testcommon::readFile(pageFile, html);
    static const char kCounter[] =
        "<script>window.addEventListener('load', function () {"
        " var urls = [];"
        " document.querySelectorAll('img').forEach(function (i) { urls.push(i.src); });"
        " document.querySelectorAll('*').forEach(function (e) {"
        "  var m = /url\\(\"?([^\")]*)\"?\\)/.exec(getComputedStyle(e).backgroundImage); if (m) urls.push(m[1]); });"
        " var ok = 0, bad = 0;"
        " function done() { if (ok + bad == urls.length) document.body.setAttribute('data-loads', ok + '/' + bad); }"
        " urls.forEach(function (u) { var im = new Image(); im.onload = function () { ok++; done(); };"
        "  im.onerror = function () { bad++; done(); }; im.src = u; });"
        " if (!urls.length) done(); });</script>";
    size_t at = html.rfind("</body>");
    html.insert(at == std::string::npos ? html.size() : at, kCounter);
    std::string counted = pageFile + ".counted.html";
    httptest::writeFile(counted, html);
    std::string out;
    testcommon::runTool("/usr/bin/chromium --headless=new --no-sandbox --disable-gpu --user-data-dir=" +
                            testcommon::shellQuote(profile) +
                            " --proxy-server=http://127.0.0.1:9 --host-resolver-rules='MAP * ~NOTFOUND'"
                            " --virtual-time-budget=10000 --dump-dom " +
                            testcommon::shellQuote("file://" + counted),
                        nullptr, out, 90);
    std::smatch m;
    if (std::regex_search(out, m, std::regex("data-loads=\"([0-9]+/[0-9]+)\"")))
        return m[1];
    return "no count in: " + out.substr(0, 300);
}

struct StyleCase {
    const char *name;
    bool eml, cids;
};

const StyleCase kStyleCases[] = {
    {"mht_cids", false, true},
    {"mht_locations", false, false},
    {"eml_cids", true, true},
    {"eml_locations", true, false},
};

void PrintTo(const StyleCase &c, std::ostream *os) { *os << c.name; }

} // namespace

class MhtStyleSheets : public ::testing::TestWithParam<StyleCase> {};

TEST_P(MhtStyleSheets, SheetImagesEmbeddedAndUnpackedToLocalFiles)
{
    const StyleCase &c = GetParam();
    LocalSite site;
    VmMht m;
    m.put_Utf8(true);
    m.put_UseCids(c.cids);
    VmString doc;
    ASSERT_TRUE(c.eml ? m.GetEML(site.page().c_str(), doc) : m.GetMHT(site.page().c_str(), doc))
        << m.lastErrorText();
    mhttest::Parsed p = mhttest::parseWithPython(text(doc));
    ASSERT_TRUE(p.ok);
    ASSERT_FALSE(p.parts.empty());
    const std::string &html = p.parts[0].body;
    // Each image is one part with its bytes; nothing is left relative to the sheet.
    for (const auto &img : site.images) {
        int parts = 0;
        for (const auto &part : p.parts)
            parts += part.body == img.second ? 1 : 0;
        EXPECT_EQ(parts, 1) << img.first << "\n" << html;
    }
    EXPECT_EQ(html.find("../img"), std::string::npos) << html;
    for (const std::string &r : references(html)) {
        bool named = false;
        for (const auto &part : p.parts) {
            std::string cid = part.cid;
            if (cid.size() > 2 && cid.front() == '<' && cid.back() == '>')
                cid = cid.substr(1, cid.size() - 2);
            named = named || (c.cids ? "cid:" + cid == r : (!part.location.empty() && part.location == r));
        }
        EXPECT_TRUE(named) << r << " names no part\n" << html;
    }

    // Unpacked: every reference of the HTML names a file that was written.
    std::string out = site.dir + "/unpacked";
    std::string file = site.dir + "/doc.mht";
    httptest::writeFile(file, text(doc));
    ASSERT_TRUE(m.UnpackMHT(file.c_str(), out.c_str(), "index.html", "parts")) << m.lastErrorText();
    std::string unpacked;
    ASSERT_TRUE(testcommon::readFile(out + "/index.html", unpacked));
    std::vector<std::string> refs = references(unpacked);
    EXPECT_EQ(refs.size(), 5u) << unpacked;
    for (const std::string &r : refs) {
        EXPECT_EQ(r.rfind("parts/", 0), 0u) << r << "\n" << unpacked;
        EXPECT_TRUE(vmtest::fileExists(out + "/" + r)) << r;
    }
    if (!haveChromium())
        VM_SKIP_FOR("chromium is not installed: the unpacked page was not opened in a browser");
    EXPECT_EQ(chromiumImageLoads(out + "/index.html", site.dir + "/profile"), "5/0");
}

INSTANTIATE_TEST_SUITE_P(Table, MhtStyleSheets, ::testing::ValuesIn(kStyleCases),
                         [](const ::testing::TestParamInfo<StyleCase> &i) { return std::string(i.param.name); });

// A document saved elsewhere: its style element and style attributes name the original server
// in each quoting; unpacked, each names the part file.
TEST(MhtStyleSheetsUnpack, UrlInStyleElementsAndAttributesPointsAtTheParts)
{
    std::string dir = vmtest::makeTempDir();
    std::string html = "<html><head><style>.a { background: url(http://h.test/img/a.png); }\r\n"
                       ".b { background-image: url('http://h.test/img/b.png'); }</style></head><body>\r\n"
                       "<div class=\"a\"></div><div class=\"b\"></div>\r\n"
                       "<div style=\"background-image: url(&quot;http://h.test/img/c.png&quot;)\"></div>\r\n"
                       "<p style='background: url(\"http://h.test/img/d.png\")'>d</p>\r\n"
                       "<img src=\"http://h.test/img/e.png\"></body></html>\r\n";
    std::string mime = "MIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=\"BB\"; type=\"text/html\"\r\n"
                       "\r\n--BB\r\nContent-Type: text/html; charset=\"utf-8\"\r\n"
                       "Content-Location: http://h.test/page.html\r\n\r\n" +
                       html;
    for (char c = 'a'; c <= 'e'; ++c) {
        std::string png = mhttest::pngBytes(c);
        std::string b64;
        static const char *tbl = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (size_t i = 0; i < png.size(); i += 3) {
            unsigned v = (unsigned char)png[i] << 16;
            v |= i + 1 < png.size() ? (unsigned char)png[i + 1] << 8 : 0;
            v |= i + 2 < png.size() ? (unsigned char)png[i + 2] : 0;
            b64 += tbl[(v >> 18) & 63];
            b64 += tbl[(v >> 12) & 63];
            b64 += i + 1 < png.size() ? tbl[(v >> 6) & 63] : '=';
            b64 += i + 2 < png.size() ? tbl[v & 63] : '=';
        }
        mime += std::string("--BB\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n"
                            "Content-Location: http://h.test/img/") +
                c + ".png\r\n\r\n" + b64 + "\r\n";
    }
    mime += "--BB--\r\n";
    VmMht m;
    m.put_Utf8(true);
    ASSERT_TRUE(m.UnpackMHTString(mime.c_str(), dir.c_str(), "index.html", "parts")) << m.lastErrorText();
    std::string unpacked;
    ASSERT_TRUE(testcommon::readFile(dir + "/index.html", unpacked));
    EXPECT_EQ(unpacked.find("h.test"), std::string::npos) << unpacked;
    std::vector<std::string> refs = references(unpacked);
    EXPECT_EQ(refs.size(), 5u) << unpacked;
    for (const std::string &r : refs)
        EXPECT_TRUE(vmtest::fileExists(dir + "/" + r)) << r << "\n" << unpacked;
    // The quoting of each reference is kept.
    for (const char *form : {"url(parts/a.png)", "url('parts/b.png')", "url(&quot;parts/c.png&quot;)",
                             "url(\"parts/d.png\")"})
        EXPECT_NE(unpacked.find(form), std::string::npos) << form << "\n" << unpacked;
    vmtest::removeTree(dir);
}

// One object, an https page first: the local page that follows comes out as from a new object.
TEST(MhtStyleSheetsState, HttpsPageThenLocalPageAsFromAFreshObject)
{
    NEED_SITE();
    LocalSite local;
    auto shape = [](const std::string &mime) {
        // Parts by type, location and bytes; the content ids (random) left out.
        std::vector<std::string> v;
        mhttest::Parsed p = mhttest::parseWithPython(mime);
        for (const auto &part : p.parts)
            v.push_back(part.type + "|" + part.location + "|" +
                        std::regex_replace(part.body, std::regex("CID-[0-9A-Fa-f-]+"), "CID"));
        return v;
    };
    VmMht fresh;
    fresh.put_Utf8(true);
    VmString expected;
    ASSERT_TRUE(fresh.GetMHT(local.page().c_str(), expected)) << fresh.lastErrorText();

    VmMht reused;
    reused.put_Utf8(true);
    std::string mhtFile = local.dir + "/secure.mht";
    ASSERT_TRUE(reused.GetAndSaveMHT(site->tlsUrl("site/secure.html").c_str(), mhtFile.c_str()))
        << reused.lastErrorText();
    size_t from = site->logLines();
    VmString got;
    ASSERT_TRUE(reused.GetMHT(local.page().c_str(), got)) << reused.lastErrorText();
    EXPECT_EQ(shape(text(got)), shape(text(expected)));
    EXPECT_EQ(text(got).find("https:"), std::string::npos) << text(got);
    usleep(200000);
    EXPECT_TRUE(site->log(from).empty()) << "the local page was fetched from the server";
}
