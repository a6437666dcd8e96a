// Requests with bodies through the full exchange: what python3-httpbin receives for each body
// method and what the response objects give back; the verb rules of redirects; and, against
// a scripted server, 100-continue (interim, 417, an immediate answer, none, an unasked one),
// the early 413 of a large upload, an NTLM-protected POST, a connection dropped after a whole
// request, redirect chains, cut-off and badly coded bodies, the origin rule and Host.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "api/ClsBinData.h"
#include "api/ClsStringBuilder.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "http/ClsHttp.h"
#include "http/ClsHttpRequest.h"
#include "http/ClsHttpResponse.h"
#include "http/FullExchangePeer.h"
#include "http/HttpRequestModel.h"
#include "http/HttpTestUtil.h"
#include "http/HttpbinPeer.h"
#include "http/NginxPeer.h"
#include "json/ClsJsonObject.h"
#include "common/TestSkip.h"

using namespace velmora;

namespace {

// Makes named string arguments for the API calls. The constructors are explicit, so a literal does
// not turn into an X unnoticed. The std::string form passes c_str(), so the text ends at the first
// NUL byte.
struct X : XString {
    explicit X(const char *s) { setFromUtf8(s); }
    explicit X(const std::string &s) { setFromUtf8(s.c_str()); }
};

// Holds the one reference that createNewCls() hands out and gives it up at the end of the scope,
// also when an ASSERT leaves the test early. It must not be copied, since each copy would give up
// the same reference.
struct Obj {
    Obj() : h(*ClsHttp::createNewCls()) {}
    ~Obj() { h.decRefCount(); }
    ClsHttp &h;
};

// Responses are reference counted, so the owner drops its reference instead of deleting. A null
// Resp is how the tests see that a call returned no response object.
struct RespDel {
    void operator()(ClsHttpResponse *r) const
    {
        if (r)
            r->decRefCount();
    }
};
using Resp = std::unique_ptr<ClsHttpResponse, RespDel>;

// Holds the reference to a request object in the same way as Obj, with the same rule against
// copying.
struct ReqObj {
    ReqObj() : r(*ClsHttpRequest::createNewCls()) {}
    ~ReqObj() { r.decRefCount(); }
    ClsHttpRequest &r;
};

// Needs a non-null response, so callers assert on the Resp first. The text is copied out as a
// NUL-terminated string before the local XString goes away.
std::string bodyStr(ClsHttpResponse *r)
{
    XString s;
    r->get_BodyStr(s);
    return s.getUtf8();
}

// A value of httpbin's JSON echo ("" when absent).
std::string jpath(const std::string &json, const char *path)
{
    // Text that does not load as JSON also gives "". An expected "" therefore proves something
    // only next to a non-empty value from the same echo, as in the PFile row, where "data" is
    // checked as well.
    ClsJsonObject *j = ClsJsonObject::createNewCls();
    LogNull log;
    StringBuffer out;
    if (j->load(json.c_str(), (unsigned)json.size(), log))
        j->sbOfPathUtf8(path, out, log);
    j->decRefCount();
    return out.getString();
}

// Uses the library's own digest function, so a matching Content-Md5 shows which bytes were
// digested and that the field was sent; it is no independent check of the digest itself.
std::string md5b64(const std::string &s)
{
    DataBuffer d;
    d.append((const unsigned char *)s.data(), (unsigned)s.size());
    StringBuffer out;
    _vmHttpRequest::digestMd5ToBase64(d, out);
    return out.getString();
}

// The length is passed explicitly, so NUL bytes in the string stay part of the data.
DataBuffer bytesOf(const std::string &s)
{
    DataBuffer d;
    d.append((const unsigned char *)s.data(), (unsigned)s.size());
    return d;
}

// Declares hb and base in the scope of the test, so it has to stand directly in the test body,
// before their first use. The last declaration has no semicolon; the one after the macro call
// completes it.
#define NEED_HTTPBIN()                                                                                                \
    httptest::Httpbin &hb = httptest::httpbin();                                                                      \
    if (!hb.port)                                                                                                     \
        VM_SKIP(package) << "python3-httpbin not available";                                                             \
    const std::string base = "http://127.0.0.1:" + std::to_string(hb.port)

// Declares peer and base, so it cannot share a scope with NEED_HTTPBIN. The peer serves the whole
// test process and keeps its records, which is why each test that reads them uses paths with a tag
// of its own.
#define NEED_PEER()                                                                                                   \
    nettest::PythonPeer *peer = httptest::fullExchangePeer();                                                         \
    if (!peer)                                                                                                        \
        VM_SKIP_AS(::vmtest::peerKind("/usr/bin/python3", false)) << "python3 peer could not start";                                                              \
    const std::string base = "http://127.0.0.1:" + std::to_string(peer->port)

// The peer looks for the tag anywhere in the path, so "x1" finds both /xo/x1 and /host/x1.
// Requests to /events are not recorded, and the lines are joined without a final newline, so a
// test can compare the whole text. A failed fetch is not reported here; it shows as missing lines.
std::string events(ClsHttp &h, const std::string &base, const std::string &tag)
{
    XString out;
    X url(base + "/events/" + tag);
    h.QuickGetStr(url, out, nullptr);
    return out.getUtf8();
}

} // namespace

