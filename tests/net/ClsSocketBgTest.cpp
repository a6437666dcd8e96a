// The socket object's background operations against loopback peers the test makes itself:
// connect, accept, DNS lookup, send and receive started, polled and aborted, with results and
// fail reasons compared to the synchronous forms; the refusals at start; the transfers, TLS
// conversions and taking that a running background accept refuses (reason 1); and destroying
// the object (through its handle) while a background receive and a background accept run.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <resolv.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "ClsSocketTestUtil.h"
#include "NetTestUtil.h"
#include "api/VmString.h"
#include "foundation/DataBuffer.h"
#include "foundation/XString.h"
#include "net/ClsSocket.h"
#include "net/VmSocket.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace nettest;
using namespace clssockettest;

namespace {

// Polls a finished flag for up to limitMs.
template <class F>
bool waitDone(F finished, int limitMs = 10000)
{
    for (int i = 0; i < limitMs / 10; ++i) {
        if (finished())
            return true;
        usleep(10000);
    }
    return finished();
}

// A listening object and a connected client object, with the accepted server side.
struct Pair {
    Pair()
    {
        if (!listener.s.BindAndListen(0, 5, nullptr))
            return;
        X host("127.0.0.1");
        if (!client.s.Connect(host, listener.s.get_ListenPort(), false, 5000, nullptr))
            return;
        ClsSocket *a = listener.s.AcceptNextConnection(5000, nullptr);
        if (!a)
            return;
        server = a;
        ok = true;
    }
    ~Pair()
    {
        if (server)
            server->releaseByApplication();
    }
    Sock listener;
    Sock client;
    ClsSocket *server = nullptr;
    bool ok = false;
};

std::string str(const DataBuffer &d) { return std::string((const char *)d.getData2(), d.getSize()); }

} // namespace

