// TLS scanners against the server's default configuration (an RSA certificate, no cipher or
// protocol setting, a session cache): sslscan and testssl.sh (protocols, each cipher, the
// known vulnerabilities) find no SSL 3.0, no RC4, no single DES, no ROBOT and no insecure
// renegotiation. Both are skipped when not installed; each run is bounded. testssl.sh also
// reports client-started renegotiation as a possible denial of service: the server allows it
// under RFC 5746 on purpose, so that finding is not checked.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../common/TestTools.h"
#include "TlsServerTestUtil.h"
#include "tls/TlsServerSessions.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace tlstest;

namespace {

// Serves every connection on its own thread until stopped: the handshake, then an echo of the
// first data that arrives and the close (the scanners' HTTP request reads until the close).
class ScanServer {
public:
    ScanServer() : m_sessions(TlsServerSessions::createNewObject()), m_chain(pkiChain("server_rsa"))
    {
        m_sessions->incRefCount();
        m_listen = m_chain ? listenLoopback(64, port) : -1;
        if (m_listen < 0)
            return;
        m_thread = std::thread([this] { acceptLoop(); });
    }
    ~ScanServer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (std::thread &t : m_connections)
            t.join();
        if (m_listen >= 0)
            close(m_listen);
        if (m_chain)
            m_chain->decRefCount();
        m_sessions->decRefCount();
    }
    int port = 0;
    std::atomic<int> handshakes{0};

private:
    void acceptLoop()
    {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            if (poll(&p, 1, 100) != 1)
                continue;
            const int fd = accept(m_listen, nullptr, nullptr);
            if (fd >= 0)
                m_connections.emplace_back([this, fd] { serve(fd); });
        }
    }
    void serve(int fd)
    {
        VelmoraSocket *sock = new VelmoraSocket(fd, AF_INET);
        sock->setNonBlocking();
        TlsEndpoint ep(sock);
        TlsProtocol proto;
        proto.setServerSessions(m_sessions);
        Owned<_clsTls> settings;
        SocketParams sp(nullptr);
        LogNull log;
        if (!proto.serverHandshake(false, false, *settings.p, ep, 5000, sp, m_chain, log))
            return;
        ++handshakes;
        for (int i = 0; i < 20 && !m_stop; ++i) {
            DataBuffer in;
            bool reneg = false;
            if (!proto.receiveApplicationData(ep, in, 3000, true, reneg, sp, log))
                break;
            if (reneg)
                continue;
            if (in.getSize() == 0) {
                if (proto.m_closeNotifyReceived)
                    break;
                continue;
            }
            proto.sendApplicationData(in.getData2(), in.getSize(), ep, 3000, sp, log);
            break;
        }
        proto.sendCloseNotify(ep, 300, sp, log);
    }

    TlsServerSessions *m_sessions;
    velmora::SharedCertChain *m_chain;
    int m_listen = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::vector<std::thread> m_connections;
};

bool contains(const std::string &text, const std::string &what) { return text.find(what) != std::string::npos; }

// The lines of text that contain what.
std::string linesWith(const std::string &text, const std::string &what)
{
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        if (contains(line, what))
            out += line + "\n";
        start = end + 1;
    }
    return out;
}

} // namespace

