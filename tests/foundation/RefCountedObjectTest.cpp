// Reference counts, use counts and weak pointers.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "foundation/RefCountedObject.h"
#include "system/Psdk.h"

using namespace velmora;

namespace {
// Checks the lifetime rules of reference-counted objects, their owners, use counts and weak
// pointer cells. A global counter raised by the test object's destructor shows when, and how
// often, an object is deleted; tests that use it set it to zero first. The threaded tests start
// their work through atomic flags, so that releases collide and a clear meets a use in progress.
std::atomic<int> g_destroyed{0};
struct Counted : RefCountedObject {
    ~Counted() override { g_destroyed.fetch_add(1); }
};
} // namespace

TEST(RefCountedObject, ReleaseRules)
{
    g_destroyed = 0;
    // A new object starts at 0, so the creator holds no reference until it calls incRefCount.
    Counted *o = new Counted;
    EXPECT_EQ(o->getRefCount(), 0);
    o->incRefCount();
    o->incRefCount();
    EXPECT_EQ(o->decRefCount(), 1);
    EXPECT_EQ(o->decRefCountBase(0), 1);      // n = 0 changes nothing
    EXPECT_EQ(o->decRefCountBase(10001), 1);  // too many at once: refused
    EXPECT_EQ(g_destroyed, 0);
    EXPECT_EQ(o->decRefCount(), 0);
    EXPECT_EQ(g_destroyed, 1);

    Counted *five = new Counted;
    for (int i = 0; i < 5; ++i)
        five->incRefCount();
    EXPECT_EQ(five->decRefCount2(), 3);
    // 7 is more than the 3 left: the object is deleted once and the result is 0, not negative.
    EXPECT_EQ(five->decRefCountBase(7), 0);  // at least the count: deleted
    EXPECT_EQ(g_destroyed, 2);

    Counted *one = new Counted;
    one->incRefCount();
    EXPECT_EQ(one->decRefCount2(), 0);
    EXPECT_EQ(g_destroyed, 3);
}

TEST(RefCountedObject, ReleaseAtZeroDoesNotDelete)
{
    g_destroyed = 0;
    Counted *o = new Counted;
    // The count covers the whole process and may already be raised, so only the difference is
    // checked.
    unsigned before = Psdk::badObjectCount();
    // A release at 0 is refused and recorded as a bad object. The object stays usable, and the
    // normal pair below then deletes it.
    EXPECT_EQ(o->decRefCount(), 0);
    EXPECT_EQ(g_destroyed, 0);
    EXPECT_EQ(Psdk::badObjectCount(), before + 1);
    o->incRefCount();
    o->decRefCount();
    EXPECT_EQ(g_destroyed, 1);
}

TEST(RefCountedObject, ConcurrentReleasesDeleteExactlyOnce)
{
    for (int round = 0; round < 20; ++round) {
        g_destroyed = 0;
        Counted *o = new Counted;
        const int threads = 8, perThread = 5000;
        // Keeps the count at 1 or more while the threads run; otherwise one thread's release could
        // delete the object while another still uses it.
        o->incRefCount();  // the creator's reference
        std::vector<std::thread> ts;
        std::atomic<bool> go{false};
        for (int t = 0; t < threads; ++t)
            ts.emplace_back([&] {
                while (!go.load()) {
                }
                for (int k = 0; k < perThread; ++k) {
                    o->incRefCount();
                    o->decRefCount();
                }
                o->incRefCount();
                o->decRefCount();
            });
        go = true;
        for (auto &t : ts)
            t.join();
        EXPECT_EQ(o->getRefCount(), 1);
        EXPECT_EQ(g_destroyed, 0);
        // Many holders each dropping their own reference at once.
        for (int t = 0; t < threads; ++t)
            o->incRefCount();
        ts.clear();
        // Lowered again, or the second set of threads would start releasing as soon as each is
        // created.
        go = false;
        for (int t = 0; t < threads; ++t)
            ts.emplace_back([&] {
                while (!go.load()) {
                }
                o->decRefCount();
            });
        go = true;
        for (auto &t : ts)
            t.join();
        // 8 of the 9 references are gone; the creator's still keeps the object alive.
        EXPECT_EQ(g_destroyed, 0);
        EXPECT_EQ(o->decRefCount(), 0);
        EXPECT_EQ(g_destroyed, 1);
    }
}

TEST(RefCountedObjectOwner, HoldsAndReleases)
{
    g_destroyed = 0;
    Counted *o = new Counted;
    o->incRefCount();
    {
        RefCountedObjectOwner owner(o);
        EXPECT_EQ(o->getRefCount(), 2);
    }
    EXPECT_EQ(o->getRefCount(), 1);
    RefCountedObjectOwner *adopt = RefCountedObjectOwner::createRcOwner(o);  // takes our reference
    ASSERT_NE(adopt, nullptr);
    EXPECT_EQ(o->getRefCount(), 1);
    // The owner took over the only reference, so deleting the owner also destroys the object.
    VelmoraObject::deleteObject(adopt);
    EXPECT_EQ(g_destroyed, 1);
    { RefCountedObjectOwner empty(nullptr); }
}

TEST(UseCountedObject, NeverBelowZero)
{
    UseCountedObject u;
    u.decUseCount();
    // Had the count gone to -1, the next increment would give 0 instead of 1.
    EXPECT_EQ(u.getUseCount(), 0);
    u.incUseCount();
    EXPECT_EQ(u.getUseCount(), 1);
    {
        UseCountedObjectOwner owner;
        // Assigned without counting: the owner takes over the use counted above and gives it back
        // in its destructor.
        owner.m_obj = &u;
    }
    EXPECT_EQ(u.getUseCount(), 0);
}

TEST(WeakPtr, TargetDiesFirst)
{
    int target = 42;
    _vmWeakPtr *cell = _vmWeakPtr::createNewObject(&target);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->getRefCount(), 1);
    cell->incRefCount();  // a holder

    void *p = cell->lockPointer();
    EXPECT_EQ(p, &target);
    // A non-null result leaves the cell locked, so it needs this matching call; after a null
    // result there is nothing to unlock.
    cell->unlockPointer();

    // The target dies: clears the cell and drops its reference; the holder's stays valid.
    cell->setPointer(nullptr);
    EXPECT_EQ(cell->decRefCount(), 1);
    EXPECT_EQ(cell->lockPointer(), nullptr);  // and the cell is left unlocked
    // Tried from a second thread because a recursive lock still held by this one would let this
    // thread in again.
    std::thread t([&] { EXPECT_EQ(cell->lockPointer(), nullptr); });
    t.join();
    EXPECT_EQ(cell->decRefCount(), 0);
}

TEST(WeakPtr, ClearingWaitsForAUseInProgress)
{
    int target = 1;
    _vmWeakPtr *cell = _vmWeakPtr::createNewObject(&target);
    cell->incRefCount();
    std::atomic<bool> inUse{false}, cleared{false};
    std::thread holder([&] {
        void *p = cell->lockPointer();
        ASSERT_NE(p, nullptr);
        inUse = true;
        // Keeps the target in use long enough for the main thread to reach setPointer, which has
        // to wait until the unlock.
        Psdk::sleepMs(50);
        EXPECT_FALSE(cleared.load()) << "the target was cleared during a use";
        cell->unlockPointer();
    });
    while (!inUse.load()) {
    }
    cell->setPointer(nullptr);
    cleared = true;
    holder.join();
    // Two releases: one for the reference from createNewObject, one for the added holder.
    cell->decRefCount();
    cell->decRefCount();
}
