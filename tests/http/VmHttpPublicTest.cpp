// VmHttp as an application sees it: this source includes only the public handle headers
// (and starts its Python peer with plain POSIX calls; a test helper switches the process's
// ANSI code page to windows-1252 for the ANSI case). UTF-8 and ANSI (windows-1252) texts,
// the ring of ten result strings, a copy-constructed handle, callback objects (one refusing
// the first redirect, one overriding nothing, one destroyed while attached), and
// LastMethodSuccess per family of members, MaxResponseSize past 32 bits, and the in-memory
// cookie store shared by requests and GetCookieXml/SetCookieXml.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "api/VmBinData.h"
#include "api/VmByteData.h"
#include "api/VmHttpProgress.h"
#include "api/VmString.h"
#include "api/VmStringBuilder.h"
#include "api/VmTask.h"
#include "http/AnsiCodePageScope.h"
#include "http/VmHttp.h"
#include "http/VmHttpResponse.h"
#include "pkcs/VmCert.h"
#include "common/TestSkip.h"

namespace {

const char *kScript = R"PY(
import sys, http.server, socketserver
class H(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *a): pass
    def send(self, status, body, extra=()):
        self.send_response(status)
        for k, v in extra: self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def do_GET(self):
        if self.path.startswith("/redir"):
            return self.send(302, b"moved", [("Location", "/final")])
        if self.path == "/final":
            return self.send(200, b"final body", [("Content-Type", "text/plain; charset=utf-8")])
        if self.path == "/cafe":
            return self.send(200, "caf\u00e9".encode(), [("Content-Type", "text/plain; charset=utf-8")])
        if self.path == "/utf8-plain":
            return self.send(200, "caf\u00e9".encode(), [("Content-Type", "text/plain")])
        if self.path == "/utf8-json":
            return self.send(200, "\"caf\u00e9\"".encode(), [("Content-Type", "application/json")])
        if self.path == "/utf8-bom":
            return self.send(200, b"\xef\xbb\xbf" + "caf\u00e9".encode(), [("Content-Type", "text/plain")])
        if self.path == "/utf8-bom-latin1":
            return self.send(200, b"\xef\xbb\xbf" + "caf\u00e9".encode(), [("Content-Type", "text/plain; charset=iso-8859-1")])
        if self.path == "/utf8-html":
            return self.send(200, ("<html><head><meta charset=\"utf-8\"></head><body>caf\u00e9</body></html>").encode(),
                             [("Content-Type", "text/html")])
        if self.path == "/latin1-named":
            return self.send(200, b"caf\xe9", [("Content-Type", "text/plain; charset=iso-8859-1")])
        if self.path == "/sized300":
            return self.send(200, b"x" * 300, [("Content-Type", "text/plain")])
        if self.path == "/setcookie":
            return self.send(200, b"set", [("Content-Type", "text/plain"), ("Set-Cookie", "sid=s1; Path=/")])
        if self.path == "/showcookie":
            return self.send(200, (self.headers.get("Cookie") or "-").encode(), [("Content-Type", "text/plain")])
        self.send(404, b"missing", [("Content-Type", "text/plain")])
class S(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True
s = S(("127.0.0.1", 0), H)
print(s.server_address[1], flush=True)
s.serve_forever()
)PY";

// The Python peer, started once per process; its port is read from its first output line.
struct PyPeer {
    pid_t pid = -1;
    int port = 0;
    PyPeer()
    {
        if (access("/usr/bin/python3", X_OK) != 0)
            return;
        int out[2];
        if (pipe(out) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            execl("/usr/bin/python3", "python3", "-c", kScript, (char *)nullptr);
            _exit(127);
        }
        close(out[1]);
        FILE *f = fdopen(out[0], "r");
        if (f && fscanf(f, "%d", &port) != 1)
            port = 0;
        if (f)
            fclose(f);
    }
    ~PyPeer()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    std::string url(const char *path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
};

PyPeer *peer()
{
    static PyPeer *p = [] {
        PyPeer *q = new PyPeer();
        atexit([] { delete peer(); });
        return q;
    }();
    return p->port ? p : nullptr;
}

#define NEED_PY_PEER(p)                                                                                                \
    PyPeer *p = peer();                                                                                                \
    if (!p)                                                                                                            \
    VM_SKIP_AS(::vmtest::peerKind("/usr/bin/python3", false)) << "python3 peer could not start"

struct Refuser : VmHttpProgress {
    int redirects = 0;
    bool HttpRedirect(const char *, const char *) override { return ++redirects == 1; }
};

struct Counter : VmHttpProgress {
    int begins = 0, ends = 0, redirects = 0;
    std::string lastTo;
    void HttpBeginReceive() override { ++begins; }
    void HttpEndReceive(bool) override { ++ends; }
    void HttpRedirect(const char *, const char *to, bool *) override
    {
        ++redirects;
        lastTo = to;
    }
};

} // namespace

TEST(VmHttpPublic, Utf8AndAnsiTexts)
{
    VmHttp http;
    http.put_Utf8(true);
    EXPECT_STREQ(http.urlEncode("caf\xc3\xa9 au lait"), "caf%C3%A9%20au%20lait");
    EXPECT_STREQ(http.urlDecode("caf%C3%A9+au+lait"), "caf\xc3\xa9 au lait");
    {
        httptest::AnsiCodePageScope cp(1252);
        http.put_Utf8(false);
        EXPECT_STREQ(http.urlEncode("caf\xe9"), "caf%C3%A9");
        EXPECT_STREQ(http.urlDecode("caf%C3%A9"), "caf\xe9");
        PyPeer *p = peer();
        if (p) {
            VmString out;
            ASSERT_TRUE(http.QuickGetStr(p->url("/cafe").c_str(), out));
            EXPECT_STREQ(out.getAnsi(), "caf\xe9");
            http.put_Utf8(true);
            EXPECT_STREQ(http.quickGetStr(p->url("/cafe").c_str()), "caf\xc3\xa9");
        }
    }
}

// A body whose Content-Type names no charset is read as windows-1252 (UTF-8 only for JSON, a
// byte-order mark, or an HTML document that declares it); the UTF-8 text is had from the bytes,
// or from DownloadSb with the charset named.
TEST(VmHttpPublic, BodyTextWithoutACharsetIsWindows1252)
{
    NEED_PY_PEER(p);
    const std::string cafe = "caf\xc3\xa9", mojibake = "caf\xc3\x83\xc2\xa9";
    const struct {
        const char *path;
        std::string text;  // QuickGetStr and BodyStr, as UTF-8
    } cases[] = {
        {"/utf8-plain", mojibake},
        {"/cafe", cafe},  // charset=utf-8 named
        {"/latin1-named", cafe},
        {"/utf8-json", "\"" + cafe + "\""},
        {"/utf8-bom", cafe},  // the mark itself is dropped
        {"/utf8-bom-latin1", cafe},
        {"/utf8-html", "<html><head><meta charset=\"utf-8\"></head><body>" + cafe + "</body></html>"},
    };
    VmHttp http;
    http.put_Utf8(true);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        const std::string url = p->url(c.path);
        VmString out;
        ASSERT_TRUE(http.QuickGetStr(url.c_str(), out)) << http.lastErrorText();
        EXPECT_EQ(std::string(out.getUtf8()), c.text);
        VmHttpResponse *r = http.QuickGetObj(url.c_str());
        ASSERT_NE(r, nullptr);
        r->put_Utf8(true);
        EXPECT_EQ(std::string(r->bodyStr()), c.text);
        delete r;
    }
    // The ways to UTF-8 for the body sent as text/plain without a charset.
    const std::string url = p->url("/utf8-plain");
    VmHttpResponse *r = http.QuickGetObj(url.c_str());
    ASSERT_NE(r, nullptr);
    VmBinData body;
    body.put_Utf8(true);
    ASSERT_TRUE(r->GetBodyBd(body));
    EXPECT_EQ(std::string(body.getString("utf-8")), cafe);
    delete r;
    VmBinData bd;
    bd.put_Utf8(true);
    ASSERT_TRUE(http.QuickGetBd(url.c_str(), bd));
    EXPECT_EQ(std::string(bd.getString("utf-8")), cafe);
    VmStringBuilder sb;
    sb.put_Utf8(true);
    ASSERT_TRUE(http.DownloadSb(url.c_str(), "utf-8", sb));
    EXPECT_EQ(std::string(sb.getAsString()), cafe);
}

