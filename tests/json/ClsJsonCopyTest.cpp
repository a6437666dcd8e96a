// Deep copies between JSON objects and array objects, copies refused into themselves, copies
// from two threads in opposite directions, large objects (the name index), and the emitted
// text checked by jq and Node.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "ClsJsonTestUtil.h"
#include "common/TestSkip.h"

using namespace clsjsontest;

namespace {

TEST(ClsJsonCopy, ObjectAndArrayCopiesAreDeepAndIndependent)
{
    Own<ClsJsonObject> src(loadNew("{\"s\":\"a\\\"b\",\"n\":-1.5,\"t\":true,\"z\":null,\"o\":{\"deep\":[1,[2,{\"x\":{}}]]},"
                                   "\"e\":{},\"a\":[]}"));
    // Two members, so that a copy added at index 1 has to land between them and an appended one
    // after them.
    Own<ClsJsonObject> dst(loadNew("{\"first\":0,\"last\":9}"));
    EXPECT_TRUE(dst->AddObjectCopyAt(1, X("copy"), *src));
    EXPECT_TRUE(dst->AppendObjectCopy(X("again"), *src));
    // The same text as the source: a copy must keep member order, escapes, number spelling and
    // empty containers.
    const std::string body = "{\"s\":\"a\\\"b\",\"n\":-1.5,\"t\":true,\"z\":null,\"o\":{\"deep\":[1,[2,{\"x\":{}}]]},"
                             "\"e\":{},\"a\":[]}";
    EXPECT_EQ(emit(*dst), "{\"first\":0,\"copy\":" + body + ",\"last\":9,\"again\":" + body + "}");
    // Changing the nested value in the copy must leave the source at 1; a copy that shared its
    // inner arrays would show 5 in both.
    EXPECT_TRUE(dst->UpdateInt(X("copy.o.deep[0]"), 5));
    EXPECT_EQ(src->IntOf(X("o.deep[0]")), 1);
    // Arrays.
    Own<ClsJsonArray> arr(src->ArrayOf(X("o.deep")));
    ASSERT_TRUE(arr);
    EXPECT_TRUE(dst->AddArrayCopyAt(0, X("arr"), *arr));
    EXPECT_TRUE(dst->AppendArrayCopy(X("arr2"), *arr));
    XString s;
    EXPECT_TRUE(dst->StringOf(X("arr"), s));
    EXPECT_EQ(S(s), "[1,[2,{\"x\":{}}]]");
    EXPECT_TRUE(dst->StringOf(X("arr2"), s));
    EXPECT_EQ(S(s), "[1,[2,{\"x\":{}}]]");
    Own<ClsJsonArray> target(ClsJsonArray::createNewCls());
    // Appends the two items of the source, 1 and [2,{"x":{}}], and not the array as one element.
    // With one object copy in front and one at the end, the size becomes 4 and the types at 0 and
    // 3 are both object.
    EXPECT_TRUE(target->AppendArrayItems(*arr));
    EXPECT_TRUE(target->AddObjectCopyAt(0, *src));
    EXPECT_TRUE(target->AddObjectCopyAt(-7, *src));  // every negative index appends
    EXPECT_EQ(target->get_Size(), 4);
    EXPECT_EQ(target->TypeAt(0), 3);
    EXPECT_EQ(target->TypeAt(3), 3);
    // Member copy into this object from another object of the same document.
    Own<ClsJsonObject> o(src->ObjectOf(X("o")));
    LogNull quiet;
    // Copies the members of o, here just "deep", up into the object that contains o. The source
    // had seven members, so it ends with eight, and deep[1][1].x can now be reached without the
    // leading o.
    EXPECT_TRUE(src->appendCopyMembers(*o, quiet));
    EXPECT_TRUE(src->HasMember(X("deep[1][1].x")));
    EXPECT_EQ(src->get_Size(), 8);
}

TEST(ClsJsonCopy, CopiesIntoThemselvesOrDescendantsAreRefused)
{
    Own<ClsJsonObject> root(loadNew("{\"a\":{\"b\":{\"c\":1}},\"list\":[[1],{\"k\":2}]}"));
    Own<ClsJsonObject> b(root->ObjectOf(X("a.b")));
    // A second object on the root node. The refusal has to compare nodes, since comparing object
    // addresses would let this one through.
    Own<ClsJsonObject> sameAsRoot(root->GetDocRoot());
    Own<ClsJsonArray> list(root->ArrayOf(X("list")));
    Own<ClsJsonArray> inner(list->ArrayAt(0));
    Own<ClsJsonObject> k(list->ObjectAt(1));
    ASSERT_TRUE(b && sameAsRoot && list && inner && k);
    // Taken before the refused calls, so that the comparison after them shows that none of them
    // left a partial copy behind.
    const std::string before = emit(*root);
    EXPECT_FALSE(root->AppendObjectCopy(X("self"), *root));
    EXPECT_NE(logText(*root).find("into itself"), std::string::npos);
    EXPECT_FALSE(root->AppendObjectCopy(X("self"), *sameAsRoot));  // another object on the same node
    // Here the target lies inside the source, so the copy would have to contain the place it is
    // being written to.
    EXPECT_FALSE(b->AppendObjectCopy(X("up"), *root));
    EXPECT_NE(logText(*b).find("descendants"), std::string::npos);
    EXPECT_FALSE(k->AddObjectCopyAt(0, X("up"), *root));
    // inner is itself an item of list, so appending the items of list to it would copy inner into
    // itself.
    EXPECT_FALSE(inner->AppendArrayItems(*list));
    EXPECT_FALSE(list->AppendArrayItems(*list));
    EXPECT_FALSE(inner->AddObjectCopyAt(-1, *root));
    EXPECT_FALSE(k->AppendArrayCopy(X("l"), *list));
    LogNull quiet;
    EXPECT_FALSE(b->appendCopyMembers(*root, quiet));
    EXPECT_EQ(emit(*root), before);
    // Downwards is fine: a copy of a descendant into its ancestor.
    EXPECT_TRUE(root->AppendObjectCopy(X("bcopy"), *b));
    // Appends the single item of inner, the number 1, so list goes from [[1],{"k":2}] to
    // [[1],{"k":2},1].
    EXPECT_TRUE(list->AppendArrayItems(*inner));
    EXPECT_EQ(emit(*root), "{\"a\":{\"b\":{\"c\":1}},\"list\":[[1],{\"k\":2},1],\"bcopy\":{\"c\":1}}");
}

TEST(ClsJsonCopy, OppositeCopiesFromTwoThreadsDoNotDeadlock)
{
    Own<ClsJsonObject> x(loadNew("{\"x\":1}"));
    Own<ClsJsonObject> y(loadNew("{\"y\":2}"));
    // These arrays live in the documents of x and y, so the array copies below compete for the
    // same two documents as the object copies.
    Own<ClsJsonArray> ax(x->AppendArray(X("ax")));
    Own<ClsJsonArray> ay(y->AppendArray(X("ay")));
    // This thread copies from y to x while the other copies from x to y. If each held its target
    // while waiting for its source, both would wait forever, and the test would hang instead of
    // failing. Return values are ignored because the outcome of a step depends on timing.
    std::thread t1([&] {
        for (int i = 0; i < 300; i++) {
            x->AddObjectCopyAt(-1, X("fromY"), *y);
            x->DeleteAt(-1);
            x->Delete(X("fromY"));
            ax->AppendArrayItems(*ay);
        }
    });
    std::thread t2([&] {
        for (int i = 0; i < 300; i++) {
            y->AddObjectCopyAt(-1, X("fromX"), *x);
            y->Delete(X("fromX"));
            // Both arrays start empty and take items just from each other, so the array copies
            // move no data and exercise the locking alone.
            ay->AppendArrayItems(*ax);
            ay->Clear();
        }
    });
    t1.join();
    t2.join();
    // The members outside the copying and deleting must have survived both threads.
    EXPECT_EQ(x->IntOf(X("x")), 1);
    EXPECT_EQ(y->IntOf(X("y")), 2);
}

// Member lookups in a large object stay right through every kind of change.
TEST(ClsJsonCopy, LargeObjectsFindTheirMembersThroughEveryChange)
{
    Own<ClsJsonObject> o(ClsJsonObject::createNewCls());
    const int n = 3000;
    for (int i = 0; i < n; i++)
        ASSERT_TRUE(o->AppendInt(X("m" + std::to_string(i)), i));
    // Looks up every seventh name while the object is large, before it is changed further.
    for (int i = 0; i < n; i += 7)
        ASSERT_EQ(o->IntOf(X("m" + std::to_string(i))), i);
    EXPECT_EQ(o->IndexOf(X("m2999")), 2999);
    // Appends after the index was built.
    EXPECT_TRUE(o->UpdateInt(X("late"), 1));
    EXPECT_EQ(o->IndexOf(X("late")), n);
    // A duplicate name: the first member wins, also after the earlier one is removed.
    EXPECT_TRUE(o->AppendInt(X("m5"), -5));
    // With 5 at position 5 and -5 at the end, the lookup must answer 5. Once the first is deleted,
    // the same name has to lead to the later member instead of to nothing.
    EXPECT_EQ(o->IntOf(X("m5")), 5);
    EXPECT_TRUE(o->Delete(X("m5")));
    EXPECT_EQ(o->IntOf(X("m5")), -5);
    // Insertion in front, rename, swap, move.
    EXPECT_TRUE(o->AddIntAt(0, X("front"), 42));
    EXPECT_EQ(o->IndexOf(X("front")), 0);
    // The insertion in front moves every other member up by one, so a stored position for m0 would
    // now be wrong.
    EXPECT_EQ(o->IndexOf(X("m0")), 1);
    EXPECT_TRUE(o->RenameAt(1, X("zero")));
    // A rename has to drop the old name as well as make the new one known.
    EXPECT_EQ(o->IndexOf(X("m0")), -1);
    EXPECT_EQ(o->IntOf(X("zero")), 0);
    // Exchanges front with the member at position 2. The move below then takes it from there to
    // the end, which -1 stands for.
    EXPECT_TRUE(o->Swap(0, 2));
    EXPECT_EQ(o->IndexOf(X("front")), 2);
    EXPECT_TRUE(o->MoveMember(2, -1));
    EXPECT_EQ(o->IndexOf(X("front")), o->get_Size() - 1);
    // Reload: a fresh member list.
    EXPECT_TRUE(o->Load(X("{\"m1\":\"one\"}")));
    // Names from the old member list must no longer be found after the reload.
    EXPECT_EQ(o->IndexOf(X("m2")), -1);
    XString s;
    EXPECT_TRUE(o->StringOf(X("m1"), s));
    EXPECT_EQ(S(s), "one");
}

// Two objects on different nodes of one document read one large object from two threads:
// the name index is built and extended under its lock.
TEST(ClsJsonCopy, TwoThreadsReadOneLargeObject)
{
    Own<ClsJsonObject> root(ClsJsonObject::createNewCls());
    Own<ClsJsonObject> big(root->AppendObject(X("big")));
    ASSERT_TRUE(big);
    // The filling loop reads nothing by name, so the test's first lookups come from the two
    // threads at the same time.
    for (int i = 0; i < 2000; i++)
        big->AppendInt(X("k" + std::to_string(i)), i);
    // One flag for each thread, read after the joins, so the threads share no variable of the test
    // that is written.
    bool okA = true, okB = true;
    // This thread goes upwards by path from the root, the other downwards by name on the object
    // itself, so they ask for different names at the same time.
    std::thread ta([&] {
        for (int r = 0; r < 3; r++)
            for (int i = 0; i < 2000; i += 3)
                okA = okA && root->IntOf(X("big.k" + std::to_string(i))) == i;
    });
    std::thread tb([&] {
        for (int r = 0; r < 3; r++)
            for (int i = 1999; i >= 0; i -= 5)
                okB = okB && big->IndexOf(X("k" + std::to_string(i))) == i;
    });
    ta.join();
    tb.join();
    EXPECT_TRUE(okA);
    EXPECT_TRUE(okB);
}

TEST(ClsJsonCopy, EmittedDocumentsPassJqAndNode)
{
    Own<ClsJsonObject> o(ClsJsonObject::createNewCls());
    // Puts a quote and a backslash in the name, and control characters with two-, three- and
    // four-byte UTF-8 sequences in the value.
    o->AppendString(X("quote\"back\\slash"), X("tab\tnl\nctl\x01 \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"));
    o->AddNumberAt(-1, X("n"), X("-12.5e-3"));
    o->AddNumberAt(-1, X("bad"), X("0x1F"));  // refused
    o->UpdateString(X("path\"with.quote\\"), X("v"));
    // Creates the array, an object in its first element, and a member whose name holds a control
    // character.
    o->UpdateInt(X("arr[0].x\x02y"), 1);
    o->UpdateBool(X("arr[1]"), true);
    // The quoted step is taken as stored text, and \q is no valid JSON escape, so the emitted name
    // passes the tools only if it has been corrected.
    o->UpdateNull(X("\"quoted\\q\""));
    Own<ClsJsonObject> nested(o->AppendObject(X("o")));
    if (nested)
        nested->AppendString(X("\x1f"), X("\x7f"));
    Own<ClsJsonObject> big(ClsJsonObject::createNewCls());
    // The value runs through the characters 1 to 31 and starts over: i = 0 gives 1, i = 30 gives
    // 31, i = 31 gives 1 again. Zero is never used.
    for (int i = 0; i < 200; i++)
        big->AppendString(X("k\"" + std::to_string(i)), X(std::string(1, (char)(i % 31 + 1))));
    o->AppendObjectCopy(X("big"), *big);
    // Compact and indented output are both checked, since they differ in the white space between
    // tokens.
    for (bool compact : {true, false}) {
        o->put_EmitCompact(compact);
        std::string text = emit(*o);
        if (haveTool("jq")) {
            EXPECT_TRUE(toolAccepts(text, jqCmd())) << text;
        } else {
            ADD_FAILURE() << "jq is missing";
        }
        if (haveTool("node")) {
            EXPECT_TRUE(toolAccepts(text, nodeCmd())) << text;
        }
    }
    // Stands after the loop so that the jq checks have run in both layouts before the test reports
    // the absent node. An absent jq is a failure, not a skip.
    if (!haveTool("node"))
        VM_SKIP(package) << "node is not installed";
}

} // namespace

