// A wait of the SSH object that ends because its time limit expired says so in LastErrorText:
// the property (ReadTimeoutMs for channel reads, IdleTimeoutMs for the connection's own steps)
// and its milliseconds, beside the lines the calls always log. The channel reads run a remote
// "sleep 20" on the test sshd; the connect goes to a loopback listener that accepts and never
// sends its identification line. Each call must fail within its limit plus slack for a loaded
// machine.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "SshObjectRig.h"
#include "api/VmString.h"
#include "common/GreetingScriptPeer.h"
#include "common/LoopbackPort.h"

using namespace sshtest;

namespace {

double secondsOf(const std::function<bool()> &call, bool &result)
{
    const auto t0 = std::chrono::steady_clock::now();
    result = call();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

TEST(SshTimeoutReason, ChannelReadsNameReadTimeoutMs)
{
    NEED_OBJ(c);
    c.s.put_ReadTimeoutMs(1500);
    // A channel running a command that outlasts the limit.
    auto sleeper = [&]() {
        const int ch = c.s.OpenSessionChannel();
        EXPECT_GE(ch, 0) << errText(c.s);
        EXPECT_TRUE(c.s.SendReqExec(ch, "sleep 20")) << errText(c.s);
        return ch;
    };
    const struct {
        const char *name;
        std::function<bool()> call;
        const char *kept;
        const char *awaited;
    } cases[] = {
        {"QuickCommand",
         [&] {
             VmString out;
             return c.s.QuickCommand("sleep 20", "utf-8", out);
         },
         "channelReceiveUntilCondition", "the exit status, EOF or close of the channel"},
        {"ChannelReceiveToClose", [&] { return c.s.ChannelReceiveToClose(sleeper()); }, "channelReceiveUntilCondition",
         "the channel to close"},
        {"ChannelReceiveUntilMatch",
         [&] { return c.s.ChannelReceiveUntilMatch(sleeper(), "never-printed", "utf-8", true); },
         "Failed to receive until match.", "the expected text on the channel"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        bool ok = true;
        const double secs = secondsOf(k.call, ok);
        const std::string err = errText(c.s);
        EXPECT_FALSE(ok);
        EXPECT_GE(secs, 1.4);
        EXPECT_LT(secs, 6.0);
        EXPECT_NE(std::string::npos, err.find(k.kept)) << err;
        const std::string line = std::string("Timed out after 1500 ms waiting for ") + k.awaited + " (ReadTimeoutMs).";
        EXPECT_NE(std::string::npos, err.find(line)) << err;
        EXPECT_EQ(err.find("Timed out after"), err.rfind("Timed out after")) << err;
        // A time-out is not a lost connection: the next command still runs.
        EXPECT_TRUE(c.s.get_IsConnected());
    }
}

TEST(SshTimeoutReason, ConnectWaitsNameTheirProperty)
{
    const struct {
        const char *name;
        bool silent;  // else a listener that never accepts
        const char *kept;
        const char *line;
    } cases[] = {
        {"server that accepts and stays silent", true, "Failed to read initial server version string",
         "Timed out after 1500 ms waiting for the server's SSH identification line (IdleTimeoutMs)."},
        {"connect that is never accepted", false, "Failed to establish initial TCP/IP connection",
         "Timed out after 1500 ms waiting for the TCP connection to be accepted (ConnectTimeoutMs)."},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        std::unique_ptr<vmtest::GreetingScriptPeer> peer;
        std::unique_ptr<vmtest::FullBacklog> backlog;
        int port;
        if (k.silent) {
            peer.reset(new vmtest::GreetingScriptPeer({vmtest::GreetingScriptPeer::Conn::silent}, "", nullptr));
            port = peer->port();
        } else {
            backlog.reset(new vmtest::FullBacklog());
            port = backlog->port;
        }
        ASSERT_NE(0, port);
        VmSsh s;
        // Each case sets the other limit well apart, so that the line must name the right one.
        s.put_IdleTimeoutMs(k.silent ? 1500 : 9000);
        s.put_ConnectTimeoutMs(k.silent ? 9000 : 1500);
        bool ok = true;
        const double secs = secondsOf([&] { return s.Connect("127.0.0.1", port); }, ok);
        const std::string err = errText(s);
        EXPECT_FALSE(ok);
        EXPECT_GE(secs, 1.4);
        EXPECT_LT(secs, 6.0);
        // The lines the connect always logs stay, the reason is added.
        EXPECT_NE(std::string::npos, err.find(k.kept)) << err;
        EXPECT_NE(std::string::npos, err.find(k.line)) << err;
        EXPECT_EQ(err.find("Timed out after"), err.rfind("Timed out after")) << err;
        if (peer) {
            EXPECT_EQ(1, peer->accepted());
        }
    }
}