TEST(VmHttpPublic, RingOfTenResultStrings)
{
    VmHttp http;
    http.put_Utf8(true);
    const char *first = http.urlEncode("first");
    ASSERT_NE(first, nullptr);
    const char *kept[9];
    for (int i = 0; i < 9; ++i)
        kept[i] = http.urlEncode(("n" + std::to_string(i)).c_str());
    EXPECT_STREQ(first, "first") << "ten strings live side by side";
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(std::string(kept[i]), "n" + std::to_string(i));
    const char *eleventh = http.urlEncode("eleventh");
    EXPECT_EQ(eleventh, first) << "the eleventh call reuses the first string";
    EXPECT_STREQ(first, "eleventh");
}

TEST(VmHttpPublic, CopyConstructedHandleHasNoObject)
{
    VmHttp original;
    original.put_ReadTimeout(33);
    VmHttp copy(original);
    EXPECT_EQ(copy.get_ReadTimeout(), 0);
    copy.put_ReadTimeout(5);
    EXPECT_EQ(copy.get_ReadTimeout(), 0);
    EXPECT_FALSE(copy.get_FollowRedirects());
    EXPECT_EQ(copy.quickGetStr("http://127.0.0.1:1/"), nullptr);
    VmString out;
    out.setString("unchanged");
    EXPECT_FALSE(copy.QuickGetStr("http://127.0.0.1:1/", out));
    EXPECT_EQ(copy.QuickGetObj("http://127.0.0.1:1/"), nullptr);
    EXPECT_EQ(copy.GetServerSslCert("127.0.0.1", 1), nullptr);
    copy.get_Accept(out);
    EXPECT_STREQ(out.getString(), "unchanged");
    EXPECT_STREQ(copy.vm_accept(), "");
    // LastMethodSuccess lives in the object: a handle without one reads false.
    EXPECT_FALSE(copy.get_LastMethodSuccess());
    VmTask task;
    EXPECT_FALSE(copy.LoadTaskCaller(task));
    EXPECT_EQ(original.get_ReadTimeout(), 33);
}

