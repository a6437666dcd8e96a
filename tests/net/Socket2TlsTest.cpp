// The TLS kind of the layered connection against openssl s_server (implicit TLS, resumption
// shown on s_server's -www page, client renegotiation, a server the test root does not vouch
// for) and against a Python peer that speaks plain text, wraps the socket with ssl and
// unwraps it again (conversion to TLS and back).
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "NetTestUtil.h"
#include "TlsPeers.h"
#include "foundation/LogBase.h"
#include "foundation/Logger.h"
#include "foundation/StringBuffer.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "pki/Certificate.h"
#include "system/OutputDataBuffer.h"
#include "tls/SChannelVelmora.h"
#include "tls/TlsSessionInfo.h"
#include "tls/TlsSettings.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace nettest;

namespace {

// Owns one _clsTls for a test. The object is counted, so the destructor gives up its reference
// with decRefCount instead of deleting it, also when an ASSERT leaves the test early.
struct TlsSettings {
    TlsSettings() : t(*new _clsTls()) {}
    ~TlsSettings() { t.decRefCount(); }
    _clsTls &t;
};

// Holds one reference to a new connection for the length of a scope. The constructor takes that
// reference itself, unlike the accepted connection further down, which is released without a
// matching incRefCount.
struct Conn {
    Conn() : s(Socket2::createNewSocket2(0)) { s->incRefCount(); }
    ~Conn() { s->decRefCount(); }
    Socket2 *s;
};

// Turns the collected log into a std::string, so that it can be searched or streamed into a
// failure message.
std::string logText(_vmLogger &log)
{
    StringBuffer sb;
    log.getText(sb);
    return sb.getString();
}

// Builds the string from pointer and size, so zero bytes in the data neither end it early nor need
// a terminator.
std::string str(const DataBuffer &d) { return std::string((const char *)d.getData2(), d.getSize()); }

// True only if the call succeeds and the count it reports is the whole text; a short send counts
// as a failure.
bool sendText(Socket2 &s, const std::string &text, LogBase &log)
{
    SocketParams sp(nullptr);
    unsigned int sent = 0;
    return s.s2_SendBytes2((const unsigned char *)text.data(), (unsigned)text.size(), 4096, false, 5000, sent, log,
                           sp) &&
           sent == text.size();
}

// Receives until want is contained (or 5 s of nothing).
std::string receiveUntil(Socket2 &s, const std::string &want, LogBase &log)
{
    DataBuffer in;
    // The search covers everything received so far, so a marker split over two receives is still
    // found. The round limit ends the loop if a peer keeps sending without the marker, and after a
    // failed receive the caller gets the partial text to compare.
    for (int i = 0; i < 200 && str(in).find(want) == std::string::npos; ++i) {
        SocketParams sp(nullptr);
        if (!s.receiveBytes2a(in, 4096, 5000, sp, log))
            break;
    }
    return str(in);
}

// Connects with TLS from the start. The trust source has to be set before the connect, because the
// server's certificate is judged during the handshake inside it. The caller keeps ownership of
// trust and session.
bool connectTls(Socket2 &s, int port, const char *host, _clsTls &settings, TlsTrustSource *trust, LogBase &log,
                TlsSessionInfo *session = nullptr)
{
    s.getTlsChannel()->setTrustSource(trust);
    SocketParams sp(nullptr);
    // An empty session is not offered, so a caller can pass the same object in every round: the
    // first connect does a full handshake, and later ones resume once the object has been filled.
    if (session && !session->isEmpty()) {
        sp.m_resumeTlsSession = true;
        sp.m_tlsSession = session;
    }
    StringBuffer h;
    h.append(host);
    return s.socket2Connect(h, port, true, settings, 5000, sp, log);
}

} // namespace

