// The public socket handle over a scripted python3 peer: a small exchange with the result
// strings and LastMethodSuccess; an application abort (fail reason 6), a peer that resets the
// connection (7), a second reader and a second writer entering from a progress callback (12);
// and a handle without an object.
#include <gtest/gtest.h>

#include <string>

#include "NetTestUtil.h"
#include "TlsPeers.h"
#include "api/VmBaseProgress.h"
#include "api/VmByteData.h"
#include "api/VmString.h"
#include "net/VmSocket.h"
#include "pkcs/VmCert.h"
#include "common/TestSkip.h"

using namespace nettest;

namespace {

const char *kPeer = R"PY(
import socket, struct, sys, time
port = int(sys.argv[1])
ls = socket.socket(socket.AF_INET)
ls.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
ls.bind(("127.0.0.1", port))
ls.listen(4)
ls.settimeout(10)
# 1: an exchange; 2: silence; 3: a reset after one byte arrived; 4, 5: silence, nothing read.
c, _ = ls.accept()
c.settimeout(10)
got = c.recv(4)
print("count", got.hex(), flush=True)
c.sendall(b"\x01\x02line one\r\n")
c.recv(1)
c.close()
c2, _ = ls.accept()
time.sleep(3)
c2.close()
c3, _ = ls.accept()
c3.recv(1)
c3.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
c3.close()
c4, _ = ls.accept()
time.sleep(3)
c4.close()
c5, _ = ls.accept()
time.sleep(3)
c5.close()
)PY";

struct Aborter : VmBaseProgress {
    bool AbortCheck() override { return true; }
};

struct Reenter : VmBaseProgress {
    VmSocket *sock = nullptr;
    bool writer = false;   // enter as a second writer instead of a second reader
    int innerReason = -1;
    bool AbortCheck() override
    {
        if (sock && innerReason < 0) {
            if (writer) {
                sock->SendByte(1);
                innerReason = sock->get_SendFailReason();
            } else {
                VmString s;
                sock->ReceiveString(s);
                innerReason = sock->get_ReceiveFailReason();
            }
        }
        return false;
    }
};

} // namespace

TEST(VmSocket, ExchangeAbortResetAndAnotherReaderOrWriter)
{
    if (!havePython())
        VM_SKIP(package) << "/usr/bin/python3 is missing";
    PythonPeer peer(kPeer);
    ASSERT_TRUE(peer.ready);
    {
        VmSocket h;
        h.put_MaxReadIdleMs(5000);
        ASSERT_TRUE(h.Connect("127.0.0.1", peer.port, false, 5000)) << h.lastErrorText();
        EXPECT_TRUE(h.get_LastMethodSuccess());
        EXPECT_TRUE(h.SendCount(0x01020304));
        EXPECT_TRUE(h.ReceiveInt16(true, true));
        EXPECT_EQ(0x0102, h.get_ReceivedInt());
        EXPECT_STREQ("line one\r\n", h.receiveToCRLF());
        EXPECT_TRUE(h.SendByte(0));
        EXPECT_TRUE(h.Close(100));
    }
    {
        VmSocket h;
        Aborter abort;
        h.put_EventCallbackObject(&abort);
        h.put_HeartbeatMs(50);
        h.put_MaxReadIdleMs(2000);
        ASSERT_TRUE(h.Connect("127.0.0.1", peer.port, false, 5000));
        VmByteData d;
        EXPECT_FALSE(h.ReceiveBytesN(10, d));
        EXPECT_FALSE(h.get_LastMethodSuccess());
        EXPECT_EQ(6, h.get_ReceiveFailReason()) << h.lastErrorText();
        h.put_EventCallbackObject(nullptr);
        h.Close(10);
    }
    {
        VmSocket h;
        h.put_MaxReadIdleMs(3000);
        ASSERT_TRUE(h.Connect("127.0.0.1", peer.port, false, 5000));
        EXPECT_TRUE(h.SendByte(1));
        VmByteData d;
        EXPECT_FALSE(h.ReceiveBytesN(10, d));
        EXPECT_EQ(7, h.get_ReceiveFailReason()) << h.lastErrorText();
    }
    {
        VmSocket h;
        Reenter again;
        again.sock = &h;
        h.put_EventCallbackObject(&again);
        h.put_HeartbeatMs(50);
        h.put_MaxReadIdleMs(500);
        ASSERT_TRUE(h.Connect("127.0.0.1", peer.port, false, 5000));
        VmByteData d;
        EXPECT_FALSE(h.ReceiveBytesN(10, d));
        EXPECT_EQ(12, again.innerReason);
        h.put_EventCallbackObject(nullptr);
        h.Close(10);
    }
    {
        // A send that waits for room (the peer reads nothing) and a second writer.
        VmSocket h;
        Reenter again;
        again.sock = &h;
        again.writer = true;
        h.put_EventCallbackObject(&again);
        h.put_HeartbeatMs(50);
        h.put_MaxSendIdleMs(500);
        ASSERT_TRUE(h.Connect("127.0.0.1", peer.port, false, 5000));
        VmByteData big;
        big.appendCharN('z', 32 * 1024 * 1024);
        EXPECT_FALSE(h.SendBytes(big));
        EXPECT_EQ(12, again.innerReason);
        h.put_EventCallbackObject(nullptr);
        h.Close(10);
    }
    peer.proc.wait();
    EXPECT_NE(std::string::npos, peer.output().find("count 04030201")) << peer.output();
}

