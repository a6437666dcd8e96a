// S3 operations live against s3rver 5 (npm @20minutes/s3rver), in a private mount namespace
// whose /etc/hosts maps s3.test and the bucket hosts BUCKET.s3.test to 127.0.0.1. This server
// computes virtual-host V4 signatures over "/bucket/key" and refuses V2, so the operations
// run against an instance that lets mismatched signatures pass (the botocore table proves
// the signatures); a second, verifying instance checks the presigned V4 URLs of a dotted
// (path-style) bucket, and a wrong secret is refused there.
//
// The server is found under $VM_S3RVER_DIR, in node-s3rver/ beside the build tree
// (scripts/install-npm-peers.sh puts it there) or in $HOME/s3rver5; without it, without node or
// without the namespace the tests skip.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "api/ClsStringArray.h"
#include "common/NpmPeers.h"
#include "common/TestTools.h"
#include "foundation/DataBuffer.h"
#include "foundation/XString.h"
#include "http/ClsHttp.h"
#include "http/ClsHttpResponse.h"
#include "http/HttpTestUtil.h"
#include "net/NetTestUtil.h"
#include "common/TestSkip.h"

using namespace velmora;

namespace {

struct S3Env {
    std::string skip;       // why the s3rver cases cannot run
    std::string scriptSkip; // why the scripted peer's cannot
    std::string dir;
    int lenientPort = 0;
    int strictPort = 0;
    int scriptPort = 0;
    std::unique_ptr<nettest::Peer> lenient, strict, script;
};

// A scripted S3 peer: answers by method and path, and hands out the head of the request
// before the one asking ("GET /__last").
const char kScriptPeer[] = R"PY(
import sys, http.server
port = int(sys.argv[1])
last = ['']
class H(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def log_message(self, *a): pass
    def reply(self, code, body=b'', headers=()):
        self.send_response(code)
        for k, v in headers: self.send_header(k, v)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        if self.command != 'HEAD': self.wfile.write(body)
    def handle_one(self):
        n = int(self.headers.get('Content-Length', 0) or 0)
        if n: self.rfile.read(n)
        head = self.requestline + '\r\n' + str(self.headers)
        prev, last[0] = last[0], head
        if self.path == '/__last':
            return self.reply(200, prev.encode())
        if self.command == 'PUT' and self.path == '/redir':
            return self.reply(307, b'', [('Location', 'http://s3.test:%d/final-target' % port)])
        if self.path == '/forbidden':
            return self.reply(403, b'<Error><Code>AccessDenied</Code></Error>')
        self.reply(200, head.encode())
    do_GET = do_PUT = do_DELETE = do_HEAD = do_POST = handle_one
http.server.ThreadingHTTPServer(('127.0.0.1', port), H).serve_forever()
)PY";

std::string s3rverDir()
{
    const char *d = getenv("VM_S3RVER_DIR");
    if (d && *d)
        return d;
    std::string mods = vmtest::npmPeerModules("@20minutes/s3rver", "node-s3rver");
    if (!mods.empty())
        return mods.substr(0, mods.size() - std::string("/node_modules").size());
    const char *h = getenv("HOME");
    return std::string(h ? h : "/root") + "/s3rver5";
}

bool writeText(const std::string &path, const std::string &text)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    return fclose(f) == 0 && ok;
}

// The major version of the node on PATH, 0 when it does not answer.
int nodeMajor()
{
    std::string out;
    if (testcommon::runTool("node --version", nullptr, out, 30) != 0 || out.empty())
        return 0;
    return atoi(out.c_str() + (out[0] == 'v' ? 1 : 0));
}

const char *const kHosts[] = {"s3.test", "bkt2.s3.test", "bkt4.s3.test", "my.bucket.s3.test", "bkt.s3.test"};

