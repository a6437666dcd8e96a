// The request model: header generation rules, multipart bodies sent to a Python server that
// records the raw bytes and parses them with Python's email package, injection through names
// and file names, Content-Length of body files, and the XML form.
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>

#include "common/TestTools.h"
#include "foundation/LogBase.h"
#include "foundation/ParamSet.h"
#include "http/HttpControl.h"
#include "http/HttpRequestModel.h"
#include "http/HttpTestUtil.h"
#include "http/HttpbinPeer.h"
#include "system/DataOutput.h"
#include "system/IoParams.h"
#include "net/UrlObject.h"
#include "foundation/XString.h"
#include "net/NetTestUtil.h"
#include "xml/ClsXml.h"
#include "common/TestSkip.h"

using namespace velmora;

namespace {

struct Generated {
    bool ok = false;
    std::string startLine, header;
    int rqdType = -1;
    std::string body;
};

Generated generate(_vmHttpRequest &r, const char *host = "h.example", int port = 80, bool tls = false)
{
    HttpControl ctl;
    Generated g;
    StringBuffer sl, target, hdr;
    LogNull log;
    g.ok = r.generateRequestHeader(false, StringBuffer(host), port, tls, nullptr, ctl, nullptr, sl, target, hdr,
                                   g.rqdType, log);
    g.startLine = sl.getString();
    g.header = hdr.getString();
    if (g.ok) {
        DataBuffer body;
        if (r.genRequestBody(g.rqdType, body, log))
            g.body.assign((const char *)body.getData2(), body.getSize());
        else
            g.ok = false;
    }
    return g;
}

long long contentLength(const std::string &hdr)
{
    size_t p = hdr.find("Content-Length: ");
    return p == std::string::npos ? -1 : atoll(hdr.c_str() + p + 16);
}

} // namespace

TEST(HttpRequestModel, Defaults)
{
    _vmHttpRequest r;
    EXPECT_STREQ("GET", r.m_verb.getString());
    EXPECT_STREQ("1.1", r.m_httpVersion.getString());
    EXPECT_STREQ("/", r.m_path.getString());
    r.setPathUtf8("");
    EXPECT_STREQ("/", r.m_path.getString());
    r.setPathUtf8("\\a\\b");
    EXPECT_STREQ("/a/b", r.m_path.getString());
    r.setPathUtf8("x/y");
    EXPECT_STREQ("/x/y", r.m_path.getString());
    r.setRequestVerb("  ");
    EXPECT_STREQ("GET", r.m_verb.getString());
}