TEST(Socket2Tls, ImplicitTlsSendsReceivesAndHoldsTheVerifiedLeaf)
{
    if (testPkiDir().empty())
        VM_SKIP(package) << "openssl is not installed";
    // The IPv4 round connects by the name localhost and the IPv6 round by the literal ::1, so the
    // required verification has to succeed for a DNS name and for an address.
    for (bool ipv6 : {false, true}) {
        SCOPED_TRACE(ipv6 ? "[::1]" : "127.0.0.1");
        // With -rev, s_server sends each line back reversed with the newline still at its end.
        OpensslServer server("-rev", ipv6);
        ASSERT_TRUE(server.ready);
        TestRootTrust root;
        TlsSettings settings;
        settings.t.put_RequireSslCertVerify(true);
        Conn c;
        LogNull log;
        ASSERT_TRUE(connectTls(*c.s, server.port, ipv6 ? "::1" : "localhost", settings.t, &root.trust, log));
        EXPECT_TRUE(c.s->isTls());
        EXPECT_TRUE(c.s->getRemoteServerCertVerified());
        Certificate *leaf = c.s->getRemoteServerCerts(nullptr, nullptr);
        ASSERT_NE(nullptr, leaf);
        EXPECT_STREQ("TLS 1.3", c.s->getTlsChannel()->negotiatedVersion());   // the client offers TLS 1.3
        // The socket options and facts reach the socket under the channel.
        StringBuffer peerAddr;
        int peerPort = 0;
        EXPECT_TRUE(c.s->GetPeerName(peerAddr, peerPort));
        EXPECT_EQ(server.port, peerPort);
        EXPECT_STREQ(ipv6 ? "::1" : "127.0.0.1", peerAddr.getString());
        EXPECT_GE(c.s->getTlsChannel()->getSocketHandle64(), 0);
        // Both ways down the layers have to reach the same socket object, not merely an equal
        // descriptor.
        EXPECT_EQ(c.s->getUnderlyingVelmoraSocket2(), c.s->getTlsChannel()->getUnderlyingVelmoraSocket2());
        EXPECT_TRUE(c.s->SetKeepAlive(true, log));
        ASSERT_TRUE(sendText(*c.s, "hello velmora\n", log));
        EXPECT_EQ("aromlev olleh\n", receiveUntil(*c.s, "\n", log));
        // Zero bytes are sent at once.
        unsigned int sent = 7;
        SocketParams sp(nullptr);
        // The count starts at 7, so the 0 checked next proves that the call wrote it and did not
        // just return early.
        EXPECT_TRUE(c.s->getTlsChannel()->scSendBytes((const unsigned char *)"x", 0, 1000, sent, log, sp));
        EXPECT_EQ(0u, sent);
        c.s->sockClose(false, true, 300, log, nullptr, false);
        EXPECT_FALSE(c.s->isSock2Connected(true, log));
        // A closed channel shuts down at once.
        EXPECT_TRUE(c.s->getTlsChannel()->shutdownChannel(true, true, 100, log, nullptr));
    }
}

TEST(Socket2Tls, VerifiedFlagWithoutRequirementAndRefusalWithIt)
{
    if (testPkiDir().empty())
        VM_SKIP(package) << "openssl is not installed";
    OpensslServer server("-rev");
    ASSERT_TRUE(server.ready);
    // With the system's roots switched off and none added, this source vouches for no chain,
    // whatever the machine has installed.
    TlsDefaultTrust nobody;
    nobody.setUseSystemTrust(false);
    {
        // Not required: the connection stands, but the leaf is not verified.
        TlsSettings settings;
        settings.t.put_RequireSslCertVerify(false);
        Conn c;
        _vmLogger log;
        ASSERT_TRUE(connectTls(*c.s, server.port, "localhost", settings.t, &nobody, log)) << logText(log);
        EXPECT_FALSE(c.s->getRemoteServerCertVerified());
        EXPECT_NE(nullptr, c.s->getRemoteServerCerts(nullptr, nullptr));
        c.s->sockClose(true, true, 300, log, nullptr, false);
    }
    {
        // An address literal is checked against the certificate's iPAddress names.
        TestRootTrust root;
        TlsSettings settings;
        settings.t.put_RequireSslCertVerify(false);
        Conn c;
        LogNull log;
        ASSERT_TRUE(connectTls(*c.s, server.port, "127.0.0.1", settings.t, &root.trust, log));
        // Verification is not required here either, yet the flag is true: the certificate is
        // checked in both cases, and the setting decides only whether a failed check ends the
        // connection.
        EXPECT_TRUE(c.s->getRemoteServerCertVerified());
        c.s->sockClose(true, true, 300, log, nullptr, false);
    }
    {
        TlsSettings settings;
        settings.t.put_RequireSslCertVerify(true);
        Conn c;
        LogNull log;
        // This connect is spelled out because connectTls keeps its SocketParams to itself, and the
        // failure reason has to be read from it afterwards.
        SocketParams sp(nullptr);
        c.s->getTlsChannel()->setTrustSource(&nobody);
        StringBuffer h;
        h.append("localhost");
        EXPECT_FALSE(c.s->socket2Connect(h, server.port, true, settings.t, 5000, sp, log));
        EXPECT_EQ(106u, sp.m_connectFailReason);
        // After the refusal the connection must not hand out the certificate it rejected.
        EXPECT_EQ(nullptr, c.s->getRemoteServerCerts(nullptr, nullptr));
    }
}

