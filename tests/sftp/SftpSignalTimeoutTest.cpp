// A periodic signal whose handler has no SA_RESTART makes every blocking call end with EINTR.
// An SFTP connect to a server that accepts and never says its identification line must still
// end after IdleTimeoutMs, named, and not wait for ever.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "common/GreetingScriptPeer.h"
#include "common/SignalTimer.h"
#include "sftp/VmSFtp.h"

TEST(SftpSignalTimeout, IdleTimeoutEndsUnderA1msAlarm)
{
    std::unique_ptr<vmtest::GreetingScriptPeer> peer;
    {
        // The peer's threads keep the signal blocked: only the library's waits are interrupted.
        vmtest::SignalBlock block;
        peer.reset(new vmtest::GreetingScriptPeer({vmtest::GreetingScriptPeer::Conn::silent}, "", nullptr));
    }
    ASSERT_NE(0, peer->port());
    VmSFtp f;
    f.put_IdleTimeoutMs(3000);
    f.put_ConnectTimeoutMs(5000);
    double secs = 0;
    long alarms = 0;
    bool ok = true;
    {
        const long before = vmtest::alarmCount().load();
        vmtest::HangWatchdog watchdog(30, "VmSFtp::Connect under a 1 ms SIGALRM");
        vmtest::IntervalAlarm alarm(1000);
        ASSERT_TRUE(alarm.armed());
        const auto t0 = std::chrono::steady_clock::now();
        ok = f.Connect("127.0.0.1", peer->port());
        secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        alarms = vmtest::alarmCount().load() - before;
    }
    const std::string err = f.lastErrorText() ? f.lastErrorText() : "";
    EXPECT_FALSE(ok);
    EXPECT_GT(alarms, 100);
    EXPECT_GE(secs, 2.9);
    EXPECT_LT(secs, 6.0);
    EXPECT_NE(std::string::npos,
              err.find("Timed out after 3000 ms waiting for the server's SSH identification line (IdleTimeoutMs)."))
        << err;
}
