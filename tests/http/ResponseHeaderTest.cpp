// The response header parser and the redirect resolution, as tables.
#include <gtest/gtest.h>

#include "foundation/LogBase.h"
#include "http/HttpResponseHeader.h"

using namespace velmora;

namespace {
struct RhRow {
    const char *text;
    bool ok;
    int code;
    const char *statusText;
    int numFields;
    long long contentLength;  // -1: no Content-Length
};

const RhRow kRows[] = {
    {"HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n\r\n", true, 200, "OK", 1, -1},
    {"HTTP/1.1 404 Not Found\r\nContent-Length: 12\r\n\r\n", true, 404, "Not Found", 1, 12},
    {"HTTP/1.0 200 OK\r\ncontent-LENGTH:   0  \r\n\r\n", true, 200, "OK", 1, 0},
    {"HTTP/1.1 200 \r\nX: 1\r\n\r\n", true, 200, "", 1, -1},
    {"HTTP/1.1 200\r\nX: 1\r\n\r\n", false, 0, "", 0, -1},
    {"http/1.1 200 OK\r\n\r\n", false, 0, "", 0, -1},
    {"HTTP/1.1 OK\r\n\r\n", false, 0, "", 0, -1},
    {"HTTP/1.1 200 OK", false, 0, "", 0, -1},
    // Folded and repeated fields.
    {"HTTP/1.1 200 OK\r\nX-Long: a\r\n b\r\n\tc\r\nSet-Cookie: a=1\r\nSet-Cookie: b=2\r\n\r\n", true, 200, "OK", 3, -1},
    // Content-Length: 1*DIGIT within 63 bits; equal repeats are one; anything else fails.
    {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\n", true, 200, "OK", 2, 5},
    {"HTTP/1.1 200 OK\r\nContent-Length: 5, 5\r\n\r\n", true, 200, "OK", 1, 5},
    {"HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775807\r\n\r\n", true, 200, "OK", 1, 9223372036854775807LL},
    {"HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775808\r\n\r\n", false, 0, "", 0, -1},
    {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n", false, 0, "", 0, -1},
    {"HTTP/1.1 200 OK\r\nContent-Length: 12abc\r\n\r\n", false, 0, "", 0, -1},
    {"HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n", false, 0, "", 0, -1},
    {"HTTP/1.1 200 OK\r\nContent-Length: +5\r\n\r\n", false, 0, "", 0, -1},
    {"HTTP/1.1 200 OK\r\nContent-Length: \r\n\r\n", false, 0, "", 0, -1},
    {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n", false, 0, "", 0, -1},
    {"HTTP/1.1 200 OK\r\nContent-Length: 5, 6\r\n\r\n", false, 0, "", 0, -1},
    {"HTTP/1.1 200 OK\r\nContent-Length: 1 2\r\n\r\n", false, 0, "", 0, -1},
};
} // namespace

TEST(HttpResponseHeader, Table)
{
    for (const RhRow &r : kRows) {
        HttpResponseHeader h;
        LogNull log;
        EXPECT_EQ(r.ok, h.setRhFromStr(r.text, log)) << r.text;
        EXPECT_EQ(r.code, h.getStatusCode()) << r.text;
        StringBuffer st;
        h.getStatusText(st);
        EXPECT_STREQ(r.statusText, st.getString()) << r.text;
        EXPECT_EQ(r.numFields, h.get_NumHeaderFields()) << r.text;
        EXPECT_EQ(r.contentLength >= 0, h.hasContentLength()) << r.text;
        EXPECT_EQ(r.contentLength >= 0 ? r.contentLength : 0, h.getContentLength()) << r.text;
    }
}

TEST(HttpResponseHeader, FieldsAndCharset)
{
    HttpResponseHeader h;
    LogNull log;
    ASSERT_TRUE(h.setRhFromStr("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nX-Long: a\r\n b\r\n"
                               "Connection: close \r\n\r\n",
                               log));
    StringBuffer cs, line, v;
    h.getCharset(cs);
    EXPECT_STREQ("utf-8", cs.getString());
    h.getFirstFullLine(line);
    EXPECT_STREQ("HTTP/1.1 200 OK", line.getString());
    EXPECT_TRUE(h.getHeaderFieldUtf8("x-long", v));
    EXPECT_STREQ("a b", v.getString());
    EXPECT_FALSE(h.getHeaderFieldUtf8("Missing", v));
    HttpResult res;
    res.m_responseHeader.copyFrom(h);
    EXPECT_TRUE(res.hasConnectionClose());
    EXPECT_EQ(200, res.m_responseHeader.getStatusCode());
    EXPECT_TRUE(res.m_responseHeader.setRhFromCachedResponseHeader("Content-Length: 3\r\nETag: \"x\"\r\n", log));
    StringBuffer st;
    res.m_responseHeader.getStatusText(st);
    EXPECT_STREQ("200 OK", st.getString());
    EXPECT_EQ(3, res.m_responseHeader.getContentLength());
    EXPECT_FALSE(h.setRhFromStr(nullptr, log));
}

TEST(HttpResponseHeader, ProxyAuthenticate)
{
    struct {
        const char *fields;
        const char *best;
    } rows[] = {
        {"Proxy-Authenticate: Negotiate\r\nProxy-Authenticate: NTLM\r\n", "NTLM"},
        {"Proxy-Authenticate: Basic realm=\"p\"\r\nProxy-Authenticate: NTLM\r\n", "Basic realm=\"p\""},
        {"Proxy-Authenticate: Kerberos\r\nProxy-Authenticate: Basic\r\n", "Basic"},
        {"Proxy-Authenticate: Negotiate\r\nProxy-Authenticate: Digest realm=x\r\n", "Negotiate"},
        {"X: 1\r\n", nullptr},
    };
    for (auto &r : rows) {
        HttpResponseHeader h;
        LogNull log;
        std::string text = std::string("HTTP/1.1 407 Proxy Authentication Required\r\n") + r.fields + "\r\n";
        ASSERT_TRUE(h.setRhFromStr(text.c_str(), log));
        StringBuffer out;
        EXPECT_EQ(r.best != nullptr, h.getBestProxyAuthMethod(out, log)) << r.fields;
        EXPECT_STREQ(r.best ? r.best : "", out.getString()) << r.fields;
    }
}

TEST(HttpResponseHeader, Locations)
{
    struct {
        const char *url;
        const char *location;
        const char *newUrl;  // null: refused
    } rows[] = {
        {"https://h.example/a/b", "//o.example/x", "https://o.example/x"},
        {"http://h.example/a/b", "//o.example/x", "http://o.example/x"},
        {"http://h.example/a/b?q", "/c/d", "http://h.example/c/d"},
        {"http://h.example", "/c", "http://h.example/c"},
        {"http://h.example?x=1", "/c", "http://h.example/c"},
        {"http://h.example/a/b", "c d", "http://h.example/a/c%20d"},
        {"http://h.example/a/b", "https://o.example/", "https://o.example/"},
        {"http://h.example/a/list", "?page=2", "http://h.example/a/list?page=2"},
        {"http://h.example/a/b", "/x#frag", "http://h.example/x#frag"},
        {"http://h.example/a/b", "/PageNotFound.html", nullptr},
        {"http://h.example/a/b", "   ", nullptr},
    };
    for (auto &r : rows) {
        HttpResult res;
        LogNull log;
        std::string text = std::string("HTTP/1.1 302 Found\r\nLocation: ") + r.location + "\r\n\r\n";
        ASSERT_TRUE(res.m_responseHeader.setRhFromStr(text.c_str(), log));
        StringBuffer loc, nu;
        EXPECT_EQ(r.newUrl != nullptr, res.getRedirectUrl(StringBuffer(r.url), loc, nu, log)) << r.location;
        if (r.newUrl) {
            EXPECT_STREQ(r.newUrl, nu.getString()) << r.location;
        }
    }
    HttpResult res;
    LogNull log;
    ASSERT_TRUE(res.m_responseHeader.setRhFromStr("HTTP/1.1 302 Found\r\nX: 1\r\n\r\n", log));
    StringBuffer loc, nu;
    EXPECT_FALSE(res.getRedirectUrl(StringBuffer("http://h/"), loc, nu, log));
    res.m_wasRedirected = true;
    res.m_finalRedirectUrl.append("http://x/");
    res.setLastRequestHeader(StringBuffer("GET / HTTP/1.1"));
    res.clearHttpResult();
    EXPECT_TRUE(res.m_wasRedirected);
    res.clearHttpResultAll();
    EXPECT_FALSE(res.m_wasRedirected);
    EXPECT_EQ(0u, res.m_finalRedirectUrl.getSize());
    StringBuffer last;
    res.getLastRequestHeader(last);
    EXPECT_STREQ("GET / HTTP/1.1", last.getString());
}