TEST(Socket2Tls, SecondConnectResumesTheSession)
{
    if (testPkiDir().empty())
        VM_SKIP(package) << "openssl is not installed";
    // -www answers a GET with a status page that says whether the session was new or reused.
    // -tls1_2 pins the version, since TLS 1.3 resumes by tickets and has its own test.
    OpensslServer server("-tls1_2 -www");
    ASSERT_TRUE(server.ready);
    TestRootTrust root;
    TlsSettings settings;
    settings.t.put_RequireSslCertVerify(true);
    // Lives outside the loop because it carries the session from round 0 to round 1, while each
    // round has a connection object of its own.
    TlsSessionInfo session;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Conn c;
        LogNull log;
        ASSERT_TRUE(connectTls(*c.s, server.port, "localhost", settings.t, &root.trust, log, &session));
        // The client's view of the resumption is checked here and the server's on the page below;
        // both have to agree.
        EXPECT_EQ(round == 1, c.s->getTlsChannel()->sessionWasReused());
        ASSERT_TRUE(sendText(*c.s, "GET / HTTP/1.0\r\n\r\n", log));
        const std::string page = receiveUntil(*c.s, "</HTML>", log);
        EXPECT_NE(std::string::npos, page.find(round == 1 ? "Reused, " : "New, ")) << page.substr(0, 600);
        // The session is taken while the first connection is still open; round 1 then finds it
        // filled and offers it.
        if (round == 0) {
            EXPECT_TRUE(c.s->getSslSessionInfo(session));
        }
        c.s->sockClose(false, true, 300, log, nullptr, false);
    }
}

