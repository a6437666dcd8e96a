// Object roots, owners, locks and the log interface's base behaviour.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "foundation/LogBase.h"
#include "foundation/VelmoraCritSec.h"
#include "foundation/VelmoraObject.h"
#include "system/Psdk.h"

using namespace velmora;

namespace {

// Checks the foundation classes: deletion guarded by a magic value, owners and scope guards, the
// re-entrant lock with its optional per-object form, and the log base's typed entries and saved
// switches. One test double counts its own destructions in an int of the test, and the other
// records the data, contexts and leaves that reach it. The lock tests bring in second threads,
// because a re-entrant lock never shuts out the thread that holds it.
struct Tracked : NonRefCountedObj {
    explicit Tracked(int *counter) : m_counter(counter) {}
    ~Tracked() override { ++*m_counter; }
    int *m_counter;
};

// A log that records what reaches LogData, to check the typed entries.
struct RecordingLog : LogBase {
    std::vector<std::pair<std::string, std::string>> data;
    std::vector<std::string> contexts;
    int leaves = 0;
    // A null pointer becomes an empty string, since building a std::string from null is undefined.
    bool LogData(const char *n, const char *v) override { data.emplace_back(n ? n : "", v ? v : ""); return true; }
    bool EnterContext(const char *n, bool) override { contexts.push_back(n); return true; }
    bool LeaveContext() override { ++leaves; return true; }
};

} // namespace

TEST(VelmoraObject, DeleteObjectChecksMagic)
{
    VelmoraObject::deleteObject(nullptr);  // nothing happens

    int deleted = 0;
    Tracked *t = new Tracked(&deleted);
    VelmoraObject::deleteObject(t);
    EXPECT_EQ(deleted, 1);

    // An object whose magic was overwritten is reported once and not deleted.
    struct Corruptible : Tracked {
        using Tracked::Tracked;
        void setMagic(uint32_t m) { m_objMagic = m; }
    };
    Corruptible *c = new Corruptible(&deleted);
    c->setMagic(0xDEADBEEF);
    // The count is kept for the whole process, so the test compares with a baseline instead of
    // with zero.
    unsigned before = Psdk::badObjectCount();
    VelmoraObject::deleteObject(c);
    EXPECT_EQ(Psdk::badObjectCount(), before + 1);
    EXPECT_EQ(deleted, 1);
    // With the magic restored the same object is deleted normally. This shows that the refused
    // call left it intact, and it frees the memory.
    c->setMagic(VelmoraObject::kMagic);
    VelmoraObject::deleteObject(c);
    EXPECT_EQ(deleted, 2);
}

TEST(VelmoraObject, OwnersReleaseAtScopeEnd)
{
    int deleted = 0;
    {
        ObjectOwner empty;
        ObjectOwner owner(new Tracked(&deleted));
    }
    EXPECT_EQ(deleted, 1);
    {
        ObjectOwner owner(new Tracked(&deleted));
        // After release the owner no longer deletes, so this delete must be the only one. The
        // count goes to 2; a second delete by the owner would be a double free.
        delete static_cast<Tracked *>(owner.release());
    }
    EXPECT_EQ(deleted, 2);

    bool busy = false;
    {
        // The guard holds a reference: it sets the flag on construction and clears it at scope
        // end.
        ResetToFalse guard(busy);
        EXPECT_TRUE(busy);
    }
    EXPECT_FALSE(busy);
}

TEST(VelmoraObject, IdsAreUniqueAndIncreasing)
{
    VelmoraObjectWithId a, b;
    EXPECT_GE(a.getObjectId(), 100);
    // The step of exactly one holds only while nothing else takes an id between the two
    // constructions.
    EXPECT_EQ(b.getObjectId(), a.getObjectId() + 1);
}

