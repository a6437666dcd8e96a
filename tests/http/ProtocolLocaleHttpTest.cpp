// HTTP text that must not follow the application's locale, under German and Turkish locales
// set the ways an application sets them, each answer compared with the C locale's: a response
// header looked up by a name of other case, an upper-case chunked response decoded at once,
// request headers found and replaced whatever the case of their names, and a Max-Age cookie
// whose expiry is written in English and that expires when due.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "api/VmString.h"
#include "common/AppLocale.h"
#include "common/TestSkip.h"
#include "http/HttpTestUtil.h"
#include "http/PyPeerPrelude.h"
#include "http/VmHttp.h"
#include "http/VmHttpResponse.h"
#include "net/TlsPeers.h"

using namespace nettest;

namespace {

// "/upper": upper-case field names and values, chunked, the connection kept; "/cookie": a
// cookie for two seconds; "/head": the request's head lines as the body.
const std::string kPeer = httptest::peerScript(R"PY(
UPPER = (b"HTTP/1.1 200 OK\r\nX-FIELD-WITH-I: insist\r\nCONTENT-TYPE: TEXT/PLAIN\r\n"
         b"TRANSFER-ENCODING: CHUNKED\r\n\r\n5\r\nhello\r\n0\r\n\r\n")
COOKIE = b"HTTP/1.1 200 OK\r\nSet-Cookie: probe=1; Max-Age=2; Path=/\r\nContent-Length: 2\r\n\r\nok"

def handle(c):
    buf = b""
    while True:
        _, path, fields, lines, buf = peer_head(c, buf)
        _, buf = peer_body(c, buf, int(fields.get("content-length", "0")))
        if path == "/upper":
            c.sendall(UPPER)
        elif path == "/cookie":
            c.sendall(COOKIE)
        else:
            body = "\n".join(lines[1:]).encode("latin-1")
            c.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(body) + body)

peer_serve(handle, nodelay=True)
)PY");

PythonPeer *localePeer()
{
    static PythonPeer *peer = [] {
        if (!havePython())
            return (PythonPeer *)nullptr;
        PythonPeer *p = new PythonPeer(kPeer);
        if (!p->ready) {
            delete p;
            return (PythonPeer *)nullptr;
        }
        atexit([] { delete localePeer(); });
        return p;
    }();
    return peer;
}

// The request head lines the peer saw whose field name is name (case ignored), lower-cased,
// joined by ';'.
std::string echoedFields(VmHttp &http, const std::string &base, const char *name)
{
    VmString body;
    if (!http.QuickGetStr((base + "/head").c_str(), body))
        return std::string("(failed: ") + http.lastErrorText() + ")";
    std::string text = body.getUtf8(), out, want = std::string(name) + ":";
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        for (char &ch : line)
            if (ch >= 'A' && ch <= 'Z')
                ch = (char)(ch + 32);
        if (line.compare(0, want.size(), want) == 0)
            out += (out.empty() ? "" : ";") + line;
        at = end + 1;
    }
    return out;
}

struct Case {
    std::string name;  // the locale and the way it was set; "C" for the C locale
    const char *locale;
    vmtest::LocaleWay way;
    std::unique_ptr<VmHttp> http;
    std::string cookieDir;  // removed with the case
    ~Case() { httptest::rmTree(cookieDir); }
    Case(std::string n, const char *l, vmtest::LocaleWay w) : name(std::move(n)), locale(l), way(w) {}
    Case(Case &&) = default;
};

// The answers of one client under the locale in force, as one text per probe; the cookie is
// set on the way.
std::vector<std::string> probe(Case &c, const std::string &base)
{
    std::vector<std::string> out;
    VmHttp &http = *c.http;
    std::unique_ptr<VmHttpResponse> r(http.QuickGetObj((base + "/upper").c_str()));
    const char *v = r ? r->headerField("x-field-with-i") : "(no response)";
    out.push_back(std::string("header x-field-with-i=") + (v ? v : "(null)"));
    const char *body = r ? r->bodyStr() : "(no response)";
    out.push_back(std::string("chunked body=") + (body ? body : "(null)"));

    http.SetRequestHeader("X-Insist", "1");
    out.push_back(std::string("HasRequestHeader=") + (http.HasRequestHeader("x-insist") ? "yes" : "no"));
    http.SetRequestHeader("X-INSIST", "2");
    out.push_back("sent=" + echoedFields(http, base, "x-insist"));

    VmString sink;
    http.QuickGetStr((base + "/cookie").c_str(), sink);
    VmString xml;
    http.GetCookieXml("127.0.0.1", xml);
    std::smatch m;
    const std::string x = xml.getUtf8();
    const std::regex expire("expire=\"([^\"]*)\"");
    const std::regex english("(Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-9]{2} "
                             "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{4} "
                             "[0-9]{2}:[0-9]{2}:[0-9]{2} GMT");
    if (std::regex_search(x, m, expire))
        out.push_back(std::string("expiry in English=") + (std::regex_match(m[1].str(), english) ? "yes" : m[1].str()));
    else
        out.push_back("expiry=(none): " + x);
    out.push_back("cookie sent=" + echoedFields(http, base, "cookie"));
    return out;
}

const std::vector<std::string> kExpected = {
    "header x-field-with-i=insist", "chunked body=hello", "HasRequestHeader=yes", "sent=x-insist: 2",
    "expiry in English=yes", "cookie sent=cookie: probe=1",
};

} // namespace

TEST(ProtocolLocaleHttp, AnswersAsInTheCLocaleUnderEveryLocale)
{
    std::string why;
    if (!vmtest::appLocalesReady(why))
        VM_SKIP(package) << why;
    PythonPeer *peer = localePeer();
    if (!peer)
        VM_SKIP_AS(::vmtest::peerKind("/usr/bin/python3", false)) << "python3 peer could not start";
    const std::string base = "http://127.0.0.1:" + std::to_string(peer->port);

    std::vector<Case> cases;
    cases.emplace_back("C", nullptr, vmtest::LocaleWay::setlocaleFromEnv);
    vmtest::forEachAppLocale([&](const char *name, vmtest::LocaleWay way) {
        cases.emplace_back(std::string(name) + " by " + vmtest::localeWayName(way), name, way);
    });
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.cookieDir = httptest::tempDir("locale_cookies");
        c.http.reset(new VmHttp());
        // Long enough that a response left undecoded (waited out to the end) fails the test
        // on its body, not on the time taken.
        c.http->put_ReadTimeout(15);
        c.http->put_CookieDir(c.cookieDir.c_str());
        std::unique_ptr<vmtest::AppLocaleScope> scope;
        if (c.locale) {
            scope.reset(new vmtest::AppLocaleScope(c.locale, c.way));
            ASSERT_TRUE(scope->ok());
        }
        EXPECT_EQ(kExpected, probe(c, base));
    }

    // Every cookie was set for two seconds; past them none is sent any more.
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<vmtest::AppLocaleScope> scope;
        if (c.locale)
            scope.reset(new vmtest::AppLocaleScope(c.locale, c.way));
        EXPECT_EQ("", echoedFields(*c.http, base, "cookie"));
    }
}
