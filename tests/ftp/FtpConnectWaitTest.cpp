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

#include "common/GreetingScriptPeer.h"
#include "ftp/VmFtp2.h"

namespace {

using Conn = vmtest::GreetingScriptPeer::Conn;

// An FTP server that greets with "220" and answers each command line ("221" to QUIT, "200"
// otherwise).
vmtest::GreetingScriptPeer::Session ftpSession()
{
    return [](const std::string &line, std::string &reply) {
        bool quit = line.compare(0, 4, "QUIT") == 0;
        reply = quit ? "221 bye\r\n" : "200 ok\r\n";
        return !quit;
    };
}

// Connection n behaves as script[n] (the last letter repeats): 's' stays silent until the
// client closes, 'c' closes at once, 'g' greets and answers.
struct GreetingScriptServer : vmtest::GreetingScriptPeer {
    explicit GreetingScriptServer(const std::string &script)
        : GreetingScriptPeer(modesOf(script), "220 scripted\r\n", ftpSession)
    {
    }
    static std::vector<Conn> modesOf(const std::string &script)
    {
        std::vector<Conn> modes;
        for (char k : script)
            modes.push_back(k == 'g' ? Conn::greet : k == 's' ? Conn::silent : Conn::close);
        return modes;
    }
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
    // Beside it, the property that expired and its milliseconds.
    EXPECT_NE(std::string::npos, log.find("Timed out after 3000 ms waiting for the server's reply (IdleTimeoutMs).")) << log;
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
