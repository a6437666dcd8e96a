// Session-id resumption by the TLS server: the cache itself (bound, lifetime, removal, what a
// session must match), openssl s_client with -sess_out/-sess_in and -reconnect for TLS 1.0 to
// 1.2 ("Reused" against "New"), an unknown id, an expired entry, another server certificate
// and another cipher policy, and our own client (Socket2 with its session info) resuming,
// with a wrong id, a wrong secret and a fatal alert each ending the session.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

#include "TlsServerTestUtil.h"
#include "net/Socket2.h"
#include "tls/SChannelVelmora.h"
#include "tls/TlsServerSessions.h"
#include "tls/TlsSessionInfo.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace tlstest;

namespace {

// The tests that start the openssl command or need the test certificates skip when this is false.
// The two tests of the cache and of fits() work in memory and do not ask.
bool havePki() { return toolExists("openssl") && !serverPki().empty(); }

// A cache with the test's reference.
struct Cache {
    // The reference taken here is given back in the destructor. The tests declare the Cache before
    // the server that gets its raw pointer, so it is destroyed after that server.
    Cache() : p(TlsServerSessions::createNewObject()) { p->incRefCount(); }
    ~Cache() { p->decRefCount(); }
    TlsServerSessions *p;
};

// Builds an entry that store() accepts: a 32-byte id and a 48-byte secret, each one byte repeated.
// The id byte alone tells entries apart, so sessionWith(4) and sessionWith(4, 0x11) are the same
// session with different secrets.
TlsServerSession sessionWith(unsigned char idByte, unsigned char secretByte = 0x5A)
{
    TlsServerSession s;
    for (int i = 0; i < 32; ++i)
        s.m_id.appendChar((char)idByte);
    for (int i = 0; i < 48; ++i)
        s.m_masterSecret.appendChar((char)secretByte);
    // The tests pass these same values back to fits(), where a minor version of 3 matches and 2
    // does not.
    s.m_minor = 3;
    s.m_suiteId = 0xC02F;
    s.m_serverCertId.appendChar('c');
    s.m_policy.append("0\n");
    return s;
}

// Looks the entry up by its id alone; the other fields of the key play no part, so an entry stored
// with another secret is found too.
bool has(TlsServerSessions &c, unsigned char idByte)
{
    TlsServerSession out;
    const TlsServerSession key = sessionWith(idByte);
    return c.lookup(key.m_id.getData2(), key.m_id.getSize(), out);
}

// The process id keeps test processes that run at the same time apart. Within one process a name
// gives the same path each time, so each test uses its own name and removes the file when done.
std::string tempPath(const char *name)
{
    return serverPki() + name + std::to_string((long)getpid());
}

// One s_client run against a running server: a line sent and echoed, then the end of input.
std::string sClientRun(int port, const std::string &args, const std::string &tail = "")
{
    ToolClient client(sClient(port, args) + tail);
    // The echo is awaited before the input ends, so the handshake is complete and data has gone
    // both ways before the client closes.
    client.send("hello\n");
    client.waitFor("hello\n");
    client.finish();
    return client.output;
}

// s_client's "New, <version of the suite>" or "Reused, ..." line, and the session's protocol.
bool sessionLine(const std::string &out, const char *kind, const char *protocol)
{
    // The two texts are searched for separately and may stand anywhere in the output. The line end
    // after the protocol matters: without it "TLSv1" would also match a "TLSv1.2" line.
    return out.find(std::string(kind) + ", ") != std::string::npos &&
           out.find(std::string("Protocol  : ") + protocol + "\n") != std::string::npos;
}
bool reusedIn(const std::string &out, const char *protocol) { return sessionLine(out, "Reused", protocol); }
bool newIn(const std::string &out, const char *protocol) { return sessionLine(out, "New", protocol); }

} // namespace