S3Env &env()
{
    static S3Env e;
    static bool started = false;
    if (started)
        return e;
    started = true;
    e.dir = httptest::tempDir("vm_s3live");
    // A hosts file of our own over /etc/hosts, seen by this process and its children only.
    std::string hosts = nettest::readWholeFile("/etc/hosts") + "\n127.0.0.1";
    for (const char *h : kHosts)
        hosts += std::string(" ") + h;
    hosts += "\n";
    std::string hostsPath = e.dir + "/hosts";
    if (!writeText(hostsPath, hosts) || unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(hostsPath.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0) {
        e.skip = e.scriptSkip = "a private mount namespace with its own /etc/hosts is not allowed here";
        return e;
    }
    // The scripted peer needs Python only, not s3rver.
    e.scriptPort = nettest::freePort();
    writeText(e.dir + "/peer.py", kScriptPeer);
    e.script.reset(new nettest::Peer({"/usr/bin/python3", e.dir + "/peer.py", std::to_string(e.scriptPort)}));
    if (!nettest::waitForTcp(e.scriptPort, AF_INET, 15000))
        e.scriptSkip = "the Python S3 peer did not start";
    std::string mod = s3rverDir() + "/node_modules/@20minutes/s3rver";
    if (!nettest::haveTool("node") || access(mod.c_str(), R_OK) != 0) {
        e.skip = "node or @20minutes/s3rver (in " + s3rverDir() + ") is not installed";
        return e;
    }
    // s3rver 5 runs on Node.js 20 and later (its router calls Array.prototype.toReversed);
    // under Debian 12's own nodejs, 18, it answers every request with a 500.
    const int major = nodeMajor();
    if (major < 20) {
        e.skip = "s3rver 5 needs Node.js 20 or later, and the node here is " +
                 (major ? "version " + std::to_string(major) : std::string("silent"));
        return e;
    }
    e.lenientPort = nettest::freePort();
    e.strictPort = nettest::freePort();
    std::string script = e.dir + "/run.js";
    writeText(script, "const S3rver = require(process.argv[2]);\n"
                      "new S3rver({address: '127.0.0.1', port: +process.argv[3], directory: process.argv[4],\n"
                      "  serviceEndpoint: 'test', silent: true, allowMismatchedSignatures: process.argv[5] === '1',\n"
                      "  configureBuckets: [{name: 'my.bucket'}]}).run();\n");
    mkdir((e.dir + "/l").c_str(), 0700);
    mkdir((e.dir + "/s").c_str(), 0700);
    e.lenient.reset(new nettest::Peer(
        {"node", script, mod, std::to_string(e.lenientPort), e.dir + "/l", "1"}));
    e.strict.reset(new nettest::Peer({"node", script, mod, std::to_string(e.strictPort), e.dir + "/s", "0"}));
    if (!nettest::waitForTcp(e.lenientPort, AF_INET, 15000) || !nettest::waitForTcp(e.strictPort, AF_INET, 15000))
        e.skip = "s3rver did not start";
    return e;
}

struct Http {
    _clsOwner own;
    ClsHttp *h;
    explicit Http(int port, int version, const char *secret = "S3RVER")
    {
        own.m_obj = ClsHttp::createNewCls();
        h = (ClsHttp *)own.m_obj;
        XString v;
        v.setFromUtf8("S3RVER");
        h->put_AwsAccessKey(v);
        v.setFromUtf8(secret);
        h->put_AwsSecretKey(v);
        v.setFromUtf8(("s3.test:" + std::to_string(port)).c_str());
        h->put_AwsEndpoint(v);
        h->put_S3Ssl(false);
        h->put_AwsSignatureVersion(version);
    }
};

struct XS : XString {
    XS() {}
    explicit XS(const std::string &s) { setFromUtf8(s.c_str()); }
};

std::string pattern(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = (char)((i * 131 + (i >> 9)) & 0xff);
    return s;
}

void checkHeaderRestored(ClsHttp &h)
{
    for (const char *name : {"Authorization", "Date", "x-amz-date", "x-amz-content-sha256", "Content-MD5"}) {
        XS n(name);
        EXPECT_FALSE(h.HasRequestHeader(n)) << name << " stayed in the request header";
    }
    XS n("X-Custom"), v;
    EXPECT_TRUE(h.GetRequestHeader(n, v));
    EXPECT_STREQ("kept", v.getUtf8());
    EXPECT_TRUE(h.get_AutoAddHostHeader());
}

void runOperations(int version)
{
    S3Env &e = env();
    if (!e.skip.empty())
        VM_SKIP_FOR(e.skip);
    Http c(e.lenientPort, version);
    ClsHttp &h = *c.h;
    XS cn("X-Custom"), cv("kept");
    h.SetRequestHeader(cn, cv);
    std::string bucket = version == 4 ? "Bkt4" : "bkt2";
    std::string lower = version == 4 ? "bkt4" : "bkt2";
    XS b(bucket), out;
    ASSERT_TRUE(h.S3_CreateBucket(b, nullptr));
    checkHeaderRestored(h);

    const std::string name = "dir/a b \xc3\xa9.txt";
    XS key(name), text("hello \xc3\xa9"), cs("utf-8"), ct("text/plain");
    ASSERT_TRUE(h.S3_UploadString(text, cs, ct, b, key, nullptr));
    checkHeaderRestored(h);
    EXPECT_EQ(1, h.S3_FileExists(b, key, nullptr));
    XS missing("no such.txt");
    EXPECT_EQ(0, h.S3_FileExists(b, missing, nullptr));
    ASSERT_TRUE(h.S3_DownloadString(b, key, cs, out, nullptr));
    EXPECT_STREQ("hello \xc3\xa9", out.getUtf8());
    checkHeaderRestored(h);

    // Bytes of 1 MiB, and files of 0 bytes, 1 MiB and 100 MiB.
    std::string mib = pattern(1 << 20);
    DataBuffer bytes, got;
    bytes.append(mib.data(), (unsigned)mib.size());
    XS kb("bytes/1mib.bin"), bin("application/octet-stream");
    ASSERT_TRUE(h.S3_UploadBytes(bytes, bin, b, kb, nullptr));
    ASSERT_TRUE(h.S3_DownloadBytes(b, kb, got, nullptr));
    EXPECT_TRUE(got.equals(bytes));
    checkHeaderRestored(h);
    for (size_t n : {(size_t)0, (size_t)1 << 20, (size_t)100 << 20}) {
        SCOPED_TRACE(n);
        std::string local = e.dir + "/up" + std::to_string(version) + "_" + std::to_string(n);
        ASSERT_TRUE(writeText(local, pattern(n)));
        XS lp(local), kf("files/f " + std::to_string(n));
        ASSERT_TRUE(h.S3_UploadFile(lp, bin, b, kf, nullptr));
        checkHeaderRestored(h);
        XS dl(local + ".down");
        ASSERT_TRUE(h.S3_DownloadFile(b, kf, dl, nullptr));
        EXPECT_TRUE(nettest::readWholeFile(local) == nettest::readWholeFile(local + ".down"));
        unlink(local.c_str());
        unlink((local + ".down").c_str());
    }

    ASSERT_TRUE(h.S3_ListBucketObjects(b, out, nullptr));
    EXPECT_NE(std::string::npos, std::string(out.getUtf8()).find("<Key>dir/a b \xc3\xa9.txt</Key>"));
    XS bp(bucket + "?prefix=files/&max-keys=2");
    ASSERT_TRUE(h.S3_ListBucketObjects(bp, out, nullptr));
    std::string listing = out.getUtf8();
    EXPECT_EQ(std::string::npos, listing.find("bytes/1mib.bin"));
    EXPECT_NE(std::string::npos, listing.find("<Key>files/f 0</Key>"));
    ASSERT_TRUE(h.S3_ListBuckets(out, nullptr));
    EXPECT_NE(std::string::npos, std::string(out.getUtf8()).find("<Name>" + lower + "</Name>"));
    checkHeaderRestored(h);

    // Single deletes, then the rest at once (a version id among them). This server deletes
    // the keys of one request in parallel and trips over two keys of one directory, so the
    // last request names one key per directory.
    for (const char *n : {"bytes/1mib.bin", "files/f 1048576", "files/f 104857600"}) {
        XS k(n);
        ASSERT_TRUE(h.S3_DeleteObject(b, k, nullptr)) << n;
        EXPECT_EQ(0, h.S3_FileExists(b, k, nullptr)) << n;
    }
    _clsOwner arrOwn(ClsStringArray::createNewCls());
    ClsStringArray *names = (ClsStringArray *)arrOwn.m_obj;
    for (const char *n : {"dir/a b \xc3\xa9.txt", "files/f 0;VersionId=null"}) {
        XS x(n);
        names->Append(x);
    }
    _clsOwner respOwn(h.S3_DeleteMultipleObjects(b, *names, nullptr));
    ClsHttpResponse *resp = (ClsHttpResponse *)respOwn.m_obj;
    ASSERT_NE(nullptr, resp);
    XString respBody;
    resp->get_BodyStr(respBody);
    EXPECT_EQ(200, resp->get_StatusCode()) << respBody.getUtf8();
    checkHeaderRestored(h);
    EXPECT_EQ(0, h.S3_FileExists(b, key, nullptr));
    ASSERT_TRUE(h.S3_DeleteBucket(b, nullptr));
    checkHeaderRestored(h);
}

} // namespace

