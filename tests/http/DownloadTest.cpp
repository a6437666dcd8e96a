// The downloads of the HTTP object against nginx with curl as the reference (new file,
// append, resume, gzip and .gz names, 404, 302), and against a Python server that answers a
// Range request with 200, with a 206 at another offset, or breaks off: the file or the
// binary-data object stays as it was unless the answer continues or replaces it. Also the
// origin rule on a redirect, the resume point cleared after a resume, DownloadHash against
// sha256sum/md5sum, and the in-memory quick requests.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "api/ClsBinData.h"
#include "api/ClsStringBuilder.h"
#include "common/TestFiles.h"
#include "common/TestTools.h"
#include "foundation/XString.h"
#include "http/ClsHttp.h"
#include "http/ObjTestUtil.h"
#include "http/ClsHttpResponse.h"
#include "http/DownloadPeers.h"
#include "common/TestSkip.h"

using namespace velmora;
using httptest::DownloadNginx;

namespace {

using httptest::Obj;
using httptest::X;

struct TmpDir {
    std::string d = httptest::tempDir("vm_dl");
    ~TmpDir() { httptest::rmTree(d); }
    std::string operator/(const char *n) const { return d + "/" + n; }
    // Names in the directory (temporary files left behind would show here).
    int entries() const
    {
        int n = 0;
        DIR *dir = opendir(d.c_str());
        if (!dir)
            return -1;
        while (dirent *e = readdir(dir))
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
                ++n;
        closedir(dir);
        return n;
    }
};

std::string slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return "<missing>";
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

DownloadNginx *nginxOrSkip()
{
    return httptest::downloadNginx();
}

bool curl(const std::string &args)
{
    std::string out;
    return testcommon::runTool("curl -s -f --http1.1 " + args, nullptr, out) == 0;
}

bool download(ClsHttp &h, const std::string &url, const std::string &path, int mode = 0)
{
    X u(url), p(path);
    if (mode == 1)
        return h.DownloadAppend(u, p, nullptr);
    if (mode == 2)
        return h.ResumeDownload(u, p, nullptr);
    return h.Download(u, p, nullptr);
}

} // namespace

TEST(HttpDownload, NewFileAppendAndResumeMatchCurl)
{
    DownloadNginx *n = nginxOrSkip();
    if (!n)
        VM_SKIP(package) << "nginx not available";
    TmpDir t;
    Obj o;
    std::string want = httptest::downloadContent();

    // Download vs curl -o, over an existing file.
    httptest::writeFile(t / "ours.dat", "old content");
    ASSERT_TRUE(download(o.h, n->url("/bin.dat"), t / "ours.dat"));
    ASSERT_TRUE(curl("-o '" + (t / "curl.dat") + "' '" + n->url("/bin.dat") + "'"));
    EXPECT_TRUE(slurp(t / "curl.dat") == want);
    EXPECT_TRUE(slurp(t / "ours.dat") == slurp(t / "curl.dat"));
    EXPECT_EQ(o.h.get_LastStatus(), 200);

    // DownloadAppend vs curl >>.
    httptest::writeFile(t / "ours.app", "prefix-");
    httptest::writeFile(t / "curl.app", "prefix-");
    ASSERT_TRUE(download(o.h, n->url("/bin.dat"), t / "ours.app", 1));
    ASSERT_TRUE(curl("'" + n->url("/bin.dat") + "' >> '" + (t / "curl.app") + "'"));
    EXPECT_TRUE(slurp(t / "ours.app") == slurp(t / "curl.app"));
    EXPECT_TRUE(slurp(t / "ours.app") == "prefix-" + want);

    // ResumeDownload vs curl -C -, from 1000 bytes.
    httptest::writeFile(t / "ours.res", want.substr(0, 1000));
    httptest::writeFile(t / "curl.res", want.substr(0, 1000));
    ASSERT_TRUE(download(o.h, n->url("/bin.dat"), t / "ours.res", 2));
    {
        XString e;
        o.h.get_LastErrorText(e);
        EXPECT_EQ(o.h.get_LastStatus(), 206) << e.getUtf8();
    }
    ASSERT_TRUE(curl("-C - -o '" + (t / "curl.res") + "' '" + n->url("/bin.dat") + "'"));
    EXPECT_TRUE(slurp(t / "ours.res") == slurp(t / "curl.res"));
    EXPECT_TRUE(slurp(t / "ours.res") == want);

    // ResumeDownloadBd from the same 1000 bytes gives the same content as curl -C -.
    {
        ClsBinData *bd = ClsBinData::createNewCls();
        bd->bytes().append(want.data(), 1000);
        X u(n->url("/bin.dat"));
        ASSERT_TRUE(o.h.ResumeDownloadBd(u, *bd, nullptr));
        EXPECT_EQ(o.h.get_LastStatus(), 206);
        EXPECT_TRUE(std::string((const char *)bd->bytes().getData2(), bd->bytes().getSize()) == slurp(t / "curl.res"));
        bd->decRefCount();
    }

    // A resume of a file that does not exist yet is a whole download.
    ASSERT_TRUE(download(o.h, n->url("/bin.dat"), t / "fresh.res", 2));
    EXPECT_TRUE(slurp(t / "fresh.res") == want);

    // The resume point holds for that call only: the next GET asks for no range.
    DataBuffer bytes;
    X u(n->url("/bin.dat"));
    ASSERT_TRUE(o.h.QuickGet(u, bytes, nullptr));
    EXPECT_EQ(o.h.get_LastStatus(), 200);
    EXPECT_EQ(bytes.getSize(), want.size());
    EXPECT_EQ(t.entries(), 7) << "no temporary files are left";
}

