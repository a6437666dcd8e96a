// The HTTP object without a server: the expiry and storing rules of the cache policy (with
// an injected clock), LastModDate, URL variables, header properties, browser identities and
// the authentication-method views.
#include <gtest/gtest.h>

#include <string>

#include "foundation/HashMap.h"
#include "foundation/XString.h"
#include "http/ClsHttp.h"
#include "http/HttpCachePolicy.h"
#include "http/HttpControl.h"
#include "http/HttpResponseHeader.h"
#include "http/HttpTestUtil.h"

using namespace velmora;

namespace {

struct Obj {
    Obj() : h(*ClsHttp::createNewCls()) {}
    ~Obj() { h.decRefCount(); }
    ClsHttp &h;
};

// A UTF-8 text argument.
struct X : XString {
    explicit X(const char *s) { setFromUtf8(s); }
};

std::string header(ClsHttp &h, const char *name)
{
    X n(name);
    XString out;
    h.GetRequestHeader(n, out);
    return out.getUtf8();
}

const double kNow = 45000.5; // a fixed local OLE date (2023-03-15 12:00)
const double kSec = 1.0 / 86400.0;

} // namespace

// Expiry: max-age over Expires, Expires, Last-Modified heuristic, default period (>= 600 s).
TEST(HttpObjCache, ExpiryTable)
{
    HttpControl ctl;
    double lm40;
    // A date 40 days before kNow, as RFC 822 text.
    StringBuffer lmText;
    HttpCachePolicy::oleToRfc822(kNow - 40.0, lmText);
    ASSERT_TRUE(HttpCachePolicy::rfc822ToLocalOle(lmText.getString(), lm40));
    StringBuffer futureText;
    HttpCachePolicy::oleToRfc822(kNow + 2.0, futureText);
    struct Row {
        const char *expires, *cc, *lm;
        int defaultFresh, algorithm;
        double want; // days after kNow
    } rows[] = {
        {"", "max-age=3600", "", 10080, 1, 3600 * kSec},
        {"", "public, max-age=60", "", 10080, 1, 60 * kSec},
        {futureText.getString(), "max-age=3600", "", 10080, 1, 3600 * kSec}, // max-age wins
        {futureText.getString(), "", "", 10080, 1, 2.0},
        {futureText.getString(), "max-age=0", "", 10080, 1, 2.0}, // max-age 0 plays no part
        {"", "", "", 10080, 1, 7.0},
        {"", "", "", 5, 1, 600 * kSec},               // at least 10 minutes
        {"", "", lmText.getString(), 10080, 1, 10.0}, // 25 % of 40 days
        {"", "", lmText.getString(), 10080, 0, 7.0},  // heuristic off
        {"not a date", "max-age=abc", "", 10080, 1, 7.0},
    };
    for (const Row &r : rows) {
        ctl.m_cacheControl.m_defaultFreshPeriod = r.defaultFresh;
        ctl.m_cacheControl.m_freshnessAlgorithm = r.algorithm;
        double got = HttpCachePolicy::expiryAt(ctl, kNow, r.expires, r.cc, r.lm);
        EXPECT_NEAR(got - kNow, r.want, 2 * kSec) << r.expires << " | " << r.cc << " | " << r.lm;
    }
}

TEST(HttpObjCache, StoringRules)
{
    struct Row {
        const char *cc, *pragma, *expires;
        bool store;
    } rows[] = {
        {"", "", "", true},
        {"private", "", "", true},
        {"private, max-age=0", "", "", false},
        {"max-age=0", "", "", false},
        {"s-maxage=0", "", "", false},
        {"no-cache", "", "", false},
        {"no-store", "", "", false},
        {"no-cache, no-store", "", "", false}, // each stops the storing
        {"public, NO-STORE", "", "", false},
        {"no-cache=\"Set-Cookie\"", "", "", false},
        {"max-age=60, must-revalidate", "", "", true},
        {"max-age=00", "", "", true},
        {"", "no-cache", "", false},
        {"", "", "0", false},
        {"", "", "Thu, 01 Dec 1994 16:00:00 GMT", true},
    };
    for (const Row &r : rows) {
        const char *reason = nullptr;
        EXPECT_EQ(HttpCachePolicy::storingAllowed(r.cc, r.pragma, r.expires, &reason), r.store)
            << r.cc << " | " << r.pragma << " | " << r.expires;
    }
    EXPECT_EQ(HttpCachePolicy::directiveSeconds("a, max-age = 77 ,b", "max-age"), 77);
    EXPECT_EQ(HttpCachePolicy::directiveSeconds("max-age=\"15\"", "max-age"), 15);
    EXPECT_EQ(HttpCachePolicy::directiveSeconds("s-maxage=5", "max-age"), -1);
    EXPECT_EQ(HttpCachePolicy::directiveSeconds("max-age=99999999999999", "max-age"), 2147483648LL);
}

