// The MHT unpacker over MHT files made by Python's email package: part files byte for byte,
// the rewritten references, name clashes, the settings the callers give, and hostile names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <set>
#include <string>
#include <thread>

#include "MhtTestUtil.h"
#include "common/TestSkip.h"

using velmora::MhtmlUnpack;

namespace {

// fixtureDir() runs the Python script once per process and keeps its answer, an empty string when
// the script exits with an error, so one failed run skips every test that opens with this macro.
// It expands to a bare if followed by a stream expression, which makes it a statement of its own
// at the top of a test body.
#define NEED_FIXTURES()                                                                                                \
    if (mhttest::fixtureDir().empty())                                                                                 \
    VM_SKIP(peer) << "python3 could not write the MHT fixtures"

// The result of readFile is dropped, so slurp by itself cannot tell a missing file from an empty
// one. A test that needs the difference compares with text known to be non-empty or asks
// vmtest::fileExists.
std::string slurp(const std::string &path)
{
    std::string s;
    testcommon::readFile(path, s);
    return s;
}

// Every src/href value of the HTML that is not a URL names an existing file below dir.
void expectRefsExist(const std::string &html, const std::string &dir)
{
    // Only double-quoted values are seen, in any letter case. The pattern is not tied to the start
    // of an attribute name, so data-src="..." would be picked up as well.
    std::regex attr("(?:src|href)=\"([^\"]*)\"", std::regex::icase);
    int n = 0;
    for (std::sregex_iterator it(html.begin(), html.end(), attr), end; it != end; ++it) {
        std::string v = (*it)[1];
        // The test is on the prefix "http", which takes in https too. A leftover "cid:" reference
        // is not skipped: it is looked up as a file below dir and fails there.
        if (v.rfind("http", 0) == 0)
            continue;
        // "parts/one.jpg" becomes dir/parts/one.jpg, while a value starting with a slash is taken
        // as a full path. Indexing an empty value is well defined, as v[0] is then the terminating
        // null character.
        std::string path = v[0] == '/' ? v : dir + "/" + v;
        EXPECT_TRUE(vmtest::fileExists(path)) << v;
        ++n;
    }
    // Without this count, HTML that lost all its references, or kept only http ones, would pass
    // with nothing checked.
    EXPECT_GT(n, 0);
}

TEST(MhtUnpack, PartsAreByteEqualAndReferencesRewritten)
{
    NEED_FIXTURES();
    // The test does not create "out" below the temp directory; the unpacker has to do so, along
    // with the "parts" directory in it.
    std::string dir = vmtest::makeTempDir() + "/out";
    std::string logText;
    ASSERT_TRUE(mhttest::unpackFileToParts(mhttest::fixtureDir() + "/basic.mht", dir, logText)) << logText;
    for (const char *name : {"one.jpg", "two.gif", "three.png"}) {
        std::string want = mhttest::readFixture(std::string("basic.expect/") + name);
        // An empty expected text would equal what slurp gives for an empty output file, so the
        // comparison that follows means something only once the fixture is known to hold bytes.
        ASSERT_FALSE(want.empty());
        EXPECT_EQ(slurp(dir + "/parts/" + name), want) << name;
    }
    EXPECT_TRUE(vmtest::fileExists(dir + "/parts/frame.html"));
    std::string html = slurp(dir + "/index.html");
    // The references by content id must all have been replaced, so no "cid:" may remain anywhere
    // in the page; the four searches below then pin the file each one became.
    EXPECT_EQ(html.find("cid:"), std::string::npos);
    EXPECT_NE(html.find("src=\"parts/one.jpg\""), std::string::npos);
    EXPECT_NE(html.find("src=\"parts/two.gif\""), std::string::npos);
    EXPECT_NE(html.find("src=\"parts/three.png\""), std::string::npos);
    EXPECT_NE(html.find("src=\"parts/frame.html\""), std::string::npos);
    // The quoted-printable UTF-8 text arrives as UTF-8 with a declaration saying so.
    EXPECT_NE(html.find("caf\xc3\xa9 = ok"), std::string::npos);
    EXPECT_NE(html.find("charset=utf-8"), std::string::npos);
    EXPECT_NE(html.find("\r\n"), std::string::npos);
    expectRefsExist(html, dir);
    // The four characters cut off are "/out", so the whole temp directory goes and not just the
    // output inside it.
    vmtest::removeTree(dir.substr(0, dir.size() - 4));
}

TEST(MhtUnpack, ClashingNamesAndGeneratedNames)
{
    NEED_FIXTURES();
    std::string mime = mhttest::readFixture("clash.mht");
    std::string base = vmtest::makeTempDir();
    // Both rounds unpack the same text in one process, each with a new unpacker and a new
    // directory. A suffix counter that outlived the first round would name files logo_3.gif and up
    // in the second, and the comparisons with logo_1.gif and logo_2.gif would fail.
    for (int round = 0; round < 2; ++round) {
        std::string dir = base + "/r" + std::to_string(round);
        MhtmlUnpack u;
        u.m_unpackDir.appendUtf8(dir.c_str());
        u.m_htmlFilename.appendUtf8("p.html");
        mhttest::UnpackRun r = mhttest::unpackText(u, mime);
        ASSERT_TRUE(r.ok) << r.logText;
        // The suffixes start again at _1 in every unpack.
        for (const char *name : {"logo.gif", "logo_1.gif", "logo_2.gif"})
            EXPECT_EQ(slurp(dir + "/" + name), mhttest::readFixture(std::string("clash.expect/") + name)) << name;
        std::vector<std::string> files = vmtest::listDir(dir);
        int generated = 0;
        for (const std::string &f : files)
            if (std::regex_match(f, std::regex("vmContent_[0-9]+\\.png")))
                ++generated;
        EXPECT_EQ(generated, 1);
        std::string html = slurp(dir + "/p.html");
        // The rewritten reference has to carry the suffix too: a page that still pointed at
        // logo.gif would load the bytes of a different part.
        EXPECT_NE(html.find("src=\"logo_2.gif\""), std::string::npos);
        expectRefsExist(html, dir);
    }
    vmtest::removeTree(base);
}

TEST(MhtUnpack, ConcurrentUnpacksKeepTheirOwnSuffixes)
{
    NEED_FIXTURES();
    std::string mime = mhttest::readFixture("clash.mht");
    std::string base = vmtest::makeTempDir();
    std::vector<std::thread> threads;
    // Each thread writes only its own element, and the elements are read after join, so no lock is
    // needed. A std::vector<bool> would not do here, because it packs neighbouring flags into
    // shared bytes and the writes would race.
    bool ok[4] = {false, false, false, false};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // t is captured by value because the loop goes on changing it while the threads run.
            // Thread 2 in its fourth pass writes to base/t2_3, so no two unpacks share a directory
            // and only state shared inside the unpacker could mix up the suffixes.
            for (int i = 0; i < 5; ++i) {
                MhtmlUnpack u;
                std::string dir = base + "/t" + std::to_string(t) + "_" + std::to_string(i);
                u.m_unpackDir.appendUtf8(dir.c_str());
                u.m_htmlFilename.appendUtf8("p.html");
                // logo_2.gif must exist and logo_3.gif must not: a higher suffix would mean that
                // another thread's unpack had moved the counter. The flag is overwritten in each
                // pass, so the thread returns at the first failure to keep it.
                ok[t] = mhttest::unpackText(u, mime).ok && vmtest::fileExists(dir + "/logo_2.gif") &&
                        !vmtest::fileExists(dir + "/logo_3.gif");
                if (!ok[t])
                    return;
            }
        });
    for (auto &th : threads)
        th.join();
    for (bool b : ok)
        EXPECT_TRUE(b);
    vmtest::removeTree(base);
}

