// The process-wide thread pool: workers created on demand and reused, the 100-worker ceiling
// with queued tasks, canceling queued tasks, reaping idle workers (with an injected clock),
// shutdown by VmSettings::cleanupMemory while tasks run and a restart afterwards, the pool
// log, and many tasks at once (these tests also run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <time.h>
#include <unistd.h>

#include <cstdio>

#include <atomic>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ApiTestUtil.h"
#include "TaskSample.h"
#include "TaskTestUtil.h"
#include "api/ThreadPool.h"
#include "api/VmSettings.h"
#include "common/AloneInChild.h"
#include "common/ResourceLimit.h"
#include "common/TestSkip.h"
#include "foundation/Logger.h"
#include "foundation/StringBuffer.h"

using tasktest::waitUntil;
using velmora::_vmThreadPool;

namespace {

// Stops the pool once the whole test program is done, so that no worker outlives main.
class PoolCleanupEnvironment : public ::testing::Environment {
public:
    void TearDown() override { VmSettings::cleanupMemory(); }
};
::testing::Environment *const g_poolEnv = ::testing::AddGlobalTestEnvironment(new PoolCleanupEnvironment);

// A fresh pool for each test and a closed gate.
class ThreadPool : public ::testing::Test {
protected:
    void SetUp() override
    {
        VmSettings::cleanupMemory();
        tasktest::gate().close();
        velmora::LogNull log;
        ASSERT_TRUE(_vmThreadPool::verifyPristineState(log));
    }
    void TearDown() override
    {
        tasktest::gate().open();
        VmSettings::cleanupMemory();
        tasktest::gate().close();
    }
};

typedef std::vector<std::unique_ptr<VmTask>> TaskList;

std::atomic<unsigned> g_tickOffset{0};

unsigned offsetTicks()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    unsigned long long ms = (unsigned long long)ts.tv_sec * 1000ULL + (unsigned long long)(ts.tv_nsec / 1000000L);
    return (unsigned)ms + g_tickOffset.load();
}

} // namespace

TEST_F(ThreadPool, NoThreadBeforeTheFirstRunThenWorkersOnDemand)
{
    EXPECT_EQ(_vmThreadPool::m_threadPool.load(), nullptr);
    VmWorkSample a, b, c;
    std::unique_ptr<VmTask> t1(a.BlockAsync());
    ASSERT_TRUE(t1 && t1->Run());
    EXPECT_TRUE(_vmThreadPool::m_threadPoolInitialized.load());
    ASSERT_TRUE(waitUntil([&] { return t1->get_StatusInt() == 4; }));
    EXPECT_EQ(_vmThreadPool::getNumWorkerThreads(), 1);

    // A second task while the first runs gets a second worker.
    std::unique_ptr<VmTask> t2(b.BlockAsync());
    ASSERT_TRUE(t2 && t2->Run());
    ASSERT_TRUE(waitUntil([&] { return t2->get_StatusInt() == 4; }));
    EXPECT_EQ(_vmThreadPool::getNumWorkerThreads(), 2);
    tasktest::gate().open();
    ASSERT_TRUE(t1->Wait(0) && t2->Wait(0));
    ASSERT_TRUE(waitUntil([] { return _vmThreadPool::getNumIdleWorkerThreads() == 2; }));

    // Later tasks reuse the idle workers.
    for (int i = 0; i < 5; ++i) {
        std::unique_ptr<VmTask> t(c.EchoAsync("again"));
        ASSERT_TRUE(t && t->Run() && t->Wait(0));
        EXPECT_STREQ(t->status(), "completed");
        ASSERT_TRUE(waitUntil([] { return _vmThreadPool::getNumIdleWorkerThreads() == 2; }));
    }
    EXPECT_EQ(_vmThreadPool::getNumWorkerThreads(), 2);
}

