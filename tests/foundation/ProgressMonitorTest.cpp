// Progress monitor, progress events and the task sink.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "api/ThreadPool.h"
#include "foundation/AsyncProgressEvent.h"
#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/RefCountedObject.h"
#include "foundation/StringBuffer.h"
#include "system/Psdk.h"

using namespace velmora;

namespace {

// Checks when a ProgressMonitor fires percent events and abort checks, and how an abort reaches
// it: from a callback's answer, the log's flag, a cancelled task or the pool shutting down. The
// sink here records each event and can be told to answer abort or to throw. Related tests cover
// AsyncProgressEvent, which sits between a monitor and the application's sink, and
// ProgressEventPtr, which reaches its target through a weak pointer. Timing is tested with real
// sleeps and again with a tick source that the test moves by hand.
struct Recorder : ProgressEvent {
    std::vector<int> percents;
    int abortChecks = 0;
    bool answerAbort = false;
    bool throwInCallback = false;
    std::vector<std::string> infos;
    void pevPercentDone(int pct, bool &abort) override
    {
        // Recorded before the throw, so a callback that fails still counts as delivered.
        percents.push_back(pct);
        if (throwInCallback)
            throw std::runtime_error("application bug");
        abort = answerAbort;
    }
    void pevAbortCheck(bool &abort) override
    {
        ++abortChecks;
        // Throws an int, which a handler for std::exception would not catch; the caller has to
        // catch everything.
        if (throwInCallback)
            throw 42;
        abort = answerAbort;
    }
    void pevProgressInfo(const char *n, const char *v) override { infos.push_back(std::string(n) + "=" + v); }
};

} // namespace

TEST(ProgressMonitor, ScaleIsClamped)
{
    // Scales below 10 turn into 100, 10 to 100000 are kept, and larger ones are cut to 100000.
    struct Case { unsigned in, out; } cases[] = {{0, 100}, {9, 100}, {10, 10}, {100000, 100000}, {200000, 100000}};
    for (auto c : cases) {
        ProgressMonitor pm(nullptr, 0, c.in, 100);
        EXPECT_EQ(pm.percentDoneScale(), c.out) << c.in;
    }
}

TEST(ProgressMonitor, PercentEventsRiseOnceEach)
{
    Recorder r;
    LogBase log;
    // On a scale of 100 one step is 10 units, so with 5 units per call every second call fires:
    // 200 calls give 100 events, starting at 1.
    ProgressMonitor pm(&r, 0, 100, 1000);
    for (int i = 0; i < 200; ++i)
        pm.consumeProgress(5, log);
    ASSERT_EQ(r.percents.size(), 100u);
    EXPECT_EQ(r.percents.front(), 1);
    for (size_t i = 1; i < r.percents.size(); ++i)
        EXPECT_GT(r.percents[i], r.percents[i - 1]);
    EXPECT_EQ(pm.amountConsumed_64(), 1000);

    Recorder r2;
    ProgressMonitor big(&r2, 0, 100, 1000);
    // The amount is cut to the total of 1000, and a jump over many steps fires one event with the
    // final value instead of one per step.
    big.consumeProgress(2000, log);
    ASSERT_EQ(r2.percents.size(), 1u);
    EXPECT_EQ(r2.percents[0], 100);
    EXPECT_EQ(big.amountConsumed_64(), 1000);
}

TEST(ProgressMonitor, UnknownTotalAndLargeTotals)
{
    Recorder r;
    LogBase log;
    // With a total of 0 no percentage can be worked out: no event fires, and the current value
    // reads as the full scale.
    ProgressMonitor none(&r, 0, 100, 0);
    none.consumeProgress(500, log);
    EXPECT_TRUE(r.percents.empty());
    EXPECT_EQ(none.currentPercentDone(), 100u);

    ProgressMonitor huge(&r, 0, 100000, 5000000000LL);
    // Half of the total on a scale of 100000 is 50000. Both amounts exceed a signed 32-bit
    // integer, so the calculation has to stay in 64 bits.
    EXPECT_EQ(huge.percentConsumed64(2500000000LL, 5000000000LL), 50000u);
    EXPECT_EQ(huge.percentConsumed64(1500000, 3000000), 50000u);
    ProgressMonitor p100(&r, 0, 100, 3000000);
    EXPECT_EQ(p100.percentConsumed64(1500000, 3000000), 50u);
}

