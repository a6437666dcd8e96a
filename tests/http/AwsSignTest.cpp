// AWS request signing against botocore: one table of requests signed by both sides with the
// same fixed clock and keys: Version 4 Authorization headers (sub-resources, listing
// parameters, "delete=", hashed payloads, names with spaces and non-ASCII), Version 4
// presigned URLs (S3SigV4QueryAuth, what generate_presigned_url runs), Version 2 headers
// (HmacV1Auth) and Version 2 query strings (HmacV1QueryAuth). Also the encoder rules and
// the property rules.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "common/TestTools.h"
#include "foundation/LogBase.h"
#include "foundation/VelmoraLog.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "http/ClsHttp.h"
#include "http/HttpAwsS3.h"
#include "http/HttpTestUtil.h"
#include "mime/MimeHeader.h"
#include "net/NetTestUtil.h"
#include "common/TestSkip.h"

using namespace velmora;

namespace {

const time_t kClock = 1798371045; // 2026-12-27 11:30:45 UTC
const char kAkid[] = "AKIDEXAMPLE";
const char kSecret[] = "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY";

// The botocore side: reads one case per line (tab-separated fields), prints "id<TAB>value".
const char kBotoScript[] = R"PY(
import sys, datetime, hashlib, base64, time
from urllib.parse import quote
import botocore.auth as A
from botocore.awsrequest import AWSRequest
from botocore.credentials import Credentials
T = int(sys.argv[1])
class FixedDT(datetime.datetime):
    @classmethod
    def utcnow(cls):
        return datetime.datetime(1970, 1, 1) + datetime.timedelta(seconds=T)
A.datetime.datetime = FixedDT
A.time.time = lambda: T
from email.utils import formatdate
A.formatdate = lambda *a, **k: formatdate(T, usegmt=True)
cred = Credentials(sys.argv[2], sys.argv[3])
def q(s): return quote(s, safe='/~')
def qq(s):
    out = []
    for piece in s.split('&'):
        k, eq, v = piece.partition('=')
        out.append(quote(k, safe='-_.~') + '=' + quote(v, safe='-_.~'))
    return '&'.join(out)
for line in sys.stdin.read().split('\n'):
    if not line: continue
    f = line.split('\t')
    cid, kind = f[0], f[1]
    if kind == 'v4':
        verb, host, path, query, hdrs, body = f[2:8]
        url = 'http://' + host + q(path) + ('?' + qq(query) if query else '')
        r = AWSRequest(method=verb, url=url, data=body.encode())
        for h in filter(None, hdrs.split('|')):
            k, v = h.split(':', 1); r.headers[k] = v
        A.S3SigV4Auth(cred, 's3', 'us-east-1').add_auth(r)
        print(cid + '\t' + r.headers['Authorization'])
    elif kind == 'v4q':
        verb, host, path, expires, service = f[2:7]
        r = AWSRequest(method=verb, url='https://' + host + q(path))
        A.S3SigV4QueryAuth(cred, service, 'us-east-1', expires=int(expires)).add_auth(r)
        sig = [p for p in r.url.split('?', 1)[1].split('&') if p.startswith('X-Amz-Signature=')][0]
        print(cid + '\t' + sig.split('=', 1)[1])
    elif kind == 'v2':
        verb, path, query, hdrs, body, ctype = f[2:8]
        url = 'http://s3.test' + q(path) + ('?' + query if query else '')
        r = AWSRequest(method=verb, url=url, data=body.encode())
        for h in filter(None, hdrs.split('|')):
            k, v = h.split(':', 1); r.headers[k] = v
        if body:
            r.headers['Content-MD5'] = base64.b64encode(hashlib.md5(body.encode()).digest()).decode()
        if ctype: r.headers['Content-Type'] = ctype
        A.HmacV1Auth(cred).add_auth(r)
        print(cid + '\t' + r.headers['Authorization'])
    elif kind == 'v2q':
        path, expires = f[2:4]
        r = AWSRequest(method='GET', url='https://s3.test' + q(path))
        A.HmacV1QueryAuth(cred, expires=int(expires)).add_auth(r)
        sig = [p for p in r.url.split('?', 1)[1].split('&') if p.startswith('Signature=')][0]
        print(cid + '\t' + sig.split('=', 1)[1])
)PY";

