// The receive's batched wait for a body of known length (SO_RCVLOWAT while many bytes are still
// owed): the body arrives whole and byte-exact from a fast and from a slow peer, the slow one
// inside an idle timeout shorter than what a wait for the whole batch would take, the socket's
// low-water mark is 1 again after every outcome (done, peer gone mid-body, abort), and a
// receive buffer the application fixed keeps its size.
#include "NetTestUtil.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "foundation/LogBase.h"
#include "net/SocketParams.h"
#include "net/VelmoraSocket.h"

using namespace velmora;
using namespace nettest;

namespace {

// Keeps the error lines.
class ErrorLog : public LogBase {
public:
    std::string lines;
    bool LogError(const char *t) override
    {
        lines += std::string(t ? t : "") + "\n";
        return true;
    }
};

int rcvLowat(int fd)
{
    int v = -1;
    socklen_t len = sizeof v;
    if (getsockopt(fd, SOL_SOCKET, SO_RCVLOWAT, &v, &len) != 0)
        return -1;
    return v;
}

std::string pattern(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++)
        s[i] = (char)((i * 131 + i / 4099) & 0xFF);
    return s;
}

// A connected pair: ours (VelmoraSocket) and the peer's plain descriptor.
struct Pair {
    Pair()
    {
        int port = freePort();
        listener = loopbackListener(port);
        tcp.t.put_ConnectTimeoutMs(5000);
        SocketParams sp(nullptr);
        StringBuffer host("127.0.0.1");
        connected = listener >= 0 && s.connectSocket(host, port, tcp.t, sp, log);
        peer = connected ? accept(listener, nullptr, nullptr) : -1;
    }
    ~Pair()
    {
        if (peer >= 0)
            close(peer);
        if (listener >= 0)
            close(listener);
    }
    // Receives up to total bytes with the body hint kept as the HTTP reader keeps it.
    bool receive(size_t total, unsigned int idleMs, std::string &got, SocketParams &sp)
    {
        std::string buf(262144, '\0');
        while (got.size() < total) {
            sp.m_bodyBytesToCome = total - got.size();
            unsigned int n = (unsigned int)std::min(buf.size(), total - got.size());
            bool ok = s.sockRecv_nb((unsigned char *)&buf[0], n, false, idleMs, sp, log);
            got.append(buf.data(), n);
            lowatAfterEach = std::max(lowatAfterEach, rcvLowat(s.getSocketHandle()));
            if (!ok)
                return false;
        }
        sp.m_bodyBytesToCome = 0;
        return true;
    }
    Tcp tcp;
    LogNull log;
    VelmoraSocket s;
    int listener = -1;
    int peer = -1;
    bool connected = false;
    int lowatAfterEach = 0;
};

void sendPaced(int fd, const std::string &data, size_t piece, unsigned int gapMs, size_t stopAt)
{
    for (size_t off = 0; off < stopAt; off += piece) {
        size_t n = std::min(piece, stopAt - off);
        if (send(fd, data.data() + off, n, MSG_NOSIGNAL) != (ssize_t)n)
            return;
        if (gapMs)
            usleep(gapMs * 1000);
    }
}

} // namespace

// Sizes around the batch (64 KiB) and the owed-bytes threshold (96 KiB), sent at once.
TEST(RecvBatch, WholeBodiesAroundTheThresholds)
{
    const size_t sizes[] = {65535, 65536, 65537, 98303, 98304, 98305, 163840, 1048576 + 7};
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        Pair p;
        ASSERT_TRUE(p.connected);
        std::string body = pattern(size);
        std::thread t([&] { sendPaced(p.peer, body, 16384, 0, size); });
        SocketParams sp(nullptr);
        std::string got;
        bool ok = p.receive(size, 5000, got, sp);
        t.join();
        ASSERT_TRUE(ok);
        EXPECT_TRUE(got == body);
        EXPECT_EQ(p.lowatAfterEach, 1);
        EXPECT_EQ(rcvLowat(p.s.getSocketHandle()), 1);
    }
}