// The settings each caller gives, over one MHT.
TEST(MhtUnpack, CallerSettingsTable)
{
    NEED_FIXTURES();
    std::string mime = mhttest::readFixture("basic.mht");
    // The rows lead to three shapes of reference for one.jpg: below a relative directory
    // ("img/one.jpg"), below a given URL path ("/web/p_one.jpg"), and the full path of the written
    // file, for the two rows with wantAbsRefs. The part file itself is expected on disk in every
    // row, even where no HTML file is written.
    struct Row {
        const char *caller;
        bool writeHtml, keepHeader, relPaths, relUrls;
        const char *subdir, *urlPath, *prefix;
        bool wantFile, wantHead, wantAbsRefs;
    } rows[] = {
        {"mht", true, true, true, true, "img", "img", "", true, true, false},
        {"UnpackHtml", true, true, false, false, "parts", "parts", "", true, true, true},
        {"AspUnpack", true, true, true, false, ".", "/web/", "p_", true, true, false},
        {"AspUnpack2", false, false, true, false, ".", "", "p_", false, false, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.caller);
        std::string dir = vmtest::makeTempDir();
        MhtmlUnpack u;
        u.m_writeHtmlFile = row.writeHtml;
        u.m_keepHtmlHeader = row.keepHeader;
        u.m_relPartPaths = row.relPaths;
        u.m_relPartUrls = row.relUrls;
        u.m_partsSubdir.appendUtf8(row.subdir);
        u.m_partsUrlPath.appendUtf8(row.urlPath);
        u.m_filenamePrefix.appendUtf8(row.prefix);
        // The HTML name is handed over with the prefix already in it and is expected unchanged, as
        // "p_Email.html". For the parts the unpacker adds the prefix itself, turning one.jpg into
        // p_one.jpg.
        std::string htmlName = std::string(row.prefix) + "Email.html";
        u.m_htmlFilename.appendUtf8(htmlName.c_str());
        u.m_unpackDir.appendUtf8(dir.c_str());
        mhttest::UnpackRun r = mhttest::unpackText(u, mime);
        ASSERT_TRUE(r.ok) << r.logText;
        EXPECT_EQ(vmtest::fileExists(dir + "/" + htmlName), row.wantFile);
        // The HTML handed back is examined here, not the file, because the AspUnpack2 row writes
        // none. With m_keepHtmlHeader off, the body tag has to go as well as the head.
        EXPECT_EQ(r.html.find("<head") != std::string::npos, row.wantHead);
        EXPECT_EQ(r.html.find("<body") != std::string::npos, row.wantHead);
        // "." stands for the unpack directory itself, so such rows look for dir/p_one.jpg with no
        // directory between.
        std::string sub = std::string(row.subdir) == "." ? "" : std::string(row.subdir) + "/";
        std::string partFile = dir + "/" + sub + row.prefix + "one.jpg";
        EXPECT_EQ(slurp(partFile), mhttest::readFixture("basic.expect/one.jpg"));
        std::string ref;
        if (row.wantAbsRefs)
            ref = partFile;
        else
            ref = std::string(row.urlPath) == "." ? "" : std::string(row.urlPath);
        if (!row.wantAbsRefs) {
            // A slash is added only where the URL path lacks one: "img" gives "img/one.jpg", and
            // "/web/" gives "/web/p_one.jpg" without a double slash.
            if (!ref.empty() && ref.back() != '/')
                ref += "/";
            ref += std::string(row.prefix) + "one.jpg";
        }
        EXPECT_NE(r.html.find("src=\"" + ref + "\""), std::string::npos) << ref << "\n" << r.html;
        vmtest::removeTree(dir);
    }
}