TEST_F(ThreadPool, HundredWorkersAtMostTheRestQueuedAndCancelable)
{
    const int kTasks = 150;
    int callsBefore = tasktest::calls().load();
    std::vector<std::unique_ptr<VmWorkSample>> objs;
    TaskList tasks;
    for (int i = 0; i < kTasks; ++i) {
        objs.emplace_back(new VmWorkSample());
        tasks.emplace_back(objs.back()->BlockAsync());
        ASSERT_TRUE(tasks.back() && tasks.back()->Run()) << i;
    }
    ASSERT_TRUE(waitUntil([] { return tasktest::blockedNow().load() == 100; }));
    // Give the manager time to (wrongly) start more; it must not.
    tasktest::waitUntil([] { return false; }, 200);
    EXPECT_EQ(_vmThreadPool::getNumWorkerThreads(), 100);
    EXPECT_EQ(tasktest::blockedNow().load(), 100);
    int running = 0, queued = 0;
    for (auto &t : tasks) {
        int st = t->get_StatusInt();
        running += st == 4;
        queued += st == 3;
    }
    EXPECT_EQ(running, 100);
    EXPECT_EQ(queued, 50);
    EXPECT_EQ(_vmThreadPool::getNumWaitingTasks(), 50);

    // A queued task canceled now never runs.
    VmTask *victim = nullptr;
    for (auto &t : tasks)
        if (t->get_StatusInt() == 3) {
            victim = t.get();
            break;
        }
    ASSERT_NE(victim, nullptr);
    EXPECT_TRUE(victim->Cancel());
    EXPECT_STREQ(victim->status(), "canceled");
    EXPECT_TRUE(victim->Wait(100));
    EXPECT_FALSE(victim->get_TaskSuccess());
    EXPECT_TRUE(victim->get_Finished());

    tasktest::gate().open();
    for (auto &t : tasks)
        ASSERT_TRUE(t->Wait(60000));
    int completed = 0;
    for (auto &t : tasks) {
        if (t.get() == victim) {
            EXPECT_STREQ(t->status(), "canceled");
            continue;
        }
        EXPECT_STREQ(t->status(), "completed");
        EXPECT_TRUE(t->get_TaskSuccess());
        ++completed;
    }
    EXPECT_EQ(completed, kTasks - 1);
    EXPECT_EQ(tasktest::calls().load() - callsBefore, kTasks - 1);
    EXPECT_EQ(_vmThreadPool::getNumWorkerThreads(), 100);
}

TEST_F(ThreadPool, IdleWorkersAreReapedAboveTen)
{
    // The clock is swapped while no pool thread exists, and restored the same way.
    struct TickSourceGuard {
        TickSourceGuard()
        {
            g_tickOffset.store(0);
            velmora::Psdk::setTickSourceForTesting(offsetTicks);
        }
        ~TickSourceGuard()
        {
            tasktest::gate().open();
            VmSettings::cleanupMemory();
            velmora::Psdk::setTickSourceForTesting(nullptr);
        }
    } tickGuard;
    {
        const int kWorkers = 13;
        std::vector<std::unique_ptr<VmWorkSample>> objs;
        TaskList tasks;
        for (int i = 0; i < kWorkers; ++i) {
            objs.emplace_back(new VmWorkSample());
            tasks.emplace_back(objs.back()->BlockAsync());
            ASSERT_TRUE(tasks.back()->Run());
        }
        ASSERT_TRUE(waitUntil([&] { return tasktest::blockedNow().load() == kWorkers; }));
        tasktest::gate().open();
        for (auto &t : tasks)
            ASSERT_TRUE(t->Wait(0));
        ASSERT_TRUE(waitUntil([&] { return _vmThreadPool::getNumIdleWorkerThreads() == kWorkers; }));

        // Not idle long enough: nobody is reaped.
        VmWorkSample obj;
        std::unique_ptr<VmTask> t(obj.NoopAsync());
        ASSERT_TRUE(t->Run() && t->Wait(0));
        EXPECT_EQ(_vmThreadPool::getNumWorkerThreads(), kWorkers);

        // A minute and more later, workers go one per manager wake until ten are left.
        g_tickOffset.store(61000);
        for (int i = 0; i < 50 && _vmThreadPool::getNumWorkerThreads() > 10; ++i) {
            std::unique_ptr<VmTask> n(obj.NoopAsync());
            ASSERT_TRUE(n->Run() && n->Wait(0));
        }
        EXPECT_EQ(_vmThreadPool::getNumWorkerThreads(), 10);
        // And never below ten.
        tasktest::waitUntil([] { return false; }, 1500);
        EXPECT_EQ(_vmThreadPool::getNumWorkerThreads(), 10);
        std::unique_ptr<VmTask> last(obj.EchoAsync("still works"));
        ASSERT_TRUE(last->Run() && last->Wait(0));
        EXPECT_STREQ(last->getResultString(), "still works");
    }
}

