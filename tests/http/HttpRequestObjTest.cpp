// The request object through its public handle: property and editing rules, the request as
// text and as a file (goldens), the MWS signature against an independent Python hmac
// computation, and the XML form (round trip; text that does not parse fails).
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "api/VmBinData.h"
#include "api/VmByteData.h"
#include "api/VmString.h"
#include "api/VmStringBuilder.h"
#include "common/TestTools.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "http/ClsHttpRequest.h"
#include "http/CookieMgr.h"
#include "http/HttpControl.h"
#include "http/HttpCookie.h"
#include "http/VmHttpRequest.h"
#include "common/TestSkip.h"

namespace {

// Drives the HTTP request object through its setters, getters and rendered forms, with no network
// traffic. The tests build a request, change it, and compare getters or the text from
// generateRequestText() with expected strings; GenerateRequestFile() is checked by reading the
// file back. Input and output files go into one directory that tmpDir() makes on first use.
// Getters can return null for something absent, so results pass through str(), which turns null
// into an empty string; where null itself matters the test compares with nullptr.
std::string str(const char *s) { return s ? s : ""; }

struct Req : VmHttpRequest {
    // The literals in these tests are UTF-8, so the const char * arguments and results have to be
    // taken as UTF-8.
    Req() { put_Utf8(true); }
};

// A private temporary directory, removed at exit.
const std::string &tmpDir()
{
    static std::string dir = [] {
        char t[] = "/tmp/httpreqobj.XXXXXX";
        std::string d = mkdtemp(t) ? t : "/tmp";
        // The atexit handler can capture nothing, so the path is kept in a static of its own. It
        // is constructed before the handler is registered and therefore destroyed after the
        // handler has run.
        static std::string keep = d;
        atexit([] { std::string out; testcommon::runTool("rm -rf " + testcommon::shellQuote(keep), nullptr, out); });
        return d;
    }();
    return dir;
}

std::string writeFile(const char *name, const std::string &content)
{
    std::string p = tmpDir() + "/" + name;
    // The unnamed stream is closed at the end of this statement, so the content is in the file
    // before the path is returned. Binary mode keeps zero bytes and line ends as given.
    std::ofstream(p, std::ios::binary) << content;
    return p;
}

std::string readFile(const std::string &p)
{
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

} // namespace

// ---------------------------------------------------------------- properties and editing

TEST(HttpRequestObj, VerbAndPathRules)
{
    // Surrounding whitespace is cut and the letter case kept; what is then empty reads as GET.
    struct Case {
        const char *verb, *verbRead;
    } verbs[] = {{"", "GET"}, {"  post ", "post"}, {"PROPFIND", "PROPFIND"}, {"\t\r\n", "GET"}};
    for (const Case &c : verbs) {
        Req r;
        r.put_HttpVerb(c.verb);
        EXPECT_EQ(str(r.httpVerb()), c.verbRead) << c.verb;
    }
    // A leading slash is added when missing. Backslashes become slashes in \dir\file.txt, which
    // starts with one, but stay in /dir\file, which already starts with a slash. A query stays
    // part of the path.
    struct PathCase {
        const char *path, *read;
    } paths[] = {{"", "/"},
                 {"  ", "/"},
                 {"a/b", "/a/b"},
                 {"\\dir\\file.txt", "/dir/file.txt"},
                 {"/dir\\file", "/dir\\file"},
                 {" /x?y=1 ", "/x?y=1"}};
    for (const PathCase &c : paths) {
        Req r;
        r.put_Path(c.path);
        EXPECT_EQ(str(r.path()), c.read) << c.path;
    }
    Req r;
    EXPECT_EQ(str(r.httpVersion()), "1.1");
    EXPECT_EQ(str(r.path()), "/");
    EXPECT_EQ(str(r.httpVerb()), "GET");
    EXPECT_FALSE(r.get_SendCharset());
    EXPECT_EQ(r.get_NumHeaderFields(), 0);
    EXPECT_EQ(r.get_NumParams(), 0);
}

TEST(HttpRequestObj, ContentTypeAndHeaderFields)
{
    Req r;
    r.put_ContentType(" text/plain; charset=utf-8 ");
    // contentType() gives the bare type, while the header lookup gives the value with its charset
    // and without the outer spaces.
    EXPECT_EQ(str(r.contentType()), "text/plain");
    EXPECT_EQ(str(r.getHeaderField("content-type")), "text/plain; charset=utf-8");

    // Host and Content-Type live in their own fields; Content-Length is never stored.
    r.AddHeader("Content-Length", "99");
    r.AddHeader("Host", "example.org:8080");
    EXPECT_EQ(r.get_NumHeaderFields(), 0);
    EXPECT_EQ(str(r.getHeaderField("HOST")), "example.org:8080");
    EXPECT_FALSE(r.GetHeaderField("Content-Length", *std::make_unique<VmString>()));

    r.AddHeader("X-One", "1");
    // Names match without regard to case, so this overwrites the first value instead of adding a
    // field.
    r.AddHeader("x-one", "2");
    EXPECT_EQ(r.get_NumHeaderFields(), 1);
    EXPECT_EQ(str(r.getHeaderField("X-ONE")), "2");
    r.AddHeader("X-Empty", "");
    EXPECT_EQ(r.get_NumHeaderFields(), 2);
    EXPECT_EQ(str(r.getHeaderName(1)), "X-Empty");
    EXPECT_EQ(str(r.getHeaderValue(0)), "2");
    EXPECT_EQ(r.getHeaderValue(5), nullptr);

    // RemoveHeader of Host or Content-Type touches only the header list.
    EXPECT_TRUE(r.RemoveHeader("Host"));
    EXPECT_TRUE(r.RemoveHeader("content-type"));
    EXPECT_EQ(str(r.getHeaderField("Host")), "example.org:8080");
    EXPECT_EQ(str(r.contentType()), "text/plain");
    EXPECT_TRUE(r.RemoveHeader("X-ONE"));
    EXPECT_EQ(r.get_NumHeaderFields(), 1);

    // Firefox fields twice: six fields, an earlier User-Agent overwritten in its place.
    Req f;
    f.AddHeader("User-Agent", "mine");
    f.AddFirefoxFields();
    f.AddFirefoxFields();
    // The six include User-Agent. Since a field replaces one of the same name, the second call
    // adds nothing.
    EXPECT_EQ(f.get_NumHeaderFields(), 6);
    EXPECT_EQ(str(f.getHeaderName(0)), "User-Agent");
    EXPECT_EQ(str(f.getHeaderValue(0)).find("Firefox/68.0") != std::string::npos, true);
    EXPECT_EQ(str(f.getHeaderField("Upgrade-Insecure-Requests")), "1");
}

TEST(HttpRequestObj, PresetsKeepTheirOwnContentType)
{
    Req r;
    r.UsePost();
    EXPECT_EQ(str(r.httpVerb()), "POST");
    EXPECT_EQ(str(r.contentType()), "application/x-www-form-urlencoded");
    r.UseGet();
    EXPECT_EQ(str(r.httpVerb()), "GET");
    EXPECT_EQ(str(r.contentType()), "application/x-www-form-urlencoded");
    // A GET with no body and no explicit type: no Content-Type line.
    std::string text = str(r.generateRequestText());
    // DOMAIN is printed as long as no Host has been set.
    EXPECT_EQ(text, "GET / HTTP/1.1\r\nHost: DOMAIN\r\n\r\n");

    struct Preset {
        // A pointer to member function lets one loop call the presets in turn; each gets a fresh
        // object so that no type carries over from the one before.
        void (VmHttpRequest::*fn)();
        const char *verb, *type;
    } presets[] = {{&VmHttpRequest::UsePostMultipartForm, "POST", "multipart/form-data"},
                   {&VmHttpRequest::UseUpload, "POST", "multipart/form-data"},
                   {&VmHttpRequest::UseUploadPut, "PUT", "multipart/form-data"},
                   {&VmHttpRequest::UsePut, "PUT", ""},
                   {&VmHttpRequest::UseHead, "HEAD", ""},
                   {&VmHttpRequest::UseDelete, "DELETE", ""}};
    for (const Preset &p : presets) {
        Req q;
        (q.*p.fn)();
        EXPECT_EQ(str(q.httpVerb()), p.verb);
        EXPECT_EQ(str(q.contentType()), p.type);
    }
    // Header fields named Content-Type from EntireHeader go with UseGet.
    Req e;
    e.put_EntireHeader("Content-Type: text/xml\r\nX-A: 1\r\n");
    // EntireHeader puts Content-Type into the header list, unlike put_ContentType, which leaves
    // the list alone. So the count is 2 here and falls to 1 after UseGet.
    EXPECT_EQ(e.get_NumHeaderFields(), 2);
    e.UseGet();
    EXPECT_EQ(e.get_NumHeaderFields(), 1);
    // EntireHeader replaces every field; its getter shows the fields without Host.
    e.put_EntireHeader("X-B: 2\r\nX-C: 3\r\n");
    EXPECT_EQ(e.get_NumHeaderFields(), 2);
    EXPECT_EQ(str(e.getHeaderField("X-A")), "");
    e.AddHeader("Host", "h.example");
    EXPECT_EQ(str(e.entireHeader()), "X-B: 2\r\nX-C: 3\r\n");
}

TEST(HttpRequestObj, CookiesFromACookieDirectory)
{
    using namespace velmora;
    const std::string dir = tmpDir() + "/cookies";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    HttpControl ctl;
    LogNull log;
    const char *set[] = {"sid=abc; Path=/", "lang=en; Path=/docs", "tok=s3cret; Secure; Path=/"};
    for (const char *v : set) {
        _vmCookie c;
        ASSERT_TRUE(c.loadFromFieldValue(v, 0, log));
        ASSERT_TRUE(c.checkAgainstHost("www.example.com", "/", log));
        ASSERT_TRUE(CookieMgr::SaveCookie(dir.c_str(), &ctl.m_inMemoryCookies, "www.example.com", c, log, nullptr));
    }
    ClsHttpRequest *r = ClsHttpRequest::createNewCls();
    ASSERT_TRUE(r);
    // Secure cookies are included; the path picks the matching ones.
    EXPECT_TRUE(r->AddCookies(dir.c_str(), " WWW.Example.com ", "/docs/a"));
    XString name, value;
    name.setFromUtf8("Cookie");
    EXPECT_TRUE(r->GetHeaderField(name, value));
    std::string v = value.getUtf8();
    EXPECT_NE(v.find("sid=abc"), std::string::npos) << v;
    EXPECT_NE(v.find("lang=en"), std::string::npos) << v;
    EXPECT_NE(v.find("tok=s3cret"), std::string::npos) << v;
    // The second call replaces the Cookie field. lang is limited to /docs and so is missing for
    // the path /.
    EXPECT_TRUE(r->AddCookies(dir.c_str(), "www.example.com", "/"));
    r->GetHeaderField(name, value);
    EXPECT_EQ(std::string(value.getUtf8()).find("lang=en"), std::string::npos);
    // No directory, or no jar for the domain: false.
    EXPECT_FALSE(r->AddCookies(nullptr, "www.example.com", "/"));
    EXPECT_FALSE(r->AddCookies(dir.c_str(), "other.example", "/"));
    r->deleteSelf();
}

TEST(HttpRequestObj, ParameterList)
{
    Req r;
    // Whitespace is removed inside the name as well as around it, so both entries are called ab.
    r.AddParam(" a b\t", "1");
    r.AddParam("ab", "2");
    EXPECT_EQ(r.get_NumParams(), 2);
    EXPECT_EQ(str(r.getParamName(0)), "ab");
    // Lookup ignores case and returns the first of several equal names.
    EXPECT_EQ(str(r.getParam("AB")), "1");
    r.RemoveParam("AB");  // case-sensitive: nothing removed
    EXPECT_EQ(r.get_NumParams(), 2);
    // One call removes one entry: the first ab goes and the one with value 2 stays.
    r.RemoveParam("ab");
    EXPECT_EQ(r.get_NumParams(), 1);
    EXPECT_EQ(str(r.getParamValue(0)), "2");
    EXPECT_EQ(r.getParamValue(3), nullptr);

    r.AddParam("q", "x y&z=\xC3\xA9");
    EXPECT_EQ(str(r.getUrlEncodedParams()), "ab=2&q=x%20y%26z%3D%C3%A9");
    r.RemoveAllParams();
    EXPECT_EQ(str(r.getUrlEncodedParams()), "");

    // Upload items share the list.
    std::string path = writeFile("up.txt", "file body");
    EXPECT_TRUE(r.AddFileForUpload("f", path.c_str()));
    EXPECT_EQ(r.get_NumParams(), 1);
    // The value of a file item is read from the file when asked for; a missing file is therefore
    // accepted when added and shows up as null when read.
    EXPECT_EQ(str(r.getParamValue(0)), "file body");
    EXPECT_TRUE(r.AddFileForUpload("missing", (tmpDir() + "/none").c_str()));  // accepted now
    EXPECT_EQ(r.getParamValue(1), nullptr);
    r.RemoveAllParams();
    EXPECT_EQ(r.get_NumParams(), 0);

    EXPECT_FALSE(r.AddSubHeader(0, "X-Part", "1"));
    EXPECT_NE(str(r.lastErrorText()).find("No HTTP request part at the specified index."), std::string::npos);
    EXPECT_FALSE(r.AddSubHeader(1001, "X-Part", "1"));
    EXPECT_FALSE(r.AddSubHeader(-1, "X-Part", "1"));

    // SetFromUrl takes path and query, decoded; host and scheme are not kept.
    r.SetFromUrl("https://user@h.example:8443/p/a%20b?x=1&y=%41%2B&flag&z=", true);
    EXPECT_EQ(str(r.path()), "/p/a%20b");
    EXPECT_EQ(r.get_NumParams(), 4);
    EXPECT_EQ(str(r.getParam("y")), "A+");
    EXPECT_EQ(str(r.getParamName(2)), "flag");
    EXPECT_EQ(str(r.getHeaderField("Host")), "");
}

TEST(HttpRequestObj, StreamChunkLimits)
{
    // Offset and length are passed as text. 4294967295 is the largest length taken and 4294967296
    // the first refused; zero length is accepted, and spaces around a number are ignored. The file
    // is not needed at this point, so its name does not matter.
    struct Case {
        const char *offset, *length;
        bool ok;
    } cases[] = {{"0", "4294967295", true}, {"10", "0", true},           {"0", "4294967296", false},
                 {"0", "-1", false},        {"x", "1", false},           {"0", "99999999999999999999", false},
                 {"-5", "1", false},        {" 7 ", " 1 ", true}};
    for (const Case &c : cases) {
        Req r;
        EXPECT_EQ(r.StreamChunkFromFile("/tmp/whatever", c.offset, c.length), c.ok) << c.offset << " " << c.length;
        EXPECT_EQ(r.get_LastMethodSuccess(), c.ok);
        // The rows with length 1 that fail do so because of the offset (x and -5), so the message
        // about the length is not expected for them.
        if (!c.ok && str(c.length) != "1") {
            EXPECT_NE(str(r.lastErrorText()).find("Max number of bytes is 4GB."), std::string::npos) << c.length;
        }
    }
}

TEST(HttpRequestObj, BodyLoaders)
{
    Req r;
    r.UsePut();
    r.put_ContentType("text/plain");
    // iso-8859-1 text with a character only windows-1252 has.
    ASSERT_TRUE(r.LoadBodyFromString("caf\xC3\xA9 \xE2\x82\xAC", "iso-8859-1"));
    std::string text = str(r.generateRequestText());
    // Six characters, six bytes: é and the euro sign take one byte each. iso-8859-1 has no euro
    // sign, so the text was converted as windows-1252.
    EXPECT_NE(text.find("Content-Length: 6\r\n"), std::string::npos) << text;
    ASSERT_TRUE(r.LoadBodyFromString("ab", "bom-utf-8"));
    // Three bytes of byte order mark and two of text.
    EXPECT_NE(str(r.generateRequestText()).find("Content-Length: 5\r\n"), std::string::npos);
    // A charset that does not exist leaves the body as it was.
    EXPECT_FALSE(r.LoadBodyFromString("zzzzzzzz", "no-such-charset"));
    EXPECT_NE(str(r.generateRequestText()).find("Content-Length: 5\r\n"), std::string::npos);

    VmStringBuilder sb;
    sb.Append("sb text");
    EXPECT_TRUE(r.LoadBodyFromSb(sb, "utf-8"));
    EXPECT_NE(str(r.generateRequestText()).find("\r\n\r\nsb text"), std::string::npos);

    VmByteData bytes;
    bytes.append2("a\0b", 3);
    EXPECT_TRUE(r.LoadBodyFromBytes(bytes));
    // The text form shows a zero byte as a space.
    std::string t2 = str(r.generateRequestText());
    EXPECT_EQ(t2.substr(t2.size() - 3), "a b");

    VmBinData bd;
    bd.AppendBinary2("bindata", 7);
    EXPECT_TRUE(r.LoadBodyFromBd(bd));
    EXPECT_NE(str(r.generateRequestText()).find("\r\n\r\nbindata"), std::string::npos);

    EXPECT_FALSE(r.LoadBodyFromFile((tmpDir() + "/no-such-file").c_str()));
    EXPECT_NE(str(r.generateRequestText()).find("\r\n\r\nbindata"), std::string::npos);
    std::string p = writeFile("body.bin", "from a file");
    EXPECT_TRUE(r.LoadBodyFromFile(p.c_str()));
    EXPECT_NE(str(r.generateRequestText()).find("\r\n\r\nfrom a file"), std::string::npos);

    r.UseXmlHttp("<a>\xC3\xA9</a>");
    EXPECT_EQ(str(r.httpVerb()), "POST");
    EXPECT_EQ(str(r.contentType()), "text/xml");
}

// ---------------------------------------------------------------- rendering goldens

TEST(HttpRequestObj, RequestTextGoldens)
{
    {
        Req r;
        EXPECT_EQ(str(r.generateRequestText()), "GET / HTTP/1.1\r\nHost: DOMAIN\r\n\r\n");
    }
    {
        Req r;
        r.put_Path("/q");
        r.AddParam("a", "1 2");
        r.AddParam("b", "\xC3\xA9");
        r.put_Charset("utf-8");
        r.AddHeader("Accept", "*/*");
        EXPECT_EQ(str(r.generateRequestText()), "GET /q?a=1%202&b=%C3%A9 HTTP/1.1\r\nHost: DOMAIN\r\nAccept: */*\r\n\r\n");
        r.UsePost();
        r.put_SendCharset(true);
        // The POST sends the same parameters as its body: a=1%202 is 7 bytes, & is 1 and b=%C3%A9
        // is 8, together 16. The charset is added to Content-Type because SendCharset is on.
        EXPECT_EQ(str(r.generateRequestText()),
                  "POST /q HTTP/1.1\r\nHost: DOMAIN\r\nAccept: */*\r\nContent-Length: 16\r\n"
                  "Content-Type: application/x-www-form-urlencoded; charset=utf-8\r\n\r\na=1%202&b=%C3%A9");
    }
    {
        Req r;
        r.UsePostMultipartForm();
        r.put_Boundary("------BOUNDARY");
        r.put_Path("/upload");
        r.AddHeader("Host", "up.example");
        r.AddParam("name", "value");
        r.AddStringForUpload2("doc", "d.txt", "hello", "utf-8", "text/plain");
        // Index 1 is the doc item; 0 is the plain parameter added before it.
        EXPECT_TRUE(r.AddSubHeader(1, "X-Part", "1"));
        // A delimiter is two dashes followed by the boundary, so the six dashes of the boundary
        // become eight. The last one ends in two more.
        const std::string body = "--------BOUNDARY\r\n"
                                 "Content-Disposition: form-data; name=\"name\"\r\n\r\nvalue\r\n"
                                 "--------BOUNDARY\r\n"
                                 "Content-Disposition: form-data; name=\"doc\"; filename=\"d.txt\"\r\n"
                                 "Content-Type: text/plain\r\nX-Part: 1\r\n\r\nhello\r\n"
                                 "--------BOUNDARY--\r\n";
        const std::string expect = "POST /upload HTTP/1.1\r\nHost: up.example\r\n"
                                   "Content-Length: " + std::to_string(body.size()) + "\r\n"
                                   "Content-Type: multipart/form-data; boundary=------BOUNDARY\r\n\r\n" + body;
        EXPECT_EQ(str(r.generateRequestText()), expect);
        // The file form holds the same bytes.
        const std::string file = tmpDir() + "/mp.req";
        ASSERT_TRUE(r.GenerateRequestFile(file.c_str()));
        EXPECT_EQ(readFile(file), expect);
    }
}

TEST(HttpRequestObj, RequestFileGoldens)
{
    // A streamed body file and a chunk of it go into the file byte for byte (no conversion).
    std::string content;
    // 3145745 bytes, a little over three MiB. Since 7 is odd, i * 7 runs through all 256 byte
    // values, zero included, so a text conversion on the way would show.
    for (int i = 0; i < 3 * 1024 * 1024 + 17; ++i) content.push_back((char)(i * 7));
    std::string src = writeFile("big.bin", content);
    Req r;
    r.UsePut();
    r.put_Path("/put");
    r.put_ContentType("application/octet-stream");
    ASSERT_TRUE(r.StreamBodyFromFile(src.c_str()));
    const std::string out = tmpDir() + "/put.req";
    ASSERT_TRUE(r.GenerateRequestFile(out.c_str()));
    const std::string head = "PUT /put HTTP/1.1\r\nHost: DOMAIN\r\nContent-Length: " + std::to_string(content.size()) +
                             "\r\nContent-Type: application/octet-stream\r\n\r\n";
    // EXPECT_TRUE with == rather than EXPECT_EQ, so a failure prints 200 bytes and not three
    // megabytes.
    EXPECT_TRUE(readFile(out) == head + content) << readFile(out).substr(0, 200);

    // The chunk starts six bytes before 1 MiB and ends at 3048570, inside the file, so neither end
    // falls on a MiB boundary.
    ASSERT_TRUE(r.StreamChunkFromFile(src.c_str(), "1048570", "2000000"));
    ASSERT_TRUE(r.GenerateRequestFile(out.c_str()));
    EXPECT_TRUE(readFile(out) == "PUT /put HTTP/1.1\r\nHost: DOMAIN\r\nContent-Length: 2000000\r\n"
                                 "Content-Type: application/octet-stream\r\n\r\n" + content.substr(1048570, 2000000))
        << readFile(out).substr(0, 200);

    // A chunk beyond the file's end fails and says why.
    ASSERT_TRUE(r.StreamChunkFromFile(src.c_str(), "3145000", "9999"));
    EXPECT_FALSE(r.GenerateRequestFile(out.c_str()));

    // A multipart upload of a file: the part streamed from the file.
    Req m;
    m.UseUpload();
    m.put_Boundary("XyZ");
    std::string small = writeFile("part.bin", std::string("\x00\x01\xff", 3));
    ASSERT_TRUE(m.AddFileForUpload2("f", small.c_str(), "application/octet-stream"));
    ASSERT_TRUE(m.GenerateRequestFile(out.c_str()));
    const std::string got = readFile(out);
    EXPECT_NE(got.find("filename=\"part.bin\"\r\nContent-Type: application/octet-stream\r\n\r\n" +
                       std::string("\x00\x01\xff", 3) + "\r\n--XyZ--\r\n"),
              std::string::npos)
        << got;
    // A string item in another charset carries the converted bytes.
    Req cs;
    cs.UseUpload();
    cs.put_Boundary("B");
    ASSERT_TRUE(cs.AddStringForUpload("t", "t.txt", "caf\xC3\xA9", "iso-8859-1"));
    VmByteData bytes;
    bytes.append2("\x00\xff", 2);
    ASSERT_TRUE(cs.AddBytesForUpload("b", "b.bin", bytes));
    ASSERT_TRUE(cs.GenerateRequestFile(out.c_str()));
    const std::string csBody = readFile(out);
    EXPECT_NE(csBody.find("filename=\"t.txt\"\r\nContent-Type: text/plain\r\n\r\ncaf\xE9\r\n--B\r\n"),
              std::string::npos)
        << csBody;
    // The literal contains a zero byte, so its length is counted by hand: 42 for the header line
    // and blank line, 2 for the data, 9 for the line break and closing delimiter. The count has to
    // change with the text.
    const std::string binPart("Content-Type: application/octet-stream\r\n\r\n\x00\xff\r\n--B--\r\n", 53);
    EXPECT_NE(csBody.find(binPart), std::string::npos) << csBody;
    // A file that cannot be created fails without "Failed.".
    EXPECT_FALSE(m.GenerateRequestFile((tmpDir() + "/no/such/dir/x.req").c_str()));
    EXPECT_EQ(str(m.lastErrorText()).find("Failed."), std::string::npos);
    // An upload item whose file is gone fails the rendering.
    Req gone;
    gone.UseUpload();
    // The missing file matters only while rendering: the file form then gives false and the text
    // form null.
    gone.AddFileForUpload("f", (tmpDir() + "/gone.bin").c_str());
    EXPECT_FALSE(gone.GenerateRequestFile(out.c_str()));
    EXPECT_EQ(gone.generateRequestText(), nullptr);
}

// ---------------------------------------------------------------- MWS signature

TEST(HttpRequestObj, MwsSignatureMatchesPythonHmac)
{
    if (access("/usr/bin/python3", X_OK) != 0) VM_SKIP(package) << "no /usr/bin/python3";
    Req r;
    r.UsePost();
    r.put_Path("/Orders/2013-09-01");
    r.AddParam("AWSAccessKeyId", "AKIAEXAMPLE");
    r.AddParam("Action", "ListOrders");
    r.AddParam("MarketplaceId.Id.1", "ATVPDKIKX0DER");
    r.AddParam("SellerId", "A1B2C3");
    r.AddParam("SignatureMethod", "HmacSHA256");
    r.AddParam("SignatureVersion", "2");
    // ~ stays as it is in the signed text, while *, / and + are escaped.
    r.AddParam("Note", "caf\xC3\xA9 & tea~*/+");
    // Action and action are two parameters here. They sort by byte value, where A comes before a.
    r.AddParam("action", "lower sorts after upper");
    r.AddParam("Empty", "");
    // An old Signature has to be left out of the signed text and replaced.
    r.AddParam("Signature", "stale");
    const char *secret = "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY";
    // The second round signs an object that already has Timestamp and a fresh Signature, and must
    // replace both instead of adding to them.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(r.AddMwsSignature("mws.amazonservices.com", secret)) << r.lastErrorText();
        // The string to sign is in the log, the secret is not.
        const std::string log = str(r.lastErrorText());
        EXPECT_NE(log.find("stringToSign"), std::string::npos);
        EXPECT_NE(log.find("Success."), std::string::npos);
        EXPECT_EQ(log.find(secret), std::string::npos);
        // Timestamp and Signature once each, last, in that order.
        int n = r.get_NumParams();
        // Ten parameters were added; without the stale Signature nine remain, and Timestamp and
        // the new Signature make 11.
        ASSERT_EQ(n, 11);
        EXPECT_EQ(str(r.getParamName(n - 2)), "Timestamp");
        EXPECT_EQ(str(r.getParamName(n - 1)), "Signature");
        const std::string stamp = str(r.getParam("Timestamp"));
        // Like 2013-09-01T00:00:00Z: 20 characters with T at index 10.
        EXPECT_EQ(stamp.size(), 20u);
        EXPECT_EQ(stamp[10], 'T');
        EXPECT_EQ(stamp.back(), 'Z');

        // The independent computation: every parameter but Signature, sorted by name bytes.
        std::string params;
        // The loop stops before the last parameter, which was just shown to be Signature. Names
        // and values go out one to a line, so none may contain a newline.
        for (int i = 0; i < n - 1; ++i)
            params += str(r.getParamName(i)) + "\n" + str(r.getParamValue(i)) + "\n";
        // The script drops the empty piece after the last newline, pairs up names and values, and
        // sorts by the name's bytes. It shares no code with the object under test.
        const std::string script =
            "import sys,hmac,hashlib,base64,urllib.parse\n"
            "d=sys.stdin.buffer.read().split(b'\\n')[:-1]\n"
            "p=sorted(zip(d[0::2],d[1::2]),key=lambda kv:kv[0])\n"
            "q=lambda b: urllib.parse.quote(b,safe=b'-._~')\n"
            "s=b'POST\\nmws.amazonservices.com\\n/Orders/2013-09-01\\n'+b'&'.join(q(k).encode()+b'='+q(v).encode() for k,v in p)\n"
            "print(base64.b64encode(hmac.new(sys.argv[1].encode(),s,hashlib.sha256).digest()).decode())\n";
        const std::string scriptPath = writeFile("mws.py", script);
        std::string out;
        ASSERT_EQ(testcommon::runTool("/usr/bin/python3 " + scriptPath + " " + testcommon::shellQuote(secret), params,
                                      out),
                  0)
            << out;
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        EXPECT_EQ(str(r.getParam("Signature")), out) << "round " << round;
    }
}