// What httpbin receives for every body method, and the response object's view of its echo.
TEST(HttpFullExchange, HttpbinBodyTable)
{
    NEED_HTTPBIN();
    std::string dir = httptest::tempDir("vm_full");
    std::string file = dir + "/upload.txt";
    FILE *fp = fopen(file.c_str(), "wb");
    fputs("file body\n", fp);
    fclose(fp);

    // One call and what the echo must say about it. In want the first string is a path into
    // httpbin's JSON, the second the value there, with "" for a field that must be absent.
    struct Row {
        const char *name;
        // Runs the call; answers the echo text, the status and whether the call succeeded.
        std::function<bool(ClsHttp &, std::string &, int &)> run;
        std::vector<std::pair<const char *, std::string>> want;
    };
    // Adapts the methods that return a bool and fill a text. They give no response object, so the
    // status comes from LastStatus. The returned function captures by value because it runs after
    // textCall has returned, when f and path are gone.
    auto textCall = [&](const char *path, std::function<bool(ClsHttp &, XString &, XString &)> f) {
        return [=](ClsHttp &h, std::string &echo, int &status) {
            X url(base + path);
            XString out;
            bool ok = f(h, url, out);
            echo = out.getUtf8();
            status = h.get_LastStatus();
            return ok;
        };
    };
    // Adapts the methods that return a response object. On null it returns before touching echo
    // and status, so the loop below sees an empty echo and status 0. The body is copied out before
    // Resp releases the object.
    auto objCall = [&](std::function<ClsHttpResponse *(ClsHttp &)> f) {
        return [=](ClsHttp &h, std::string &echo, int &status) {
            Resp r(f(h));
            if (!r)
                return false;
            echo = bodyStr(r.get());
            status = r->get_StatusCode();
            return true;
        };
    };
    const std::string bin = "hello binary";
    // The inner lambdas capture by reference, so bin, file and base have to outlive the loop that
    // runs the rows.
    std::vector<Row> rows = {
        {"PostBinary md5",
         textCall("/post",
                  [&](ClsHttp &h, XString &u, XString &out) {
                      DataBuffer b = bytesOf(bin);
                      X ct("application/octet-stream");
                      // The two flags after the content type ask for the MD5 field and for gzip,
                      // in that order, here and in the other body methods.
                      return h.PostBinary(u, b, ct, true, false, out, nullptr);
                  }),
         {{"data", bin}, {"headers.Content-Md5", md5b64(bin)}, {"headers.Content-Type", "application/octet-stream"}}},
        {"PutBinary gzip",
         textCall("/put",
                  [&](ClsHttp &h, XString &u, XString &out) {
                      DataBuffer b = bytesOf(bin);
                      X ct("application/octet-stream");
                      // The body arrives compressed, so the row checks the coding field and not
                      // "data".
                      return h.PutBinary(u, b, ct, false, true, out, nullptr);
                  }),
         {{"headers.Content-Encoding", "gzip"}}},
        {"PutText latin-1",
         textCall("/put",
                  [&](ClsHttp &h, XString &u, XString &out) {
                      // The text is 6 bytes in UTF-8 and 5 in iso-8859-1, where the accented
                      // letter is the single byte E9. Length and MD5 must both describe the
                      // converted bytes.
                      X t("h\xc3\xa9llo"), cs("iso-8859-1"), ct("text/plain");
                      return h.PutText(u, t, cs, ct, true, false, out, nullptr);
                  }),
         {{"headers.Content-Length", "5"}, {"headers.Content-Md5", md5b64("h\xe9llo")}}},
        {"XmlRpc",
         textCall("/post",
                  [&](ClsHttp &h, XString &u, XString &out) {
                      X x("<?xml version=\"1.0\" encoding=\"utf-8\"?><methodCall><methodName>m</methodName></methodCall>");
                      return h.XmlRpc(u, x, out, nullptr);
                  }),
         {{"data", "<?xml version=\"1.0\" encoding=\"utf-8\"?><methodCall><methodName>m</methodName></methodCall>"}}},
        {"PText PATCH", objCall([&](ClsHttp &h) {
             // /anything accepts any verb and echoes it as "method", so the row can check the verb
             // as well as the body.
             X v("PATCH"), u(base + "/anything"), t("patch text"), cs("utf-8"), ct("text/plain");
             return h.PText(v, u, t, cs, ct, false, false, nullptr);
         }),
         {{"method", "PATCH"}, {"data", "patch text"}}},
        {"PBinary DELETE", objCall([&](ClsHttp &h) {
             X v("DELETE"), u(base + "/anything"), ct("application/octet-stream");
             DataBuffer b = bytesOf(bin);
             return h.PBinary(v, u, b, ct, false, false, nullptr);
         }),
         {{"method", "DELETE"}, {"data", bin}}},
        {"PFile PUT ignores md5 and gzip", objCall([&](ClsHttp &h) {
             X v("PUT"), u(base + "/put"), p(file), ct("text/plain");
             // Both flags are set on purpose: the file must arrive unchanged, with neither field
             // added.
             return h.PFile(v, u, p, ct, true, true, nullptr);
         }),
         {{"data", "file body\n"}, {"headers.Content-Md5", ""}, {"headers.Content-Encoding", ""}}},
        {"PostJson", objCall([&](ClsHttp &h) {
             X u(base + "/post"), j("{\"a\":1,\"b\":\"two\"}");
             // The Accept value is the object's default. HttpbinObjectForms removes that default
             // and gets application/json instead.
             return h.PostJson(u, j, nullptr);
         }),
         {{"json.b", "two"}, {"headers.Content-Type", "application/json"}, {"headers.Accept", "*/*"}}},
        {"PostXml", objCall([&](ClsHttp &h) {
             X u(base + "/post"), x("<a>caf\xc3\xa9</a>"), cs("utf-8");
             return h.PostXml(u, x, cs, nullptr);
         }),
         {{"data", "<a>caf\xc3\xa9</a>"}, {"headers.Content-Type", "application/xml"}}},
        {"PostUrlEncoded", objCall([&](ClsHttp &h) {
             ReqObj r;
             // The second value has a space and an ampersand; sent unescaped, the ampersand would
             // end the value after "a b".
             X n1("x"), v1("1"), n2("y"), v2("a b&c");
             r.r.AddParam(n1, v1);
             r.r.AddParam(n2, v2);
             // The q in the URL is expected among the form fields, so the query parameter has to
             // travel in the body with x and y.
             X u(base + "/post?q=7");
             return h.PostUrlEncoded(u, r.r, nullptr);
         }),
         {{"form.x", "1"}, {"form.y", "a b&c"}, {"form.q", "7"}}},
        {"SynchronousRequest multipart", objCall([&](ClsHttp &h) {
             // One plain field, one upload from memory and one from disk. httpbin lists uploads by
             // field name, so the results are files.f and files.up, not the file names.
             ReqObj r;
             r.r.UsePostMultipartForm();
             X path("/post"), n1("s"), v1("a string"), fn("f"), fname("f.txt"), ft("file text"), cs("utf-8");
             r.r.put_Path(path);
             r.r.AddParam(n1, v1);
             r.r.AddStringForUpload(fn, fname, ft, cs);
             X up("up"), upPath(file);
             r.r.AddFileForUpload(up, upPath);
             X d("127.0.0.1");
             // Host, port and the TLS flag are separate arguments here; the path and the body form
             // come from the request object.
             return h.SynchronousRequest(d, hb.port, false, r.r, nullptr);
         }),
         {{"form.s", "a string"}, {"files.f", "file text"}, {"files.up", "file body\n"}}},
    };
    // Each row gets its own Obj, so headers and the last status do not carry over. The checks are
    // EXPECTs: a failing row neither stops the others nor skips the removal of the directory.
    for (Row &r : rows) {
        Obj o;
        std::string echo;
        int status = 0;
        bool ok = r.run(o.h, echo, status);
        EXPECT_TRUE(ok) << r.name;
        EXPECT_EQ(200, status) << r.name;
        for (auto &w : r.want)
            EXPECT_EQ(w.second, jpath(echo, w.first)) << r.name << " " << w.first << "\n" << echo;
    }
    httptest::rmTree(dir);
}