struct V4Case {
    const char *id, *verb, *host, *path, *query, *headers, *body;
};
struct V4QCase {
    const char *id, *verb, *bucket, *path;
    int expires;
    const char *service;
};
struct V2Case {
    const char *id, *verb, *path, *query, *headers, *body, *contentType;
};

const V4Case kV4[] = {
    {"listBuckets", "GET", "s3.test:9000", "/", "", "", ""},
    {"listParams", "GET", "bkt.s3.test:9000", "/", "prefix=a/&max-keys=10", "", ""},
    {"acl", "GET", "bkt.s3.test", "/x", "acl", "", ""},
    {"uploads", "POST", "bkt.s3.test", "/big.bin", "uploads", "", ""},
    {"version", "DELETE", "bkt.s3.test", "/x", "versionId=7", "", ""},
    {"delete", "POST", "bkt.s3.test", "/", "delete=", "Content-MD5:XrY7u+Ae7tCTyyK7j1rNww==",
     "<Delete><Object><Key>a</Key></Object></Delete>"},
    {"putBody", "PUT", "bkt.s3.test", "/a b/\xc3\xa9t\xc3\xa9.txt", "", "x-amz-meta-B:two|x-amz-acl:private",
     "hello world"},
    {"sortEncoded", "GET", "bkt.s3.test", "/", "a!=1&a=2&b=\xc3\xa9&A=3", "", ""},
};

const V4QCase kV4Q[] = {
    {"pGetVhost", "GET", "bkt", "a b.txt", 3600, "s3"},
    {"pGetDotted", "GET", "my.Bucket", "/dir/\xc3\xa9.txt", 600, "s3"},
    {"pPutDotted", "PUT", "my.bucket", "up load.bin", 900, "s3"},
};

const V2Case kV2[] = {
    {"v2list", "GET", "/", "", "", "", ""},
    {"v2acl", "GET", "/bkt/x", "acl", "", "", ""},
    {"v2version", "DELETE", "/bkt/x", "versionId=7", "", "", ""},
    {"v2put", "PUT", "/bkt/a b/\xc3\xa9.txt", "", "X-Amz-Meta-B:two|x-amz-acl:public-read", "hello",
     "text/plain"},
    {"v2delete", "POST", "/bkt/", "delete", "", "<Delete/>", "application/xml"},
};