TEST(ProgressMonitor, CallbackAbortStopsAndStays)
{
    Recorder r;
    r.answerAbort = true;
    LogBase log;
    ProgressMonitor pm(&r, 0, 100, 100);
    EXPECT_TRUE(pm.consumeProgress(10, log));
    EXPECT_TRUE(pm.abortCheck(log));
    EXPECT_TRUE(pm.get_Aborted(log));
    pm.clearAbort();
    // The sink would still answer true, so a false result shows that the stored abort is gone and
    // no new answer was fetched.
    EXPECT_FALSE(pm.get_Aborted(log));
}

TEST(ProgressMonitor, ThrowingCallbackDoesNotAbort)
{
    Recorder r;
    r.throwInCallback = true;
    LogBase log;
    ProgressMonitor pm(&r, 1, 100, 100);
    EXPECT_FALSE(pm.consumeProgress(50, log));
    EXPECT_EQ(r.percents.size(), 1u);
    EXPECT_FALSE(pm.abortCheck(log));  // first abort check fires at once, and throws
    EXPECT_EQ(r.abortChecks, 1);
}

TEST(ProgressMonitor, AbortCurrentIsConsumedOnce)
{
    Recorder r;
    LogBase log;
    ProgressMonitor pm(&r, 0, 100, 100);
    // A one-shot request: the next abortCheck clears the flag and keeps the abort in the monitor
    // instead.
    log.m_abortCurrent = true;
    EXPECT_TRUE(pm.abortCheck(log));
    EXPECT_FALSE(log.m_abortCurrent);
    EXPECT_TRUE(pm.abortCheck(log));  // the monitor stays aborted

    // With a null sink there is no monitor to remember the abort, so the log's flag gives true
    // once and then false.
    ProgressMonitorPtr noSink(nullptr, 0, 100, 100);
    EXPECT_EQ(noSink.getPm(), nullptr);
    EXPECT_FALSE(noSink.abortCheck(log));
    log.m_abortCurrent = true;
    EXPECT_TRUE(noSink.abortCheck(log));
    EXPECT_FALSE(noSink.abortCheck(log));
}

TEST(ProgressMonitor, HeartbeatTiming)
{
    Recorder r;
    LogBase log;
    ProgressMonitor pm(&r, 200, 100, 0);
    // The first abortCheck fires at once: its last check time starts at 0.
    pm.abortCheck(log);
    EXPECT_EQ(r.abortChecks, 1);
    pm.abortCheck(log);
    EXPECT_EQ(r.abortChecks, 1);
    Psdk::sleepMs(250);
    pm.abortCheck(log);
    EXPECT_EQ(r.abortChecks, 2);
    // consumeProgress heartbeats only after more than the period without an event.
    pm.consumeProgress(1, log);
    EXPECT_EQ(r.abortChecks, 2);
    Psdk::sleepMs(250);
    pm.consumeProgress(1, log);
    EXPECT_EQ(r.abortChecks, 3);
    pm.consumeProgressNoAbort(1, log);
    EXPECT_EQ(r.abortChecks, 3);
}

TEST(ProgressMonitor, ResumeOffsetStartsThePercentage)
{
    Recorder r;
    LogBase log;
    ProgressMonitor pm(&r, 0, 100, 0);
    // Has to be set before progressReset, which takes it as the amount already done: 400 of 1000
    // gives the event for 40.
    pm.m_resumeOffset64 = 400;
    pm.progressReset(1000, log);
    EXPECT_EQ(pm.amountConsumed_64(), 400);
    ASSERT_EQ(r.percents.size(), 1u);
    EXPECT_EQ(r.percents[0], 40);
    // An offset beyond the total is cut to it, so 5000 becomes 2000.
    pm.m_resumeOffset64 = 5000;
    pm.progressReset(2000, log);
    EXPECT_EQ(pm.amountConsumed_64(), 2000);
}

