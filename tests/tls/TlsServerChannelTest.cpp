// The server handshake reached through the layered connection: a listening Socket2 whose TLS
// channel holds the server chain and the acceptable CA names accepts a connection as TLS
// (acceptNextConnectionHB), and the accepted connection echoes what openssl s_client sends,
// also around a renegotiation the server starts on it.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "TlsServerTestUtil.h"
#include "net/Socket2.h"
#include "tls/SChannelVelmora.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace tlstest;

namespace {

// A listening Socket2 on a free loopback port whose TLS channel serves the PKI certificate
// cert (one reference, the caller's), or null with the reason in log.
Socket2 *tlsListener(const std::string &cert, _clsTls &settings, int &port, LogBase &log)
{
    Socket2 *listener = Socket2::createNewSocket2(0);
    if (!listener)
        return nullptr;
    // This is the reference the caller receives, so each exit after it that returns null has to
    // drop it.
    listener->incRefCount();
    SharedCertChain *chain = pkiChain(cert);
    SocketParams sp(nullptr);
    // Zero asks for a free port. bindAndListen writes the number it got back into port, which is
    // why port > 0 is part of the success test.
    port = 0;
    // The && chain fixes the order: a null chain is never passed on, and the port opens only once
    // the channel has its certificate.
    const bool ok = chain && listener->getTlsChannel()->InitializeServer(chain, log) &&
                    listener->bindAndListen(settings, port, 5, sp, log) && port > 0;
    // The reference from pkiChain belongs to this function and is dropped on success and failure
    // alike. The listener goes on serving the certificate afterwards.
    if (chain)
        chain->decRefCount();
    if (!ok) {
        listener->decRefCount();
        return nullptr;
    }
    return listener;
}

} // namespace

TEST(TlsServerChannel, AcceptsTlsThroughTheLayeredConnection)
{
    if (!toolExists("openssl") || serverPki().empty())
        VM_SKIP(package) << "openssl is not installed";
    // Each pass builds its own listener, so the CA name and trust source set in the second cannot
    // affect the first.
    for (bool askForCert : {false, true}) {
        SCOPED_TRACE(askForCert ? "client certificate" : "no client certificate");
        LogKeep log(true);
        Owned<_clsTls> settings;
        int port = 0;
        Socket2 *listener = tlsListener("server_rsa", *settings.p, port, log);
        ASSERT_NE(nullptr, listener) << log.text();
        SChannelVelmora *lc = listener->getTlsChannel();
        EXPECT_NE(nullptr, lc->getMySslServerCert(log));
        // The channel is given the address of this local. It is declared at loop scope, not inside
        // the if, so that it outlives the handshake and the listener's release at the end of the
        // pass.
        TlsDefaultTrust trust;
        trust.setUseSystemTrust(false);
        trust.addAnchorDer(pkiDer("ca"), log);
        if (askForCert) {
            // The outer spaces are deliberate: getAcceptedCA must return the name without them.
            // The empty name that follows must not be counted, so the total stays 1.
            lc->addAcceptedCA("  CN=Velmora Server Test CA, O=Velmora Tests ");
            lc->addAcceptedCA("");
            EXPECT_EQ(1, lc->getNumAcceptedCAs());
            StringBuffer name;
            EXPECT_TRUE(lc->getAcceptedCA(0, name));
            EXPECT_STREQ("CN=Velmora Server Test CA, O=Velmora Tests", name.getString());
            lc->setTrustSource(&trust);
        }

        // The server thread writes these without a lock, so the test may read them only after
        // join().
        std::string echoed, clientCn;
        bool accepted = false;
        std::thread server([&] {
            LogKeep slog(true);
            SocketParams ssp(nullptr);
            Socket2 *conn = listener->acceptNextConnectionHB(true, *settings.p, false, 10000, ssp, slog);
            if (!conn) {
                // With no connection there is nothing to echo, so echoed carries the log instead
                // and the failing comparison below prints the reason.
                echoed = slog.text();
                return;
            }
            accepted = conn->isTls();
            SChannelVelmora *ch = conn->getTlsChannel();
            // Without a client certificate this is null and clientCn stays empty, as the first
            // pass expects.
            if (VelmoraX509 *c = ch->getReceivedClientCert(0, slog)) {
                XString cn;
                c->get_SubjectCN(cn, slog);
                clientCn = cn.getUtf8();
            }
            DataBuffer in;
            // One receive may bring only part of the line, so in accumulates until it holds the 6
            // bytes of "hello\n". The limit of 20 reads keeps the thread from looping forever.
            for (int i = 0; i < 20 && in.getSize() < 6; ++i)
                if (!conn->receiveBytes2a(in, 4096, 5000, ssp, slog))
                    break;
            echoed.assign((const char *)in.getData2(), in.getSize());
            unsigned int sent = 0;
            conn->s2_SendBytes(in, 4096, false, 5000, sent, slog, ssp);
            conn->sockClose(false, true, 1000, slog, nullptr, false);
            conn->decRefCount();
        });
        const std::string d = serverPki();
        ToolClient client(sClient(port, askForCert ? "-tls1_2 -cert " + d + "client.pem -key " + d + "client.key"
                                                   : "-tls1_2"));
        client.send("hello\n");
        // Between starting the thread and join() the checks are EXPECT, not ASSERT: an early
        // return would destroy a joinable std::thread, which terminates the whole program.
        EXPECT_TRUE(client.waitFor("hello\n")) << client.output;
        client.finish();
        server.join();
        EXPECT_TRUE(accepted) << echoed;
        EXPECT_EQ("hello\n", echoed);
        EXPECT_EQ(askForCert ? "testclient" : "", clientCn);
        listener->decRefCount();
    }
}