// The 400 rule: the bool methods fail and leave out empty; PText keeps the response object.
TEST(HttpFullExchange, HttpbinStatusGzipCookies)
{
    NEED_HTTPBIN();
    Obj o;
    X u404(base + "/status/404"), t("x"), cs("utf-8"), ct("text/plain");
    XString out;
    EXPECT_FALSE(o.h.PutText(u404, t, cs, ct, false, false, out, nullptr));
    EXPECT_TRUE(out.isEmpty());
    EXPECT_EQ(404, o.h.get_LastStatus());
    X post("POST");
    Resp r(o.h.PText(post, u404, t, cs, ct, false, false, nullptr));
    ASSERT_TRUE(r);
    EXPECT_EQ(404, r->get_StatusCode());

    // A gzip response comes back decoded.
    ReqObj g;
    g.r.UseGet();
    X gp("/gzip");
    g.r.put_Path(gp);
    X d("127.0.0.1");
    Resp gz(o.h.SynchronousRequest(d, hb.port, false, g.r, nullptr));
    ASSERT_TRUE(gz);
    // The body is JSON only after decompression. If it were handed over still compressed, it would
    // not load and jpath would give "".
    EXPECT_EQ("true", jpath(bodyStr(gz.get()), "gzipped"));

    // The cookies of a 302 that is not followed.
    o.h.put_FollowRedirects(false);
    ReqObj c;
    c.r.UseGet();
    // httpbin answers with a redirect to /cookies and sets one cookie for each query parameter, so
    // two are expected.
    X cp("/cookies/set?flavour=oat&k2=v2");
    c.r.put_Path(cp);
    Resp ck(o.h.SynchronousRequest(d, hb.port, false, c.r, nullptr));
    ASSERT_TRUE(ck);
    EXPECT_EQ(302, ck->get_StatusCode());
    // An ASSERT, because the lookups below rely on both cookies being there.
    ASSERT_EQ(2, ck->get_NumCookies());
    XString name, value;
    EXPECT_TRUE(ck->GetCookieName(0, name));
    EXPECT_STREQ("flavour", name.getUtf8());
    // The server set "k2"; asking for "K2" shows that the lookup ignores the case of cookie names.
    X k2("K2");
    EXPECT_TRUE(ck->GetCookieValueByName(k2, value));
    EXPECT_STREQ("v2", value.getUtf8());
    XString loc;
    X locName("location");
    EXPECT_TRUE(ck->GetHeaderField(locName, loc));
    EXPECT_STREQ("/cookies", loc.getUtf8());
}

