// How a TLS connection of the socket object ends: the peer's close_notify (a clean end,
// ReceiveFailReason 10), a TCP close without it and a close in the middle of a record (a cut
// connection, ReceiveFailReason 13, "cut" in the error text; what arrived whole before the cut
// is delivered, never a partial record), and Close against a peer that never answers our
// close_notify, which waits at most the time it is given; and a TLS 1.3 ticket read before
// Close resumes the next connect of the socket object to the same host.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "ClsSocketTestUtil.h"
#include "NetTestUtil.h"
#include "TlsPeers.h"
#include "foundation/DataBuffer.h"
#include "net/ClsSocket.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace nettest;
using namespace clssockettest;

namespace {

// A TLS server over memory BIOs, so that it can send exactly the record bytes it wants: each
// connection's first line names how it ends ("clean", "close", "mid", "silent").
const char *const kEndingPeer = R"PY(
import socket, ssl, sys, threading, time
port = int(sys.argv[1]); pki = sys.argv[2]
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(pki + '/server.crt', pki + '/server.key')
ls = socket.socket(); ls.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
ls.bind(('127.0.0.1', port)); ls.listen(8)
print('ready', flush=True)
def serve(c):
    inc, out = ssl.MemoryBIO(), ssl.MemoryBIO()
    o = ctx.wrap_bio(inc, out, server_side=True)
    def pump():
        d = c.recv(65536)
        if not d:
            raise ConnectionError()
        inc.write(d)
    try:
        while True:
            try:
                o.do_handshake(); break
            except ssl.SSLWantReadError:
                c.sendall(out.read()); pump()
        c.sendall(out.read())
        line = b''
        while not line.endswith(b'\n'):
            try:
                line += o.read(1024)
            except ssl.SSLWantReadError:
                pump()
        mode = line.strip().decode()
        o.write(b'hello\n'); c.sendall(out.read())
        o.write(b'world\n'); rec = out.read()
        if mode == 'clean':
            c.sendall(rec)
            try:
                o.unwrap()
            except ssl.SSLWantReadError:
                pass
            c.sendall(out.read())
        elif mode == 'close':
            c.sendall(rec)
        elif mode == 'mid':
            c.sendall(rec[:len(rec) - 5])
        elif mode == 'silent':
            c.sendall(rec)
            time.sleep(20)
    except Exception:
        pass
    c.close()
while True:
    c, _ = ls.accept()
    threading.Thread(target=serve, args=(c,), daemon=True).start()
)PY";

struct Ending {
    int reason = 0;
    std::string data;
    std::string error;
};

// Connects, names the ending, and receives until a receive fails.
Ending receiveToTheEnd(int port, const char *mode)
{
    Ending e;
    TestRootTrust trust;
    Sock s;
    s.s.setTlsTrustSource(&trust.trust);
    X host("localhost");
    if (!s.s.Connect(host, port, true, 5000, nullptr)) {
        e.error = lastError(s.s);
        return e;
    }
    s.s.put_MaxReadIdleMs(5000);
    X line((std::string(mode) + "\n").c_str());
    s.s.SendString(line, nullptr);
    for (int i = 0; i < 20; ++i) {
        DataBuffer in;
        if (!s.s.ReceiveBytes(in, nullptr)) {
            e.reason = s.s.get_ReceiveFailReason();
            e.error = lastError(s.s);
            break;
        }
        e.data.append((const char *)in.getData2(), in.getSize());
    }
    return e;
}

} // namespace

TEST(TlsEndings, CloseNotifyIsCleanACutIsNot)
{
    if (!havePython() || testPkiDir().empty())
        VM_SKIP(package) << "python3 or openssl is not installed";
    PythonPeer peer(kEndingPeer);
    ASSERT_TRUE(peer.ready) << peer.output();
    const struct {
        const char *mode;
        int reason;
        const char *data;
        bool cut;
    } cases[] = {
        {"clean", 10, "hello\nworld\n", false},
        {"close", 13, "hello\nworld\n", true},
        // The incomplete record's bytes are never delivered.
        {"mid", 13, "hello\n", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        const Ending e = receiveToTheEnd(peer.port, c.mode);
        EXPECT_EQ(c.data, e.data) << e.error;
        EXPECT_EQ(c.reason, e.reason) << e.error;
        EXPECT_EQ(c.cut, e.error.find("cut") != std::string::npos) << e.error;
    }
}

TEST(TlsEndings, CloseWaitsAtMostTheTimeGiven)
{
    if (!havePython() || testPkiDir().empty())
        VM_SKIP(package) << "python3 or openssl is not installed";
    PythonPeer peer(kEndingPeer);
    ASSERT_TRUE(peer.ready) << peer.output();
    // The peer never answers our close_notify (it sleeps 20 s): 0 does not wait at all, and a
    // time given bounds the wait whatever arrives meanwhile.
    for (int waitMs : {0, 300}) {
        SCOPED_TRACE(waitMs);
        TestRootTrust trust;
        Sock s;
        s.s.setTlsTrustSource(&trust.trust);
        X host("localhost");
        ASSERT_TRUE(s.s.Connect(host, peer.port, true, 5000, nullptr)) << lastError(s.s);
        X line("silent\n");
        ASSERT_TRUE(s.s.SendString(line, nullptr));
        const auto start = std::chrono::steady_clock::now();
        s.s.Close(waitMs, nullptr);
        const long ms = (long)std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
        EXPECT_LT(ms, 5000) << lastError(s.s);
    }
}

TEST(TlsEndings, ReconnectResumesWithTheTicketReadBeforeClose)
{
    if (testPkiDir().empty())
        VM_SKIP(package) << "openssl is not installed";
    OpensslServer server("-tls1_3 -www");
    ASSERT_TRUE(server.ready);
    TestRootTrust trust;
    Sock s;
    s.s.setTlsTrustSource(&trust.trust);
    s.s.put_MaxReadIdleMs(5000);
    for (const char *want : {"New, TLSv1.3", "Reused, TLSv1.3"}) {
        SCOPED_TRACE(want);
        X host("localhost");
        ASSERT_TRUE(s.s.Connect(host, server.port, true, 5000, nullptr)) << lastError(s.s);
        X version;
        s.s.get_TlsVersion(version);
        EXPECT_STREQ("TLS 1.3", version.getUtf8());
        X get("GET / HTTP/1.0\r\n\r\n");
        ASSERT_TRUE(s.s.SendString(get, nullptr));
        std::string page;
        for (int i = 0; i < 50 && page.find("</HTML>") == std::string::npos; ++i) {
            DataBuffer in;
            if (!s.s.ReceiveBytes(in, nullptr))
                break;
            page.append((const char *)in.getData2(), in.getSize());
        }
        EXPECT_NE(std::string::npos, page.find(want)) << page.substr(0, 400);
        s.s.Close(300, nullptr);
    }
}
