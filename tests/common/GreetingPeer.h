// A plain-text greeting peer on loopback: one connection answered with a greeting line (an FTP
// or SMTP server's "220 ..."), then held open as a server waiting for its next command does,
// for the tests of clients that meet clear text where they expect TLS.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

namespace vmtest {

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
        (void)!::write(c, m_greeting.data(), m_greeting.size());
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

} // namespace vmtest
