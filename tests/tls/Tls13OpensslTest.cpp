// TLS 1.3 client handshakes against openssl s_server -tls1_3 on loopback (and against
// gnutls-serv and NSS selfserv limited to TLS 1.3): each suite, the
// groups reached only through a HelloRetryRequest (and the cookie of NSS's), a second
// HelloRetryRequest sent by a rewriting relay, a Certificate
// spread over 512-byte records, a server that asks for a client certificate, the server's
// NewSessionTicket messages and its middlebox-compatibility ChangeCipherSpec, and KeyUpdate
// both ways in the middle of a transfer. The server chain ends at the test root, trusted alone.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "HandshakeTestUtil.h"
#include "RewritingRelay.h"
#include "TlsClientRun.h"
#include "TlsProtocolTestUtil.h"
#include "TlsTestUtil.h"
#include "tls/TlsCertValidator.h"
#include "tls/TlsSettings.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace tlstest;

namespace {

std::string pkiDir() { return dataDir() + "pki/"; }

// One s_server -tls1_3 process for one connection. rev: every line comes back reversed;
// otherwise the lines the test writes to input() go to the client (and "k" / "K" send a
// KeyUpdate). What the server prints goes to a file.
struct Server13 {
    Server13(const std::string &key, const std::string &args, bool rev = true)
    {
        port = freeLoopbackPort();
        start("exec openssl s_server -tls1_3 -naccept 1 -accept 127.0.0.1:" + std::to_string(port) + " -cert " +
              pkiDir() + key + ".pem -key " + pkiDir() + key + ".key -cert_chain " + pkiDir() + "inter.pem " +
              (rev ? "-rev " : "") + args);
    }
    // Another server: makeCommand gets the port and returns the shell command.
    explicit Server13(std::string (*makeCommand)(int port))
    {
        port = freeLoopbackPort();
        start(makeCommand(port));
    }
    void start(const std::string &command)
    {
        logPath = "/tmp/vm_tls13_" + std::to_string(getpid()) + "_" + std::to_string(port) + ".log";
        const std::string cmd = "{ " + command + "; } > " + logPath + " 2>&1";
        int in[2] = {-1, -1};
        if (pipe(in) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            dup2(in[0], 0);
            for (int fd = 3; fd < 1024; ++fd)
                close(fd);
            execl("/bin/sh", "sh", "-c", cmd.c_str(), (char *)nullptr);
            _exit(127);
        }
        close(in[0]);
        inputFd = in[1];
    }
    ~Server13()
    {
        if (inputFd >= 0)
            close(inputFd);
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        unlink(logPath.c_str());
    }
    bool input(const std::string &s)
    {
        size_t done = 0;
        while (done < s.size()) {
            ssize_t k = write(inputFd, s.data() + done, s.size() - done);
            if (k <= 0)
                return false;
            done += (size_t)k;
        }
        return true;
    }
    std::string output() const
    {
        std::ifstream f(logPath);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    int port = 0;
    pid_t pid = -1;
    int inputFd = -1;
    std::string logPath;
};

TEST(Tls13Openssl, EachSuiteWithRsaAndEcdsaCertificates)
{
    if (!hasOpenssl())
        VM_SKIP(package) << "openssl is not installed";
    const struct {
        const char *suite;
        const char *key;
        const char *host;
    } cases[] = {
        {"TLS_AES_128_GCM_SHA256", "rsa", "rsa.test"},
        {"TLS_AES_256_GCM_SHA384", "rsa", "rsa.test"},
        {"TLS_CHACHA20_POLY1305_SHA256", "rsa", "rsa.test"},
        {"TLS_AES_256_GCM_SHA384", "ecdsa", "ecdsa.test"},
        {"TLS_CHACHA20_POLY1305_SHA256", "ecdsa", "ecdsa.test"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.suite) + " " + c.key);
        Server13 server(c.key, std::string("-ciphersuites ") + c.suite);
        TestClient client(server.port);
        client.settings.p->m_requireSslCertVerify = true;   // the chain and the name are checked
        ASSERT_TRUE(client.handshake(c.host)) << client.log.text() << server.output();
        EXPECT_STREQ("TLS 1.3", client.p.getNegotiatedTlsVersionDescrip());
        EXPECT_STREQ(c.suite, client.p.m_suite.m_name);
        EXPECT_FALSE(client.p.m_helloRetrySeen);
        EXPECT_EQ(29u, client.p.m_tls13ShareGroup);
        // The server's tickets arrive before the reply and are dropped.
        ASSERT_TRUE(client.send("hello tls13\n")) << client.log.text();
        EXPECT_EQ("31slt olleh\n", client.receive(12)) << client.log.text();
        EXPECT_TRUE(client.p.sendCloseNotify(client.ep, 2000, client.sp, client.log));
    }
}

TEST(Tls13Openssl, GroupsReachedThroughHelloRetryRequest)
{
    if (!hasOpenssl())
        VM_SKIP(package) << "openssl is not installed";
    const struct {
        const char *args;
        unsigned group;
        bool cookie;
    } cases[] = {
        {"-groups P-256", 23, false},
        {"-groups P-384", 24, false},
        {"-groups P-521", 25, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args);
        Server13 server("rsa", c.args);
        TestClient client(server.port, true);
        ASSERT_TRUE(client.handshake("rsa.test")) << client.log.text() << server.output();
        EXPECT_TRUE(client.p.m_helloRetrySeen);
        EXPECT_EQ(c.group, client.p.m_tls13ShareGroup);
        EXPECT_EQ(c.cookie, client.p.m_hrrCookie.getSize() != 0);
        // The transcript starts with the synthetic message_hash of the first ClientHello.
        ASSERT_GT(client.p.m_transcript.getSize(), 4u);
        EXPECT_EQ(0xFE, client.p.m_transcript.getData2()[0]);
        EXPECT_EQ(32, client.p.m_transcript.getData2()[3]);
        ASSERT_TRUE(client.send("retry\n"));
        EXPECT_EQ("yrter\n", client.receive(6)) << client.log.text();
    }
}

// A relay in front of the server sends its HelloRetryRequest a second time in place of the
// ServerHello that answers our second ClientHello: refused at once with unexpected_message.
TEST(Tls13Openssl, SecondHelloRetryRequestFromTheRelayIsRefused)
{
    if (!hasOpenssl())
        VM_SKIP(package) << "openssl is not installed";
    Server13 server("rsa", "-groups P-256");
    RewritingRelay relay(server.port, RewritingRelay::kRepeatHelloRetry);
    TestClient client(relay.port);
    EXPECT_FALSE(client.handshake("rsa.test"));
    EXPECT_TRUE(relay.rewrote);
    EXPECT_TRUE(client.log.mentions("Received a second HelloRetryRequest.")) << client.log.text();
    EXPECT_EQ(10, client.p.m_lastAlertSent);
    for (int i = 0; i < 100 && relay.clientAlert < 0; ++i)
        usleep(10000);
    EXPECT_EQ(10, relay.clientAlert);
}

TEST(Tls13Openssl, CertificateSpreadOverSmallRecords)
{
    if (!hasOpenssl())
        VM_SKIP(package) << "openssl is not installed";
    Server13 server("rsa", "-max_send_frag 512");
    TestClient client(server.port, true);
    ASSERT_TRUE(client.handshake("rsa.test")) << client.log.text() << server.output();
    EXPECT_TRUE(client.log.mentions("Partial message")) << client.log.text();
    const std::string line(3000, 'a');
    ASSERT_TRUE(client.send(line + "\n"));
    EXPECT_EQ(line + "\n", client.receive(3001));
}

TEST(Tls13Openssl, MiddleboxChangeCipherSpecIsDropped)
{
    if (!hasOpenssl())
        VM_SKIP(package) << "openssl is not installed";
    Server13 server("ecdsa", "");
    TestClient client(server.port, true);
    ASSERT_TRUE(client.handshake("ecdsa.test")) << client.log.text();
    EXPECT_TRUE(client.log.has("I:Ignoring the middlebox-compatibility ChangeCipherSpec.")) << client.log.text();
    ASSERT_TRUE(client.send("x\n"));
    EXPECT_EQ("x\n", client.receive(2));
    // The server's tickets are kept for a later resumption.
    EXPECT_TRUE(client.log.has("I:Keeping the TLS 1.3 NewSessionTicket for resumption.")) << client.log.text();
}

TEST(Tls13Openssl, CertificateRequestIsAnsweredWithAnEmptyCertificate)
{
    if (!hasOpenssl())
        VM_SKIP(package) << "openssl is not installed";
    {
        // -verify asks for a certificate and goes on without one.
        Server13 server("rsa", "-verify 1");
        TestClient client(server.port);
        ASSERT_TRUE(client.handshake("rsa.test")) << client.log.text() << server.output();
        EXPECT_TRUE(client.log.has("I:Sending 0-length certificate (this is normal)."));
        ASSERT_TRUE(client.send("ab\n"));
        EXPECT_EQ("ba\n", client.receive(3));
    }
    {
        // -Verify requires one: our handshake ends, and the server's alert
        // (certificate_required) stops the first read.
        Server13 server("rsa", "-Verify 1");
        TestClient client(server.port);
        EXPECT_TRUE(client.handshake("rsa.test")) << client.log.text() << server.output();
        client.send("ab\n");
        EXPECT_EQ("", client.receive(3));
        EXPECT_EQ(116, client.p.m_lastAlertDescrip) << client.log.text();
    }
}

TEST(Tls13Openssl, KeyUpdateBothWaysInTheMiddleOfATransfer)
{
    if (!hasOpenssl())
        VM_SKIP(package) << "openssl is not installed";
    Server13 server("rsa", "", false);
    TestClient client(server.port, true);
    ASSERT_TRUE(client.handshake("rsa.test")) << client.log.text() << server.output();
    // Lines of known content, a third of 100 MB before, between and after the two KeyUpdates
    // (2 MB each under the sanitizers), read by the client on its own thread while the server
    // sends.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const int kLines = 32768;
#else
    const int kLines = 524288;
#endif
    std::string block;
    block.reserve((size_t)kLines * 64);
    for (int i = 0; i < kLines; ++i) {
        char line[65];
        snprintf(line, sizeof(line), "%063d\n", i);
        block += line;
    }
    std::string got;
    std::thread reader([&] { got = client.receive(3 * block.size()); });
    // s_server takes a command only when it starts one read of its input: pauses keep the
    // commands apart from the data.
    bool written = true;
    for (const std::string &s : {block, std::string("K\n"), block, std::string("k\n"), block}) {
        if (s.size() <= 2)
            usleep(300000);
        written = written && server.input(s);
        if (s.size() <= 2)
            usleep(300000);
    }
    reader.join();
    ASSERT_TRUE(written);
    EXPECT_TRUE(got == block + block + block) << got.size() << "\n" << client.log.text();
    EXPECT_TRUE(client.log.has("I:Received KeyUpdate (update requested).")) << client.log.text();
    EXPECT_TRUE(client.log.has("I:Received KeyUpdate.")) << client.log.text();
    // Our answer to "K" goes out before our next data, which the server then reads.
    EXPECT_TRUE(client.p.m_tls13KeyUpdateDue);
    ASSERT_TRUE(client.send("after the key updates\n"));
    EXPECT_FALSE(client.p.m_tls13KeyUpdateDue);
    bool seen = false;
    for (int i = 0; i < 100 && !seen; ++i) {
        seen = server.output().find("after the key updates") != std::string::npos;
        if (!seen)
            usleep(20000);
    }
    EXPECT_TRUE(seen) << server.output();
}

TEST(Tls13Openssl, VersionRangeAndOptionsDecideTheOffer)
{
    if (!hasOpenssl())
        VM_SKIP(package) << "openssl is not installed";
    // A server that speaks TLS 1.2 and 1.3: the default offer reaches 1.3, "TLS 1.2 or lower"
    // codes and "DisableTls13" do not.
    const struct {
        int protocol;
        const char *options;
        const char *version;
    } cases[] = {{0, "", "TLS 1.3"}, {33, "", "TLS 1.2"}, {0, "DisableTls13", "TLS 1.2"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.version);
        const int port = freeLoopbackPort();
        const std::string cmd = "exec openssl s_server -rev -naccept 1 -accept 127.0.0.1:" + std::to_string(port) +
                                " -cert " + pkiDir() + "rsa.pem -key " + pkiDir() + "rsa.key -cert_chain " +
                                pkiDir() + "inter.pem < /dev/null > /dev/null 2>&1";
        pid_t pid = fork();
        if (pid == 0) {
            for (int fd = 3; fd < 1024; ++fd)
                close(fd);
            execl("/bin/sh", "sh", "-c", cmd.c_str(), (char *)nullptr);
            _exit(127);
        }
        {
            TestClient client(port);
            client.settings.p->m_sslProtocol = c.protocol;
            client.log.m_uncommonOptions.append(c.options);
            EXPECT_TRUE(client.handshake("rsa.test")) << client.log.text();
            EXPECT_STREQ(c.version, client.p.getNegotiatedTlsVersionDescrip());
        }
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

} // namespace

namespace {

// A server certificate for another name fails under TLS 1.3 as under TLS 1.2.
TEST(Tls13Openssl, ServerCertificateIsChecked)
{
    if (!hasOpenssl())
        VM_SKIP(package) << "openssl is not installed";
    Server13 server("rsa", "");
    TestClient client(server.port);
    client.settings.p->m_requireSslCertVerify = true;
    EXPECT_FALSE(client.handshake("other.test"));
    EXPECT_NE(0u, client.sp.m_connectFailReason) << client.log.text();
}

} // namespace

namespace {

bool hasTool(const char *name) { return system((std::string("command -v ") + name + " > /dev/null 2>&1").c_str()) == 0; }

// gnutls-serv sends the chain of its certificate file.
std::string gnutlsCommand(int port)
{
    const std::string chain = "/tmp/vm_tls13_gnutls_" + std::to_string(getpid()) + ".pem";
    return "cat " + pkiDir() + "rsa.pem " + pkiDir() + "inter.pem > " + chain +
           " && exec gnutls-serv --priority NORMAL:-VERS-ALL:+VERS-TLS1.3 --echo -p " + std::to_string(port) +
           " --x509certfile " + chain + " --x509keyfile " + pkiDir() + "rsa.key";
}

// selfserv reads its key from an NSS database, made here from the test PKI.
std::string nssCommandWith(int port, const std::string &extra)
{
    const std::string db = "/tmp/vm_tls13_nss_" + std::to_string(getpid()) + "_" + std::to_string(port);
    return "rm -rf " + db + " && mkdir " + db + " && openssl pkcs12 -export -in " + pkiDir() + "rsa.pem -inkey " +
           pkiDir() + "rsa.key -certfile " + pkiDir() + "inter.pem -name srv -passout pass: -out " + db +
           "/srv.p12 && certutil -N -d sql:" + db + " --empty-password && pk12util -i " + db + "/srv.p12 -d sql:" +
           db + " -W '' && exec selfserv -d sql:" + db + " -n srv -p " + std::to_string(port) + " -V tls1.3:tls1.3" +
           extra;
}

std::string nssCommand(int port) { return nssCommandWith(port, ""); }

// P-256 only: our x25519 share draws a HelloRetryRequest, which NSS sends with a cookie that
// the second ClientHello must echo.
std::string nssP256Command(int port) { return nssCommandWith(port, " -I P256"); }

// Runs body in a child process inside a network namespace of its own (only its loopback up):
// these servers listen on every address and cannot be told to use loopback alone. Returns 77
// when no namespace can be made, else the child's verdict (0 good); what went wrong in msg.
int inPrivateNetns(bool (*body)(int caseIndex, std::string &msg), int caseIndex, std::string &msg)
{
    int fds[2];
    if (pipe(fds) != 0)
        return 77;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        if (unshare(CLONE_NEWNET) != 0 || system("ip link set lo up > /dev/null 2>&1") != 0)
            _exit(77);
        std::string m;
        const bool ok = body(caseIndex, m);
        if (write(fds[1], m.data(), m.size()) < 0)
            _exit(1);
        _exit(ok ? 0 : 1);
    }
    close(fds[1]);
    char buf[4096];
    ssize_t k;
    while ((k = read(fds[0], buf, sizeof(buf))) > 0)
        msg.append(buf, (size_t)k);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

const struct OtherServer {
    const char *tool;
    std::string (*command)(int);
    const char *request;
    const char *reply;
    unsigned retryGroup;   // the group a HelloRetryRequest asks for (with a cookie), 0 none
} kOtherServers[] = {
    {"gnutls-serv", gnutlsCommand, "echo this\n", "echo this\n", 0},
    {"selfserv", nssCommand, "GET / HTTP/1.0\r\n\r\n", "HTTP/1.0 200 OK", 0},
    {"selfserv", nssP256Command, "GET / HTTP/1.0\r\n\r\n", "HTTP/1.0 200 OK", 23},
};

bool otherServerCase(int i, std::string &msg)
{
    const OtherServer &c = kOtherServers[i];
    Server13 server(c.command);
    TestClient client(server.port);
    client.settings.p->m_requireSslCertVerify = true;
    bool ok = client.handshake("rsa.test") && std::string(client.p.getNegotiatedTlsVersionDescrip()) == "TLS 1.3" &&
              client.send(c.request);
    const std::string want = c.reply;
    ok = ok && client.receive(want.size()).substr(0, want.size()) == want;
    ok = ok && client.p.m_helloRetrySeen == (c.retryGroup != 0);
    if (c.retryGroup)
        ok = ok && client.p.m_tls13ShareGroup == c.retryGroup && client.p.m_hrrCookie.getSize() != 0;
    if (!ok)
        msg = "retry " + std::to_string(client.p.m_helloRetrySeen) + ", group " +
              std::to_string(client.p.m_tls13ShareGroup) + ", cookie bytes " +
              std::to_string(client.p.m_hrrCookie.getSize()) + "\n" + client.log.text() + server.output();
    const std::string tag = std::to_string(getpid());
    system(("rm -rf /tmp/vm_tls13_nss_" + tag + "_" + std::to_string(server.port) + " /tmp/vm_tls13_gnutls_" + tag +
            ".pem")
               .c_str());
    return ok;
}

TEST(Tls13OtherServers, GnutlsAndNss)
{
    for (int i = 0; i < (int)(sizeof(kOtherServers) / sizeof(kOtherServers[0])); ++i) {
        const OtherServer &c = kOtherServers[i];
        SCOPED_TRACE(c.tool);
        if (!hasTool(c.tool) || !hasOpenssl()) {
            vmtest::leaveOut(vmtest::SkipKind::package, c.tool, std::string(c.tool) + " or openssl is not installed");
            continue;
        }
        std::string msg;
        const int rc = inPrivateNetns(otherServerCase, i, msg);
        if (rc == 77) {
            vmtest::leaveOut(vmtest::SkipKind::machine, c.tool, "no private network namespace");
            continue;
        }
        EXPECT_EQ(0, rc) << msg;
    }
}

} // namespace
