// The counting semaphore: initial counts, no lost or dropped green lights, timed waits, and
// waking another thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "api/Semaphore.h"
#include "foundation/Logger.h"
#include "foundation/StringBuffer.h"

using velmora::_vmSemaphore;

namespace {

// Flattens the log to one string, so a test can search it with find and compare the result with
// npos.
std::string logText(velmora::_vmLogger &log)
{
    velmora::StringBuffer sb;
    log.getText(sb);
    return sb.getString();
}

} // namespace

TEST(Semaphore, InitialCountOfOneLetsTheFirstWaitThrough)
{
    velmora::LogNull log;
    _vmSemaphore *s = _vmSemaphore::createNewSemaphore(1, log);
    ASSERT_NE(s, nullptr);
    bool timedOut = true;
    // The flag starts out true, so this also shows that a successful wait resets it. A limit of 0
    // is enough because the initial light is already there.
    EXPECT_TRUE(s->waitForGreenLight(0, timedOut, log));
    EXPECT_FALSE(timedOut);
    // The first wait used up the only light. The false return together with timedOut true marks a
    // time-out, as opposed to a failure.
    EXPECT_FALSE(s->waitForGreenLight(10, timedOut, log));
    EXPECT_TRUE(timedOut);
    delete s;
}

TEST(Semaphore, InitialValuesOtherThanOneStartClosed)
{
    velmora::LogNull log;
    // The initial value is not a count of lights: 2 and 5 open nothing, just like 0 and -1.
    for (int initial : {0, 2, 5, -1}) {
        _vmSemaphore *s = _vmSemaphore::createNewSemaphore(initial, log);
        ASSERT_NE(s, nullptr);
        bool timedOut = false;
        EXPECT_FALSE(s->waitForGreenLight(5, timedOut, log)) << initial;
        EXPECT_TRUE(timedOut) << initial;
        delete s;
    }
}

TEST(Semaphore, EveryGreenLightIsKept)
{
    velmora::LogNull log;
    _vmSemaphore *s = _vmSemaphore::createNewSemaphore(0, log);
    ASSERT_NE(s, nullptr);
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(s->giveGreenLight(log));
    EXPECT_EQ(s->getCount(), 10);
    bool timedOut = false;
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(s->waitForGreenLight(0, timedOut, log)) << i;
    EXPECT_FALSE(s->waitForGreenLight(5, timedOut, log));
    EXPECT_TRUE(timedOut);
    delete s;
}

TEST(Semaphore, TimeOutLogsNothingAndHonoursTheLimit)
{
    velmora::_vmLogger log;
    _vmSemaphore *s = _vmSemaphore::createNewSemaphore(0, log);
    ASSERT_NE(s, nullptr);
    auto t0 = std::chrono::steady_clock::now();
    bool timedOut = false;
    EXPECT_FALSE(s->waitForGreenLight(60, timedOut, log));
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_TRUE(timedOut);
    // The 5 ms below the requested 60 leave room for timer rounding.
    EXPECT_GE(ms, 55);
    EXPECT_EQ(logText(log).find("Error"), std::string::npos);
    EXPECT_EQ(logText(log).find("semaphore"), std::string::npos);
    delete s;
}

TEST(Semaphore, UninitialisedSemaphoreFailsWithReason)
{
    velmora::_vmLogger log;
    _vmSemaphore s;
    bool timedOut = true;
    // A failure answers false and also clears timedOut, which is how a caller tells it from a
    // time-out.
    EXPECT_FALSE(s.waitForGreenLight(0, timedOut, log));
    EXPECT_FALSE(timedOut);
    EXPECT_FALSE(s.giveGreenLight(log));
    EXPECT_NE(logText(log).find("No semaphore."), std::string::npos);
    EXPECT_TRUE(s.initSemaphore(0, log));
    // A semaphore can be initialised once; the second call is refused.
    EXPECT_FALSE(s.initSemaphore(0, log));
}

TEST(Semaphore, WakesAWaitingThreadAndCountsAcrossThreads)
{
    velmora::LogNull log;
    _vmSemaphore *s = _vmSemaphore::createNewSemaphore(0, log);
    ASSERT_NE(s, nullptr);
    const int kLights = 2000;
    std::atomic<int> taken{0};
    // The thread uses its own log. A time-out sends it round the loop again, and only a real
    // failure ends it before 2000 lights are taken.
    std::thread waiter([&] {
        velmora::LogNull wlog;
        bool timedOut;
        while (taken.load() < kLights) {
            if (s->waitForGreenLight(1000, timedOut, wlog))
                ++taken;
            else if (!timedOut)
                break;
        }
    });
    std::vector<std::thread> givers;
    // Four threads give 2000 / 4 = 500 lights each, exactly what the waiter needs to finish with a
    // count of 0.
    for (int g = 0; g < 4; ++g)
        givers.emplace_back([&] {
            velmora::LogNull glog;
            for (int i = 0; i < kLights / 4; ++i)
                s->giveGreenLight(glog);
        });
    for (auto &t : givers)
        t.join();
    waiter.join();
    EXPECT_EQ(taken.load(), kLights);
    EXPECT_EQ(s->getCount(), 0);
    delete s;
}