TEST(ClsSocketBg, ConnectMatchesTheSynchronousForm)
{
    Sock listener;
    ASSERT_TRUE(listener.s.BindAndListen(0, 5, nullptr));
    struct Case {
        const char *name;
        int port;
        bool expect;
    } cases[] = {{"listening port", listener.s.get_ListenPort(), true}, {"closed port", freePort(), false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        X host("127.0.0.1");
        Sock syncSock, bgSock;
        bool syncOk = syncSock.s.Connect(host, c.port, false, 3000, nullptr);
        ASSERT_TRUE(bgSock.s.AsyncConnectStart(host, c.port, false, 3000)) << lastError(bgSock.s);
        ASSERT_TRUE(waitDone([&] { return bgSock.s.get_AsyncConnectFinished(); }));
        EXPECT_EQ(c.expect, syncOk);
        EXPECT_EQ(c.expect, bgSock.s.get_AsyncConnectSuccess());
        EXPECT_EQ(syncSock.s.get_ConnectFailReason(), bgSock.s.get_ConnectFailReason());
        EXPECT_EQ(c.expect, bgSock.s.get_IsConnected());
        X log;
        bgSock.s.get_AsyncConnectLog(log);
        EXPECT_NE(std::string::npos, std::string(log.getUtf8()).find("asyncConnect"));
        if (c.expect) {
            ClsSocket *a1 = listener.s.AcceptNextConnection(2000, nullptr);
            ClsSocket *a2 = listener.s.AcceptNextConnection(2000, nullptr);
            EXPECT_NE(nullptr, a1);
            EXPECT_NE(nullptr, a2);
            if (a1)
                a1->decRefCount();
            if (a2)
                a2->decRefCount();
        }
    }
}

TEST(ClsSocketBg, AcceptStartPollTakeAndRefusals)
{
    Sock notListening;
    ASSERT_TRUE(notListening.s.AsyncAcceptStart(1000));
    ASSERT_TRUE(waitDone([&] { return notListening.s.get_AsyncAcceptFinished(); }));
    EXPECT_FALSE(notListening.s.get_AsyncAcceptSuccess());
    X log;
    notListening.s.get_AsyncAcceptLog(log);
    EXPECT_NE(std::string::npos, std::string(log.getUtf8()).find("Need to first Listen on a port"));
    EXPECT_EQ(nullptr, notListening.s.AsyncAcceptSocket());

    Sock listener;
    ASSERT_TRUE(listener.s.BindAndListen(0, 5, nullptr));
    ASSERT_TRUE(listener.s.AsyncAcceptStart(10000));
    EXPECT_FALSE(listener.s.get_AsyncAcceptFinished());
    // The synchronous accept and a second background one refuse meanwhile.
    EXPECT_EQ(nullptr, listener.s.AcceptNextConnection(100, nullptr));
    EXPECT_EQ(1, listener.s.get_AcceptFailReason());
    EXPECT_FALSE(listener.s.AsyncAcceptStart(100));
    EXPECT_NE(std::string::npos, lastError(listener.s).find("Async accept already in progress."));
    Sock client;
    X host("127.0.0.1");
    ASSERT_TRUE(client.s.Connect(host, listener.s.get_ListenPort(), false, 5000, nullptr));
    ASSERT_TRUE(waitDone([&] { return listener.s.get_AsyncAcceptFinished(); }));
    EXPECT_TRUE(listener.s.get_AsyncAcceptSuccess());
    Sock accepted(listener.s.AsyncAcceptSocket());
    EXPECT_EQ(client.s.get_LocalPort(), accepted.s.get_RemotePort());
    EXPECT_EQ(nullptr, listener.s.AsyncAcceptSocket());   // taken once

    // An accept that times out, and one aborted, end failed as the synchronous one does.
    ASSERT_TRUE(listener.s.AsyncAcceptStart(300));
    ASSERT_TRUE(waitDone([&] { return listener.s.get_AsyncAcceptFinished(); }));
    EXPECT_FALSE(listener.s.get_AsyncAcceptSuccess());
    ASSERT_TRUE(listener.s.AsyncAcceptStart(30000));
    usleep(100000);
    listener.s.AsyncAcceptAbort();
    ASSERT_TRUE(waitDone([&] { return listener.s.get_AsyncAcceptFinished(); }, 3000));
    EXPECT_FALSE(listener.s.get_AsyncAcceptSuccess());
}

TEST(ClsSocketBg, DnsLookupMatchesTheSynchronousForm)
{
    const char *hosts[] = {"localhost", "127.0.0.1", "no-such-host.invalid"};
    for (const char *h : hosts) {
        SCOPED_TRACE(h);
        Sock s;
        X host(h), syncResult;
        bool syncOk = s.s.DnsLookup(host, 3000, syncResult, nullptr);
        ASSERT_TRUE(s.s.AsyncDnsStart(host, 3000));
        ASSERT_TRUE(waitDone([&] { return s.s.get_AsyncDnsFinished(); }, 15000));
        EXPECT_EQ(syncOk, s.s.get_AsyncDnsSuccess());
        X bgResult;
        s.s.get_AsyncDnsResult(bgResult);
        EXPECT_STREQ(syncResult.getUtf8(), bgResult.getUtf8());
    }
}

TEST(ClsSocketBg, SendAndReceiveKinds)
{
    Pair p;
    ASSERT_TRUE(p.ok);
    ClsSocket &srv = *p.server;
    // Refusals and argument checks.
    DataBuffer none;
    EXPECT_FALSE(p.client.s.AsyncSendBytes(none));
    EXPECT_NE(std::string::npos, lastError(p.client.s).find("Trying to send 0 bytes."));
    EXPECT_TRUE(p.client.s.get_AsyncSendFinished());
    X emptyText;
    EXPECT_FALSE(p.client.s.AsyncSendString(emptyText));

    struct Case {
        const char *name;
        int kind;   // 1 bytes, 2 N bytes, 3 string, 4 CRLF, 5 until match
        std::string peerSends;
        std::string expect;
    } cases[] = {
        {"available bytes", 1, "abc", "abc"},
        {"exactly 4 bytes", 2, "wxyz", "wxyz"},
        {"a string", 3, "text", "text"},
        {"up to CRLF", 4, "line one\r\n", "line one\r\n"},
        {"until match", 5, "head--END--", "head--END--"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bool started = false;
        X match("--END--");
        switch (c.kind) {
        case 1: started = srv.AsyncReceiveBytes(); break;
        case 2: started = srv.AsyncReceiveBytesN(4); break;
        case 3: started = srv.AsyncReceiveString(); break;
        case 4: started = srv.AsyncReceiveToCRLF(); break;
        case 5: started = srv.AsyncReceiveUntilMatch(match); break;
        }
        ASSERT_TRUE(started) << lastError(srv);
        EXPECT_FALSE(srv.get_AsyncReceiveFinished());
        // A second receive start refuses with reason 1, without waiting for the first (which
        // holds the object's lock while it waits for data).
        EXPECT_FALSE(srv.AsyncReceiveBytes());
        EXPECT_EQ(1, srv.get_ReceiveFailReason());
        if (c.kind == 1) {
            // So does a connect while the background receive runs: reason 98.
            X host("127.0.0.1");
            // (Its log is read after the receive ends: the receive holds the object while it waits.)
            EXPECT_FALSE(srv.Connect(host, 9, false, 1000, nullptr));
            EXPECT_EQ(98, srv.get_ConnectFailReason());
        }
        DataBuffer data;
        data.append((const unsigned char *)c.peerSends.data(), (unsigned)c.peerSends.size());
        ASSERT_TRUE(p.client.s.AsyncSendBytes(data));
        ASSERT_TRUE(waitDone([&] { return p.client.s.get_AsyncSendFinished(); }));
        EXPECT_TRUE(p.client.s.get_AsyncSendSuccess());
        ASSERT_TRUE(waitDone([&] { return srv.get_AsyncReceiveFinished(); }));
        EXPECT_TRUE(srv.get_AsyncReceiveSuccess());
        EXPECT_NE(std::string::npos, lastError(srv).find("Async receive already in progress."));
        if (c.kind <= 2) {
            DataBuffer got;
            srv.get_AsyncReceivedBytes(got);
            EXPECT_EQ(c.expect, str(got));
        } else {
            X got;
            srv.get_AsyncReceivedString(got);
            EXPECT_EQ(c.expect, std::string(got.getUtf8()));
        }
    }

    // Bytes already in the read-ahead buffer are handed out without waiting.
    X two("first\r\nsecond");
    ASSERT_TRUE(p.client.s.SendString(two, nullptr));
    X line;
    ASSERT_TRUE(srv.ReceiveToCRLF(line, nullptr));
    EXPECT_STREQ("first\r\n", line.getUtf8());
    ASSERT_TRUE(srv.AsyncReceiveBytes());
    ASSERT_TRUE(waitDone([&] { return srv.get_AsyncReceiveFinished(); }));
    DataBuffer rest;
    srv.get_AsyncReceivedBytes(rest);
    EXPECT_EQ("second", str(rest));

    // An invalid count, and an abort while waiting for data.
    ASSERT_TRUE(srv.AsyncReceiveBytesN(0));
    ASSERT_TRUE(waitDone([&] { return srv.get_AsyncReceiveFinished(); }));
    EXPECT_FALSE(srv.get_AsyncReceiveSuccess());
    X log;
    srv.get_AsyncReceiveLog(log);
    EXPECT_NE(std::string::npos, std::string(log.getUtf8()).find("Requested invalid number of bytes to receive"));
    ASSERT_TRUE(srv.AsyncReceiveBytes());
    usleep(100000);
    EXPECT_FALSE(srv.get_AsyncReceiveFinished());
    srv.AsyncReceiveAbort();
    ASSERT_TRUE(waitDone([&] { return srv.get_AsyncReceiveFinished(); }, 3000));
    EXPECT_FALSE(srv.get_AsyncReceiveSuccess());
}

TEST(ClsSocketBg, SendWithoutConnectionEndsFailed)
{
    Sock s;
    DataBuffer data;
    data.append((const unsigned char *)"x", 1);
    ASSERT_TRUE(s.s.AsyncSendBytes(data));
    ASSERT_TRUE(waitDone([&] { return s.s.get_AsyncSendFinished(); }));
    EXPECT_FALSE(s.s.get_AsyncSendSuccess());
    X log;
    s.s.get_AsyncSendLog(log);
    EXPECT_NE(std::string::npos, std::string(log.getUtf8()).find("No connection is established"));
    // Synchronous form: the same reason.
    EXPECT_FALSE(s.s.SendBytes(data, nullptr));
    EXPECT_EQ(2, s.s.get_SendFailReason());
}

TEST(ClsSocketBg, DestroyingTheHandleWhileReceiveAndAcceptRun)
{
    const long long before = ClsSocket::numLiveObjects();
    {
        Sock listener;
        ASSERT_TRUE(listener.s.BindAndListen(0, 5, nullptr));
        VmSocket *receiver = new VmSocket();
        ASSERT_TRUE(receiver->Connect("127.0.0.1", listener.s.get_ListenPort(), false, 5000));
        ClsSocket *a = listener.s.AcceptNextConnection(5000, nullptr);
        ASSERT_NE(nullptr, a);
        ASSERT_TRUE(receiver->AsyncReceiveBytes());
        VmSocket *acceptor = new VmSocket();
        ASSERT_TRUE(acceptor->BindAndListen(0, 5));
        ASSERT_TRUE(acceptor->AsyncAcceptStart(60000));
        usleep(100000);
        EXPECT_FALSE(receiver->get_AsyncReceiveFinished());
        EXPECT_FALSE(acceptor->get_AsyncAcceptFinished());
        // The application lets both go while their threads wait.
        delete receiver;
        delete acceptor;
        a->decRefCount();
    }
    // The threads end at their next abort check and free the objects.
    EXPECT_TRUE(waitDone([&] { return ClsSocket::numLiveObjects() == before; }, 5000))
        << ClsSocket::numLiveObjects() - before << " objects still alive";
}

namespace {

// In a private network namespace: the resolver asks 127.0.0.1, where a UDP socket never
// answers; the handle is destroyed while its background lookup waits. 0 when the object was
// freed afterwards, another code naming what failed.
int destroyDuringSilentLookup(void *)
{
    if (int rc = writeResolvConf())
        return rc;
    const int silent = silentResolver();
    if (silent < 0)
        return 203;
    const long long before = ClsSocket::numLiveObjects();
    VmSocket *s = new VmSocket();
    if (!s->AsyncDnsStart("slow.test", 30000))
        return 204;
    usleep(300000);
    if (s->get_AsyncDnsFinished())
        return 205;
    delete s;
    bool freed = waitDone([&] { return ClsSocket::numLiveObjects() == before; }, 5000);
    close(silent);
    return freed ? 0 : 206;
}

} // namespace

TEST(ClsSocketBg, DestroyingTheHandleWhileALookupWaitsOnASilentResolver)
{
#if defined(__SANITIZE_THREAD__)
    // The child starts threads after a fork of a process with threads, which ThreadSanitizer
    // cannot follow.
    VM_SKIP(build) << "forks a child into a network namespace: not run under ThreadSanitizer";
#endif
    if (geteuid() != 0)
        VM_SKIP(machine) << "needs root for a private network namespace";
    int rc = runInPrivateNet(destroyDuringSilentLookup, nullptr);
    if (rc == -1)
        VM_SKIP(machine) << "private network namespaces are not available";
    EXPECT_EQ(0, rc);
}

TEST(ClsSocketBg, TransfersAndTakingRefuseWhileABackgroundAcceptRuns)
{
    // A background accept holds no lock, so the refusals come at once.
    Sock listener;
    ASSERT_TRUE(listener.s.BindAndListen(0, 5, nullptr));
    ASSERT_TRUE(listener.s.AsyncAcceptStart(30000));
    ClsSocket &s = listener.s;
    struct Case {
        const char *name;
        bool (*run)(ClsSocket &);
        bool send;   // the send fail reason, else the receive fail reason
    } cases[] = {
        {"SendBytes", [](ClsSocket &o) { DataBuffer d; d.append("x", 1); return o.SendBytes(d, nullptr); }, true},
        {"SendString", [](ClsSocket &o) { X t("x"); return o.SendString(t, nullptr); }, true},
        {"SendInt32", [](ClsSocket &o) { return o.SendInt32(1, true, nullptr); }, true},
        {"TlsRenegotiate", [](ClsSocket &o) { return o.TlsRenegotiate(nullptr); }, true},
        {"ReceiveBytes", [](ClsSocket &o) { DataBuffer d; return o.ReceiveBytes(d, nullptr); }, false},
        {"ReceiveBytesN", [](ClsSocket &o) { DataBuffer d; return o.ReceiveBytesN(4, d, nullptr); }, false},
        {"ReceiveInt16", [](ClsSocket &o) { return o.ReceiveInt16(true, true, nullptr); }, false},
        {"ReceiveString", [](ClsSocket &o) { X t; return o.ReceiveString(t, nullptr); }, false},
        {"ReceiveStringMaxN", [](ClsSocket &o) { X t; return o.ReceiveStringMaxN(5, t, nullptr); }, false},
        {"ReceiveUntilByte", [](ClsSocket &o) { DataBuffer d; return o.ReceiveUntilByte(10, d, nullptr); }, false},
        {"ReceiveUntilMatch", [](ClsSocket &o) { X m("!"), t; return o.ReceiveUntilMatch(m, t, nullptr); }, false},
        {"ReceiveToCRLF", [](ClsSocket &o) { X t; return o.ReceiveToCRLF(t, nullptr); }, false},
        {"ConvertToSsl", [](ClsSocket &o) { return o.ConvertToSsl(nullptr); }, false},
        {"ConvertFromSsl", [](ClsSocket &o) { return o.ConvertFromSsl(nullptr); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const unsigned long long start = nowMs();
        EXPECT_FALSE(c.run(s));
        EXPECT_LT(nowMs() - start, 2000u);
        EXPECT_EQ(1, c.send ? s.get_SendFailReason() : s.get_ReceiveFailReason());
        EXPECT_TRUE(s.get_LastMethodFailed());
        EXPECT_NE(std::string::npos, lastError(s).find("Async accept already in progress.")) << lastError(s);
    }
    EXPECT_FALSE(s.get_AsyncAcceptFinished());
    Sock taker;
    EXPECT_FALSE(taker.s.TakeConnection(s));
    EXPECT_NE(std::string::npos, lastError(taker.s).find("Error: asynchronous method in progress in callee."))
        << lastError(taker.s);
    EXPECT_TRUE(s.hasConnection());
    // The accept still runs and still takes a connection.
    Sock client;
    X host("127.0.0.1");
    ASSERT_TRUE(client.s.Connect(host, s.get_ListenPort(), false, 5000, nullptr));
    ASSERT_TRUE(waitDone([&] { return s.get_AsyncAcceptFinished(); }));
    EXPECT_TRUE(s.get_AsyncAcceptSuccess());
    Sock accepted(s.AsyncAcceptSocket());
    EXPECT_TRUE(accepted.s.get_IsConnected());
}
