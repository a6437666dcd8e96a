// Arguments that become part of a request line, a header line or a multipart part header,
// given CR/LF, against a Python peer that prints every line of each request it receives (head
// and body): the call fails with a reason and no line of the argument's own reaches the peer.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "api/VmString.h"
#include "api/VmTask.h"
#include "http/PyPeerPrelude.h"
#include "http/VmHttp.h"
#include "http/VmHttpRequest.h"
#include "http/VmHttpResponse.h"
#include "json/VmJsonObject.h"
#include "net/TlsPeers.h"
#include "common/TestSkip.h"

namespace {

// Each request as "REQ <method> <path>", its head lines as "L:<line>", its body lines (split
// at CRLF) as "B:<line>"; the answer is 200 "ok".
const std::string kRecordingPeer = httptest::peerScript(R"PY(
def handle(c):
    buf = b""
    while True:
        method, path, fields, lines, buf = peer_head(c, buf)
        n = int(fields.get("content-length", "0") or "0")
        body, buf = peer_body(c, buf, n)
        out = ["REQ %s %s" % (method, path)] + ["L:" + l for l in lines]
        out += ["B:" + l for l in body.decode("latin-1").split("\r\n")]
        print("\n".join(out), flush=True)
        c.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nok")
peer_serve(handle)
)PY");

// The peer, started on first use and kept for the process; null when it did not start.
nettest::PythonPeer *peer()
{
    static std::unique_ptr<nettest::PythonPeer> p = [] {
        std::unique_ptr<nettest::PythonPeer> q(new nettest::PythonPeer(kRecordingPeer));
        if (!q->ready)
            q.reset();
        return q;
    }();
    return p.get();
}

const char *const kCt = "inj\r\nINJECTED x";

bool responseOk(VmHttpResponse *r)
{
    bool ok = r && r->get_StatusCode() == 200;
    delete r;
    return ok;
}

// The failure text of the last task run (the object's LastErrorText stays the caller's).
std::string g_taskError;

// The task's outcome: its bool result, or whether a response object came.
bool taskOk(VmTask *t, bool object)
{
    if (!t)
        return false;
    bool ok = t->Run() && t->Wait(60000);
    g_taskError = t->resultErrorText() ? t->resultErrorText() : "";
    if (ok && object) {
        VmHttpResponse r;
        ok = r.LoadTaskResult(*t) && r.get_StatusCode() == 200;
    } else if (ok) {
        ok = t->GetResultBool();
    }
    delete t;
    return ok;
}

// A POST of a request object to the peer, filled by fill.
bool sendRequest(VmHttp &h, int port, const std::function<void(VmHttpRequest &)> &fill)
{
    VmHttpRequest r;
    r.put_HttpVerb("POST");
    r.put_Path("/r");
    fill(r);
    return responseOk(h.SynchronousRequest("127.0.0.1", port, false, r));
}

struct Case {
    const char *name;
    std::function<bool(VmHttp &, const std::string &url, int port)> call;
};

const Case kCases[] = {
    {"PutText content type",
     [](VmHttp &h, const std::string &u, int) {
         VmString out;
         return h.PutText(u.c_str(), "body", "utf-8", kCt, false, false, out);
     }},
    {"PText content type",
     [](VmHttp &h, const std::string &u, int) {
         return responseOk(h.PText("POST", u.c_str(), "body", "utf-8", kCt, false, false));
     }},
    {"PostJson2 content type",
     [](VmHttp &h, const std::string &u, int) { return responseOk(h.PostJson2(u.c_str(), kCt, "{}")); }},
    {"PostJson3 content type",
     [](VmHttp &h, const std::string &u, int) {
         VmJsonObject j;
         j.Load("{\"a\":1}");
         return responseOk(h.PostJson3(u.c_str(), kCt, j));
     }},
    {"PutTextAsync content type",
     [](VmHttp &h, const std::string &u, int) {
         return taskOk(h.PutTextAsync(u.c_str(), "body", "utf-8", kCt, false, false), false);
     }},
    {"PTextAsync content type",
     [](VmHttp &h, const std::string &u, int) {
         return taskOk(h.PTextAsync("POST", u.c_str(), "body", "utf-8", kCt, false, false), true);
     }},
    {"PostJson2Async content type",
     [](VmHttp &h, const std::string &u, int) { return taskOk(h.PostJson2Async(u.c_str(), kCt, "{}"), true); }},
    {"PostJson3Async content type",
     [](VmHttp &h, const std::string &u, int) {
         VmJsonObject j;
         j.Load("{\"a\":1}");
         return taskOk(h.PostJson3Async(u.c_str(), kCt, j), true);
     }},
    {"SetRequestHeader name, GET",
     [](VmHttp &h, const std::string &u, int) {
         h.SetRequestHeader("X-A\r\nINJECTED", "v");
         VmString out;
         return h.QuickGetStr(u.c_str(), out);
     }},
    {"SetRequestHeader name, POST",
     [](VmHttp &h, const std::string &u, int) {
         h.SetRequestHeader("X-A\r\nINJECTED", "v");
         return responseOk(h.PostJson2(u.c_str(), "application/json", "{}"));
     }},
    {"request object header name",
     [](VmHttp &h, const std::string &, int port) {
         return sendRequest(h, port, [](VmHttpRequest &r) { r.AddHeader("X-B\nINJECTED", "v"); });
     }},
    {"request object content type",
     [](VmHttp &h, const std::string &, int port) {
         return sendRequest(h, port, [](VmHttpRequest &r) {
             r.put_ContentType(kCt);
             r.AddParam("a", "b");
         });
     }},
    {"request object verb",
     [](VmHttp &h, const std::string &, int port) {
         return sendRequest(h, port, [](VmHttpRequest &r) { r.put_HttpVerb("POST /r HTTP/1.1\r\nINJECTED: v\r\nX:"); });
     }},
    {"multipart part content type",
     [](VmHttp &h, const std::string &, int port) {
         return sendRequest(h, port, [](VmHttpRequest &r) {
             r.put_ContentType("multipart/form-data");
             r.AddStringForUpload2("n", "f.txt", "text", "utf-8", "text/plain\r\nINJECTED: c");
         });
     }},
};

} // namespace

TEST(HttpHeaderInjection, LineBreaksInArgumentsAreRefused)
{
    nettest::PythonPeer *p = peer();
    if (!p)
        VM_SKIP_FOR("the python peer could not start");
    const std::string url = "http://127.0.0.1:" + std::to_string(p->port) + "/t";
    // The peer sees an ordinary request.
    {
        VmHttp h;
        VmString out;
        ASSERT_TRUE(h.PutText(url.c_str(), "body", "utf-8", "text/plain", false, false, out)) << h.lastErrorText();
        EXPECT_NE(p->output().find("L:Content-Type: text/plain"), std::string::npos) << p->output();
    }
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        const size_t before = p->output().size();
        VmHttp h;
        h.put_ReadTimeout(10);
        h.put_ConnectTimeout(5);
        g_taskError.clear();
        EXPECT_FALSE(c.call(h, url, p->port));
        const std::string why = std::string(h.lastErrorText()) + g_taskError;
        EXPECT_NE(why.find("CR or LF"), std::string::npos) << why;
        const std::string seen = p->output().substr(before);
        EXPECT_EQ(seen.find("INJECTED"), std::string::npos) << seen;
    }
}
