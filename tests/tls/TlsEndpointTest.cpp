// The TLS transport endpoint: reads through a tunnel with the leftover, sends, the empty
// endpoint, raw-socket access, and the use count (a reset waits for a running use; a use still
// running after the wait keeps its socket until it ends).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "foundation/LogBase.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "net/TcpSettings.h"
#include "net/VelmoraSocket.h"
#include "system/Psdk.h"
#include "tls/TlsCipherSuite.h"
#include "tls/TlsEndpoint.h"
#include "tls/TlsSecurityParams.h"
#include "tls/TlsTestUtil.h"

using namespace velmora;
using tlstest::Owned;
using tlstest::RecordingLog;

namespace {

// A loopback listener and the peer end of one accepted connection.
struct Loopback {
    Loopback()
    {
        lfd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof(a);
        if (bind(lfd, (sockaddr *)&a, sizeof(a)) == 0 && listen(lfd, 1) == 0 &&
            getsockname(lfd, (sockaddr *)&a, &n) == 0)
            port = ntohs(a.sin_port);
    }
    ~Loopback()
    {
        if (peer >= 0)
            close(peer);
        close(lfd);
    }
    // A Socket2 connected to this listener (one reference, the caller's).
    Socket2 *connectSocket2()
    {
        Socket2 *s = Socket2::createNewSocket2(0);
        s->incRefCount();
        Owned<_clsTcp> tcp;
        SocketParams sp(nullptr);
        LogBase log;
        StringBuffer host;
        host.append("127.0.0.1");
        if (!s->socket2Connect(host, port, false, *tcp.p, 5000, sp, log)) {
            s->decRefCount();
            return nullptr;
        }
        peer = accept(lfd, nullptr, nullptr);
        return s;
    }
    bool peerReadable(int ms)
    {
        pollfd p{peer, POLLIN, 0};
        return poll(&p, 1, ms) == 1;
    }
    int lfd = -1;
    int port = 0;
    int peer = -1;
};

TEST(TlsEndpoint, TunnelReadKeepsLeftover)
{
    Loopback lb;
    Socket2 *s2 = lb.connectSocket2();
    ASSERT_NE(nullptr, s2);
    std::string sent(4096, '\0');
    for (size_t i = 0; i < sent.size(); ++i)
        sent[i] = (char)(i * 7);
    ASSERT_EQ(4096, (int)send(lb.peer, sent.data(), sent.size(), 0));

    TlsEndpoint ep(s2);
    s2->decRefCount(); // the endpoint holds its own reference
    EXPECT_TRUE(ep.isInsideSshTunnel());
    SocketParams sp(nullptr);
    LogBase log;
    ASSERT_TRUE(ep.waitForDataHB(5000, sp, log));
    DataBuffer buf;
    unsigned int got = 0;
    ASSERT_TRUE(ep.tlsRecvN(5, buf, 5000, sp, log, got));
    EXPECT_EQ(5u, got);
    ASSERT_EQ(5u, buf.getSize());
    EXPECT_EQ(0, memcmp(buf.getData2(), sent.data(), 5));
    const unsigned int left = ep.leftoverSize();
    EXPECT_GT(left, 0u);
    EXPECT_LE(left, 4091u);
    // The leftover answers the poll without touching the tunnel.
    EXPECT_TRUE(ep.pollDataAvailable(sp, log));
    // The rest comes out whole, leftover first.
    ASSERT_TRUE(ep.tlsRecvN(4091, buf, 5000, sp, log, got));
    EXPECT_EQ(4091u, got);
    ASSERT_EQ(4096u, buf.getSize());
    EXPECT_EQ(0, memcmp(buf.getData2(), sent.data(), 4096));
    EXPECT_EQ(0u, ep.leftoverSize());
    // Zero bytes with no leftover: success without I/O.
    ASSERT_TRUE(ep.tlsRecvN(0, buf, 5000, sp, log, got));
    EXPECT_EQ(0u, got);

    // Sending through the tunnel; a FIN alone is never sent on a tunnel.
    unsigned int n = 0;
    ASSERT_TRUE(ep.tlsSendBytes2((const unsigned char *)"ping", 4, 0, false, 5000, n, log, sp));
    EXPECT_EQ(4u, n);
    char back[8];
    ASSERT_EQ(4, (int)recv(lb.peer, back, sizeof(back), 0));
    EXPECT_EQ(0, memcmp(back, "ping", 4));
    EXPECT_TRUE(ep.sendFinOnly(log));
    EXPECT_FALSE(lb.peerReadable(50));

    // The tunnel can be taken back out.
    Socket2 *t = ep.takeSshTunnel();
    EXPECT_EQ(s2, t);
    EXPECT_FALSE(ep.isInsideSshTunnel());
    t->decRefCount();
}

TEST(TlsEndpoint, TunnelReadLineAndPartialFailure)
{
    Loopback lb;
    Socket2 *s2 = lb.connectSocket2();
    ASSERT_NE(nullptr, s2);
    TlsEndpoint ep;
    ep.setSshTunnel(s2);
    s2->decRefCount();
    ASSERT_EQ(9, (int)send(lb.peer, "abc\ndefgh", 9, 0));
    shutdown(lb.peer, SHUT_WR);
    SocketParams sp(nullptr);
    LogBase log;
    DataBuffer line;
    ASSERT_TRUE(ep.readToNextEndOfLine(line, 5000, log, sp));
    EXPECT_EQ(std::string("abc\n"), std::string((const char *)line.getData2(), line.getSize()));
    // Asking for more than arrives: the bytes that came stay in the buffer.
    DataBuffer rest;
    unsigned int got = 0;
    EXPECT_FALSE(ep.tlsRecvN(10, rest, 2000, sp, log, got));
    EXPECT_EQ(std::string("defgh"), std::string((const char *)rest.getData2(), rest.getSize()));
    EXPECT_EQ(5u, got);
}

TEST(TlsEndpoint, EmptyEndpoint)
{
    TlsEndpoint ep;
    SocketParams sp(nullptr);
    RecordingLog log;
    DataBuffer buf;
    unsigned int got = 7;
    EXPECT_FALSE(ep.tlsRecvN(3, buf, 100, sp, log, got));
    EXPECT_EQ(0u, got);
    EXPECT_TRUE(log.has("E:No connection anymore."));
    unsigned int sent = 9;
    EXPECT_FALSE(ep.tlsSendBytes(buf, 0, false, 100, sent, log, sp));
    EXPECT_EQ(0u, sent);
    EXPECT_TRUE(log.has("E:No socket connection."));
    EXPECT_TRUE(ep.isInvalidSocket());
    EXPECT_FALSE(ep.tlsIsConnected(log));
    EXPECT_FALSE(ep.pollDataAvailable(sp, log));
    EXPECT_TRUE(ep.sendFinOnly(log));
    EXPECT_EQ(nullptr, ep.getMSockRef());
    EXPECT_EQ(nullptr, ep.getSshTunnel());
    EXPECT_EQ(0, ep.getSshChannelNum());
    StringBuffer host;
    host.append("example.com");
    EXPECT_FALSE(ep.sshOpenChannel(host, 22, sp, log));
    EXPECT_TRUE(log.has("E:Cannot open SSH channel -- no SSH connection exists."));
    EXPECT_EQ(nullptr, ep.sshCloseChannel(sp, log));
    EXPECT_TRUE(ep.sshCloseTunnel(sp, log));
    EXPECT_EQ(2, log.count("E:No SSH tunnel connection exists."));
    unsigned char dst[4];
    unsigned int len = 0;
    EXPECT_TRUE(ep.tlsRecvN_nb(dst, len, false, 10, sp, log));
    len = 4;
    EXPECT_FALSE(ep.tlsRecvN_nb(nullptr, len, false, 10, sp, log));
}

TEST(TlsEndpoint, GetSocketRefCreatesOwnedSocket)
{
    TlsEndpoint ep;
    VelmoraSocket *s = ep.getSocketRef();
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(1, ep.getUseCount());
    ep.releaseSocketRef();
    EXPECT_EQ(0, ep.getUseCount());
    // The endpoint owns it from now on.
    EXPECT_EQ(s, ep.getMSockRef());
    ep.releaseSocketRef();
    EXPECT_EQ(s, ep.getUnderlyingVelmoraSocket2());
    EXPECT_EQ(0, ep.getUseCount());
}

TEST(TlsEndpoint, PollOnceReadsBriefly)
{
    int fds[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
    VelmoraSocket *s = new VelmoraSocket(fds[0], AF_UNIX);
    s->setNonBlocking();
    TlsEndpoint ep(s);
    SocketParams sp(nullptr);
    LogBase log;
    DataBuffer buf;
    unsigned int got = 0;
    EXPECT_FALSE(ep.tlsRecvN(1, buf, TlsEndpoint::kPollOnce, sp, log, got));
    EXPECT_EQ(0u, got);
    ASSERT_EQ(2, (int)write(fds[1], "hi", 2));
    ASSERT_TRUE(ep.tlsRecvN(2, buf, 5000, sp, log, got));
    EXPECT_EQ(2u, got);
    close(fds[1]);
}

// A reset waits until the use running on another thread has ended.
TEST(TlsEndpoint, ResetWaitsForRunningUse)
{
    TlsEndpoint ep(new VelmoraSocket());
    std::atomic<bool> inUse(false), released(false);
    std::thread user([&] {
        VelmoraSocket *s = ep.getSocketRef();
        inUse = true;
        Psdk::sleepMs(100);
        // The socket is still ours to use.
        EXPECT_TRUE(s->isInvalidSocket());
        released = true;
        ep.releaseSocketRef();
    });
    while (!inUse)
        Psdk::sleepMs(1);
    ep.initializeEndpoint();
    EXPECT_TRUE(released.load());
    EXPECT_EQ(0, ep.numRetiredTransports());
    EXPECT_EQ(nullptr, ep.getMSockRef());
    user.join();
}

// A use that outlasts the reset's wait keeps its socket; the last use to end deletes it.
TEST(TlsEndpoint, BusyTransportIsRetiredNotDeleted)
{
    TlsEndpoint ep(new VelmoraSocket());
    ep.setResetWaitChecks(2);
    std::atomic<bool> inUse(false), resetDone(false);
    std::thread user([&] {
        VelmoraSocket *s = ep.getSocketRef();
        inUse = true;
        while (!resetDone)
            Psdk::sleepMs(1);
        EXPECT_TRUE(s->isInvalidSocket()); // still a live object
        ep.releaseSocketRef();
    });
    while (!inUse)
        Psdk::sleepMs(1);
    ep.initializeEndpoint();
    EXPECT_EQ(1, ep.numRetiredTransports());
    resetDone = true;
    user.join();
    EXPECT_EQ(0, ep.numRetiredTransports());
    EXPECT_EQ(0, ep.getUseCount());
}

} // namespace

namespace {

class RecordHost : public TlsRecordHost {
public:
    TlsRawRecord &tlsCurrentRecord() override { return m_rec; }
    bool tlsNegotiatedTls13() override { return false; }
    void tlsSendFatalAlert(int description, TlsEndpoint &, unsigned int, SocketParams &, LogBase &) override
    {
        m_alerts.push_back(description);
    }
    TlsRawRecord m_rec;
    std::vector<int> m_alerts;
};

// Full-size records sent back to back over a raw socket and read through a tunnel, which
// receives them in 4 KiB pieces: every record comes out whole, the leftover carrying the
// start of the next one.
TEST(TlsEndpoint, RecordsThroughTunnel)
{
    Loopback lb;
    Socket2 *s2 = lb.connectSocket2();
    ASSERT_NE(nullptr, s2);
    TlsEndpoint reader(s2);
    s2->decRefCount();
    VelmoraSocket *peerSock = new VelmoraSocket(lb.peer, AF_INET);
    peerSock->setNonBlocking();
    lb.peer = -1; // the endpoint owns it now
    TlsEndpoint writer(peerSock);

    const TlsCipherSuite *suite = TlsCipherSuites::findById(0xC030);
    ASSERT_NE(nullptr, suite);
    unsigned char key[32], iv[4];
    for (int i = 0; i < 32; ++i)
        key[i] = (unsigned char)(i * 5 + 1);
    memcpy(iv, key, 4);
    TlsSecurityParams w, r;
    LogBase log;
    ASSERT_TRUE(w.installKeys(*suite, nullptr, 0, key, 32, iv, 4, true, log));
    ASSERT_TRUE(r.installKeys(*suite, nullptr, 0, key, 32, iv, 4, false, log));
    SocketParams sp(nullptr);
    const unsigned int sizes[] = {16384, 1, 5000, 16384, 0, 12288};
    std::string data(16384, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = (char)(i * 31);
    for (unsigned int n : sizes)
        ASSERT_TRUE(w.sendRecord((const unsigned char *)data.data(), n, 23, 3, 3, writer, 5000, sp, log));
    RecordHost host;
    for (unsigned int n : sizes) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(r.readTlsRecord(host, reader, 5000, sp, log));
        ASSERT_EQ(n, host.m_rec.m_payload.getSize());
        EXPECT_EQ(0, memcmp(host.m_rec.m_payload.getData2(), data.data(), n));
    }
    EXPECT_EQ(0u, reader.leftoverSize());
    EXPECT_TRUE(host.m_alerts.empty());
}

// A raw client socket connected to the listener; the peer end is accepted into lb.peer.
int connectRaw(Loopback &lb)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons((uint16_t)lb.port);
    if (connect(fd, (sockaddr *)&a, sizeof(a)) != 0) {
        close(fd);
        return -1;
    }
    lb.peer = accept(lb.lfd, nullptr, nullptr);
    return fd;
}

// An endpoint over a raw client socket of a loopback listener; the peer end is lb.peer.
struct RawReader {
    RawReader()
    {
        const int fd = connectRaw(lb);
        if (fd < 0)
            return;
        VelmoraSocket *sock = new VelmoraSocket(fd, AF_INET);
        sock->setNonBlocking();
        reader.setVelmoraSocket(sock);
        ok = true;
    }
    // Writes all of b to the reader's socket.
    bool feed(const DataBuffer &b) { return write(lb.peer, b.getData2(), b.getSize()) == (ssize_t)b.getSize(); }
    Loopback lb;
    TlsEndpoint reader;
    bool ok = false;
};

struct GcmPair {
    GcmPair()
    {
        const TlsCipherSuite *suite = TlsCipherSuites::findById(0xC02F);
        unsigned char key[16], iv[4] = {9, 8, 7, 6};
        for (int i = 0; i < 16; ++i)
            key[i] = (unsigned char)(i * 3 + 2);
        LogBase log;
        ok = suite && w.installKeys(*suite, nullptr, 0, key, 16, iv, 4, true, log) &&
             r.installKeys(*suite, nullptr, 0, key, 16, iv, 4, false, log);
    }
    TlsSecurityParams w, r;
    bool ok = false;
};

// The wire of one protected application-data record per size, record i holding the first
// sizes[i] bytes of a 16,384-byte pattern (byte j is j * mul + add).
struct RecordWire {
    RecordWire(GcmPair &keys, const std::vector<unsigned int> &sizes, unsigned int mul, unsigned int add)
        : data(16384, '\0')
    {
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = (char)(i * mul + add);
        LogBase log;
        for (unsigned int n : sizes) {
            DataBuffer one;
            if (!keys.w.protectRecord((const unsigned char *)data.data(), n, 23, 3, 3, one, log))
                return;
            wire.append(one);
        }
        ok = true;
    }
    std::string data;
    DataBuffer wire;
    bool ok = false;
};

// Protected records that are all in the socket before the first read: each read of a
// fragment takes the next record's header along (the leftover holds those 5 bytes), and every
// record still comes out whole.
TEST(TlsEndpoint, RawSocketReadsTheNextHeaderWithTheFragment)
{
    RawReader raw;
    ASSERT_TRUE(raw.ok);
    TlsEndpoint &reader = raw.reader;
    GcmPair keys;
    ASSERT_TRUE(keys.ok);
    const std::vector<unsigned int> sizes = {16384, 1, 0, 15, 16, 17, 255, 256, 16383, 16384};
    RecordWire records(keys, sizes, 13, 1);
    ASSERT_TRUE(records.ok);
    const std::string &data = records.data;
    ASSERT_TRUE(raw.feed(records.wire));
    SocketParams sp(nullptr);
    RecordHost host;
    LogBase log;
    for (size_t k = 0; k < sizes.size(); ++k) {
        const unsigned int n = sizes[k];
        SCOPED_TRACE(n);
        ASSERT_TRUE(keys.r.readTlsRecord(host, reader, 5000, sp, log));
        ASSERT_EQ(n, host.m_rec.m_payload.getSize());
        EXPECT_EQ(0, memcmp(host.m_rec.m_payload.getData2(), data.data(), n));
        const bool last = k + 1 == sizes.size();
        EXPECT_EQ(last ? 0u : 5u, reader.leftoverSize());
    }
    EXPECT_TRUE(host.m_alerts.empty());
}

// Records that arrive in pieces cut anywhere (inside headers, inside fragments, several
// records in one piece): a header read along with the fragment before it and the bytes that
// still have to come join up, and every record comes out whole and in order.
TEST(TlsEndpoint, RecordsArrivingInPiecesComeOutWhole)
{
    RawReader raw;
    ASSERT_TRUE(raw.ok);
    TlsEndpoint &reader = raw.reader;
    GcmPair keys;
    ASSERT_TRUE(keys.ok);
    std::vector<unsigned int> sizes;
    for (int i = 0; i < 40; ++i)
        sizes.push_back(i % 5 == 4 ? (unsigned)(i * 37) : 16384);
    RecordWire records(keys, sizes, 7, 3);
    ASSERT_TRUE(records.ok);
    const std::string &data = records.data;
    const DataBuffer &wire = records.wire;
    LogBase log;
    // Pieces of 1, 4, 3, 7,001 and 40,000 bytes in turn, a short pause after each; joined
    // on every way out of the test.
    struct Joined {
        std::thread t;
        ~Joined()
        {
            if (t.joinable())
                t.join();
        }
    } writer;
    writer.t = std::thread([&]() {
        const unsigned int cuts[] = {1, 4, 3, 7001, 40000};
        unsigned int at = 0;
        for (int k = 0; at < wire.getSize(); ++k) {
            unsigned int n = cuts[k % 5];
            if (n > wire.getSize() - at)
                n = wire.getSize() - at;
            if (write(raw.lb.peer, wire.getData2() + at, n) != (ssize_t)n)
                return;
            at += n;
            usleep(1000);
        }
    });
    SocketParams sp(nullptr);
    RecordHost host;
    for (size_t k = 0; k < sizes.size(); ++k) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(keys.r.readTlsRecord(host, reader, 5000, sp, log));
        ASSERT_EQ(sizes[k], host.m_rec.m_payload.getSize());
        EXPECT_EQ(0, memcmp(host.m_rec.m_payload.getData2(), data.data(), sizes[k]));
    }
    writer.t.join();
    EXPECT_EQ(0u, reader.leftoverSize());
    EXPECT_TRUE(host.m_alerts.empty());
}