// The verb that reaches /anything after a POST with a body is redirected.
TEST(HttpFullExchange, RedirectVerbTable)
{
    NEED_HTTPBIN();
    // Among these rows RedirectVerb decides only the 302: "GET" drops the body, "PUT" resends it
    // under the new verb and "" repeats the POST. A 303 turns into a GET without a body under both
    // settings tried, while 301, 307 and 308 repeat the POST with its body.
    struct Row {
        int code;
        const char *redirectVerb;
        const char *method;
        bool bodyKept;
    } rows[] = {
        {301, "GET", "POST", true}, {302, "GET", "GET", false},  {303, "GET", "GET", false},
        {307, "GET", "POST", true}, {308, "GET", "POST", true},  {301, "", "POST", true},
        {302, "", "POST", true},    {303, "", "GET", false},     {307, "", "POST", true},
        {308, "", "POST", true},    {302, "PUT", "PUT", true},
    };
    for (const Row &r : rows) {
        Obj o;
        X rv(r.redirectVerb);
        o.h.put_RedirectVerb(rv);
        // The target is percent-encoded inside the query, so the server redirects to /anything,
        // which echoes the verb and body of the second request.
        X v("POST"), u(base + "/redirect-to?url=%2Fanything&status_code=" + std::to_string(r.code)), t("the body"),
            cs("utf-8"), ct("text/plain");
        Resp resp(o.h.PText(v, u, t, cs, ct, false, false, nullptr));
        ASSERT_TRUE(resp) << r.code << " " << r.redirectVerb;
        EXPECT_EQ(200, resp->get_StatusCode()) << r.code;
        std::string echo = bodyStr(resp.get());
        EXPECT_EQ(r.method, jpath(echo, "method")) << r.code << " " << r.redirectVerb;
        EXPECT_EQ(r.bodyKept ? "the body" : "", jpath(echo, "data")) << r.code << " " << r.redirectVerb;
        XString fin;
        resp->get_FinalRedirectUrl(fin);
        EXPECT_NE(std::string::npos, std::string(fin.getUtf8()).find("/anything"));
    }
    // A HEAD answered with 303 is not followed.
    Obj o;
    ReqObj h;
    h.r.UseHead();
    X p("/redirect-to?url=%2Fanything&status_code=303");
    h.r.put_Path(p);
    X d("127.0.0.1");
    Resp r(o.h.SynchronousRequest(d, hb.port, false, h.r, nullptr));
    ASSERT_TRUE(r);
    EXPECT_EQ(303, r->get_StatusCode());
}

