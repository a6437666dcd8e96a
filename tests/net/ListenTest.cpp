// Listening and accepting (port 0, a range whose first ports are taken, IPv6) and the
// Wake-on-LAN packet compared with the one wakeonlan sends.
#include "NetTestUtil.h"

#include <fcntl.h>

#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "net/SocketParams.h"
#include "net/TcpSettings.h"
#include "net/VelmoraSocket.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace nettest;

namespace {

// Takes the port with plain socket calls, independent of the class under test, on all interfaces.
// A port that cannot be bound gives -1, which the caller takes as a reason to try another base.
int rawListener(int port)
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in sa;
    memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_port = htons((unsigned short)port);
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(s, (struct sockaddr *)&sa, sizeof sa) != 0 || listen(s, 1) != 0) {
        close(s);
        return -1;
    }
    return s;
}

// The port left at zero by memset lets the kernel choose one, and getsockname reads it back into
// the caller's variable.
int udpListener(int &port)
{
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    struct sockaddr_in sa;
    memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    if (bind(s, (struct sockaddr *)&sa, sizeof sa) != 0 || getsockname(s, (struct sockaddr *)&sa, &len) != 0)
        return -1;
    port = ntohs(sa.sin_port);
    // A datagram that never arrives makes recv fail after five seconds instead of hanging the
    // test.
    struct timeval tv = {5, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return s;
}

// A timeout or error comes back as an empty string, which the callers' size checks then report.
// The buffer is larger than the longest packet expected here, 108 bytes.
std::string recvDatagram(int s)
{
    char buf[512];
    ssize_t n = recv(s, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, (size_t)n) : std::string();
}

} // namespace

TEST(Listen, PortZeroReportsTheBoundPort)
{
    Tcp tcp;
    LogNull log;
    SocketParams p(nullptr);
    VelmoraSocket l;
    int port = 0;
    // port goes in as 0 and comes back as the port actually bound; GetSockName2 below confirms it
    // from the socket itself.
    ASSERT_TRUE(l.listenOnPort(tcp.t, port, 5, p, log));
    EXPECT_TRUE(l.isListening());
    StringBuffer a;
    int bound = 0;
    ASSERT_TRUE(l.GetSockName2(a, bound, log));
    EXPECT_EQ(port, bound);

    // A second listener on the same port keeps retrying within its window, then fails.
    Tcp tcp2;
    tcp2.t.put_ConnectTimeoutMs(500);
    VelmoraSocket l2;
    int same = port;
    EXPECT_FALSE(l2.listenOnPort(tcp2.t, same, 5, p, log));
    EXPECT_FALSE(l2.isListening());
}

TEST(Listen, RangeSkipsTakenPorts)
{
    Tcp tcp;
    LogNull log;
    // Three consecutive ports of which the first two are taken.
    for (int attempt = 0; attempt < 20; ++attempt) {
        int base = freePort(AF_INET);
        // The upper bound keeps base + 2 a valid port number.
        if (base <= 0 || base > 65000)
            continue;
        // Binding all three ports proves they are free at this moment, since freePort holds
        // nothing for the caller. Releasing the third afterwards leaves it as the only one in the
        // range that can be bound.
        int a = rawListener(base), b = rawListener(base + 1);
        int c = rawListener(base + 2);
        if (a < 0 || b < 0 || c < 0) {
            for (int s : {a, b, c})
                if (s >= 0)
                    close(s);
            continue;
        }
        close(c);
        VelmoraSocket l;
        int port = 0;
        for (int round = 0; round < 5; ++round) {  // the start port is random
            ASSERT_TRUE(l.NewSocketAndListenAtPortRange(tcp.t, base, base + 2, 5, port, log));
            EXPECT_EQ(base + 2, port);
            // The listener must let go of base + 2, or the next round would find the whole range
            // taken. Several rounds make it likely that at least one starts on a taken port and
            // has to move on.
            l.terminateConnection(true, 0, nullptr, log);
        }
        // First equal to last tries exactly that port.
        EXPECT_FALSE(l.NewSocketAndListenAtPortRange(tcp.t, base, base, 5, port, log));
        // A failed range leaves the object without a socket, not with a half-opened one.
        EXPECT_TRUE(l.isInvalidSocket());
        close(a);
        close(b);
        return;
    }
    VM_SKIP(machine) << "no three consecutive free ports found";
}