TEST(MhtUnpack, EmptyAndSinglePartDocuments)
{
    std::string dir = vmtest::makeTempDir();
    {
        MhtmlUnpack u;
        u.m_unpackDir.appendUtf8(dir.c_str());
        mhttest::UnpackRun r = mhttest::unpackText(u, "");
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.logText.find("MHT is empty."), std::string::npos);
    }
    {
        MhtmlUnpack u;
        u.m_unpackDir.appendUtf8(dir.c_str());
        u.m_htmlFilename.appendUtf8("one.html");
        mhttest::UnpackRun r = mhttest::unpackText(
            u, "Content-Type: text/html\r\n\r\n<html><head></head><body>solo</body></html>\r\n");
        EXPECT_TRUE(r.ok) << r.logText;
        EXPECT_NE(slurp(dir + "/one.html").find("solo"), std::string::npos);
        // A document that is one HTML body and no multipart gives one file and no parts directory.
        // The count also covers the empty text unpacked into the same directory just before, so
        // the order of these blocks matters.
        EXPECT_EQ(vmtest::listDir(dir).size(), 1u);
    }
    {
        MhtmlUnpack u;
        u.m_unpackDir.appendUtf8(dir.c_str());
        u.m_htmlFilename.appendUtf8("none.html");
        // The multipart is well formed but has only an image, so the failure comes from finding no
        // HTML and not from the parsing.
        mhttest::UnpackRun r = mhttest::unpackText(u, "Content-Type: multipart/related; boundary=\"b\"\r\n\r\n"
                                                      "--b\r\nContent-Type: image/gif\r\n\r\nGIF\r\n--b--\r\n");
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.logText.find("Unable to find HTML MIME body."), std::string::npos);
    }
    vmtest::removeTree(dir);
}

