// Implicit TLS (Ssl on) against an FTP port that greets in clear text (one that expects AUTH
// TLS): the connection fails at once with the clear-text reason instead of reading "220 (" as
// the header of a 8,232-byte TLS record and waiting out the idle timeout.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "common/GreetingPeer.h"
#include "ftp/VmFtp2.h"

TEST(FtpImplicitTls, ClearTextGreetingFailsAtOnce)
{
    vmtest::GreetingPeer peer("220 (vsFTPd 3.0.3)\r\n", 40000);
    ASSERT_NE(0, peer.port());
    VmFtp2 ftp;
    ftp.put_Hostname("127.0.0.1");
    ftp.put_Port(peer.port());
    ftp.put_Ssl(true);
    ftp.put_IdleTimeoutMs(60000);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(ftp.Connect());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const std::string log = ftp.lastErrorText();
    EXPECT_NE(std::string::npos, log.find("The peer answered in clear text, not TLS.")) << log;
    EXPECT_LT(seconds, 10.0);
}
