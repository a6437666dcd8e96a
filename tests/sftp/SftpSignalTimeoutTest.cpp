// A periodic signal whose handler has no SA_RESTART makes every blocking call end with EINTR.
// An SFTP connect to a server that accepts and never says its identification line must still
// end after IdleTimeoutMs, named, and not wait for ever.
#include <gtest/gtest.h>

#include <string>

#include "common/SignalTimer.h"
#include "sftp/VmSFtp.h"

TEST(SftpSignalTimeout, IdleTimeoutEndsUnderA1msAlarm)
{
    auto peer = vmtest::silentPeerSignalBlocked();
    ASSERT_NE(0, peer->port());
    VmSFtp f;
    f.put_IdleTimeoutMs(3000);
    f.put_ConnectTimeoutMs(5000);
    bool ok = true;
    const vmtest::AlarmRun run = vmtest::runUnderAlarm(1000, 30, "VmSFtp::Connect under a 1 ms SIGALRM",
                                                       [&] { ok = f.Connect("127.0.0.1", peer->port()); });
    vmtest::expectTimedOutUnderAlarm(
        run, ok, 3.0, f.lastErrorText() ? f.lastErrorText() : "",
        {"Timed out after 3000 ms waiting for the server's SSH identification line (IdleTimeoutMs)."});
}
