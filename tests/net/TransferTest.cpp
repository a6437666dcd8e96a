// Sending and receiving over loopback against a listener of our own: idle limits on both
// directions, a peer's FIN and RST, the line readers, polling, and the graceful close.
#include "NetTestUtil.h"

#include <fcntl.h>
#include <thread>
#include <sys/resource.h>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "net/SocketParams.h"
#include "net/TcpSettings.h"
#include "net/VelmoraSocket.h"
#include "system/OutputDataBuffer.h"

using namespace velmora;
using namespace nettest;

namespace {

// A connected pair over loopback: the client made by connectSocket, the server side by our
// own listening socket and accept.
class Pair : public ::testing::Test {
protected:
    void SetUp() override
    {
        int port = 0;
        SocketParams p(nullptr);
        ASSERT_TRUE(listener.listenOnPort(tcp.t, port, 5, p, log));
        ASSERT_GT(port, 0);
        StringBuffer host;
        host.append("127.0.0.1");
        ASSERT_TRUE(client.connectSocket(host, port, tcp.t, p, log));
        ASSERT_TRUE(listener.waitReadableMsHB(3000, p, log));
        ASSERT_TRUE(listener.acceptNextConnection(server, false, 0, p, log));
        ASSERT_TRUE(server.isConnected());
    }
    void serverSend(const char *text)
    {
        SocketParams p(nullptr);
        StringBuffer sb;
        sb.append(text);
        ASSERT_TRUE(server.tcpSendString(sb, 0, false, 2000, log, p));
    }
    Tcp tcp;
    LogNull log;
    VelmoraSocket listener;
    VelmoraSocket client;
    VelmoraSocket server;
};

} // namespace

TEST_F(Pair, ReceiveIdleLimit)
{
    SocketParams p(nullptr);
    unsigned char buf[16];
    unsigned int n = sizeof buf;
    EXPECT_FALSE(client.sockRecv_nb(buf, n, false, 300, p, log));
    EXPECT_TRUE(p.m_timedOut);
    EXPECT_TRUE(p.hasOnlyTimeout());
    EXPECT_EQ(0u, n);
    EXPECT_FALSE(client.isInvalidSocket());

    // Polling finds nothing: only the timed-out flag.
    n = sizeof buf;
    EXPECT_FALSE(client.sockRecv_nb(buf, n, true, 0, p, log));
    EXPECT_TRUE(p.hasOnlyTimeout());
    n = 0;
    EXPECT_TRUE(client.sockRecv_nb(buf, n, false, 300, p, log));  // nothing asked, nothing done
    EXPECT_FALSE(client.pollDataAvailable(p, log));
    EXPECT_TRUE(p.m_timedOut);
}

TEST_F(Pair, SendIdleLimitWhenPeerDoesNotRead)
{
    client.setSoSndBuf(16384, log);
    DataBuffer big;
    std::vector<unsigned char> bytes(64 * 1024 * 1024, 'x');
    SocketParams p(nullptr);
    unsigned int sent = 0;
    EXPECT_FALSE(client.sockSend(bytes.data(), (unsigned int)bytes.size(), 0, true, false, 300, sent, log, p));
    EXPECT_TRUE(p.m_timedOut);
    EXPECT_GT(sent, 0u);
    EXPECT_LT(sent, (unsigned int)bytes.size());

    // On a poll-only send the full buffer is reported as would-block, with what went counted.
    SocketParams q(nullptr);
    unsigned int sent2 = 0;
    EXPECT_FALSE(client.sockSend(bytes.data(), 1024 * 1024, 0, true, true, 0, sent2, log, q));
    EXPECT_TRUE(q.m_sendWouldBlock);
}

TEST_F(Pair, PeerFinIsClosed)
{
    serverSend("bye");
    EXPECT_TRUE(server.sendFinOnly(log));
    SocketParams p(nullptr);
    unsigned char buf[16];
    unsigned int n = 3;
    ASSERT_TRUE(client.sockRecvN_nb(buf, n, false, 2000, p, log));
    EXPECT_EQ(0, memcmp(buf, "bye", 3));
    n = sizeof buf;
    EXPECT_FALSE(client.sockRecv_nb(buf, n, false, 2000, p, log));
    EXPECT_TRUE(p.m_closed);
    EXPECT_FALSE(p.m_fatalError);
    EXPECT_TRUE(client.isInvalidSocket());
    // The peer's own close after its FIN is then seen as clean.
    EXPECT_TRUE(server.terminateConnection(false, 2000, nullptr, log));
}

