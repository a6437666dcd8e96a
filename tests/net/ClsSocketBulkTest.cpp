// Fixed-count receives of large counts with the default ReceivePacketSize, over an accepted
// loopback connection whose peer is a plain descriptor of the test: exactly the count comes
// back and the bytes after it stay for the next receive (also when they arrived with the last
// bytes of the count), the session log keeps one entry per packet-sized read, a time-out or a
// peer close midway keeps the bytes already received in the output, an abort through the
// heartbeat ends the wait, and the percent-done events climb to 100.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "common/LoopbackPort.h"
#include "ClsSocketTestUtil.h"
#include "NetTestUtil.h"
#include "foundation/DataBuffer.h"
#include "foundation/ProgressEvent.h"
#include "net/ClsSocket.h"

using vmtest::connectLoopback;
using namespace velmora;
using namespace nettest;
using namespace clssockettest;

namespace {

// A pattern that shows a byte taken from the wrong place.
std::string pattern(size_t n, unsigned int seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = (char)((i * 7 + seed) % 251);
    return s;
}

bool writeAll(int fd, const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return false;
        done += (size_t)n;
    }
    return true;
}

std::string str(const DataBuffer &d) { return std::string((const char *)d.getData2(), d.getSize()); }

size_t countOf(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// An object holding the accepted end of a loopback connection; the test writes on peer.
struct Pair {
    Pair()
    {
        if (!listener.s.BindAndListen(0, 4, nullptr))
            return;
        peer = connectLoopback(listener.s.get_ListenPort());
        ClsSocket *c = peer >= 0 ? listener.s.AcceptNextConnection(5000, nullptr) : nullptr;
        if (!c)
            return;
        rx = new Sock(c);
        rx->s.put_MaxReadIdleMs(5000);
        ok = true;
    }
    ~Pair()
    {
        if (peer >= 0)
            close(peer);
        delete rx;
    }
    void closePeer()
    {
        close(peer);
        peer = -1;
    }
    Sock listener;
    Sock *rx = nullptr;
    int peer = -1;
    bool ok = false;
};

struct EventLog : ProgressEvent {
    void pevPercentDone(int percent, bool &) override { percents.push_back(percent); }
    void pevAbortCheck(bool &abort) override
    {
        ++abortChecks;
        abort = abortAtCheck;
    }
    std::vector<int> percents;
    int abortChecks = 0;
    bool abortAtCheck = false;
};

} // namespace

TEST(ClsSocketBulk, ExactCountAndTheBytesAfterIt)
{
    // count, bytes after the count in the same write, with a pause before the following write
    struct Case {
        unsigned int count;
        unsigned int tail;
        bool pauseFirst;
    };
    const Case cases[] = {
        {4097, 10, false},
        {100000, 3, false},
        {100000, 5000, true},
        {3u << 20, 17, false},   // more than one bulk read
        {(1u << 20) + 1, 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.count);
        Pair p;
        ASSERT_TRUE(p.ok);
        EXPECT_EQ(4096, p.rx->s.get_ReceivePacketSize());
        const std::string first = pattern(c.count + c.tail, c.count);
        const std::string next = pattern(300, 99);
        std::thread w([&] {
            if (c.pauseFirst)
                usleep(100000);
            writeAll(p.peer, first);
            usleep(50000);
            writeAll(p.peer, next);
        });
        DataBuffer out;
        out.append("pre", 3);
        ASSERT_TRUE(p.rx->s.ReceiveBytesN(c.count, out, nullptr)) << lastError(p.rx->s);
        EXPECT_EQ(0, p.rx->s.get_ReceiveFailReason());
        ASSERT_EQ(c.count + 3, out.getSize());
        EXPECT_TRUE(str(out) == "pre" + first.substr(0, c.count));
        // The bytes after the count come next, whether they wait in the socket or were read
        // ahead with the last bytes of the count.
        DataBuffer rest;
        ASSERT_TRUE(p.rx->s.ReceiveBytesN(c.tail + 300, rest, nullptr)) << lastError(p.rx->s);
        EXPECT_TRUE(str(rest) == first.substr(c.count) + next);
        w.join();
    }
}

TEST(ClsSocketBulk, AvailableBytesAfterALargeCount)
{
    Pair p;
    ASSERT_TRUE(p.ok);
    const std::string bytes = pattern(50000 + 40, 3);
    ASSERT_TRUE(writeAll(p.peer, bytes));
    usleep(50000);
    DataBuffer out;
    ASSERT_TRUE(p.rx->s.ReceiveBytesN(50000, out, nullptr));
    EXPECT_TRUE(str(out) == bytes.substr(0, 50000));
    DataBuffer rest;
    ASSERT_TRUE(p.rx->s.ReceiveBytes(rest, nullptr));
    EXPECT_TRUE(str(rest) == bytes.substr(50000));
}