// Clear text right after the peer's last record (a connection that leaves TLS): the bytes
// read along with the record are not lost; whoever takes the socket back takes them first.
TEST(TlsEndpoint, ClearTextAfterTheLastRecordIsHandedBack)
{
    RawReader raw;
    ASSERT_TRUE(raw.ok);
    TlsEndpoint &reader = raw.reader;
    GcmPair keys;
    ASSERT_TRUE(keys.ok);
    DataBuffer wire;
    LogBase log;
    ASSERT_TRUE(keys.w.protectRecord((const unsigned char *)"bye", 3, 23, 3, 3, wire, log));
    wire.append("220 Ready\r\n", 11);
    ASSERT_TRUE(raw.feed(wire));
    SocketParams sp(nullptr);
    RecordHost host;
    ASSERT_TRUE(keys.r.readTlsRecord(host, reader, 5000, sp, log));
    EXPECT_EQ("bye", std::string((const char *)host.m_rec.m_payload.getData2(), host.m_rec.m_payload.getSize()));
    DataBuffer clear;
    reader.takeAllLeftover(clear);
    EXPECT_EQ(0u, reader.leftoverSize());
    unsigned int got = 0;
    ASSERT_TRUE(reader.tlsRecvN(6, clear, 5000, sp, log, got));
    EXPECT_EQ("220 Ready\r\n", std::string((const char *)clear.getData2(), clear.getSize()));
}

// Before protection starts nothing is read past a record: the peer's first records may be
// followed by anything.
TEST(TlsEndpoint, UnprotectedRecordsAreReadExactly)
{
    RawReader raw;
    ASSERT_TRUE(raw.ok);
    TlsEndpoint &reader = raw.reader;
    DataBuffer rec;
    rec.append("\x17\x03\x03\x00\x02hiXYZWV", 12);
    ASSERT_TRUE(raw.feed(rec));
    TlsSecurityParams plain;
    SocketParams sp(nullptr);
    RecordHost host;
    LogBase log;
    ASSERT_TRUE(plain.readTlsRecord(host, reader, 5000, sp, log));
    EXPECT_EQ(2u, host.m_rec.m_payload.getSize());
    EXPECT_EQ(0u, reader.leftoverSize());
}

} // namespace