TEST(S3Live, OperationsVersion4)
{
    runOperations(4);
}

TEST(S3Live, OperationsVersion2)
{
    runOperations(2);
}

TEST(S3Live, FileExistsWithoutAnAnswerIsMinusOne)
{
    S3Env &e = env();
    if (!e.skip.empty())
        VM_SKIP_FOR(e.skip);
    Http c(nettest::freePort(), 4);
    XS b("bkt4"), k("x");
    EXPECT_EQ(-1, c.h->S3_FileExists(b, k, nullptr));
}

TEST(S3Live, PresignedUrlsVerifyOnAVerifyingServer)
{
    S3Env &e = env();
    if (!e.skip.empty())
        VM_SKIP_FOR(e.skip);
    if (!nettest::haveTool("curl"))
        VM_SKIP(package) << "curl is not installed";
    Http c(e.strictPort, 4);
    std::string local = e.dir + "/presigned.txt";
    ASSERT_TRUE(writeText(local, "presigned body"));
    XS verb("PUT"), b("my.bucket"), p("p q/\xc3\xa9.txt"), svc("s3"), url;
    ASSERT_TRUE(c.h->S3_GenPresignedUrl(verb, false, b, p, 300, svc, url));
    std::string out;
    ASSERT_EQ(0, testcommon::runTool("curl -s -o /dev/null -w '%{http_code}' -T " + local + " '" +
                                         std::string(url.getUtf8()) + "'",
                                     nullptr, out));
    EXPECT_EQ("200", out);
    ASSERT_TRUE(c.h->S3_GenerateUrlV4(false, b, p, 300, svc, url));
    ASSERT_EQ(0, testcommon::runTool("curl -s '" + std::string(url.getUtf8()) + "'", nullptr, out));
    EXPECT_EQ("presigned body", out);
    // curl's own V4 signing of the same path as a second client.
    ASSERT_EQ(0, testcommon::runTool("curl -s --aws-sigv4 'aws:amz:us-east-1:s3' --user S3RVER:S3RVER "
                                     "-H 'x-amz-content-sha256: UNSIGNED-PAYLOAD' 'http://s3.test:" +
                                         std::to_string(e.strictPort) + "/my.bucket/p%20q/%C3%A9.txt'",
                                     nullptr, out));
    EXPECT_EQ("presigned body", out);

    // A wrong secret is refused.
    Http wrong(e.strictPort, 4, "not-the-secret");
    ASSERT_TRUE(wrong.h->S3_GenerateUrlV4(false, b, p, 300, svc, url));
    ASSERT_EQ(0, testcommon::runTool("curl -s '" + std::string(url.getUtf8()) + "'", nullptr, out));
    EXPECT_NE(std::string::npos, out.find("SignatureDoesNotMatch")) << out;
}