TEST(TlsServerSessions, CacheBoundLifetimeAndRemoval)
{
    Cache c;
    // The expired-entry case of a later test relies on this default: it moves the clock by 301
    // seconds, just past the 300.
    EXPECT_EQ(300u, c.p->getLifetimeSeconds());
    EXPECT_EQ(1000u, c.p->getMaxEntries());
    // Ids and secrets of the wrong size are refused.
    TlsServerSession bad = sessionWith(1);
    // This leaves 47 bytes of secret beside a good id, so the secret alone is the reason for the
    // refusal. The entry is then built anew, to test a 33-byte id and an empty one with a good
    // secret.
    bad.m_masterSecret.shorten(1);
    EXPECT_FALSE(c.p->store(bad));
    bad = sessionWith(1);
    bad.m_id.appendChar('x');
    EXPECT_FALSE(c.p->store(bad));
    bad.m_id.clear();
    EXPECT_FALSE(c.p->store(bad));
    EXPECT_EQ(0u, c.p->numEntries());

    // The oldest entry goes when the bound is reached.
    c.p->setMaxEntries(3);
    // Ids 1 to 4 go into three places: storing 4 pushes out 1 and leaves 2, 3 and 4.
    for (unsigned char i = 1; i <= 4; ++i)
        EXPECT_TRUE(c.p->store(sessionWith(i)));
    EXPECT_EQ(3u, c.p->numEntries());
    EXPECT_FALSE(has(*c.p, 1));
    EXPECT_TRUE(has(*c.p, 2));
    EXPECT_TRUE(has(*c.p, 4));
    // A lookup copies the whole entry.
    TlsServerSession out;
    const TlsServerSession four = sessionWith(4);
    ASSERT_TRUE(c.p->lookup(four.m_id.getData2(), 32, out));
    EXPECT_TRUE(out.m_masterSecret.equals(four.m_masterSecret));
    EXPECT_EQ(0xC02Fu, out.m_suiteId);
    EXPECT_TRUE(out.fits(3, false, four.m_serverCertId, four.m_policy));
    // The first 31 bytes of a stored id are not enough; the length has to match as well.
    EXPECT_FALSE(c.p->lookup(four.m_id.getData2(), 31, out));
    // Storing an id again replaces its entry.
    EXPECT_TRUE(c.p->store(sessionWith(4, 0x11)));
    // The replacement takes the place of the old entry, so nothing else is evicted and the count
    // stays at three.
    EXPECT_EQ(3u, c.p->numEntries());
    ASSERT_TRUE(c.p->lookup(four.m_id.getData2(), 32, out));
    EXPECT_EQ(0x11, out.m_masterSecret.getData2()[0]);
    // Removal, and a lower bound evicting at once.
    c.p->remove(four.m_id.getData2(), 32);
    EXPECT_FALSE(has(*c.p, 4));
    c.p->setMaxEntries(1);
    EXPECT_EQ(1u, c.p->numEntries());
    // After the removal, 2 and 3 are left, and the bound of one evicts 2. Entry 2 was looked up
    // above and 3 was not, so a lookup does not make an entry count as newer: eviction follows the
    // order of storing.
    EXPECT_TRUE(has(*c.p, 3));

    // Entries expire after the lifetime.
    c.p->setMaxEntries(10);
    c.p->setLifetimeSeconds(60);
    EXPECT_TRUE(c.p->store(sessionWith(7)));
    // At an age of 59 seconds the entry still counts; one second more makes the age equal to the
    // lifetime of 60, and that is already expired.
    c.p->advanceClock(59);
    EXPECT_TRUE(has(*c.p, 7));
    c.p->advanceClock(1);
    EXPECT_FALSE(has(*c.p, 7));
    // Entry 3 was still in the cache when 7 was stored, so a count of zero shows that it has
    // expired under the shortened lifetime too.
    EXPECT_EQ(0u, c.p->numEntries());
    // A cache that keeps nothing stores nothing.
    c.p->setMaxEntries(0);
    EXPECT_FALSE(c.p->store(sessionWith(8)));
    c.p->setMaxEntries(5);
    EXPECT_TRUE(c.p->store(sessionWith(8)));
    c.p->clearSessions();
    EXPECT_EQ(0u, c.p->numEntries());
}

