// Callbacks and tasks of VmHttp as an application writes them, against the nginx of the
// download tests serving a 2,000,000-byte body:
// - a PercentDone that makes a request on the same VmHttp, in a synchronous call and in a
//   task: the nested request is refused with its reason, the outer download arrives whole;
// - two tasks of one VmHttp sharing one progress object, whose TaskCompleted reads the
//   object's results and starts another Async call while the second task reports progress:
//   every run ends in its time, with both TaskCompleted events;
// - LastStatus and LastStatusText polled while a task of the object runs;
// - a PercentDone that throws in a task: the task ends, and the progress object can then be
//   deleted.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "api/VmByteData.h"
#include "api/VmHttpProgress.h"
#include "api/VmString.h"
#include "api/VmTask.h"
#include "common/TestFiles.h"
#include "common/TestSkip.h"
#include "http/DownloadPeers.h"
#include "http/VmHttp.h"

namespace {

const unsigned kBigSize = 2000000;

std::string bigBody()
{
    std::string s(kBigSize, '\0');
    for (unsigned i = 0; i < kBigSize; ++i)
        s[i] = (char)((i * 2654435761u) >> 24);
    return s;
}

// The base URL of the nginx, with big.dat (2,000,000 bytes) beside the files it serves; ""
// when nginx cannot run.
std::string server()
{
    static std::string base = [] {
        httptest::DownloadNginx *n = httptest::downloadNginx();
        if (!n || !testcommon::writeFile(n->dir + "/www/big.dat", bigBody()))
            return std::string();
        return "http://127.0.0.1:" + std::to_string(n->port);
    }();
    return base;
}

#define NEED_BIG_BODY()                                                                                                   \
    if (server().empty())                                                                                              \
    VM_SKIP(package) << "nginx is not available"

bool has(const char *text, const char *part) { return text && std::string(text).find(part) != std::string::npos; }

bool sameAsBig(VmByteData &b)
{
    static const std::string big = bigBody();
    return b.getSize() == kBigSize && b.equals2(big.data(), kBigSize);
}

// A task run on the pool and waited for (bounded); whether it finished.
bool runAndWait(VmTask *t, int ms = 60000) { return t && t->Run() && t->Wait(ms) && t->get_Finished(); }

// ---- A callback that calls its own object ----

// On its first PercentDone makes a request on the object it reports on, and keeps what the
// refused call answered and what reading the object's results gave.
struct CallsItsObject : VmHttpProgress {
    VmHttp *h = nullptr;
    std::string url;
    std::atomic<int> calls{0};
    bool nestedResult = true;
    std::string nestedError;
    int statusRead = -1;
    bool PercentDone(int) override
    {
        if (calls++ == 0) {
            VmByteData inner;
            nestedResult = h->QuickGet(url.c_str(), inner);
            nestedError = h->lastErrorText() ? h->lastErrorText() : "";
            statusRead = h->get_LastStatus();
        }
        return false;
    }
};

TEST(HttpCallbackThreads, ACallbackCallingItsOwnObjectIsRefusedAndTheOuterDownloadIsWhole)
{
    NEED_BIG_BODY();
    for (bool asTask : {false, true}) {
        SCOPED_TRACE(asTask ? "task" : "synchronous");
        VmHttp h;
        CallsItsObject p;
        p.h = &h;
        p.url = server() + "/bin.dat";
        h.put_EventCallbackObject(&p);
        std::string url = server() + "/big.dat";
        VmByteData got;
        if (asTask) {
            std::unique_ptr<VmTask> t(h.QuickGetAsync(url.c_str()));
            ASSERT_TRUE(runAndWait(t.get()));
            EXPECT_TRUE(t->get_TaskSuccess()) << t->resultErrorText();
            ASSERT_TRUE(t->GetResultBytes(got));
        } else {
            EXPECT_TRUE(h.QuickGet(url.c_str(), got)) << h.lastErrorText();
        }
        EXPECT_TRUE(sameAsBig(got)) << got.getSize() << " bytes";
        EXPECT_GE(p.calls.load(), 1);
        EXPECT_FALSE(p.nestedResult);
        EXPECT_TRUE(has(p.nestedError.c_str(), "called from inside this object's own callback")) << p.nestedError;
        EXPECT_EQ(200, p.statusRead) << "results stay readable from the callback";
        EXPECT_EQ(200, h.get_LastStatus());
        // Outside the callback the same object works as before.
        VmByteData after;
        EXPECT_TRUE(h.QuickGet((server() + "/bin.dat").c_str(), after)) << h.lastErrorText();
        EXPECT_EQ(300000u, after.getSize());
        h.put_EventCallbackObject(nullptr);
    }
}

// ---- TaskCompleted that calls its object while another task of it runs ----

struct CompletesIntoItsObject : VmHttpProgress {
    VmHttp *h = nullptr;
    std::string url;
    std::atomic<int> completed{0};
    std::atomic<int> percents{0};
    std::atomic<bool> readOk{true};
    std::atomic<bool> firstTaken{false};
    VmTask *started = nullptr;
    bool PercentDone(int) override
    {
        ++percents;
        return false;
    }
    // While this handler waits for the object's lock, the other task's TaskCompleted may run
    // (never at the same time as this one): the first handler is told by a flag of its own.
    void TaskCompleted(VmTask &) override
    {
        if (!firstTaken.exchange(true)) {
            // Late enough for the second task to be inside its download, holding the object.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            const char *log = h->lastErrorText();
            if (!log || !*log)
                readOk = false;
            (void)h->get_LastStatus();
            started = h->QuickGetAsync(url.c_str());
        }
        ++completed;
    }
};

TEST(HttpCallbackThreads, TaskCompletedCallingItsObjectWhileASecondTaskRunsEndsEveryRun)
{
    NEED_BIG_BODY();
    for (int run = 0; run < 10; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        VmHttp h;
        CompletesIntoItsObject p;
        p.h = &h;
        p.url = server() + "/bin.dat";
        h.put_EventCallbackObject(&p);
        VmTask *first = h.QuickGetAsync((server() + "/bin.dat").c_str());
        VmTask *second = h.QuickGetAsync((server() + "/big.dat").c_str());
        ASSERT_TRUE(first && second);
        ASSERT_TRUE(first->Run());
        ASSERT_TRUE(second->Run());
        bool ended = first->Wait(60000) && second->Wait(60000);
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (ended && p.completed.load() < 2 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!ended || p.completed.load() < 2) {
            // A hung run: the objects stay as they are, so that the failure is reported.
            ADD_FAILURE() << "the tasks did not end in time (" << p.completed.load() << " TaskCompleted)";
            return;
        }
        EXPECT_TRUE(first->get_TaskSuccess());
        EXPECT_TRUE(second->get_TaskSuccess());
        EXPECT_TRUE(p.readOk.load());
        EXPECT_GT(p.percents.load(), 0);
        ASSERT_TRUE(p.started) << "an Async call made from TaskCompleted";
        delete p.started;
        delete first;
        delete second;
        h.put_EventCallbackObject(nullptr);
    }
}

// ---- LastStatus polled while a task runs ----

TEST(HttpCallbackThreads, LastStatusPolledDuringATask)
{
    NEED_BIG_BODY();
    VmHttp h;
    std::unique_ptr<VmTask> t(h.QuickGetAsync((server() + "/big.dat").c_str()));
    ASSERT_TRUE(t && t->Run());
    int polls = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!t->get_Finished() && std::chrono::steady_clock::now() < until) {
        int st = h.get_LastStatus();
        EXPECT_TRUE(st == 0 || st == 200) << st;
        VmString text;
        h.get_LastStatusText(text);
        VmString header;
        h.get_LastResponseHeader(header);
        ++polls;
    }
    ASSERT_TRUE(t->Wait(60000));
    EXPECT_GT(polls, 0);
    EXPECT_EQ(200, h.get_LastStatus());
    EXPECT_STREQ("OK", h.lastStatusText());
}

// ---- A callback that throws ----

struct Throws : VmHttpProgress {
    std::atomic<int> calls{0};
    bool PercentDone(int) override
    {
        ++calls;
        throw std::runtime_error("thrown by the application");
    }
};

TEST(HttpCallbackThreads, AThrowingCallbackReleasesItsLocks)
{
    NEED_BIG_BODY();
    VmHttp h;
    Throws *p = new Throws;
    h.put_EventCallbackObject(p);
    std::unique_ptr<VmTask> t(h.QuickGetAsync((server() + "/big.dat").c_str()));
    ASSERT_TRUE(runAndWait(t.get()));
    EXPECT_GE(p->calls.load(), 1);
    // The same object synchronously: the throw is swallowed there too.
    VmByteData got;
    h.QuickGet((server() + "/bin.dat").c_str(), got);
    // Deleting the progress object returns (bounded; a hang is reported, not waited for).
    std::packaged_task<void()> del([p] { delete p; });
    std::future<void> done = del.get_future();
    std::thread(std::move(del)).detach();
    ASSERT_EQ(std::future_status::ready, done.wait_for(std::chrono::seconds(30)))
        << "deleting the progress object did not return";
    EXPECT_EQ(nullptr, h.get_EventCallbackObject());
}

} // namespace
