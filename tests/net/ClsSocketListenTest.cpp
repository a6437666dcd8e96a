// The socket object as a server: listening on port 0, on a port range and on [::1], accepting
// plain connections from Debian's python3 (and ncat when installed), the accept fail reasons,
// and the TLS server side against openssl s_client (the server certificate from a PFX and from
// a certificate with its PEM key, the acceptable client CA names, a client certificate whose
// subject reads back, and the failure without one), the TLS accept fail reasons of a client
// that closes or resets before its hello, and how long a silent client holds the accept.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "ClsSocketTestUtil.h"
#include "NetTestUtil.h"
#include "TlsPeers.h"
#include "foundation/DataBuffer.h"
#include "foundation/XString.h"
#include "net/ClsSocket.h"
#include "api/VmString.h"
#include "net/VmSocket.h"
#include "pkcs/ClsCert.h"
#include "common/HeapInUse.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace nettest;
using namespace clssockettest;

namespace {

// The server files beyond the shared test PKI: the server certificate as a PFX (password
// "secret") and a client certificate of the test CA.
const std::string &serverPkiExtras()
{
    static std::string dir = [] {
        const std::string d = testPkiDir();
        if (d.empty())
            return std::string();
        const std::string cmd =
            "(cd " + d +
            " && openssl pkcs12 -export -in server.crt -inkey server.key -certfile ca.crt -passout pass:secret"
            " -out server.pfx"
            " && openssl req -newkey rsa:2048 -nodes -subj '/CN=testclient/O=Velmora Tests' -keyout client.key"
            " -out client.csr"
            " && printf 'extendedKeyUsage=clientAuth\\n' > client.ext"
            " && openssl x509 -req -in client.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 30"
            " -extfile client.ext -out client.crt) > /dev/null 2>&1";
        return system(cmd.c_str()) == 0 ? d : std::string();
    }();
    return dir;
}

// A python3 client: connects, sends "hello\r\n", prints what comes back.
std::string pythonClientCmd(const std::string &host, int port, bool ipv6)
{
    return "exec /usr/bin/python3 -c \"import socket,sys\n"
           "s=socket.socket(socket.AF_INET6 if " +
           std::string(ipv6 ? "True" : "False") +
           " else socket.AF_INET)\n"
           "s.settimeout(10)\n"
           "s.connect(('" +
           host + "'," + std::to_string(port) +
           "))\n"
           "s.sendall(b'hello\\r\\n')\n"
           "d=b''\n"
           "while not d.endswith(b'\\n'):\n"
           "  c=s.recv(100)\n"
           "  if not c: break\n"
           "  d+=c\n"
           "sys.stdout.write(d.decode())\n\" ";
}

std::string readOut(const std::string &path) { return readWholeFile(path); }

// Makes srv a TLS server with the certificate of server.pfx in dir, listening on a free port
// with the given backlog; false with the reason in srv's last error.
bool listenAsTlsServer(ClsSocket &srv, const std::string &dir, int backlog = 5)
{
    ClsCert *cert = ClsCert::createNewCls();
    if (!cert)
        return false;
    X path(dir + "/server.pfx"), pw("secret");
    const bool ok = cert->LoadPfxFile(path, pw) && srv.InitSslServer(*cert);
    cert->decRefCount();
    return ok && srv.BindAndListen(0, backlog, nullptr);
}

// A TCP connection to port on 127.0.0.1 that sends nothing, or -1.
int connectLoopback(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in sa;
    memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons((unsigned short)port);
    if (fd >= 0 && connect(fd, (struct sockaddr *)&sa, sizeof sa) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Accepts one connection, reads a line, answers "echo:" and the line.
std::string serveOneLine(ClsSocket &listener, int maxWaitMs = 10000)
{
    ClsSocket *c = listener.AcceptNextConnection(maxWaitMs, nullptr);
    if (!c)
        return "accept failed " + std::to_string(listener.get_AcceptFailReason());
    Sock conn(c);
    X line;
    if (!conn.s.ReceiveToCRLF(line, nullptr))
        return "receive failed";
    X reply(std::string("echo:") + line.getUtf8());
    conn.s.SendString(reply, nullptr);
    conn.s.Close(1000, nullptr);
    std::string text = line.getUtf8();
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)
        text.resize(text.size() - 2);
    return text;
}

} // namespace

TEST(ClsSocketListen, AcceptsPlainConnectionsFromPython)
{
    if (!havePython())
        VM_SKIP(package) << "python3 is not installed";
    struct Case {
        const char *name;
        bool ipv6;
        bool range;
    } cases[] = {{"port 0", false, false}, {"port range", false, true}, {"[::1] port 0", true, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Sock srv;
        int port;
        if (c.ipv6) {
            srv.s.put_ListenIpv6(true);
            X any("::1");
            srv.s.put_ClientIpAddress(any);
        }
        if (c.range) {
            int first = freePort();
            ASSERT_GT(first, 0);
            int last = first + 20 > 65535 ? 65535 : first + 20;
            port = srv.s.BindAndListenPortRange(first, last, 5, nullptr);
            ASSERT_GE(port, first);
            ASSERT_LE(port, last);
        } else {
            ASSERT_TRUE(srv.s.BindAndListen(0, 5, nullptr)) << lastError(srv.s);
            port = srv.s.get_ListenPort();
            ASSERT_GT(port, 0);
        }
        EXPECT_EQ(port, srv.s.get_ListenPort());
        EXPECT_FALSE(srv.s.get_LastMethodFailed());
        const std::string out = PythonPeer::writeScript("") + ".client";
        PeerProcess client(pythonClientCmd(c.ipv6 ? "::1" : "127.0.0.1", port, c.ipv6) + "> " + out + " 2>&1");
        EXPECT_EQ("hello", serveOneLine(srv.s));
        client.wait(10000);
        EXPECT_EQ("echo:hello\r\n", readOut(out));
        EXPECT_EQ(0, srv.s.get_AcceptFailReason());
        unlink(out.c_str());
    }
}

TEST(ClsSocketListen, AcceptsFromNcat)
{
    if (!haveTool("ncat"))
        VM_SKIP(package) << "ncat is not installed";
    Sock srv;
    ASSERT_TRUE(srv.s.BindAndListen(0, 5, nullptr));
    const std::string out = PythonPeer::writeScript("") + ".ncat";
    PeerProcess client("(printf 'hello\\r\\n'; sleep 2) | exec ncat 127.0.0.1 " +
                       std::to_string(srv.s.get_ListenPort()) + " > " + out + " 2>&1");
    EXPECT_EQ("hello", serveOneLine(srv.s));
    client.wait(5000);
    EXPECT_EQ("echo:hello\r\n", readOut(out));
    unlink(out.c_str());
}

TEST(ClsSocketListen, AcceptFailReasonsAndListenFailures)
{
    Sock srv;
    // Not listening.
    EXPECT_EQ(nullptr, srv.s.AcceptNextConnection(200, nullptr));
    EXPECT_EQ(20, srv.s.get_AcceptFailReason());
    EXPECT_TRUE(srv.s.get_LastMethodFailed());
    EXPECT_NE(std::string::npos, lastError(srv.s).find("Need to first Listen on a port"));
    // The time limit expires.
    ASSERT_TRUE(srv.s.BindAndListen(0, 5, nullptr));
    EXPECT_EQ(nullptr, srv.s.AcceptNextConnection(300, nullptr));
    EXPECT_EQ(5, srv.s.get_AcceptFailReason());
    // Aborted by the application.
    AbortingSink abortSink(1);
    srv.s.put_HeartbeatMs(50);
    EXPECT_EQ(nullptr, srv.s.AcceptNextConnection(5000, &abortSink));
    EXPECT_EQ(6, srv.s.get_AcceptFailReason());
    // A port some socket listens on cannot be listened on again; a range wholly in use.
    Sock other;
    other.s.put_ConnectTimeoutMs(100);
    EXPECT_FALSE(other.s.BindAndListen(srv.s.get_ListenPort(), 5, nullptr));
    EXPECT_EQ(0, other.s.get_ListenPort());
    EXPECT_TRUE(other.s.get_LastMethodFailed());
    EXPECT_EQ(-1, other.s.BindAndListenPortRange(srv.s.get_ListenPort(), srv.s.get_ListenPort(), 5, nullptr));
    EXPECT_EQ(0, other.s.get_ListenPort());
    // Close ends the listening.
    EXPECT_TRUE(srv.s.Close(100, nullptr));
    EXPECT_EQ(0, srv.s.get_ListenPort());
}

TEST(ClsSocketListen, TlsServerArgumentChecks)
{
    Sock srv;
    X blank("   ");
    EXPECT_FALSE(srv.s.AddSslAcceptableClientCaDn(blank));
    EXPECT_NE(std::string::npos, lastError(srv.s).find("Empty string passed in argument."));
    ClsCert *empty = ClsCert::createNewCls();
    ASSERT_NE(nullptr, empty);
    EXPECT_FALSE(srv.s.InitSslServer(*empty));
    EXPECT_NE(std::string::npos, lastError(srv.s).find("No certificate."));
    EXPECT_TRUE(srv.s.get_LastMethodFailed());
    empty->decRefCount();
    EXPECT_EQ(0, srv.s.NumReceivedClientCerts());
    EXPECT_NE(std::string::npos, lastError(srv.s).find("No socket."));
    EXPECT_EQ(nullptr, srv.s.GetReceivedClientCert(0));
    EXPECT_EQ(nullptr, srv.s.GetMyCert());
    EXPECT_NE(std::string::npos, lastError(srv.s).find("No socket."));
    EXPECT_TRUE(srv.s.get_LastMethodFailed());
    EXPECT_EQ(0, srv.s.NumSslAcceptableClientCAs());
}

namespace {

// openssl s_client to 127.0.0.1:port checking the server against the test CA; it sends
// "hello" and keeps its input open for a while, its output goes to out.
std::string sClientCmd(int port, const std::string &extra, const std::string &out)
{
    const std::string d = testPkiDir();
    return "(printf 'hello\\r\\n'; sleep 3) | exec openssl s_client -connect 127.0.0.1:" + std::to_string(port) +
           " -CAfile " + d + "/ca.crt -verify_return_error -no_ign_eof -quiet " + extra + " > " + out + " 2>&1";
}

} // namespace

TEST(ClsSocketListen, TlsServerAgainstOpensslClient)
{
    const std::string d = serverPkiExtras();
    if (d.empty())
        VM_SKIP(package) << "openssl is not installed";
    struct Case {
        const char *name;
        bool fromPfx;
        bool askClientCert;
        bool clientSendsCert;
        bool caAfterInit = false;   // the CA name is added after InitSslServer
    } cases[] = {
        {"PFX, no client certificate asked", true, false, false},
        {"certificate with PEM key", false, false, false},
        {"client certificate given", true, true, true},
        {"client certificate missing", true, true, false},
        // A name added once the server is initialized takes effect on the next accept.
        {"CA name after InitSslServer, certificate given", true, true, true, true},
        {"CA name after InitSslServer, certificate missing", true, true, false, true},
    };
    TestRootTrust trust;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ClsCert *cert = ClsCert::createNewCls();
        ASSERT_NE(nullptr, cert);
        if (c.fromPfx) {
            X path(d + "/server.pfx"), pw("secret");
            ASSERT_TRUE(cert->LoadPfxFile(path, pw));
        } else {
            X path(d + "/server.crt"), key(readWholeFile(d + "/server.key"));
            ASSERT_TRUE(cert->LoadFromFile(path));
            ASSERT_TRUE(cert->SetPrivateKeyPem(key));
        }
        Sock srv;
        srv.s.setTlsTrustSource(&trust.trust);
        X dn("CN=Test CA");
        if (c.askClientCert && !c.caAfterInit) {
            ASSERT_TRUE(srv.s.AddSslAcceptableClientCaDn(dn));
        }
        ASSERT_TRUE(srv.s.InitSslServer(*cert)) << lastError(srv.s);
        cert->decRefCount();
        if (c.askClientCert && c.caAfterInit) {
            ASSERT_TRUE(srv.s.AddSslAcceptableClientCaDn(dn)) << lastError(srv.s);
        }
        EXPECT_TRUE(srv.s.get_Ssl());
        EXPECT_EQ(c.askClientCert ? 1 : 0, srv.s.NumSslAcceptableClientCAs());
        if (c.askClientCert) {
            X name;
            EXPECT_TRUE(srv.s.GetSslAcceptableClientCaDn(0, name));
            EXPECT_STREQ("CN=Test CA", name.getUtf8());
        }
        ASSERT_TRUE(srv.s.BindAndListen(0, 5, nullptr)) << lastError(srv.s);
        const std::string out = PythonPeer::writeScript("") + ".sclient";
        const std::string certArgs =
            c.clientSendsCert ? "-cert " + d + "/client.crt -key " + d + "/client.key" : std::string();
        PeerProcess client(sClientCmd(srv.s.get_ListenPort(), certArgs, out));
        ClsSocket *accepted = srv.s.AcceptNextConnection(10000, nullptr);
        const bool mustFail = c.askClientCert && !c.clientSendsCert;
        if (mustFail) {
            EXPECT_EQ(nullptr, accepted);
            // The handshake's own reason: the client sent no certificate.
            EXPECT_EQ(121, srv.s.get_AcceptFailReason()) << lastError(srv.s);
            EXPECT_TRUE(srv.s.get_LastMethodFailed());
            if (accepted)
                accepted->decRefCount();
            continue;
        }
        ASSERT_NE(nullptr, accepted) << lastError(srv.s);
        Sock conn(accepted);
        LogNull quiet;
        EXPECT_TRUE(conn.s.isTlsConnection(quiet));
        // The certificate this side presented, on the accepted connection and the listener.
        for (ClsSocket *side : {&conn.s, &srv.s}) {
            ClsCert *mine = side->GetMyCert();
            ASSERT_NE(nullptr, mine) << (side == &srv.s ? "listener " : "accepted ") << lastError(*side);
            X subject;
            mine->get_SubjectDN(subject);
            EXPECT_NE(std::string::npos, std::string(subject.getUtf8()).find("CN=localhost")) << subject.getUtf8();
            mine->decRefCount();
        }
        X version;
        conn.s.get_TlsVersion(version);
        EXPECT_FALSE(version.isEmpty());
        if (c.clientSendsCert) {
            EXPECT_GE(conn.s.NumReceivedClientCerts(), 1);
            ClsCert *cc = conn.s.GetReceivedClientCert(0);
            ASSERT_NE(nullptr, cc) << lastError(conn.s);
            X subject;
            cc->get_SubjectDN(subject);
            EXPECT_NE(std::string::npos, std::string(subject.getUtf8()).find("CN=testclient"));
            cc->decRefCount();
        } else {
            EXPECT_EQ(0, conn.s.NumReceivedClientCerts());
        }
        X line;
        EXPECT_TRUE(conn.s.ReceiveToCRLF(line, nullptr)) << lastError(conn.s);
        EXPECT_STREQ("hello\r\n", line.getUtf8());
        X reply("echo:hello\r\n");
        EXPECT_TRUE(conn.s.SendString(reply, nullptr));
        for (int i = 0; i < 300 && readOut(out).find("echo:hello") == std::string::npos; ++i)
            usleep(10000);
        EXPECT_NE(std::string::npos, readOut(out).find("echo:hello")) << readOut(out);
        conn.s.Close(1000, nullptr);
        client.wait(6000);
        unlink(out.c_str());
    }
}

TEST(ClsSocketListen, HandleListensAcceptsAndServes)
{
    if (!havePython())
        VM_SKIP(package) << "python3 is not installed";
    VmSocket srv;
    EXPECT_EQ(nullptr, srv.AcceptNextConnection(100));
    EXPECT_EQ(20, srv.get_AcceptFailReason());
    ASSERT_TRUE(srv.BindAndListen(0, 5));
    const int port = srv.get_ListenPort();
    ASSERT_GT(port, 0);
    const std::string out = PythonPeer::writeScript("") + ".handle";
    PeerProcess client(pythonClientCmd("127.0.0.1", port, false) + "> " + out + " 2>&1");
    VmSocket *conn = srv.AcceptNextConnection(10000);
    ASSERT_NE(nullptr, conn);
    EXPECT_TRUE(srv.get_LastMethodSuccess());
    VmString line;
    EXPECT_TRUE(conn->ReceiveToCRLF(line));
    EXPECT_STREQ("hello\r\n", line.getString());
    EXPECT_TRUE(conn->SendString("echo:hello\r\n"));
    EXPECT_TRUE(conn->Close(1000));
    delete conn;
    client.wait(10000);
    EXPECT_EQ("echo:hello\r\n", readOut(out));
    unlink(out.c_str());
}

TEST(ClsSocketListen, TlsAcceptFailReasonsOfAClientThatLeaves)
{
    const std::string d = serverPkiExtras();
    if (d.empty())
        VM_SKIP(package) << "openssl is not installed";
    struct Case {
        const char *name;
        bool reset;   // the client resets instead of closing
        int reason;
    } cases[] = {{"client closes before its hello", false, 10}, {"client resets before its hello", true, 7}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Sock srv;
        ASSERT_TRUE(listenAsTlsServer(srv.s, d)) << lastError(srv.s);
        // The connection waits in the backlog, already ended by the client.
        const int fd = connectLoopback(srv.s.get_ListenPort());
        ASSERT_GE(fd, 0);
        if (c.reset) {
            struct linger lg = {1, 0};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
        }
        close(fd);
        usleep(50000);
        EXPECT_EQ(nullptr, srv.s.AcceptNextConnection(5000, nullptr));
        EXPECT_EQ(c.reason, srv.s.get_AcceptFailReason()) << lastError(srv.s);
        EXPECT_TRUE(srv.s.get_LastMethodFailed());
        // The listener stays usable.
        EXPECT_EQ(nullptr, srv.s.AcceptNextConnection(200, nullptr));
        EXPECT_EQ(5, srv.s.get_AcceptFailReason());
    }
}

// The TLS handshake runs inside the accept: a client that connects and sends nothing holds it
// for MaxReadIdleMs, then the accept fails as timed out; another thread's accept on the same
// listener meanwhile answers null at once.
TEST(ClsSocketListen, SilentTlsClientHoldsTheAcceptForMaxReadIdleMs)
{
    const std::string d = serverPkiExtras();
    if (d.empty())
        VM_SKIP(package) << "openssl is not installed";
    Sock srv;
    srv.s.put_MaxReadIdleMs(3000);
    ASSERT_TRUE(listenAsTlsServer(srv.s, d)) << lastError(srv.s);
    const int fd = connectLoopback(srv.s.get_ListenPort());
    ASSERT_GE(fd, 0);
    std::atomic<bool> firstDone(false);
    bool secondBeforeFirst = false;
    const auto start = std::chrono::steady_clock::now();
    std::thread second([&] {
        usleep(300000);
        ClsSocket *c = srv.s.AcceptNextConnection(10000, nullptr);
        secondBeforeFirst = c == nullptr && !firstDone;
        if (c)
            Sock owned(c);
    });
    ClsSocket *first = srv.s.AcceptNextConnection(20000, nullptr);
    firstDone = true;
    const long long ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    second.join();
    EXPECT_EQ(nullptr, first);
    EXPECT_EQ(5, srv.s.get_AcceptFailReason()) << lastError(srv.s);
    EXPECT_GE(ms, 2900);
    EXPECT_LT(ms, 15000);
    EXPECT_TRUE(secondBeforeFirst);
    close(fd);
}

// A TLS server accepting 1,500 TLS 1.2 clients one after another (each a full handshake, so
// each stores a session for resumption until the table's bound of 1,000): a stored session
// costs its own few hundred bytes, so the heap in use grows little after the 100th client.
TEST(ClsSocketListen, TlsServerSessionStoreStaysSmall)
{
    const std::string d = serverPkiExtras();
    if (d.empty())
        VM_SKIP(package) << "openssl is not installed";
    if (!havePython())
        VM_SKIP(package) << "python3 is not installed";
    const int kClients = 1500, kWarmUp = 100;
    Sock srv;
    ASSERT_TRUE(listenAsTlsServer(srv.s, d, 50)) << lastError(srv.s);
    // One Python process makes the clients: connect, a TLS 1.2 handshake, close.
    const std::string script = PythonPeer::writeScript(
        "import socket, ssl, sys\n"
        "ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)\n"
        "ctx.check_hostname = False\n"
        "ctx.verify_mode = ssl.CERT_NONE\n"
        "ctx.maximum_version = ssl.TLSVersion.TLSv1_2\n"
        "for i in range(int(sys.argv[2])):\n"
        "    with socket.create_connection(('127.0.0.1', int(sys.argv[1])), timeout=30) as s:\n"
        "        with ctx.wrap_socket(s) as t:\n"
        "            pass\n");
    PeerProcess clients("exec /usr/bin/python3 " + script + " " + std::to_string(srv.s.get_ListenPort()) + " " +
                        std::to_string(kClients) + " > /dev/null 2>&1");
    long long afterWarmUp = 0;
    for (int i = 0; i < kClients; ++i) {
        ClsSocket *accepted = srv.s.AcceptNextConnection(30000, nullptr);
        ASSERT_NE(nullptr, accepted) << "client " << i << ": " << lastError(srv.s);
        Sock conn(accepted);
        if (i + 1 == kWarmUp)
            afterWarmUp = testcommon::heapInUse();
    }
    const long long grown = testcommon::heapInUse() - afterWarmUp;
    EXPECT_EQ(0, clients.wait(30000));
    unlink(script.c_str());
    // It was about 40 kB a session (35 MB over these clients).
    EXPECT_LE(grown, 5LL * 1000 * 1000) << grown / (kClients - kWarmUp) << " bytes a client";
}
