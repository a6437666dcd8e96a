// A periodic signal whose handler has no SA_RESTART (a profiler, an application's timer) makes
// every blocking call of the process end with EINTR. A request to a server that never answers
// must still end after ReadTimeout, named: a wait that restarted with its whole time-out after
// each signal, or that counted its time in slices that a 1 ms signal never let finish, waited
// for ever.
#include <gtest/gtest.h>

#include <string>

#include "api/VmString.h"
#include "common/SignalTimer.h"
#include "http/VmHttp.h"

namespace {

vmtest::GreetingScriptPeer::NewSession mute()
{
    return [] {
        return [](const std::string &, std::string &reply) {
            reply.clear();
            return true;
        };
    };
}

} // namespace

TEST(HttpSignalTimeout, ReadTimeoutEndsUnderA1msAlarm)
{
    auto peer = vmtest::silentPeerSignalBlocked(mute());
    ASSERT_NE(0, peer->port());
    VmHttp http;
    http.put_ReadTimeout(3);
    http.put_ConnectTimeout(5);
    VmString out;
    const std::string url = "http://127.0.0.1:" + std::to_string(peer->port()) + "/x";
    bool ok = true;
    const vmtest::AlarmRun run = vmtest::runUnderAlarm(1000, 30, "QuickGetStr under a 1 ms SIGALRM",
                                                       [&] { ok = http.QuickGetStr(url.c_str(), out); });
    vmtest::expectTimedOutUnderAlarm(run, ok, 3.0, http.lastErrorText() ? http.lastErrorText() : "",
                                     {"Timed out after 3000 ms waiting for the response header (ReadTimeout)."});
}
