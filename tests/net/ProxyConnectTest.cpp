// Connecting a Socket2 through proxies the test starts on loopback: SOCKS4 and SOCKS5 (dante
// without authentication, microsocks with a user), HTTP CONNECT with Basic (tinyproxy, squid
// with basic_ncsa_auth). Every case ends at a socat echo peer or at the expected reason; TLS
// through microsocks and tinyproxy ends at openssl s_server.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "NetTestUtil.h"
#include "TlsPeers.h"
#include "foundation/Logger.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "net/TcpSettings.h"
#include "tls/SChannelVelmora.h"
#include "tls/TlsSettings.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace nettest;

namespace {

// Starts proxy daemons and echo peers once for the whole suite, connects sockets through them and
// checks the outcome, the log and the returned bytes. The suite setup fills one ProxyEnv, reached
// through g_env, with the port and state of each peer; the fixture's tests read it and leave out
// what could not start. A table of cases drives the first test, and the later ones cover plain
// HTTP proxying, over-long SOCKS fields and TLS. Teardown deletes the environment, which also ends
// the peer processes.
struct ProxyEnv {
    std::string dir;
    // 0 means that no echo peer is running; there is no separate flag for it.
    int echoPort = 0;
    // Reserved but given no listener, so that a proxy can be reached while the destination behind
    // it cannot.
    int closedPort = 0;
    int dantePort = 0, microPort = 0, tinyPort = 0, squidPort = 0;
    bool danteUp = false, microUp = false, tinyUp = false, squidUp = false;
    // Each Peer terminates and reaps its process in its destructor, so the daemons live exactly as
    // long as this object.
    std::unique_ptr<Peer> echo, dante, micro, tiny, squid;
    // s_server -rev with the test PKI's certificate, the TLS destination of the proxies.
    std::unique_ptr<OpensslServer> tls;
};

// Null outside the suite's lifetime. proxyUp dereferences it unchecked, so a test has to check it
// first.
ProxyEnv *g_env = nullptr;

// Replaces the file's content. A file that cannot be opened is not reported here; the caller only
// sees whether the daemon comes up.
void writeFile(const std::string &path, const std::string &text)
{
    FILE *f = fopen(path.c_str(), "w");
    if (f) {
        fputs(text.c_str(), f);
        fclose(f);
    }
}

std::string P(int port)
{
    return std::to_string(port);
}

// The daemons are shared by all tests of the fixture, while each test makes its own settings and
// socket, so no connection state passes from one to the next.
class ProxyConnect : public ::testing::Test {
protected:
    // Each daemon follows the same path: look for the tool, take a free port, write a
    // configuration where one is needed, start the process and wait until the port accepts TCP. A
    // missing tool leaves the port at 0 and the flag false.
    static void SetUpTestSuite()
    {
        // Stored in g_env before anything can fail, so that after an early return the tests find
        // zero ports and false flags, and teardown still frees the object.
        g_env = new ProxyEnv();
        ProxyEnv &e = *g_env;
        // mkdtemp writes the generated name over the X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/velmora-proxytest-XXXXXX";
        if (!mkdtemp(tmpl))
            return;
        e.dir = tmpl;
        // The proxies drop to their own users and must read their configs and write their logs.
        chmod(e.dir.c_str(), 0755);
        if (haveTool("socat")) {
            e.echoPort = freePort();
            // With fork, socat serves each connection in a child of its own, so the probe made by
            // waitForTcp does not use up the listener. cat sends back the bytes unchanged.
            e.echo.reset(new Peer({"socat", "TCP-LISTEN:" + P(e.echoPort) + ",bind=127.0.0.1,reuseaddr,fork",
                                   "EXEC:cat"}));
            // Resetting the port also keeps tinyproxy and squid from being started below, as their
            // rules have to name a real echo port.
            if (!waitForTcp(e.echoPort))
                e.echoPort = 0;
        }
        e.closedPort = freePort();
        if (!testPkiDir().empty()) {
            // With -rev the server returns each line reversed. One that is not ready is dropped,
            // so a non-null tls means that the server can be used. It has to start before the
            // tinyproxy configuration is written, which names its port.
            e.tls.reset(new OpensslServer("-rev"));
            if (!e.tls->ready)
                e.tls.reset();
        }
        if (haveTool("danted")) {
            e.dantePort = freePort();
            std::string so = e.dir + "/so";
            mkdir(so.c_str(), 0777);
            // mkdir applies the umask: with 022 it would leave 0755, and a daemon running as
            // nobody could not create its log or pid file there. chmod sets the full mode.
            chmod(so.c_str(), 0777);
            writeFile(so + "/conf",
                      "logoutput: " + so + "/log\n"
                      "internal: 127.0.0.1 port = " + P(e.dantePort) + "\n"
                      "external: 127.0.0.1\n"
                      "socksmethod: none\nclientmethod: none\n"
                      "user.privileged: root\nuser.unprivileged: nobody\n"
                      "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
                      "socks pass { from: 0/0 to: 127.0.0.0/8 command: connect }\n"
                      "socks block { from: 0/0 to: 0/0 }\n");
            e.dante.reset(new Peer({"danted", "-f", so + "/conf", "-p", so + "/pid"}));
            e.danteUp = waitForTcp(e.dantePort);
        }
        if (haveTool("microsocks")) {
            e.microPort = freePort();
            // Everything is given as arguments, so no file is needed. With -u and -P set, a client
            // that offers only the no-authentication method is turned down, which the case without
            // credentials relies on.
            e.micro.reset(new Peer({"microsocks", "-i", "127.0.0.1", "-p", P(e.microPort), "-b", "127.0.0.1", "-u",
                                    "suser", "-P", "spass"}));
            e.microUp = waitForTcp(e.microPort);
        }
        if (haveTool("tinyproxy") && e.echoPort) {
            e.tinyPort = freePort();
            std::string tp = e.dir + "/tp";
            mkdir(tp.c_str(), 0777);
            chmod(tp.c_str(), 0777);
            // Together with FilterDefaultDeny this is a list of permitted hosts: a name that
            // matches neither line is refused. The doubled backslashes reach the file as single
            // ones, so the dots match only dots.
            writeFile(tp + "/filter", "^127\\.0\\.0\\.1$\n^localhost$\n");
            // CONNECT is limited to the echo port and, when the TLS server runs, its port. The
            // closed port is not listed, so the case with a refused port is turned down by this
            // rule and not by a failed connection.
            writeFile(tp + "/conf", "User nobody\nGroup nogroup\nPort " + P(e.tinyPort) +
                                        "\nListen 127.0.0.1\nLogFile \"" + tp + "/log\"\nPidFile \"" + tp +
                                        "/pid\"\nAllow 127.0.0.1\nBasicAuth puser ppass\nFilter \"" + tp +
                                        "/filter\"\nFilterDefaultDeny Yes\nFilterExtended Yes\nConnectPort " +
                                        P(e.echoPort) + "\n" +
                                        (e.tls ? "ConnectPort " + P(e.tls->port) + "\n" : std::string()));
            // -d keeps tinyproxy in the foreground, so the pid held by Peer is that of the daemon
            // and its signal reaches it. -N does the same for squid below.
            e.tiny.reset(new Peer({"tinyproxy", "-d", "-c", tp + "/conf"}));
            e.tinyUp = waitForTcp(e.tinyPort);
        }
        // squid needs two helpers besides itself: htpasswd writes the password file, and
        // basic_ncsa_auth checks logins against it.
        if (haveTool("squid") && haveTool("htpasswd") && e.echoPort &&
            access("/usr/lib/squid/basic_ncsa_auth", X_OK) == 0) {
            e.squidPort = freePort();
            std::string sq = e.dir + "/sq";
            mkdir(sq.c_str(), 0777);
            chmod(sq.c_str(), 0777);
            // -c creates the file and -b takes the password from the command line, as nobody could
            // answer a prompt here.
            std::string cmd = "htpasswd -b -c " + sq + "/passwd quser qpass >" + sq + "/htpasswd.out 2>&1";
            if (system(cmd.c_str()) == 0) {
                // The authentication helper runs as the user proxy and not as the owner of the
                // file, so others must be able to read it.
                chmod((sq + "/passwd").c_str(), 0644);
                // The http_access lines are tried in order and the first match decides.
                // Destinations outside loopback and CONNECT to a port other than the echo port are
                // denied before a login is asked for; then any valid login passes, and the last
                // line denies the rest.
                writeFile(sq + "/conf",
                          "http_port 127.0.0.1:" + P(e.squidPort) + "\npid_filename " + sq + "/pid\ncache_log " + sq +
                              "/cache.log\naccess_log stdio:" + sq + "/access.log\ncache deny all\ncache_mem 8 MB\n"
                              "coredump_dir " + sq + "\ndns_nameservers 127.0.0.1\nvisible_hostname localhost\n"
                              "shutdown_lifetime 0 seconds\ncache_effective_user proxy\n"
                              "auth_param basic program /usr/lib/squid/basic_ncsa_auth " + sq + "/passwd\n"
                              "auth_param basic realm q\nauth_param basic children 2 startup=1\n"
                              "acl to_lo dst 127.0.0.0/8\nacl SSL_ports port " + P(e.echoPort) + "\n"
                              "acl CONNECT method CONNECT\nacl authed proxy_auth REQUIRED\n"
                              "http_access deny !to_lo\nhttp_access deny CONNECT !SSL_ports\n"
                              "http_access allow authed\nhttp_access deny all\n");
                e.squid.reset(new Peer({"squid", "-N", "-f", sq + "/conf"}));
                // squid gets 10 seconds to open its port, twice the default of waitForTcp.
                e.squidUp = waitForTcp(e.squidPort, AF_INET, 10000);
            }
        }
    }