// A 304 takes its own freshness fields; the stored ones fill in only what it lacks.
TEST(HttpObjCache, ExpiryAfterNotModified)
{
    HttpControl ctl;
    HttpCachePolicy::setClockForTesting(kNow);
    StringBuffer past;
    HttpCachePolicy::oleToRfc822(kNow - 1.0, past);
    std::string cached = std::string("Expires: ") + past.getString() + "\r\nContent-Type: text/plain\r\n";
    LogNull quiet;
    HttpResponseHeader with, without;
    ASSERT_TRUE(with.setRhFromStr("HTTP/1.1 304 Not Modified\r\nCache-Control: max-age=120\r\n\r\n", quiet));
    ASSERT_TRUE(without.setRhFromStr("HTTP/1.1 304 Not Modified\r\nETag: \"x\"\r\n\r\n", quiet));
    double e = 0;
    HttpCachePolicy::calcExpireAfter304(ctl, with, cached.c_str(), e, quiet);
    EXPECT_NEAR(e - kNow, 120 * kSec, 2 * kSec);
    HttpCachePolicy::calcExpireAfter304(ctl, without, cached.c_str(), e, quiet);
    EXPECT_NEAR(e - kNow, -1.0, 2 * kSec); // only the stored, passed Expires remains
    HttpCachePolicy::setClockForTesting(0.0);
}

TEST(HttpObjCore, LastModDate)
{
    struct Row {
        const char *in, *out;
    } rows[] = {
        {"Tue, 15 Nov 1994 08:12:31 GMT", "1994-11-15"}, {"Sun, 06 nov 1994 08:49:37 GMT", "1994-11-06"},
        {"Mon, 3 Jan 2022 00:00:00 GMT", "2022-01-03"},  {"1994-11-15T08:12:31Z", ""},
        {"Tue, 15 Foo 1994 08:12:31 GMT", ""},           {"", ""},
    };
    for (const Row &r : rows) {
        StringBuffer out;
        ClsHttp::lastModDate(r.in, out);
        EXPECT_STREQ(out.getString(), r.out) << r.in;
    }
}

TEST(HttpObjCore, UrlVariables)
{
    _vmHashMap vars;
    vars.hashInsertString("id", "a b/c");
    vars.hashInsertString("name", "x,y~z");
    struct Row {
        const char *in, *out;
    } rows[] = {
        {"/x/{$id}", "/x/a%20b%2Fc"},   {"/{$unset}/y", "//y"},     {"/x/{$id", "/x/{$id"},
        {"/{x}/{$name}", "/{x}/x,y~z"}, {"/{$q.id}", "/a%20b%2Fc"}, {"{$id}{$id}", "a%20b%2Fca%20b%2Fc"},
    };
    for (const Row &r : rows) {
        StringBuffer t(r.in);
        _clsHttp::substituteVars(vars, t);
        EXPECT_STREQ(t.getString(), r.out) << r.in;
    }
    Obj o;
    X n("id");
    X v("a b/c");
    X url("http://h/x/{$id}");
    EXPECT_TRUE(o.h.SetUrlVar(n, v));
    o.h.substituteUrlVars(url);
    EXPECT_STREQ(url.getUtf8(), "http://h/x/a%20b%2Fc");
    o.h.ClearUrlVars();
    url.setFromUtf8("http://h/x/{$id}");
    o.h.substituteUrlVars(url);
    EXPECT_STREQ(url.getUtf8(), "http://h/x/");
}