// TLS 1.3: the newest NewSessionTicket is kept in the session info and offered as a PSK
// (psk_dhe_ke with its binder); s_server shows "Reused". A ticket past its lifetime, or one
// the server does not know, gives a full handshake, never a failure.
TEST(Socket2Tls, Tls13TicketResumesTheSession)
{
    if (testPkiDir().empty())
        VM_SKIP(package) << "openssl is not installed";
    OpensslServer server("-tls1_3 -www");
    ASSERT_TRUE(server.ready);
    TestRootTrust root;
    TlsSettings settings;
    settings.t.put_RequireSslCertVerify(true);
    // The rounds run in this order, and each uses the ticket that the round before it stored. The
    // two spoiled tickets sit between good ones, so the last round shows that resumption recovers
    // after them.
    enum { kFirst, kResume, kExpired, kRefused, kResumeAgain };
    TlsSessionInfo session;
    for (int round = kFirst; round <= kResumeAgain; ++round) {
        SCOPED_TRACE(round);
        // Moves the time of receipt back by the whole lifetime and one more second. A lifetime of
        // 7200 s, for example, shifts it by 7,201,000 ms. The cast makes the multiplication run in
        // 64 bits.
        if (round == kExpired)
            session.m_ticketReceivedMs -= (long long)session.m_ticketLifetime * 1000 + 1000;
        // Changes one byte of a ticket that is still within its lifetime, so the server is the one
        // that fails to recognise it. XOR with a non-zero value is certain to alter the byte, and
        // the size check makes sure that index 4 exists.
        if (round == kRefused && session.m_ticket.getSize() > 4)
            session.m_ticket.getData2()[4] ^= 0x55;
        const bool expectReused = round == kResume || round == kResumeAgain;
        Conn c;
        LogNull log;
        // The connect has to succeed in every round, also with the expired and the altered ticket.
        ASSERT_TRUE(connectTls(*c.s, server.port, "localhost", settings.t, &root.trust, log, &session));
        EXPECT_EQ(expectReused, c.s->getTlsChannel()->sessionWasReused());
        ASSERT_TRUE(sendText(*c.s, "GET / HTTP/1.0\r\n\r\n", log));
        const std::string page = receiveUntil(*c.s, "</HTML>", log);
        EXPECT_NE(std::string::npos, page.find(expectReused ? "Reused, TLSv1.3" : "New, TLSv1.3"))
            << page.substr(0, 600);
        // The certificates of the first handshake stay known on a resumed connection.
        EXPECT_NE(nullptr, c.s->getRemoteServerCerts(nullptr, nullptr));
        // The server's tickets came before the page: the newest one replaces the old.
        TlsSessionInfo fresh;
        // The session is read after the page because TLS 1.3 sends tickets after the handshake, so
        // the client meets them while it receives data.
        ASSERT_TRUE(c.s->getSslSessionInfo(fresh));
        EXPECT_TRUE(fresh.m_tls13);
        EXPECT_TRUE(fresh.tls13TicketUsable());
        // Replaces the ticket even after a full handshake. Without this the altered ticket of
        // kRefused would be offered again in kResumeAgain, and that round could not resume.
        session.copyFrom(fresh);
        c.s->sockClose(false, true, 300, log, nullptr, false);
    }
}

TEST(Socket2Tls, ClientRenegotiatesAndKeepsTalking)
{
    if (testPkiDir().empty())
        VM_SKIP(package) << "openssl is not installed";
    // TLS 1.3 has no renegotiation, hence -tls1_2; -client_renegotiation lets s_server accept one
    // that the client starts.
    OpensslServer server("-rev -tls1_2 -client_renegotiation");
    ASSERT_TRUE(server.ready);
    TestRootTrust root;
    TlsSettings settings;
    Conn c;
    _vmLogger log;
    ASSERT_TRUE(connectTls(*c.s, server.port, "localhost", settings.t, &root.trust, log));
    ASSERT_TRUE(sendText(*c.s, "one\n", log));
    EXPECT_EQ("eno\n", receiveUntil(*c.s, "\n", log));
    SocketParams sp(nullptr);
    ASSERT_TRUE(c.s->tlsRenegotiate(settings.t, 5000, log, sp)) << logText(log);
    EXPECT_FALSE(c.s->isTlsRenegotiateInProgress());
    // A second exchange after the new handshake shows that both directions work with the new keys.
    ASSERT_TRUE(sendText(*c.s, "two\n", log));
    EXPECT_EQ("owt\n", receiveUntil(*c.s, "\n", log));
    c.s->sockClose(false, true, 300, log, nullptr, false);
}

TEST(Socket2Tls, RenegotiateAndConvertBackRefusePlainConnections)
{
    // This connection is never opened, so the three calls have to report failure with no peer and
    // no TLS state behind them.
    Conn c;
    TlsSettings settings;
    LogNull log;
    SocketParams sp(nullptr);
    EXPECT_FALSE(c.s->tlsRenegotiate(settings.t, 100, log, sp));
    EXPECT_FALSE(c.s->convertFromTls(100, sp, log));
    TlsSessionInfo info;
    EXPECT_FALSE(c.s->getSslSessionInfo(info));
}