TEST(HttpRequestModel, HeaderGenerationRules)
{
    {   // POST with parameters: form-encoded body with its length.
        _vmHttpRequest r;
        r.setRequestVerb("POST");
        r.setPathUtf8("/f");
        r.m_data.addRequestParamUtf8(StringBuffer("a b"), StringBuffer("x y&z"), false);
        r.addRequestDataUtf8(" n\t", "");
        LogNull log;
        r.setHeaderFieldUtf8("Content-Length", "999", false, log);
        Generated g = generate(r);
        ASSERT_TRUE(g.ok);
        EXPECT_EQ("POST /f HTTP/1.1\r\n", g.startLine);
        EXPECT_EQ(2, g.rqdType);
        EXPECT_EQ("a+b=x%20y%26z&n=", g.body);
        EXPECT_EQ((long long)g.body.size(), contentLength(g.header));
        EXPECT_EQ(std::string::npos, g.header.find("999"));
        EXPECT_EQ(0u, g.header.find("Host: h.example\r\n"));
        EXPECT_EQ(g.header.size() - 4, g.header.find("\r\n\r\n"));
    }
    {   // GET with parameters: in the request line, no body, no Content-Length.
        _vmHttpRequest r;
        r.setPathUtf8("/s");
        r.addRequestDataUtf8("q", "a b");
        Generated g = generate(r);
        ASSERT_TRUE(g.ok);
        EXPECT_EQ("GET /s?q=a%20b HTTP/1.1\r\n", g.startLine);
        EXPECT_EQ(-1, contentLength(g.header));
        EXPECT_EQ(0, g.rqdType);
    }
    {   // DELETE with body bytes has a body; PUT without one declares 0; an explicit Host stays.
        _vmHttpRequest r;
        r.setRequestVerb("DELETE");
        DataBuffer b;
        b.append("xyz", 3);
        r.setAltBody(b);
        Generated g = generate(r);
        EXPECT_EQ(3, contentLength(g.header));
        EXPECT_EQ(4, g.rqdType);
        _vmHttpRequest p;
        p.setRequestVerb("PUT");
        LogNull log;
        p.setHeaderFieldUtf8("Host", "Mixed.Example:81", false, log);
        Generated gp = generate(p);
        EXPECT_EQ(0, contentLength(gp.header));
        EXPECT_EQ(0u, gp.header.find("Host: Mixed.Example:81\r\n"));
    }
    {   // Host: scheme-default port only, IPv6 in brackets.
        _vmHttpRequest r;
        EXPECT_EQ(0u, generate(r, "h.example", 443, false).header.find("Host: h.example:443\r\n"));
        EXPECT_EQ(0u, generate(r, "h.example", 443, true).header.find("Host: h.example\r\n"));
        EXPECT_EQ(0u, generate(r, "::1", 8080, false).header.find("Host: [::1]:8080\r\n"));
    }
    {   // CR/LF in the verb, path or Host value fail the generation.
        _vmHttpRequest r;
        r.m_verb.setString("GET / HTTP/1.1\r\nX: 1\r\n\r\nGET");
        EXPECT_FALSE(generate(r).ok);
        _vmHttpRequest p;
        p.m_path.setString("/a\r\nX: 1");
        EXPECT_FALSE(generate(p).ok);
        _vmHttpRequest h;
        h.m_host.setString("h\r\nX: 1");
        EXPECT_FALSE(generate(h).ok);
        _vmHttpRequest v;
        v.setHttpVersion("1.1\r\nX: 1");
        EXPECT_FALSE(generate(v).ok);
    }
}

TEST(HttpRequestModel, BodyFileLengths)
{
    std::string dir = httptest::tempDir("vm_body");
    std::string f = dir + "/body.bin";
    FILE *fp = fopen(f.c_str(), "wb");
    ASSERT_TRUE(fp);
    fwrite("0123456789", 1, 10, fp);
    fclose(fp);
    _vmHttpRequest r;
    r.setRequestVerb("POST");
    r.m_data.m_bodyFilePath.setString(f.c_str());
    Generated g = generate(r);
    EXPECT_EQ(3, g.rqdType);
    EXPECT_EQ(10, contentLength(g.header));
    EXPECT_EQ("0123456789", g.body);
    r.m_data.m_fileOffset = 4;
    g = generate(r);
    EXPECT_EQ(6, contentLength(g.header));
    EXPECT_EQ("456789", g.body);
    r.m_data.m_fileChunkSize = 3;
    g = generate(r);
    EXPECT_EQ(3, contentLength(g.header));
    EXPECT_EQ("456", g.body);
    httptest::rmTree(dir);
}