TEST(ClsSocketBulk, SessionLogKeepsOneEntryPerPacketRead)
{
    Pair p;
    ASSERT_TRUE(p.ok);
    p.rx->s.put_KeepSessionLog(true);
    const std::string bytes = pattern(10000, 5);
    ASSERT_TRUE(writeAll(p.peer, bytes));
    usleep(100000);
    DataBuffer out;
    ASSERT_TRUE(p.rx->s.ReceiveBytesN(10000, out, nullptr));
    EXPECT_TRUE(str(out) == bytes);
    X log;
    p.rx->s.get_SessionLog(log);
    const std::string text = log.getUtf8();
    // Everything waits in the socket: 4096 + 4096 short of the count, then the last 1808.
    EXPECT_EQ(2u, countOf(text, "ReceiveN3: ")) << text.substr(0, 200);
    EXPECT_EQ(1u, countOf(text, "ReceiveN2: "));
}

TEST(ClsSocketBulk, TimeOutAndPeerCloseMidwayKeepTheBytesReceived)
{
    for (bool closeInstead : {false, true}) {
        SCOPED_TRACE(closeInstead ? "peer closes" : "time-out");
        Pair p;
        ASSERT_TRUE(p.ok);
        p.rx->s.put_MaxReadIdleMs(300);
        const std::string part = pattern(60000, 7);
        ASSERT_TRUE(writeAll(p.peer, part));
        if (closeInstead)
            p.closePeer();
        DataBuffer out;
        unsigned long long start = nowMs();
        EXPECT_FALSE(p.rx->s.ReceiveBytesN(100000, out, nullptr));
        EXPECT_LT(nowMs() - start, 4000u);
        EXPECT_EQ(closeInstead ? 10 : 5, p.rx->s.get_ReceiveFailReason());
        EXPECT_TRUE(p.rx->s.get_LastMethodFailed());
        EXPECT_TRUE(str(out) == part);
        if (!closeInstead) {
            // The connection stays usable: the rest of the data comes with the next call.
            const std::string more = pattern(40000, 8);
            ASSERT_TRUE(writeAll(p.peer, more));
            DataBuffer rest;
            p.rx->s.put_MaxReadIdleMs(5000);
            ASSERT_TRUE(p.rx->s.ReceiveBytesN(40000, rest, nullptr)) << lastError(p.rx->s);
            EXPECT_TRUE(str(rest) == more);
        }
    }
}

TEST(ClsSocketBulk, HeartbeatAbortEndsTheWait)
{
    Pair p;
    ASSERT_TRUE(p.ok);
    p.rx->s.put_HeartbeatMs(50);
    ASSERT_TRUE(writeAll(p.peer, pattern(70000, 9)));
    EventLog ev;
    ev.abortAtCheck = true;
    DataBuffer out;
    unsigned long long start = nowMs();
    EXPECT_FALSE(p.rx->s.ReceiveBytesN(200000, out, &ev));
    EXPECT_LT(nowMs() - start, 3000u);
    EXPECT_EQ(6, p.rx->s.get_ReceiveFailReason());
    EXPECT_GE(ev.abortChecks, 1);
    EXPECT_EQ(70000u, out.getSize());
}

TEST(ClsSocketBulk, PercentDoneClimbsToHundred)
{
    Pair p;
    ASSERT_TRUE(p.ok);
    const unsigned int total = 2u << 20;
    const std::string bytes = pattern(total, 11);
    std::thread w([&] {
        // 32 pieces with pauses: the receive sees the data arrive in parts.
        for (unsigned int at = 0; at < total; at += total / 32) {
            writeAll(p.peer, bytes.substr(at, total / 32));
            usleep(5000);
        }
    });
    EventLog ev;
    DataBuffer out;
    ASSERT_TRUE(p.rx->s.ReceiveBytesN(total, out, &ev)) << lastError(p.rx->s);
    w.join();
    EXPECT_TRUE(str(out) == bytes);
    ASSERT_GE(ev.percents.size(), 2u);
    for (size_t i = 1; i < ev.percents.size(); ++i)
        EXPECT_LT(ev.percents[i - 1], ev.percents[i]);
    EXPECT_EQ(100, ev.percents.back());
}