TEST(Listen, Ipv6AcceptIsNonBlockingIpv6)
{
    Tcp tcp;
    tcp.t.put_PreferIpv6(true);
    XString any;
    any.setFromUtf8("::1");
    tcp.t.put_ClientIpAddress(any);
    LogNull log;
    SocketParams p(nullptr);
    VelmoraSocket l;
    int port = 0;
    ASSERT_TRUE(l.listenOnPort(tcp.t, port, 5, p, log));
    ASSERT_GT(port, 0);

    Tcp ctcp;
    VelmoraSocket c;
    StringBuffer host;
    host.append("[::1]");
    // The connection completes against the listener's backlog before anything is accepted, so one
    // thread can play both sides.
    ASSERT_TRUE(c.connectSocket(host, port, ctcp.t, p, log));
    ASSERT_TRUE(l.waitReadableMsHB(3000, p, log));
    VelmoraSocket s;
    ASSERT_TRUE(l.acceptNextConnection(s, false, 0, p, log));
    EXPECT_EQ(AF_INET6, s.addressFamily());
    // On Linux an accepted socket does not inherit O_NONBLOCK from its listener, so the flag has
    // to be set on it separately.
    EXPECT_TRUE(fcntl(s.getSocketHandle(), F_GETFL) & O_NONBLOCK);
    StringBuffer peer;
    int pp = 0;
    ASSERT_TRUE(s.GetPeerName(peer, pp));
    EXPECT_STREQ("::1", peer.getString());
}

TEST(WakeOnLan, SameDatagramAsWakeonlan)
{
    int port = 0;
    int u = udpListener(port);
    ASSERT_GE(u, 0);
    LogNull log;
    ASSERT_TRUE(VelmoraSocket::SendWakeOnLan("0011223344AA", port, "127.0.0.1", "", log));
    std::string ours = recvDatagram(u);
    // Six 0xFF bytes and sixteen copies of the six-byte address: 6 + 16 * 6 = 102.
    ASSERT_EQ(102u, ours.size());
    EXPECT_EQ(std::string(6, '\xFF'), ours.substr(0, 6));
    if (haveTool("wakeonlan")) {
        std::string cmd = "wakeonlan -i 127.0.0.1 -p " + std::to_string(port) + " 00:11:22:33:44:aa >/tmp/velmora-nettest-peer.log 2>&1";
        ASSERT_EQ(0, system(cmd.c_str()));
        // Both packets arrive on the same socket, so ours had to be read before wakeonlan ran. The
        // address is written differently in the two calls, but the bytes sent must be equal.
        std::string theirs = recvDatagram(u);
        EXPECT_EQ(theirs, ours);
    } else {
        // Only the comparison is left out; the password cases below still run.
        vmtest::leaveOut(vmtest::SkipKind::package, "wakeonlan's reference packet", "wakeonlan is not installed");
    }

    // The password follows the 102 bytes: four bytes give 106 and six give 108. A five-byte
    // password is refused, and so is an address of five bytes.
    ASSERT_TRUE(VelmoraSocket::SendWakeOnLan("001122334455", port, "127.0.0.1", "01020304", log));
    EXPECT_EQ(106u, recvDatagram(u).size());
    ASSERT_TRUE(VelmoraSocket::SendWakeOnLan("001122334455", port, "127.0.0.1", "010203040506", log));
    EXPECT_EQ(108u, recvDatagram(u).size());
    EXPECT_FALSE(VelmoraSocket::SendWakeOnLan("001122334455", port, "127.0.0.1", "0102030405", log));
    EXPECT_FALSE(VelmoraSocket::SendWakeOnLan("0011223344", port, "127.0.0.1", "", log));
    close(u);
}