TEST(HttpRequestModel, MultipartInjectionAndChangedFiles)
{
    _vmHttpRequest r;
    r.setRequestVerb("POST");
    r.m_contentType.setString("multipart/form-data");
    r.m_boundary.setString("BOUNDARY");
    DataBuffer d;
    d.append("data", 4);
    r.addUploadBytes("f\"ld\r\nX-Evil: 1", "a\"b\r\n--BOUNDARY\r\nc.txt", d, nullptr);
    Generated g = generate(r);
    ASSERT_TRUE(g.ok);
    EXPECT_NE(std::string::npos,
              g.body.find("Content-Disposition: form-data; name=\"f%22ld%0D%0AX-Evil: 1\"; "
                          "filename=\"a%22b%0D%0A--BOUNDARY%0D%0Ac.txt\"\r\n"));
    EXPECT_EQ(std::string::npos, g.body.find("\r\nX-Evil"));
    EXPECT_EQ((long long)g.body.size(), contentLength(g.header));

    // A file that grows between counting and sending fails the writing pass.
    std::string dir = httptest::tempDir("vm_mp");
    std::string f = dir + "/up.txt";
    FILE *fp = fopen(f.c_str(), "wb");
    fwrite("abc", 1, 3, fp);
    fclose(fp);
    _vmHttpRequest u;
    u.setRequestVerb("POST");
    u.m_contentType.setString("multipart/form-data");
    LogNull log;
    ASSERT_TRUE(u.addUploadFile("file", f.c_str(), "text/plain", log));
    HttpControl ctl;
    StringBuffer sl, target, hdr;
    int type = 0;
    ASSERT_TRUE(u.generateRequestHeader(false, StringBuffer("h"), 80, false, nullptr, ctl, nullptr, sl, target, hdr,
                                        type, log));
    fp = fopen(f.c_str(), "ab");
    fwrite("more", 1, 4, fp);
    fclose(fp);
    DataBuffer body;
    EXPECT_FALSE(u.genRequestBody(type, body, log));
    // A missing upload file fails the generation itself.
    unlink(f.c_str());
    EXPECT_FALSE(u.generateRequestHeader(false, StringBuffer("h"), 80, false, nullptr, ctl, nullptr, sl, target, hdr,
                                         type, log));
    httptest::rmTree(dir);
}

TEST(HttpRequestModel, XmlFormRoundTrip)
{
    _vmHttpRequest r;
    LogNull log;
    r.setRequestVerb("PATCH");
    r.setPathUtf8("/p/\xc3\xa9?x=1");
    r.m_contentType.setString("multipart/form-data");
    r.m_charset.setString("utf-8");
    r.m_sendCharset = true;
    r.setHeaderFieldUtf8("X-Multi", "line1 \xe2\x82\xac", false, log);
    r.setHeaderFieldUtf8("Host", "lost.example", false, log);
    r.addRequestDataUtf8("name", "va\r\nlue <&>");
    DataBuffer bin;
    const unsigned char raw[] = {0, 1, 2, 0xFF, '\r', '\n'};
    bin.append(raw, sizeof raw);
    r.addUploadBytes("f", "f.bin", bin, "application/octet-stream");
    r.setAltBody(bin);

    auto write = [&](_vmHttpRequest &m) {
        ClsXml *x = ClsXml::createNewCls();
        x->put_TagUtf8("request");
        m.toXml(*x, log);
        StringBuffer out;
        x->getXml(false, out, log);
        x->deleteSelf();
        return std::string(out.getString());
    };
    std::string first = write(r);
    if (nettest::haveTool("xmllint")) {
        std::string out;
        EXPECT_EQ(0, testcommon::runTool("xmllint --noout -", &first, out)) << first;
    }
    ClsXml *x = ClsXml::createNewCls();
    StringBuffer text(first.c_str());
    ASSERT_TRUE(x->loadXml(text, true, log));
    _vmHttpRequest back;
    back.fromXml(*x, log);
    x->deleteSelf();
    EXPECT_EQ(first, write(back));
    EXPECT_STREQ("PATCH", back.m_verb.getString());
    EXPECT_EQ(0u, back.m_host.getSize());  // the Host field is not part of the form
    EXPECT_EQ(2, back.get_NumParams());
    StringBuffer v;
    EXPECT_TRUE(back.getParam("name", v, log));
    EXPECT_STREQ("va\r\nlue <&>", v.getString());
    EXPECT_EQ(sizeof raw, back.m_data.m_altBody.getSize());
    // A form without "verb" leaves the verb empty (the generation reads it as GET) and the
    // version empty.
    ClsXml *empty = ClsXml::createNewCls();
    empty->put_TagUtf8("request");
    _vmHttpRequest e;
    e.fromXml(*empty, log);
    empty->deleteSelf();
    EXPECT_EQ(0u, e.m_verb.getSize());
    EXPECT_EQ("GET / HTTP/\r\n", generate(e).startLine);
}