    static void TearDownTestSuite()
    {
        if (g_env) {
            // An empty dir means that mkdtemp failed and there is nothing to remove.
            if (!g_env->dir.empty()) {
                std::string cmd = "rm -rf '" + g_env->dir + "'";
                if (system(cmd.c_str()) != 0)
                    fprintf(stderr, "could not remove %s\n", g_env->dir.c_str());
            }
            delete g_env;
            g_env = nullptr;
        }
    }
};

enum ProxyKind { kDante, kMicro, kTiny, kSquid };

// One connection attempt and what it has to lead to. Empty strings for user and password stand for
// a client without credentials.
struct Case {
    const char *name;
    ProxyKind proxy;
    int socksVersion;   // 0: HTTP proxy
    const char *user;
    const char *password;
    // When empty, no method is fixed in advance: the case "connect basic after 407" expects the
    // log to show a second request with Basic after the proxy's challenge.
    const char *method; // HTTP proxy authentication method
    const char *dest;
    bool closedDest;    // the destination port has no listener
    bool expectOk;
    // Compared only when it is not 0, so a failing row with 0 says nothing about the reason.
    unsigned int expectReason;
    // nullptr leaves out the log check.
    const char *expectLog; // text the log must hold
};

// The test searches the whole log for each password, so a new row needs one that cannot occur in
// ordinary log text; a common word would make the check fail without any leak.
const Case kCases[] = {
    {"socks4", kDante, 4, "", "", "", "127.0.0.1", false, true, 0, nullptr},
    {"socks4 localhost", kDante, 4, "", "", "", "localhost", false, true, 0, nullptr},
    {"socks4 refused", kDante, 4, "", "", "", "127.0.0.1", true, false, 0, "SOCKS4 connect request denied."},
    {"socks5 none", kDante, 5, "", "", "", "127.0.0.1", false, true, 0, "requesting No-Authentication"},
    {"socks5 refused", kDante, 5, "", "", "", "127.0.0.1", true, false, 0,
     "SOCKS5 server rejected connection request"},
    {"socks5 user", kMicro, 5, "suser", "spass", "", "127.0.0.1", false, true, 0, nullptr},
    // A single-label name is resolved here and sent as IPv4; a dotted name goes to the proxy as
    // a name (SocksWireTest checks those bytes, as no dotted name resolves on this machine).
    {"socks5 user localhost", kMicro, 5, "suser", "spass", "", "localhost", false, true, 0, nullptr},
    {"socks5 wrong password", kMicro, 5, "suser", "nope", "", "127.0.0.1", false, false, 0,
     "SOCKS5 server rejected username/password"},
    {"socks5 no credentials", kMicro, 5, "", "", "", "127.0.0.1", false, false, 0, "No acceptable SOCKS5 methods"},
    {"connect no credentials", kTiny, 0, "", "", "", "127.0.0.1", false, false, 50,
     "Proxy authentication is required."},
    {"connect basic", kTiny, 0, "puser", "ppass", "Basic", "127.0.0.1", false, true, 0,
     "Proxy-Authorization: ****"},
    {"connect basic after 407", kTiny, 0, "puser", "ppass", "", "localhost", false, true, 0,
     "Re-sending with Basic Authorization header..."},
    // tinyproxy answers a wrong password with 401: not a 2xx, so no tunnel.
    {"connect wrong password", kTiny, 0, "puser", "nope", "Basic", "127.0.0.1", false, false, 0,
     "Non-success CONNECT response."},
    {"connect digest never downgraded", kTiny, 0, "puser", "ppass", "Digest", "127.0.0.1", false, false, 50,
     "The proxy offers no authentication method that is configured."},
    // tinyproxy knows no NTLM: it answers the Type 1 with a Basic challenge.
    {"connect ntlm to a proxy without ntlm", kTiny, 0, "puser", "ppass", "NTLM", "127.0.0.1", false, false, 50,
     "Error response from CONNECT request. (2)"},
    {"connect refused port", kTiny, 0, "puser", "ppass", "Basic", "127.0.0.1", true, false, 0,
     "Non-success CONNECT response."},
    {"squid basic", kSquid, 0, "quser", "qpass", "Basic", "127.0.0.1", false, true, 0, "Proxy-Authorization: ****"},
    {"squid no credentials", kSquid, 0, "", "", "", "127.0.0.1", false, false, 50,
     "Proxy authentication is required."},
    {"squid wrong password", kSquid, 0, "quser", "bad", "Basic", "127.0.0.1", false, false, 50,
     "Proxy-Authorization: ****"},
};

// Fills port and name for a daemon that is down as well, so that the caller can name it in its
// skip message.
bool proxyUp(ProxyKind k, int &port, const char *&name)
{
    ProxyEnv &e = *g_env;
    switch (k) {
    case kDante: port = e.dantePort; name = "danted"; return e.danteUp;
    case kMicro: port = e.microPort; name = "microsocks"; return e.microUp;
    case kTiny: port = e.tinyPort; name = "tinyproxy"; return e.tinyUp;
    case kSquid: port = e.squidPort; name = "squid"; return e.squidUp;
    }
    // Reached only with a value outside the enum. port and name are then untouched, which is why
    // the callers initialise both.
    return false;
}

void setX(XString &x, const char *s)
{
    x.setFromUtf8(s);
}

} // namespace