TEST(AsyncProgressEvent, CancelWinsOverTheApplication)
{
    AsyncProgressEvent task;
    Recorder *app = new Recorder;
    task.setAppProgressEvent(app);
    task.setAppProgressEvent(app);  // same object: kept
    bool abort = true;
    task.pevPercentDone(30, abort);
    EXPECT_FALSE(abort);
    EXPECT_EQ(task.getLastPercentDone(), 30u);
    // The application would still answer false, so the true expected next comes from the cancel
    // request alone.
    task.m_abortRequested = true;
    task.pevPercentDone(31, abort);
    EXPECT_TRUE(abort);
    app->throwInCallback = true;
    task.m_abortRequested = false;
    // abort is still true from the call before; a throwing application counts as a false answer,
    // which overwrites it.
    task.pevAbortCheck(abort);
    EXPECT_FALSE(abort);

    LogBase log;
    ProgressMonitor pm(&task, 0, 100, 100);
    EXPECT_TRUE(pm.isWithinThreadPoolBgTask());
    task.m_abortRequested = true;
    EXPECT_TRUE(pm.abortCheck(log));
}

TEST(ProgressMonitor, BuiltInSinkAndForcedAbort)
{
    LogBase log;
    ProgressMonitorPtr holder;
    holder.newAsyncPm_careful(100, 100);
    ASSERT_NE(holder.getPm(), nullptr);
    EXPECT_TRUE(holder.getPm()->isWithinThreadPoolBgTask());
    EXPECT_FALSE(holder.abortCheck(log));
    holder.forceAsyncAbort();
    EXPECT_TRUE(holder.abortCheck(log));
    holder.clearAbort();
    // False on a fresh check too, so clearAbort also withdrew the forced request and not just the
    // monitor's stored abort.
    EXPECT_FALSE(holder.getPm()->abortCheck(log));
}

TEST(ProgressEventPtr, DeadTargetAnswersFalse)
{
    Recorder *target = new Recorder;
    target->answerAbort = true;
    _vmWeakPtr *cell = _vmWeakPtr::createNewObject(target);
    ProgressEventPtr ptr(cell);
    bool abort = false;
    ptr.pevAbortCheck(abort);
    EXPECT_TRUE(abort);
    EXPECT_EQ(target->abortChecks, 1);
    // Cleared before the target is deleted, so ptr finds null and not a dangling address. The
    // calls below still use the cell, which relies on ptr having its own reference.
    cell->setPointer(nullptr);
    cell->decRefCount();
    delete target;
    abort = true;
    ptr.pevAbortCheck(abort);
    EXPECT_FALSE(abort);
    bool skip = true;
    ptr.pevTarNextFile("x", 1, false, skip);
    EXPECT_FALSE(skip);

    ProgressEvent base;
    skip = true;
    base.pevTarNextFile("x", 1, false, skip);
    EXPECT_TRUE(skip);  // the base leaves this answer untouched
    // skip is still true from the call before, so here the base does write its answer, unlike for
    // the tar event.
    base.pevZipToBeAdded("x", 1, skip);
    EXPECT_FALSE(skip);
}

TEST(AsyncProgressEvent, ProgressInfoLog)
{
    AsyncProgressEvent task;
    task.pevProgressInfo("a", "1");
    // Nothing is kept until the log is switched on, so "first" gets index 0 below.
    EXPECT_EQ(task.getNumPiEvents(), 0);
    task.setKeepProgressLog(true);
    task.pevProgressInfo("first", "1");
    task.pevProgressInfo("second", "2");
    ASSERT_EQ(task.getNumPiEvents(), 2);
    StringBuffer sb;
    EXPECT_TRUE(task.getPiEventName(0, sb));
    EXPECT_STREQ(sb.getString(), "first");
    EXPECT_TRUE(task.getPiEventValue(1, sb));
    EXPECT_STREQ(sb.getString(), "2");
    // An index past the end answers false and also empties the buffer, which held "2".
    EXPECT_FALSE(task.getPiEventName(5, sb));
    EXPECT_EQ(sb.getSize(), 0u);
    // Removing an index that does not exist counts as success and leaves the list alone.
    EXPECT_TRUE(task.removePiEvent(9));
    EXPECT_EQ(task.getNumPiEvents(), 2);
    EXPECT_TRUE(task.removePiEvent(0));
    EXPECT_EQ(task.getNumPiEvents(), 1);
    task.clearPiEvents();
    EXPECT_EQ(task.getNumPiEvents(), 0);
}