TEST_F(ThreadPool, CleanupMemoryStopsRunningAndQueuedTasksAndThePoolRestarts)
{
    std::vector<std::unique_ptr<VmWorkSample>> objs;
    TaskList blockers;
    for (int i = 0; i < 100; ++i) {
        objs.emplace_back(new VmWorkSample());
        blockers.emplace_back(objs.back()->BlockAsync());
        ASSERT_TRUE(blockers.back()->Run());
    }
    VmWorkSample longObj;
    std::unique_ptr<VmTask> queued1(longObj.LongRunAsync(60000));
    VmWorkSample other;
    std::unique_ptr<VmTask> queued2(other.EchoAsync("never"));
    ASSERT_TRUE(queued1->Run() && queued2->Run());
    ASSERT_TRUE(waitUntil([] { return tasktest::blockedNow().load() == 100; }));
    EXPECT_STREQ(queued1->status(), "queued");

    auto t0 = std::chrono::steady_clock::now();
    VmSettings::cleanupMemory();
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(secs, 20);

    velmora::LogNull log;
    EXPECT_TRUE(_vmThreadPool::verifyPristineState(log));
    EXPECT_EQ(_vmThreadPool::getNumDetachedWorkers(), 0);
    EXPECT_EQ(tasktest::blockedNow().load(), 0);
    for (auto &t : blockers) {
        EXPECT_STREQ(t->status(), "aborted");
        EXPECT_FALSE(t->get_TaskSuccess());
    }
    EXPECT_STREQ(queued1->status(), "canceled");
    EXPECT_STREQ(queued2->status(), "canceled");
    EXPECT_TRUE(queued2->Wait(0));

    // A later Run builds a new pool.
    std::unique_ptr<VmTask> again(other.EchoAsync("after"));
    ASSERT_TRUE(again->Run());
    ASSERT_TRUE(again->Wait(0));
    EXPECT_STREQ(again->getResultString(), "after");
    EXPECT_EQ(_vmThreadPool::getNumWorkerThreads(), 1);
}

TEST_F(ThreadPool, CleanupMemoryAbortsALongTaskPromptly)
{
    VmWorkSample obj;
    std::unique_ptr<VmTask> t(obj.LongRunAsync(120000));
    ASSERT_TRUE(t->Run());
    ASSERT_TRUE(waitUntil([&] { return t->get_StatusInt() == 4 && obj.impl()->m_started.load(); }));
    auto t0 = std::chrono::steady_clock::now();
    VmSettings::cleanupMemory();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(ms, 10000);
    EXPECT_STREQ(t->status(), "aborted");
    EXPECT_TRUE(t->Wait(0));
    // Its log tells why.
    EXPECT_NE(std::string(t->resultErrorText()).find("Abort"), std::string::npos);
}