namespace {

// Random operations on objects and array objects of one document, with sub-objects taken and
// members deleted under them: nothing may crash or leak (run under AddressSanitizer), and the
// document must always emit valid JSON.
class ClsJsonRandomOps : public ::testing::TestWithParam<uint64_t> {};

TEST_P(ClsJsonRandomOps, SharedDocumentsStayConsistent)
{
    uint64_t seed = GetParam();
    // An xorshift generator: the same seed repeats the same sequence of operations, so a failing
    // run can be replayed. The seed must not be 0, because the shifts and exclusive-ors would keep
    // it at 0, and n must not be 0, because of the remainder.
    auto rnd = [&seed](unsigned n) {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return (unsigned)(seed % n);
    };
    const char *names[] = {"a", "b", "c", "q\"x", "s\\t", "n\x01", "a.b", "arr", "o", "z"};
    // Malformed paths such as "b[", "a..c" and "x]" are mixed in on purpose: they have to fail
    // without harming the document.
    const char *paths[] = {"a", "a.b", "o.z", "arr[0]", "arr[i].a", "\"q\\\"x\"", "o.arr[2].c", "b[", "[0]", ".", "a..c", "x]"};
    Own<ClsJsonObject> root(loadNew("{\"o\":{\"z\":1},\"arr\":[{\"a\":1},[2],\"s\"]}"));
    std::vector<ClsJsonObject *> objs;
    std::vector<ClsJsonArray *> arrs;
    objs.push_back(root.p);
    // The list releases each of its entries at the end, and root releases its own reference too,
    // so the shared pointer needs a second one.
    root.p->incRefCount();
    for (int step = 0; step < 4000; step++) {
        ClsJsonObject *o = objs[rnd((unsigned)objs.size())];
        ClsJsonArray *a = arrs.empty() ? nullptr : arrs[rnd((unsigned)arrs.size())];
        X name(names[rnd(10)]);
        X path(paths[rnd(12)]);
        o->put_I((int)rnd(3));
        switch (rnd(16)) {
        case 0: o->AppendInt(name, step); break;
        case 1: o->UpdateString(path, name); break;
        case 2: o->DeleteAt((int)rnd(4)); break;
        case 3: o->Delete(name); break;
        // The returned object carries a reference that the list now holds; it is given back when
        // the entry is dropped or at the end of the test.
        case 4: if (ClsJsonObject *c = o->ObjectOf(path)) objs.push_back(c); break;
        case 5: if (ClsJsonArray *c = o->ArrayOf(path)) arrs.push_back(c); break;
        case 6: if (ClsJsonObject *c = o->AppendObject(name)) objs.push_back(c); break;
        case 7: if (ClsJsonArray *c = o->AppendArray(name)) arrs.push_back(c); break;
        // The source may be the target itself or one of its ancestors, so the refused copies are
        // exercised as well.
        case 8: o->AppendObjectCopy(name, *objs[rnd((unsigned)objs.size())]); break;
        case 9: if (a) o->AddArrayCopyAt((int)rnd(3), name, *a); break;
        case 10: if (a) a->AppendArrayItems(*arrs[rnd((unsigned)arrs.size())]); break;
        // The index runs from -1 to 1, so appending is covered along with inserting.
        case 11: if (a) a->AddObjectCopyAt((int)rnd(3) - 1, *o); break;
        case 12: if (a) { a->AddStringAt((int)rnd(3), name); a->DeleteAt((int)rnd(3)); } break;
        case 13: if (a) { if (ClsJsonObject *c = a->ObjectAt((int)rnd(3))) objs.push_back(c); } break;
        case 14: o->UpdateNewArray(path); o->UpdateNewObject(path); break;
        // Reached by one draw in 16 and then loading in one of 50, so about 5 times in 4000 steps.
        // More loads would keep wiping the structure that the other operations build up.
        default: if (rnd(50) == 0) o->Load(X("{\"fresh\":[1,{\"o\":{}}]}")); break;
        }
        // Limits the objects held and drops the oldest after the first. Entry 0 stays, so the list
        // is never empty and rnd is never called with 0 for it.
        if (objs.size() > 40) {
            objs[1]->decRefCount();
            objs.erase(objs.begin() + 1);
        }
        if (arrs.size() > 20) {
            arrs[0]->decRefCount();
            arrs.erase(arrs.begin());
        }
    }
    // A load through an object whose node was gone replaces the document's root, so the
    // first object may be stale by now: check every object that still emits.
    int live = 0;
    bool jq = haveTool("jq");
    for (ClsJsonObject *o : objs) {
        XString out;
        if (!o->Emit(out))
            continue;
        live++;
        // Just the first five objects that emit go to the external tool; the others are still
        // emitted and counted.
        if (jq && live <= 5) {
            EXPECT_TRUE(toolAccepts(S(out), jqCmd())) << S(out);
        }
    }
    EXPECT_GT(live, 0);
    for (ClsJsonObject *o : objs)
        o->decRefCount();
    for (ClsJsonArray *a : arrs)
        a->decRefCount();
}

INSTANTIATE_TEST_SUITE_P(Seeds, ClsJsonRandomOps,
                         ::testing::Values(0x2545F4914F6CDD1Dull, 0x9E3779B97F4A7C15ull, 12345ull, 987654321ull));

} // namespace