namespace {

// Records each request's raw bytes and answers with Python's parse of a multipart body: one
// line per part "name|filename|content-type|hex(content)", then "LEN <n> <Content-Length>".
const char kRecorder[] = R"PY(
import sys, http.server, email.parser, email.policy, binascii
class H(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        n = int(self.headers.get('Content-Length', '0'))
        body = self.rfile.read(n)
        raw = ('Content-Type: ' + self.headers.get('Content-Type', '') + '\r\n\r\n').encode() + body
        msg = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(raw)
        out = []
        for part in msg.iter_parts():
            cd = part.get('Content-Disposition', '')
            name = part.get_param('name', header='content-disposition') or ''
            fn = part.get_param('filename', header='content-disposition') or ''
            out.append('%s|%s|%s|%s' % (name, fn, part.get_content_type(),
                       binascii.hexlify(part.get_payload(decode=True) or b'').decode()))
        out.append('LEN %d %d' % (len(body), n))
        data = ('\n'.join(out) + '\n').encode()
        self.send_response(200)
        self.send_header('Content-Length', str(len(data)))
        self.end_headers()
        self.wfile.write(data)
    def log_message(self, *a):
        pass
http.server.ThreadingHTTPServer(('127.0.0.1', int(sys.argv[1])), H).serve_forever()
)PY";

struct Recorder {
    int port = 0;
    std::string dir;
    std::unique_ptr<nettest::Peer> peer;
    Recorder()
    {
        if (!nettest::haveTool("python3"))
            return;
        dir = httptest::tempDir("vm_rec");
        std::string script = dir + "/rec.py";
        FILE *f = fopen(script.c_str(), "w");
        if (!f)
            return;
        fputs(kRecorder, f);
        fclose(f);
        port = nettest::freePort();
        peer.reset(new nettest::Peer({"/usr/bin/python3", script, std::to_string(port)}));
        if (!nettest::waitForTcp(port))
            port = 0;
    }
    ~Recorder()
    {
        peer.reset();
        httptest::rmTree(dir);
    }
    std::string send(const std::string &request) { return httptest::rawExchange(port, request); }
};

Recorder &recorder()
{
    static Recorder r;
    return r;
}

std::string hex(const std::string &s)
{
    static const char *d = "0123456789abcdef";
    std::string o;
    for (unsigned char c : s) {
        o += d[c >> 4];
        o += d[c & 15];
    }
    return o;
}

} // namespace

TEST(HttpRequestModel, MultipartBodiesParseInPython)
{
    Recorder &rec = recorder();
    if (!rec.port)
        VM_SKIP(package) << "python3 not available";
    std::string dir = httptest::tempDir("vm_mpf");
    std::string file = dir + "/photo.png";
    std::string fileBytes = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(3000, '\x01') + "end";
    FILE *fp = fopen(file.c_str(), "wb");
    fwrite(fileBytes.data(), 1, fileBytes.size(), fp);
    fclose(fp);
    struct Row {
        const char *charset;
        const char *contentType;
        bool subHeaders;
    } rows[] = {
        {"utf-8", "multipart/form-data", false},
        {"windows-1252", "multipart/form-data", false},
        {"utf-8", "multipart/form-data", true},
        {"utf-8", "multipart/form-data; boundary=given-boundary-42", false},
    };
    for (const Row &row : rows) {
        _vmHttpRequest r;
        LogNull log;
        r.setRequestVerb("POST");
        r.setPathUtf8("/upload");
        r.m_contentType.setString(row.contentType);
        r.m_charset.setString(row.charset);
        r.addRequestDataUtf8("greeting", "caf\xc3\xa9 \xe2\x80\x93 ok");
        ASSERT_TRUE(r.addUploadFile("picture", file.c_str(), nullptr, log));
        DataBuffer b;
        b.append("x,y\n1,2\n", 8);
        r.addUploadBytes("table", "dir/sub/t.csv", b, "text/csv");
        if (row.subHeaders) {
            ASSERT_TRUE(r.m_data.setSubHeaderFieldUtf8(2, "X-Part", "p2", false, log));
            ASSERT_TRUE(r.m_data.setSubHeaderFieldUtf8(2, "Content-Length", "0", false, log));
        }
        Generated g = generate(r, "127.0.0.1", rec.port);
        ASSERT_TRUE(g.ok) << row.contentType;
        if (strstr(row.contentType, "boundary=")) {
            EXPECT_NE(std::string::npos, g.body.find("--given-boundary-42\r\n"));
        }
        if (row.subHeaders) {
            EXPECT_NE(std::string::npos, g.body.find("X-Part: p2\r\nContent-Length: 8\r\n\r\nx,y"));
        }
        std::string reply = rec.send(g.startLine + g.header + g.body);
        std::string greeting = strcmp(row.charset, "utf-8") == 0 ? "caf\xc3\xa9 \xe2\x80\x93 ok" : "caf\xe9 \x96 ok";
        std::string expect = "greeting||text/plain|" + hex(greeting) + "\n" + "picture|photo.png|image/png|" +
                             hex(fileBytes) + "\n" + "table|t.csv|text/csv|" + hex("x,y\n1,2\n") + "\n" + "LEN " +
                             std::to_string(g.body.size()) + " " + std::to_string(contentLength(g.header)) + "\n";
        EXPECT_EQ(expect, reply) << row.charset << " " << row.contentType;
        EXPECT_EQ((long long)g.body.size(), contentLength(g.header));
        EXPECT_EQ((long long)g.body.size(), r.m_data.computeRequestDataSize(g.rqdType, log));
    }
    httptest::rmTree(dir);
}

