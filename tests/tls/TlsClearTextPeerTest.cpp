// A TLS client meeting a server that speaks clear text: an FTP port that waits for AUTH TLS or
// an SMTP port that waits for STARTTLS greets with "220 ...", whose first five bytes read as a
// record header of thousands of bytes. The client must fail at once with the clear-text
// reason, not wait for the rest of that "record" until its idle timeout.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "HandshakeTestUtil.h"
#include "TlsProtocolTestUtil.h"
#include "net/SocketParams.h"
#include "net/VelmoraSocket.h"
#include "tls/TlsCertValidator.h"
#include "tls/TlsEndpoint.h"
#include "tls/TlsProtocol.h"
#include "tls/TlsSettings.h"

using namespace velmora;
using namespace tlstest;

namespace {

// One loopback connection answered with a greeting line; the connection then stays open
// (as a server waiting for its next command does) until the client closes it or holdMs pass.
class GreetingPeer {
public:
    GreetingPeer(const std::string &greeting, int holdMs) : m_greeting(greeting), m_holdMs(holdMs)
    {
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        struct sockaddr_in sa;
        memset(&sa, 0, sizeof sa);
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sa;
        if (m_listen < 0 || bind(m_listen, (struct sockaddr *)&sa, sizeof sa) != 0 || listen(m_listen, 1) != 0 ||
            getsockname(m_listen, (struct sockaddr *)&sa, &len) != 0)
            return;
        m_port = ntohs(sa.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~GreetingPeer()
    {
        if (m_thread.joinable())
            m_thread.join();
        if (m_listen >= 0)
            close(m_listen);
    }
    int port() const { return m_port; }

private:
    void serve()
    {
        struct pollfd p = {m_listen, POLLIN, 0};
        if (poll(&p, 1, 10000) != 1)
            return;
        int c = accept(m_listen, nullptr, nullptr);
        if (c < 0)
            return;
        (void)!write(c, m_greeting.data(), m_greeting.size());
        // Hold until the client's close (or its first bytes and then its close).
        char buf[512];
        for (;;) {
            struct pollfd q = {c, POLLIN, 0};
            if (poll(&q, 1, m_holdMs) != 1 || read(c, buf, sizeof buf) <= 0)
                break;
        }
        close(c);
    }

    std::string m_greeting;
    int m_holdMs;
    int m_listen = -1;
    int m_port = 0;
    std::thread m_thread;
};

struct ClientResult {
    bool ok = true;
    double seconds = 0;
    std::string log;
};

ClientResult connectTls(int port, unsigned idleMs)
{
    ClientResult r;
    const int fd = connectWithRetry(port);
    if (fd < 0) {
        r.log = "no connection";
        return r;
    }
    VelmoraSocket *sock = new VelmoraSocket(fd, AF_INET);
    sock->setNonBlocking();
    TlsEndpoint ep(sock);
    TlsProtocol p;
    TlsDefaultTrust trust;
    trust.setUseSystemTrust(false);
    p.m_trust = &trust;
    Owned<_clsTls> settings;
    SocketParams sp(nullptr);
    LogKeep log(false);
    const auto t0 = std::chrono::steady_clock::now();
    r.ok = p.clientHandshake(false, "localhost", ep, *settings.p, idleMs, sp, log);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.log = log.text();
    return r;
}

} // namespace

TEST(TlsClearTextPeer, GreetingFailsAtOnceWithTheClearTextReason)
{
    // The greetings of an FTP server (vsftpd's form, read as a 8,232-byte record), an SMTP
    // server, and a plain-text HTTP answer (read as a record too long to be one).
    const char *greetings[] = {"220 (vsFTPd 3.0.3)\r\n", "220 ready\r\n", "220-mail.example ESMTP\r\n",
                               "HTTP/1.1 400 Bad Request\r\n\r\n"};
    for (const char *g : greetings) {
        SCOPED_TRACE(g);
        GreetingPeer peer(g, 40000);
        ASSERT_NE(0, peer.port());
        // An idle timeout of 30 s (the mail manager's): a client that takes the greeting for a
        // record would wait all of it.
        const ClientResult r = connectTls(peer.port(), 30000);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(std::string::npos, r.log.find("The peer answered in clear text, not TLS.")) << r.log;
        EXPECT_LT(r.seconds, 10.0);
    }
}

TEST(TlsClearTextPeer, FirstBytesAreLoggedPrintable)
{
    GreetingPeer peer("220 ready\r\n", 40000);
    ASSERT_NE(0, peer.port());
    const ClientResult r = connectTls(peer.port(), 30000);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(std::string::npos, r.log.find("220 r")) << r.log;
}