// Works on two bare channels in one thread: listener holds the chain and the listening socket,
// while conn takes the connection from it and brings its own CA names and trust source.
TEST(TlsServerChannel, ChannelListensAcceptsAndKeepsItsCaNames)
{
    if (!toolExists("openssl") || serverPki().empty())
        VM_SKIP(package) << "openssl is not installed";
    LogKeep log(true);
    Owned<_clsTls> settings;
    SChannelVelmora listener;
    SharedCertChain *chain = pkiChain("server_ec");
    ASSERT_NE(nullptr, chain);
    ASSERT_TRUE(listener.InitializeServer(chain, log));
    chain->decRefCount();
    SocketParams sp(nullptr);
    int port = 0;
    ASSERT_TRUE(listener.listenOnPort(*settings.p, port, 5, sp, log)) << log.text();
    ASSERT_GT(port, 0);
    VelmoraSocket *ls = listener.getUnderlyingVelmoraSocket2();
    ASSERT_NE(nullptr, ls);
    SChannelVelmora conn;
    conn.addAcceptedCA("CN=Velmora Server Test CA, O=Velmora Tests");
    TlsDefaultTrust trust;
    trust.setUseSystemTrust(false);
    trust.addAnchorDer(pkiDer("ca"), log);
    conn.setTrustSource(&trust);
    const std::string d = serverPki();
    // The client process starts before the accept. The port is already listening, so its
    // connection can wait there until scAcceptConnection takes it.
    ToolClient client(sClient(port, "-tls1_2 -cert " + d + "client_ec.pem -key " + d + "client_ec.key"));
    ASSERT_TRUE(conn.scAcceptConnection(*settings.p, *ls, listener, 8000, sp, log)) << log.text();
    EXPECT_STREQ("TLS 1.2", conn.negotiatedVersion());
    // EXPECT_EQ binds its arguments by reference; the unary plus hands it a temporary value, so
    // the constant itself needs no address.
    EXPECT_EQ(+TlsCodes::kCertEcdsa, conn.getServerCertKeyType());
    EXPECT_GE(conn.get_NumReceivedClientCerts(), 1);
    client.send("ping\n");
    DataBuffer in;
    bool reneg = false, closeNotify = false;
    for (int i = 0; i < 10 && in.getSize() < 5; ++i)
        if (!conn.scReceiveBytes(in, 5000, false, reneg, sp, log, closeNotify))
            break;
    EXPECT_EQ("ping\n", std::string((const char *)in.getData2(), in.getSize()));
    client.finish();
    // Closing forgets what the peer sent but keeps what was configured: the received certificates
    // drop to 0 while the one CA name remains.
    conn.closeSocketKeepAcceptableCaDNs(log);
    EXPECT_EQ(1, conn.getNumAcceptedCAs());
    EXPECT_EQ(0, conn.get_NumReceivedClientCerts());
}

// TlsRenegotiate on an accepted connection renegotiates as the server (a HelloRequest, then
// the server handshake again), and the connection carries data before and after.
TEST(TlsServerChannel, AcceptedConnectionRenegotiatesAsTheServer)
{
    if (!toolExists("openssl") || serverPki().empty())
        VM_SKIP(package) << "openssl is not installed";
    LogKeep log(true);
    Owned<_clsTls> settings;
    int port = 0;
    Socket2 *listener = tlsListener("server_rsa", *settings.p, port, log);
    ASSERT_NE(nullptr, listener) << log.text();

    std::string echoed, serverLog;
    bool renegotiated = false;
    std::thread server([&] {
        LogKeep slog(true);
        SocketParams ssp(nullptr);
        Socket2 *conn = listener->acceptNextConnectionHB(true, *settings.p, false, 10000, ssp, slog);
        if (conn) {
            DataBuffer in;
            for (int round = 0; round < 2; ++round) {
                // in is never cleared between rounds, so want is 0 + 6 = 6 for "first\n" and 6 + 6
                // = 12 once "again\n" has arrived.
                const unsigned int want = in.getSize() + 6;
                for (int i = 0; i < 20 && in.getSize() < want; ++i)
                    if (!conn->receiveBytes2a(in, 4096, 5000, ssp, slog))
                        break;
                unsigned int sent = 0;
                // Only the newest line is echoed: offset 0 in the first round, 12 - 6 = 6 in the
                // second. A short round sends nothing, and the client's waitFor then fails.
                if (in.getSize() >= want)
                    conn->s2_SendBytes2(in.getData2() + want - 6, 6, 4096, false, 5000, sent, slog, ssp);
                // The client sends its second line as soon as it sees the first echo, so that line
                // can arrive while this handshake is still running.
                if (round == 0)
                    renegotiated = conn->tlsRenegotiate(*settings.p, 5000, slog, ssp);
            }
            echoed.assign((const char *)in.getData2(), in.getSize());
            conn->sockClose(false, true, 1000, slog, nullptr, false);
            conn->decRefCount();
        }
        // Copied outside the if, so a failed accept also leaves its reason for the messages below.
        serverLog = slog.text();
    });
    // The version is pinned because TLS 1.3 has no renegotiation.
    ToolClient client(sClient(port, "-tls1_2"));
    client.send("first\n");
    EXPECT_TRUE(client.waitFor("first\n")) << client.output;
    client.send("again\n");
    EXPECT_TRUE(client.waitFor("again\n")) << client.output;
    client.finish();
    server.join();
    EXPECT_TRUE(renegotiated) << serverLog;
    EXPECT_EQ("first\nagain\n", echoed) << serverLog;
    // The thread uses listener through its reference capture, so the release has to follow join().
    listener->decRefCount();
}