TEST(VelmoraCritSec, ReentrantAndExclusive)
{
    VelmoraCritSec cs;
    ASSERT_TRUE(cs.enterCriticalSection());
    ASSERT_TRUE(cs.enterCriticalSection());
    // Atomic because this thread reads it while the other may be writing it.
    std::atomic<bool> acquired{false};
    std::thread other([&] {
        CritSecExitor g(&cs);
        acquired = true;
    });
    cs.leaveCriticalSection();
    // Gives the other thread time to reach the lock. If that thread starts late the check below
    // still passes, so a slow machine cannot cause a false failure.
    Psdk::sleepMs(50);
    EXPECT_FALSE(acquired.load()) << "one leave of two must keep the lock held";
    cs.leaveCriticalSection();
    other.join();
    EXPECT_TRUE(acquired.load());

    CritSecExitor nullGuard(nullptr);  // does nothing at either end
}

TEST(VelmoraCritSec, TryEnterTakesOnlyAFreeOrOwnLock)
{
    VelmoraCritSec cs;
    ASSERT_TRUE(cs.tryEnterCriticalSection());
    ASSERT_TRUE(cs.tryEnterCriticalSection());  // re-entrant
    // Starts as true, so the false checked below can only come from the call on the other thread.
    bool otherGot = true;
    std::thread([&] { otherGot = cs.tryEnterCriticalSection(); }).join();
    EXPECT_FALSE(otherGot);
    cs.leaveCriticalSection();
    cs.leaveCriticalSection();
    std::thread([&] {
        otherGot = cs.tryEnterCriticalSection();
        // The lock must be left by the thread that took it, so this cannot be done after the join.
        if (otherGot)
            cs.leaveCriticalSection();
    }).join();
    EXPECT_TRUE(otherGot);
}

TEST(VelmoraCritSec, SingleThreadedSwitchNeverUnbalancesLocks)
{
    // The switch is recorded only; a lock entered before it and left after it stays balanced.
    VelmoraCritSec cs;
    ASSERT_TRUE(cs.enterCriticalSection());
    LogBase::m_singleThreaded = true;
    cs.leaveCriticalSection();
    std::thread t([&] { CritSecExitor g(&cs); });
    t.join();  // would hang if the leave above had been skipped
    // The switch is static and would otherwise carry over into tests that run later in the
    // process.
    LogBase::m_singleThreaded = false;
}

TEST(VelmoraCritSec, CountsConcurrentIncrements)
{
    VelmoraCritSec cs;
    // A plain long on purpose of the check: only the lock keeps increments from being lost, and
    // the total must be 8 * 20000 = 160000.
    long counter = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            for (int k = 0; k < 20000; ++k) {
                CritSecExitor g(&cs);
                ++counter;
            }
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(counter, 8 * 20000);
}

TEST(OptThreadSafe, LocksOnlyAfterMakeThreadSafe)
{
    struct Box : OptThreadSafe {};
    Box b;
    EXPECT_FALSE(b.isThreadSafe());
    b.tsLock();  // no lock yet: nothing
    b.tsUnlock();
    b.makeThreadSafe();
    // A second call must be harmless and leave a lock that still works.
    b.makeThreadSafe();
    EXPECT_TRUE(b.isThreadSafe());
    b.tsLock();
    b.tsUnlock();
}

