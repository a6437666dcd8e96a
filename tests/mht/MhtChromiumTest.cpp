// Chromium as a second reader and writer of MHT, against the nginx fixture site: our MHT of a
// page renders offline as the live page does (screenshots compared pixel for pixel, the DOM
// dumped), with the image URLs made unreachable first so the pixels can only come from the
// parts; and a page chromium saved as MHTML over the DevTools protocol unpacks into files
// byte-equal to the served ones, with every reference of the HTML resolved to a file.
// Skips with a message where chromium, node or npm's `ws` package is absent.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "MhtSitePeer.h"
#include "MhtTestUtil.h"
#include "common/NpmPeers.h"
#include "net/SocketParams.h"
#include "common/TestSkip.h"

using velmora::Mhtml;
using velmora::StringBuffer;

namespace {

const int kChromiumSeconds = 60;

std::string dataFile(const char *name) { return std::string(VELMORA_TEST_DATA_DIR) + "/" + name; }

// The scratch directory of this process (profiles, screenshots, MHT files), removed at exit.
const std::string &scratch()
{
    // Kept on the heap: the exit handler runs after the destructors of later statics.
    static const std::string *dir = [] {
        std::string *d = new std::string(vmtest::makeTempDir());
        atexit([] { vmtest::removeTree(scratch()); });
        return d;
    }();
    return *dir;
}

bool haveChromium() { return access("/usr/bin/chromium", X_OK) == 0; }

// A fresh profile directory for one chromium run.
std::string newProfile()
{
    static int n = 0;
    return scratch() + "/profile" + std::to_string(++n);
}

// Chromium reaches for Google's hosts at start (updates, sync, field trials) unless told not
// to; on a machine without the Internet those attempts only slow it down. Its sandbox refuses
// to start as root, so only then is it turned off.
std::string chromiumCmd(const std::string &args)
{
    return std::string("/usr/bin/chromium --headless=new --disable-gpu --disable-quic --no-first-run "
                       "--disable-background-networking --disable-component-update --disable-sync ") +
           (geteuid() == 0 ? "--no-sandbox " : "") + "--user-data-dir=" + testcommon::shellQuote(newProfile()) +
           " " + args;
}

const int kWidth = 400, kHeight = 300;

bool screenshot(const std::string &url, const std::string &png)
{
    unlink(png.c_str());
    std::string out;
    testcommon::runTool(chromiumCmd("--window-size=" + std::to_string(kWidth) + "," + std::to_string(kHeight) +
                                    " --screenshot=" + testcommon::shellQuote(png) + " " +
                                    testcommon::shellQuote(url)),
                        nullptr, out, kChromiumSeconds);
    return vmtest::fileExists(png);
}

std::string dumpDom(const std::string &url)
{
    std::string out;
    testcommon::runTool(chromiumCmd("--dump-dom " + testcommon::shellQuote(url)), nullptr, out, kChromiumSeconds);
    return out;
}

std::string pngTool(const std::string &args)
{
    std::string out;
    if (testcommon::runTool("/usr/bin/python3 " + testcommon::shellQuote(dataFile("png_tool.py")) + " " + args,
                            nullptr, out) != 0)
        return "failed";
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// A real PNG of w x h pixels (a 4x4 checker of the two colours), as the file's bytes.
std::string makePng(int w, int h, const std::string &colours)
{
    std::string path = scratch() + "/made.png";
    pngTool("make " + std::to_string(w) + " " + std::to_string(h) + " " + colours + " " + path);
    std::string s;
    testcommon::readFile(path, s);
    return s;
}

struct Diff {
    bool ok = false;
    long differing = 0, total = 0, worst = 0;
};

Diff compare(const std::string &a, const std::string &b)
{
    Diff d;
    std::string r = pngTool("compare " + a + " " + b);
    d.ok = sscanf(r.c_str(), "%ld %ld %ld", &d.differing, &d.total, &d.worst) == 3;
    return d;
}

long pixelsOf(const std::string &png, const std::string &rgb) { return atol(pngTool("stats " + png + " " + rgb).c_str()); }

int countOf(const std::string &text, const std::string &what)
{
    int n = 0;
    for (size_t i = text.find(what); i != std::string::npos; i = text.find(what, i + what.size()))
        ++n;
    return n;
}

std::string getMht(const std::string &url, std::string &logText)
{
    Mhtml m;
    velmora::_vmLogger log;
    velmora::_clsTls tls;
    velmora::SocketParams sp(nullptr);
    StringBuffer out;
    bool ok = m.convertHttpGetUtf8(url.c_str(), tls, out, true, log, sp);
    StringBuffer t;
    log.getText(t);
    logText = t.getString();
    return ok ? std::string(out.getString(), out.getSize()) : std::string();
}

// The render page: text, two images (one scaled), and a style sheet with a background image.
// The images are served from the page's own directory so the test can take them away.
struct RenderPage {
    std::string dir; // below the site's www
    std::vector<std::string> images;
};

RenderPage putRenderPage(mhttest::MhtSite *site, const std::string &dir)
{
    RenderPage p;
    p.dir = dir;
    site->put(dir + "/red.png", makePng(40, 30, "220 20 20 250 200 200"));
    site->put(dir + "/blue.png", makePng(48, 48, "20 20 220"));
    site->put(dir + "/green.png", makePng(16, 16, "20 180 20 240 240 40"));
    site->put(dir + "/look.css", "h1 { color: #203080; font-size: 20px; }\n"
                                 ".box { width: 96px; height: 32px; background-image: url(green.png); }\n");
    site->put(dir + "/index.html",
              "<!DOCTYPE html>\n<html><head><title>Render check</title>\n"
              "<link rel=\"stylesheet\" href=\"look.css\"></head>\n"
              "<body style=\"margin:8px;background:#ffffff\">\n"
              "<h1>Rendered offline</h1>\n"
              "<p>Two images and a tiled box follow.</p>\n"
              "<img src=\"red.png\" width=\"80\" height=\"60\"> <img src=\"blue.png\">\n"
              "<div class=\"box\"></div>\n"
              "</body></html>\n");
    p.images = {dir + "/red.png", dir + "/blue.png", dir + "/green.png"};
    return p;
}

#define NEED_CHROMIUM()                                                                                                \
    if (!haveChromium())                                                                                               \
    VM_SKIP(package) << "chromium is not installed"

TEST(MhtChromium, OurMhtRendersOfflineLikeTheLivePage)
{
    NEED_CHROMIUM();
    NEED_SITE();
    RenderPage page = putRenderPage(site, "chromium/render");
    std::string live = scratch() + "/live.png";
    ASSERT_TRUE(screenshot(site->url(page.dir + "/index.html"), live));
    // The live page shows its images (the scaled red checker and the blue square).
    EXPECT_GT(pixelsOf(live, "20 20 220"), 40 * 40);
    std::string liveDom = dumpDom(site->url(page.dir + "/index.html"));
    ASSERT_NE(liveDom.find("Rendered offline"), std::string::npos);

    std::string logText;
    std::string mime = getMht(site->url(page.dir + "/index.html"), logText);
    ASSERT_FALSE(mime.empty()) << logText;
    // Chromium reads only CRLF-terminated MHT: no line of ours ends in a bare LF.
    size_t bare = 0;
    for (size_t i = 0; i < mime.size(); ++i)
        bare += mime[i] == '\n' && (i == 0 || mime[i - 1] != '\r');
    EXPECT_EQ(bare, 0u);

    // Take the images off the server: what chromium shows now can only come from the parts.
    for (const auto &img : page.images)
        ASSERT_EQ(unlink((site->dir + "/www/" + img).c_str()), 0) << img;
    std::string broken = scratch() + "/broken.png";
    ASSERT_TRUE(screenshot(site->url(page.dir + "/index.html"), broken));
    Diff control = compare(live, broken);
    ASSERT_TRUE(control.ok);
    EXPECT_GT(control.differing, 40 * 40) << "the images must matter to the picture";

    std::string mhtPath = scratch() + "/render.mhtml";
    ASSERT_TRUE(testcommon::writeFile(mhtPath, mime));
    std::string offline = scratch() + "/offline.png";
    ASSERT_TRUE(screenshot("file://" + mhtPath, offline));
    Diff d = compare(live, offline);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.differing, 0) << "of " << d.total << " pixels, worst channel difference " << d.worst;

    // The DOM: the same text, the same images, the sheet applied.
    std::string dom = dumpDom("file://" + mhtPath);
    EXPECT_NE(dom.find("<title>Render check</title>"), std::string::npos) << dom;
    EXPECT_NE(dom.find("Rendered offline"), std::string::npos) << dom;
    EXPECT_EQ(countOf(dom, "<img"), countOf(liveDom, "<img"));
    EXPECT_EQ(countOf(dom, "<img"), 2);

    // The same MHT with bare LF line ends gives chromium nothing to show.
    std::string lf;
    for (size_t i = 0; i < mime.size(); ++i)
        if (!(mime[i] == '\r' && i + 1 < mime.size() && mime[i + 1] == '\n'))
            lf.push_back(mime[i]);
    std::string lfPath = scratch() + "/render_lf.mhtml";
    ASSERT_TRUE(testcommon::writeFile(lfPath, lf));
    EXPECT_EQ(dumpDom("file://" + lfPath).find("Rendered offline"), std::string::npos);

    for (const auto &img : page.images)
        site->put(img, site->files[img]);
}

// The node_modules that holds npm's `ws` (scripts/install-npm-peers.sh installs it beside the
// build tree before the tests), or empty.
const std::string &wsModules()
{
    static const std::string dir = vmtest::npmPeerModules("ws/package.json");
    return dir;
}

// One headless chromium with its DevTools endpoint on a free loopback port, started on first
// use and stopped at exit.
struct DevtoolsChromium {
    int port = 0;
    nettest::PeerProcess *proc = nullptr;
    ~DevtoolsChromium() { delete proc; }
};

DevtoolsChromium *devtools()
{
    static DevtoolsChromium *d = [] {
        DevtoolsChromium *p = new DevtoolsChromium();
        p->port = nettest::freePort();
        p->proc = new nettest::PeerProcess(
            "exec timeout 900 " +
            chromiumCmd("--remote-debugging-address=127.0.0.1 --remote-debugging-port=" + std::to_string(p->port) +
                        " about:blank") +
            " > /dev/null 2>&1");
        if (!nettest::waitListening(p->port, 20000)) {
            delete p;
            return (DevtoolsChromium *)nullptr;
        }
        atexit([] { delete devtools(); });
        return p;
    }();
    return d;
}

// Lists the files below dir (paths relative to it).
void listFiles(const std::string &dir, const std::string &rel, std::vector<std::string> &out)
{
    DIR *d = opendir((dir + "/" + rel).c_str());
    if (!d)
        return;
    while (struct dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        std::string r = rel.empty() ? name : rel + "/" + name;
        struct stat st;
        if (stat((dir + "/" + r).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            listFiles(dir, r, out);
        else
            out.push_back(r);
    }
    closedir(d);
}

TEST(MhtChromium, UnpacksThePageChromiumSaved)
{
    NEED_CHROMIUM();
    NEED_SITE();
    if (!nettest::haveTool("node") || wsModules().empty())
        VM_SKIP(package) << "node or npm's ws is not installed (scripts/install-npm-peers.sh puts ws beside the build tree)";
    DevtoolsChromium *cr = devtools();
    ASSERT_TRUE(cr) << "chromium's DevTools endpoint did not come up";

    // Blink keeps only images it could decode: real PNGs, one of them used twice and one
    // only from the style sheet, plus the fixture's GIF.
    const std::string dir = "chromium/saved";
    RenderPage page = putRenderPage(site, dir);
    site->put(dir + "/index.html", "<!DOCTYPE html>\n<html><head><title>Saved by chromium</title>\n"
                                   "<link rel=\"stylesheet\" href=\"look.css\"></head>\n"
                                   "<body><h1>Saved page</h1>\n"
                                   "<img src=\"red.png\"><img src=\"blue.png\"><img src=\"red.png\">\n"
                                   "<img src=\"../../site/img/logo.gif\">\n"
                                   "<div class=\"box\"></div>\n"
                                   "<a href=\"elsewhere.html\">a link</a>\n"
                                   "</body></html>\n");
    std::map<std::string, std::string> served = {
        {site->url(dir + "/red.png"), site->files[dir + "/red.png"]},
        {site->url(dir + "/blue.png"), site->files[dir + "/blue.png"]},
        {site->url(dir + "/green.png"), site->files[dir + "/green.png"]},
        {site->url("site/img/logo.gif"), site->files["site/img/logo.gif"]}};

    std::string mhtPath = scratch() + "/saved.mhtml";
    std::string out;
    int rc = testcommon::runTool("NODE_PATH=" + testcommon::shellQuote(wsModules()) + " node " +
                                     testcommon::shellQuote(dataFile("cdp_snapshot.js")) + " " +
                                     std::to_string(cr->port) + " " +
                                     testcommon::shellQuote(site->url(dir + "/index.html")) + " " +
                                     testcommon::shellQuote(mhtPath),
                                 nullptr, out, kChromiumSeconds);
    ASSERT_EQ(rc, 0) << out;
    std::string saved;
    ASSERT_TRUE(testcommon::readFile(mhtPath, saved));
    ASSERT_NE(saved.find("Saved by Blink"), std::string::npos);
    for (const auto &s : served)
        ASSERT_NE(saved.find("Content-Location: " + s.first), std::string::npos) << s.first;

    std::string outDir = scratch() + "/unpacked";
    std::string logText;
    ASSERT_TRUE(mhttest::unpackFileToParts(mhtPath, outDir, logText)) << logText;

    // Each served image is written once, byte for byte; every image file written is one of them.
    std::vector<std::string> files;
    listFiles(outDir, "", files);
    std::map<std::string, int> found; // served URL -> files equal to it
    for (const auto &f : files) {
        std::string bytes;
        testcommon::readFile(outDir + "/" + f, bytes);
        bool image = bytes.rfind("\x89PNG", 0) == 0 || bytes.rfind("GIF8", 0) == 0;
        bool matched = false;
        for (const auto &s : served)
            if (s.second == bytes) {
                ++found[s.first];
                matched = true;
            }
        EXPECT_TRUE(matched || !image) << f << " is an image the site did not serve";
    }
    for (const auto &s : served)
        EXPECT_EQ(found[s.first], 1) << s.first;

    // Every reference of the unpacked HTML to a saved resource names an existing file (the
    // link to a page that was not saved may stay a URL).
    std::string html;
    ASSERT_TRUE(testcommon::readFile(outDir + "/index.html", html));
    EXPECT_NE(html.find("Saved page"), std::string::npos);
    std::regex attr("(?:src|href)=\"([^\"]*)\"", std::regex::icase);
    int refs = 0;
    for (std::sregex_iterator it(html.begin(), html.end(), attr), end; it != end; ++it) {
        std::string v = (*it)[1];
        if (v.find("elsewhere.html") != std::string::npos)
            continue;
        ++refs;
        EXPECT_EQ(v.find("http:"), std::string::npos) << v << " was not resolved to a part file";
        EXPECT_TRUE(vmtest::fileExists(v[0] == '/' ? v : outDir + "/" + v)) << v;
    }
    EXPECT_GE(refs, 5); // four images and the sheet
    // The style sheet's background image too, relative to the sheet's own file.
    for (const auto &f : files) {
        if (f.size() < 4 || f.compare(f.size() - 4, 4, ".css") != 0)
            continue;
        std::string css;
        testcommon::readFile(outDir + "/" + f, css);
        std::string base = f.find('/') == std::string::npos ? outDir : outDir + "/" + f.substr(0, f.rfind('/'));
        std::regex url("url\\(\"?([^\")]*)\"?\\)");
        for (std::sregex_iterator it(css.begin(), css.end(), url), end; it != end; ++it) {
            std::string v = (*it)[1];
            EXPECT_EQ(v.find("http:"), std::string::npos) << f << ": " << v;
            EXPECT_TRUE(vmtest::fileExists(v[0] == '/' ? v : base + "/" + v)) << f << ": " << v;
        }
    }

    // Opened from the disk, the unpacked page looks as the live one does.
    std::string live = scratch() + "/saved_live.png", local = scratch() + "/saved_local.png";
    ASSERT_TRUE(screenshot(site->url(dir + "/index.html"), live));
    ASSERT_TRUE(screenshot("file://" + outDir + "/index.html", local));
    EXPECT_GT(pixelsOf(live, "20 20 220"), 40 * 40);
    Diff d = compare(live, local);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.differing, 0) << "of " << d.total << " pixels, worst channel difference " << d.worst;
}

} // namespace