// 9 redirects are followed; the 10th redirect response ends the call as its answer.
TEST(HttpFullExchange, RedirectChains)
{
    NEED_PEER();
    Obj o;
    X v("POST"), ct("text/plain"), cs("utf-8"), t("chain");
    // With an empty redirect verb each 302 repeats the POST with its body, hence the 5 bytes of
    // "chain" still recorded at /r/1 below.
    X rv("");
    o.h.put_RedirectVerb(rv);
    // Requests go to /r/9 down to /r/0: nine redirects, then the 200 with "end".
    X u9(base + "/r/9/chain9");
    Resp r9(o.h.PText(v, u9, t, cs, ct, false, false, nullptr));
    ASSERT_TRUE(r9);
    EXPECT_EQ(200, r9->get_StatusCode());
    EXPECT_EQ("end", bodyStr(r9.get()));
    // Here /r/10 down to /r/1 give ten 302 answers. The tenth, from /r/1, is returned as the
    // result and /r/0 is never requested.
    X u10(base + "/r/10/chain10");
    Resp r10(o.h.PText(v, u10, t, cs, ct, false, false, nullptr));
    ASSERT_TRUE(r10);
    EXPECT_EQ(302, r10->get_StatusCode());
    std::string ev = events(o.h, base, "chain10");
    EXPECT_EQ(std::string::npos, ev.find("/r/0/chain10"));
    EXPECT_NE(std::string::npos, ev.find("POST /r/1/chain10 auth=- len=5"));
}

// "Expect: 100-continue" with each kind of server answer.
TEST(HttpFullExchange, ExpectContinueTable)
{
    NEED_PEER();
    // In the 417 and early rows "after=0" is the real check: the server counts what the client
    // sends after the final answer, and no body byte may follow it. In the nointerim row the
    // server waits for the body without sending a 100, so the client has to stop waiting and send
    // it.
    struct Row {
        const char *path;
        int status;
        const char *body;
        const char *event;  // a line the server recorded
    } rows[] = {
        {"/cont/c1", 200, "len=11", "PUT /cont/c1 auth=- len=11"},
        {"/e417/c2", 417, "", "PUT /e417/c2 after=0"},
        {"/early/c3", 200, "early", "PUT /early/c3 after=0"},
        {"/nointerim/c4", 200, "len=11", "PUT /nointerim/c4 auth=- len=11"},
    };
    for (const Row &r : rows) {
        Obj o;
        // The field is set on the object, not on one request, so every later request of the same
        // object carries it.
        X e("Expect"), ev("100-continue");
        o.h.SetRequestHeader(e, ev);
        o.h.put_ReadTimeout(30);
        X v("PUT"), u(base + r.path), ct("application/octet-stream");
        DataBuffer b = bytesOf("hello world");
        Resp resp(o.h.PBinary(v, u, b, ct, false, false, nullptr));
        ASSERT_TRUE(resp) << r.path;
        EXPECT_EQ(r.status, resp->get_StatusCode()) << r.path;
        EXPECT_EQ(r.body, bodyStr(resp.get())) << r.path;
        // The connection is reusable, or closed when the body was withheld.
        Obj q;
        // A second object without the Expect field fetches the records. Adding 1 to the path skips
        // its leading slash; the rest is still found inside the recorded path.
        std::string evs = events(q.h, base, r.path + 1);
        EXPECT_NE(std::string::npos, evs.find(r.event)) << r.path << "\n" << evs;
    }
    // An interim answer nobody asked for.
    Obj o;
    // No Expect field is sent this time. The client still has to pass over the 100 and take the
    // 200 behind it as the answer.
    X v("POST"), u(base + "/u100/c5"), ct("application/octet-stream");
    DataBuffer b = bytesOf("hello world");
    Resp resp(o.h.PBinary(v, u, b, ct, false, false, nullptr));
    ASSERT_TRUE(resp);
    EXPECT_EQ(200, resp->get_StatusCode());
    EXPECT_EQ("len=11", bodyStr(resp.get()));
}

