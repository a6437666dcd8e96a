// The response object and its public handle without a server: header lookups, charset,
// content length, body text with zero bytes, line endings of SaveBodyText, cookies gathered
// against the domain, Date, UrlEncParamValue, and the handle's checks.
#include <gtest/gtest.h>

#include <string>

#include "api/VmString.h"
#include "common/TestFiles.h"
#include "common/TestTools.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "http/ClsHttpResponse.h"
#include "http/HttpTestUtil.h"
#include "http/VmHttpResponse.h"
#include "system/VelmoraSysTime.h"

using namespace velmora;

namespace {

struct X : XString {
    explicit X(const char *s) { setFromUtf8(s); }
};

struct Resp {
    explicit Resp(const char *header, const std::string &body = "", const char *domain = nullptr)
        : r(*ClsHttpResponse::createNewCls())
    {
        LogNull log;
        r.GetResult().m_responseHeader.setRhFromStr(header, log);
        r.GetResponseDb().append((const unsigned char *)body.data(), (unsigned)body.size());
        if (domain)
            r.put_DomainUtf8(domain);
    }
    ~Resp() { r.decRefCount(); }
    ClsHttpResponse &r;
};

std::string str(XString &x) { return x.getUtf8(); }

} // namespace

TEST(HttpResponseObject, StatusHeaderAndCharset)
{
    Resp a("HTTP/1.1 201 Created Here\r\nContent-Type: text/html; charset=ISO-8859-1\r\nX-A: one\r\nx-a: two\r\n"
           "Content-Length: 5000000000\r\n\r\n");
    EXPECT_EQ(201, a.r.get_StatusCode());
    XString t;
    a.r.get_StatusText(t);
    EXPECT_EQ("Created Here", str(t));
    a.r.get_StatusLine(t);
    EXPECT_EQ("HTTP/1.1 201 Created Here", str(t));
    EXPECT_EQ(5000000000LL, a.r.get_ContentLength64());
    EXPECT_EQ(-1, a.r.get_ContentLength());  // does not fit a signed 32-bit int
    X xa("X-A"), ct("content-type"), cs("charset"), missing("X-None");
    EXPECT_TRUE(a.r.GetHeaderField(xa, t));
    EXPECT_EQ("one", str(t));
    EXPECT_TRUE(a.r.GetHeaderFieldAttr(ct, cs, t));
    EXPECT_EQ("ISO-8859-1", str(t));
    EXPECT_FALSE(a.r.GetHeaderField(missing, t));
    EXPECT_TRUE(t.isEmpty());
    a.r.get_Charset(t);
    EXPECT_EQ("ISO-8859-1", str(t));
    EXPECT_EQ(4, a.r.get_NumHeaderFields());
    EXPECT_TRUE(a.r.GetHeaderName(1, t));
    EXPECT_EQ("X-A", str(t));
    EXPECT_FALSE(a.r.GetHeaderName(9, t));
    a.r.get_Header(t);
    EXPECT_EQ(0u, str(t).find("Content-Type: text/html"));
    EXPECT_EQ("\r\n", str(t).substr(str(t).size() - 2));

    Resp b("HTTP/1.1 200 OK\r\n\r\n");
    b.r.get_Charset(t);
    EXPECT_EQ("us-ascii", str(t));
}

TEST(HttpResponseObject, BodyForms)
{
    std::string bin("a\0b\0c", 5);
    Resp a("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n", bin);
    XString t;
    a.r.get_BodyStr(t);
    EXPECT_EQ("a b c", str(t));
    DataBuffer d;
    a.r.get_Body(d);
    EXPECT_EQ(bin, std::string((const char *)d.getData2(), d.getSize()));

    Resp lf("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n", "one\ntwo\r\nthree\r");
    std::string dir = httptest::tempDir("vm_resp");
    X crlfPath((dir + "/crlf.txt").c_str()), lfPath((dir + "/lf.txt").c_str());
    EXPECT_TRUE(lf.r.SaveBodyText(true, crlfPath));
    EXPECT_TRUE(lf.r.SaveBodyText(false, lfPath));
    EXPECT_EQ("one\r\ntwo\r\nthree\r\n", testcommon::readFile(dir + "/crlf.txt"));
    EXPECT_EQ("one\ntwo\nthree\r", testcommon::readFile(dir + "/lf.txt"));
    X binPath((dir + "/b.bin").c_str());
    EXPECT_TRUE(a.r.SaveBodyBinary(binPath));
    EXPECT_EQ(bin, testcommon::readFile(dir + "/b.bin"));
    X bad("/nonexistent-dir-vm/x.bin");
    EXPECT_FALSE(a.r.SaveBodyBinary(bad));
    lf.r.get_FullMime(t);
    EXPECT_NE(std::string::npos, str(t).find("Content-Type: text/plain\r\n\r\none"));
    httptest::rmTree(dir);
}