TEST(TlsServerSessions, WhatASessionMustMatch)
{
    const TlsServerSession s = sessionWith(1);
    DataBuffer otherCert;
    otherCert.appendChar('d');
    StringBuffer otherPolicy;
    // The first line equals the session's whole policy and only the rest differs, so a match on
    // the beginning is not enough.
    otherPolicy.append("0\naes128");
    EXPECT_TRUE(s.fits(3, false, s.m_serverCertId, s.m_policy));
    EXPECT_FALSE(s.fits(2, false, s.m_serverCertId, s.m_policy));       // another version
    EXPECT_FALSE(s.fits(3, true, s.m_serverCertId, s.m_policy));        // extended master secret now
    EXPECT_FALSE(s.fits(3, false, otherCert, s.m_policy));              // another server certificate
    EXPECT_FALSE(s.fits(3, false, DataBuffer(), s.m_policy));           // no certificate id
    EXPECT_FALSE(s.fits(3, false, s.m_serverCertId, otherPolicy));      // another policy
}

TEST(TlsServerSessions, OpensslClientResumesForEachVersion)
{
    if (!havePki())
        VM_SKIP(package) << "openssl is not installed";
    struct Case {
        const char *cert;
        const char *args;
        const char *version;
    };
    // SECLEVEL=0 lowers openssl's security level, which can otherwise keep the client from using
    // TLS 1.0 and 1.1.
    const Case cases[] = {
        {"server_rsa", "-tls1_2", "TLSv1.2"},
        {"server_rsa", "-tls1_1 -cipher DEFAULT@SECLEVEL=0", "TLSv1.1"},
        {"server_rsa", "-tls1 -cipher DEFAULT@SECLEVEL=0", "TLSv1"},
        {"server_ec", "-tls1_2", "TLSv1.2"},
        {"server_rsa", "-tls1_2 -cipher AES128-SHA", "TLSv1.2"},   // RSA key transport
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.cert) + " " + c.args);
        // A new cache for each case, so that the count of one entry at the end speaks for this
        // case alone.
        Cache cache;
        ServerConfig cfg;
        cfg.cert = c.cert;
        // The server's protocol setting is derived from the client's arguments, so both sides
        // agree on the version under test.
        cfg.sslProtocol = protocolFor(c.args);
        cfg.sessions = cache.p;
        cfg.connections = 2;
        const std::string sess = tempPath("sess");
        std::string first, second;
        std::vector<ServerResult> results;
        {
            TestServer server(cfg);
            first = sClientRun(server.port, std::string(c.args) + " -sess_out " + sess);
            second = sClientRun(server.port, std::string(c.args) + " -sess_in " + sess);
            server.join();
            // The results are copied out because the server goes away at the end of this block;
            // they are complete once join() has returned.
            results = server.results;
        }
        // The file goes before the checks, because a failing ASSERT returns from the test and
        // would leave it behind.
        remove(sess.c_str());
        EXPECT_TRUE(newIn(first, c.version)) << first;
        EXPECT_TRUE(reusedIn(second, c.version)) << second;
        ASSERT_EQ(2u, results.size());
        EXPECT_TRUE(results[0].ok && !results[0].resumed) << results[0].log;
        EXPECT_TRUE(results[1].ok && results[1].resumed) << results[1].log;
        EXPECT_EQ("hello\n", results[1].echoed);
        // A resumed session keeps the cipher suite it was made with, and the resumption adds no
        // second entry to the cache.
        EXPECT_EQ(results[0].suite, results[1].suite);
        EXPECT_EQ(1u, cache.p->numEntries());
    }
}

