// Routing of progress events to the application's callback objects.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "api/VmFtp2Progress.h"
#include "api/VmHttpProgress.h"
#include "api/VmZipProgress.h"
#include "foundation/LogBase.h"
#include "foundation/PevCallbackRouter.h"
#include "foundation/ProgressMonitor.h"

using namespace velmora;

namespace {

// Checks how a PevCallbackRouter passes progress events to application callback objects, or to a C
// record of function pointers. A router is built from a target's weak pointer and a kind number,
// and the kind decides which form of callback is used. The application structs record what reaches
// them and give known answers, so a test can tell which callback ran. Later tests cover targets
// destroyed before or during a delivery, callbacks that throw, and several threads delivering to
// one object.
struct HttpApp : VmHttpProgress {
    std::vector<int> pct;
    std::vector<std::string> info;
    int redirects = 0, rates = 0;
    // Asks for an abort from 50 up, so the 10 and 60 used below give one answer of each kind.
    bool PercentDone(int p) override { pct.push_back(p); return p >= 50; }
    void ProgressInfo(const char *n, const char *v) override { info.push_back(std::string(n) + "=" + v); }
    bool HttpRedirect(const char *, const char *) override { ++redirects; return true; }
    void SendRate(long long, unsigned long) override { ++rates; }
};

struct WideZipApp : VmZipProgressW {
    std::wstring lastInfo, lastPath;
    void ProgressInfo(const wchar_t *n, const wchar_t *v) override { lastInfo = std::wstring(n) + L"=" + v; }
    // Excludes whatever it is asked about, so a true answer can be traced to this callback.
    void ToBeAdded(const wchar_t *p, long long, bool *x) override { lastPath = p; *x = true; }
};

struct Utf16App : VmBaseProgressU {
    std::u16string lastInfo;
    void ProgressInfo(const char16_t *n, const char16_t *v) override { lastInfo = std::u16string(n) + u"=" + v; }
    void AbortCheck(bool *abort) override { *abort = true; }
};

// The two overloads give opposite answers, so the result as well as the counters shows which one
// was asked.
struct BothForms : VmBaseProgress {
    int pointerForm = 0, boolForm = 0;
    void AbortCheck(bool *abort) override { ++pointerForm; *abort = true; }
    bool AbortCheck() override { ++boolForm; return false; }
};

} // namespace

TEST(PevCallbackRouter, EightBitFamilyAndItsClassEvents)
{
    HttpApp app;
    PevCallbackRouter r(app.getProgressImpl(), 3);
    // Starts as true, so the false expected after 10 percent proves that the answer was written.
    bool abort = true;
    r.pevPercentDone(10, abort);
    EXPECT_FALSE(abort);
    r.pevPercentDone(60, abort);
    EXPECT_TRUE(abort);  // only PercentDone(int) is overridden: its answer is used
    r.pevProgressInfo("k", "v");
    ASSERT_EQ(app.info.size(), 1u);
    EXPECT_EQ(app.info[0], "k=v");
    r.pevHttpRedirect("a", "b", abort);
    EXPECT_TRUE(abort);
    EXPECT_EQ(app.redirects, 1);
    r.pevSendRate(10, 5);
    EXPECT_EQ(app.rates, 1);

    // Events of other components never reach an HTTP object and answer false.
    bool skip = true;
    r.pevFtpBeginDownload("f", skip);
    EXPECT_FALSE(skip);
    bool exclude = true;
    r.pevZipToBeAdded("f", 1, exclude);
    EXPECT_FALSE(exclude);
}

TEST(PevCallbackRouter, WideAndUtf16FamiliesGetConvertedTexts)
{
    WideZipApp zip;
    PevCallbackRouter rw(zip.getProgressImpl(), 14);
    rw.pevProgressInfo("na\xC3\xAFve", "\xE2\x82\xAC \xF0\x9F\x98\x80");  // "naïve", "€ 😀"
    // The last character lies outside the 16-bit range. The wide literal holds it as one unit or
    // as a surrogate pair depending on the width of wchar_t, so the same expectation fits either
    // platform.
    EXPECT_EQ(zip.lastInfo, L"na\u00EFve=\u20AC \U0001F600");
    bool exclude = false;
    rw.pevZipToBeAdded("dir/\xC3\xA9.txt", 5, exclude);
    EXPECT_TRUE(exclude);
    EXPECT_EQ(zip.lastPath, L"dir/\u00E9.txt");

    Utf16App u;
    PevCallbackRouter ru(u.getProgressImpl(), 21);
    ru.pevProgressInfo("x", "\xF0\x9F\x98\x80");
    // One four-byte UTF-8 sequence has to become two UTF-16 units, a surrogate pair.
    EXPECT_EQ(u.lastInfo, u"x=\U0001F600");
    bool abort = false;
    ru.pevAbortCheck(abort);
    EXPECT_TRUE(abort);
}