TEST(HttpObjCore, RequestHeaders)
{
    Obj o;
    EXPECT_EQ(header(o.h, "Accept"), "*/*");
    X host("Host");
    X hv("example.org");
    o.h.SetRequestHeader(host, hv);
    EXPECT_FALSE(o.h.get_AutoAddHostHeader());
    X lhost("host");
    o.h.RemoveRequestHeader(lhost);
    EXPECT_TRUE(o.h.get_AutoAddHostHeader());
    o.h.SetRequestHeader(host, hv);
    o.h.ClearHeaders();
    EXPECT_TRUE(o.h.get_AutoAddHostHeader());

    X xa("X-A");
    X one("1");
    XString empty;
    o.h.SetRequestHeader(xa, one);
    EXPECT_TRUE(o.h.HasRequestHeader(xa));
    o.h.SetRequestHeader(xa, empty);
    EXPECT_FALSE(o.h.HasRequestHeader(xa));
    X opts("AllowEmptyHeaders");
    o.h.put_UncommonOptions(opts);
    o.h.SetRequestHeader(xa, empty);
    EXPECT_TRUE(o.h.HasRequestHeader(xa));

    X ref("http://ref.example/");
    o.h.putHeaderProperty("Referer", ref);
    X xb("X-B");
    X bv("b");
    o.h.SetRequestHeader(xb, bv);
    o.h.ClearHeaders();
    EXPECT_FALSE(o.h.HasRequestHeader(xb));
    EXPECT_EQ(header(o.h, "Accept"), "*/*");
    EXPECT_EQ(header(o.h, "Referer"), "http://ref.example/");

    X ct("Content-Type");
    X ctv("text/plain");
    o.h.SetRequestHeader(ct, ctv);
    EXPECT_TRUE(o.h.m_ctl.m_explicitContentType);
    X ce("Content-Encoding");
    o.h.RemoveRequestHeader(ce);
    EXPECT_TRUE(o.h.m_ctl.m_contentEncodingRemoved);
}

TEST(HttpObjCore, PropertiesAndIdentities)
{
    Obj o;
    o.h.put_MimicIE(true);
    o.h.put_MimicFireFox(true);
    EXPECT_FALSE(o.h.get_MimicIE());
    EXPECT_TRUE(o.h.get_MimicFireFox());
    XString ua;
    o.h.get_UserAgent(ua);
    EXPECT_STREQ(ua.getUtf8(), _clsHttp::kFirefoxAgent);
    X mine("mine/1");
    o.h.put_UserAgent(mine);
    EXPECT_TRUE(o.h.get_MimicFireFox()); // only the last choice is recorded

    o.h.put_NtlmAuth(true);
    o.h.put_DigestAuth(true);
    EXPECT_FALSE(o.h.get_NtlmAuth());
    o.h.put_BasicAuth(false);
    EXPECT_TRUE(o.h.get_DigestAuth());

    o.h.put_MinFreshPeriod(-5);
    EXPECT_EQ(o.h.get_MinFreshPeriod(), 1);
    int saved = ClsHttp::get_SendBufferSize();
    ClsHttp::put_SendBufferSize(10);
    EXPECT_EQ(ClsHttp::get_SendBufferSize(), 300);
    ClsHttp::put_SendBufferSize(0);
    EXPECT_EQ(ClsHttp::get_SendBufferSize(), 65535);
    ClsHttp::put_SendBufferSize(saved);

    o.h.put_ReadTimeout(30);
    EXPECT_EQ(o.h.m_ctl.m_readTimeoutMs, 30000);
    o.h.m_ctl.m_readTimeoutMs = 1500;
    EXPECT_EQ(o.h.get_ReadTimeout(), 1);
    X rct(" text/html ; charset=utf-8");
    o.h.put_RequiredContentType(rct);
    XString got;
    o.h.get_RequiredContentType(got);
    EXPECT_STREQ(got.getUtf8(), "text/html");
    EXPECT_FALSE(o.h.get_FetchFromCache());
    EXPECT_FALSE(o.h.get_UpdateCache());
}

TEST(HttpObjCore, LoginDomainWarning)
{
    Obj o;
    X login("CORP\\alice");
    o.h.put_Login(login);
    httptest::RecordLog log;
    o.h.addNtlmAuthWarningIfNeeded(log);
    EXPECT_TRUE(log.has("Set http.LoginDomain = \"CORP\"")) << log.lines;
    EXPECT_TRUE(log.has("Set http.Login = \"alice\"")) << log.lines;
}

TEST(HttpObjCore, LongUrlFailsBeforeConnecting)
{
    Obj o;
    o.h.put_MaxUrlLen(2000);
    std::string u = "http://127.0.0.1:9/" + std::string(2001 - 19, 'a');
    ASSERT_EQ(u.size(), 2001u);
    X url(u.c_str());
    XString out;
    EXPECT_FALSE(o.h.QuickGetStr(url, out, nullptr));
    XString err;
    o.h.get_LastErrorText(err);
    EXPECT_NE(std::string(err.getUtf8()).find("URL is longer than the maximum allowed length."), std::string::npos);
}