// ---------------------------------------------------------------- XML form

TEST(HttpRequestObj, XmlRoundTrip)
{
    Req r;
    r.UseUploadPut();
    r.put_Path("/x/y");
    r.put_Charset("utf-8");
    r.put_SendCharset(true);
    r.put_HttpVersion("1.0");
    // Characters that XML has to escape, to show they come back unchanged.
    r.AddHeader("X-Custom", "v <&> \"q\"");
    r.AddParam("p1", "one & two");
    r.AddParam("p\xC3\xA9", "\xE2\x82\xAC");
    r.AddStringForUpload("s", "s.txt", "string part", "utf-8");
    // The boundary appears in the rendered text, so back is given the same one before the two
    // texts are compared.
    r.put_Boundary("BND");
    const std::string text1 = str(r.generateRequestText());
    const std::string xml = str(r.toXml());
    ASSERT_NE(xml.find("<httpRequest"), std::string::npos) << xml;

    Req back;
    ASSERT_TRUE(back.FromXml(xml.c_str())) << back.lastErrorText();
    back.put_Boundary("BND");
    EXPECT_EQ(str(back.httpVerb()), "PUT");
    EXPECT_EQ(str(back.path()), "/x/y");
    EXPECT_EQ(str(back.httpVersion()), "1.0");
    EXPECT_EQ(str(back.contentType()), "multipart/form-data");
    EXPECT_EQ(back.get_NumParams(), 3);
    EXPECT_EQ(str(back.getParam("p\xC3\xA9")), "\xE2\x82\xAC");
    EXPECT_EQ(str(back.getHeaderField("X-Custom")), "v <&> \"q\"");
    EXPECT_EQ(str(back.generateRequestText()), text1);
    EXPECT_EQ(str(back.toXml()), xml);

    // Body bytes survive too.
    Req b;
    b.UsePut();
    VmByteData bytes;
    // These bytes, such as zero and ff, cannot stand in XML text as they are, so the body has to
    // be encoded in some form.
    bytes.append2("\x00\x01\x02\xfe\xff", 5);
    b.LoadBodyFromBytes(bytes);
    Req b2;
    ASSERT_TRUE(b2.FromXml(b.toXml()));
    EXPECT_EQ(str(b2.generateRequestText()), str(b.generateRequestText()));
}

TEST(HttpRequestObj, FromXmlOfTextThatDoesNotParseFails)
{
    // Plain words, an element left open, tags that do not match, and no text. The second has a
    // complete path element, so a loader that applied values while parsing would change the path.
    const char *bad[] = {"not xml at all", "<httpRequest><path>/a</path>", "<a></b>", ""};
    for (const char *t : bad) {
        Req r;
        r.put_Path("/keep");
        EXPECT_FALSE(r.FromXml(t)) << t;
        EXPECT_FALSE(r.get_LastMethodSuccess());
        EXPECT_EQ(str(r.path()), "/keep") << t;
        const std::string err = str(r.lastErrorText());
        EXPECT_NE(err.find("The text is not a request in XML form."), std::string::npos) << err;
    }
}