TEST(TlsServerSessions, OpensslReconnectAndClientCertificate)
{
    if (!havePki())
        VM_SKIP(package) << "openssl is not installed";
    // -reconnect: a full handshake, then five resumptions of it.
    {
        Cache cache;
        ServerConfig cfg;
        cfg.sessions = cache.p;
        // One full handshake and the five reconnects of s_client.
        cfg.connections = 6;
        TestServer server(cfg);
        const std::string out = sClientRun(server.port, "-tls1_2 -reconnect");
        server.join();
        size_t reused = 0;
        for (size_t at = out.find("Reused, TLSv1.2"); at != std::string::npos; at = out.find("Reused, TLSv1.2", at + 1))
            ++reused;
        EXPECT_EQ(5u, reused) << out;
        ASSERT_EQ(6u, server.results.size());
        for (size_t i = 0; i < server.results.size(); ++i)
            EXPECT_EQ(i > 0, server.results[i].resumed) << i;
    }
    // The client certificate of the full handshake reads back from the resumed one.
    {
        Cache cache;
        ServerConfig cfg;
        cfg.sessions = cache.p;
        cfg.connections = 2;
        cfg.acceptableCa = "CN=Velmora Server Test CA, O=Velmora Tests";
        const std::string d = serverPki();
        const std::string sess = tempPath("sesscert");
        const std::string cert = " -cert " + d + "client.pem -key " + d + "client.key";
        TestServer server(cfg);
        sClientRun(server.port, "-tls1_2 -sess_out " + sess + cert);
        const std::string second = sClientRun(server.port, "-tls1_2 -sess_in " + sess + cert);
        server.join();
        remove(sess.c_str());
        EXPECT_TRUE(reusedIn(second, "TLSv1.2")) << second;
        ASSERT_EQ(2u, server.results.size());
        EXPECT_TRUE(server.results[1].resumed) << server.results[1].log;
        // A resumed handshake carries no certificate messages, so this name can come only from
        // what the server kept with the session.
        EXPECT_EQ("testclient", server.results[1].clientCn);
        EXPECT_EQ(server.results[0].numClientCerts, server.results[1].numClientCerts);
    }
}

