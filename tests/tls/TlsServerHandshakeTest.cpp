// The server handshake against real clients on loopback: openssl s_client for each version
// and certificate type, gnutls-cli, botan, the suite chosen for a table of client offers, client
// certificates (accepted, same name from another CA, none), renegotiation started by the
// server (with and without RFC 5746) and the client's renegotiations refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TlsClientRun.h"
#include "TlsServerTestUtil.h"
#include "common/PeerAbilities.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace tlstest;

namespace {

const char *const kAcceptableCa = "CN=Velmora Server Test CA, O=Velmora Tests";

bool havePki() { return toolExists("openssl") && !serverPki().empty(); }

// Runs one client command against a server with cfg: sends a line, waits for it to come back,
// then ends the client.
struct Exchange {
    ServerResult server;
    std::string clientOut;
    bool echoed = false;
};

Exchange exchangeWith(const ServerConfig &cfg, const std::string &cmdPrefix, const std::string &cmdSuffix,
                      const std::string &line = "hello velmora\n")
{
    Exchange e;
    TestServer server(cfg);
    {
        ToolClient client(cmdPrefix + std::to_string(server.port) + cmdSuffix);
        client.send(line);
        e.echoed = client.waitFor(line.substr(0, line.size() - 1) + "\n");
        client.finish();
        e.clientOut = client.output;
    }
    e.server = server.join();
    return e;
}

// The same, tried again (twice at most) when the client never reached the server: a tool that
// starts slowly on a loaded machine is not what these cases test.
Exchange exchangeReached(const ServerConfig &cfg, const std::string &cmdPrefix, const std::string &cmdSuffix)
{
    Exchange e = exchangeWith(cfg, cmdPrefix, cmdSuffix);
    for (int attempt = 0; attempt < 2 && !e.server.accepted; ++attempt)
        e = exchangeWith(cfg, cmdPrefix, cmdSuffix);
    return e;
}

Exchange sClientExchange(const ServerConfig &cfg, const std::string &args)
{
    const std::string full = sClient(0, args);
    // sClient() builds "... -connect 127.0.0.1:0 ..."; split at the port.
    const std::string marker = "127.0.0.1:0";
    const size_t at = full.find(marker);
    return exchangeWith(cfg, full.substr(0, at + marker.size() - 1), full.substr(at + marker.size()));
}

} // namespace

