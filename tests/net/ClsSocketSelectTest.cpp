// The socket object as a set: 100 accepted connections taken as members, SelectForReading and
// SelectForWriting over them in a table of cases (nothing ready within the time limit, some
// members written to by their peers, members whose read-ahead already holds bytes), the
// selector indexes and operations, properties and background operations on the selected
// member, Close on the set, Dispose, and the limit of members one select can wait on.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/LoopbackPort.h"
#include "ClsSocketTestUtil.h"
#include "NetTestUtil.h"
#include "TlsPeers.h"
#include "foundation/DataBuffer.h"
#include "foundation/XString.h"
#include "net/ClsSocket.h"
#include "net/VelmoraSocket.h"
#include "common/TestSkip.h"

using vmtest::connectLoopback;
using namespace velmora;
using namespace nettest;
using namespace clssockettest;

namespace {

int localPortOf(int fd)
{
    struct sockaddr_in sa;
    socklen_t len = sizeof sa;
    getsockname(fd, (struct sockaddr *)&sa, &len);
    return ntohs(sa.sin_port);
}

// A set object holding n members, each accepted from a client descriptor of the test.
struct SetFixture {
    explicit SetFixture(int n)
    {
        if (!listener.s.BindAndListen(0, 128, nullptr))
            return;
        for (int i = 0; i < n; ++i) {
            int fd = connectLoopback(listener.s.get_ListenPort());
            ClsSocket *c = listener.s.AcceptNextConnection(5000, nullptr);
            if (fd < 0 || !c)
                return;
            clients.push_back(fd);
            clientPorts.push_back(localPortOf(fd));
            bool taken = set.s.TakeSocket(*c);
            c->decRefCount();
            if (!taken)
                return;
        }
        ok = true;
    }
    ~SetFixture()
    {
        for (int fd : clients)
            close(fd);
    }
    // The member index whose peer has the given port, or -1.
    int memberOfPort(int port) const
    {
        for (size_t i = 0; i < clientPorts.size(); ++i)
            if (clientPorts[i] == port)
                return (int)i;
        return -1;
    }
    Sock listener;
    Sock set;
    std::vector<int> clients;
    std::vector<int> clientPorts;
    bool ok = false;
};

} // namespace