namespace {
unsigned int g_fakeTick = 0;
unsigned int fakeTick() { return g_fakeTick; }
struct FakeClock {
    explicit FakeClock(unsigned int start) { g_fakeTick = start; Psdk::setTickSourceForTesting(fakeTick); }
    // Done in the destructor so that a failed ASSERT, which returns early, does not leave later
    // tests on the fake clock.
    ~FakeClock() { Psdk::setTickSourceForTesting(nullptr); }
    void advance(unsigned int ms) { g_fakeTick += ms; }
};
} // namespace

TEST(ProgressMonitor, HeartbeatsOnAnInjectedClock)
{
    // Created before the monitor so that all its times come from the fake ticks. At 1000 the
    // distance from a last check of 0 is already over the period of 500.
    FakeClock clock(1000);
    Recorder r;
    LogBase log;
    ProgressMonitor pm(&r, 500, 100, 0);
    pm.abortCheck(log);  // first check fires at once
    EXPECT_EQ(r.abortChecks, 1);
    // 1499 - 1000 = 499, one short of the period; the next step makes it exactly 500, which is
    // enough for abortCheck.
    clock.advance(499);
    pm.abortCheck(log);
    EXPECT_EQ(r.abortChecks, 1);
    clock.advance(1);  // at least the period since the last check
    pm.abortCheck(log);
    EXPECT_EQ(r.abortChecks, 2);
    // The last event was at 1500, so 2000 is exactly 500 later and not yet enough; 2001 is.
    clock.advance(500);  // consumeProgress needs more than the period since the last event
    pm.consumeProgress(1, log);
    EXPECT_EQ(r.abortChecks, 2);
    clock.advance(1);
    pm.consumeProgress(1, log);
    EXPECT_EQ(r.abortChecks, 3);
    // The tick counter wrapping to a smaller value resets the check time without firing.
    g_fakeTick = 5;
    pm.abortCheck(log);
    EXPECT_EQ(r.abortChecks, 3);
    // Counted from the reset check time: 505 - 5 = 500.
    clock.advance(500);
    pm.abortCheck(log);
    EXPECT_EQ(r.abortChecks, 4);
}

TEST(ProgressMonitor, TotalsAboveFourGiB)
{
    FakeClock clock(1);
    Recorder r;
    LogBase log;
    // The LL suffix makes the whole product 64-bit; in int it would overflow. 6 GiB is above 2^32,
    // so an amount cut to 32 bits would show as 2 GiB.
    const long long total = 6LL * 1024 * 1024 * 1024;
    ProgressMonitor pm(&r, 0, 1000, total);
    // 6144 calls for 1000 steps is about six calls per step, so no step is jumped over.
    for (int i = 0; i < 6 * 1024; ++i)
        pm.consumeProgress(1024 * 1024, log);
    EXPECT_EQ(pm.amountConsumed_64(), total);
    ASSERT_FALSE(r.percents.empty());
    EXPECT_EQ(r.percents.back(), 1000);
    EXPECT_EQ(r.percents.size(), 1000u);  // every step of the scale exactly once
}

TEST(ProgressMonitor, PoolShutdownStopsPoolTasksOnly)
{
    LogBase log;
    Recorder r;
    AsyncProgressEvent taskSink;
    ProgressMonitor inTask(&taskSink, 0, 100, 100);
    ProgressMonitor sync(&r, 0, 100, 100);
    // Shared by the whole process, so it has to be set back below or monitors of pool tasks in
    // later tests would abort as well.
    _vmThreadPool::m_threadPoolFinalizing = true;
    EXPECT_TRUE(inTask.abortCheck(log));
    EXPECT_FALSE(sync.abortCheck(log));
    _vmThreadPool::m_threadPoolFinalizing = false;
    EXPECT_FALSE(inTask.abortCheck(log));  // not latched: the pool flag is read each time
}