TEST(TlsServerHandshake, OpensslClientsForEachVersionAndCertificate)
{
    if (!havePki())
        VM_SKIP(package) << "openssl is not installed";
    struct Case {
        const char *cert;
        const char *args;
        const char *version;
    };
    const Case cases[] = {
        {"server_rsa", "-tls1_2", "TLS 1.2"},
        {"server_rsa", "-tls1_1 -cipher DEFAULT@SECLEVEL=0", "TLS 1.1"},
        {"server_rsa", "-tls1 -cipher DEFAULT@SECLEVEL=0", "TLS 1.0"},
        {"server_rsa", "", "TLS 1.2"},   // a TLS 1.3 client gets TLS 1.2
        {"server_ec", "-tls1_2", "TLS 1.2"},
        {"server_ec", "-tls1_1 -cipher DEFAULT@SECLEVEL=0", "TLS 1.1"},
        {"server_ec", "-tls1 -cipher DEFAULT@SECLEVEL=0", "TLS 1.0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.cert) + " " + c.args);
        ServerConfig cfg;
        cfg.cert = c.cert;
        cfg.sslProtocol = protocolFor(c.args);
        Exchange e = sClientExchange(cfg, c.args);
        EXPECT_TRUE(e.server.ok) << e.server.log << e.clientOut;
        EXPECT_TRUE(e.echoed) << e.clientOut;
        EXPECT_EQ(c.version, e.server.version);
        EXPECT_EQ("hello velmora\n", e.server.echoed);
        EXPECT_NE(std::string::npos, e.clientOut.find("Verify return code: 0 (ok)")) << e.clientOut;
    }
}

// By default the server speaks TLS 1.2 only: a TLS 1.0 or 1.1 client gets protocol_version,
// and so does a client that speaks TLS 1.3 alone (which the server does not serve).
TEST(TlsServerHandshake, OldVersionsRefusedByDefaultWithProtocolVersion)
{
    if (!havePki())
        VM_SKIP(package) << "openssl is not installed";
    for (const char *args : {"-tls1 -cipher DEFAULT@SECLEVEL=0", "-tls1_1 -cipher DEFAULT@SECLEVEL=0", "-tls1_3"}) {
        SCOPED_TRACE(args);
        ServerConfig cfg;
        Exchange e = sClientExchange(cfg, args);
        EXPECT_FALSE(e.server.ok);
        EXPECT_FALSE(e.echoed);
        EXPECT_NE(std::string::npos, e.clientOut.find("alert protocol version")) << e.clientOut;
    }
}

TEST(TlsServerHandshake, GnutlsClient)
{
    if (!havePki())
        VM_SKIP(package) << "openssl is not installed";
    if (!toolExists("gnutls-cli"))
        VM_SKIP(package) << "gnutls-cli is not installed";
    for (const char *cert : {"server_rsa", "server_ec"}) {
        for (const char *prio : {"NORMAL", "NORMAL:-VERS-ALL:+VERS-TLS1.1", "NORMAL:-VERS-ALL:+VERS-TLS1.0"}) {
            SCOPED_TRACE(std::string(cert) + " " + prio);
            ServerConfig cfg;
            cfg.cert = cert;
            if (std::string(prio).find("VERS-TLS1.2") == std::string::npos && std::string(prio) != "NORMAL")
                cfg.sslProtocol = 331;
            Exchange e = exchangeWith(cfg, "gnutls-cli --x509cafile " + serverPki() + "ca.pem --priority " + prio +
                                               " -p ",
                                      " localhost");
            EXPECT_TRUE(e.server.ok) << e.server.log << e.clientOut;
            EXPECT_TRUE(e.echoed) << e.clientOut;
            EXPECT_EQ("hello velmora\n", e.server.echoed);
        }
    }
}

// Finite-field DHE suites against NSS's client, which keeps them when the installed openssl
// (the client of the suite table below) has none. The server offers its defaults; the
// client offers the one suite (NSS cipher numbers) and overrides the certificate check.
TEST(TlsServerHandshake, DheSuitesWithNssClient)
{
    if (!havePki())
        VM_SKIP(package) << "openssl is not installed";
    if (!toolExists("tstclnt"))
        VM_SKIP(package) << "NSS tstclnt is not installed";
    const struct {
        const char *nssCipher;
        const char *suite;
    } cases[] = {
        {":009E", "TLS_DHE_RSA_WITH_AES_128_GCM_SHA256"},
        {":0039", "TLS_DHE_RSA_WITH_AES_256_CBC_SHA"},
        {":006B", "TLS_DHE_RSA_WITH_AES_256_CBC_SHA256"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.suite);
        ServerConfig cfg;
        cfg.cert = "server_rsa";
        Exchange e = exchangeReached(cfg, "tstclnt -D -o -V tls1.2:tls1.2 -h 127.0.0.1 -c " + std::string(c.nssCipher) +
                                              " -p ",
                                     "");
        // A client that never connects (its NSS refuses the suite before it tries) cannot
        // run the case; one that connects must get the suite.
        if (!e.server.accepted) {
            testcommon::notePeerCannot(std::string("DHE with tstclnt, ") + c.suite, "tstclnt never connected: " +
                                                                                      e.clientOut);
            continue;
        }
        EXPECT_TRUE(e.server.ok) << e.server.log << e.clientOut;
        EXPECT_TRUE(e.echoed) << e.clientOut;
        EXPECT_EQ(c.suite, e.server.suite);
    }
}

TEST(TlsServerHandshake, BotanClient)
{
    if (!havePki())
        VM_SKIP(package) << "openssl is not installed";
    if (!toolExists("botan") || !toolExists("stdbuf"))
        VM_SKIP(package) << "botan is not installed";
    // Botan's command-line client (TLS 1.2, its default policy) with the test root as its only
    // trust anchor; its output is line-buffered so that the echo shows while it runs.
    for (const char *cert : {"server_rsa", "server_ec"}) {
        SCOPED_TRACE(cert);
        ServerConfig cfg;
        cfg.cert = cert;
        Exchange e = exchangeWith(cfg, "stdbuf -oL botan tls_client localhost --skip-system-cert-store --trusted-cas=" +
                                           serverPki() + "ca.pem --port=",
                                  "");
        EXPECT_TRUE(e.server.ok) << e.server.log << e.clientOut;
        EXPECT_TRUE(e.echoed) << e.clientOut;
        EXPECT_NE(std::string::npos, e.clientOut.find("Certificate validation status: Verified")) << e.clientOut;
        EXPECT_EQ("hello velmora\n", e.server.echoed);
    }
}

TEST(TlsServerHandshake, SuiteChoiceForClientOffers)
{
    if (!havePki())
        VM_SKIP(package) << "openssl is not installed";
    struct Case {
        const char *cert;
        const char *serverCiphers;
        const char *clientArgs;
        const char *suite;   // null: the handshake fails
    };
    const Case cases[] = {
        {"server_rsa", "", "-tls1_2 -cipher ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES256-GCM-SHA384",
         "TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384"},
        {"server_rsa", "", "-tls1_2 -cipher DHE-RSA-AES128-GCM-SHA256", "TLS_DHE_RSA_WITH_AES_128_GCM_SHA256"},
        {"server_rsa", "", "-tls1_2 -cipher AES256-SHA256", "TLS_RSA_WITH_AES_256_CBC_SHA256"},
        {"server_rsa", "", "-tls1_2 -cipher ECDHE-RSA-CHACHA20-POLY1305:AES128-SHA",
         "TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256"},
        {"server_rsa", "", "-tls1_1 -cipher ALL@SECLEVEL=0", "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA"},
        // The server's preference, whatever the client's order: forward-secret AEAD first,
        // then forward-secret CBC, static RSA last.
        {"server_rsa", "", "-tls1_2 -cipher ECDHE-RSA-AES128-SHA:AES128-SHA:ECDHE-RSA-AES128-GCM-SHA256",
         "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256"},
        {"server_rsa", "", "-tls1_2 -cipher AES128-GCM-SHA256:ECDHE-RSA-AES256-SHA384",
         "TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA384"},
        {"server_rsa", "", "-tls1_2 -cipher ECDHE-ECDSA-AES128-GCM-SHA256", nullptr},
        {"server_rsa", "aes128",
         "-tls1_2 -cipher ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-AES128-GCM-SHA256:AES128-GCM-SHA256",
         "TLS_RSA_WITH_AES_128_GCM_SHA256"},
        {"server_rsa", "TLS_DHE_RSA_WITH_AES_256_CBC_SHA,aes", "-tls1_2", "TLS_DHE_RSA_WITH_AES_256_CBC_SHA"},
        {"server_ec", "", "-tls1_2 -cipher AES128-SHA:ECDHE-ECDSA-AES256-SHA", "TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA"},
        {"server_ec", "", "-tls1_2 -cipher ECDHE-ECDSA-CHACHA20-POLY1305",
         "TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256"},
        {"server_ec", "", "-tls1_2", "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256"},
        {"server_ec", "", "-tls1_2 -cipher AES128-SHA:ECDHE-RSA-AES128-SHA", nullptr},
        {"server_ec", "aes256", "-tls1 -cipher ALL@SECLEVEL=0", "TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.cert) + " [" + c.serverCiphers + "] " + c.clientArgs);
        // The client must be able to offer the suite expected.
        if (testcommon::opensslLacksCipherIn(c.clientArgs) ||
            (c.suite && std::string(c.suite).find("_DHE_") != std::string::npos && !testcommon::opensslHasDhe())) {
            testcommon::notePeerCannot(std::string(c.cert) + " [" + c.serverCiphers + "] " + c.clientArgs,
                                       "the installed openssl has no such suite");
            continue;
        }
        ServerConfig cfg;
        cfg.cert = c.cert;
        cfg.ciphers = c.serverCiphers;
        cfg.sslProtocol = protocolFor(c.clientArgs);
        Exchange e = sClientExchange(cfg, c.clientArgs);
        if (c.suite) {
            EXPECT_TRUE(e.server.ok) << e.server.log << e.clientOut;
            EXPECT_TRUE(e.echoed) << e.clientOut;
            EXPECT_EQ(c.suite, e.server.suite);
        } else {
            EXPECT_FALSE(e.server.ok);
            EXPECT_EQ(118u, e.server.reason) << e.server.log;
            EXPECT_NE(std::string::npos, e.server.log.find("Unable to select suitable cipher suite."));
        }
    }
}

TEST(TlsServerHandshake, ClientCertificates)
{
    if (!havePki())
        VM_SKIP(package) << "openssl is not installed";
    const std::string d = serverPki();
    struct Case {
        const char *args;
        bool accepted;
        const char *cn;
        const char *logText;
    };
    const Case cases[] = {
        {"-tls1_2 -cert CLIENT.pem -key CLIENT.key", true, "testclient", nullptr},
        {"-tls1_1 -cipher DEFAULT@SECLEVEL=0 -cert CLIENT.pem -key CLIENT.key", true, "testclient", nullptr},
        {"-tls1_2 -cert CLIENT_ec.pem -key CLIENT_ec.key", true, "testclient-ec", nullptr},
        {"-tls1 -cipher DEFAULT@SECLEVEL=0 -cert CLIENT_ec.pem -key CLIENT_ec.key", true, "testclient-ec", nullptr},
        // The same subject name from a CA the server does not trust.
        {"-tls1_2 -cert CLIENT_other.pem -key CLIENT_other.key", false, nullptr, "Client certificate not verified."},
        {"-tls1_2", false, nullptr, "The server requires a valid client certificate, but the client provided none."},
    };
    for (const Case &c : cases) {
        std::string args = c.args;
        for (size_t at; (at = args.find("CLIENT")) != std::string::npos;)
            args.replace(at, 6, d + "client");
        SCOPED_TRACE(args);
        ServerConfig cfg;
        cfg.acceptableCa = kAcceptableCa;
        cfg.sslProtocol = protocolFor(args);
        Exchange e = sClientExchange(cfg, args);
        EXPECT_EQ(c.accepted, e.server.ok) << e.server.log << e.clientOut;
        if (c.accepted) {
            EXPECT_TRUE(e.echoed) << e.clientOut;
            EXPECT_GE(e.server.numClientCerts, 1);
            EXPECT_EQ(c.cn, e.server.clientCn);
        } else {
            EXPECT_EQ(121u, e.server.reason) << e.server.log;
            EXPECT_NE(std::string::npos, e.server.log.find(c.logText)) << e.server.log;
        }
    }
    // The request names the acceptable CA.
    ServerConfig cfg;
    cfg.acceptableCa = kAcceptableCa;
    Exchange e = sClientExchange(cfg, "-tls1_2 -cert " + d + "client.pem -key " + d + "client.key");
    EXPECT_NE(std::string::npos, e.clientOut.find("Acceptable client certificate CA names")) << e.clientOut;
    EXPECT_NE(std::string::npos, e.clientOut.find("Velmora Server Test CA")) << e.clientOut;
}

// The server refuses every renegotiation its client starts: the ClientHello is answered with
// the warning no_renegotiation and the connection stays open with its keys. s_client takes the
// refusal as the end of the connection (it answers with handshake_failure), so the server's
// side is what is looked at here.
TEST(TlsServerHandshake, ClientStartedRenegotiationIsRefused)
{
    if (!havePki())
        VM_SKIP(package) << "openssl is not installed";
    for (const char *args : {"-tls1_2", "-tls1_1 -cipher DEFAULT@SECLEVEL=0", "-tls1_2 -legacy_renegotiation"}) {
        SCOPED_TRACE(args);
        ServerConfig cfg;
        cfg.sslProtocol = protocolFor(args);
        TestServer server(cfg);
        ToolClient client(sClient(server.port, args));
        client.send("first\n");
        EXPECT_TRUE(client.waitFor("first\n")) << client.output;
        client.send("R\n");
        EXPECT_TRUE(client.waitFor("RENEGOTIATING")) << client.output;
        EXPECT_TRUE(client.waitFor("no renegotiation")) << client.output;
        client.finish();
        const ServerResult &r = server.join();
        EXPECT_TRUE(r.ok) << r.log;
        EXPECT_EQ(0, r.clientRenegotiations) << r.log;
        EXPECT_EQ("first\n", r.echoed) << r.log;
        EXPECT_NE(std::string::npos, r.log.find("Declining renegotiation: the server does not renegotiate at the "
                                                "client's request."))
            << r.log;
        EXPECT_EQ(0, r.retiredParams);
    }
}

// A client that keeps asking (the denial of service of CVE-2011-1473): 300 renegotiations on
// one connection are each refused at once, no key set is kept for them, and the connection
// still carries data both ways.
TEST(TlsServerHandshake, RepeatedClientRenegotiationsRefusedConnectionGoesOn)
{
    if (!havePki())
        VM_SKIP(package) << "openssl is not installed";
    ServerConfig cfg;
    TestServer server(cfg);
    {
        TestClient client(server.port, false, serverPki() + "ca.pem");
        ASSERT_TRUE(client.connected);
        ASSERT_TRUE(client.handshake("localhost")) << client.log.text();
        ASSERT_TRUE(client.p.m_secureRenegotiation);
        int declined = 0;
        for (int i = 0; i < 300; ++i) {
            client.log.lines.clear();
            if (!client.p.clientHandshake(true, "*", client.ep, *client.settings.p, 5000, client.sp, client.log) &&
                client.log.mentions("The server declined the renegotiation."))
                ++declined;
        }
        EXPECT_EQ(300, declined) << client.log.text();
        ASSERT_TRUE(client.send("still here\n")) << client.log.text();
        EXPECT_EQ("still here\n", client.receive(11)) << client.log.text();
        EXPECT_EQ(0, client.p.numRetiredParams());
    }
    const ServerResult &r = server.join();
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(0, r.clientRenegotiations);
    EXPECT_EQ("still here\n", r.echoed);
    EXPECT_EQ(0, r.retiredParams);
}

TEST(TlsServerHandshake, ServerStartedRenegotiation)
{
    if (!havePki())
        VM_SKIP(package) << "openssl is not installed";
    ServerConfig cfg;
    cfg.serverRenegotiates = true;
    cfg.acceptableCa = kAcceptableCa;
    TestServer server(cfg);
    const std::string d = serverPki();
    ToolClient client(sClient(server.port, "-tls1_2 -cert " + d + "client.pem -key " + d + "client.key"));
    client.send("first\n");
    EXPECT_TRUE(client.waitFor("first\n")) << client.output;
    client.send("second\n");
    EXPECT_TRUE(client.waitFor("second\n")) << client.output;
    client.finish();
    const ServerResult &r = server.join();
    EXPECT_TRUE(r.ok) << r.log;
    EXPECT_EQ(1, r.serverRenegotiations) << r.log;
    EXPECT_EQ("first\nsecond\n", r.echoed) << r.log;
    EXPECT_GE(r.numClientCerts, 1);
    // The key sets the renegotiation replaced are gone.
    EXPECT_EQ(0, r.retiredParams);
}

TEST(TlsServerHandshake, NoRenegotiationWithoutRfc5746)
{
    if (!havePki())
        VM_SKIP(package) << "openssl is not installed";
    if (!toolExists("gnutls-cli"))
        VM_SKIP(package) << "gnutls-cli is not installed";
    // The client connects but its rehandshake is declined with no_renegotiation.
    ServerConfig cfg;
    Exchange e = exchangeReached(cfg,
                              "gnutls-cli --x509cafile " + serverPki() +
                                  "ca.pem --rehandshake --priority NORMAL:-VERS-ALL:+VERS-TLS1.2:%DISABLE_SAFE_RENEGOTIATION"
                                  " -p ",
                              " localhost");
    EXPECT_TRUE(e.server.ok) << e.server.log;
    EXPECT_FALSE(e.server.secureRenegotiation);
    EXPECT_NE(std::string::npos, e.server.log.find("Declining renegotiation")) << e.server.log << e.clientOut;

    // Nor does the server start one with such a client.
    ServerConfig cfg2;
    cfg2.serverRenegotiates = true;
    Exchange e2 = exchangeReached(cfg2,
                               "gnutls-cli --x509cafile " + serverPki() +
                                   "ca.pem --priority NORMAL:-VERS-ALL:+VERS-TLS1.2:%DISABLE_SAFE_RENEGOTIATION -p ",
                               " localhost");
    EXPECT_TRUE(e2.server.ok) << e2.server.log;
    EXPECT_TRUE(e2.echoed) << e2.clientOut;
    EXPECT_EQ(0, e2.server.serverRenegotiations);
    EXPECT_NE(std::string::npos, e2.server.log.find("does not support secure renegotiation")) << e2.server.log;
}

TEST(TlsServerHandshake, NssClient)
{
    if (!havePki())
        VM_SKIP(package) << "openssl is not installed";
    if (!toolExists("tstclnt"))
        VM_SKIP(package) << "NSS tstclnt is not installed";
    struct Case {
        const char *cert;
        const char *args;
        const char *version;   // null: refused
        int sslProtocol;
    };
    const Case cases[] = {
        {"server_rsa", "-V ssl3:ssl3", "SSL 3.0", 30},   // only when the setting names it
        {"server_rsa", "-V ssl3:ssl3", nullptr, 0},
        {"server_rsa", "-V ssl3:tls1.2", "TLS 1.2", 0},
        {"server_rsa", "-V tls1.0:tls1.0 -G", "TLS 1.0", 331},   // with the extended master secret
        {"server_rsa", "-V tls1.1:tls1.1", "TLS 1.1", 331},
        {"server_rsa", "-V tls1.1:tls1.1", nullptr, 0},   // TLS 1.0 and 1.1 only when named
        {"server_rsa", "-V tls1.2:tls1.2 -G", "TLS 1.2", 0},
        {"server_ec", "-V tls1.2:tls1.2 -G", "TLS 1.2", 0},
    };
    const std::string request = serverPki() + "request.txt";
    FILE *f = fopen(request.c_str(), "w");
    ASSERT_NE(nullptr, f);
    fputs("hello velmora\n", f);
    fclose(f);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.cert) + " " + c.args);
        ServerConfig cfg;
        cfg.cert = c.cert;
        cfg.closeAfterEcho = true;
        cfg.sslProtocol = c.sslProtocol;
        // tstclnt reads the line from a file (at the end of its standard input it spins until the
        // server closes).
        Exchange e = exchangeWith(cfg, "tstclnt -D -o -h 127.0.0.1 -A " + request + " " + c.args + " -p ", "");
        if (!c.version) {
            EXPECT_FALSE(e.server.ok);
            EXPECT_EQ(117u, e.server.reason) << e.server.log;
            continue;
        }
        EXPECT_TRUE(e.server.ok) << e.server.log << e.clientOut;
        EXPECT_TRUE(e.echoed) << e.clientOut;
        EXPECT_EQ(c.version, e.server.version);
        EXPECT_EQ("hello velmora\n", e.server.echoed) << e.server.log;
    }
}