TEST(ClsSocketSelect, SelectOverHundredMembers)
{
    SetFixture f(100);
    ASSERT_TRUE(f.ok) << lastError(f.set.s);
    ASSERT_EQ(100, f.set.s.get_NumSocketsInSet());

    struct Case {
        const char *name;
        std::vector<int> writers;   // clients that send one line before the select
        int timeoutMs;
        int expectReady;
    } cases[] = {
        {"nothing ready: time limit", {}, 200, 0},
        {"one member", {42}, 5000, 1},
        {"three members", {3, 50, 99}, 5000, 3},
        {"first and last", {0, 99}, 5000, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (int w : c.writers) {
            std::string line = "from " + std::to_string(w) + "\r\n";
            ASSERT_EQ((ssize_t)line.size(), write(f.clients[w], line.data(), line.size()));
        }
        // The writes are on loopback; give the kernel a moment so all are readable at once.
        usleep(50000);
        int n = f.set.s.SelectForReading(c.timeoutMs, nullptr);
        EXPECT_EQ(c.expectReady, n) << lastError(f.set.s);
        std::vector<int> seen;
        for (int i = 0; i < n; ++i) {
            f.set.s.put_SelectorReadIndex(i);
            EXPECT_EQ(i, f.set.s.get_SelectorReadIndex());
            int member = f.memberOfPort(f.set.s.get_RemotePort());
            ASSERT_GE(member, 0);
            X line;
            ASSERT_TRUE(f.set.s.ReceiveToCRLF(line, nullptr)) << lastError(f.set.s);
            EXPECT_EQ("from " + std::to_string(member) + "\r\n", std::string(line.getUtf8()));
            seen.push_back(member);
        }
        EXPECT_EQ(c.writers, seen);
        f.set.s.put_SelectorReadIndex(-1);
    }

    // Every member can be written.
    EXPECT_EQ(100, f.set.s.SelectForWriting(2000, nullptr));
    f.set.s.put_SelectorWriteIndex(7);
    EXPECT_EQ(-1, f.set.s.get_SelectorReadIndex());
    X hello("hi\n");
    int member = f.memberOfPort(f.set.s.get_RemotePort());
    ASSERT_GE(member, 0);
    EXPECT_TRUE(f.set.s.SendString(hello, nullptr));
    char buf[8] = {0};
    EXPECT_EQ(3, read(f.clients[member], buf, sizeof buf));
    EXPECT_STREQ("hi\n", buf);

    // SelectorIndex picks by position in the set and clears the other two.
    f.set.s.put_SelectorIndex(5);
    EXPECT_EQ(-1, f.set.s.get_SelectorWriteIndex());
    EXPECT_EQ(f.clientPorts[5], f.set.s.get_RemotePort());
    f.set.s.put_SelectorReadIndex(0);
    EXPECT_EQ(-1, f.set.s.get_SelectorIndex());
}

TEST(ClsSocketSelect, ReadAheadBytesAreReportedAtOnce)
{
    SetFixture f(10);
    ASSERT_TRUE(f.ok) << lastError(f.set.s);
    const std::string two = "one\r\ntwo\r\n";
    ASSERT_EQ((ssize_t)two.size(), write(f.clients[6], two.data(), two.size()));
    usleep(50000);
    ASSERT_EQ(1, f.set.s.SelectForReading(5000, nullptr));
    f.set.s.put_SelectorReadIndex(0);
    X line;
    ASSERT_TRUE(f.set.s.ReceiveToCRLF(line, nullptr));
    EXPECT_STREQ("one\r\n", line.getUtf8());
    // The second line waits in member 6's read-ahead buffer: ready without waiting.
    unsigned long long start = nowMs();
    EXPECT_EQ(1, f.set.s.SelectForReading(20000, nullptr));
    EXPECT_LT(nowMs() - start, 10000u);
    EXPECT_NE(std::string::npos, lastError(f.set.s).find("numPreBuffered"));
    f.set.s.put_SelectorReadIndex(0);
    EXPECT_EQ(f.clientPorts[6], f.set.s.get_RemotePort());
    ASSERT_TRUE(f.set.s.ReceiveToCRLF(line, nullptr));
    EXPECT_STREQ("two\r\n", line.getUtf8());
    // A position past the ready members selects nothing: the set object's own values.
    f.set.s.put_SelectorReadIndex(2);
    X ip;
    f.set.s.get_RemoteIpAddress(ip);
    EXPECT_TRUE(ip.isEmpty());
}

TEST(ClsSocketSelect, CloseOnTheSetRemovesTheMemberAndEmptySetFails)
{
    SetFixture f(3);
    ASSERT_TRUE(f.ok);
    f.set.s.put_SelectorIndex(1);
    EXPECT_TRUE(f.set.s.Close(500, nullptr));
    EXPECT_EQ(2, f.set.s.get_NumSocketsInSet());
    char c;
    EXPECT_EQ(0, read(f.clients[1], &c, 1));   // the peer sees the close

    Sock empty;
    EXPECT_EQ(-1, empty.s.SelectForReading(100, nullptr));
    EXPECT_NE(std::string::npos, lastError(empty.s).find("No valid sockets in set for select."));
    EXPECT_EQ(-1, empty.s.SelectForWriting(100, nullptr));
}

TEST(ClsSocketSelect, SetHoldsAtMostOneFdSetOfMembers)
{
    LogNull quiet;
    Sock set;
    for (int i = 0; i < ClsSocket::kMaxSetMembers; ++i) {
        Sock m;
        ASSERT_TRUE(m.s.checkCreate(quiet));
        ASSERT_TRUE(set.s.TakeSocket(m.s)) << i;
    }
    EXPECT_EQ(512, set.s.get_NumSocketsInSet());
    Sock extra;
    ASSERT_TRUE(extra.s.checkCreate(quiet));
    EXPECT_FALSE(set.s.TakeSocket(extra.s));
    EXPECT_NE(std::string::npos, lastError(set.s).find("The socket set is full."));
    EXPECT_EQ(512, set.s.get_NumSocketsInSet());
    // None of the members has a socket yet: the select drops them all.
    EXPECT_EQ(-1, set.s.SelectForReading(50, nullptr));
    EXPECT_EQ(0, set.s.get_NumSocketsInSet());
}

TEST(ClsSocketSelect, DisposeEmptiesTheSetAndResetsTheIndexes)
{
    SetFixture f(3);
    ASSERT_TRUE(f.ok);
    ASSERT_EQ(3, f.set.s.SelectForWriting(2000, nullptr));
    f.set.s.put_SelectorWriteIndex(1);
    EXPECT_NE(0, f.set.s.get_RemotePort());
    f.set.s.Dispose();
    EXPECT_EQ(0, f.set.s.get_NumSocketsInSet());
    EXPECT_EQ(-1, f.set.s.get_SelectorIndex());
    EXPECT_EQ(-1, f.set.s.get_SelectorReadIndex());
    EXPECT_EQ(-1, f.set.s.get_SelectorWriteIndex());
    EXPECT_EQ(0, f.set.s.get_RemotePort());
    EXPECT_EQ(-1, f.set.s.SelectForReading(50, nullptr));
    // The members' connections were released with the set.
    usleep(50000);
    char c;
    for (int fd : f.clients)
        EXPECT_EQ(0, recv(fd, &c, 1, MSG_DONTWAIT));
}

TEST(ClsSocketSelect, PropertiesAndBackgroundOperationsFollowTheSelectedMember)
{
    SetFixture f(3);
    ASSERT_TRUE(f.ok);
    ClsSocket &set = f.set.s;
    const int setId = set.get_ObjectId();
    set.put_SelectorIndex(2);
    const int memberId = set.get_ObjectId();
    EXPECT_NE(setId, memberId);
    // Settings written through the set land on the member.
    set.put_MaxReadIdleMs(300);
    set.put_MaxSendIdleMs(400);
    set.put_KeepSessionLog(true);
    X ud("member data"), cs("utf-8");
    set.put_UserData(ud);
    set.put_StringCharset(cs);
    ASSERT_EQ(3, (int)write(f.clients[2], "ab\n", 3));
    X line;
    EXPECT_FALSE(set.ReceiveToCRLF(line, nullptr));   // no CRLF comes: the member's 300 ms
    EXPECT_TRUE(set.get_LastMethodFailed());
    EXPECT_EQ(5, set.get_ReceiveFailReason());
    X log;
    set.get_SessionLog(log);
    EXPECT_NE(std::string::npos, std::string(log.getUtf8()).find("ReceiveUntilMatch: ab\\n")) << log.getUtf8();
    // The bytes wait in the member's read-ahead buffer.
    DataBuffer waiting;
    ASSERT_TRUE(set.ReceiveBytes(waiting, nullptr));
    EXPECT_EQ("ab\n", std::string((const char *)waiting.getData2(), waiting.getSize()));
    // A background receive started through the set runs on the member.
    ASSERT_TRUE(set.AsyncReceiveBytes());
    EXPECT_FALSE(set.get_AsyncReceiveFinished());
    ASSERT_EQ(2, (int)write(f.clients[2], "cd", 2));
    for (int i = 0; i < 500 && !set.get_AsyncReceiveFinished(); ++i)
        usleep(10000);
    EXPECT_TRUE(set.get_AsyncReceiveSuccess());
    DataBuffer got;
    set.get_AsyncReceivedBytes(got);
    EXPECT_EQ("cd", std::string((const char *)got.getData2(), got.getSize()));
    set.StartTiming();
    // The set object itself kept its own values.
    set.put_SelectorIndex(-1);
    EXPECT_EQ(setId, set.get_ObjectId());
    EXPECT_EQ(0, set.get_MaxReadIdleMs());
    EXPECT_FALSE(set.get_KeepSessionLog());
    EXPECT_FALSE(set.get_AsyncReceiveSuccess());
    X own, ownCs;
    set.get_UserData(own);
    set.get_StringCharset(ownCs);
    EXPECT_STREQ("", own.getUtf8());
    EXPECT_STREQ("ansi", ownCs.getUtf8());
    set.put_SelectorIndex(2);
    EXPECT_EQ(400, set.get_MaxSendIdleMs());
    X mine;
    set.get_UserData(mine);
    EXPECT_STREQ("member data", mine.getUtf8());
}

// A select over unchanged members fills its fd set from the handles the set keeps; a member
// whose socket went away meanwhile must still be dropped, also when the process has reused
// its descriptor number for a connection outside the set that has data waiting.
TEST(ClsSocketSelect, ClosedMemberIsDroppedAlsoWhenItsDescriptorIsReused)
{
    SetFixture f(10);
    ASSERT_TRUE(f.ok);
    ASSERT_EQ(0, f.set.s.SelectForReading(50, nullptr));
    ASSERT_EQ(0, f.set.s.SelectForReading(50, nullptr));
    // The peer of member 3 resets the connection; a send through the set finds out and the
    // member's socket is closed.
    struct linger lg = {1, 0};
    setsockopt(f.clients[3], SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    close(f.clients[3]);
    f.clients[3] = -1;
    usleep(50000);
    f.set.s.put_SelectorIndex(3);
    DataBuffer b;
    b.append("x", 1);
    bool failed = false;
    for (int i = 0; i < 20 && !failed; ++i)
        failed = !f.set.s.SendBytes(b, nullptr);
    ASSERT_TRUE(failed);
    f.set.s.put_SelectorIndex(-1);
    // A new connection outside the set, with a byte waiting: it likely gets the freed number.
    int fd = connectLoopback(f.listener.s.get_ListenPort());
    ASSERT_GE(fd, 0);
    ClsSocket *outside = f.listener.s.AcceptNextConnection(5000, nullptr);
    ASSERT_TRUE(outside != nullptr);
    ASSERT_EQ(1, write(fd, "y", 1));
    usleep(50000);
    EXPECT_EQ(0, f.set.s.SelectForReading(100, nullptr));
    EXPECT_EQ(9, f.set.s.get_NumSocketsInSet());
    // The other members still report their data, under their own positions.
    ASSERT_EQ(1, write(f.clients[7], "z", 1));
    usleep(50000);
    ASSERT_EQ(1, f.set.s.SelectForReading(2000, nullptr));
    f.set.s.put_SelectorReadIndex(0);
    EXPECT_EQ(f.clientPorts[7], f.set.s.get_RemotePort());
    f.set.s.put_SelectorReadIndex(-1);
    outside->decRefCount();
    close(fd);
}

// Bytes already in a member's read-ahead buffer make it ready at once, also when the select
// takes the kept handles (nothing about the members changed since the last select).
TEST(ClsSocketSelect, BufferedBytesOfAPlainMemberWithKeptHandles)
{
    SetFixture f(20);
    ASSERT_TRUE(f.ok);
    const std::string bytes = "first\r\nsecond\r\n";
    ASSERT_EQ((ssize_t)bytes.size(), write(f.clients[12], bytes.data(), bytes.size()));
    usleep(50000);
    ASSERT_EQ(1, f.set.s.SelectForReading(2000, nullptr));
    const unsigned int epoch = VelmoraSocket::handleEpoch();
    f.set.s.put_SelectorReadIndex(0);
    X line;
    ASSERT_TRUE(f.set.s.ReceiveToCRLF(line, nullptr));
    EXPECT_STREQ("first\r\n", line.getUtf8());
    f.set.s.put_SelectorReadIndex(-1);
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(1, f.set.s.SelectForReading(20000, nullptr));
        EXPECT_NE(std::string::npos, lastError(f.set.s).find("numPreBuffered"));
    }
    EXPECT_EQ(epoch, VelmoraSocket::handleEpoch());   // the kept handles were used
    f.set.s.put_SelectorReadIndex(0);
    EXPECT_EQ(f.clientPorts[12], f.set.s.get_RemotePort());
    ASSERT_TRUE(f.set.s.ReceiveToCRLF(line, nullptr));
    EXPECT_STREQ("second\r\n", line.getUtf8());
    f.set.s.put_SelectorReadIndex(-1);
    EXPECT_EQ(0, f.set.s.SelectForReading(50, nullptr));
    EXPECT_EQ(std::string::npos, lastError(f.set.s).find("numPreBuffered"));
}

// A TLS member whose last record brought more than a receive took: the rest waits in its
// read-ahead buffer and the member counts as ready without new network data.
TEST(ClsSocketSelect, BufferedBytesOfATlsMember)
{
    if (testPkiDir().empty())
        VM_SKIP(package) << "openssl is not installed";
    TestRootTrust root;
    OpensslServer server("-tls1_2 -www");
    ASSERT_TRUE(server.ready);
    SetFixture f(5);
    ASSERT_TRUE(f.ok);
    {
        Sock tls;
        tls.s.setTlsTrustSource(&root.trust);
        X host = X("localhost");
        ASSERT_TRUE(tls.s.Connect(host, server.port, true, 5000, nullptr)) << lastError(tls.s);
        ASSERT_TRUE(f.set.s.TakeSocket(tls.s));
    }
    // Nothing to read yet; this select keeps the members' handles.
    ASSERT_EQ(0, f.set.s.SelectForReading(50, nullptr));
    const unsigned int epoch = VelmoraSocket::handleEpoch();
    f.set.s.put_SelectorIndex(5);
    f.set.s.put_MaxReadIdleMs(5000);
    X req = X("GET / HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(f.set.s.SendString(req, nullptr));
    DataBuffer head;
    ASSERT_TRUE(f.set.s.ReceiveBytesN(9, head, nullptr)) << lastError(f.set.s);
    EXPECT_EQ("HTTP/1.0 ", std::string((const char *)head.getData2(), head.getSize()));
    f.set.s.put_SelectorIndex(-1);
    EXPECT_EQ(1, f.set.s.SelectForReading(20000, nullptr));
    EXPECT_NE(std::string::npos, lastError(f.set.s).find("numPreBuffered"));
    EXPECT_EQ(epoch, VelmoraSocket::handleEpoch());
    f.set.s.put_SelectorReadIndex(0);
    X match = X("</HTML>"), page;
    ASSERT_TRUE(f.set.s.ReceiveUntilMatch(match, page, nullptr)) << lastError(f.set.s);
    f.set.s.put_SelectorReadIndex(-1);
}