TEST(PevCallbackRouter, PointerFormWinsOverBoolForm)
{
    BothForms app;
    PevCallbackRouter r(app.getProgressImpl(), 1);
    bool abort = false;
    r.pevAbortCheck(abort);
    EXPECT_TRUE(abort);
    EXPECT_EQ(app.pointerForm, 1);
    EXPECT_EQ(app.boolForm, 0);
}

TEST(PevCallbackRouter, NoObjectNoKindOrDestroyedObject)
{
    PevCallbackRouter none;
    bool abort = true;
    none.pevAbortCheck(abort);
    EXPECT_FALSE(abort);
    // Set again because the abort check has just cleared it; an event that leaves its answer alone
    // can only be told apart from one answering false if it starts as true.
    abort = true;
    none.pevHttpRedirect("a", "b", abort);
    EXPECT_TRUE(abort);  // left as it was without a weak pointer

    HttpApp app;
    // The object is alive and overrides ProgressInfo, but no callbacks belong to kind 99, so the
    // event is dropped.
    PevCallbackRouter wrongKind(app.getProgressImpl(), 99);
    wrongKind.pevProgressInfo("k", "v");
    EXPECT_TRUE(app.info.empty());

    // Declared outside the block so that the router outlives the object it delivers to.
    PevCallbackRouter *r;
    {
        HttpApp shortLived;
        r = new PevCallbackRouter(shortLived.getProgressImpl(), 3);
        r->pevProgressInfo("k", "v");
        EXPECT_EQ(shortLived.info.size(), 1u);
    }
    r->pevProgressInfo("k", "v");  // the object is gone: nothing is delivered, nothing crashes
    abort = true;
    r->pevPercentDone(99, abort);
    EXPECT_FALSE(abort);
    delete r;
}

TEST(PevCallbackRouter, CRecordPrefersUserDataFields)
{
    // Static because lambdas without captures are needed to convert to plain C function pointers,
    // and such lambdas can still reach static locals.
    static int plainCalls = 0, udCalls = 0;
    static void *seenUd = nullptr;
    _vmCProgressRecord rec = {};
    rec.percentDone = [](int p) -> int { ++plainCalls; return p > 50; };
    PevCallbackRouter plainOnly;
    {
        _vmWeakPtr *cell = _vmWeakPtr::createNewObject(&rec);
        PevCallbackRouter r(cell, 8);
        bool abort = false;
        r.pevPercentDone(70, abort);
        EXPECT_TRUE(abort);
        EXPECT_EQ(plainCalls, 1);
        int ud = 0;
        rec.userData = &ud;
        // Now both fields are set. For 80 the plain one would return 1 and this one returns 0, so
        // a false abort shows that the user data form was asked.
        rec.percentDoneUd = [](int, void *u) -> int { ++udCalls; seenUd = u; return 0; };
        r.pevPercentDone(80, abort);
        EXPECT_FALSE(abort);
        EXPECT_EQ(udCalls, 1);
        EXPECT_EQ(plainCalls, 1);
        EXPECT_EQ(seenUd, &ud);
        PevCallbackRouter wide(cell, 9);  // kind 9 uses the plain fields only
        wide.pevPercentDone(90, abort);
        EXPECT_EQ(plainCalls, 2);
        // Gives back the reference that createNewObject handed out.
        cell->decRefCount();
    }
}

TEST(PevCallbackRouter, ThrowingCallbackIsSwallowedByTheMonitor)
{
    struct Thrower : VmBaseProgress {
        bool PercentDone(int) override { throw std::runtime_error("bug in the application"); }
    } app;
    PevCallbackRouter r(app.getProgressImpl(), 1);
    LogBase log;
    ProgressMonitor pm(&r, 0, 100, 100);
    EXPECT_FALSE(pm.consumeProgress(50, log));
}

TEST(PevCallbackRouter, DeliveriesToOneObjectNeverOverlap)
{
    struct Counter : VmBaseProgress {
        // Destroyed while other threads deliver: cut the weak pointer before anything else.
        ~Counter() override { disconnectProgress(); }
        std::atomic<int> inside{0}, maxInside{0}, calls{0};
        bool AbortCheck() override
        {
            int now = ++inside;
            int m = maxInside.load();
            // A failed exchange reloads m, so the loop ends either with now stored or with a
            // maximum at least as large stored by another thread.
            while (now > m && !maxInside.compare_exchange_weak(m, now)) {
            }
            // Gives the other threads a chance to run while inside is raised, which makes an
            // overlap more likely to show.
            std::this_thread::yield();
            --inside;
            ++calls;
            return false;
        }
    };
    Counter *app = new Counter;
    std::vector<std::thread> threads;
    std::atomic<bool> stop{false};
    std::vector<std::unique_ptr<PevCallbackRouter>> routers;
    // Every thread gets a router of its own, so what keeps deliveries apart has to be tied to the
    // shared object and not to one router.
    for (int i = 0; i < 4; ++i)
        routers.emplace_back(new PevCallbackRouter(app->getProgressImpl(), 1));
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            bool abort;
            for (int k = 0; k < 2000 && !stop; ++k)
                routers[i]->pevAbortCheck(abort);
        });
    // The threads make up to 4 * 2000 = 8000 calls, so at 1000 they are usually still delivering
    // when the object is deleted.
    while (app->calls < 1000) {
        std::this_thread::yield();
    }
    EXPECT_EQ(app->maxInside.load(), 1);
    delete app;  // waits for a delivery in progress; later events find no object
    // Set only after the delete, so that threads can go on sending events to an object that no
    // longer exists.
    stop = true;
    for (auto &t : threads)
        t.join();
}