TEST_F(ThreadPool, RunRefusedWhilePoolIsBeingFinalized)
{
    // The callback of a task still running during the shutdown tries to start another task.
    class Starter : public VmBaseProgress {
    public:
        ~Starter() override { disconnectProgress(); }
        void TaskCompleted(VmTask &) override
        {
            if (m_next)
                m_answer.store(m_next->Run() ? 1 : 0);
        }
        VmTask *m_next = nullptr;
        std::atomic<int> m_answer{-1};
    };
    Starter st;
    VmWorkSample obj, other;
    obj.put_EventCallbackObject(&st);
    std::unique_ptr<VmTask> next(other.EchoAsync("n"));
    st.m_next = next.get();
    std::unique_ptr<VmTask> t(obj.LongRunAsync(120000));
    ASSERT_TRUE(t->Run());
    ASSERT_TRUE(waitUntil([&] { return t->get_StatusInt() == 4; }));
    VmSettings::cleanupMemory();
    EXPECT_EQ(st.m_answer.load(), 0);
    EXPECT_STREQ(next->status(), "loaded");
    // Once the clean-up is over the task can run.
    ASSERT_TRUE(next->Run() && next->Wait(0));
    EXPECT_STREQ(next->status(), "completed");
}

TEST_F(ThreadPool, PoolLogLines)
{
    apitest::TempDir dir;
    std::string path = dir.file("pool.log");
    _vmThreadPool::setThreadPoolLogPath(path.c_str());
    {
        VmWorkSample obj;
        std::unique_ptr<VmTask> t(obj.EchoAsync("logged"));
        t->put_UserData("job-7");
        ASSERT_TRUE(t->Run() && t->Wait(0));
    }
    VmSettings::cleanupMemory();  // stops the pool and removes the log path
    std::string text = apitest::readFile(path);
    ASSERT_FALSE(text.empty());
    std::regex line(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3} (ThreadPool|Thread \d+): .+$)");
    std::istringstream in(text);
    std::string l;
    int n = 0;
    while (std::getline(in, l)) {
        EXPECT_TRUE(std::regex_match(l, line)) << l;
        ++n;
    }
    EXPECT_GT(n, 5);
    EXPECT_NE(text.find(" ThreadPool: ---- Starting threadPool thread ----\n"), std::string::npos);
    EXPECT_NE(text.find(" ThreadPool: threadPoolSize: 100\n"), std::string::npos);
    EXPECT_NE(text.find(" Thread 1: Calling task function... (job-7)\n"), std::string::npos);
    EXPECT_NE(text.find(" Thread 1: taskStatus: completed (job-7)\n"), std::string::npos);
    EXPECT_NE(text.find(" ThreadPool: Thread pool shutdown complete.\n"), std::string::npos);

    // Without a path nothing is written.
    size_t size = text.size();
    VmWorkSample obj;
    std::unique_ptr<VmTask> t(obj.EchoAsync("quiet"));
    ASSERT_TRUE(t->Run() && t->Wait(0));
    EXPECT_EQ(apitest::readFile(path).size(), size);
}

TEST_F(ThreadPool, TenThousandTasks)
{
    const int kCallers = 50;
    const int kTotal = 10000;
    const int kBatch = 500;
    std::vector<std::unique_ptr<VmWorkSample>> callers;
    tasktest::TaskRecorder rec;
    for (int i = 0; i < kCallers; ++i) {
        callers.emplace_back(new VmWorkSample());
        callers.back()->put_EventCallbackObject(&rec);
    }
    int done = 0;
    for (int b = 0; b < kTotal / kBatch; ++b) {
        TaskList batch;
        for (int i = 0; i < kBatch; ++i) {
            VmWorkSample &c = *callers[(size_t)(i % kCallers)];
            batch.emplace_back((i % 2) ? c.NoopAsync() : c.AddAsync(i, b));
            ASSERT_TRUE(batch.back() && batch.back()->Run()) << batch.back()->lastErrorText();
        }
        // Half of the handles go away before their tasks end.
        for (int i = 0; i < kBatch; i += 4)
            batch[(size_t)i].reset();
        for (int i = 0; i < kBatch; ++i) {
            if (!batch[(size_t)i])
                continue;
            ASSERT_TRUE(batch[(size_t)i]->Wait(0));
            EXPECT_EQ(batch[(size_t)i]->get_StatusInt(), 7);
            EXPECT_TRUE(batch[(size_t)i]->get_TaskSuccess());
            if (i % 2 == 0) {
                EXPECT_EQ(batch[(size_t)i]->GetResultInt(), i + b);
            }
        }
        done += kBatch;
    }
    EXPECT_EQ(done, kTotal);
    EXPECT_TRUE(waitUntil([&] { return rec.numCompletions() == (size_t)kTotal; }, 60000));
    EXPECT_LE(_vmThreadPool::getNumWorkerThreads(), 100);
}

