// Bandwidth throttling driven by an injected tick source: the sleeps it asks for are recorded
// and advance the clock, so the rates are exact and the test takes no real time.
#include <gtest/gtest.h>

#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "NetTestUtil.h"
#include "net/BandwidthThrottle.h"
#include "system/Psdk.h"

#include <vector>

using namespace velmora;

namespace {

unsigned int g_fakeNow = 0;
std::vector<unsigned int> g_sleeps;

unsigned int fakeTick() { return g_fakeNow; }
void fakeSleep(unsigned int ms)
{
    g_sleeps.push_back(ms);
    g_fakeNow += ms;
}

class ThrottleClock : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_fakeNow = 1000000;
        g_sleeps.clear();
        Psdk::setTickSourceForTesting(fakeTick);
        BandwidthThrottle::setSleepForTesting(fakeSleep);
    }
    void TearDown() override
    {
        Psdk::setTickSourceForTesting(nullptr);
        BandwidthThrottle::setSleepForTesting(nullptr);
    }
};

} // namespace

TEST_F(ThrottleClock, SecondReservationWaits)
{
    BandwidthThrottle t;
    LogNull log;
    t.setMaxBytesPerSec(1000);
    EXPECT_FALSE(t.waitForGo(1000, nullptr, log));
    // The first reservation into an empty window counts its elapsed time from tick 0.
    EXPECT_TRUE(g_sleeps.empty());
    g_fakeNow += 10;
    EXPECT_FALSE(t.waitForGo(1000, nullptr, log));
    ASSERT_EQ(1u, g_sleeps.size());
    EXPECT_EQ(1990u, g_sleeps[0]);
}

TEST_F(ThrottleClock, WaitIsCappedAtTenSeconds)
{
    BandwidthThrottle t;
    LogNull log;
    t.setMaxBytesPerSec(100);
    t.waitForGo(100, nullptr, log);
    g_sleeps.clear();
    t.waitForGo(5000, nullptr, log);
    ASSERT_EQ(1u, g_sleeps.size());
    EXPECT_EQ(10000u, g_sleeps[0]);
}

TEST_F(ThrottleClock, EarlyTicksAndNegativeLimits)
{
    BandwidthThrottle t;
    LogNull log;
    g_fakeNow = 4000;
    long long bytes = 0;
    unsigned int oldest = 0;
    EXPECT_EQ(0, t.getCurrentBytesPerSecond2(bytes, oldest));
    g_fakeNow = 1000000;
    t.setMaxBytesPerSec(-5);
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(t.waitForGo(100000, nullptr, log));
    EXPECT_TRUE(g_sleeps.empty());
}

TEST_F(ThrottleClock, AdjustLastBucketNeverBelowZero)
{
    BandwidthThrottle t;
    LogNull log;
    t.setMaxBytesPerSec(1000000);
    t.waitForGo(100, nullptr, log);
    t.adjustLastBucket(-1000);
    long long bytes = 0;
    unsigned int oldest = 0;
    t.getCurrentBytesPerSecond2(bytes, oldest);
    EXPECT_EQ(0, bytes);
}

TEST_F(ThrottleClock, HeartbeatSlicesWithAbortChecks)
{
    nettest::AbortingSink sink(0);
    ProgressMonitor pm(&sink, 250, 100, 0);
    BandwidthThrottle t;
    LogNull log;
    t.setMaxBytesPerSec(1000);
    t.waitForGo(1000, &pm, log);
    g_sleeps.clear();
    g_fakeNow += 400;
    t.waitForGo(1000, &pm, log);  // 2000 ms needed, 400 elapsed -> 1600 ms wait
    std::vector<unsigned int> want = {250, 250, 250, 250, 250, 250, 100};
    EXPECT_EQ(want, g_sleeps);
}

TEST_F(ThrottleClock, AbortDuringWait)
{
    nettest::AbortingSink sink(1);
    ProgressMonitor pm(&sink, 100, 100, 0);
    BandwidthThrottle t;
    LogNull log;
    t.setMaxBytesPerSec(1000);
    t.waitForGo(1000, &pm, log);
    g_fakeNow += 10;
    EXPECT_TRUE(t.waitForGo(1000, &pm, log));
}

// A steady sender paced by the throttle, one table row per rate: the average over the run
// stays within 10% of the limit.
TEST_F(ThrottleClock, RatesHoldWithinTenPercent)
{
    struct Row {
        int limit;
        unsigned int chunk;
    } rows[] = {{2000, 100}, {50000, 4096}, {1000000, 16800}, {10485760, 65536}, {300, 50}};
    for (const Row &r : rows) {
        BandwidthThrottle t;
        LogNull log;
        t.setMaxBytesPerSec(r.limit);
        g_fakeNow = 5000000;
        unsigned int start = g_fakeNow;
        long long total = 0;
        // Run for about 60 simulated seconds; each send itself takes 1 ms.
        while (g_fakeNow - start < 60000) {
            t.waitForGo(r.chunk, nullptr, log);
            total += r.chunk;
            g_fakeNow += 1;
        }
        double rate = (double)total * 1000.0 / (double)(g_fakeNow - start);
        EXPECT_NEAR((double)r.limit, rate, r.limit * 0.10) << "limit " << r.limit;
    }
}
