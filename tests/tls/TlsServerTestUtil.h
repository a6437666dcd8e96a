// Helpers of the TLS server tests: the test PKI made at run time (make_server_pki.sh), server
// and client chains with their keys, one server connection run on a thread over a loopback
// listening socket (handshake, then an echo of every line, optionally a renegotiation the
// server starts), and a command-line client (openssl s_client, gnutls-cli) with its standard
// input and output on pipes.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "HandshakeCapture.h"
#include "HandshakeTestUtil.h"
#include "TlsProtocolTestUtil.h"
#include "TlsServerChain.h"
#include "TlsTestUtil.h"
#include "foundation/XString.h"
#include "net/SocketParams.h"
#include "net/VelmoraSocket.h"
#include "pki/Certificate.h"
#include "pki/ClsCertChain.h"
#include "pki/VelmoraX509.h"
#include "tls/TlsCertValidator.h"
#include "tls/TlsEndpoint.h"
#include "tls/TlsProtocol.h"
#include "tls/TlsServerSessions.h"
#include "tls/TlsSettings.h"

namespace tlstest {

inline bool toolExists(const char *name)
{
    std::string cmd = std::string("command -v ") + name + " > /dev/null 2>&1";
    return system(cmd.c_str()) == 0;
}

inline std::string readText(const std::string &path)
{
    Bytes b = readFile(path);
    return std::string(b.begin(), b.end());
}

// The certificates of the server tests, made once per test program in a temporary directory.
inline const std::string &serverPki()
{
    static std::string dir;
    if (dir.empty()) {
        char tmpl[] = "/tmp/vmtlssrvXXXXXX";
        if (!mkdtemp(tmpl))
            return dir;
        const std::string d = tmpl;
        const std::string cmd =
            "sh " + std::string(VELMORA_TEST_DATA_DIR) + "/make_server_pki.sh " + d + " > /dev/null 2>&1";
        if (system(cmd.c_str()) == 0)
            dir = d + "/";
    }
    return dir;
}

// A chain of the PKI's certificate name (with the key of name.key), then the CA certificate
// when withCa is set.
inline velmora::SharedCertChain *pkiChain(const std::string &name, bool withCa = false,
                                          const std::string &ca = "ca")
{
    const std::string d = serverPki();
    std::vector<std::string> more;
    if (withCa)
        more.push_back(readText(d + ca + ".pem"));
    return vmfuzz::chainFromPem(readText(d + name + ".pem"), readText(d + name + ".key"), more);
}

inline velmora::DataBuffer pkiDer(const std::string &name) { return pemFileDer(serverPki() + name + ".pem"); }

// A listening socket on 127.0.0.1 (an ephemeral port, set in port), or -1.
inline int listenLoopback(int backlog, int &port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    if (fd < 0 || bind(fd, (sockaddr *)&a, sizeof(a)) != 0 || listen(fd, backlog) != 0 ||
        getsockname(fd, (sockaddr *)&a, &len) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    port = ntohs(a.sin_port);
    return fd;
}

// What the server is given.
struct ServerConfig {
    std::string cert = "server_rsa";    // PKI name of the server certificate
    std::string ciphers;                // SslAllowedCiphers
    int sslProtocol = 0;
    std::string acceptableCa;           // acceptable CA name; empty asks for no certificate
    bool serverRenegotiates = false;    // after the first echo
    bool closeAfterEcho = false;        // close_notify once a whole line was echoed
    int maxReads = 40;
    int connections = 1;                // served one after another on the listening socket
    velmora::TlsServerSessions *sessions = nullptr;   // the session cache shared by the connections
};

// What happened on the server side.
struct ServerResult {
    bool accepted = false;
    bool ok = false;
    unsigned reason = 0;
    std::string version;
    std::string suite;
    std::string echoed;
    int clientRenegotiations = 0;
    int serverRenegotiations = -1;      // -1 not tried, 0 refused or failed, 1 done
    bool secureRenegotiation = false;
    int numClientCerts = 0;
    std::string clientCn;
    bool resumed = false;               // the handshake resumed a cached session
    int retiredParams = -1;             // replaced key sets still held once the connection is done
    std::string log;
};

// One listening socket on 127.0.0.1 and a thread that serves one connection on it.
class TestServer {
public:
    explicit TestServer(const ServerConfig &cfg) : m_cfg(cfg)
    {
        m_listen = listenLoopback(4, port);
        if (m_listen < 0)
            return;
        m_thread = std::thread([this] { serve(); });
    }
    ~TestServer() { join(); }
    const ServerResult &join()
    {
        if (m_thread.joinable())
            m_thread.join();
        if (m_listen >= 0)
            close(m_listen);
        m_listen = -1;
        return result;
    }

    int port = 0;
    ServerResult result;                // of the last connection
    std::vector<ServerResult> results;  // of each connection

private:
    void serve()
    {
        for (int i = 0; i < m_cfg.connections; ++i) {
            pollfd p{m_listen, POLLIN, 0};
            if (poll(&p, 1, 15000) != 1)
                return;
            const int fd = accept(m_listen, nullptr, nullptr);
            if (fd < 0)
                return;
            result = ServerResult();
            serveOne(fd);
            results.push_back(result);
        }
    }

    void serveOne(int fd)
    {
        using namespace velmora;
        result.accepted = true;
        VelmoraSocket *sock = new VelmoraSocket(fd, AF_INET);
        sock->setNonBlocking();
        TlsEndpoint ep(sock);
        TlsProtocol proto;
        TlsDefaultTrust trust;
        trust.setUseSystemTrust(false);
        LogKeep log(true);
        trust.addAnchorDer(pkiDer("ca"), log);
        proto.m_trust = &trust;
        proto.setServerSessions(m_cfg.sessions);
        if (!m_cfg.acceptableCa.empty())
            proto.addAcceptedCA(m_cfg.acceptableCa.c_str());
        Owned<_clsTls> settings;
        settings.p->m_sslAllowedCiphers.setString(m_cfg.ciphers.c_str());
        settings.p->m_sslProtocol = m_cfg.sslProtocol;
        SharedCertChain *chain = pkiChain(m_cfg.cert);
        SocketParams sp(nullptr);
        result.ok = chain && proto.serverHandshake(false, false, *settings.p, ep, 8000, sp, chain, log);
        if (chain)
            chain->decRefCount();
        result.reason = sp.m_connectFailReason;
        result.version = proto.getNegotiatedTlsVersionDescrip();
        result.suite = proto.m_suite.m_name;
        result.resumed = proto.sessionWasReused();
        result.numClientCerts = proto.get_NumReceivedClientCerts();
        if (VelmoraX509 *c = proto.getReceivedClientCert(0, log)) {
            XString cn;
            c->get_SubjectCN(cn, log);
            result.clientCn = cn.getUtf8();
        }
        for (int i = 0; result.ok && i < m_cfg.maxReads; ++i) {
            DataBuffer in;
            bool reneg = false;
            if (!proto.receiveApplicationData(ep, in, 8000, true, reneg, sp, log))
                break;
            if (reneg) {
                ++result.clientRenegotiations;
                continue;
            }
            if (in.getSize() == 0) {
                if (proto.m_closeNotifyReceived)
                    break;
                continue;
            }
            result.echoed.append((const char *)in.getData2(), in.getSize());
            if (!proto.sendApplicationData(in.getData2(), in.getSize(), ep, 5000, sp, log) ||
                (m_cfg.closeAfterEcho && result.echoed.back() == '\n'))
                break;
            if (m_cfg.serverRenegotiates && result.serverRenegotiations < 0)
                result.serverRenegotiations = proto.serverRenegotiate(ep, 8000, sp, log) ? 1 : 0;
        }
        result.secureRenegotiation = proto.m_secureRenegotiation;
        result.retiredParams = proto.numRetiredParams();
        if (result.ok)
            proto.sendCloseNotify(ep, 1000, sp, log);
        result.log = log.text();
    }

    ServerConfig m_cfg;
    int m_listen = -1;
    std::thread m_thread;
};

// A command-line client with its standard input and output (and error) on pipes.
class ToolClient {
public:
    explicit ToolClient(const std::string &cmd)
    {
        // A tool that ended early must fail the test, not kill the program on the next write.
        signal(SIGPIPE, SIG_IGN);
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(out[1], 2);
            for (int fd = 3; fd < 1024; ++fd)
                close(fd);
            execl("/bin/sh", "sh", "-c", ("exec " + cmd).c_str(), (char *)nullptr);
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        m_in = in[1];
        m_out = out[0];
        fcntl(m_out, F_SETFL, O_NONBLOCK);
    }
    ~ToolClient() { finish(); }
    void send(const std::string &s)
    {
        if (m_in >= 0 && write(m_in, s.data(), s.size()) < 0)
            closeInput();
    }
    // Reads output until it holds text (true) or ms pass.
    bool waitFor(const std::string &text, int ms = 8000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (output.find(text, m_seen) == std::string::npos) {
            const int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(
                                 end - std::chrono::steady_clock::now())
                                 .count();
            if (left <= 0 || !readSome(left))
                return false;
        }
        m_seen = output.find(text, m_seen) + text.size();
        return true;
    }
    void closeInput()
    {
        if (m_in >= 0)
            close(m_in);
        m_in = -1;
    }
    // Closes the input and waits up to 5 s for the tool to end (then kills it); its exit code.
    int finish()
    {
        closeInput();
        int status = -1;
        for (int i = 0; i < 500 && m_pid > 0; ++i) {
            readSome(10);
            if (waitpid(m_pid, &status, WNOHANG) == m_pid)
                m_pid = -1;
        }
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
            m_pid = -1;
        }
        while (readSome(0)) {
        }
        if (m_out >= 0)
            close(m_out);
        m_out = -1;
        if (status >= 0 && WIFEXITED(status))
            m_exit = WEXITSTATUS(status);
        return m_exit;
    }
    std::string output;

private:
    bool readSome(int ms)
    {
        if (m_out < 0)
            return false;
        pollfd p{m_out, POLLIN, 0};
        if (poll(&p, 1, ms) != 1)
            return ms > 0 && m_pid > 0;
        char buf[4096];
        ssize_t n = read(m_out, buf, sizeof(buf));
        if (n <= 0)
            return false;
        output.append(buf, (size_t)n);
        return true;
    }
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    int m_exit = -1;
    size_t m_seen = 0;
};

inline std::string sClient(int port, const std::string &args)
{
    return "openssl s_client -connect 127.0.0.1:" + std::to_string(port) + " -servername localhost -CAfile " +
           serverPki() + "ca.pem -verify_return_error " + args;
}

} // namespace tlstest
