// A loopback listener for the tests of a client's wait for a server's greeting (FTP, SMTP):
// its n-th accepted connection behaves as modes[n] (the last mode for every further one) and it
// counts the connections it accepted. A connection is
//   silent  accepted, then nothing said until the client goes away;
//   close   closed at once, before any greeting;
//   greet   the greeting line, then each command line answered by a session of its own.
// Each connection is served on a thread of its own, so a client that reconnects while the peer
// still holds the first connection is answered too.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/LoopbackPort.h"

namespace vmtest {

class GreetingScriptPeer {
public:
    enum class Conn { silent, close, greet };
    // One command line (without CRLF) in, the reply to send out (may be empty); false ends the
    // session after the reply.
    using Session = std::function<bool(const std::string &line, std::string &reply)>;
    // Makes the session of one greeted connection (its own state: inside DATA, say).
    using NewSession = std::function<Session()>;

    GreetingScriptPeer(std::vector<Conn> modes, std::string greeting, NewSession newSession)
        : m_modes(std::move(modes)), m_greeting(std::move(greeting)), m_newSession(std::move(newSession))
    {
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        int port = m_listen < 0 ? -1 : bindLoopback(m_listen, AF_INET, 0);
        if (port <= 0 || listen(m_listen, 8) != 0)
            return;
        m_port = port;
        m_thread = std::thread([this] { acceptLoop(); });
    }
    ~GreetingScriptPeer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (std::thread &t : m_conns)
            t.join();
        if (m_listen >= 0)
            close(m_listen);
    }
    GreetingScriptPeer(const GreetingScriptPeer &) = delete;
    GreetingScriptPeer &operator=(const GreetingScriptPeer &) = delete;

    // 0 when the listener could not be set up.
    int port() const { return m_port; }
    int accepted() const { return m_accepted; }

private:
    void acceptLoop()
    {
        while (!m_stop) {
            struct pollfd p = {m_listen, POLLIN, 0};
            if (poll(&p, 1, 50) != 1)
                continue;
            int c = accept(m_listen, nullptr, nullptr);
            if (c < 0)
                continue;
            size_t n = (size_t)m_accepted++;
            Conn mode = m_modes.empty() ? Conn::close : m_modes[n < m_modes.size() ? n : m_modes.size() - 1];
            m_conns.emplace_back([this, c, mode] { serve(c, mode); });
        }
    }
    // One line into line; false when the client went away or the peer is stopping.
    bool readLine(int c, std::string &pending, std::string &line)
    {
        for (;;) {
            size_t eol = pending.find("\r\n");
            if (eol != std::string::npos) {
                line = pending.substr(0, eol);
                pending.erase(0, eol + 2);
                return true;
            }
            if (m_stop)
                return false;
            struct pollfd q = {c, POLLIN, 0};
            if (poll(&q, 1, 50) != 1)
                continue;
            char buf[4096];
            ssize_t got = read(c, buf, sizeof buf);
            if (got <= 0)
                return false;
            pending.append(buf, (size_t)got);
        }
    }
    static void say(int c, const std::string &s) { (void)!::write(c, s.data(), s.size()); }
    void serve(int c, Conn mode)
    {
        std::string pending, line;
        if (mode == Conn::greet) {
            say(c, m_greeting);
            Session session = m_newSession ? m_newSession() : Session();
            while (readLine(c, pending, line)) {
                std::string reply;
                bool more = session && session(line, reply);
                say(c, reply);
                if (!more)
                    break;
            }
        } else if (mode == Conn::silent) {
            // Reads whatever the client sends until it gives up and closes.
            while (readLine(c, pending, line)) {
            }
        }
        close(c);
    }

    std::vector<Conn> m_modes;
    std::string m_greeting;
    NewSession m_newSession;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0};
    std::thread m_thread;
    std::vector<std::thread> m_conns;  // touched by the accept thread only, joined after it
};

} // namespace vmtest