namespace {

// Runs f on a thread of its own and waits for it at most limit; true when it returned. A
// thread that hangs is left behind (its objects are leaked by the caller) so that the hang
// shows as a failure.
template <class F>
bool returnsWithin(F f, std::chrono::seconds limit = std::chrono::seconds(30))
{
    // Shared with the thread, because after a timeout the thread may still run when this function
    // has returned.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> fut = done->get_future();
    std::thread([f, done]() mutable {
        f();
        done->set_value();
    }).detach();
    // A future taken from a promise does not block in its destructor, unlike one from std::async,
    // so a timeout really returns to the caller.
    return fut.wait_for(limit) == std::future_status::ready;
}

} // namespace

TEST(PevCallbackRouter, AThrowingCallbackGivesTheDeliveryBack)
{
    struct Thrower : VmBaseProgress {
        std::atomic<int> calls{0};
        bool PercentDone(int) override
        {
            ++calls;
            throw std::runtime_error("bug in the application");
        }
    };
    Thrower *app = new Thrower;
    auto *r = new PevCallbackRouter(app->getProgressImpl(), 1);
    bool abort = false;
    // Without a monitor in between the exception passes through the router, so the delivery has to
    // be given back while the stack unwinds.
    EXPECT_THROW(r->pevPercentDone(10, abort), std::runtime_error);
    {
        LogBase log;
        ProgressMonitor pm(r, 0, 100, 100);
        pm.consumeProgress(50, log);
    }
    // One direct call and one through the monitor, both on this thread. A recursive lock left
    // taken would not show up to here, which is why the next delivery comes from another thread.
    EXPECT_EQ(2, app->calls.load());
    // Another thread delivers, and deleting the object returns.
    ASSERT_TRUE(returnsWithin([r] {
        bool a = false;
        // An exception leaving the function of a std::thread would end the whole process.
        try {
            r->pevPercentDone(20, a);
        } catch (...) {
        }
    })) << "the delivery stayed taken";
    EXPECT_EQ(3, app->calls.load());
    ASSERT_TRUE(returnsWithin([app] { delete app; })) << "deleting the progress object did not return";
    delete r;
}

// A thread holds a library lock and delivers an event, while another thread's callback of
// the same object waits for that lock: both end, and the callbacks never overlap.
TEST(PevCallbackRouter, ACallbackWaitingForALockLetsTheLockHolderDeliver)
{
    struct App : VmBaseProgress {
        VelmoraCritSec *objectLock = nullptr;
        std::atomic<int> inside{0}, maxInside{0}, infos{0};
        std::atomic<bool> waitingForLock{false};
        void enter()
        {
            int now = ++inside;
            int m = maxInside.load();
            while (now > m && !maxInside.compare_exchange_weak(m, now)) {
            }
        }
        // The first callback calls the "object" whose lock the other thread holds.
        void ProgressInfo(const char *name, const char *) override
        {
            enter();
            if (std::string(name) == "first") {
                waitingForLock = true;
                // Steps out of the count before waiting, since the other delivery is meant to run
                // during the wait; enter() counts this callback again once it has the lock.
                --inside;
                // The holder keeps this lock until its own delivery returns. If the waiting
                // callback kept the object to itself, each thread would wait for the other
                // forever.
                CritSecExitor cs(objectLock);
                enter();
            }
            ++infos;
            --inside;
        }
    };
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        auto *lock = new VelmoraCritSec;
        auto *app = new App;
        app->objectLock = lock;
        auto *r1 = new PevCallbackRouter(app->getProgressImpl(), 1);
        auto *r2 = new PevCallbackRouter(app->getProgressImpl(), 1);
        std::atomic<bool> holding{false};
        std::thread holder([&] {
            CritSecExitor cs(lock);
            holding = true;
            while (!app->waitingForLock)
                std::this_thread::yield();
            // The flag is raised just before the callback asks for the lock; the pause gives it
            // time to be really blocked there.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            r2->pevProgressInfo("second", "from the lock holder");
        });
        // Without this wait the first callback could get the lock before the holder does and would
        // not have to wait at all.
        while (!holding)
            std::this_thread::yield();
        bool ended = returnsWithin([r1] { r1->pevProgressInfo("first", "waits for the lock"); });
        if (!ended) {
            // Destroying a std::thread that is still joinable ends the process, so it is detached
            // before FAIL returns from the test.
            holder.detach();
            FAIL() << "the two deliveries waited for each other";
        }
        holder.join();
        EXPECT_EQ(2, app->infos.load());
        EXPECT_EQ(1, app->maxInside.load());
        delete r1;
        delete r2;
        delete app;
        delete lock;
    }
}