TEST(MhtUnpack, DirectModeRefusesUrlLocations)
{
    std::string dir = vmtest::makeTempDir();
    MhtmlUnpack u;
    u.m_directMode = true;
    u.m_unpackDir.appendUtf8(dir.c_str());
    u.m_htmlFilename.appendUtf8("d.html");
    std::string html = "<html><body><img src=\"http://h.test/a.gif\"><img src=\"img/b.gif\"></body></html>";
    mhttest::UnpackRun r = mhttest::unpackText(
        u, "Content-Type: multipart/related; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/html\r\n\r\n" + html +
               "\r\n--b\r\nContent-Type: image/gif\r\nContent-Location: http://h.test/a.gif\r\n\r\nA\r\n"
               "--b\r\nContent-Type: image/gif\r\nContent-Location: img/b.gif?x=1#f\r\n\r\nB\r\n--b--\r\n");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.logText.find("Cannot unpack in this mode when Content-Location contains URLs."), std::string::npos);
    EXPECT_NE(r.logText.find("content location is empty."), std::string::npos);
    EXPECT_EQ(slurp(dir + "/img/b.gif"), "B");
    EXPECT_EQ(slurp(dir + "/d.html"), html);  // left unchanged
    vmtest::removeTree(dir);
}

// Hostile names: nothing is written outside the unpack directory.
TEST(MhtUnpack, HostileNamesStayInside)
{
    NEED_FIXTURES();
    std::string mime = mhttest::readFixture("hostile.mht");
    for (bool direct : {false, true}) {
        SCOPED_TRACE(direct ? "direct" : "normal");
        std::string base = vmtest::makeTempDir();
        // The unpack directory lies two levels down, so a name climbing one level would put its
        // file in base/in, where the listing below would show it beside "deep".
        std::string dir = base + "/in/deep";
        std::string outside = base + "/outside";
        ASSERT_EQ(mkdir((base + "/in").c_str(), 0700), 0);
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
        ASSERT_TRUE(testcommon::writeFile(outside + "/lnk.txt", "keep"));
        // Two links are planted in the unpack directory, one to a directory and one to a file. A
        // write through the first would add an entry to outside, and one through the second would
        // replace "keep", which is why both the listing and the content are compared.
        ASSERT_EQ(symlink(outside.c_str(), (dir + "/lnk").c_str()), 0);
        ASSERT_EQ(symlink((outside + "/lnk.txt").c_str(), (dir + "/lnk.txt").c_str()), 0);
        MhtmlUnpack u;
        u.m_directMode = direct;
        u.m_unpackDir.appendUtf8(dir.c_str());
        u.m_htmlFilename.appendUtf8("h.html");
        mhttest::UnpackRun r = mhttest::unpackText(u, mime);
        // A refused part turns the result false while the page and the acceptable parts are still
        // written, so the checks below apply to a failed run.
        EXPECT_FALSE(r.ok);  // some parts are refused
        EXPECT_TRUE(vmtest::fileExists(dir + "/h.html"));
        // Nothing above the unpack directory or behind the links.
        EXPECT_EQ(vmtest::listDir(base + "/in"), std::vector<std::string>{"deep"});
        EXPECT_EQ(vmtest::listDir(outside), std::vector<std::string>{"lnk.txt"});
        EXPECT_EQ(slurp(outside + "/lnk.txt"), "keep");
        // The content is compared as well, so a file of that name that was on the machine before
        // does not fail the test.
        EXPECT_FALSE(vmtest::fileExists("/etc/x3") && slurp("/etc/x3") == "part2");
        EXPECT_NE(r.logText.find("symbolic link"), std::string::npos);
        if (direct) {
            // "/etc/x3" loses its root; the ".." climbs are refused.
            EXPECT_EQ(slurp(dir + "/etc/x3"), "part2");
            // Direct mode keeps the directories of a location, so part3 lands in sub/ok.txt;
            // normal mode below puts the same part at ok.txt.
            EXPECT_EQ(slurp(dir + "/sub/ok.txt"), "part3");
            EXPECT_FALSE(vmtest::fileExists(dir + "/x1"));
            EXPECT_FALSE(vmtest::fileExists(dir + "/x2"));
            EXPECT_NE(r.logText.find("climbs out"), std::string::npos);
        } else {
            // Only the last name is kept.
            EXPECT_EQ(slurp(dir + "/x1"), "part0");
            // The names that climb are not refused in this mode: with their directories dropped,
            // nothing is left to climb with, and the parts land straight in dir.
            EXPECT_EQ(slurp(dir + "/x2"), "part1");
            EXPECT_EQ(slurp(dir + "/x3"), "part2");
            EXPECT_EQ(slurp(dir + "/ok.txt"), "part3");
            EXPECT_EQ(slurp(dir + "/evil.txt"), "part6");
            // A location whose last name consists of dots leaves no usable file name, so that part
            // is refused even though directories are dropped.
            EXPECT_NE(r.logText.find("made of dots only"), std::string::npos);
            EXPECT_NE(r.logText.find("NUL"), std::string::npos);
        }
        vmtest::removeTree(base);
    }
}

} // namespace

