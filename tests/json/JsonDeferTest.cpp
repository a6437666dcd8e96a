// Objects nested two containers deep are read past by a whole-document parse of a large text
// and built from their text when first used. The texts here are made large by blanks before
// the root (which the reader passes over). Whatever is done with them, the tree must be the one the
// parse would have built at once: the reference here is a parse into an object, which builds
// everything (and copies the texts).
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "JsonTestUtil.h"
#include "json/JsonNodeAlloc.h"

using namespace jsontest;

namespace {

// The text as one large enough to be deferred.
std::string large(const std::string &text) { return std::string(_vmJsonDoc::kDeferMinText, ' ') + text; }

// Everything built at once: the text parsed into an empty object of another document.
struct Eager {
    Doc doc;
    bool truncated = false;
    RecLog log;
    bool ok;
    explicit Eager(const std::string &text)
    {
        doc.d->initEmpty();
        DataBuffer db;
        db.append(text.data(), (unsigned)text.size());
        ok = doc.d->parseJsonDocEx(db, true, doc.root(), truncated, log);
    }
};

_vmJsonObject *elementObject(_vmJsonObject *o, int member, int element)
{
    _vmJsonValue *v = o->getValueAt(member);
    if (!v || !v->isArray())
        return nullptr;
    _vmJsonBase *e = v->getElementAt(element);
    return e && e->nodeType() == _vmJsonBase::kObject ? static_cast<_vmJsonObject *>(e) : nullptr;
}

std::string records(int n)
{
    std::string s = "{\"rows\":[";
    for (int i = 0; i < n; i++) {
        if (i)
            s += ',';
        s += "{\"id\":" + std::to_string(i) + ",\"name\":\"r\\\"" + std::to_string(i) +
             "\",\"tags\":[\"a\",{\"k\":" + std::to_string(i % 7) + "}],\"sub\":{\"x\":{\"y\":[]}}}";
    }
    return s + "]}";
}

} // namespace

// The texts the lenient reader must read the same way whether it builds or reads past:
// malformed layouts inside deferred objects, and texts ending inside one.
TEST(JsonDefer, ReadingPastBuildsWhatTheParseWould)
{
    std::string deep = "{\"a\":[";
    for (int i = 0; i < 3000; i++)  // deeper than the reader's first nesting stack
        deep += i % 2 ? "[" : "{\"k\":";
    deep += "1";
    for (int i = 2999; i >= 0; i--)
        deep += i % 2 ? "]" : "}";
    deep += "]}";
    const struct {
        const char *name;
        std::string text;
    } cases[] = {
        {"records", records(50)},
        {"objects in objects", "{\"a\":{\"b\":{\"c\":{\"d\":1},\"e\":[{\"f\":{}}]}},\"g\":2}"},
        {"blank layout", "{ \"a\" : [ { \"b\" : { \"c\" : [ 1 , 2 ] } } , { } ] }"},
        {"commas optional, brace closes array", "{\"a\":[{\"b\":[1 2,,3} \"c\":4}]}"},
        {"bracket inside object skipped", "{\"a\":[{\"b\":1 ] \"c\":2}]}"},
        {"unquoted names and junk", "{\"a\":{\"b\":{x:1, \"y\" junk: {\"z\":[]}}}}"},
        {"brace not after colon", "{\"a\":{\"b\":{\"c\":1 {\"d\":2}}, \"e\":3}}"},
        {"escapes in names and strings", "{\"a\":[{\"q\\\"}\":\"\\\\\",\"r\":\"}\\\"]\"}]}"},
        {"deep nesting", deep},
        {"truncated in a string", "{\"a\":[{\"b\":{\"c\":\"abc"},
        {"truncated in a name", "{\"a\":[{\"b\":{\"c"},
        {"truncated before colon", "{\"a\":[{\"b\":{\"c\" "},
        {"truncated in a token", "{\"a\":[{\"b\":[12"},
        {"truncated between members", "{\"a\":[{\"b\":1,\"c\":{\"d\":[1,{\"e\":2}"},
        {"array member truncated", "{\"a\":{\"b\":[{\"c\":1},{\"d\":"},
    };
    for (const auto &c : cases) {
        Eager ref(c.text);
        for (int compact = 0; compact < 2; compact++) {
            Doc doc;
            RecLog log;
            bool ok = doc.load(large(c.text), log);
            EXPECT_EQ(ok, ref.ok && !ref.truncated) << c.name;
            EXPECT_EQ(log.has("it ends inside a string"), ref.log.has("it ends inside a string")) << c.name;
            EXPECT_EQ(log.has("E:JSON text is truncated"), ref.truncated) << c.name;
            EXPECT_EQ(emit(doc.root(), compact != 0), emit(ref.doc.root(), compact != 0)) << c.name;
        }
    }
}