TEST(Socket2Tls, ConvertToTlsAndBackWithAPythonPeer)
{
    if (testPkiDir().empty() || !havePython())
        VM_SKIP(package) << "openssl or /usr/bin/python3 is missing";
    PythonPeer peer(kStartTlsPeerScript);
    ASSERT_TRUE(peer.ready) << peer.output();
    TestRootTrust root;
    TlsSettings settings;
    settings.t.put_RequireSslCertVerify(true);
    Conn c;
    LogNull log;
    SocketParams sp(nullptr);
    StringBuffer h;
    h.append("127.0.0.1");
    // The connection starts as plain TCP; the same settings object is used again for the later
    // conversion.
    ASSERT_TRUE(c.s->socket2Connect(h, peer.port, false, settings.t, 5000, sp, log));
    ASSERT_TRUE(sendText(*c.s, "STARTTLS\n", log));
    // The plain reply is read up to its newline before the conversion, so that none of its bytes
    // are left to be taken for the start of a TLS record.
    EXPECT_EQ("OK starttls\n", receiveUntil(*c.s, "\n", log));
    // The plain connect needed no trust source, but the conversion does: verification is required,
    // and it is done against the address in h.
    c.s->getTlsChannel()->setTrustSource(&root.trust);
    ASSERT_TRUE(c.s->convertToTls(h, settings.t, 5000, sp, log));
    EXPECT_TRUE(c.s->isTls());
    EXPECT_TRUE(c.s->getRemoteServerCertVerified());
    ASSERT_TRUE(sendText(*c.s, "inside tls\n", log));
    EXPECT_EQ("secret back\n", receiveUntil(*c.s, "\n", log));
    // Ends TLS but keeps the TCP connection, which the next exchange goes on using in plain text.
    ASSERT_TRUE(c.s->convertFromTls(5000, sp, log));
    EXPECT_FALSE(c.s->isTls());
    ASSERT_TRUE(sendText(*c.s, "after tls\n", log));
    EXPECT_EQ("plain again\n", receiveUntil(*c.s, "\n", log));
    // Waits for the script to exit, so that its output is complete when it is read.
    peer.proc.wait();
    const std::string out = peer.output();
    // The script prints Python bytes literals, in which a newline appears as a backslash and an n;
    // this is why the backslash is doubled here.
    EXPECT_NE(std::string::npos, out.find("plain1 b'STARTTLS\\n'")) << out;
    EXPECT_NE(std::string::npos, out.find("tls b'inside tls\\n'")) << out;
    EXPECT_NE(std::string::npos, out.find("plain2 b'after tls\\n'")) << out;
}

TEST(Socket2Tls, StreamsToAnOutputUntilThePeerEndsTls)
{
    if (testPkiDir().empty())
        VM_SKIP(package) << "openssl is not installed";
    OpensslServer server("-tls1_2 -www");
    ASSERT_TRUE(server.ready);
    TestRootTrust root;
    TlsSettings settings;
    LogNull log;
    // A limit of 0 means no limit, so that round runs to the end of the stream; the limit of 10
    // stops it early.
    for (long long limit : {0LL, 10LL}) {
        SCOPED_TRACE(limit);
        Conn c;
        ASSERT_TRUE(connectTls(*c.s, server.port, "localhost", settings.t, &root.trust, log));
        ASSERT_TRUE(sendText(*c.s, "GET / HTTP/1.0\r\n\r\n", log));
        DataBuffer page;
        OutputDataBuffer out(&page);
        SocketParams sp(nullptr);
        // Starts as true, so that the false expected below must have been set by the call.
        bool failed = true;
        unsigned int rate = 0;
        long long total = 0;
        c.s->receiveToOutput_N(out, 4096, limit, 5000, nullptr, sp, failed, rate, total, log);
        EXPECT_FALSE(failed);
        EXPECT_EQ((long long)page.getSize(), total);
        if (limit == 0) {
            // Everything up to the server's close_notify.
            EXPECT_NE(std::string::npos, str(page).find("</HTML>")) << str(page).substr(0, 300);
        } else {
            // The limit ends the stream within the record that reaches it.
            EXPECT_GE(total, limit);
            // The text searched for is 12 characters long and is found at position 0, so with a
            // limit of 10 the output holds more than the limit and nothing is missing from its
            // front.
            EXPECT_EQ(0u, str(page).find("HTTP/1.0 200"));
        }
        c.s->sockClose(true, true, 300, log, nullptr, false);
    }
}