// Each row gets fresh settings, a fresh socket and a fresh log, so a row can neither reuse the
// connection of an earlier one nor match its log text.
TEST_F(ProxyConnect, CasesEndAtTheEchoPeerOrTheExpectedReason)
{
    if (!g_env || g_env->echoPort == 0)
        VM_SKIP(peer) << "socat echo peer could not start";
    int ran = 0;
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        int proxyPort = 0;
        const char *daemon = "";
        if (!proxyUp(c.proxy, proxyPort, daemon)) {
            // A missing daemon costs only its own rows: each is recorded as left out and the loop
            // goes on. The whole test is skipped only when ran is still 0 at the end.
            vmtest::leaveOut(vmtest::SkipKind::peer, c.name, std::string(daemon) + " could not start");
            continue;
        }
        ++ran;
        Tcp tcp;
        tcp.t.put_ConnectTimeoutMs(5000);
        XString x;
        // 4 and 5 fill the SOCKS settings, 0 the HTTP proxy settings, so a row never configures
        // both kinds of proxy.
        if (c.socksVersion) {
            tcp.t.put_SocksVersion(c.socksVersion);
            setX(x, "127.0.0.1");
            tcp.t.put_SocksHostname(x);
            tcp.t.put_SocksPort(proxyPort);
            setX(x, c.user);
            tcp.t.put_SocksUsername(x);
            setX(x, c.password);
            tcp.t.put_SocksPassword(x);
        } else {
            setX(x, "127.0.0.1");
            tcp.t.put_HttpProxyHostname(x);
            tcp.t.put_HttpProxyPort(proxyPort);
            setX(x, c.user);
            tcp.t.put_HttpProxyUsername(x);
            setX(x, c.password);
            tcp.t.put_HttpProxyPassword(x);
            setX(x, c.method);
            tcp.t.put_HttpProxyAuthMethod(x);
            // A plain connection goes through CONNECT only when the proxy is not used for HTTP.
            tcp.t.put_HttpProxyForHttp(false);
        }
        Socket2 *s = Socket2::createNewSocket2(0);
        ASSERT_NE(nullptr, s);
        // Paired with the decRefCount at the end of the iteration. A return or continue added
        // between them would leave this reference held.
        s->incRefCount();
        SocketParams params(nullptr);
        _vmLogger log;
        log.m_verboseLogging = true;
        StringBuffer host;
        host.append(c.dest);
        // The proxy is the same either way. In "socks5 refused", danted accepts the client and
        // then fails to reach closedPort, so the error has to come from the proxy's reply.
        int port = c.closedDest ? g_env->closedPort : g_env->echoPort;
        // host and port name the final destination; the proxy comes from the settings. The false
        // asks for a connection without TLS.
        bool ok = s->socket2Connect(host, port, false, tcp.t, 5000, params, log);
        StringBuffer text;
        log.getText(text);
        EXPECT_EQ(c.expectOk, ok) << text.getString();
        if (c.expectReason) {
            EXPECT_EQ(c.expectReason, params.m_connectFailReason) << text.getString();
        }
        if (c.expectLog) {
            EXPECT_TRUE(text.containsSubstring(c.expectLog)) << text.getString();
        }
        // Credentials never reach the log.
        if (c.password[0]) {
            EXPECT_FALSE(text.containsSubstring(c.password)) << text.getString();
        }
        // Basic authentication sends user:password in base64, a form in which the search for the
        // plain password finds nothing. The same string is built here so that the log can be
        // searched for it too.
        StringBuffer cred, b64;
        cred.append(c.user);
        cred.append(":");
        cred.append(c.password);
        b64.appendBase64((const unsigned char *)cred.getString(), cred.getSize());
        // SOCKS does not use this encoding, and without a user name there is no credential to look
        // for.
        if (c.user[0] && !c.socksVersion) {
            EXPECT_FALSE(text.containsSubstring(b64.getString())) << text.getString();
        }
        if (ok) {
            EXPECT_TRUE(s->viaProxy());
            EXPECT_TRUE(params.m_usedProxy);
            StringBuffer msg;
            msg.append("through the proxy\r\n");
            unsigned int sent = 0;
            EXPECT_TRUE(s->s2_SendString(msg, 0, 5000, sent, log, params));
            DataBuffer back;
            // The line end that was sent is also the mark to read up to. Comparing the whole
            // buffer shows in addition that no bytes of the proxy's own reply were left in front
            // of the echoed data.
            EXPECT_TRUE(s->receiveUntilMatchDb("\r\n", nullptr, back, 5000, params, log));
            std::string got((const char *)back.getData2(), back.getSize());
            EXPECT_EQ("through the proxy\r\n", got);
        }
        s->decRefCount();
    }
    if (ran == 0)
        VM_SKIP(peer) << "no proxy daemon could start";
}

