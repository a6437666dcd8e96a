// The socket object's fail reasons that need a network of their own: each case runs in a
// forked child inside private mount and network namespaces (loopback only, as root), with a
// resolv.conf pointing at 127.0.0.1 where nothing answers or a UDP socket stays silent, an
// nftables rule that drops the segments of one port, a per-namespace retransmission limit so a
// silent peer fails within a second, `ss -K` to abort a connection on this host, and a
// descriptor limit so no socket can be made. The child returns the property's value as its
// exit code. On the ordinary loopback: an HTTP proxy that asks for an authentication the
// object is not set up for, and a scripted TLS 1.2 server whose Certificate message is empty.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <iostream>
#include <string>

#include "NetTestUtil.h"
#include "TlsPeers.h"
#include "foundation/DataBuffer.h"
#include "foundation/XString.h"
#include "net/ClsSocket.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace nettest;

namespace {

const int kPort = 5555;          // the namespace is private: any port is free
const int kToolMissing = 240;    // the child lacks nft or ss, or ss cannot abort a connection

struct Sock {
    Sock() : s(*ClsSocket::createNewCls()) {}
    ~Sock() { s.decRefCount(); }
    ClsSocket &s;
};

struct X : XString {
    explicit X(const char *utf8) { setFromUtf8(utf8); }
};

bool dropPort(int port)
{
    const std::string p = std::to_string(port);
    const std::string cmd = "nft add table inet vms && nft add chain inet vms out '{ type filter hook output priority 0; "
                            "}' && nft add rule inet vms out tcp dport " + p + " drop && nft add rule inet vms out tcp "
                            "sport " + p + " drop";
    return system(cmd.c_str()) == 0;
}

// One retransmission: a peer that stops acknowledging fails the connection in under a second.
bool shortRetransmission()
{
    FILE *f = fopen("/proc/sys/net/ipv4/tcp_retries2", "w");
    if (!f)
        return false;
    bool ok = fputs("1\n", f) >= 0;
    return fclose(f) == 0 && ok;
}

// Whether `ss -K` can abort a connection here (the kernel must offer socket destruction):
// a plain connection to port+1 is aborted and its next read must report that.
bool hostAbortWorks(int port)
{
    int ls = loopbackListener(port);
    int c = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in sa;
    memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_port = htons((unsigned short)port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ls >= 0 && c >= 0 && connect(c, (struct sockaddr *)&sa, sizeof sa) == 0;
    const std::string kill = "ss -K dst 127.0.0.1 dport = :" + std::to_string(port) + " > /dev/null 2>&1";
    char b;
    ok = ok && system(kill.c_str()) >= 0 && recv(c, &b, 1, MSG_DONTWAIT) < 0 && errno == ECONNABORTED;
    if (c >= 0)
        close(c);
    if (ls >= 0)
        close(ls);
    return ok;
}

enum Case {
    kDnsFails,         // nothing answers on 127.0.0.1:53
    kDnsTimeout,       // the resolver is silent and the connect limit runs out
    kDnsAbort,         // the resolver is silent and the heartbeat asks to abort
    kConnectTimeout,   // the SYNs are dropped
    kConnectAbort,     // the SYNs are dropped and the heartbeat asks to abort
    kNoSocket,         // the descriptor limit is reached
    kReceiveAborted,   // the connection was aborted on this host (ss -K) before the read
    kSendAborted,      // the same before a send
    kReceiveFatal,     // the peer went silent: the retransmission limit ends the connection
    kSendFatal,        // the same while a large send waits for room
};

int connectReason(const char *host, int timeoutMs, bool abort)
{
    Sock s;
    AbortingSink sink(3);
    s.s.put_HeartbeatMs(abort ? 50 : 0);
    X h(host);
    if (s.s.Connect(h, kPort, false, timeoutMs, abort ? &sink : nullptr))
        return 200;
    return s.s.get_ConnectFailReason();
}

int runFailCase(void *arg)
{
    const Case c = *(const Case *)arg;
    if (int rc = writeResolvConf())
        return rc;
    switch (c) {
    case kDnsFails:
        return connectReason("nothing.test", 3000, false);
    case kDnsTimeout:
    case kDnsAbort: {
        int dns = silentResolver();
        if (dns < 0)
            return 211;
        int reason = connectReason("slow.test", c == kDnsAbort ? 30000 : 800, c == kDnsAbort);
        close(dns);
        return reason;
    }
    case kConnectTimeout:
    case kConnectAbort:
        if (!haveTool("nft"))
            return kToolMissing;
        if (!dropPort(kPort))
            return 222;
        return connectReason("127.0.0.1", c == kConnectAbort ? 30000 : 800, c == kConnectAbort);
    case kNoSocket: {
        // A refused connect first takes the same code with descriptors to spare (under the
        // sanitizers this also settles their type checks, which need a pipe of their own).
        Sock s;
        X lo("127.0.0.1");
        if (s.s.Connect(lo, kPort, false, 1000, nullptr) || s.s.get_ConnectFailReason() != 7)
            return 212;
        // The lowest free descriptor becomes the limit: the next socket cannot be made.
        int probe = dup(0);
        if (probe < 0)
            return 213;
        close(probe);
        struct rlimit rl, saved;
        getrlimit(RLIMIT_NOFILE, &saved);
        rl = saved;
        rl.rlim_cur = (rlim_t)probe;
        if (setrlimit(RLIMIT_NOFILE, &rl) != 0)
            return 214;
        int reason = s.s.Connect(lo, kPort, false, 1000, nullptr) ? 200 : s.s.get_ConnectFailReason();
        setrlimit(RLIMIT_NOFILE, &saved);
        return reason;
    }
    default:
        break;
    }
    // The transfer cases: an object connected to a listener of this process.
    const bool hostAbort = c == kReceiveAborted || c == kSendAborted;
    if (!haveTool(hostAbort ? "ss" : "nft") || (hostAbort && !hostAbortWorks(kPort + 1)))
        return kToolMissing;
    int ls = loopbackListener(kPort);
    if (ls < 0)
        return 215;
    Sock s;
    X lo("127.0.0.1");
    if (!s.s.Connect(lo, kPort, false, 3000, nullptr))
        return 216;
    int peer = accept(ls, nullptr, nullptr);
    if (peer < 0)
        return 217;
    s.s.put_MaxReadIdleMs(15000);
    s.s.put_MaxSendIdleMs(15000);
    DataBuffer one;
    one.append("x", 1);
    int reason = 218;
    if (hostAbort) {
        // Only the object's end has the listener's port as its destination.
        const std::string kill = "ss -K dst 127.0.0.1 dport = :" + std::to_string(kPort) + " > /dev/null 2>&1";
        if (system(kill.c_str()) < 0)
            return 219;
        DataBuffer in;
        if (c == kReceiveAborted)
            reason = s.s.ReceiveBytesN(1, in, nullptr) ? 200 : s.s.get_ReceiveFailReason();
        else
            reason = s.s.SendBytes(one, nullptr) ? 200 : s.s.get_SendFailReason();
    } else {
        if (!shortRetransmission() || !dropPort(kPort))
            return 220;
        if (c == kReceiveFatal) {
            DataBuffer in;
            if (!s.s.SendBytes(one, nullptr))
                return 221;
            reason = s.s.ReceiveBytesN(1, in, nullptr) ? 200 : s.s.get_ReceiveFailReason();
        } else {
            // More than the socket buffers hold while nothing is acknowledged.
            DataBuffer big;
            big.appendCharN('z', 8 * 1024 * 1024);
            reason = s.s.SendBytes(big, nullptr) ? 200 : s.s.get_SendFailReason();
        }
    }
    close(peer);
    close(ls);
    return reason;
}

} // namespace

TEST(ClsSocketFail, ConnectAndTransferReasonsInAPrivateNetwork)
{
#if defined(__SANITIZE_THREAD__)
    VM_SKIP(build) << "forks a child into a network namespace: not run under ThreadSanitizer";
#endif
    struct Row {
        Case c;
        const char *what;
        int reason;
    } rows[] = {
        {kDnsFails, "connect: no resolver answers", 2},
        {kDnsTimeout, "connect: silent resolver, 800 ms", 3},
        {kDnsAbort, "connect: silent resolver, abort", 4},
        {kConnectTimeout, "connect: SYNs dropped, 800 ms", 6},
        {kConnectAbort, "connect: SYNs dropped, abort", 4},
        {kNoSocket, "connect: no descriptor left", 9},
        {kReceiveAborted, "receive: aborted on this host", 8},
        {kSendAborted, "send: aborted on this host", 8},
        {kReceiveFatal, "receive: retransmission limit", 9},
        {kSendFatal, "send: retransmission limit", 9},
    };
    for (Row &r : rows) {
        int got = runInPrivateNet(runFailCase, &r.c);
        if (got == -1)
            VM_SKIP(machine) << "needs root for a private network namespace";
        if (got == kToolMissing) {
            vmtest::leaveOut(vmtest::SkipKind::package, r.what, "nft or ss missing, or no socket destruction");
            continue;
        }
        EXPECT_EQ(r.reason, got) << r.what;
    }
}

TEST(ClsSocketFail, ProxyAskingForAuthentication)
{
    if (!havePython())
        VM_SKIP(package) << "/usr/bin/python3 is missing";
    // Every request gets a 407 that offers OFFER; a Basic offer makes the object try
    // once more (without a user name it has nothing to add), a Negotiate offer ends at once.
    const char *script = R"PY(
import socket, sys
ls = socket.socket()
ls.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
ls.bind(('127.0.0.1', int(sys.argv[1])))
ls.listen(2)
ls.settimeout(2)
while True:
    try:
        c, _ = ls.accept()
    except socket.timeout:
        break
    c.settimeout(10)
    req = b''
    while b'\r\n\r\n' not in req:
        d = c.recv(4096)
        if not d:
            break
        req += d
    print('request', req.split(b'\r\n')[0].decode(), flush=True)
    c.sendall(b'HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: OFFER\r\n'
              b'Content-Length: 0\r\n\r\n')
    c.close()
)PY";
    struct Row {
        const char *offer;
        size_t requests;
    } rows[] = {{"Basic realm=\"velmora\"", 2}, {"Negotiate", 1}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.offer);
        std::string text = script;
        text.replace(text.find("OFFER"), 5, r.offer);
        PythonPeer proxy(text);
        ASSERT_TRUE(proxy.ready);
        Sock s;
        X proxyHost("127.0.0.1");
        s.s.put_HttpProxyHostname(proxyHost);
        s.s.put_HttpProxyPort(proxy.port);
        X target("target.test");
        EXPECT_FALSE(s.s.Connect(target, 443, false, 5000, nullptr));
        EXPECT_EQ(50, s.s.get_ConnectFailReason());
        proxy.proc.wait();
        const std::string out = proxy.output();
        size_t n = 0;
        for (size_t at = out.find("request CONNECT target.test:443"); at != std::string::npos;
             at = out.find("request CONNECT target.test:443", at + 1))
            ++n;
        EXPECT_EQ(r.requests, n) << out;
    }
}