TEST(HttpDownload, GzipCodingRemovedExceptForGzNames)
{
    DownloadNginx *n = nginxOrSkip();
    if (!n)
        VM_SKIP(package) << "nginx not available";
    TmpDir t;
    Obj o;
    std::string text = httptest::downloadText();
    ASSERT_TRUE(o.h.get_AllowGzip());
    ASSERT_TRUE(download(o.h, n->url("/text.txt"), t / "plain.txt"));
    EXPECT_TRUE(slurp(t / "plain.txt") == text);
    for (const char *name : {"kept.txt.gz", "kept.tgz"}) {
        ASSERT_TRUE(download(o.h, n->url("/text.txt"), t / name)) << name;
        std::string coded = slurp(t / name);
        ASSERT_GE(coded.size(), 2u);
        EXPECT_EQ((unsigned char)coded[0], 0x1F) << name;
        EXPECT_EQ((unsigned char)coded[1], 0x8B) << name;
        EXPECT_LT(coded.size(), text.size());
        std::string out;
        ASSERT_EQ(testcommon::runTool("gzip -dc '" + (t / name) + "'", nullptr, out), 0);
        EXPECT_EQ(out, text) << name;
    }
}

TEST(HttpDownload, ErrorsAndRedirects)
{
    DownloadNginx *n = nginxOrSkip();
    if (!n)
        VM_SKIP(package) << "nginx not available";
    TmpDir t;
    Obj o;
    // A 404 for a new file leaves no file, for an existing one its content.
    EXPECT_FALSE(download(o.h, n->url("/missing"), t / "new.dat"));
    EXPECT_EQ(o.h.get_LastStatus(), 404);
    EXPECT_FALSE(exists(t / "new.dat"));
    httptest::writeFile(t / "old.dat", "the old file stays");
    for (int mode = 0; mode < 3; ++mode) {
        EXPECT_FALSE(download(o.h, n->url("/missing"), t / "old.dat", mode)) << mode;
        EXPECT_EQ(slurp(t / "old.dat"), "the old file stays") << mode;
    }
    EXPECT_EQ(t.entries(), 1);

    // A 302 leaves only the final body, and the redirect is reported.
    ASSERT_TRUE(download(o.h, n->url("/moved"), t / "moved.dat"));
    EXPECT_TRUE(slurp(t / "moved.dat") == httptest::downloadContent());
    EXPECT_TRUE(o.h.get_WasRedirected());
    // Not following: the 302 is the answer, and the file stays as it was.
    httptest::writeFile(t / "notmoved.dat", "before");
    o.h.put_FollowRedirects(false);
    EXPECT_TRUE(download(o.h, n->url("/moved"), t / "notmoved.dat"));
    EXPECT_EQ(o.h.get_LastStatus(), 302);
    EXPECT_EQ(slurp(t / "notmoved.dat"), "before");
}

