// Connect against servers that do not greet: a server that accepts and stays silent fails the
// connect after one wait of IdleTimeoutMs (not two) and the log says it timed out; a server
// that closes before its greeting is tried exactly once more, and one that closes only the
// first connection and greets on the second connects. A small loopback listener plays the
// server, one scripted behaviour per accepted connection, and counts the connections.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "common/LoopbackPort.h"
#include "ftp/VmFtp2.h"

namespace {

// Accepts connections on a loopback port until stopped; connection n behaves as script[n]
// (the last letter repeats): 's' stays silent until the client closes, 'c' closes at once,
// 'g' greets with "220" and answers each command line ("221" to QUIT, "200" otherwise).
class GreetingScriptServer {
public:
    explicit GreetingScriptServer(const std::string &script) : m_script(script)
    {
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        int port = m_listen < 0 ? -1 : vmtest::bindLoopback(m_listen, AF_INET, 0);
        if (port <= 0 || listen(m_listen, 4) != 0)
            return;
        m_port = port;
        m_thread = std::thread([this] { serve(); });
    }
    ~GreetingScriptServer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listen >= 0)
            close(m_listen);
    }
    int port() const { return m_port; }
    int accepted() const { return m_accepted.load(); }

private:
    void serve()
    {
        while (!m_stop) {
            struct pollfd p = {m_listen, POLLIN, 0};
            if (poll(&p, 1, 100) != 1)
                continue;
            int c = accept(m_listen, nullptr, nullptr);
            if (c < 0)
                continue;
            int n = m_accepted++;
            char kind = m_script[(size_t)n < m_script.size() ? (size_t)n : m_script.size() - 1];
            if (kind == 'g')
                greetAndAnswer(c);
            else if (kind == 's')
                holdSilent(c);
            close(c);
        }
    }
    // Reads until the client closes (or the server is stopped).
    void holdSilent(int c)
    {
        char buf[512];
        while (!m_stop) {
            struct pollfd q = {c, POLLIN, 0};
            int r = poll(&q, 1, 100);
            if (r < 0 || (r == 1 && read(c, buf, sizeof buf) <= 0))
                return;
        }
    }
    void greetAndAnswer(int c)
    {
        static const char greeting[] = "220 scripted\r\n";
        (void)!::write(c, greeting, sizeof greeting - 1);
        std::string pending;
        char buf[512];
        while (!m_stop) {
            struct pollfd q = {c, POLLIN, 0};
            int r = poll(&q, 1, 100);
            if (r == 0)
                continue;
            ssize_t got = r == 1 ? read(c, buf, sizeof buf) : -1;
            if (got <= 0)
                return;
            pending.append(buf, (size_t)got);
            size_t eol;
            while ((eol = pending.find("\r\n")) != std::string::npos) {
                bool quit = pending.compare(0, 4, "QUIT") == 0;
                pending.erase(0, eol + 2);
                const char *answer = quit ? "221 bye\r\n" : "200 ok\r\n";
                (void)!::write(c, answer, strlen(answer));
                if (quit)
                    return;
            }
        }
    }

    std::string m_script;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0};
    std::thread m_thread;
};

void pointAt(VmFtp2 &ftp, int port, int idleTimeoutMs)
{
    ftp.put_Hostname("127.0.0.1");
    ftp.put_Port(port);
    ftp.put_Username("");
    ftp.put_AutoSyst(false);
    ftp.put_AutoFeat(false);
    ftp.put_IdleTimeoutMs(idleTimeoutMs);
}

} // namespace

// A server that accepts and never speaks: one wait of IdleTimeoutMs, no second connection,
// and a log that names the time-out rather than a close.
TEST(FtpConnectWait, SilentServerFailsAfterOneWait)
{
    GreetingScriptServer server("s");
    ASSERT_NE(0, server.port());
    const int idleMs = 3000;
    VmFtp2 ftp;
    pointAt(ftp, server.port(), idleMs);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(ftp.Connect());
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    const std::string log = ftp.lastErrorText();
    EXPECT_EQ(200, ftp.get_ConnectFailReason());
    EXPECT_NE(std::string::npos, log.find("Timed out waiting for the server's greeting.")) << log;
    EXPECT_EQ(std::string::npos, log.find("closed the connection before its greeting")) << log;
    EXPECT_EQ(std::string::npos, log.find("Retrying the connect")) << log;
    // One wait, not two: a second attempt would take at least twice the time-out.
    EXPECT_GT(ms, 0.9 * idleMs);
    EXPECT_LT(ms, 1.8 * idleMs);
    EXPECT_EQ(1, server.accepted());
}

struct ClosedGreetingCase {
    const char *name;
    const char *script;   // one behaviour per accepted connection
    bool connects;
    int connections;
};

class FtpConnectClosedGreeting : public ::testing::TestWithParam<ClosedGreetingCase> {};

// A server that closes before its greeting is tried exactly once more, 500 ms later.
TEST_P(FtpConnectClosedGreeting, IsRetriedOnce)
{
    const ClosedGreetingCase &tc = GetParam();
    GreetingScriptServer server(tc.script);
    ASSERT_NE(0, server.port());
    VmFtp2 ftp;
    pointAt(ftp, server.port(), 20000);
    EXPECT_EQ(tc.connects, ftp.Connect()) << ftp.lastErrorText();
    const std::string log = ftp.lastErrorText();
    EXPECT_NE(std::string::npos, log.find("Retrying the connect: the server closed the connection before its greeting."))
        << log;
    if (!tc.connects) {
        EXPECT_NE(std::string::npos, log.find("The server closed the connection before its greeting.")) << log;
        EXPECT_EQ(std::string::npos, log.find("Timed out waiting")) << log;
    }
    ftp.Disconnect();
    EXPECT_EQ(tc.connections, server.accepted());
}

INSTANTIATE_TEST_SUITE_P(Cases, FtpConnectClosedGreeting,
                         ::testing::Values(ClosedGreetingCase{"AlwaysCloses", "c", false, 2},
                                           ClosedGreetingCase{"ClosesThenGreets", "cg", true, 2}),
                         [](const ::testing::TestParamInfo<ClosedGreetingCase> &i) { return std::string(i.param.name); });