TEST(VmHttpPublic, CallbackObjects)
{
    PyPeer *p = peer();
    if (!p)
        VM_SKIP(package) << "python3 not available";
    VmHttp http;
    http.put_Utf8(true);

    // Refusing the first redirect: it is not followed and the 302 is the answer.
    Refuser refuser;
    http.put_EventCallbackObject(&refuser);
    EXPECT_EQ(http.get_EventCallbackObject(), &refuser);
    VmString out;
    http.QuickGetStr(p->url("/redir1").c_str(), out);
    EXPECT_EQ(refuser.redirects, 1);
    EXPECT_EQ(http.get_LastStatus(), 302);
    EXPECT_NE(std::string(out.getString()), "final body");
    // The next one is approved.
    ASSERT_TRUE(http.QuickGetStr(p->url("/redir2").c_str(), out));
    EXPECT_STREQ(out.getString(), "final body");
    EXPECT_EQ(refuser.redirects, 2);

    // An object that overrides nothing: every redirect is followed.
    VmHttpProgress plain;
    http.put_EventCallbackObject(&plain);
    ASSERT_TRUE(http.QuickGetStr(p->url("/redir3").c_str(), out));
    EXPECT_STREQ(out.getString(), "final body");

    // Events reach an overriding object, and the redirect target is absolute.
    Counter counter;
    http.put_EventCallbackObject(&counter);
    ASSERT_TRUE(http.QuickGetStr(p->url("/redir4").c_str(), out));
    EXPECT_EQ(counter.redirects, 1);
    EXPECT_EQ(counter.lastTo, p->url("/final"));
    EXPECT_GE(counter.begins, 2);
    EXPECT_EQ(counter.begins, counter.ends);

    // Destroyed while attached: later calls run without events.
    Counter *gone = new Counter();
    http.put_EventCallbackObject(gone);
    delete gone;
    EXPECT_EQ(http.get_EventCallbackObject(), nullptr);
    ASSERT_TRUE(http.QuickGetStr(p->url("/redir5").c_str(), out));
    EXPECT_STREQ(out.getString(), "final body");
    http.put_EventCallbackObject(nullptr);
    EXPECT_EQ(http.get_EventCallbackObject(), nullptr);
}

