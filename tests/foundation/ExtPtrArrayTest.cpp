// Growable arrays: ExtIntArray, ExtPtrArray, ExtPtrArraySb, ExtPtrArrayRc.
#include "foundation/ExtIntArray.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/RefCountedObject.h"
#include "foundation/StringBuffer.h"
#include "system/Psdk.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace velmora;

namespace {

// Counts its own destructions.
class Tracked : public NonRefCountedObj {
public:
    explicit Tracked(int id, int *deaths = nullptr) : m_id(id), m_deaths(deaths) {}
    ~Tracked() override
    {
        if (m_deaths)
            ++*m_deaths;
    }
    int m_id;
    int *m_deaths;
};

// Reference-counted object that records its destruction.
class RcTracked : public RefCountedObject {
public:
    explicit RcTracked(std::atomic<int> *deaths) : m_deaths(deaths) {}
    ~RcTracked() override { ++*m_deaths; }
    std::atomic<int> *m_deaths;
};

int idAt(const ExtPtrArray &a, int i)
{
    VelmoraObject *o = a.elementAt(i);
    return o ? static_cast<Tracked *>(o)->m_id : -1;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// ExtIntArray

TEST(ExtIntArray, GrowthTable)
{
    ExtIntArray a;
    EXPECT_EQ(a.getCapacity(), 0);
    // element count after which the capacity changes -> capacity
    const struct { int count; int cap; } rows[] = {
        {1, 50},          {50, 50},           {51, 100},       {101, 200},
        {201, 400},       {409600, 409600},   {409601, 819200}, {819201, 1319200},
        // Beyond the linear step of 500,000 growth is by half the capacity.
        {1319201, 1978800},
    };
    int count = 0;
    for (const auto &r : rows) {
        while (count < r.count)
            ASSERT_TRUE(a.append(count++));
        EXPECT_EQ(a.getCapacity(), r.cap) << "count " << r.count;
    }
    EXPECT_EQ(a.elementAt(1319200), 1319200);
    EXPECT_EQ(a.getExtendSize(), 989400);
}

TEST(ExtIntArray, InitAndExtendSizes)
{
    ExtIntArray a;
    ASSERT_TRUE(a.initAfterConstruct(0, 3));
    EXPECT_EQ(a.getCapacity(), 2);
    ASSERT_TRUE(a.append(1));
    ASSERT_TRUE(a.append(2));
    ASSERT_TRUE(a.append(3)); // extend raised to 4: capacity 6
    EXPECT_EQ(a.getCapacity(), 6);
    EXPECT_EQ(a.getExtendSize(), 6);
    ExtIntArray *h = ExtIntArray::createNewObject();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->getExtendSize(), 50);
    delete h;
}

TEST(ExtIntArray, EditingAndQueries)
{
    ExtIntArray a;
    for (int v : {5, 7, 5, 9})
        ASSERT_TRUE(a.append(v));
    ASSERT_TRUE(a.insertAt(-5, 1));
    ASSERT_TRUE(a.insertAt(100, 11));
    ASSERT_TRUE(a.insertAt(2, 6));
    // 1 5 6 7 5 9 11
    EXPECT_EQ(a.getSize(), 7);
    EXPECT_EQ(a.elementAt(0), 1);
    EXPECT_EQ(a.elementAt(2), 6);
    EXPECT_EQ(a.elementAt(6), 11);
    EXPECT_EQ(a.elementAt(7), 0);
    EXPECT_EQ(a.elementAt(-1), 0);
    EXPECT_EQ(a.firstOccurance(5), 1);
    EXPECT_EQ(a.findNext(5, 2), 4);
    EXPECT_EQ(a.findNext(5, 5), -1);
    EXPECT_EQ(a.numGreaterThan(6), 3);
    a.removeVal(5);
    EXPECT_EQ(a.getSize(), 5);
    EXPECT_EQ(a.elementAt(1), 6);
    a.deleteAt(0);
    a.deleteAt(99);
    EXPECT_EQ(a.elementAt(0), 6);
    EXPECT_EQ(a.peek(), 11);
    EXPECT_EQ(a.pop(), 11);
    EXPECT_EQ(a.lastElement(), 9);

    ExtIntArray s;
    EXPECT_FALSE(s.setAt(-1, 3));
    ASSERT_TRUE(s.setAt(3, 8));
    EXPECT_EQ(s.getSize(), 4);
    EXPECT_EQ(s.elementAt(2), 0);
    ASSERT_TRUE(s.addToValue(5, 2));
    ASSERT_TRUE(s.addToValue(5, 3));
    EXPECT_EQ(s.elementAt(5), 5);
    EXPECT_FALSE(s.addToValue(-2, 1));
    s.clear();
    EXPECT_EQ(s.getSize(), 0);
    EXPECT_EQ(s.pop(), 0);
    EXPECT_EQ(s.peek(), 0);
}

TEST(ExtIntArray, CopyAndText)
{
    ExtIntArray a;
    ASSERT_TRUE(a.loadDelimited("12, -3,+4,x,7", ','));
    ASSERT_EQ(a.getSize(), 5);
    EXPECT_EQ(a.elementAt(0), 12);
    EXPECT_EQ(a.elementAt(1), -3);
    EXPECT_EQ(a.elementAt(2), 4);
    EXPECT_EQ(a.elementAt(3), 0);
    EXPECT_EQ(a.elementAt(4), 7);
    StringBuffer out;
    ASSERT_TRUE(a.toDelimited(out, ';'));
    EXPECT_STREQ(out.getString(), "12;-3;4;0;7");

    ExtIntArray b;
    a.setExtendSize(77);
    ASSERT_TRUE(b.copyIntArray(a));
    EXPECT_EQ(b.getSize(), 5);
    EXPECT_EQ(b.getExtendSize(), 77);
    int raw[5];
    b.copyTo(raw);
    EXPECT_EQ(raw[1], -3);
    EXPECT_EQ(raw[4], 7);
    EXPECT_EQ(b.getMemoryPtr_careful()[0], 12);
}

// ---------------------------------------------------------------------------------------------
// ExtPtrArray

TEST(ExtPtrArray, GrowthTable)
{
    ExtPtrArray a;
    a.m_refsOnly = true; // nulls only; nothing to delete
    const struct { int count; int cap; } rows[] = {
        {1, 5},       {5, 5},        {6, 10},         {11, 20},       {21, 40},
        {81921, 163840}, {163841, 263840},
        // Beyond the linear step of 100,000 growth is by half the capacity.
        {263841, 395760}, {395761, 593640},
    };
    int count = 0;
    for (const auto &r : rows) {
        while (count < r.count) {
            ASSERT_TRUE(a.appendPtr(nullptr));
            ++count;
        }
        EXPECT_EQ(a.getCapacity(), r.cap) << "count " << r.count;
    }
    ExtPtrArray sized(3, 0);
    EXPECT_EQ(sized.getCapacity(), 3);
    EXPECT_EQ(sized.getGrowthStep(), 5);
    ExtPtrArray zero(0, 7);
    EXPECT_EQ(zero.getCapacity(), 5);
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(zero.appendPtr(nullptr));
    EXPECT_EQ(zero.getCapacity(), 12);
}

TEST(ExtPtrArray, OwnershipFlagsDecideDeletion)
{
    int deaths = 0;
    {
        ExtPtrArray borrowed;
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(borrowed.appendObject(new Tracked(i, &deaths)));
        // Default flags: the destructor deletes nothing; clean up by hand.
        ExtPtrArray owner;
        owner.m_ownsObjects = true;
        ASSERT_TRUE(owner.transferPtrs(borrowed));
        EXPECT_EQ(borrowed.getSize(), 0);
        EXPECT_EQ(owner.getSize(), 3);
    }
    EXPECT_EQ(deaths, 3);

    deaths = 0;
    Tracked keep(9, &deaths);
    {
        ExtPtrArray refs;
        refs.m_ownsObjects = true;
        refs.m_refsOnly = true;
        ASSERT_TRUE(refs.appendPtr(&keep));
        refs.removeAllObjects();
        EXPECT_EQ(refs.getSize(), 0);
        ASSERT_TRUE(refs.appendPtr(&keep));
    }
    EXPECT_EQ(deaths, 0);

    ExtPtrArray plain;
    ASSERT_TRUE(plain.appendPtr(new Tracked(1, &deaths)));
    ASSERT_TRUE(plain.appendPtr(nullptr));
    plain.removeAllObjects();
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(plain.getSize(), 0);
}

TEST(ExtPtrArray, RemovalNeverDeletes)
{
    Tracked a(0), b(1), c(2);
    ExtPtrArray arr;
    ASSERT_TRUE(arr.appendPtr(&a));
    ASSERT_TRUE(arr.appendPtr(&b));
    ASSERT_TRUE(arr.appendPtr(&c));
    EXPECT_EQ(arr.removeAt(0), &a);
    EXPECT_EQ(arr.getSize(), 2);
    EXPECT_EQ(idAt(arr, 0), 1);
    EXPECT_EQ(idAt(arr, 1), 2);
    EXPECT_EQ(arr.removeAt(5), nullptr);
    EXPECT_EQ(arr.pop(), &c);
    EXPECT_EQ(arr.lastElement(), &b);
    arr.removeAll();
    EXPECT_EQ(arr.getSize(), 0);
    EXPECT_EQ(arr.pop(), nullptr);
}

TEST(ExtPtrArray, SlotsEditing)
{
    Tracked o[6] = {Tracked(0), Tracked(1), Tracked(2), Tracked(3), Tracked(4), Tracked(5)};
    ExtPtrArray arr;
    ASSERT_TRUE(arr.setAt(7, &o[0]));
    EXPECT_EQ(arr.getSize(), 8);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(arr.elementAt(i), nullptr);
    EXPECT_EQ(idAt(arr, 7), 0);
    EXPECT_FALSE(arr.setAt(-1, &o[1]));
    ASSERT_TRUE(arr.setAt(7, &o[1])); // former occupant not deleted
    EXPECT_EQ(idAt(arr, 7), 1);

    arr.removeAll();
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(arr.appendPtr(&o[i]));
    ASSERT_TRUE(arr.insertAt(-3, &o[5]));   // 5 0 1 2 3 4
    ASSERT_TRUE(arr.insertAt(100, nullptr)); // 5 0 1 2 3 4 null
    EXPECT_EQ(idAt(arr, 0), 5);
    EXPECT_EQ(arr.getSize(), 7);
    arr.trimNulls();
    EXPECT_EQ(arr.getSize(), 6);
    EXPECT_TRUE(arr.swap(0, 5));             // 4 0 1 2 3 5
    EXPECT_TRUE(arr.swap(2, 2));
    EXPECT_FALSE(arr.swap(-1, 2));
    EXPECT_FALSE(arr.swap(0, 6));
    EXPECT_TRUE(arr.movePtr(0, 3));          // 0 1 2 4 3 5
    EXPECT_TRUE(arr.movePtr(5, 0));          // 5 0 1 2 4 3
    EXPECT_TRUE(arr.movePtr(1, -1));         // 5 1 2 4 3 0
    EXPECT_FALSE(arr.movePtr(9, 0));
    const int expect[] = {5, 1, 2, 4, 3, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(idAt(arr, i), expect[i]) << i;
    arr.zeroAt(5);
    arr.trimNulls();
    EXPECT_EQ(arr.getSize(), 5);
    arr.discardFirstN(2);
    EXPECT_EQ(arr.getSize(), 3);
    EXPECT_EQ(idAt(arr, 0), 2);
    VelmoraObject *raw[3];
    arr.copyTo(raw);
    EXPECT_EQ(raw[2], &o[3]);
    arr.discardFirstN(10);
    EXPECT_EQ(arr.getSize(), 0);
}

TEST(ExtPtrArray, ObjectsWithoutTheMagicAreRefused)
{
    // A StringBuffer that has been destroyed in place no longer passes the root magic test
    // once its storage is reused: simulate by an object whose magic was never set.
    struct Fake : public NonRefCountedObj {
        void breakMagic() { m_objMagic = 0; }
    };
    Fake f;
    f.breakMagic();
    ExtPtrArray arr;
    EXPECT_FALSE(arr.appendPtr(&f));
    EXPECT_FALSE(arr.insertAt(0, &f));
    EXPECT_FALSE(arr.setAt(0, &f));
    EXPECT_EQ(arr.getSize(), 0);

    // A slot whose object loses its magic later reads as null and is reported on removal.
    Fake g;
    ASSERT_TRUE(arr.appendPtr(&g));
    g.breakMagic();
    EXPECT_EQ(arr.elementAt(0), nullptr);
    unsigned before = Psdk::badObjectCount();
    EXPECT_EQ(arr.removeAt(0), nullptr);
    EXPECT_EQ(Psdk::badObjectCount(), before + 1);
    EXPECT_EQ(arr.getSize(), 0);
}

TEST(ExtPtrArray, SortWithAComparator)
{
    class ById : public VelmoraQSorter {
    public:
        int qsortCompare(int mode, const void *a, const void *b) override
        {
            const Tracked *x = *static_cast<Tracked *const *>(a);
            const Tracked *y = *static_cast<Tracked *const *>(b);
            return mode == 1 ? x->m_id - y->m_id : y->m_id - x->m_id;
        }
    };
    std::vector<Tracked *> objs;
    ExtPtrArray arr;
    arr.m_ownsObjects = true;
    const int ids[] = {9, 3, 7, 1, 8, 2, 6, 4, 5, 0};
    for (int id : ids)
        ASSERT_TRUE(arr.appendPtr(new Tracked(id)));
    ById sorter;
    arr.sortExtArray(1, sorter);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(idAt(arr, i), i);
    arr.sortExtArray(2, sorter);
    EXPECT_EQ(idAt(arr, 0), 9);
}

// ---------------------------------------------------------------------------------------------
// ExtPtrArraySb

TEST(ExtPtrArraySb, StringsAndOwnership)
{
    StringBuffer *kept = StringBuffer::createNewSB("kept");
    {
        ExtPtrArraySb arr;
        ASSERT_TRUE(arr.appendSb(kept));
        EXPECT_FALSE(arr.appendSb(nullptr));
    }
    // Default flags: the string survives the array.
    EXPECT_STREQ(kept->getString(), "kept");
    StringBuffer::deleteSb(kept);

    ExtPtrArraySb arr;
    ASSERT_TRUE(arr.appendString("pear"));
    ASSERT_TRUE(arr.appendString("Apple"));
    ASSERT_TRUE(arr.appendString(nullptr));
    ASSERT_TRUE(arr.appendString("fig"));
    EXPECT_EQ(arr.getSize(), 4);
    EXPECT_STREQ(arr.strAt(1), "Apple");
    EXPECT_STREQ(arr.strAt(2), "");
    EXPECT_EQ(arr.strAt(4), nullptr);
    EXPECT_EQ(arr.sbAt(-1), nullptr);

    StringBuffer out("junk");
    EXPECT_TRUE(arr.getStringSb(0, out));
    EXPECT_STREQ(out.getString(), "pear");
    EXPECT_FALSE(arr.getStringSb(9, out));
    EXPECT_STREQ(out.getString(), "");

    EXPECT_TRUE(arr.containsString("fig"));
    EXPECT_FALSE(arr.containsString("apple"));
    EXPECT_TRUE(arr.containsString("apple", true));
    EXPECT_FALSE(arr.containsString(nullptr));
    EXPECT_TRUE(arr.containsSubString("ppl", false));
    EXPECT_FALSE(arr.containsSubString("PPL", false));
    EXPECT_TRUE(arr.containsSubString("PPL", true));

    arr.sortSb(true);
    EXPECT_STREQ(arr.strAt(0), "");
    EXPECT_STREQ(arr.strAt(1), "Apple");
    EXPECT_STREQ(arr.strAt(2), "fig");
    EXPECT_STREQ(arr.strAt(3), "pear");
    arr.sortSb(false);
    EXPECT_STREQ(arr.strAt(0), "pear");
    EXPECT_STREQ(arr.strAt(3), "");

    EXPECT_GT(arr.memoryUsage(), (long long)(4 * sizeof(StringBuffer)));
    arr.removeAllSbs(); // deletes them (ASan would report a leak otherwise)
    EXPECT_EQ(arr.getSize(), 0);
}

TEST(ExtPtrArraySb, OwningArrayDeletesItsStrings)
{
    ExtPtrArraySb *arr = ExtPtrArraySb::createNewObject();
    ASSERT_NE(arr, nullptr);
    arr->m_ownsObjects = true;
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(arr->appendString(std::string(i * 10, 'x').c_str()));
    delete arr; // no leak under ASan
}

TEST(ExtPtrArray, StringPairsAppended)
{
    ExtPtrArray arr;
    arr.m_ownsObjects = true;
    ASSERT_TRUE(arr.appendStringPair("name", "value"));
    ASSERT_TRUE(arr.appendStringPair(nullptr, nullptr));
    EXPECT_EQ(arr.getSize(), 2);
}

// ---------------------------------------------------------------------------------------------
// ExtPtrArrayRc

TEST(ExtPtrArrayRc, ReferencesAreTakenOverAndHandedBack)
{
    std::atomic<int> deaths{0};
    RcTracked *a = new RcTracked(&deaths);
    RcTracked *b = new RcTracked(&deaths);
    RcTracked *c = new RcTracked(&deaths);
    a->incRefCount();
    b->incRefCount();
    c->incRefCount();
    {
        ExtPtrArrayRc arr;
        EXPECT_FALSE(arr.appendRefCounted(nullptr));
        ASSERT_TRUE(arr.appendRefCounted(a)); // the array now holds a's only reference
        ASSERT_TRUE(arr.appendRefCounted(b));
        EXPECT_EQ(a->getRefCount(), 1);
        EXPECT_EQ(arr.elementAt(0), a);
        EXPECT_EQ(arr.elementAt(2), nullptr);

        RefCountedObject *got = arr.removeRefCountedAt(1);
        EXPECT_EQ(got, b);
        EXPECT_EQ(arr.getSize(), 1);
        EXPECT_EQ(deaths.load(), 0); // the reference came to us, not released
        EXPECT_EQ(b->getRefCount(), 1);
        b->decRefCount();
        EXPECT_EQ(deaths.load(), 1);
        EXPECT_EQ(arr.removeRefCountedAt(5), nullptr);

        RefCountedObject *former = arr.replaceRefCountedAt(0, c);
        EXPECT_EQ(former, a);
        EXPECT_EQ(arr.elementAt(0), c);
        a->decRefCount();
        EXPECT_EQ(deaths.load(), 2);

        RcTracked *d = new RcTracked(&deaths);
        d->incRefCount();
        EXPECT_EQ(arr.replaceRefCountedAt(3, d), nullptr);
        EXPECT_EQ(arr.getSize(), 4);
        EXPECT_EQ(arr.elementAt(1), nullptr);
        EXPECT_EQ(arr.elementAt(3), d);
        EXPECT_EQ(arr.replaceRefCountedAt(-1, nullptr), nullptr);
        // A gap slot can be filled later.
        RcTracked *e = new RcTracked(&deaths);
        e->incRefCount();
        EXPECT_EQ(arr.replaceRefCountedAt(1, e), nullptr);
        EXPECT_EQ(arr.elementAt(1), e);

        ExtPtrArrayRc other;
        ASSERT_TRUE(arr.transferTo(other));
        EXPECT_EQ(arr.getSize(), 0);
        EXPECT_EQ(other.getSize(), 3); // the empty slot is not carried over
        EXPECT_EQ(other.elementAt(2), d);
        other.removeAllObjects();
        EXPECT_EQ(other.getSize(), 0);
        EXPECT_EQ(deaths.load(), 5);
    }
    EXPECT_EQ(deaths.load(), 5);
}

TEST(ExtPtrArrayRc, ThreadSafeWhenAsked)
{
    std::atomic<int> deaths{0};
    ExtPtrArrayRc *arr = ExtPtrArrayRc::createNewObject();
    ASSERT_NE(arr, nullptr);
    arr->makeThreadSafe();
    const int perThread = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&]() {
            for (int i = 0; i < perThread; ++i) {
                RcTracked *o = new RcTracked(&deaths);
                o->incRefCount();
                arr->appendRefCounted(o);
                if (i % 3 == 0) {
                    RefCountedObject *r = arr->removeRefCountedAt(0);
                    if (r)
                        r->decRefCount();
                }
            }
        });
    }
    for (auto &th : threads)
        th.join();
    delete arr;
    EXPECT_EQ(deaths.load(), 4 * perThread);
}
