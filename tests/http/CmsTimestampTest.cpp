// The CMS signer's time-stamp client against a Python time-stamp authority that answers each
// query with `openssl ts -reply`: one "application/timestamp-query" POST per SignerInfo, the
// token in the SignerInfo as the signature-time-stamp unsigned attribute, openssl accepting
// both the message and the token over the signature bytes; a 500 and a rejection fail the
// signing with the reason.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "asn1/DerTlv.h"
#include "common/TestTools.h"
#include "foundation/DataBuffer.h"
#include "foundation/XString.h"
#include "http/TsaTestDir.h"
#include "pkcs/CmsTimestampTransport.h"
#include "mime/ClsMime.h"
#include "net/TlsPeers.h"
#include "pkcs/ClsCert.h"
#include "common/TestSkip.h"
#include "http/PyPeerPrelude.h"

using namespace velmora;

namespace {

// The directory is made once, on first use, and every helper below works in it, so the server, the
// signer's files and the openssl commands see the same certificates. An empty result makes
// tsaPeer() return null, which skips the tests.
const std::string &tsaDir()
{
    static std::string d = httptest::makeTsaDir("/tmp/vmtsaXXXXXX");
    return d;
}

std::string at(const std::string &name) { return tsaDir() + "/" + name; }

// Commands run inside the directory, so they can use bare names such as token.der for the files
// written through at().
bool sh(const std::string &cmd, std::string *out = nullptr) { return httptest::shIn(tsaDir(), cmd, out); }

// Requests to /events are answered but not recorded, so reading the log does not change it. The
// lock guards the list shared by the serving threads. /tsa500 fails at the HTTP level, while
// /reject answers 200 with a fixed reply, so the client has to read the reply itself to see the
// refusal. Any other path passes the query to openssl; if that writes no reply file, the body is
// empty, still with status 200.
const std::string kTsaScript = httptest::peerScript(R"PY(
import subprocess, os, tempfile
cfgdir = os.environ["VM_TSA_DIR"]
events = []
lock = threading.Lock()

def serve(c):
    buf = b""
    c.settimeout(15)
    while True:
        method, path, h, _, buf = peer_head(c, buf)
        n = int(h.get("content-length", "0"))
        body, buf = peer_body(c, buf, n)
        if path == "/events":
            with lock:
                out = "\n".join(events).encode()
            status = "200 OK"
        else:
            with lock:
                events.append("%s %s %s" % (method, path, h.get("content-type", "")))
            status = "200 OK"
            if path == "/tsa500":
                status, out = "500 Internal Server Error", b"broken"
            elif path == "/reject":
                out = bytes([0x30, 0x05, 0x30, 0x03, 0x02, 0x01, 0x02])
            else:
                fd, q = tempfile.mkstemp()
                os.write(fd, body)
                os.close(fd)
                r = q + ".tsr"
                subprocess.run(["openssl", "ts", "-reply", "-config", cfgdir + "/tsa.cnf", "-queryfile", q,
                                "-out", r], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                out = open(r, "rb").read() if os.path.exists(r) else b""
                os.unlink(q)
                if os.path.exists(r):
                    os.unlink(r)
        c.sendall(("HTTP/1.1 %s\r\nContent-Type: application/timestamp-reply\r\nContent-Length: %d\r\n\r\n"
                   % (status, len(out))).encode() + out)

peer_serve(serve, 16)
)PY");

nettest::PythonPeer *tsaPeer()
{
    // The initializer runs once, so a failed start is remembered as null and not tried again by
    // the next test.
    static nettest::PythonPeer *peer = [] {
        if (!nettest::havePython() || tsaDir().empty())
            return (nettest::PythonPeer *)nullptr;
        // Must come before the peer is started: the script reads VM_TSA_DIR as it loads, and a
        // child process gets the environment as it is at its start.
        setenv("VM_TSA_DIR", tsaDir().c_str(), 1);
        nettest::PythonPeer *p = new nettest::PythonPeer(kTsaScript);
        if (!p->ready) {
            delete p;
            return (nettest::PythonPeer *)nullptr;
        }
        // By exit time the static is set, so tsaPeer() only returns the pointer here and starts
        // nothing.
        atexit([] { delete tsaPeer(); });
        return p;
    }();
    return peer;
}

struct X : XString {
    explicit X(const std::string &s) { setFromUtf8(s.c_str()); }
};

const char *kContent = "Content-Type: text/plain; charset=us-ascii\r\n\r\nTime-stamped text.\r\n";

// Signs kContent opaquely with CAdES and the TSA at path; the DER of the signed data in der.
bool signWithTsa(const std::string &path, DataBuffer &der, std::string &err)
{
    ClsCert *cert = ClsCert::createNewCls();
    ClsMime *mime = ClsMime::createNewCls();
    X pfx(at("signer.pfx")), pw("secret"), content(kContent);
    // The short circuit leaves ok false after the first failure, and the later steps that depend
    // on it are then skipped.
    bool ok = cert->LoadPfxFile(pfx, pw) && mime->LoadMime(content);
    // CAdES and the authority's URL are set before ConvertToSigned, because the time-stamp query
    // is sent during that call.
    mime->put_CadesEnabled(true);
    X url("http://127.0.0.1:" + std::to_string(tsaPeer()->port) + path);
    mime->put_TsaUrl(url);
    ok = ok && mime->ConvertToSigned(*cert);
    if (ok)
        ok = mime->GetBodyBinary(der);
    XString e;
    // Read on success and failure alike, and before the reference is released, since the text
    // belongs to the mime object.
    mime->get_LastErrorText(e);
    err = e.getUtf8();
    mime->decRefCount();
    cert->decRefCount();
    return ok;
}

// Returns the recorded requests joined by newlines, with none at the end. It dereferences
// tsaPeer() unchecked, so NEED_TSA must have run first.
std::string tsaEvents()
{
    std::string out;
    testcommon::runTool("curl -s http://127.0.0.1:" + std::to_string(tsaPeer()->port) + "/events", nullptr, out);
    return out;
}

void writeFile(const std::string &path, const unsigned char *p, unsigned n)
{
    FILE *f = fopen(path.c_str(), "wb");
    // A fatal assertion needs a void function and leaves only this helper; the calling test goes
    // on.
    ASSERT_TRUE(f);
    fwrite(p, 1, n, f);
    fclose(f);
}

// A macro, so that the skip is issued in the test body. It goes first in each test because
// signWithTsa and tsaEvents use the peer without a null check.
#define NEED_TSA()                                                                                                    \
    if (!tsaPeer() || !nettest::haveTool("curl"))                                                                     \
        VM_SKIP(package) << "openssl, curl or python3 not available for the time-stamp authority"

} // namespace

TEST(CmsTimestamp, TokenOverTheSignatureValue)
{
    NEED_TSA();
    // The log lasts as long as the server, so earlier tests may have added to it. Comparing before
    // and after shows what this signing sent: from an empty log, the result must be exactly one
    // POST line.
    std::string before = tsaEvents();
    DataBuffer der;
    std::string err;
    ASSERT_TRUE(signWithTsa("/tsa", der, err)) << err;
    std::string after = tsaEvents();
    // One query for the one SignerInfo.
    EXPECT_EQ(before + (before.empty() ? "" : "\n") + "POST /tsa application/timestamp-query", after);

    // ContentInfo -> [0] SignedData -> SignerInfos (last) -> SignerInfo -> signature, [1] attrs.
    DerTlv ci, explicitSd, sd, infos, si, sig, unsignedAttrs, attr, oid, values, token;
    ASSERT_TRUE(ci.parse(der.getData2(), der.getSize()));
    ASSERT_TRUE(ci.child(1, explicitSd) && explicitSd.child(0, sd));
    // SignerInfos is taken from the end because the optional certificates and CRLs before it
    // change its index.
    ASSERT_TRUE(sd.child(sd.numChildren() - 1, infos) && infos.isSet());
    ASSERT_EQ(1u, infos.numChildren());
    ASSERT_TRUE(infos.child(0, si));
    // Counted from the end, since the signed attributes earlier in a SignerInfo are optional. With
    // them there are 7 children, so the unsigned attributes are child 6 and the signature child 5.
    unsigned n = si.numChildren();
    ASSERT_TRUE(si.child(n - 1, unsignedAttrs) && unsignedAttrs.is(DerTlv::kContext, 1));
    ASSERT_TRUE(si.child(n - 2, sig) && sig.isUniversal(4));
    ASSERT_TRUE(unsignedAttrs.child(0, attr) && attr.child(0, oid) && attr.child(1, values));
    EXPECT_TRUE(oid.oidEquals("1.2.840.113549.1.9.16.2.14"));
    ASSERT_TRUE(values.child(0, token) && token.isSequence());

    writeFile(at("signed.der"), der.getData2(), der.getSize());
    // Only the content of the OCTET STRING is written, without tag and length, because the token's
    // imprint is a hash of the signature value alone. The token below is written whole, as openssl
    // has to parse it.
    writeFile(at("sigvalue.bin"), sig.content(), sig.contentLen());
    writeFile(at("token.der"), token.data(), token.size());
    std::string out;
    // With "-purpose any" openssl does not demand a particular certificate purpose, so the check
    // is about the signature and the chain to ca.pem.
    EXPECT_TRUE(sh("openssl cms -verify -inform DER -in signed.der -CAfile ca.pem -purpose any -out content.txt 2>&1",
                   &out))
        << out;
    EXPECT_NE(std::string::npos, testcommon::readFile(at("content.txt")).find("Time-stamped text."));
    // "-token_in" tells openssl that the file is a bare token, as stored in the attribute, and not
    // a full time-stamp response.
    EXPECT_TRUE(sh("openssl ts -verify -data sigvalue.bin -in token.der -token_in -CAfile ca.pem 2>&1", &out)) << out;
    // The token is over these signature bytes and no others.
    unsigned char other = 'x';
    writeFile(at("other.bin"), &other, 1);
    // The counter-check: the same token and CA with different data must fail, which shows that the
    // success above depended on the signature bytes.
    EXPECT_FALSE(sh("openssl ts -verify -data other.bin -in token.der -token_in -CAfile ca.pem 2>&1", &out));
}

TEST(CmsTimestamp, AuthorityFailuresFailTheSigning)
{
    NEED_TSA();
    // One row fails in the HTTP status, the other in the content of a 200 answer; each must leave
    // its own reason in the error text as well as the general message.
    struct Row {
        const char *path;
        const char *reason;
    } rows[] = {
        {"/tsa500", "did not answer"},
        {"/reject", "refused the request"},
    };
    for (const Row &r : rows) {
        DataBuffer der;
        std::string err;
        // EXPECT and not ASSERT, so a failure in the first row does not hide the second.
        EXPECT_FALSE(signWithTsa(r.path, der, err)) << r.path;
        EXPECT_NE(std::string::npos, err.find(r.reason)) << r.path << "\n" << err;
        EXPECT_NE(std::string::npos, err.find("Failed to time-stamp the signature.")) << r.path;
    }
}

// The signer reaches the authority through the transport in use: an installed one replaces the
// HTTP client's built-in transport (here one that refuses, so nothing reaches the server), and
// installing null goes back to the built-in one. No HTTP object is made first: the built-in
// transport is there from the start.
struct RefusingTransport : CmsTimestampTransport {
    int calls = 0;
    // Status 0 stands for no HTTP answer at all. The line logged here must turn up in the mime
    // object's last error text, which shows that the transport gets the signer's own log.
    bool postQuery(XString &, DataBuffer &, DataBuffer &, int &httpStatus, LogBase &log) override
    {
        ++calls;
        httpStatus = 0;
        log.LogError("The test's transport refuses the query.");
        return false;
    }
};

TEST(CmsTimestamp, TheInstalledTransportCarriesTheQuery)
{
    NEED_TSA();
    CmsTimestampTransport *builtIn = CmsTimestampTransport::installed();
    ASSERT_NE(nullptr, builtIn);
    EXPECT_EQ(CmsTimestampTransport::builtIn(), builtIn);
    std::string before = tsaEvents();
    // Static, so that an ASSERT leaving the test early cannot leave a dangling pointer installed.
    static RefusingTransport refusing;
    CmsTimestampTransport::install(&refusing);
    ClsCert *cert = ClsCert::createNewCls();
    ClsMime *mime = ClsMime::createNewCls();
    X pfx(at("signer.pfx")), pw("secret"), content(kContent);
    ASSERT_TRUE(cert->LoadPfxFile(pfx, pw) && mime->LoadMime(content));
    mime->put_CadesEnabled(true);
    // A working URL on purpose: with the built-in transport this signing would succeed, so the
    // failure must come from the installed one.
    X url("http://127.0.0.1:" + std::to_string(tsaPeer()->port) + "/tsa");
    mime->put_TsaUrl(url);
    EXPECT_FALSE(mime->ConvertToSigned(*cert));
    XString e;
    mime->get_LastErrorText(e);
    std::string err = e.getUtf8();
    // Exactly one call: the signer used this transport and did not retry after the refusal.
    EXPECT_EQ(1, refusing.calls);
    EXPECT_NE(std::string::npos, err.find("The test's transport refuses the query.")) << err;
    EXPECT_NE(std::string::npos, err.find("Failed to time-stamp the signature.")) << err;
    mime->decRefCount();
    cert->decRefCount();
    // The unchanged log shows that there was no fallback to the built-in transport.
    EXPECT_EQ(before, tsaEvents());

    // The installed transport is shared by the whole process, so it is put back for the tests that
    // follow.
    CmsTimestampTransport::install(nullptr);
    EXPECT_EQ(builtIn, CmsTimestampTransport::installed());
}