// With put_HttpProxyForHttp(true), a connection without TLS ends at the proxy and no tunnel is
// made. The caller then talks to the proxy and has to write requests meant for it.
TEST_F(ProxyConnect, PlainConnectionsGoToAnHttpProxyItself)
{
    if (!g_env || !g_env->tinyUp)
        VM_SKIP_AS(::vmtest::peerKind("/usr/bin/tinyproxy", false)) << "tinyproxy could not start";
    Tcp tcp;
    XString x;
    x.setFromUtf8("127.0.0.1");
    tcp.t.put_HttpProxyHostname(x);
    tcp.t.put_HttpProxyPort(g_env->tinyPort);
    tcp.t.put_HttpProxyForHttp(true);
    Socket2 *s = Socket2::createNewSocket2(0);
    s->incRefCount();
    SocketParams params(nullptr);
    _vmLogger log;
    StringBuffer host;
    host.append("localhost");
    EXPECT_TRUE(s->socket2Connect(host, g_env->echoPort, false, tcp.t, 5000, params, log));
    // viaProxy tells whether there is a tunnel, not whether a proxy is in use: it is false here
    // although the socket is connected to one.
    EXPECT_FALSE(s->viaProxy());
    StringBuffer last;
    s->getLastHost(last);
    EXPECT_STREQ("127.0.0.1", last.getString());
    // The proxy answers an HTTP request itself (here: authentication is required).
    StringBuffer req;
    // A request to a proxy carries the full URL, since the connection itself does not tell the
    // proxy which host is meant.
    req.append("GET http://127.0.0.1/ HTTP/1.0\r\n\r\n");
    unsigned int sent = 0;
    EXPECT_TRUE(s->s2_SendString(req, 0, 5000, sent, log, params));
    DataBuffer line;
    EXPECT_TRUE(s->receiveUntilMatchDb("\r\n", nullptr, line, 5000, params, log));
    // Only the start of the status line is compared, so the test accepts any status code.
    EXPECT_EQ(0, memcmp(line.getData2(), "HTTP/1.", 7));
    s->decRefCount();
}