// A 413 while a 64 MiB upload is going: the call fails, the response object holds the 413.
TEST(HttpFullExchange, EarlyAnswerToLargeUpload)
{
    NEED_PEER();
    Obj o;
    X v("POST"), u(base + "/big413/e1"), ct("application/octet-stream");
    DataBuffer big;
    // 64 chunks of 1 MiB. The peer reads only 2 MiB in all before it closes, so the upload cannot
    // finish and the answer has to be picked up while sending.
    std::string chunk(1 << 20, 'z');
    for (int i = 0; i < 64; ++i)
        big.append((const unsigned char *)chunk.data(), (unsigned)chunk.size());
    Resp resp(o.h.PBinary(v, u, big, ct, false, false, nullptr));
    ASSERT_TRUE(resp);
    EXPECT_EQ(413, resp->get_StatusCode());
    EXPECT_EQ("too big", bodyStr(resp.get()));
    XString out;
    X u2(base + "/big413/e2");
    // The same case through a method with a bool result: there is no object to hold the 413, so
    // the status is left in LastStatus. The path has its own tag, e2.
    EXPECT_FALSE(o.h.PostBinary(u2, big, ct, false, false, out, nullptr));
    EXPECT_EQ(413, o.h.get_LastStatus());
}

// NTLM: three requests, the body in the first and the third, "Content-Length: 0" in the second.
TEST(HttpFullExchange, NtlmProtectedPost)
{
    NEED_PEER();
    Obj o;
    X login("user"), pw("secret");
    o.h.put_Login(login);
    o.h.put_Password(pw);
    o.h.put_NtlmAuth(true);
    X v("POST"), u(base + "/ntlm/ntlmA"), t("ntlm body"), cs("utf-8"), ct("text/plain");
    Resp resp(o.h.PText(v, u, t, cs, ct, false, false, nullptr));
    ASSERT_TRUE(resp);
    EXPECT_EQ(200, resp->get_StatusCode());
    EXPECT_EQ("len=9", bodyStr(resp.get()));
    std::string ev = events(o.h, base, "ntlmA");
    // Comparing the whole text also proves that there was no fourth request. The type 1 message
    // goes out without the 9 body bytes, which is the noBody flag in the "NTLM type 1" row of
    // AuthRoundDecisions.
    EXPECT_EQ("POST /ntlm/ntlmA auth=- len=9\nPOST /ntlm/ntlmA auth=NTLM1 len=0\nPOST /ntlm/ntlmA auth=NTLM3 len=9", ev);
}

// A kept connection closed after a whole request: a POST is not sent again, a PUT is.
TEST(HttpFullExchange, DroppedConnectionRetry)
{
    NEED_PEER();
    for (const char *verb : {"POST", "PUT"}) {
        Obj o;
        X ok(base + "/ok");
        XString out;
        ASSERT_TRUE(o.h.QuickGetStr(ok, out, nullptr));  // leaves a kept connection
        // The peer drops the first request for each path, so a tag made from the verb gives both
        // verbs a dropped first request.
        std::string tag = std::string("d") + verb;
        X v(verb), u(base + "/drop/" + tag), t("once only"), cs("utf-8"), ct("text/plain");
        Resp resp(o.h.PText(v, u, t, cs, ct, false, false, nullptr));
        std::string ev = events(o.h, base, tag);
        // The server may already have acted on the request before the connection closed. Repeating
        // a POST could carry it out twice, while PUT is idempotent and may be repeated. The
        // records show one line for the POST and two for the PUT.
        if (std::string(verb) == "POST") {
            EXPECT_FALSE(resp);
            EXPECT_EQ("POST /drop/dPOST auth=- len=9", ev);
        } else {
            ASSERT_TRUE(resp);
            EXPECT_EQ("again", bodyStr(resp.get()));
            EXPECT_EQ("PUT /drop/dPUT auth=- len=9\nPUT /drop/dPUT auth=- len=9", ev);
        }
    }
}

// A body cut off and a gzip coding that does not decode fail the call; no response object.
TEST(HttpFullExchange, IncompleteResponsesFail)
{
    NEED_PEER();
    // /trunc promises 100 bytes, sends 10 and closes. /badgzip delivers as many bytes as its
    // Content-Length says, so there the transfer succeeds and only the decoding can fail.
    for (const char *path : {"/trunc", "/badgzip"}) {
        Obj o;
        X v("POST"), u(base + path), t("x"), cs("utf-8"), ct("text/plain");
        Resp resp(o.h.PText(v, u, t, cs, ct, false, false, nullptr));
        EXPECT_FALSE(resp) << path;
        XString out;
        DataBuffer b = bytesOf("x");
        // The bool methods have to report the same failure as the null response object above.
        EXPECT_FALSE(o.h.PostBinary(u, b, ct, false, false, out, nullptr)) << path;
    }
}