namespace {

// The address space in use now, from /proc/self/statm (its first field, in pages); 0 unknown.
unsigned long long addressSpaceInUse()
{
    FILE *f = fopen("/proc/self/statm", "r");
    if (!f)
        return 0;
    unsigned long long pages = 0;
    if (fscanf(f, "%llu", &pages) != 1)
        pages = 0;
    fclose(f);
    return pages * (unsigned long long)sysconf(_SC_PAGESIZE);
}

} // namespace

// Workers that cannot start (no address space for their stacks) leave their tasks queued for
// the workers that run and for later starts; the pool stays up, and once the limit is lifted
// every task whose Run answered true completes. The limit is the whole process's: the test
// runs alone in a child process.
TEST_F(ThreadPool, WorkersThatCannotStartLeaveTheirTasksQueued)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    VM_SKIP(build) << "the sanitizers' shadow memory does not fit under an address-space limit";
#endif
    VM_RUN_ALONE_IN_CHILD("VM_THREADPOOL_AS_CHILD");
    const int kTasks = 200;
    std::vector<std::unique_ptr<VmWorkSample>> objs;
    TaskList tasks;
    for (int i = 0; i < kTasks; ++i) {
        objs.emplace_back(new VmWorkSample());
        tasks.emplace_back(objs.back()->BlockAsync());
        ASSERT_TRUE(tasks.back());
    }
    // The pool, its manager and one worker exist before the limit.
    VmWorkSample first;
    std::unique_ptr<VmTask> warm(first.EchoAsync("warm"));
    ASSERT_TRUE(warm && warm->Run() && warm->Wait(20000));
    const int callsBefore = tasktest::calls().load();

    std::vector<VmTask *> accepted;
    int workersUnderLimit = 0;
    {
        // A little room above what is in use: new threads find none for their stacks.
        const unsigned long long inUse = addressSpaceInUse();
        ASSERT_GT(inUse, 0u);
        vmtest::LoweredLimit limit(RLIMIT_AS, (rlim_t)(inUse + (48ULL << 20)));
        ASSERT_TRUE(limit.active());
        for (auto &t : tasks)
            if (t->Run())
                accepted.push_back(t.get());
        // Give the manager the time of a few of its wakes to try (and fail) to start workers.
        waitUntil([] { return false; }, 2500);
        workersUnderLimit = _vmThreadPool::getNumWorkerThreads();
        // The pool is still up: a Run now is accepted as well.
        std::unique_ptr<VmTask> late(first.EchoAsync("late"));
        ASSERT_TRUE(late);
        EXPECT_TRUE(late->Run()) << late->lastErrorText();
        limit.restore();
        tasktest::gate().open();
        ASSERT_TRUE(late->Wait(60000));
        EXPECT_STREQ("completed", late->status());
    }
    ASSERT_FALSE(accepted.empty());
    ASSERT_LT(workersUnderLimit, (int)accepted.size()) << "the limit did not stop new threads";
    int completed = 0;
    for (VmTask *t : accepted) {
        ASSERT_TRUE(t->Wait(60000));
        EXPECT_STREQ("completed", t->status());
        completed += t->get_StatusInt() == 7;
    }
    EXPECT_EQ((int)accepted.size(), completed);
    EXPECT_EQ((int)accepted.size() + 1, tasktest::calls().load() - callsBefore);
}