namespace {

using httptest::Httpbin;
using httptest::httpbin;

// The "form" and "files" members of httpbin's answer, sorted JSON.
std::string formAndFiles(const std::string &json)
{
    std::string out;
    testcommon::runTool("/usr/bin/python3 -c 'import sys, json; d = json.load(sys.stdin); "
                        "print(json.dumps({\"form\": d[\"form\"], \"files\": d[\"files\"]}, sort_keys=True))'",
                        &json, out);
    return out;
}

} // namespace

// httpbin echoes the same fields and files for our bodies as for curl -F and curl
// --data-urlencode with the same values.
TEST(HttpRequestModel, HttpbinAgreesWithCurl)
{
    Httpbin &hb = httpbin();
    if (!hb.port)
        VM_SKIP(package) << "python3-httpbin or curl not available";
    std::string dir = httptest::tempDir("vm_hb");
    std::string file = dir + "/notes.txt";
    FILE *fp = fopen(file.c_str(), "wb");
    fputs("line one\nline two\n", fp);
    fclose(fp);
    const char *greeting = "caf\xc3\xa9 & co = 100% + more";
    std::string url = "http://127.0.0.1:" + std::to_string(hb.port) + "/post";
    LogNull log;

    _vmHttpRequest mp;
    mp.setRequestVerb("POST");
    mp.setPathUtf8("/post");
    mp.m_contentType.setString("multipart/form-data");
    mp.m_charset.setString("utf-8");
    mp.addRequestDataUtf8("greeting", greeting);
    ASSERT_TRUE(mp.addUploadFile("notes", file.c_str(), "text/plain", log));
    Generated g = generate(mp, "127.0.0.1", hb.port);
    ASSERT_TRUE(g.ok);
    std::string ours = formAndFiles(httptest::rawExchange(hb.port, g.startLine + g.header + g.body));
    std::string theirs;
    ASSERT_EQ(0, testcommon::runTool("curl -s -F 'greeting=" + std::string(greeting) + "' -F 'notes=@" + file +
                                         ";type=text/plain' " + url,
                                     nullptr, theirs));
    EXPECT_EQ(formAndFiles(theirs), ours);
    EXPECT_NE(std::string::npos, ours.find("line one"));

    _vmHttpRequest form;
    form.setRequestVerb("POST");
    form.setPathUtf8("/post");
    form.m_contentType.setString("application/x-www-form-urlencoded");
    form.m_charset.setString("utf-8");
    form.addRequestDataUtf8("greeting", greeting);
    form.addRequestDataUtf8("a&b=c", "x+y");
    g = generate(form, "127.0.0.1", hb.port);
    ASSERT_TRUE(g.ok);
    ours = formAndFiles(httptest::rawExchange(hb.port, g.startLine + g.header + g.body));
    ASSERT_EQ(0, testcommon::runTool("curl -s --data-urlencode 'greeting=" + std::string(greeting) +
                                         "' --data-urlencode 'a%26b%3Dc=x+y' " + url,
                                     nullptr, theirs));
    EXPECT_EQ(formAndFiles(theirs), ours);
    EXPECT_NE(std::string::npos, ours.find("a&b=c"));
    httptest::rmTree(dir);
}

