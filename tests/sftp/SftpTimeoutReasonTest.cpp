// Connect of the SFTP object to a server that accepts and never sends its identification line
// fails after IdleTimeoutMs and says so in LastErrorText: the property and its milliseconds,
// beside the lines the version exchange always logs (the ban hint among them), so that the
// application can tell a silent server from a refused connection. A loopback listener plays
// the server.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "common/GreetingScriptPeer.h"
#include "sftp/VmSFtp.h"

TEST(SftpTimeoutReason, ConnectToSilentServerNamesIdleTimeoutMs)
{
    vmtest::GreetingScriptPeer peer({vmtest::GreetingScriptPeer::Conn::silent}, "", nullptr);
    ASSERT_NE(0, peer.port());
    VmSFtp f;
    f.put_IdleTimeoutMs(1500);
    f.put_ConnectTimeoutMs(5000);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(f.Connect("127.0.0.1", peer.port()));
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const std::string err = f.lastErrorText() ? f.lastErrorText() : "";
    EXPECT_GE(secs, 1.4);
    EXPECT_LT(secs, 6.0);
    EXPECT_NE(std::string::npos, err.find("Failed to read initial server version string")) << err;
    EXPECT_NE(std::string::npos, err.find("Hint: One possible cause")) << err;
    EXPECT_NE(std::string::npos,
              err.find("Timed out after 1500 ms waiting for the server's SSH identification line (IdleTimeoutMs)."))
        << err;
    EXPECT_EQ(err.find("Timed out after"), err.rfind("Timed out after")) << err;
    // One connection: a silent server is not tried again with the other host-key preference.
    EXPECT_EQ(1, peer.accepted());
}
