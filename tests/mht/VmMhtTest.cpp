// The MHT object and its public handle: the properties and settings operations as a table,
// conversions to files and zip entries (checked with unzip), the round trip of our own MHT
// through the unpacker, and each Async twin once, against the nginx fixture site.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "MhtSitePeer.h"
#include "api/VmString.h"
#include "api/VmTask.h"
#include "mht/ClsMht.h"
#include "mht/VmMht.h"

namespace {

// getString() can give a null pointer, and building a std::string from one is undefined, so null
// becomes empty text.
std::string text(VmString &s) { return s.getString() ? s.getString() : ""; }

TEST(VmMhtProps, DefaultsAndSettings)
{
    VmMht m;
    // The getters run while the table is built, before the first put_ call below, so the values
    // are those of a new object. A setter moved above this point would change what is tested.
    struct {
        const char *name;
        bool value, want;
    } bools[] = {
        {"UseCids", m.get_UseCids(), false},
        {"PreferMHTScripts", m.get_PreferMHTScripts(), true},
        {"NoScripts", m.get_NoScripts(), false},
        {"EmbedImages", m.get_EmbedImages(), true},
        {"EmbedLocalOnly", m.get_EmbedLocalOnly(), false},
        {"UseInline", m.get_UseInline(), true},
        {"UseFilename", m.get_UseFilename(), true},
        {"UnpackUseRelPaths", m.get_UnpackUseRelPaths(), true},
        {"UnpackDirect", m.get_UnpackDirect(), false},
        {"NtlmAuth", m.get_NtlmAuth(), false},
        {"UpdateCache", m.get_UpdateCache(), false},
        {"FetchFromCache", m.get_FetchFromCache(), false},
        {"IgnoreNoCache", m.get_IgnoreNoCache(), false},
        {"IgnoreMustRevalidate", m.get_IgnoreMustRevalidate(), false},
        {"DebugTagCleaning", m.get_DebugTagCleaning(), false},
        {"RequireSslCertVerify", m.get_RequireSslCertVerify(), true},
    };
    for (const auto &b : bools)
        EXPECT_EQ(b.value, b.want) << b.name;
    EXPECT_EQ(m.get_ReadTimeout(), 60);
    EXPECT_EQ(m.get_NumCacheLevels(), 0);
    EXPECT_EQ(m.get_NumCacheRoots(), 0);
    EXPECT_STREQ(m.baseUrl(), "");

    m.put_BaseUrl("  http://h.example/a/b.html?x=1#frag ");
    EXPECT_STREQ(m.baseUrl(), "http://h.example/a/b.html");
    m.put_BaseUrl("http://h.example/p#f?q");
    EXPECT_STREQ(m.baseUrl(), "http://h.example/p");
    m.put_ReadTimeout(2);
    EXPECT_EQ(m.get_ReadTimeout(), 2);
    m.put_NtlmAuth(true);
    EXPECT_TRUE(m.get_NtlmAuth());
    m.put_NtlmAuth(false);
    EXPECT_FALSE(m.get_NtlmAuth());
    m.put_WebSitePassword("pw");
    EXPECT_STREQ(m.webSitePassword(), "pw");

    // Behind the handle: the proxy text, the timeout in the converter, ignored headers.
    velmora::ClsMht *c = velmora::ClsMht::createNewCls();
    ASSERT_TRUE(c);
    // Host and port come out of one text split at the colon. A missing port, a port of 0 and one
    // that is no number all give 80, and the host is still kept.
    struct {
        const char *proxy, *host;
        int port;
    } proxies[] = {{"proxy.example", "proxy.example", 80},
                   {"proxy.example:3128", "proxy.example", 3128},
                   {"proxy.example:0", "proxy.example", 80},
                   {"proxy.example:x", "proxy.example", 80}};
    for (const auto &p : proxies) {
        velmora::XString v, h;
        v.setFromUtf8(p.proxy);
        c->put_Proxy(v);
        c->get_HttpProxyHostname(h);
        EXPECT_STREQ(h.getUtf8(), p.host) << p.proxy;
        EXPECT_EQ(c->get_HttpProxyPort(), p.port) << p.proxy;
    }
    // The property counts in seconds and the converter's field in milliseconds, so 2 arrives as
    // 2000.
    c->put_ReadTimeout(2);
    EXPECT_EQ(c->converter().m_httpControl.m_readTimeoutMs, 2000);
    // The count is taken first, so the test does not depend on how many fields a new converter
    // starts with. Authorization and content-length must leave it unchanged, the second in lower
    // case to show that the match ignores case, and X-Extra must raise it by one.
    int before = c->converter().m_httpControl.m_requestHeaders.getNumFields();
    velmora::XString name, value;
    name.setFromUtf8("Authorization");
    value.setFromUtf8("Basic eA==");
    c->AddCustomHeader(name, value);
    name.setFromUtf8("content-length");
    c->AddCustomHeader(name, value);
    EXPECT_EQ(c->converter().m_httpControl.m_requestHeaders.getNumFields(), before);
    name.setFromUtf8("X-Extra");
    c->AddCustomHeader(name, value);
    EXPECT_EQ(c->converter().m_httpControl.m_requestHeaders.getNumFields(), before + 1);
    c->deleteSelf();

    // RestoreDefaults puts back the four script and embedding options only.
    m.put_PreferMHTScripts(false);
    // Each of the four options is first moved off its default, or a RestoreDefaults that did
    // nothing would pass. UseCids starts false and UseInline true, so finding them true and false
    // afterwards shows that the call left them alone, as it did the login.
    m.put_NoScripts(true);
    m.put_EmbedImages(false);
    m.put_EmbedLocalOnly(true);
    m.put_UseCids(true);
    m.put_UseInline(false);
    m.put_WebSiteLogin("alice");
    m.RestoreDefaults();
    EXPECT_TRUE(m.get_LastMethodSuccess());
    EXPECT_TRUE(m.get_PreferMHTScripts());
    EXPECT_FALSE(m.get_NoScripts());
    EXPECT_TRUE(m.get_EmbedImages());
    EXPECT_FALSE(m.get_EmbedLocalOnly());
    EXPECT_TRUE(m.get_UseCids());
    EXPECT_FALSE(m.get_UseInline());
    EXPECT_STREQ(m.webSiteLogin(), "alice");

    // Cache roots.
    std::string dir = vmtest::makeTempDir();
    m.AddCacheRoot(dir.c_str());
    EXPECT_EQ(m.get_NumCacheRoots(), 1);
    EXPECT_NE(m.getCacheRoot(0), nullptr);
    // With one root added, index 0 is the only valid one. Past the end, cacheRoot gives a null
    // pointer and GetCacheRoot returns false, so a caller has to check before using the text.
    EXPECT_EQ(m.cacheRoot(1), nullptr);
    VmString out;
    EXPECT_FALSE(m.GetCacheRoot(5, out));
    vmtest::removeTree(dir);

    // A file name with "?" fails before any download.
    EXPECT_FALSE(m.GetAndSaveEML("http://127.0.0.1:1/x.html", "/tmp/a?b.eml"));
    // The wording is checked because a failed connection to port 1 would return false as well;
    // only this message shows that the file name was the cause.
    EXPECT_NE(std::string(m.lastErrorText()).find("question mark"), std::string::npos);
}

TEST(VmMhtSite, SaveZipAndRoundTripThroughTheUnpacker)
{
    NEED_SITE();
    std::string dir = vmtest::makeTempDir();
    VmMht m;
    std::string page = site->url("site/index.html");
    std::string mhtFile = dir + "/page.mht";
    // The two blanks before the URL are deliberate: the conversion has to accept an address with
    // leading white space.
    ASSERT_TRUE(m.GetAndSaveMHT(("  " + page).c_str(), mhtFile.c_str())) << m.lastErrorText();
    EXPECT_TRUE(vmtest::fileExists(mhtFile));

    // GetEML leaves PreferMHTScripts as it was, and a later GetMHT has no X-Unsent.
    VmString eml, mht;
    ASSERT_TRUE(m.GetEML(page.c_str(), eml));
    EXPECT_NE(text(eml).find("X-Unsent: 1"), std::string::npos);
    EXPECT_TRUE(m.get_PreferMHTScripts());
    ASSERT_TRUE(m.GetMHT(page.c_str(), mht));
    EXPECT_EQ(text(mht).find("X-Unsent"), std::string::npos);

    // One extra style sheet goes into each of two documents once.
    m.AddExternalStyleSheet(site->url("site/css/print.css").c_str());
    // The sheet is added once, before the loop. Finding its marker in the second document shows
    // that the first conversion did not use it up, and searching again from first + 1 shows that
    // it was not inserted twice.
    for (int round = 0; round < 2; ++round) {
        VmString doc;
        ASSERT_TRUE(m.GetMHT(page.c_str(), doc));
        mhttest::Parsed styled = mhttest::parseWithPython(text(doc));
        ASSERT_FALSE(styled.parts.empty());
        const std::string &h = styled.parts[0].body;
        size_t first = h.find(".print-marker");
        ASSERT_NE(first, std::string::npos) << round;
        EXPECT_EQ(h.find(".print-marker", first + 1), std::string::npos) << round;
    }
    m.RestoreDefaults();

    // Into an existing zip: its entry stays, the new one is added.
    std::string zipPath = dir + "/a.zip";
    std::string out;
    // Changing into the directory first makes zip store the bare name old.txt, which the listing
    // is searched for later.
    ASSERT_EQ(testcommon::runTool(
                  "cd " + testcommon::shellQuote(dir) + " && echo old > old.txt && zip -q a.zip old.txt", nullptr, out),
              0);
    ASSERT_TRUE(m.GetAndZipMHT(page.c_str(), "saved/page.mht", zipPath.c_str())) << m.lastErrorText();
    ASSERT_EQ(testcommon::runTool("unzip -l " + testcommon::shellQuote(zipPath), nullptr, out), 0);
    EXPECT_NE(out.find("old.txt"), std::string::npos);
    EXPECT_NE(out.find("saved/page.mht"), std::string::npos);
    // unzip -p prints nothing but the content of the entry, so the output is the MHT itself and
    // can go straight to the parser.
    ASSERT_EQ(testcommon::runTool("unzip -p " + testcommon::shellQuote(zipPath) + " saved/page.mht", nullptr, out), 0);
    mhttest::Parsed p = mhttest::parseWithPython(out);
    ASSERT_TRUE(p.ok);
    // The parts keep the absolute URL they were fetched from as their location, so the logo is
    // looked up by its address on the fixture site.
    EXPECT_NE(p.byLocation(site->url("site/img/logo.gif")), nullptr);
    // An empty entry name fails and leaves the zip as it was.
    EXPECT_FALSE(m.GetAndZipMHT(page.c_str(), "", zipPath.c_str()));
    EXPECT_NE(std::string(m.lastErrorText()).find("Failed to append data to Zip"), std::string::npos);

    // Our own MHT unpacked: every part file is byte-equal to the served file.
    std::string unpackDir = dir + "/unpacked";
    mkdir(unpackDir.c_str(), 0755);
    // mhtFile was saved at the start of the test, before the extra style sheet was added, so this
    // unpacks the plain page.
    ASSERT_TRUE(m.UnpackMHT(mhtFile.c_str(), unpackDir.c_str(), "index.html", "parts")) << m.lastErrorText();
    std::string html;
    testcommon::readFile(unpackDir + "/index.html", html);
    EXPECT_NE(html.find("parts/"), std::string::npos);
    for (const char *res : {"logo.gif", "photo.jpg", "pic.png", "icon.bmp"}) {
        std::string got;
        testcommon::readFile(unpackDir + "/parts/" + res, got);
        // site->files holds the served bytes under their path on the site, so the comparison spans
        // the whole way: download, encoding into the MHT, decoding and writing.
        EXPECT_EQ(got, site->files[std::string("site/img/") + res]) << res;
    }
    // The same through the text form.
    std::string unpack2 = dir + "/unpacked2";
    mkdir(unpack2.c_str(), 0755);
    // An empty name for the parts directory does not put the parts beside the page: they go to
    // "html_parts", where the next line looks for the logo.
    EXPECT_TRUE(m.UnpackMHTString(text(mht).c_str(), unpack2.c_str(), "index.html", ""));
    EXPECT_TRUE(vmtest::fileExists(unpack2 + "/html_parts/logo.gif"));
    vmtest::removeTree(dir);
}

TEST(VmMhtSite, EachAsyncTwinOnce)
{
    NEED_SITE();
    std::string dir = vmtest::makeTempDir();
    VmMht m;
    std::string page = site->url("site/frames.html");
    // The image is named by its full URL, because HTML given as text has no address of its own and
    // no BaseUrl is set here to resolve a relative name.
    std::string html =
        "<html><head><title>t</title></head><body><img src=\"" + site->url("site/img/pic.png") + "\"></body></html>";
    // A run ends either in a text, read from the task, or in a bool together with a file on disk.
    // file is empty for the first kind and is not looked at then.
    struct Run {
        const char *name;
        VmTask *task;
        bool stringResult;
        std::string file;
    };
    // Every task is made here and none is started until Run in the loop. The joined path strings
    // are temporaries that are gone by then, so the test depends on each Async call keeping its
    // own copy of its arguments.
    std::vector<Run> runs = {
        {"GetMHTAsync", m.GetMHTAsync(page.c_str()), true, ""},
        {"GetEMLAsync", m.GetEMLAsync(page.c_str()), true, ""},
        {"GetAndSaveMHTAsync", m.GetAndSaveMHTAsync(page.c_str(), (dir + "/1.mht").c_str()), false, dir + "/1.mht"},
        {"GetAndSaveEMLAsync", m.GetAndSaveEMLAsync(page.c_str(), (dir + "/2.eml").c_str()), false, dir + "/2.eml"},
        {"GetAndZipMHTAsync", m.GetAndZipMHTAsync(page.c_str(), "a.mht", (dir + "/3.zip").c_str()), false,
         dir + "/3.zip"},
        {"GetAndZipEMLAsync", m.GetAndZipEMLAsync(page.c_str(), "a.eml", (dir + "/4.zip").c_str()), false,
         dir + "/4.zip"},
        {"HtmlToMHTAsync", m.HtmlToMHTAsync(html.c_str()), true, ""},
        {"HtmlToEMLAsync", m.HtmlToEMLAsync(html.c_str()), true, ""},
        {"HtmlToMHTFileAsync", m.HtmlToMHTFileAsync(html.c_str(), (dir + "/5.mht").c_str()), false, dir + "/5.mht"},
        {"HtmlToEMLFileAsync", m.HtmlToEMLFileAsync(html.c_str(), (dir + "/6.eml").c_str()), false, dir + "/6.eml"},
    };
    for (auto &r : runs) {
        ASSERT_TRUE(r.task) << r.name;
        // Each task is run and waited for before the next one starts, since all of them work on
        // the same object m. The success flag and the result are read only after Wait has returned
        // true.
        ASSERT_TRUE(r.task->Run()) << r.name;
        ASSERT_TRUE(r.task->Wait(60000)) << r.name;
        EXPECT_TRUE(r.task->get_TaskSuccess()) << r.name;
        if (r.stringResult) {
            VmString s;
            EXPECT_TRUE(r.task->GetResultString(s)) << r.name;
            // This header is common to MHT and EML, so one check serves all four runs that return
            // text.
            EXPECT_NE(text(s).find("MIME-Version: 1.0"), std::string::npos) << r.name;
        } else {
            EXPECT_TRUE(r.task->GetResultBool()) << r.name;
            EXPECT_TRUE(vmtest::fileExists(r.file)) << r.name;
        }
        // A second object is loaded from the finished task. The call takes the task by reference,
        // so it has to come before the delete.
        VmMht other;
        EXPECT_TRUE(other.LoadTaskCaller(*r.task)) << r.name;
        // The Async calls hand the task over to the caller, so the test deletes each one when it
        // is done with it.
        delete r.task;
    }
    vmtest::removeTree(dir);
}

} // namespace