TEST(Socket2Tls, StartTlsOnAnAcceptedConnectionWithoutServerChainFailsWith104)
{
    Conn listener;
    Tcp tcp;
    XString a;
    a.setFromUtf8("127.0.0.1");
    tcp.t.put_ClientIpAddress(a);
    SocketParams sp(nullptr);
    LogNull log;
    int port = 0;
    // Port 0 asks the system for a free port; the call stores the chosen one in port, which the
    // client then connects to.
    ASSERT_TRUE(listener.s->bindAndListen(tcp.t, port, 5, sp, log));
    Conn client;
    StringBuffer h;
    h.append("127.0.0.1");
    // Client and listener share one thread. This works because the kernel completes the TCP
    // connection into the listen queue before accept is called.
    ASSERT_TRUE(client.s->socket2Connect(h, port, false, tcp.t, 5000, sp, log));
    Socket2 *accepted = listener.s->acceptNextConnectionHB(false, tcp.t, false, 3000, sp, log);
    ASSERT_NE(nullptr, accepted);
    TlsSettings settings;
    _vmLogger elog;
    // On an accepted connection the conversion takes the server's part, which needs a certificate
    // chain, and these settings carry none.
    EXPECT_FALSE(accepted->convertToTls(h, settings.t, 1000, sp, elog));
    EXPECT_EQ(104u, sp.m_connectFailReason);
    EXPECT_FALSE(accepted->isTls());
    EXPECT_NE(std::string::npos, logText(elog).find("No server certificate has been specified."));
    // Nothing reached the client.
    SocketParams cp(nullptr);
    EXPECT_FALSE(client.s->pollDataAvailable(cp, log));
    // The accepted connection came with a reference for the caller, which is given back here.
    accepted->decRefCount();
}

TEST(Socket2Tls, OneThreadSendsWhileAnotherReceives)
{
    if (testPkiDir().empty())
        VM_SKIP(package) << "openssl is not installed";
    OpensslServer server("-rev -tls1_2");
    ASSERT_TRUE(server.ready);
    TestRootTrust root;
    TlsSettings settings;
    Conn c;
    LogNull log;
    ASSERT_TRUE(connectTls(*c.s, server.port, "localhost", settings.t, &root.trust, log));
    const int lines = 300;
    std::string expected;
    for (int i = 0; i < lines; ++i) {
        std::string l = "line " + std::to_string(i);
        expected += std::string(l.rbegin(), l.rend()) + "\n";
    }
    std::string got;
    // The receiving thread has its own log, buffer and SocketParams, so the connection is the only
    // object both threads work on at once.
    std::thread rx([&] {
        LogNull rlog;
        DataBuffer in;
        // Ends when as many bytes as expected have arrived; a failed receive or the round limit
        // ends it otherwise, so the join below cannot hang on lost data.
        for (int i = 0; i < 2000 && in.getSize() < expected.size(); ++i) {
            SocketParams sp(nullptr);
            if (!c.s->receiveBytes2a(in, 4096, 5000, sp, rlog))
                break;
        }
        got = str(in);
    });
    bool sentAll = true;
    for (int i = 0; i < lines && sentAll; ++i)
        sentAll = sendText(*c.s, "line " + std::to_string(i) + "\n", log);
    // The receiving thread writes got, so it may be read only after this join.
    rx.join();
    EXPECT_TRUE(sentAll);
    EXPECT_EQ(expected, got);
    c.s->sockClose(true, true, 300, log, nullptr, false);
}