TEST(VmHttpPublic, LastMethodSuccessPerFamily)
{
    PyPeer *p = peer();
    if (!p)
        VM_SKIP(package) << "python3 not available";
    VmHttp http;
    http.put_Utf8(true);
    VmString out;
    // Bool methods: their result.
    EXPECT_FALSE(http.QuickGetStr(p->url("/nothing").c_str(), out));
    EXPECT_FALSE(http.get_LastMethodSuccess());
    EXPECT_EQ(http.get_LastStatus(), 404);
    // Procedures: true whatever happens.
    http.SetRequestHeader("X-Test", "1");
    EXPECT_TRUE(http.get_LastMethodSuccess());
    // Getters and HasRequestHeader leave it alone.
    http.put_LastMethodSuccess(false);
    EXPECT_TRUE(http.HasRequestHeader("X-Test"));
    http.get_UserAgent(out);
    EXPECT_EQ(http.get_ReadTimeout() >= 0, true);
    EXPECT_FALSE(http.get_LastMethodSuccess());
    // Object methods: true exactly when a handle is answered; it outlives the VmHttp.
    VmHttpResponse *resp = nullptr;
    {
        VmHttp other;
        other.put_Utf8(true);
        resp = other.QuickGetObj(p->url("/nothing").c_str());
        ASSERT_NE(resp, nullptr);
        EXPECT_TRUE(other.get_LastMethodSuccess());
        EXPECT_TRUE(resp->get_Utf8());
        EXPECT_EQ(other.QuickGetObj("http://"), nullptr);
        EXPECT_FALSE(other.get_LastMethodSuccess());
    }
    EXPECT_EQ(resp->get_StatusCode(), 404);
    delete resp;
    // Bytes and binary data.
    VmByteData bytes;
    ASSERT_TRUE(http.QuickGet(p->url("/final").c_str(), bytes));
    EXPECT_EQ(bytes.getSize(), 10u);
    VmBinData bd;
    ASSERT_TRUE(http.DownloadBd(p->url("/final").c_str(), bd));
    EXPECT_EQ(bd.get_NumBytes(), 10);
    EXPECT_STREQ(http.downloadHash(p->url("/final").c_str(), "md5", "hex"),
                 "6768C625B21953AF2FB03A60C06B363C");
    EXPECT_EQ(http.downloadHash(p->url("/final").c_str(), "no-such-hash", "hex"), nullptr);
}

// The limit is kept whole: 2^32 + 10 lets a 300-byte body through (cut to 32 bits it would be
// 10 and refuse it); one byte under the body size refuses it; 0 is no limit.
TEST(VmHttpPublic, MaxResponseSizePastThirtyTwoBits)
{
    NEED_PY_PEER(p);
    VmHttp http;
    http.put_Utf8(true);
    EXPECT_EQ(0UL, http.get_MaxResponseSize());
    struct {
        unsigned long limit;
        bool ok;
    } rows[] = {{(1UL << 32) + 10, true}, {(1UL << 32) + 300, true}, {299, false}, {300, true}, {0, true}};
    for (auto &r : rows) {
        SCOPED_TRACE(r.limit);
        http.put_MaxResponseSize(r.limit);
        EXPECT_EQ(r.limit, http.get_MaxResponseSize());
        VmString out;
        EXPECT_EQ(r.ok, http.QuickGetStr(p->url("/sized300").c_str(), out));
        if (r.ok) {
            EXPECT_EQ(300u, strlen(out.getUtf8()));
        } else {
            const char *err = http.lastErrorText();
            EXPECT_NE(nullptr, strstr(err ? err : "", "larger than MaxResponseSize")) << err;
        }
    }
}

// CookieDir "memory": the cookie a response set is in GetCookieXml, and a document given to
// SetCookieXml is what the next request sends. Requests take the keyword in any case.
TEST(VmHttpPublic, InMemoryCookiesSharedWithTheXmlMethods)
{
    NEED_PY_PEER(p);
    {
        VmHttp http;
        http.put_Utf8(true);
        http.put_CookieDir("memory");
        VmString out;
        ASSERT_TRUE(http.QuickGetStr(p->url("/setcookie").c_str(), out));
        const char *xml = http.getCookieXml("127.0.0.1");
        ASSERT_NE(nullptr, xml) << http.lastErrorText();
        EXPECT_NE(nullptr, strstr(xml, "sid")) << xml;
        EXPECT_STREQ("sid=s1", http.quickGetStr(p->url("/showcookie").c_str()));
        std::string replaced(xml);
        size_t at = replaced.find(">s1<");
        ASSERT_NE(std::string::npos, at) << replaced;
        replaced.replace(at, 4, ">s2<");
        ASSERT_TRUE(http.SetCookieXml("127.0.0.1", replaced.c_str())) << http.lastErrorText();
        EXPECT_STREQ("sid=s2", http.quickGetStr(p->url("/showcookie").c_str()));
    }
    {
        VmHttp http;
        http.put_Utf8(true);
        http.put_CookieDir("Memory");
        VmString out;
        ASSERT_TRUE(http.QuickGetStr(p->url("/setcookie").c_str(), out));
        EXPECT_STREQ("sid=s1", http.quickGetStr(p->url("/showcookie").c_str()));
    }
}