// SOCKS5 stores the length of a user name or host name in one byte. A length of 300 cut to a byte
// would be 44, and the proxy would take the remaining bytes for the next fields, so such values
// have to be refused.
TEST_F(ProxyConnect, SocksFieldsLongerThan255BytesAreRefusedBeforeSending)
{
    if (!g_env || !g_env->microUp)
        VM_SKIP_AS(::vmtest::peerKind("/usr/bin/microsocks", false)) << "microsocks could not start";
    Tcp tcp;
    XString x;
    tcp.t.put_SocksVersion(5);
    setX(x, "127.0.0.1");
    tcp.t.put_SocksHostname(x);
    tcp.t.put_SocksPort(g_env->microPort);
    setX(x, std::string(300, 'u').c_str());
    tcp.t.put_SocksUsername(x);
    setX(x, "spass");
    tcp.t.put_SocksPassword(x);
    Socket2 *s = Socket2::createNewSocket2(0);
    s->incRefCount();
    SocketParams params(nullptr);
    _vmLogger log;
    StringBuffer host;
    // 305 bytes with the suffix. The dot matters: a dotted name is passed to the proxy as a name,
    // while a single label would be resolved locally first.
    host.append(std::string(300, 'a').append(".test").c_str());
    EXPECT_FALSE(s->socket2Connect(host, g_env->echoPort, false, tcp.t, 3000, params, log));
    StringBuffer text;
    log.getText(text);
    EXPECT_TRUE(text.containsSubstring("longer than 255 bytes")) << text.getString();
    // Keeps the refusal apart from a proxy that could not be reached, which would also make the
    // connect fail.
    EXPECT_FALSE(text.containsSubstring("Failed to connect to SOCKS5 server."));
    s->decRefCount();
}