// Full requests: an explicit value, then OAuth 1.0a, then a bearer token, then Basic.
TEST(HttpRequestModel, AuthorizationOrder)
{
    auto header = [](HttpControl &ctl, const char *explicitValue) {
        _vmHttpRequest r;
        r.setRequestVerb("POST");
        r.addRequestDataUtf8("a", "1");
        StringBuffer sl, target, hdr;
        int type = 0;
        LogNull log;
        EXPECT_TRUE(r.generateRequestHeader(false, StringBuffer("h.example"), 443, true, explicitValue, ctl, nullptr,
                                            sl, target, hdr, type, log));
        return std::string(hdr.getString());
    };
    HttpControl ctl;
    LogNull log;
    XString login, pw;
    login.appendUtf8("joe");
    pw.appendUtf8("secret");
    ctl.m_login.copyFromX(login);
    ctl.setPasswordX(pw, log);
    EXPECT_NE(std::string::npos, header(ctl, nullptr).find("Authorization: Basic am9lOnNlY3JldA==\r\n"));
    ctl.m_authToken.appendUtf8("tok");
    EXPECT_NE(std::string::npos, header(ctl, nullptr).find("Authorization: Bearer tok\r\n"));
    ctl.m_authMethod.setString("oauth1");
    ctl.m_oauth1.m_consumerKey.setString("ck");
    std::string h = header(ctl, nullptr);
    EXPECT_NE(std::string::npos, h.find("Authorization: OAuth "));
    EXPECT_EQ(std::string::npos, h.find("Bearer"));
    EXPECT_NE(std::string::npos, header(ctl, "NTLM abc").find("Authorization: NTLM abc\r\n"));
}

TEST(HttpRequestModel, TextAndBinaryBodies)
{
    LogNull log;
    UrlObject u;
    ASSERT_TRUE(u.loadUrlUtf8("https://h.example/api/v1?x=1", log));
    _vmHttpRequest r;
    XString body, cs, ct;
    body.appendUtf8("h\xc3\xa9llo");
    cs.appendUtf8("windows-1252");
    ct.appendUtf8("text/plain");
    ASSERT_TRUE(r.buildTextRequest("PUT", u, body, cs, ct, true, false, log));
    EXPECT_STREQ("/api/v1?x=1", r.m_path.getString());
    ASSERT_EQ(5u, r.m_data.m_altBody.getSize());
    EXPECT_EQ(0xE9, r.m_data.m_altBody.getData2()[1]);
    StringBuffer md5;
    EXPECT_TRUE(r.getHeaderFieldUtf8("Content-MD5", md5));
    DataBuffer plain;
    plain.append("h\xe9llo", 5);
    StringBuffer expect;
    _vmHttpRequest::digestMd5ToBase64(plain, expect);
    EXPECT_STREQ(expect.getString(), md5.getString());

    _vmHttpRequest b;
    DataBuffer data;
    std::string big(5000, 'z');
    data.append(big.data(), (unsigned)big.size());
    ASSERT_TRUE(b.buildBinaryRequest("POST", u, nullptr, data, ct, false, true, log));
    StringBuffer enc;
    EXPECT_TRUE(b.getHeaderFieldUtf8("Content-Encoding", enc));
    EXPECT_STREQ("gzip", enc.getString());
    ASSERT_GT(b.m_data.m_altBody.getSize(), 10u);
    EXPECT_EQ(0x1f, b.m_data.m_altBody.getData2()[0]);
    EXPECT_LT(b.m_data.m_altBody.getSize(), 200u);
    Generated g = generate(b);
    EXPECT_EQ((long long)b.m_data.m_altBody.getSize(), contentLength(g.header));
}

