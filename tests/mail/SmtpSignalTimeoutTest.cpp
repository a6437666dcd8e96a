// A periodic signal whose handler has no SA_RESTART makes every blocking call end with EINTR.
// An SMTP connect to a server that accepts and never greets must still end after its
// ReadTimeout (twice: the connect is tried once more on a new connection), named, and not wait
// for ever.
#include <gtest/gtest.h>

#include <string>

#include "common/SignalTimer.h"
#include "mail/VmMailMan.h"

TEST(SmtpSignalTimeout, GreetingWaitEndsAtReadTimeoutUnderA1msAlarm)
{
    auto peer = vmtest::silentPeerSignalBlocked();
    ASSERT_NE(0, peer->port());
    VmMailMan mm;
    mm.put_SmtpHost("127.0.0.1");
    mm.put_SmtpPort(peer->port());
    mm.put_AutoFix(false);
    mm.put_StartTLSifPossible(false);
    mm.put_ReadTimeout(2);
    mm.put_ConnectTimeout(5);
    bool ok = true;
    const vmtest::AlarmRun run = vmtest::runUnderAlarm(1000, 30, "VmMailMan::SmtpConnect under a 1 ms SIGALRM",
                                                       [&] { ok = mm.SmtpConnect(); });
    vmtest::expectTimedOutUnderAlarm(run, ok, 4.0, mm.lastErrorText() ? mm.lastErrorText() : "",
                                     {"Timed out after 2000 ms waiting for ", "(ReadTimeout)."});
}