TEST(JsonDefer, DeepObjectsWaitUntilRead)
{
    Doc doc;
    ASSERT_TRUE(doc.load(large(records(3))));
    _vmJsonObject *r0 = elementObject(doc.root(), 0, 0);
    _vmJsonObject *r1 = elementObject(doc.root(), 0, 1);
    ASSERT_TRUE(r0 && r1);
    EXPECT_TRUE(r0->isDeferred());
    EXPECT_TRUE(r1->isDeferred());
    // Reading one builds that one alone, with everything under it.
    EXPECT_EQ(r1->getNumMembers(), 4);
    EXPECT_FALSE(r1->isDeferred());
    EXPECT_TRUE(r0->isDeferred());
    _vmJsonObject *k = elementObject(r1, 2, 1);
    ASSERT_NE(k, nullptr);
    EXPECT_FALSE(k->isDeferred());
    StringBuffer sb;
    ASSERT_TRUE(r1->getStringAt(1, sb));
    EXPECT_EQ(str(sb), "r\"1");
    EXPECT_EQ(r1->getValueAt(1)->getForm(), _vmJsonValue::kLoc);  // still located in the kept text
    // Building is no edit: the tree is still freed by dropping its chunks.
    EXPECT_TRUE(doc.d->holdsDroppableArena());
    EXPECT_EQ(emit(doc.root()), emit(Eager(records(3)).doc.root()));

    // A small document is built at once.
    Doc small;
    ASSERT_TRUE(small.load(records(3)));
    EXPECT_FALSE(elementObject(small.root(), 0, 0)->isDeferred());

    // So is an array loaded as a member (the array handles' load), when large.
    Doc arr;
    LogNull log;
    DataBuffer db;
    const std::string text = large("[{\"a\":{\"b\":1}},{\"c\":2}]");
    db.append(text.data(), (unsigned)text.size());
    bool exact = false;
    ASSERT_TRUE(arr.d->parseArrayAsMember(db, "array", exact, log));
    ASSERT_TRUE(exact);
    EXPECT_TRUE(elementObject(arr.root(), 0, 1)->isDeferred());
    EXPECT_EQ(emit(arr.root()), "{\"array\":[{\"a\":{\"b\":1}},{\"c\":2}]}");
}

// Changing a deferred object builds it first, so what it held is kept and comes first.
TEST(JsonDefer, EditsOfUnreadObjects)
{
    LogNull log;
    StringBuffer name, text;
    name.append("new");
    text.append("1");
    Doc doc;
    ASSERT_TRUE(doc.load(large("{\"a\":[{\"x\":1,\"y\":{\"z\":2}},{\"p\":3},{\"q\":4},{\"s\":5}]}")));
    ASSERT_TRUE(elementObject(doc.root(), 0, 0)->isDeferred());
    ASSERT_TRUE(elementObject(doc.root(), 0, 0)->insertPrimitiveAt(-1, name, text, false, log));
    ASSERT_TRUE(elementObject(doc.root(), 0, 1)->removeMemberAt(0));
    _vmJsonObject *third = elementObject(doc.root(), 0, 2);
    ASSERT_TRUE(third->clearAndRecreateMembers());
    _vmJsonObject *fourth = elementObject(doc.root(), 0, 3);
    EXPECT_EQ(fourth->getIndexOf("s", 1), 0);
    EXPECT_FALSE(doc.d->holdsDroppableArena());
    EXPECT_EQ(emit(doc.root()), "{\"a\":[{\"x\":1,\"y\":{\"z\":2},\"new\":1},{},{},{\"s\":5}]}");

    // Parsing into a deferred object appends to what it holds.
    Doc other;
    ASSERT_TRUE(other.load(large("{\"a\":[{\"x\":1}]}")));
    DataBuffer more;
    more.append("{\"y\":2}", 7);
    ASSERT_TRUE(other.d->parseJsonDoc(more, false, elementObject(other.root(), 0, 0), log));
    EXPECT_EQ(emit(other.root()), "{\"a\":[{\"x\":1,\"y\":2}]}");
}

// Documents read in part, edited after building, or not read at all free all they took.
TEST(JsonDefer, FreeingGivesEveryChunkBack)
{
    long before = _vmJsonNodeAlloc::liveChunks();
    const std::string text = large(records(20000));  // past the small chunks, into the 4 MB ones
    for (int mode = 0; mode < 4; mode++) {
        Doc doc;
        ASSERT_TRUE(doc.load(text));
        if (mode >= 1) {
            for (int i = 0; i < 20000; i += 3) {
                ASSERT_EQ(elementObject(doc.root(), 0, i)->getNumMembers(), 4);
            }
        }
        if (mode >= 2) {
            ASSERT_TRUE(elementObject(doc.root(), 0, 1)->removeMemberAt(0));  // an edit: freed node by node
            EXPECT_FALSE(doc.d->holdsDroppableArena());
            for (int i = 1; i < 20000; i += 3) {  // built after the edit
                ASSERT_EQ(elementObject(doc.root(), 0, i)->getNumMembers(), i == 1 ? 3 : 4);
            }
        }
        if (mode == 3) {
            ASSERT_TRUE(doc.load(text));  // a reload frees the tree first
        }
    }
    EXPECT_EQ(_vmJsonNodeAlloc::liveChunks(), before);
}

// Readers on several threads meet the same unbuilt objects (also run under ThreadSanitizer).
TEST(JsonDefer, ReadersOnSeveralThreadsBuildOnce)
{
    const int n = 2000;
    const std::string text = large(records(n));
    Eager ref(text);
    std::vector<std::string> want(n);
    for (int i = 0; i < n; i++)
        want[i] = emit(elementObject(ref.doc.root(), 0, i));
    for (int round = 0; round < 3; round++) {
        Doc doc;
        ASSERT_TRUE(doc.load(text));
        std::vector<int> bad(4, 0);
        std::vector<std::thread> ts;
        for (int t = 0; t < 4; t++)
            ts.emplace_back([&, t] {
                for (int k = 0; k < n; k++) {
                    int i = (k * (t + 1) + t * 17) % n;  // every thread in its own order
                    _vmJsonObject *o = elementObject(doc.root(), 0, i);
                    if (!o || emit(o) != want[i])
                        bad[t]++;
                }
            });
        for (auto &t : ts)
            t.join();
        for (int t = 0; t < 4; t++) {
            EXPECT_EQ(bad[t], 0) << "thread " << t;
        }
        EXPECT_TRUE(doc.d->holdsDroppableArena());
    }
}