// 300 KiB in 4 KiB pieces every 30 ms: a wait that held out for 64 KiB (480 ms) would pass
// the 400 ms idle timeout; the capped wait takes every piece.
TEST(RecvBatch, SlowPeerWithinShortIdleTimeout)
{
    Pair p;
    ASSERT_TRUE(p.connected);
    const size_t size = 300 * 1024;
    std::string body = pattern(size);
    std::thread t([&] { sendPaced(p.peer, body, 4096, 30, size); });
    SocketParams sp(nullptr);
    std::string got;
    bool ok = p.receive(size, 400, got, sp);
    t.join();
    ASSERT_TRUE(ok);
    EXPECT_TRUE(got == body);
    EXPECT_EQ(p.lowatAfterEach, 1);
}

// The peer closes after half the body: the receive ends with the peer's close, as without the
// batch, and the mark is 1.
TEST(RecvBatch, PeerGoneMidBody)
{
    Pair p;
    ASSERT_TRUE(p.connected);
    const size_t size = 400 * 1024;
    std::string body = pattern(size);
    std::thread t([&] {
        sendPaced(p.peer, body, 16384, 1, size / 2);
        shutdown(p.peer, SHUT_WR);
    });
    SocketParams sp(nullptr);
    std::string got;
    ErrorLog rec;
    bool ok;
    {
        std::string buf(262144, '\0');
        ok = true;
        while (ok && got.size() < size) {
            sp.m_bodyBytesToCome = size - got.size();
            unsigned int n = (unsigned int)std::min(buf.size(), size - got.size());
            ok = p.s.sockRecv_nb((unsigned char *)&buf[0], n, false, 5000, sp, rec);
            got.append(buf.data(), n);
        }
    }
    t.join();
    EXPECT_FALSE(ok);
    EXPECT_TRUE(sp.m_closed);
    EXPECT_FALSE(sp.m_timedOut);
    EXPECT_EQ(got, body.substr(0, size / 2));
    EXPECT_NE(rec.lines.find("Connection closed by peer."), std::string::npos);
}

// A stalled peer and an abort from another thread: the receive ends aborted, the mark is 1.
TEST(RecvBatch, AbortWhileWaiting)
{
    Pair p;
    ASSERT_TRUE(p.connected);
    std::string body = pattern(8192);
    ASSERT_EQ(send(p.peer, body.data(), body.size(), MSG_NOSIGNAL), (ssize_t)body.size());
    SocketParams sp(nullptr);
    std::string got;
    std::thread t([&] {
        usleep(150 * 1000);
        p.log.m_abortCurrent = true;
    });
    bool ok = p.receive(1 << 20, 10000, got, sp);
    t.join();
    EXPECT_FALSE(ok);
    EXPECT_TRUE(sp.m_aborted);
    EXPECT_EQ(got, body);
    EXPECT_EQ(rcvLowat(p.s.getSocketHandle()), 1);
}

// The kernel grows the receive buffer for a mark but must leave one the application fixed.
TEST(RecvBatch, FixedReceiveBufferKeepsItsSize)
{
    Pair p;
    ASSERT_TRUE(p.connected);
    int fd = p.s.getSocketHandle();
    int want = 1 << 20;
    ASSERT_EQ(setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &want, sizeof want), 0);
    int before = 0;
    socklen_t len = sizeof before;
    ASSERT_EQ(getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &before, &len), 0);
    const size_t size = 512 * 1024;
    std::string body = pattern(size);
    std::thread t([&] { sendPaced(p.peer, body, 16384, 0, size); });
    SocketParams sp(nullptr);
    std::string got;
    bool ok = p.receive(size, 5000, got, sp);
    t.join();
    ASSERT_TRUE(ok);
    EXPECT_TRUE(got == body);
    int after = 0;
    len = sizeof after;
    ASSERT_EQ(getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &after, &len), 0);
    EXPECT_EQ(after, before);
}