// A redirect to another port carries none of the object's credentials, which stay set.
TEST(HttpFullExchange, CredentialsStayWithTheOrigin)
{
    NEED_PEER();
    Obj o;
    // A field set by hand counts as a credential too, not only a login and password.
    X an("Authorization"), av("Bearer not-for-others");
    o.h.SetRequestHeader(an, av);
    X v("POST"), u(base + "/xo/x1"), t("x"), cs("utf-8"), ct("text/plain");
    Resp resp(o.h.PText(v, u, t, cs, ct, false, false, nullptr));
    ASSERT_TRUE(resp);
    EXPECT_EQ(200, resp->get_StatusCode());
    // Both listeners write to one list, so a single fetch shows both hops. The 307 repeats the
    // POST with its 1-byte body but with no Authorization field, recorded as "auth=-".
    std::string ev = events(o.h, base, "x1");
    EXPECT_NE(std::string::npos, ev.find("POST /xo/x1 auth=Bearer"));
    EXPECT_NE(std::string::npos, ev.find("POST /host/x1 auth=- len=1")) << ev;
    // Read back after the call: the field is left out of the redirected request only, not removed
    // from the object.
    XString still;
    EXPECT_TRUE(o.h.GetRequestHeader(an, still));
    EXPECT_STREQ("Bearer not-for-others", still.getUtf8());
}

// Host names the port only when it is not the scheme's default; IPv6 literals in brackets.
TEST(HttpFullExchange, HostField)
{
    // The default port depends on the scheme: 443 is named without TLS and left out with it, and
    // 80 the other way round.
    struct Row {
        const char *host;
        int port;
        bool tls;
        const char *want;
    } rows[] = {
        {"example.com", 80, false, "example.com"},   {"example.com", 443, false, "example.com:443"},
        {"example.com", 443, true, "example.com"},   {"example.com", 80, true, "example.com:80"},
        {"example.com", 8080, false, "example.com:8080"}, {"::1", 80, false, "[::1]"},
        {"::1", 8443, true, "[::1]:8443"},
    };
    for (const Row &r : rows) {
        Obj o;
        _vmHttpRequest req;
        LogNull log;
        StringBuffer host(r.host);
        // Builds the header without a connection, so the hosts in the table are never contacted.
        o.h.finalizeRequestHeader(req, host, r.port, r.tls, log);
        EXPECT_STREQ(r.want, req.m_host.getString()) << r.host << " " << r.port << " " << r.tls;
    }
    // Placed after the table so that the rows above run even where the peer is not available and
    // the rest is skipped.
    NEED_PEER();
    Obj o;
    X v("POST"), u(base + "/host/h1"), t("x"), cs("utf-8"), ct("text/plain");
    Resp resp(o.h.PText(v, u, t, cs, ct, false, false, nullptr));
    ASSERT_TRUE(resp);
    // The same rule seen from the server: the peer's port is not 80, so it has to appear in the
    // Host value received.
    EXPECT_EQ("127.0.0.1:" + std::to_string(peer->port), bodyStr(resp.get()));
}

// The domain argument must be a bare host name. A value with a scheme, even in capitals, gives
// null, and the reason is left in LastErrorText. No server is needed.
TEST(HttpFullExchange, SynchronousRequestDomainRule)
{
    Obj o;
    ReqObj r;
    X d("HTTPS://Example");
    EXPECT_EQ(nullptr, o.h.SynchronousRequest(d, 443, true, r.r, nullptr));
    XString err;
    o.h.get_LastErrorText(err);
    EXPECT_NE(std::string::npos, std::string(err.getUtf8()).find("should contain just the domain"));
}

// nginx with client_max_body_size 1m answers a 64 MiB upload with 413.
TEST(HttpFullExchange, NginxRefusesLargeBody)
{
    httptest::Nginx *n = httptest::nginx();
    if (!n)
        VM_SKIP(package) << "nginx not available";
    Obj o;
    X v("POST"), u("http://127.0.0.1:" + std::to_string(n->port) + "/small/up"), ct("application/octet-stream");
    DataBuffer big;
    std::string chunk(1 << 20, 'q');
    for (int i = 0; i < 64; ++i)
        big.append((const unsigned char *)chunk.data(), (unsigned)chunk.size());
    Resp resp(o.h.PBinary(v, u, big, ct, false, false, nullptr));
    ASSERT_TRUE(resp);
    EXPECT_EQ(413, resp->get_StatusCode());
    // A small body passes.
    DataBuffer small = bytesOf("tiny");
    // Sent with the same object after the refused upload, so it also shows that the object stays
    // usable.
    Resp ok(o.h.PBinary(v, u, small, ct, false, false, nullptr));
    ASSERT_TRUE(ok);
    EXPECT_EQ(204, ok->get_StatusCode());
}