TEST(TlsServerSessions, FullHandshakeWhenTheSessionDoesNotFit)
{
    if (!havePki())
        VM_SKIP(package) << "openssl is not installed";
    // Each row changes one thing between the first connection and the second; the remaining fields
    // repeat what the first one used.
    struct Case {
        const char *what;
        std::string secondCert;
        std::string secondCiphers;
        bool clearCache;
        unsigned int advance;
        std::string secondArgs;
    };
    const Case cases[] = {
        {"unknown id", "server_rsa", "", true, 0, "-tls1_2"},
        {"expired entry", "server_rsa", "", false, 301, "-tls1_2"},
        {"another server certificate", "client", "", false, 0, "-tls1_2"},
        {"another cipher policy", "server_rsa", "TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384", false, 0, "-tls1_2"},
        {"another version", "server_rsa", "", false, 0, "-tls1_1 -cipher DEFAULT@SECLEVEL=0"},
        {"suite no longer offered", "server_rsa", "", false, 0, "-tls1_2 -cipher AES256-SHA"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Cache cache;
        const std::string sess = tempPath("sessfit");
        ServerConfig cfg;
        // One setting for both servers that still serves the TLS 1.1 case.
        cfg.sslProtocol = 331;
        // Both servers of a case get this one cache, so the second could resume what the first
        // stored if nothing had changed.
        cfg.sessions = cache.p;
        {
            TestServer first(cfg);
            sClientRun(first.port, "-tls1_2 -sess_out " + sess);
            ASSERT_TRUE(first.join().ok);
        }
        // Without a stored session the second handshake would be full in every case, and the
        // checks below would prove nothing.
        ASSERT_EQ(1u, cache.p->numEntries());
        // The client still holds the session in its file, so it offers an id that the server no
        // longer knows.
        if (c.clearCache)
            cache.p->clearSessions();
        cache.p->advanceClock(c.advance);
        cfg.cert = c.secondCert;
        cfg.ciphers = c.secondCiphers;
        TestServer second(cfg);
        std::string out;
        if (c.secondCert == "server_rsa") {
            out = sClientRun(second.port, c.secondArgs + " -sess_in " + sess);
        } else {
            // The other certificate is not one the test CA issued for serving: no verification.
            ToolClient client("openssl s_client -connect 127.0.0.1:" + std::to_string(second.port) + " " +
                              c.secondArgs + " -sess_in " + sess);
            client.send("hello\n");
            client.waitFor("hello\n");
            client.finish();
            out = client.output;
        }
        const ServerResult &r = second.join();
        remove(sess.c_str());
        // A session that does not fit is no error: the connection goes on with a full handshake
        // and succeeds.
        EXPECT_TRUE(r.ok) << r.log << out;
        EXPECT_FALSE(r.resumed);
        EXPECT_EQ(std::string::npos, out.find("Reused,")) << out;
    }
}

namespace {

// Our own client: a Socket2 connection to the port, resuming session when it holds one.
struct OwnClient {
    OwnClient() : s(Socket2::createNewSocket2(0)) { s->incRefCount(); }
    ~OwnClient() { s->decRefCount(); }
    bool connect(int port, TlsSessionInfo *session, TlsTrustSource &trust, LogBase &log)
    {
        // The trust source has to be set before the connection starts, since the server's
        // certificate is checked during the handshake.
        s->getTlsChannel()->setTrustSource(&trust);
        SocketParams sp(nullptr);
        // An empty session counts as none, so a caller can pass the same object from the start:
        // the first connection is a full handshake and later ones resume.
        if (session && !session->isEmpty()) {
            sp.m_resumeTlsSession = true;
            sp.m_tlsSession = session;
        }
        StringBuffer host;
        host.append("localhost");
        return s->socket2Connect(host, port, true, *settings.p, 5000, sp, log);
    }
    bool reused() { return s->getTlsChannel()->protocol().sessionWasReused(); }
    // Sends a line and reads its echo.
    bool echo(LogBase &log)
    {
        SocketParams sp(nullptr);
        unsigned int sent = 0;
        if (!s->s2_SendBytes2((const unsigned char *)"ping\n", 5, 4096, false, 5000, sent, log, sp))
            return false;
        DataBuffer in;
        // The five bytes may arrive in parts, so reading goes on until they are all there, for at
        // most ten reads.
        for (int i = 0; i < 10 && in.getSize() < 5; ++i)
            if (!s->receiveBytes2a(in, 4096, 5000, sp, log))
                break;
        return in.getSize() == 5;
    }
    void close(LogBase &log) { s->sockClose(false, true, 1000, log, nullptr, false); }
    Owned<_clsTls> settings;
    Socket2 *s;
};

} // namespace

TEST(TlsServerSessions, OwnClientResumesThroughTheListeningSocket)
{
    if (!havePki())
        VM_SKIP(package) << "openssl is not installed";
    LogKeep log(true);
    Owned<_clsTls> settings;
    Socket2 *listener = Socket2::createNewSocket2(0);
    ASSERT_NE(nullptr, listener);
    listener->incRefCount();
    SharedCertChain *chain = pkiChain("server_rsa");
    ASSERT_NE(nullptr, chain);
    ASSERT_TRUE(listener->getTlsChannel()->InitializeServer(chain, log));
    chain->decRefCount();
    SocketParams sp(nullptr);
    // Port 0 lets the system choose a free port; bindAndListen puts the chosen one here for the
    // clients.
    int port = 0;
    ASSERT_TRUE(listener->bindAndListen(*settings.p, port, 5, sp, log)) << log.text();
    // The connections the listener accepts share its cache.
    std::vector<bool> serverReused;
    std::thread server([&] {
        for (int i = 0; i < 3; ++i) {
            LogNull slog;
            SocketParams ssp(nullptr);
            Socket2 *conn = listener->acceptNextConnectionHB(true, *settings.p, false, 10000, ssp, slog);
            if (!conn)
                return;
            serverReused.push_back(conn->getTlsChannel()->protocol().sessionWasReused());
            DataBuffer in;
            for (int j = 0; j < 10 && in.getSize() < 5; ++j)
                if (!conn->receiveBytes2a(in, 4096, 5000, ssp, slog))
                    break;
            unsigned int sent = 0;
            conn->s2_SendBytes(in, 4096, false, 5000, sent, slog, ssp);
            conn->sockClose(false, true, 1000, slog, nullptr, false);
            conn->decRefCount();
        }
    });
    TlsDefaultTrust trust;
    // With the system's roots off, the test CA added next is the one anchor the client accepts.
    trust.setUseSystemTrust(false);
    trust.addAnchorDer(pkiDer("ca"), log);
    TlsSessionInfo info;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        OwnClient c;
        ASSERT_TRUE(c.connect(port, &info, trust, log)) << log.text();
        EXPECT_EQ(i > 0, c.reused());
        EXPECT_STREQ("TLS 1.2", c.s->getTlsChannel()->negotiatedVersion());
        EXPECT_TRUE(c.echo(log));
        // The session is taken once, from the full handshake, and the same id and secret then
        // serve both later rounds.
        if (i == 0) {
            EXPECT_TRUE(c.s->getSslSessionInfo(info));
        }
        c.close(log);
    }
    server.join();
    EXPECT_EQ((std::vector<bool>{false, true, true}), serverReused);
    EXPECT_EQ(1u, listener->getTlsChannel()->protocol().getServerSessions(false)->numEntries());
    listener->decRefCount();
}