TEST(HttpDownload, RangeAnsweredOddly)
{
    nettest::PythonPeer *p = httptest::rangePeer();
    if (!p)
        VM_SKIP(package) << "python peer not available";
    TmpDir t;
    Obj o;
    std::string want = httptest::downloadContent();
    std::string base = "http://127.0.0.1:" + std::to_string(p->port);

    // 200 to a Range request: the whole content replaces the file.
    httptest::writeFile(t / "a.dat", want.substr(0, 5000));
    ASSERT_TRUE(download(o.h, base + "/whole", t / "a.dat", 2));
    EXPECT_TRUE(slurp(t / "a.dat") == want);
    // A 206 at another offset: failure, the file keeps its size and bytes.
    httptest::writeFile(t / "b.dat", want.substr(0, 5000));
    EXPECT_FALSE(download(o.h, base + "/shifted", t / "b.dat", 2));
    EXPECT_TRUE(slurp(t / "b.dat") == want.substr(0, 5000));
    // The matching 206 appends.
    ASSERT_TRUE(download(o.h, base + "/exact", t / "b.dat", 2));
    EXPECT_TRUE(slurp(t / "b.dat") == want);
    // A body that breaks off: the old file is untouched (new download and resume).
    httptest::writeFile(t / "c.dat", "precious");
    EXPECT_FALSE(download(o.h, base + "/short", t / "c.dat"));
    EXPECT_EQ(slurp(t / "c.dat"), "precious");
    EXPECT_FALSE(download(o.h, base + "/short", t / "c.dat", 2));
    EXPECT_EQ(slurp(t / "c.dat"), "precious");
    EXPECT_EQ(t.entries(), 3) << "no temporary files are left";

    // The same rules for ResumeDownloadBd.
    struct Case {
        const char *path;
        bool ok;
        size_t size;
    } cases[] = {{"/whole", true, want.size()}, {"/shifted", false, 5000}, {"/exact", true, want.size()},
                 {"/missing", false, 5000}};
    for (const Case &c : cases) {
        ClsBinData *bd = ClsBinData::createNewCls();
        bd->bytes().append(want.data(), 5000);
        X u(base + c.path);
        EXPECT_EQ(o.h.ResumeDownloadBd(u, *bd, nullptr), c.ok) << c.path;
        EXPECT_EQ(bd->bytes().getSize(), c.size) << c.path;
        if (c.ok) {
            EXPECT_TRUE(std::string((const char *)bd->bytes().getData2(), bd->bytes().getSize()) == want) << c.path;
        }
        bd->decRefCount();
    }
    // After the resumes no range is asked for.
    XString out;
    X logUrl(base + "/whole");
    DataBuffer bytes;
    ASSERT_TRUE(o.h.QuickGet(logUrl, bytes, nullptr));
    X log(base + "/log");
    ASSERT_TRUE(o.h.QuickGetStr(log, out, nullptr));
    std::string lines = out.getUtf8();
    std::string last = lines.substr(lines.rfind("/whole|"));
    EXPECT_EQ(last.substr(0, last.find('\n')), "/whole|-|-");
}