TEST(ClsSocketFail, ServerWithAnEmptyCertificateList)
{
    if (!havePython())
        VM_SKIP(package) << "/usr/bin/python3 is missing";
    // A scripted TLS 1.2 server: it picks an ECDHE suite the client offered, then sends its
    // ServerHello, a Certificate message with no certificate and ServerHelloDone.
    PythonPeer server(R"PY(
import os, socket, sys
ls = socket.socket()
ls.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
ls.bind(('127.0.0.1', int(sys.argv[1])))
ls.listen(1)
ls.settimeout(10)
c, _ = ls.accept()
c.settimeout(10)
def recvn(n):
    b = b''
    while len(b) < n:
        d = c.recv(n - len(b))
        if not d:
            raise SystemExit(1)
        b += d
    return b
hdr = recvn(5)
hello = recvn(int.from_bytes(hdr[3:5], 'big'))
p = 4 + 2 + 32
p += 1 + hello[p]
n = int.from_bytes(hello[p:p + 2], 'big')
offered = [hello[p + 2 + i:p + 4 + i] for i in range(0, n, 2)]
wanted = [bytes.fromhex(s) for s in ('c02f', 'c030', 'c02b', 'c02c', 'cca8', 'cca9')]
suite = next(s for s in wanted if s in offered)
def msg(t, body):
    return bytes([t]) + len(body).to_bytes(3, 'big') + body
hello_body = b'\x03\x03' + os.urandom(32) + b'\x00' + suite + b'\x00' + b'\x00\x05\xff\x01\x00\x01\x00'
flight = msg(2, hello_body) + msg(11, b'\x00\x00\x00') + msg(14, b'')
c.sendall(b'\x16\x03\x03' + len(flight).to_bytes(2, 'big') + flight)
print('suite', suite.hex(), flush=True)
try:
    print('reply', c.recv(64).hex(), flush=True)
except Exception:
    pass
)PY");
    ASSERT_TRUE(server.ready);
    Sock s;
    X host("localhost");
    EXPECT_FALSE(s.s.Connect(host, server.port, true, 5000, nullptr));
    EXPECT_EQ(104, s.s.get_ConnectFailReason());
    server.proc.wait();
    EXPECT_NE(std::string::npos, server.output().find("suite ")) << server.output();
}