TEST(LogBase, TypedEntriesFormatValues)
{
    RecordingLog log;
    log.LogDataLong("l", -12);
    // Above the signed 32-bit maximum of 2147483647; formatted as signed it would read -294967296.
    log.LogDataUint32("u", 4000000000u);
    log.LogDataInt64("i", -9000000000LL);
    log.LogDataBool("t", true);
    log.LogDataBool("f", false);
    log.LogHex("h", 255);
    log.LogTextN("n", "abcdef", 3);
    // The length covers all five bytes, but the value ends at the embedded NUL, which leaves "ab".
    log.LogTextN("z", "ab\0cd", 5);
    log.LogBracketed("b", "x");
    ASSERT_EQ(log.data.size(), 9u);
    EXPECT_EQ(log.data[0].second, "-12");
    EXPECT_EQ(log.data[1].second, "4000000000");
    EXPECT_EQ(log.data[2].second, "-9000000000");
    EXPECT_EQ(log.data[3].second, "True");
    EXPECT_EQ(log.data[4].second, "False");
    EXPECT_EQ(log.data[5].second, "0xff");
    EXPECT_EQ(log.data[6].second, "abc");
    EXPECT_EQ(log.data[7].second, "ab");
    EXPECT_EQ(log.data[8].second, "[x]");

    // With null logging on, a typed entry still reports success but nothing reaches LogData, so
    // the count stays at 9.
    log.m_nullLogging = true;
    EXPECT_TRUE(log.LogDataLong("l", 1));
    EXPECT_EQ(log.data.size(), 9u);
}

TEST(LogBase, ElapsedMsIgnoresFutureStart)
{
    RecordingLog log;
    // A start later than now has no meaningful duration, so no entry is made.
    log.LogElapsedMs("e", Psdk::getTickCount() + 100000);
    EXPECT_TRUE(log.data.empty());
    log.LogElapsedMs("e", Psdk::getTickCount());
    ASSERT_EQ(log.data.size(), 1u);
    // rfind with position 0 can only match at the front, which makes this a prefix test.
    EXPECT_EQ(log.data[0].second.rfind("Elapsed time: ", 0), 0u);
    EXPECT_NE(log.data[0].second.find(" millisec"), std::string::npos);
}

TEST(LogBase, SaveStacksHoldSixtyFourValues)
{
    LogBase log;
    for (int i = 0; i < 64; ++i)
        log.pushNullLogging(i % 2 == 0);  // last (64th) push sets false, saving true
    EXPECT_FALSE(log.m_nullLogging);
    log.pushNullLogging(true);  // 65th: nothing saved, switch unchanged
    EXPECT_FALSE(log.m_nullLogging);
    log.popNullLogging();  // restores what the 64th push saved
    EXPECT_TRUE(log.m_nullLogging);

    LogBase v;
    v.popVerboseLogging();  // nothing saved: unchanged
    EXPECT_FALSE(v.m_verboseLogging);
    v.pushVerboseLogging(true);
    EXPECT_TRUE(v.m_verboseLogging);
    v.popVerboseLogging();
    EXPECT_FALSE(v.m_verboseLogging);
}

TEST(LogContextExitor, OpensAndLeavesOnce)
{
    RecordingLog log;
    {
        LogContextExitor ctx(log, "outer");
        // The false argument keeps this guard from opening a context, so it must not leave one
        // either. A leave from it would make the count 2.
        LogContextExitor closed(log, "never", false);
        LogContextExitor none;
    }
    ASSERT_EQ(log.contexts.size(), 1u);
    EXPECT_EQ(log.contexts[0], "outer");
    EXPECT_EQ(log.leaves, 1);
}

TEST(LogBase, CommonErrorAndAllocFailure)
{
    // Adds the error texts to what the base double records, so one object shows both the messages
    // and the data entries.
    struct ErrLog : RecordingLog {
        std::vector<std::string> errors;
        bool LogError(const char *t) override { errors.push_back(t); return true; }
    } log;
    // Code 2 logs nothing, while code 1 logs an explanation of three lines.
    log.logCommonError(2);
    EXPECT_TRUE(log.errors.empty());
    log.logCommonError(1);
    ASSERT_EQ(log.errors.size(), 3u);
    EXPECT_NE(log.errors[1].find("leaks.  It"), std::string::npos);
    log.MemoryAllocFailed(7, 100);
    EXPECT_EQ(log.errors.back(), "Memory allocation failed.");
    // The requested size arrives as the last data entry, under this name.
    EXPECT_EQ(log.data.back().first, "numBytes");
    EXPECT_EQ(log.data.back().second, "100");
}
