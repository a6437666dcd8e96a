// A periodic signal whose handler has no SA_RESTART makes every blocking call end with EINTR.
// An FTP connect to a server that accepts and never greets must still end after IdleTimeoutMs,
// named, and not wait for ever.
#include <gtest/gtest.h>

#include <string>

#include "common/SignalTimer.h"
#include "ftp/VmFtp2.h"

TEST(FtpSignalTimeout, GreetingWaitEndsAtIdleTimeoutUnderA1msAlarm)
{
    auto peer = vmtest::silentPeerSignalBlocked();
    ASSERT_NE(0, peer->port());
    VmFtp2 h;
    h.put_Hostname("127.0.0.1");
    h.put_Port(peer->port());
    h.put_IdleTimeoutMs(3000);
    h.put_ConnectTimeout(5);
    bool ok = true;
    const vmtest::AlarmRun run =
        vmtest::runUnderAlarm(1000, 30, "VmFtp2::ConnectOnly under a 1 ms SIGALRM", [&] { ok = h.ConnectOnly(); });
    vmtest::expectTimedOutUnderAlarm(run, ok, 3.0, h.lastErrorText() ? h.lastErrorText() : "",
                                     {"Timed out after 3000 ms waiting for ", "(IdleTimeoutMs)."});
}