namespace {
// Records every write the multipart pass makes, to see the body arrive piece by piece.
class RecordingOutput : public _vmOutput {
public:
    std::string bytes;
    unsigned largestWrite = 0;
    bool _writeBytes(const char *data, unsigned n, _vmIoParams &, LogBase &) override
    {
        bytes.append(data, n);
        if (n > largestWrite)
            largestWrite = n;
        return true;
    }
};
} // namespace

// The multipart body written to an output as it goes: the same bytes as the in-memory form,
// an upload file read in pieces, and a file that changed after counting refused.
TEST(HttpRequestModel, MultipartStreamedToOutput)
{
    std::string dir = httptest::tempDir("vm_mps");
    std::string f = dir + "/big.bin";
    std::string content;
    for (int i = 0; i < 300000; ++i)
        content.push_back((char)(i * 7 + i / 251));
    FILE *fp = fopen(f.c_str(), "wb");
    ASSERT_NE(nullptr, fp);
    fwrite(content.data(), 1, content.size(), fp);
    fclose(fp);
    _vmHttpRequest r;
    r.setRequestVerb("POST");
    r.m_contentType.setString("multipart/form-data");
    r.addRequestDataUtf8("title", "caf\xc3\xa9");
    LogNull log;
    ASSERT_TRUE(r.addUploadFile("file", f.c_str(), "application/octet-stream", log));
    Generated g = generate(r);
    ASSERT_TRUE(g.ok);
    ASSERT_EQ(1, g.rqdType);
    RecordingOutput out;
    _vmIoParams io;
    ASSERT_TRUE(r.m_data.genMultipartFormDataOut(nullptr, nullptr, out, io, log));
    EXPECT_EQ(g.body, out.bytes);
    EXPECT_EQ(contentLength(g.header), (long long)out.bytes.size());
    EXPECT_NE(std::string::npos, out.bytes.find(content));
    EXPECT_LT(out.largestWrite, 100000u) << "the upload file was not read piece by piece";

    // A file that grew after the header was made: the streamed pass fails as the in-memory
    // one does.
    fp = fopen(f.c_str(), "ab");
    fwrite("more", 1, 4, fp);
    fclose(fp);
    RecordingOutput out2;
    EXPECT_FALSE(r.m_data.genMultipartFormDataOut(nullptr, nullptr, out2, io, log));
    // A file gone: the pass fails.
    StringBuffer sl, target, hdr;
    HttpControl ctl;
    int type = 0;
    ASSERT_TRUE(r.generateRequestHeader(false, StringBuffer("h"), 80, false, nullptr, ctl, nullptr, sl, target, hdr,
                                        type, log));
    unlink(f.c_str());
    RecordingOutput out3;
    EXPECT_FALSE(r.m_data.genMultipartFormDataOut(nullptr, nullptr, out3, io, log));
    httptest::rmTree(dir);
}

