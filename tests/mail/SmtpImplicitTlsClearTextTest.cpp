// Implicit TLS (SmtpSsl on) against an SMTP port that greets in clear text (one that expects
// STARTTLS): the connection fails at once with the clear-text reason instead of reading the
// greeting as a TLS record and waiting out the read timeout.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "common/GreetingPeer.h"
#include "mail/VmMailMan.h"

TEST(SmtpImplicitTls, ClearTextGreetingFailsAtOnce)
{
    vmtest::GreetingPeer peer("220 mail.example ESMTP ready\r\n", 40000);
    ASSERT_NE(0, peer.port());
    VmMailMan mm;
    mm.put_SmtpHost("127.0.0.1");
    mm.put_SmtpPort(peer.port());
    mm.put_SmtpSsl(true);
    mm.put_ReadTimeout(30);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(mm.VerifySmtpConnection());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const std::string log = mm.lastErrorText();
    EXPECT_NE(std::string::npos, log.find("The peer answered in clear text, not TLS.")) << log;
    EXPECT_LT(seconds, 10.0);
}