TEST(TlsServerScan, SslscanFindsNoLegacyProtocolCipherOrRenegotiation)
{
    if (!toolExists("sslscan") || !toolExists("openssl") || serverPki().empty())
        VM_SKIP(package) << "sslscan is not installed";
    ScanServer server;
    ASSERT_GT(server.port, 0);
    // sslscan's own cipher probe reads records until its socket timeout when the server's
    // whole flight comes in one record (as it does here), so the timeout is kept short.
    std::string out;
    const int rc = testcommon::runTool("sslscan --no-colour --timeout=1 127.0.0.1:" + std::to_string(server.port) +
                                           " 2>&1",
                                       nullptr, out, 240);
    ASSERT_EQ(0, rc) << out;
    EXPECT_TRUE(contains(out, "TLSv1.2   enabled")) << out;
    EXPECT_TRUE(contains(out, "SSLv3     disabled")) << out;
    // The default serves TLS 1.2 only (RFC 8996); sslscan probes renegotiation with its own
    // version choice, so that it finds none is as good as secure renegotiation.
    EXPECT_TRUE(contains(out, "TLSv1.0   disabled")) << out;
    EXPECT_TRUE(contains(out, "TLSv1.1   disabled")) << out;
    EXPECT_TRUE(contains(out, "Secure session renegotiation supported") ||
                contains(out, "Session renegotiation not supported"))
        << out;
    EXPECT_FALSE(contains(out, "Insecure session renegotiation")) << out;
    const std::string accepted = linesWith(out, "Accepted") + linesWith(out, "Preferred");
    EXPECT_FALSE(accepted.empty()) << out;
    EXPECT_EQ("", linesWith(accepted, "RC4")) << out;
    EXPECT_EQ("", linesWith(accepted, "DES-CBC")) << out;   // single DES and 3DES (DES-CBC3)
    EXPECT_EQ("", linesWith(accepted, "SSLv3")) << out;
    EXPECT_GT(server.handshakes.load(), 0);
}

TEST(TlsServerScan, TestsslFindsNoLegacyProtocolCipherRobotOrRenegotiation)
{
    const char *tool = toolExists("testssl") ? "testssl" : toolExists("testssl.sh") ? "testssl.sh" : nullptr;
    if (!tool || !toolExists("openssl") || serverPki().empty())
        VM_SKIP(package) << "testssl.sh is not installed";
    ScanServer server;
    ASSERT_GT(server.port, 0);
    const std::string csv = serverPki() + "testssl" + std::to_string((long)getpid()) + ".csv";
    remove(csv.c_str());
    std::string out;
    testcommon::runTool(std::string(tool) + " --quiet --color 0 --warnings off --sneaky -p -E -U --fast --csvfile " +
                            csv + " 127.0.0.1:" + std::to_string(server.port) + " 2>&1",
                        nullptr, out, 600);
    std::string table = readText(csv);
    remove(csv.c_str());
    // With --fast every cipher check goes through the local openssl, which has no RC4: the RC4
    // check runs once more on testssl's own sockets.
    testcommon::runTool(std::string(tool) + " --quiet --color 0 --warnings off --sneaky -4 --csvfile " + csv +
                            " 127.0.0.1:" + std::to_string(server.port) + " 2>&1",
                        nullptr, out, 300);
    table += readText(csv);
    remove(csv.c_str());
    ASSERT_FALSE(table.empty()) << out;
    // One CSV line per finding: "id","host","port","severity","finding","cve","cwe".
    EXPECT_TRUE(contains(table, "\"SSLv3\",") && contains(linesWith(table, "\"SSLv3\","), "not offered")) << table;
    EXPECT_TRUE(contains(linesWith(table, "\"TLS1_2\","), "offered")) << table;
    EXPECT_TRUE(contains(linesWith(table, "\"RC4\","), "not vulnerable")) << linesWith(table, "\"RC4\",");
    EXPECT_TRUE(contains(linesWith(table, "\"ROBOT\","), "not vulnerable")) << linesWith(table, "\"ROBOT\",");
    EXPECT_TRUE(contains(linesWith(table, "\"secure_renego\","), "supported"))
        << linesWith(table, "\"secure_renego\",");
    EXPECT_FALSE(contains(linesWith(table, "\"secure_renego\","), "VULNERABLE"));
    // The ciphers found (the -E lines) hold no RC4 and no single DES.
    const std::string ciphers = linesWith(table, "\"cipher");
    EXPECT_FALSE(ciphers.empty()) << table;
    EXPECT_EQ("", linesWith(ciphers, "RC4"));
    EXPECT_EQ("", linesWith(ciphers, "DES-CBC-"));
    EXPECT_GT(server.handshakes.load(), 0);
}