TEST(HttpResponseObject, Cookies)
{
    const char *h = "HTTP/1.1 200 OK\r\nSet-Cookie: a=1; Path=/x\r\nSet-Cookie: empty=; Path=/\r\n"
                    "Set-Cookie: d=2; Domain=example.com; Expires=Wed, 09 Jun 2021 10:18:14 GMT\r\n\r\n";
    Resp a(h, "", "www.example.com");
    EXPECT_EQ(3, a.r.get_NumCookies());
    XString t;
    EXPECT_TRUE(a.r.GetCookieName(0, t));
    EXPECT_EQ("a", str(t));
    EXPECT_FALSE(a.r.GetCookieValue(1, t));  // empty value
    X empty("EMPTY");
    EXPECT_TRUE(a.r.GetCookieValueByName(empty, t));
    EXPECT_TRUE(t.isEmpty());
    EXPECT_TRUE(a.r.GetCookieDomain(2, t));
    EXPECT_EQ(".example.com", str(t));
    EXPECT_TRUE(a.r.GetCookieExpiresStr(2, t));
    EXPECT_NE(std::string::npos, str(t).find("2021"));
    VelmoraSysTime when;
    EXPECT_TRUE(a.r.GetCookieExpires(2, when));
    EXPECT_EQ(2021, when.m_year);
    EXPECT_FALSE(a.r.GetCookieName(3, t));

    // Without a domain no cookie is taken.
    Resp b(h);
    EXPECT_EQ(0, b.r.get_NumCookies());
    Resp c("HTTP/1.1 200 OK\r\n\r\n", "", "example.com");
    EXPECT_EQ(0, c.r.get_NumCookies());
    EXPECT_FALSE(c.r.GetCookieName(0, t));
}

TEST(HttpResponseObject, DateAndParams)
{
    Resp a("HTTP/1.1 200 OK\r\nDate: Tue, 15 Nov 1994 08:12:31 GMT\r\n\r\n");
    XString t;
    a.r.get_DateStr(t);
    EXPECT_NE(std::string::npos, str(t).find("15 Nov 1994 08:12:31"));
    Resp none("HTTP/1.1 200 OK\r\n\r\n");
    VelmoraSysTime now;
    none.r.get_Date(now);
    EXPECT_GE(now.m_year, 2024);

    X enc("a=1&b=x%20y&c"), b("b"), c("c"), B("B");
    EXPECT_TRUE(a.r.UrlEncParamValue(enc, b, t));
    EXPECT_EQ("x y", str(t));
    EXPECT_TRUE(a.r.UrlEncParamValue(enc, c, t));
    EXPECT_TRUE(t.isEmpty());
    EXPECT_FALSE(a.r.UrlEncParamValue(enc, B, t));
}

TEST(HttpResponseObject, PublicHandle)
{
    VmHttpResponse h;
    EXPECT_EQ(0, h.get_StatusCode());
    ClsHttpResponse *r = ClsHttpResponse::createNewCls();
    LogNull log;
    r->GetResult().m_responseHeader.setRhFromStr("HTTP/1.1 404 Not Found\r\nX-K: v\r\n\r\n", log);
    r->GetResponseDb().append((const unsigned char *)"gone", 4);
    h.inject(r);
    EXPECT_EQ(404, h.get_StatusCode());
    EXPECT_STREQ("gone", h.bodyStr());
    EXPECT_STREQ("v", h.getHeaderField("X-K"));
    h.put_LastMethodSuccess(true);
    EXPECT_EQ(nullptr, h.getHeaderField("X-None"));
    EXPECT_FALSE(h.get_LastMethodSuccess());
    EXPECT_STREQ("Not Found", h.statusText());
    // A copy holds no object and answers nothing.
    VmHttpResponse copy(h);
    EXPECT_EQ(0, copy.get_StatusCode());
    EXPECT_EQ(nullptr, copy.getHeaderField("X-K"));
}