// Uses no fixture, as it needs no daemon. Nothing listens on the port, so the connect fails before
// a handshake; the socket must not count as TLS afterwards, and a request to leave TLS has to fail
// with a logged reason.
TEST(ProxySeams, TlsConnectToAClosedPortFailsAndStaysPlain)
{
    Tcp tcp;
    Socket2 *s = Socket2::createNewSocket2(0);
    s->incRefCount();
    SocketParams params(nullptr);
    _vmLogger log;
    StringBuffer host;
    host.append("127.0.0.1");
    EXPECT_FALSE(s->socket2Connect(host, freePort(), true, tcp.t, 1000, params, log));
    EXPECT_FALSE(s->isTls());
    EXPECT_FALSE(s->convertFromTls(1000, params, log));
    StringBuffer text;
    log.getText(text);
    EXPECT_TRUE(text.containsSubstring("connectImplicitSsl")) << text.getString();
    EXPECT_TRUE(text.containsSubstring("Not a TLS connection."));
    s->decRefCount();
}

TEST_F(ProxyConnect, TlsThroughSocks5AndConnectEndsAtTheServer)
{
    if (!g_env || !g_env->tls)
        VM_SKIP(peer) << "openssl s_server could not start";
    int ran = 0;
    // squid could not simply be added to this list: its rules allow CONNECT to the echo port only,
    // while tinyproxy was given the TLS server's port as well.
    for (ProxyKind kind : {kMicro, kTiny}) {
        int proxyPort = 0;
        const char *daemon = "";
        if (!proxyUp(kind, proxyPort, daemon)) {
            vmtest::leaveOut(vmtest::SkipKind::peer, std::string("TLS through ") + daemon, "it could not start");
            continue;
        }
        SCOPED_TRACE(daemon);
        ++ran;
        _clsTls &tls = *new _clsTls();
        tls.put_ConnectTimeoutMs(5000);
        // An unverified certificate now fails the connection, so success depends on the test root
        // set below.
        tls.put_RequireSslCertVerify(true);
        XString x;
        if (kind == kMicro) {
            tls.put_SocksVersion(5);
            setX(x, "127.0.0.1");
            tls.put_SocksHostname(x);
            tls.put_SocksPort(proxyPort);
            setX(x, "suser");
            tls.put_SocksUsername(x);
            setX(x, "spass");
            tls.put_SocksPassword(x);
        } else {
            setX(x, "127.0.0.1");
            tls.put_HttpProxyHostname(x);
            tls.put_HttpProxyPort(proxyPort);
            setX(x, "puser");
            tls.put_HttpProxyUsername(x);
            setX(x, "ppass");
            tls.put_HttpProxyPassword(x);
            setX(x, "Basic");
            tls.put_HttpProxyAuthMethod(x);
            tls.put_HttpProxyForHttp(false);
        }
        // The channel receives the address of root.trust, so root has to outlive the use of the
        // socket. It is declared in the loop body and destroyed only after the socket's
        // decRefCount.
        TestRootTrust root;
        Socket2 *s = Socket2::createNewSocket2(0);
        ASSERT_NE(nullptr, s);
        s->incRefCount();
        // Has to come before socket2Connect, which carries out the handshake and with it the
        // certificate check.
        s->getTlsChannel()->setTrustSource(&root.trust);
        SocketParams params(nullptr);
        _vmLogger log;
        StringBuffer host;
        host.append("localhost");
        // The true asks for TLS, which starts once the proxy has opened the tunnel, so the
        // handshake is with the server and not with the proxy.
        const bool ok = s->socket2Connect(host, g_env->tls->port, true, tls, 5000, params, log);
        StringBuffer text;
        log.getText(text);
        EXPECT_TRUE(ok) << text.getString();
        if (ok) {
            EXPECT_TRUE(s->isTls());
            EXPECT_TRUE(s->viaProxy());
            // The server's certificate was checked against the test root and the name.
            EXPECT_TRUE(s->getRemoteServerCertVerified());
            StringBuffer msg;
            msg.append("through the proxy\n");
            unsigned int sent = 0;
            EXPECT_TRUE(s->s2_SendString(msg, 0, 5000, sent, log, params));
            DataBuffer back;
            EXPECT_TRUE(s->receiveUntilMatchDb("\n", nullptr, back, 5000, params, log));
            // The reversed text can only come from the server having decrypted the line; bytes
            // merely echoed along the way would come back in their original order. The newline
            // stays at the end and closes the read.
            EXPECT_EQ("yxorp eht hguorht\n", std::string((const char *)back.getData2(), back.getSize()));
        }
        s->decRefCount();
        tls.decRefCount();
    }
    if (ran == 0)
        VM_SKIP(peer) << "neither microsocks nor tinyproxy could start";
}