namespace {

// The home-directory fix and the charset conversion both reach the written file: the HTML is
// converted to its declared charset from the fixed text, not from the part's original body.
TEST(MhtUnpack, CharsetConversionKeepsLocationFixes)
{
    std::string dir = vmtest::makeTempDir();
    MhtmlUnpack u;
    u.m_unpackDir.appendUtf8(dir.c_str());
    u.m_htmlFilename.appendUtf8("p.html");
    // In quoted-printable "=3D" is an equals sign and "=E9" the single byte E9, which is é in
    // iso-8859-1. The link shares the directory "a b" with the part's Content-Location, and its
    // space is what has to become %20.
    std::string mime =
        "Content-Type: multipart/related; boundary=\"b\"\r\n\r\n--b\r\n"
        "Content-Type: text/html; charset=iso-8859-1\r\nContent-Transfer-Encoding: quoted-printable\r\n"
        "Content-Location: http://h.test/a b/index.html\r\n\r\n"
        "<html><head><meta http-equiv=3D\"Content-Type\" content=3D\"text/html; charset=3Diso-8859-1\">"
        "</head><body><a href=3D\"http://h.test/a b/other.html\">caf=E9</a></body></html>\r\n--b--\r\n";
    mhttest::UnpackRun r = mhttest::unpackText(u, mime);
    ASSERT_TRUE(r.ok) << r.logText;
    std::string page = slurp(dir + "/p.html");
    EXPECT_NE(page.find("http://h.test/a%20b/other.html"), std::string::npos) << page;
    // In UTF-8 the letter would be the bytes C3 A9, so finding E9 right before "<" shows the file
    // is in the declared charset. The "<" also ends the hex escape; a digit or a letter from a to
    // f there would be read as part of it.
    EXPECT_NE(page.find("caf\xe9<"), std::string::npos) << page;
    vmtest::removeTree(dir);
}

} // namespace

namespace {

// In direct mode a ".." that stays inside the directory is resolved, one that climbs out is
// refused.
TEST(MhtUnpack, DirectModeResolvesInnerDotDot)
{
    std::string base = vmtest::makeTempDir();
    // The directory is one level below base, so "b/../../out.txt", which resolves to "../out.txt",
    // would land in base, where the listing looks. "a/../b/in.txt" resolves to "b/in.txt" and
    // stays inside.
    std::string dir = base + "/u";
    MhtmlUnpack u;
    u.m_directMode = true;
    u.m_unpackDir.appendUtf8(dir.c_str());
    u.m_htmlFilename.appendUtf8("d.html");
    mhttest::UnpackRun r = mhttest::unpackText(
        u, "Content-Type: multipart/related; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/html\r\n\r\n<p>x</p>\r\n"
           "--b\r\nContent-Type: text/plain\r\nContent-Location: a/../b/in.txt\r\n\r\nIN\r\n"
           "--b\r\nContent-Type: text/plain\r\nContent-Location: b/../../out.txt\r\n\r\nOUT\r\n--b--\r\n");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(slurp(dir + "/b/in.txt"), "IN");
    EXPECT_FALSE(vmtest::fileExists(base + "/out.txt"));
    EXPECT_EQ(vmtest::listDir(base), std::vector<std::string>{"u"});
    vmtest::removeTree(base);
}

} // namespace