TEST_F(Pair, PeerResetIsFatal)
{
    struct linger lg = {1, 0};
    ASSERT_EQ(0, setsockopt(server.getSocketHandle(), SOL_SOCKET, SO_LINGER, &lg, sizeof lg));
    server.terminateConnection(true, 0, nullptr, log);
    SocketParams p(nullptr);
    unsigned char buf[16];
    unsigned int n = sizeof buf;
    EXPECT_FALSE(client.sockRecv_nb(buf, n, false, 2000, p, log));
    EXPECT_TRUE(p.m_fatalError);
    EXPECT_EQ(1u, p.m_socketError);
    EXPECT_FALSE(client.isConnected());
}

TEST_F(Pair, LineReaders)
{
    serverSend("ab\ncd\r\nHTTP/1.1 200 OK\r\nX: 1\r\n\r\nrest");
    SocketParams p(nullptr);
    DataBuffer line;
    // A bare LF after other bytes does not end the line; CR LF does.
    ASSERT_TRUE(client.ReadToNextCRLF(line, 2000, log, p));
    EXPECT_EQ(std::string("ab\ncd\r\n"), std::string((const char *)line.getData2(), line.getSize()));
    line.clear();
    ASSERT_TRUE(client.ReadToDoubleCRLF(line, 2000, log, p));
    EXPECT_EQ(std::string("HTTP/1.1 200 OK\r\nX: 1\r\n\r\n"), std::string((const char *)line.getData2(), line.getSize()));
    line.clear();
    serverSend("!");
    ASSERT_TRUE(client.ReadUntilByte(line, '!', 2000, log, p));
    EXPECT_EQ(std::string("rest!"), std::string((const char *)line.getData2(), line.getSize()));
}

TEST_F(Pair, GracefulCloseAndDrainLimit)
{
    // The client's FIN is answered by nothing: the drain gives up at its limit, unclean.
    EXPECT_TRUE(client.sockIsConnected(log));
    EXPECT_FALSE(client.terminateConnection(false, 300, nullptr, log));
    EXPECT_TRUE(client.isInvalidSocket());
    // The server sees the FIN, and its own close is clean.
    SocketParams p(nullptr);
    unsigned char buf[4];
    unsigned int n = sizeof buf;
    EXPECT_FALSE(server.sockRecv_nb(buf, n, false, 2000, p, log));
    EXPECT_TRUE(p.m_closed);
}

namespace {
long long cpuMicros()
{
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return (long long)(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000000LL + ru.ru_utime.tv_usec + ru.ru_stime.tv_usec;
}
} // namespace

TEST_F(Pair, DrainAfterFinWaitsInsteadOfSpinning)
{
    // The peer never closes: the drain runs to its 600 ms limit. Waiting for readability
    // between reads keeps the CPU use of that wait far below the wait itself.
    long long before = cpuMicros();
    EXPECT_FALSE(client.terminateConnection(false, 600, nullptr, log));
    long long used = cpuMicros() - before;
    EXPECT_LT(used, 200000) << "CPU microseconds spent draining";
}

TEST_F(Pair, ThrottledReceiveStillDelivers)
{
    client.setMaxRecvBandwidth(1000000);
    serverSend("0123456789");
    SocketParams p(nullptr);
    unsigned char buf[10];
    unsigned int n = sizeof buf;
    ASSERT_TRUE(client.sockRecvN_nb(buf, n, false, 2000, p, log));
    EXPECT_EQ(0, memcmp(buf, "0123456789", 10));
}

TEST_F(Pair, ReadsIntoOutputs)
{
    // 100000 bytes in several sends; ReadNToOutput takes exactly 70000, then the stream
    // reader takes the rest until the peer closes.
    std::string data;
    for (int i = 0; i < 100000; ++i)
        data += (char)('a' + i % 26);
    std::thread tx([&] {
        SocketParams p(nullptr);
        LogNull l;
        unsigned int sent = 0;
        server.sockSend((const unsigned char *)data.data(), (unsigned int)data.size(), 4096, true, false, 3000, sent, l, p);
        server.terminateConnection(false, 2000, nullptr, l);
    });
    DataBuffer first;
    OutputDataBuffer out1(&first);
    SocketParams p(nullptr);
    ASSERT_TRUE(client.ReadNToOutput(70000, out1, 3000, p, log));
    ASSERT_EQ(70000u, first.getSize());
    EXPECT_EQ(0, memcmp(first.getData2(), data.data(), 70000));

    DataBuffer rest;
    OutputDataBuffer out2(&rest);
    bool outputFailed = false;
    unsigned int rate = 0;
    long long received = 0;
    client.sockReceiveToOutput(out2, 0, 8192, false, outputFailed, rate, received, 3000, p, log);
    tx.join();
    EXPECT_FALSE(outputFailed);
    EXPECT_TRUE(p.m_closed);
    ASSERT_EQ(30000, received);
    ASSERT_EQ(30000u, rest.getSize());
    EXPECT_EQ(0, memcmp(rest.getData2(), data.data() + 70000, 30000));
}