// The forms over handle objects, XmlRpcPut, and the Content-Encoding and Accept rules of
// PostJson.
TEST(HttpFullExchange, HttpbinObjectForms)
{
    NEED_HTTPBIN();
    Obj o;
    X put("PUT"), u(base + "/put"), cs("utf-8"), ct("text/plain"), bct("application/octet-stream");
    ClsStringBuilder *sb = ClsStringBuilder::createNewCls();
    X text("from a builder");
    sb->Append(text);
    Resp a(o.h.PTextSb(put, u, *sb, cs, ct, false, false, nullptr));
    // The builder is released before the ASSERT, so a failing check cannot leak it. The binary
    // data and JSON objects below follow the same order.
    sb->decRefCount();
    ASSERT_TRUE(a);
    EXPECT_EQ("from a builder", jpath(bodyStr(a.get()), "data"));

    ClsBinData *bd = ClsBinData::createNewCls();
    bd->AppendBinary2("bd bytes", 8);
    Resp b(o.h.PBinaryBd(put, u, *bd, bct, false, false, nullptr));
    bd->decRefCount();
    ASSERT_TRUE(b);
    EXPECT_EQ("bd bytes", jpath(bodyStr(b.get()), "data"));

    ClsJsonObject *j = ClsJsonObject::createNewCls();
    X jt("{\"k\":\"v\"}"), jct("application/json"), pu(base + "/post");
    j->Load(jt);
    Resp c(o.h.PostJson3(pu, jct, *j, nullptr));
    j->decRefCount();
    ASSERT_TRUE(c);
    std::string echo = bodyStr(c.get());
    EXPECT_EQ("v", jpath(echo, "json.k"));
    // This is the object's default Content-Encoding, which the end of the test removes.
    EXPECT_EQ("identity", jpath(echo, "headers.Content-Encoding"));

    XString out;
    X xml("<?xml version=\"1.0\"?><r/>");
    // u ends in /put, which httpbin answers only for PUT, so success also confirms the verb.
    EXPECT_TRUE(o.h.XmlRpcPut(u, xml, out, nullptr));
    EXPECT_EQ("<?xml version=\"1.0\"?><r/>", jpath(out.getUtf8(), "data"));

    // Without the default Accept field PostJson sends its content type; without
    // Content-Encoding it sends none.
    X acc("Accept"), ce("Content-Encoding");
    // Removing the fields changes the object for all later calls, so this part has to come after
    // the checks that rely on the defaults.
    o.h.RemoveRequestHeader(acc);
    o.h.RemoveRequestHeader(ce);
    X js("{}");
    Resp d(o.h.PostJson(pu, js, nullptr));
    ASSERT_TRUE(d);
    echo = bodyStr(d.get());
    EXPECT_EQ("application/json", jpath(echo, "headers.Accept"));
    // The Accept check just before proves that the echo was readable, so the empty value here does
    // mean an absent field.
    EXPECT_EQ("", jpath(echo, "headers.Content-Encoding"));
}

// LastResponseBody keeps a response text of more than 65536 bytes only with KeepResponseBody.
TEST(HttpFullExchange, LastResponseBodyLimit)
{
    NEED_HTTPBIN();
    // The echo contains the 70000 bytes sent plus the JSON around them, so the response is well
    // over the 65536 limit.
    DataBuffer big = bytesOf(std::string(70000, 'b'));
    X u(base + "/anything"), ct("application/octet-stream");
    for (bool keep : {false, true}) {
        Obj o;
        o.h.put_KeepResponseBody(keep);
        XString out, last;
        // The out text is complete in both passes; the setting affects only the copy kept for
        // LastResponseBody.
        ASSERT_TRUE(o.h.PostBinary(u, big, ct, false, false, out, nullptr));
        EXPECT_GT(out.getSizeUtf8(), 70000u);
        o.h.get_LastResponseBody(last);
        EXPECT_EQ(keep, !last.isEmpty()) << keep;
    }
}

// A bracketed IPv6 literal as the domain of SynchronousRequest.
TEST(HttpFullExchange, SynchronousRequestIpv6)
{
    httptest::Nginx *n = httptest::nginx();
    if (!n)
        VM_SKIP(package) << "nginx not available";
    Obj o;
    ReqObj r;
    r.r.UseGet();
    // The brackets belong to the notation of the argument and not to the address: the response
    // reports its domain as plain ::1.
    X p("/index.html"), d("[::1]");
    r.r.put_Path(p);
    Resp resp(o.h.SynchronousRequest(d, n->port, false, r.r, nullptr));
    ASSERT_TRUE(resp);
    EXPECT_EQ(200, resp->get_StatusCode());
    EXPECT_EQ(n->index, bodyStr(resp.get()));
    XString domain;
    resp->get_Domain(domain);
    EXPECT_STREQ("::1", domain.getUtf8());
}