// "id\tvalue" lines of the botocore run of every case in the table.
const std::map<std::string, std::string> &botoResults()
{
    static std::map<std::string, std::string> results;
    static bool ran = false;
    if (ran)
        return results;
    ran = true;
    std::string dir = httptest::tempDir("vm_awssign");
    std::string script = dir + "/boto.py";
    FILE *f = fopen(script.c_str(), "w");
    if (!f)
        return results;
    fputs(kBotoScript, f);
    fclose(f);
    std::string in;
    for (const V4Case &c : kV4)
        in += std::string(c.id) + "\tv4\t" + c.verb + "\t" + c.host + "\t" + c.path + "\t" + c.query + "\t" +
              c.headers + "\t" + c.body + "\n";
    for (const V4QCase &c : kV4Q) {
        std::string b(c.bucket), p(c.path);
        while (!p.empty() && p[0] == '/')
            p.erase(0, 1);
        bool dotted = b.find('.') != std::string::npos;
        std::string lower = b;
        for (char &ch : lower)
            ch = (char)tolower((unsigned char)ch);
        std::string host = dotted ? "s3.test:9000" : lower + ".s3.test:9000";
        std::string path = dotted ? "/" + b + "/" + p : "/" + p;
        in += std::string(c.id) + "\tv4q\t" + c.verb + "\t" + host + "\t" + path + "\t" +
              std::to_string(c.expires) + "\t" + c.service + "\n";
    }
    for (const V2Case &c : kV2)
        in += std::string(c.id) + "\tv2\t" + c.verb + "\t" + c.path + "\t" + c.query + "\t" + c.headers + "\t" +
              c.body + "\t" + c.contentType + "\n";
    in += "v2q\tv2q\t/bkt/a b.txt\t3600\n";
    in += "v2qDotted\tv2q\t/my.bucket/d/\xc3\xa9 x.txt\t60\n";
    std::string out;
    int rc = testcommon::runTool("/usr/bin/python3 " + script + " " + std::to_string((long long)kClock) + " " +
                                     kAkid + " " + kSecret,
                                 in, out);
    httptest::rmTree(dir);
    if (rc != 0)
        return results;
    size_t pos = 0;
    while (pos < out.size()) {
        size_t nl = out.find('\n', pos);
        std::string line = out.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? out.size() : nl + 1;
        size_t tab = line.find('\t');
        if (tab != std::string::npos)
            results[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return results;
}

bool haveBotocore()
{
    std::string out;
    return testcommon::runTool("/usr/bin/python3 -c 'import botocore.auth'", nullptr, out) == 0;
}

void initSigner(_vmAwsS3 &s, LogBase &log)
{
    s.m_accessKeyId.setString(kAkid);
    s.setSecretKey(kSecret, log);
    s.setFixedClock(kClock);
}

void addHeaders(MimeHeader &h, const char *list, LogBase &log)
{
    std::string all(list);
    size_t pos = 0;
    while (pos < all.size()) {
        size_t bar = all.find('|', pos);
        std::string one = all.substr(pos, bar == std::string::npos ? std::string::npos : bar - pos);
        pos = bar == std::string::npos ? all.size() : bar + 1;
        size_t colon = one.find(':');
        if (colon != std::string::npos)
            h.addMimeField(one.substr(0, colon).c_str(), one.substr(colon + 1).c_str(), false, log);
    }
}

std::string queryParam(const std::string &url, const char *name)
{
    std::string key = std::string(name) + "=";
    size_t q = url.find('?');
    size_t pos = q;
    while (pos != std::string::npos) {
        size_t start = pos + 1;
        if (url.compare(start, key.size(), key) == 0) {
            size_t end = url.find('&', start);
            return url.substr(start + key.size(), end == std::string::npos ? std::string::npos : end - start - key.size());
        }
        pos = url.find('&', start);
    }
    return std::string();
}

std::string pctDecode(const std::string &s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            out += (char)std::stoi(s.substr(i + 1, 2), nullptr, 16);
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

ClsHttp *newHttp()
{
    ClsHttp *h = ClsHttp::createNewCls();
    XString v;
    v.setFromUtf8(kAkid);
    h->put_AwsAccessKey(v);
    v.setFromUtf8(kSecret);
    h->put_AwsSecretKey(v);
    v.setFromUtf8("s3.test:9000");
    h->put_AwsEndpoint(v);
    h->m_awsS3.setFixedClock(kClock);
    return h;
}

} // namespace

TEST(AwsSign, Version4HeadersMatchBotocore)
{
    if (!haveBotocore())
        VM_SKIP(package) << "python3-botocore is not installed";
    const auto &boto = botoResults();
    for (const V4Case &c : kV4) {
        SCOPED_TRACE(c.id);
        LogNull log;
        _vmAwsS3 s;
        initSigner(s, log);
        MimeHeader h;
        h.addMimeField("Host", c.host, false, log);
        addHeaders(h, c.headers, log);
        StringBuffer payload, auth;
        std::string body(c.body);
        ASSERT_TRUE(s.awsAuthHeaderV4(c.verb, c.path, c.query, h, (const unsigned char *)body.data(),
                                      (unsigned)body.size(), payload, auth, log));
        ASSERT_TRUE(boto.count(c.id)) << "botocore gave no answer";
        // botocore writes ", " between the three parts; the service takes either.
        std::string expect = boto.at(c.id);
        for (size_t p; (p = expect.find(", ")) != std::string::npos;)
            expect.erase(p + 1, 1);
        EXPECT_EQ(expect, auth.getString());
    }
}

TEST(AwsSign, Version4PresignedUrlsMatchBotocore)
{
    if (!haveBotocore())
        VM_SKIP(package) << "python3-botocore is not installed";
    const auto &boto = botoResults();
    _clsOwner own(newHttp());
    ClsHttp *http = (ClsHttp *)own.m_obj;
    for (const V4QCase &c : kV4Q) {
        SCOPED_TRACE(c.id);
        XString url;
        LogNull log;
        ASSERT_TRUE(http->s3_GenerateUrlV4(c.verb, true, c.bucket, c.path, c.expires, c.service, url, log));
        std::string u = url.getUtf8();
        ASSERT_TRUE(boto.count(c.id));
        EXPECT_EQ(boto.at(c.id), queryParam(u, "X-Amz-Signature")) << u;
        EXPECT_EQ(std::to_string(c.expires), queryParam(u, "X-Amz-Expires"));
    }
    // A dotted bucket is path style, its name kept as given in the path; the host is the
    // endpoint alone.
    XString url;
    LogNull log;
    ASSERT_TRUE(http->s3_GenerateUrlV4("GET", false, "my.Bucket", "a b.txt", 60, "s3", url, log));
    EXPECT_EQ(0u, std::string(url.getUtf8()).find("http://s3.test:9000/my.Bucket/a%20b.txt?X-Amz-Algorithm="));
}

TEST(AwsSign, Version2HeadersMatchBotocore)
{
    if (!haveBotocore())
        VM_SKIP(package) << "python3-botocore is not installed";
    const auto &boto = botoResults();
    StringBuffer date;
    for (const V2Case &c : kV2) {
        SCOPED_TRACE(c.id);
        LogNull log;
        _vmAwsS3 s;
        initSigner(s, log);
        s.rfc822Now(date);
        MimeHeader h;
        addHeaders(h, c.headers, log);
        std::string resource = std::string(c.path) + (*c.query ? std::string("?") + c.query : std::string());
        std::string body(c.body);
        StringBuffer md5, auth;
        ASSERT_TRUE(s.awsAuthHeaderV2(c.verb, h, resource.c_str(), (const unsigned char *)body.data(),
                                      (unsigned)body.size(), nullptr, *c.contentType ? c.contentType : nullptr,
                                      date.getString(), md5, auth, log));
        ASSERT_TRUE(boto.count(c.id));
        EXPECT_EQ(boto.at(c.id), auth.getString());
    }
}

TEST(AwsSign, Version2QueryStringsMatchBotocore)
{
    if (!haveBotocore())
        VM_SKIP(package) << "python3-botocore is not installed";
    const auto &boto = botoResults();
    _clsOwner own(newHttp());
    ClsHttp *http = (ClsHttp *)own.m_obj;
    LogNull log;
    XString url;
    ASSERT_TRUE(http->s3_GenerateUrlV2("bkt", "a b.txt", (long long)kClock + 3600, url, log));
    std::string u = url.getUtf8();
    // The space travels as %20: S3 reads '+' in a path as a plus sign.
    EXPECT_EQ(0u, u.find("https://bkt.s3.test:9000/a%20b.txt?AWSAccessKeyId=AKIDEXAMPLE&Expires=")) << u;
    ASSERT_TRUE(boto.count("v2q"));
    EXPECT_EQ(pctDecode(boto.at("v2q")), pctDecode(queryParam(u, "Signature")));
    ASSERT_TRUE(http->s3_GenerateUrlV2("my.bucket", "d/\xc3\xa9 x.txt", (long long)kClock + 60, url, log));
    u = url.getUtf8();
    EXPECT_EQ(0u, u.find("https://s3.test:9000/my.bucket/d/%C3%A9%20x.txt?")) << u;
    ASSERT_TRUE(boto.count("v2qDotted"));
    EXPECT_EQ(pctDecode(boto.at("v2qDotted")), pctDecode(queryParam(u, "Signature")));

    // Both keys are needed.
    XString empty;
    http->put_AwsSecretKey(empty);
    EXPECT_FALSE(http->s3_GenerateUrlV2("bkt", "a", (long long)kClock, url, log));
}

TEST(AwsSign, EncodersAndCanonicalQuery)
{
    struct {
        const char *in, *out;
    } enc[] = {{"a b/c~d", "a%20b%2Fc~d"}, {"%2f", "%2F"}, {"\xc3\xa9", "%C3%A9"}, {"a+b", "a%2Bb"}, {"%4", "%4"}};
    for (const auto &e : enc) {
        StringBuffer sb;
        _vmAwsS3::uriEncode(e.in, sb);
        EXPECT_STREQ(e.out, sb.getString()) << e.in;
    }
    struct {
        const char *in, *out;
    } qs[] = {{"max-keys=2&acl", "acl=&max-keys=2"},
              {"delete=", "delete="},
              {"a!=1&a=2", "a=2&a%21=1"},
              {"versionId=7", "versionId=7"},
              {"b=1&a=2&a=1", "a=1&a=2&b=1"}};
    for (const auto &q : qs) {
        StringBuffer sb;
        _vmAwsS3::uriEncodeQueryStr(q.in, sb);
        EXPECT_STREQ(q.out, sb.getString()) << q.in;
        LogNull log;
        StringBuffer sb2;
        _vmAwsS3::buildAwsCanonicalQueryParams(q.in, sb2, log);
        EXPECT_STREQ(q.out, sb2.getString()) << q.in;
    }
    LogNull log;
    StringBuffer pre;
    _vmAwsS3::buildAwsCanonicalQueryParams("prefix=a%2Fb&k=%C3%A9", pre, log);
    EXPECT_STREQ("k=%C3%A9&prefix=a%2Fb", pre.getString());
}

TEST(AwsSign, EmptyPayloadHashAndMissingHost)
{
    LogNull log;
    _vmAwsS3 s;
    initSigner(s, log);
    MimeHeader h;
    h.addMimeField("Host", "s3.test", false, log);
    StringBuffer payload, auth;
    ASSERT_TRUE(s.awsAuthHeaderV4("GET", "/", "", h, nullptr, 0, payload, auth, log));
    StringBuffer v;
    h.getMimeFieldUtf8("x-amz-content-sha256", v);
    EXPECT_STREQ("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", v.getString());
    v.clear();
    h.getMimeFieldUtf8("x-amz-date", v);
    EXPECT_STREQ("20261227T113045Z", v.getString());

    VelmoraLog mem;
    MimeHeader noHost;
    StringBuffer p2;
    EXPECT_FALSE(s.awsAuthHeaderV4("GET", "/", "", noHost, nullptr, 0, p2, auth, mem));
    StringBuffer text;
    mem.getText(text);
    EXPECT_TRUE(text.containsSubstring("requires the HOST header to be present"));
}

TEST(AwsSign, Version2AmzHeaderOrder)
{
    LogNull log;
    _vmAwsS3 s;
    MimeHeader h;
    h.addMimeField("X-Amz-Meta-B", " two ", false, log);
    h.addMimeField("x-amz-acl", "private", false, log);
    h.addMimeField("x-amz-date", "Sun, 27 Dec 2026 00:00:00 GMT", false, log);
    StringBuffer amz;
    s.constuctAmzHeaders(h, amz, log);
    EXPECT_STREQ("x-amz-acl:private\nx-amz-meta-b:two\n", amz.getString());
    StringBuffer md5, sts;
    s.buildV2StringToSign("GET", h, nullptr, 0, nullptr, nullptr, "ignored", amz.getString(), "/b/k", md5, sts, log);
    EXPECT_STREQ("GET\n\n\nSun, 27 Dec 2026 00:00:00 GMT\nx-amz-acl:private\nx-amz-meta-b:two\n/b/k", sts.getString());
}

TEST(AwsSign, PropertyRules)
{
    _clsOwner own(ClsHttp::createNewCls());
    ClsHttp *http = (ClsHttp *)own.m_obj;
    for (int v : {0, 1, 2, 3}) {
        http->put_AwsSignatureVersion(v);
        EXPECT_EQ(2, http->get_AwsSignatureVersion());
    }
    for (int v : {4, 5, 100}) {
        http->put_AwsSignatureVersion(v);
        EXPECT_EQ(4, http->get_AwsSignatureVersion());
    }
    XString x, out;
    x.setFromUtf8("??versionId=7");
    http->put_AwsSubResources(x);
    http->get_AwsSubResources(out);
    EXPECT_STREQ("versionId=7", out.getUtf8());
    http->get_AwsRegion(out);
    EXPECT_STREQ("us-east-1", out.getUtf8());
}