namespace {

std::string lastHead(ClsHttp &h, int port)
{
    XS url("http://s3.test:" + std::to_string(port) + "/__last"), out;
    // A plain request: the S3 settings are not involved.
    h.QuickGetStr(url, out, nullptr);
    return out.getUtf8();
}

} // namespace

TEST(S3Script, RequestsAsSent)
{
    S3Env &e = env();
    if (!e.scriptSkip.empty())
        VM_SKIP_FOR(e.scriptSkip);
    for (int version : {2, 4}) {
        SCOPED_TRACE(version);
        Http c(e.scriptPort, version);
        ClsHttp &h = *c.h;
        std::string hostLine = "Host: bkt.s3.test:" + std::to_string(e.scriptPort);

        // Sub-resources are signed and sent; the bucket is lower-cased, the object's
        // leading '/' removed.
        XS sub("acl"), b("BKT"), k("/a/b.txt"), cs("utf-8"), out;
        h.put_AwsSubResources(sub);
        ASSERT_TRUE(h.S3_DownloadString(b, k, cs, out, nullptr));
        std::string head = out.getUtf8();
        EXPECT_EQ(0u, head.find("GET /a/b.txt?acl HTTP/1.1")) << head;
        EXPECT_NE(std::string::npos, head.find(hostLine)) << head;
        EXPECT_NE(std::string::npos, head.find(version == 4 ? "Authorization: AWS4-HMAC-SHA256 Credential=S3RVER/"
                                                            : "Authorization: AWS S3RVER:"))
            << head;
        XS none;
        h.put_AwsSubResources(none);

        // Listing parameters travel in the query.
        XS lb("bkt?prefix=a/&max-keys=10");
        ASSERT_TRUE(h.S3_ListBucketObjects(lb, out, nullptr));
        EXPECT_EQ(0u, std::string(out.getUtf8()).find("GET /?prefix=a/&max-keys=10 HTTP/1.1")) << out.getUtf8();

        // Only 204 counts for a delete; 403 is "not there" for the existence check.
        XS x("x"), forbidden("forbidden");
        EXPECT_FALSE(h.S3_DeleteObject(b, x, nullptr));
        EXPECT_EQ(0, h.S3_FileExists(b, forbidden, nullptr));
        XS local(e.dir + "/refused.bin");
        EXPECT_FALSE(h.S3_DownloadFile(b, forbidden, local, nullptr));
        EXPECT_EQ(403, h.get_LastStatus());

        // An upload answered by 307 goes once more to the Location; an empty body carries
        // the digest of empty content.
        DataBuffer empty;
        XS ct("text/plain"), redir("redir");
        EXPECT_TRUE(h.S3_UploadBytes(empty, ct, b, redir, nullptr));
        head = lastHead(h, e.scriptPort);
        EXPECT_EQ(0u, head.find("PUT /final-target HTTP/1.1")) << head;
        if (version == 2)
            EXPECT_NE(std::string::npos, head.find("Content-MD5: 1B2M2Y8AsgTpgAmY7PhCfg==")) << head;
        else
            EXPECT_NE(std::string::npos,
                      head.find("x-amz-content-sha256: e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"))
                << head;
        // The plain request after it carries nothing of the S3 request.
        head = lastHead(h, e.scriptPort);
        EXPECT_EQ(0u, head.find("GET /__last HTTP/1.1")) << head;
        for (const char *gone : {"Authorization", "x-amz-", "Content-MD5", "bkt.s3.test"})
            EXPECT_EQ(std::string::npos, head.find(gone)) << gone << "\n" << head;

        // The multiple-object delete body names the version.
        _clsOwner arrOwn(ClsStringArray::createNewCls());
        ClsStringArray *names = (ClsStringArray *)arrOwn.m_obj;
        XS n1("photos/1.jpg;VersionId=3"), n2("a&b.txt");
        names->Append(n1);
        names->Append(n2);
        _clsOwner respOwn(h.S3_DeleteMultipleObjects(b, *names, nullptr));
        ASSERT_NE(nullptr, respOwn.m_obj);
        XS body;
        ((ClsHttpResponse *)respOwn.m_obj)->get_BodyStr(body);
        EXPECT_EQ(0u, std::string(body.getUtf8()).find("POST /?delete HTTP/1.1")) << body.getUtf8();
        EXPECT_NE(std::string::npos, std::string(body.getUtf8()).find("Content-MD5: "));
    }
}

TEST(S3Script, EmptyEndpointHasNoHost)
{
    _clsOwner own(ClsHttp::createNewCls());
    ClsHttp *h = (ClsHttp *)own.m_obj;
    XS empty, out, err;
    h->put_AwsEndpoint(empty);
    EXPECT_FALSE(h->S3_ListBuckets(out, nullptr));
    h->get_LastErrorText(err);
    EXPECT_NE(std::string::npos,
              std::string(err.getUtf8()).find("The AWS Signature Version 4 algorithm requires the HOST header to be present."));
}