// The copy and User-Agent constructors, the display header, the digest URI, the parameter
// set and the log forms.
TEST(HttpRequestModel, CopiesDisplayAndLogForms)
{
    LogNull nl;
    _vmHttpRequest ua("Agent/1.0");
    StringBuffer v;
    ASSERT_TRUE(ua.getHeaderFieldUtf8("User-Agent", v));
    EXPECT_STREQ("Agent/1.0", v.getString());
    v.clear();
    ASSERT_TRUE(ua.getHeaderFieldUtf8("Connection", v));
    EXPECT_STREQ("Keep-Alive", v.getString());

    _vmHttpRequest r;
    r.setRequestVerb("GET");
    r.setPathUtf8("/search");
    r.setHttpVersion("1.0");
    r.m_charset.setString("utf-8");
    r.m_sendCharset = true;
    r.addRequestDataUtf8("q", "a b&c");
    r.addRequestDataUtf8("q", "2");
    r.setHeaderFieldUtf8("X-Custom", "yes", false, nl);
    r.setHeaderFieldUtf8("Accept", "*/*", false, nl);

    StringBuffer uri;
    r.getUriForDigestAuth(uri);
    EXPECT_STREQ("/search?q=a%20b%26c&q=2", uri.getString());
    _vmHttpRequest post;
    post.setRequestVerb("POST");
    post.setPathUtf8("/p");
    post.addRequestDataUtf8("a", "1");
    uri.clear();
    post.getUriForDigestAuth(uri);
    EXPECT_STREQ("/p", uri.getString());

    _vmHttpRequest copy(r);
    StringBuffer s;
    copy.getRequestVerb(s);
    EXPECT_STREQ("GET", s.getString());
    EXPECT_STREQ("/search", copy.m_path.getString());
    EXPECT_STREQ("1.1", copy.m_httpVersion.getString());
    EXPECT_STREQ("utf-8", copy.m_charset.getString());
    EXPECT_TRUE(copy.m_sendCharset);
    EXPECT_EQ(2, copy.get_NumParams());
    EXPECT_EQ(0, copy.get_NumHeaderFields());
    uri.clear();
    copy.getUriForDigestAuth(uri);
    EXPECT_STREQ("/search?q=a%20b%26c&q=2", uri.getString());
    // The copy's entries are its own.
    r.removeRequestDataUtf8("q");
    EXPECT_EQ(2, copy.get_NumParams());
    HttpRequestData dataCopy(copy.m_data);
    EXPECT_EQ(2, dataCopy.getNumParams());

    _vmParamSet set;
    set.addParam("stale", "x", true);
    ASSERT_TRUE(copy.copyToParamSet(set, nl));
    ASSERT_EQ(2, set.getNumParams());
    StringBuffer n0, v0, n1, v1;
    set.getParamByIndex(0, n0, v0);
    set.getParamByIndex(1, n1, v1);
    EXPECT_STREQ("q", n0.getString());
    EXPECT_STREQ("a b&c", v0.getString());
    EXPECT_STREQ("q", n1.getString());
    EXPECT_STREQ("2", v1.getString());

    _vmHttpRequest form;
    form.setRequestVerb("POST");
    form.m_contentType.setString("application/x-www-form-urlencoded");
    form.setHeaderFieldUtf8("Accept", "*/*", false, nl);
    form.setHeaderFieldUtf8("X-Custom", "yes", false, nl);
    form.setHeaderFieldUtf8("Authorization", "secret", false, nl);
    form.addRequestDataUtf8("a", "1");
    XString shown;
    ASSERT_TRUE(form.genHeaderX(false, shown, nl));
    std::string h = shown.getUtf8();
    EXPECT_EQ(0u, h.find("Content-Type: application/x-www-form-urlencoded\r\n")) << h;
    EXPECT_NE(std::string::npos, h.find("Accept: */*\r\n")) << h;
    EXPECT_NE(std::string::npos, h.find("X-Custom: yes\r\n")) << h;
    EXPECT_EQ(std::string::npos, h.find("Host:")) << h;
    EXPECT_EQ(std::string::npos, h.find("Content-Length")) << h;
    EXPECT_EQ(std::string::npos, h.find("POST ")) << h;

    DataBuffer up;
    up.append("\x01\x02\x03", 3);
    copy.addUploadBytes("blob", "b.bin", up, "application/octet-stream");
    httptest::RecordLog log;
    copy.logRequest(log);
    EXPECT_TRUE(log.has("D:httpVersion=1.1")) << log.lines;
    EXPECT_TRUE(log.has("D:verb=GET")) << log.lines;
    EXPECT_TRUE(log.has("D:path=/search")) << log.lines;
    EXPECT_TRUE(log.has("D:charset=utf-8")) << log.lines;
    EXPECT_TRUE(log.has("D:sendCharset=1")) << log.lines;
    EXPECT_TRUE(log.has("D:name=q\nD:value=a b&c")) << log.lines;
    EXPECT_TRUE(log.has("D:name=blob\nD:contentType=application/octet-stream")) << log.lines;
    EXPECT_TRUE(log.has("D:numValueBytes=3")) << log.lines;
}