TEST(TlsServerSessions, WrongIdWrongSecretAndFatalAlertEndTheSession)
{
    if (!havePki())
        VM_SKIP(package) << "openssl is not installed";
    LogKeep log(true);
    TlsDefaultTrust trust;
    trust.setUseSystemTrust(false);
    trust.addAnchorDer(pkiDer("ca"), log);
    Cache cache;
    ServerConfig cfg;
    cfg.sessions = cache.p;
    cfg.connections = 7;
    TestServer server(cfg);
    TlsSessionInfo info;
    // Runs one connection with an echo. The session is saved into info just once, while it is
    // empty, so the full handshakes of later steps do not overwrite the id and secret that those
    // steps copy. A failed run reports reused as false.
    auto run = [&](TlsSessionInfo *session, bool &reused) {
        OwnClient c;
        const bool ok = c.connect(server.port, session, trust, log) && c.echo(log);
        reused = ok && c.reused();
        if (ok && session == &info && info.isEmpty())
            c.s->getSslSessionInfo(info);
        c.close(log);
        return ok;
    };
    bool reused = false;
    // 1 and 2: a full handshake, then its resumption.
    ASSERT_TRUE(run(&info, reused));
    EXPECT_FALSE(reused);
    ASSERT_TRUE(run(&info, reused));
    EXPECT_TRUE(reused);
    // 3: an id the server never issued gets a full handshake; the real session stays.
    TlsSessionInfo tampered;
    tampered.m_sessionId.append(info.m_sessionId);
    // One flipped bit keeps the id at its proper length but makes it unknown to the server. The
    // change is made in a copy, so info stays as it was.
    tampered.m_sessionId.getData2()[0] ^= 1;
    tampered.m_masterSecret.append(info.m_masterSecret);
    EXPECT_TRUE(run(&tampered, reused));
    EXPECT_FALSE(reused);
    // 4: the right id with a wrong secret fails the handshake, and the session is gone.
    TlsSessionInfo wrongSecret;
    wrongSecret.m_sessionId.append(info.m_sessionId);
    wrongSecret.m_masterSecret.append(info.m_masterSecret);
    wrongSecret.m_masterSecret.getData2()[5] ^= 0x80;
    // The failure also shows that step 3 left the real session in the cache: with an unknown id
    // the server would have made a full handshake, which succeeds.
    EXPECT_FALSE(run(&wrongSecret, reused));
    // 5: so the right secret gets a full handshake now (and a new session).
    TlsSessionInfo fresh;
    fresh.m_sessionId.append(info.m_sessionId);
    fresh.m_masterSecret.append(info.m_masterSecret);
    // These are the same id and secret that resumed in step 2, so the full handshake here comes
    // from what step 4 did to the cache.
    EXPECT_TRUE(run(&fresh, reused));
    EXPECT_FALSE(reused);
    // 6: a connection that ends with a fatal alert from the client is not resumed (7).
    TlsSessionInfo second;
    {
        OwnClient c;
        ASSERT_TRUE(c.connect(server.port, nullptr, trust, log));
        EXPECT_TRUE(c.echo(log));
        // The session is saved before the alert is sent, while the connection is still good, so
        // step 7 offers a session that was valid until then.
        EXPECT_TRUE(c.s->getSslSessionInfo(second));
        SocketParams sp(nullptr);
        TlsProtocol &p = c.s->getTlsChannel()->protocol();
        p.sendAlert(TlsProtocol::kAlertFatal, TlsProtocol::kAlertInternalError, c.s->getTlsChannel()->endpoint(),
                    1000, sp, log);
        c.close(log);
    }
    EXPECT_TRUE(run(&second, reused));
    EXPECT_FALSE(reused);
    server.join();
    // The results count from zero, so step 4 is at index 3 and step 7 at index 6.
    ASSERT_EQ(7u, server.results.size());
    EXPECT_FALSE(server.results[3].ok);
    EXPECT_TRUE(server.results[6].ok && !server.results[6].resumed);
}