TEST(Socket2Tls, AConnectionObjectGoesFromTlsBackToPlainTcp)
{
    if (testPkiDir().empty())
        VM_SKIP(package) << "openssl is not installed";
    OpensslServer server("-rev");
    ASSERT_TRUE(server.ready);
    TestRootTrust root;
    TlsSettings settings;
    Conn c;
    LogNull log;
    ASSERT_TRUE(connectTls(*c.s, server.port, "localhost", settings.t, &root.trust, log));
    EXPECT_TRUE(c.s->isTls());
    // Reconnecting without TLS, the same object is plain TCP again.
    SocketParams sp(nullptr);
    StringBuffer h;
    h.append("127.0.0.1");
    // The object is connected again without an explicit close. The server speaks TLS and is
    // waiting for a ClientHello, so nothing may be sent in plain text before the conversion below.
    ASSERT_TRUE(c.s->socket2Connect(h, server.port, false, settings.t, 5000, sp, log));
    EXPECT_FALSE(c.s->isTls());
    EXPECT_TRUE(c.s->isSock2Connected(true, log));
    // And TLS once more on the open plain connection.
    ASSERT_TRUE(c.s->convertToTls(h, settings.t, 5000, sp, log));
    EXPECT_TRUE(c.s->isTls());
    ASSERT_TRUE(sendText(*c.s, "again\n", log));
    EXPECT_EQ("niaga\n", receiveUntil(*c.s, "\n", log));
    c.s->sockClose(true, true, 300, log, nullptr, false);
}

// The channel over an inner connection (the SSH-channel path): records go through the inner
// Socket2's sends and receives; a plain TCP connection stands in for the SSH channel here.
TEST(Socket2Tls, ChannelOverAnInnerConnection)
{
    if (testPkiDir().empty())
        VM_SKIP(package) << "openssl is not installed";
    OpensslServer server("-rev -tls1_2");
    ASSERT_TRUE(server.ready);
    TestRootTrust root;
    TlsSettings settings;
    settings.t.put_RequireSslCertVerify(true);
    Conn inner;
    LogNull log;
    SocketParams sp(nullptr);
    StringBuffer h;
    h.append("localhost");
    // The inner connection is opened without TLS, because the channel does the handshake over it.
    ASSERT_TRUE(inner.s->socket2Connect(h, server.port, false, settings.t, 5000, sp, log));
    SChannelVelmora channel;
    channel.setTrustSource(&root.trust);
    _vmLogger clog;
    // h is used here as the name that the certificate is verified against; the TCP connection
    // already exists.
    ASSERT_TRUE(channel.establishChannelThroughSsh(h, settings.t, inner.s, 5000, sp, clog)) << logText(clog);
    EXPECT_TRUE(channel.isSsh());
    EXPECT_TRUE(channel.getRemoteServerCertVerified());
    EXPECT_NE(std::string::npos, logText(clog).find("Secure Channel through SSH Established."));
    unsigned int sent = 0;
    const std::string line = "tunnel\n";
    ASSERT_TRUE(channel.scSendBytes((const unsigned char *)line.data(), (unsigned)line.size(), 5000, sent, log, sp));
    EXPECT_EQ(line.size(), sent);
    DataBuffer in;
    // One call need not deliver the whole line, so the loop goes on until its length has arrived,
    // ten rounds at most.
    for (int i = 0; i < 10 && in.getSize() < line.size(); ++i) {
        bool reneg = false, notify = false;
        if (!channel.scReceiveBytes(in, 5000, false, reneg, sp, log, notify))
            break;
    }
    EXPECT_EQ("lennut\n", str(in));
    channel.shutdownChannel(true, true, 300, log, nullptr);
    // Shutting down the channel also has to close the connection beneath it.
    EXPECT_FALSE(inner.s->isSock2Connected(true, log));
    // Taking the inner connection back hands over the channel's reference.
    Socket2 *back = channel.takeSshTunnel();
    EXPECT_EQ(inner.s, back);
    // Gives back the reference the channel held. The Conn named inner still has its own, so the
    // object lives on until the end of the test.
    if (back)
        back->decRefCount();
    EXPECT_FALSE(channel.isSsh());
}
