// A periodic signal whose handler has no SA_RESTART (a profiler, an application's timer) makes
// every blocking call of the process end with EINTR. A request to a server that never answers
// must still end after ReadTimeout, named: a wait that restarted with its whole time-out after
// each signal, or that counted its time in slices that a 1 ms signal never let finish, waited
// for ever.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "api/VmString.h"
#include "common/GreetingScriptPeer.h"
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
    std::unique_ptr<vmtest::GreetingScriptPeer> peer;
    {
        // The peer's threads keep the signal blocked: only the library's waits are interrupted.
        vmtest::SignalBlock block;
        peer.reset(new vmtest::GreetingScriptPeer({vmtest::GreetingScriptPeer::Conn::silent}, "", mute()));
    }
    ASSERT_NE(0, peer->port());
    VmHttp http;
    http.put_ReadTimeout(3);
    http.put_ConnectTimeout(5);
    VmString out;
    const std::string url = "http://127.0.0.1:" + std::to_string(peer->port()) + "/x";
    double secs = 0;
    long alarms = 0;
    bool ok = true;
    {
        const long before = vmtest::alarmCount().load();
        vmtest::HangWatchdog watchdog(30, "QuickGetStr under a 1 ms SIGALRM");
        vmtest::IntervalAlarm alarm(1000);
        ASSERT_TRUE(alarm.armed());
        const auto t0 = std::chrono::steady_clock::now();
        ok = http.QuickGetStr(url.c_str(), out);
        secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        alarms = vmtest::alarmCount().load() - before;
    }
    const std::string err = http.lastErrorText() ? http.lastErrorText() : "";
    EXPECT_FALSE(ok);
    // The signal did come, many times, during the wait.
    EXPECT_GT(alarms, 100);
    EXPECT_GE(secs, 2.9);
    EXPECT_LT(secs, 6.0);
    EXPECT_NE(std::string::npos,
              err.find("Timed out after 3000 ms waiting for the response header (ReadTimeout)."))
        << err;
}