TEST(HttpDownload, CredentialsStayWithTheirOrigin)
{
    nettest::PythonPeer *p = httptest::rangePeer();
    if (!p)
        VM_SKIP(package) << "python peer not available";
    TmpDir t;
    Obj o;
    std::string base = "http://127.0.0.1:" + std::to_string(p->port);
    X token("sekrit-token");
    o.h.put_AuthToken(token);
    ASSERT_TRUE(download(o.h, base + "/away", t / "away.txt"));
    EXPECT_EQ(slurp(t / "away.txt"), "arrived");
    Obj plain;
    XString out;
    X log(base + "/log");
    ASSERT_TRUE(plain.h.QuickGetStr(log, out, nullptr));
    std::string lines = out.getUtf8();
    EXPECT_NE(lines.find("/away|Bearer sekrit-token|"), std::string::npos) << lines;
    EXPECT_NE(lines.find("/seen|-|"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("/seen|Bearer"), std::string::npos) << lines;
}

TEST(HttpDownload, BasicChallengeIsNotAnswered)
{
    nettest::PythonPeer *p = httptest::rangePeer();
    if (!p)
        VM_SKIP(package) << "python peer not available";
    TmpDir t;
    Obj o;
    std::string base = "http://127.0.0.1:" + std::to_string(p->port);
    X login("alice"), password("wonder");
    o.h.put_Login(login);
    o.h.put_Password(password);
    EXPECT_FALSE(download(o.h, base + "/basic", t / "basic.txt"));
    EXPECT_EQ(o.h.get_LastStatus(), 401);
    EXPECT_FALSE(exists(t / "basic.txt"));
    Obj plain;
    XString out;
    X log(base + "/log");
    ASSERT_TRUE(plain.h.QuickGetStr(log, out, nullptr));
    std::string lines = out.getUtf8();
    EXPECT_NE(lines.find("/basic|-|-"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("/basic|Basic"), std::string::npos) << lines;
}

TEST(HttpDownload, HashMatchesCoreutils)
{
    DownloadNginx *n = nginxOrSkip();
    if (!n)
        VM_SKIP(package) << "nginx not available";
    TmpDir t;
    httptest::writeFile(t / "ref.dat", httptest::downloadContent());
    Obj o;
    struct Case {
        const char *alg, *tool;
    } cases[] = {{"sha256", "sha256sum"}, {"md5", "md5sum"}};
    for (const Case &c : cases) {
        std::string ref;
        ASSERT_EQ(testcommon::runTool(std::string(c.tool) + " '" + (t / "ref.dat") + "' | cut -d' ' -f1", nullptr, ref), 0);
        while (!ref.empty() && (ref.back() == '\n' || ref.back() == ' '))
            ref.pop_back();
        std::string b64;
        ASSERT_EQ(testcommon::runTool("echo -n " + ref + " | xxd -r -p | base64", nullptr, b64), 0);
        while (!b64.empty() && b64.back() == '\n')
            b64.pop_back();
        X u(n->url("/bin.dat")), alg(c.alg), hex("hex"), base64("base64");
        XString out;
        ASSERT_TRUE(o.h.DownloadHash(u, alg, hex, out, nullptr)) << c.alg;
        std::string got = out.getUtf8();
        for (char &ch : got)
            ch = (char)tolower((unsigned char)ch);
        EXPECT_EQ(got, ref) << c.alg;
        ASSERT_TRUE(o.h.DownloadHash(u, alg, base64, out, nullptr)) << c.alg;
        EXPECT_EQ(std::string(out.getUtf8()), b64) << c.alg;
    }
    X u(n->url("/bin.dat")), alg("nosuchhash"), hex("hex");
    XString out;
    EXPECT_FALSE(o.h.DownloadHash(u, alg, hex, out, nullptr));
    EXPECT_TRUE(out.isEmpty());
    XString err;
    o.h.get_LastErrorText(err);
    EXPECT_NE(std::string(err.getUtf8()).find("Unknown or unsupported hash algorithm."), std::string::npos);
}

TEST(HttpDownload, InMemoryRequests)
{
    DownloadNginx *n = nginxOrSkip();
    if (!n)
        VM_SKIP(package) << "nginx not available";
    Obj o;
    std::string want = httptest::downloadContent();
    X u(n->url("/bin.dat"));
    ClsBinData *bd = ClsBinData::createNewCls();
    bd->bytes().append("junk", 4);
    ASSERT_TRUE(o.h.DownloadBd(u, *bd, nullptr));
    EXPECT_TRUE(std::string((const char *)bd->bytes().getData2(), bd->bytes().getSize()) == want);
    ASSERT_TRUE(o.h.QuickGetBd(u, *bd, nullptr));
    EXPECT_EQ(bd->bytes().getSize(), want.size());
    bd->decRefCount();

    ClsStringBuilder *sb = ClsStringBuilder::createNewCls();
    X text(n->url("/text.txt")), utf8("utf-8");
    X pre("pre:");
    sb->text().copyFromX(pre);
    ASSERT_TRUE(o.h.DownloadSb(text, utf8, *sb, nullptr));
    EXPECT_EQ(std::string(sb->text().getUtf8()), "pre:" + httptest::downloadText());
    ASSERT_TRUE(o.h.QuickGetSb(text, *sb, nullptr));
    EXPECT_EQ(std::string(sb->text().getUtf8()), httptest::downloadText());
    sb->decRefCount();

    X missing(n->url("/missing"));
    ClsHttpResponse *r = o.h.QuickGetObj(missing, nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->get_StatusCode(), 404);
    EXPECT_EQ(o.h.get_LastStatus(), 404);
    r->decRefCount();
    X head("HEAD");
    r = o.h.QuickRequest(head, u, nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->get_StatusCode(), 200);
    EXPECT_EQ(r->GetResponseDb().getSize(), 0u);
    r->decRefCount();
    DataBuffer bytes;
    EXPECT_FALSE(o.h.QuickGet(missing, bytes, nullptr));
    XString body;
    o.h.get_LastResponseBody(body);
    EXPECT_NE(std::string(body.getUtf8()).find("404"), std::string::npos);
}

// Bodies of tens of MiB into memory, whose block has its pages made present on a thread of
// their own while the bytes come: every byte as nginx sent it, for declared lengths below and
// above the 64 MiB reserved at once (the block then moves once), and for a gzip-coded text
// that nginx sends chunked (no length: the block grows as it fills) and that is inflated.
TEST(HttpDownload, LargeBodiesIntoMemoryKeepEveryByte)
{
    DownloadNginx *n = nginxOrSkip();
    if (!n)
        VM_SKIP(package) << "nginx not available";
    auto pattern = [](size_t size) {
        std::string s(size, '\0');
        for (size_t i = 0; i < size; i++)
            s[i] = (char)((i * 2654435761u) >> 13);
        return s;
    };
    std::string text;
    for (unsigned long long i = 0; text.size() < (48u << 20); i++)
        text += "line " + std::to_string(i) + " of a large text body, " + std::to_string(i * 7919 % 104729) + "\n";
    const struct {
        const char *name;
        std::string content;
        bool gzip;
    } cases[] = {
        {"/large40.bin", pattern((40u << 20) + 3), false},
        {"/large80.bin", pattern((80u << 20) + 777), false},
        {"/large.txt", text, true},
    };
    Obj o;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(testcommon::writeFile(n->dir + "/www" + c.name, c.content));
        X u(n->url(c.name));
        DataBuffer body;
        ASSERT_TRUE(o.h.QuickGet(u, body, nullptr));
        XString header;
        o.h.get_LastResponseHeader(header);
        EXPECT_EQ(std::string(header.getUtf8()).find("Content-Encoding: gzip") != std::string::npos, c.gzip)
            << header.getUtf8();
        ASSERT_EQ(body.getSize(), c.content.size());
        EXPECT_TRUE(memcmp(body.getData2(), c.content.data(), c.content.size()) == 0);
        unlink((n->dir + "/www" + c.name).c_str());
    }
}

TEST(HttpDownload, GetHeadSendsNoRepresentationFields)
{
    nettest::PythonPeer *p = httptest::rangePeer();
    if (!p)
        VM_SKIP(package) << "python peer not available";
    Obj o;
    std::string base = "http://127.0.0.1:" + std::to_string(p->port);
    X ua("Velmora-Test/1.0"), accept("text/html"), acceptName("Accept");
    o.h.put_UserAgent(ua);
    ASSERT_TRUE(o.h.SetRequestHeader(acceptName, accept));
    X u(base + "/head?x=1");
    ClsHttpResponse *r = o.h.GetHead(u, nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->get_StatusCode(), 200);
    EXPECT_EQ(r->get_ContentLength64(), 1234);
    r->decRefCount();
    XString out;
    X log(base + "/log");
    ASSERT_TRUE(o.h.QuickGetStr(log, out, nullptr));
    std::string lines = out.getUtf8();
    EXPECT_NE(lines.find("HEAD /head?x=1|-|-|127.0.0.1:" + std::to_string(p->port)), std::string::npos) << lines;
}
