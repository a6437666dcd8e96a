// The client side of the handshake tests against real servers: an openssl s_server child
// that answers a number of connections, and one client connection that runs the handshake,
// sends a line and reads the answer.
#pragma once

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "HandshakeCapture.h"
#include "HandshakeTestUtil.h"
#include "TlsProtocolTestUtil.h"
#include "net/SocketParams.h"
#include "net/VelmoraSocket.h"
#include "tls/TlsCertValidator.h"
#include "tls/TlsEndpoint.h"
#include "tls/TlsProtocol.h"
#include "tls/TlsSessionInfo.h"
#include "tls/TlsSettings.h"

namespace tlstest {

using namespace velmora;

// One s_server process answering a number of connections.
struct ReverseServer {
    // key: a certificate of the test PKI ("rsa", "ecdsa"), sent with the intermediate.
    ReverseServer(const std::string &key, const std::string &args, int accepts = 1)
    {
        const std::string pki = dataDir() + "pki/";
        start("-cert " + pki + key + ".pem -key " + pki + key + ".key -cert_chain " + pki + "inter.pem " + args,
              accepts, "/dev/null");
    }
    // certArgs: the -cert and -key options; what the server prints goes to logPath.
    ReverseServer(const std::string &certArgs, const std::string &args, const std::string &logPath)
    {
        start(certArgs + " " + args, 1, logPath);
    }
    ~ReverseServer()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    // Waits up to 3 s for a server that answered its connections to end on its own.
    void awaitExit()
    {
        for (int i = 0; i < 300 && pid > 0; ++i) {
            if (waitpid(pid, nullptr, WNOHANG) == pid)
                pid = -1;
            else
                usleep(10000);
        }
    }
    void start(const std::string &args, int accepts, const std::string &logPath)
    {
        port = freeLoopbackPort();
        const std::string cmd = "exec openssl s_server -rev -naccept " + std::to_string(accepts) +
                                " -accept 127.0.0.1:" + std::to_string(port) + " " + args + " < /dev/null > " +
                                logPath + " 2>&1";
        pid = fork();
        if (pid == 0) {
            for (int fd = 3; fd < 1024; ++fd)
                close(fd);
            execl("/bin/sh", "sh", "-c", cmd.c_str(), (char *)nullptr);
            _exit(127);
        }
    }
    int port = 0;
    pid_t pid = -1;
};

inline bool hasOpenssl() { return system("openssl version > /dev/null 2>&1") == 0; }

inline velmora::DataBuffer pemDer(const std::string &name)
{
    return pemFileDer(name.find('/') == std::string::npos ? dataDir() + "pki/" + name + ".pem" : name);
}

// A client of the test servers: the endpoint over a new loopback connection to port, the
// engine trusting the test root `anchor` alone (none when empty), default settings and a log
// (detailed when asked or with VM_TLS_TEST_DETAIL set). connected is false when no connection
// was made.
struct TestClient {
    explicit TestClient(int port, bool detail = false, const std::string &anchor = "ca")
        : log(detail || getenv("VM_TLS_TEST_DETAIL") != nullptr)
    {
        const int fd = connectWithRetry(port);
        if (fd < 0)
            return;
        VelmoraSocket *sock = new VelmoraSocket(fd, AF_INET);
        sock->setNonBlocking();
        ep.setVelmoraSocket(sock);
        trust.setUseSystemTrust(false);
        if (!anchor.empty())
            trust.addAnchorDer(pemDer(anchor), log);
        p.m_trust = &trust;
        connected = true;
    }
    bool handshake(const char *host, unsigned idleMs = 5000)
    {
        return p.clientHandshake(false, host, ep, *settings.p, idleMs, sp, log);
    }
    bool send(const std::string &s)
    {
        return p.sendApplicationData((const unsigned char *)s.data(), (unsigned)s.size(), ep, 5000, sp, log);
    }
    // Receives onto the end of in until it holds at least n bytes or a read fails.
    bool receiveInto(DataBuffer &in, size_t n)
    {
        while (in.getSize() < n) {
            bool reneg = false;
            if (!p.receiveApplicationData(ep, in, 5000, false, reneg, sp, log))
                return false;
        }
        return true;
    }
    // Reads until at least n bytes came or a read fails.
    std::string receive(size_t n)
    {
        DataBuffer in;
        receiveInto(in, n);
        return std::string((const char *)in.getData2(), in.getSize());
    }
    TlsEndpoint ep;
    TlsProtocol p;
    TlsDefaultTrust trust;
    LogKeep log;
    Owned<_clsTls> settings;
    SocketParams sp{nullptr};
    bool connected = false;
};

struct Outcome {
    bool ok = false;
    unsigned reason = 0;
    std::string log;
    std::string version;
    std::string suite;
    std::string reply;
    // The settings' TlsVersion and TlsCipherSuite after the handshake.
    std::string readVersion;
    std::string readSuite;
};

// Connects, runs the handshake for host (idleMs: the idle timeout of the handshake), sends one
// line and reads at least as many bytes back (s_server -rev reverses the line, an echo server
// repeats it).
inline Outcome runClient(int port, const char *host, const std::string &ciphers, int sslProtocol, bool trustRoot = true,
                  TlsSessionInfo *session = nullptr, bool *reused = nullptr, RefCountedObject *clientChain = nullptr,
                  const std::string &anchor = "ca", bool renegotiate = false,
                  const std::string &line = "hello velmora\n", void (*adjust)(_clsTls &) = nullptr,
                  unsigned idleMs = 5000)
{
    Outcome r;
    TestClient client(port, false, trustRoot ? anchor : std::string());
    if (!client.connected) {
        r.log = "no connection";
        return r;
    }
    TlsEndpoint &ep = client.ep;
    TlsProtocol &p = client.p;
    LogKeep &log = client.log;
    Owned<_clsTls> &settings = client.settings;
    settings.p->m_sslAllowedCiphers.setString(ciphers.c_str());
    settings.p->m_sslProtocol = sslProtocol;
    settings.p->setClientCertChain(clientChain);
    if (adjust)
        adjust(*settings.p);
    SocketParams &sp = client.sp;
    sp.m_resumeTlsSession = session && !session->isEmpty();
    sp.m_tlsSession = session;
    r.ok = p.clientHandshake(false, host, ep, *settings.p, idleMs, sp, log);
    r.reason = sp.m_connectFailReason;
    r.version = p.getNegotiatedTlsVersionDescrip();
    r.suite = p.m_suite.m_name;
    {
        XString v, c;
        settings.p->get_TlsVersion(v);
        settings.p->get_TlsCipherSuite(c);
        r.readVersion = v.getUtf8();
        r.readSuite = c.getUtf8();
    }
    if (reused)
        *reused = p.sessionWasReused();
    if (r.ok && session)
        p.getSslSessionInfo(*session);
    for (int round = 0; r.ok && round < (renegotiate ? 2 : 1); ++round) {
        if (round == 1 && !p.clientHandshake(true, "*", ep, *settings.p, 5000, sp, log)) {
            r.ok = false;
            break;
        }
        r.ok = p.sendApplicationData((const unsigned char *)line.data(), (unsigned)line.size(), ep, 5000, sp, log);
        DataBuffer in;
        for (int i = 0; r.ok && i < 10 && in.getSize() < line.size(); ++i) {
            bool reneg = false;
            if (!p.receiveApplicationData(ep, in, 5000, false, reneg, sp, log))
                break;
        }
        r.reply.assign((const char *)in.getData2(), in.getSize());
    }
    if (r.ok) {
        p.sendCloseNotify(ep, 2000, sp, log);
    }
    r.log = log.text();
    return r;
}

} // namespace tlstest
