// The wait rule of foundation/WaitTime.h (seconds to milliseconds without overflow, the idle
// wait handed to the socket layer) as a table, and the HTTP handle's ReadTimeout and
// ConnectTimeout, which once overflowed for more than 2147483 seconds: 3000000 read back
// as a negative number (and waited without limit where the wait was checked for > 0), and
// 183590598 seconds wrapped to exactly the socket layer's poll-once marker where it was cast.
#include <gtest/gtest.h>

#include <climits>

#include "foundation/WaitTime.h"
#include "http/VmHttp.h"
#include "net/VelmoraSocket.h"

using namespace velmora;

namespace {

// The setting that an unchecked seconds * 1000 turned into the poll-once marker.
const int kWrapsToPollOnce = 183590598;
const unsigned int kPollOnce = VelmoraSocket::kPollOnce;

} // namespace

TEST(WaitTime, SecondsToMsTable)
{
    const struct {
        int seconds;
        int ms;
        unsigned int msU;
    } rows[] = {
        {0, 0, 0},
        {1, 1000, 1000u},
        {-1, -1000, 0},
        {60, 60000, 60000u},
        {WaitTime::kMaxSeconds, WaitTime::kMaxWaitMs, (unsigned int)WaitTime::kMaxWaitMs},
        {WaitTime::kMaxSeconds + 1, WaitTime::kMaxWaitMs, (unsigned int)(WaitTime::kMaxSeconds + 1) * 1000u},
        {-WaitTime::kMaxSeconds, -WaitTime::kMaxWaitMs, 0},
        {-WaitTime::kMaxSeconds - 1, -WaitTime::kMaxWaitMs, 0},
        {3000000, WaitTime::kMaxWaitMs, 3000000000u},
        {(int)WaitTime::kMaxSecondsU, WaitTime::kMaxWaitMs, WaitTime::kMaxWaitMsU},
        {(int)WaitTime::kMaxSecondsU + 1, WaitTime::kMaxWaitMs, WaitTime::kMaxWaitMsU},
        {kWrapsToPollOnce, WaitTime::kMaxWaitMs, WaitTime::kMaxWaitMsU},
        {INT_MAX, WaitTime::kMaxWaitMs, WaitTime::kMaxWaitMsU},
        {INT_MIN, -WaitTime::kMaxWaitMs, 0},
    };
    EXPECT_EQ(2147483, WaitTime::kMaxSeconds);
    EXPECT_EQ(4294967u, WaitTime::kMaxSecondsU);
    for (const auto &r : rows) {
        SCOPED_TRACE(r.seconds);
        EXPECT_EQ(r.ms, WaitTime::secondsToMs(r.seconds));
        EXPECT_EQ(r.msU, WaitTime::secondsToMsU(r.seconds));
        EXPECT_NE(kPollOnce, WaitTime::secondsToMsU(r.seconds));
        EXPECT_NE(kPollOnce, WaitTime::idleWaitMs(WaitTime::secondsToMs(r.seconds)));
    }
}

TEST(WaitTime, IdleWaitTable)
{
    // 0 and every negative limit mean "no practical limit", which the socket layer spells 0.
    const struct {
        int ms;
        unsigned int wait;
    } rows[] = {
        {0, 0}, {-1, 0}, {-1000, 0}, {INT_MIN, 0}, {1, 1}, {60000, 60000}, {INT_MAX, (unsigned int)INT_MAX},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.ms);
        EXPECT_EQ(r.wait, WaitTime::idleWaitMs(r.ms));
    }
}

TEST(WaitTime, HttpHandleSecondsSaturate)
{
    const struct {
        int seconds;
        int readBack;
    } rows[] = {
        {0, 0}, {30, 30}, {-5, -5}, {WaitTime::kMaxSeconds, WaitTime::kMaxSeconds},
        {3000000, WaitTime::kMaxSeconds}, {kWrapsToPollOnce, WaitTime::kMaxSeconds}, {INT_MAX, WaitTime::kMaxSeconds},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.seconds);
        VmHttp http;
        http.put_ReadTimeout(r.seconds);
        EXPECT_EQ(r.readBack, http.get_ReadTimeout());
        http.put_ConnectTimeout(r.seconds);
        EXPECT_EQ(r.readBack, http.get_ConnectTimeout());
    }
}