TEST(VmSocket, BuildRequestAndCloneThroughTheHandle)
{
    VmSocket h;
    VmString out;
    ASSERT_TRUE(h.BuildHttpGetRequest("http://example.com/x?y=2", out));
    EXPECT_EQ(0u, std::string(out.getString()).find("GET /x?y=2 HTTP/1.1\r\n"));
    VmSocket *c = h.CloneSocket();
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(h.get_ObjectId() + 1, c->get_ObjectId());
    EXPECT_FALSE(c->get_IsConnected());
    EXPECT_EQ(-1, c->CheckWriteable(10));
    delete c;
    VmSocket empty(h);   // a handle without an object
    EXPECT_FALSE(empty.SendString("x"));
    EXPECT_EQ(-1, empty.ReceiveCount());
}

TEST(VmSocket, TlsThroughTheHandleAndTheServerCertificate)
{
    if (testPkiDir().empty())
        VM_SKIP(package) << "openssl is not installed";
    OpensslServer server("-rev -tls1_2");
    ASSERT_TRUE(server.ready);
    VmSocket h;
    // The test root is not among the process's trusted roots: connect without requiring it.
    h.put_RequireSslCertVerify(false);
    h.put_MaxReadIdleMs(5000);
    ASSERT_TRUE(h.Connect("localhost", server.port, true, 5000)) << h.lastErrorText();
    VmCert *cert = h.GetSslServerCert();
    ASSERT_NE(nullptr, cert) << h.lastErrorText();
    EXPECT_STREQ("localhost", cert->subjectCN());
    EXPECT_STREQ("Test CA", cert->issuerCN());
    delete cert;
    EXPECT_TRUE(h.SendString("abc\n"));
    EXPECT_STREQ("cba\n", h.receiveUntilMatch("\n"));
    EXPECT_TRUE(h.Close(300));
    // A plain connection has no server certificate.
    VmSocket plain;
    EXPECT_EQ(nullptr, plain.GetSslServerCert());
    EXPECT_FALSE(plain.get_LastMethodSuccess());
}

// A TLS connect to a peer that accepts (the kernel completes the TCP handshake on the listen
// queue) and never speaks ends at maxWaitMs whatever MaxReadIdleMs is, and the log names the
// limit that ended it with its milliseconds.
TEST(VmSocket, TlsConnectToASilentPeerEndsAtMaxWaitMs)
{
    int ls = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(ls, 0);
    struct sockaddr_in sa;
    memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    ASSERT_EQ(0, bind(ls, (struct sockaddr *)&sa, sizeof sa));
    ASSERT_EQ(0, listen(ls, 8));
    ASSERT_EQ(0, getsockname(ls, (struct sockaddr *)&sa, &len));
    const int port = ntohs(sa.sin_port);
    struct Case {
        int maxReadIdleMs, maxWaitMs;
        const char *line;
        unsigned long long atLeastMs, atMostMs;
    } cases[] = {
        {0, 2000, "Timed out after 2000 ms waiting for the TLS handshake (maxWaitMs).", 1500, 15000},
        {1000, 6000, "Timed out after 1000 ms waiting for the TLS handshake (MaxReadIdleMs).", 700, 5500},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        VmSocket h;
        h.put_MaxReadIdleMs(c.maxReadIdleMs);
        const unsigned long long t0 = nowMs();
        EXPECT_FALSE(h.Connect("127.0.0.1", port, true, c.maxWaitMs));
        const unsigned long long spent = nowMs() - t0;
        EXPECT_GE(spent, c.atLeastMs);
        EXPECT_LE(spent, c.atMostMs);
        EXPECT_NE(std::string(h.lastErrorText()).find(c.line), std::string::npos) << h.lastErrorText();
    }
    close(ls);
}
