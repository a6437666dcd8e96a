// The document model: storage forms, lookups, types, editing and weak references.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "JsonTestUtil.h"
#include "foundation/RefCountedObject.h"
#include "json/JsonNodeAlloc.h"
#include "json/JsonText.h"

using namespace jsontest;

namespace {

// Exercises the JSON document tree one level below the public handles: tests parse a text into a
// Doc, or create loose nodes on its document, then edit them and compare the emitted text, type
// codes or raw bytes. Nodes that are in no tree, whether newly created or taken out of a list,
// belong to the test, which must delete them. Weak references come back with a count that the test
// gives up through decRefCount, and a lockPointer that returns a node is paired with
// unlockPointer. Leak checks compare the static count of live node chunks with a value read before
// the document existed.
StringBuffer sb(const char *s) { return StringBuffer(s); }

} // namespace

TEST(JsonModel, InlineAndHeapTextReadBackUnchanged)
{
    Doc doc;
    ASSERT_TRUE(doc.d->initEmpty());
    LogNull log;
    // This value is never attached to the document's tree, so the document will not free it; the
    // deleteTree below does.
    _vmJsonValue *v = _vmJsonValue::createNewObject(doc.d, true);
    ASSERT_NE(v, nullptr);
    // Fifteen bytes is the longest text kept inside the node. The sixteenth byte in t16 moves it
    // to the heap, so the pair covers both sides of the limit.
    const char *t15 = "abcdefghijklmno";
    const char *t16 = "abcdefghijklmnop";
    ASSERT_TRUE(v->setValueUtf8(sb(t15), true, log));
    EXPECT_EQ(v->getForm(), _vmJsonValue::kInline);
    StringBuffer out;
    ASSERT_TRUE(v->getValueUtf8(out));
    EXPECT_EQ(str(out), t15);
    ASSERT_TRUE(v->setValueUtf8(sb(t16), true, log));
    EXPECT_EQ(v->getForm(), _vmJsonValue::kHeap);
    out.clear();
    ASSERT_TRUE(v->getValueUtf8(out));
    EXPECT_EQ(str(out), t16);
    // Setting a value from its own text is safe.
    const char *raw;
    unsigned n;
    ASSERT_TRUE(v->getTextRaw(raw, n));
    // The source points into the heap block that this call replaces, so the setter must finish
    // reading it before letting it go. The 15 bytes left after skipping the first are also few
    // enough for the inline form.
    ASSERT_TRUE(v->setValueUtf8_p(raw + 1, n - 1, true, log));
    out.clear();
    v->getValueUtf8(out);
    EXPECT_EQ(str(out), t16 + 1);
    // A NUL inside a short text is kept.
    ASSERT_TRUE(v->setValueUtf8_p("a\0b", 3, false, log));
    ASSERT_TRUE(v->getTextRaw(raw, n));
    // The expected string is built with its length, because a plain C string would end at the zero
    // byte and compare only "a".
    EXPECT_EQ(std::string(raw, n), std::string("a\0b", 3));
    _vmJsonBase::deleteTree(v);

    _vmJsonMember *m = _vmJsonMember::createNewObject(doc.d);
    ASSERT_TRUE(m->setNameUtf8(sb("abcdefghijklmno")));
    EXPECT_TRUE(m->nameEquals(sb("abcdefghijklmno")));
    ASSERT_TRUE(m->setNameUtf8(sb("abcdefghijklmnopq")));
    EXPECT_TRUE(m->nameEquals(sb("abcdefghijklmnopq")));
    // The argument is the first 16 bytes of the 17-byte name, so a comparison that stopped at the
    // shorter length would wrongly match.
    EXPECT_FALSE(m->nameEquals(sb("abcdefghijklmnop")));
    _vmJsonBase::deleteTree(m);
}

// Names of every length around the inline limit, with and without zero bytes, read back
// exactly, compare right, emit as set and survive renaming in both directions.
TEST(JsonModel, MemberNamesOfEveryFormReadBackUnchanged)
{
    Doc doc;
    ASSERT_TRUE(doc.d->initEmpty());
    LogNull log;
    // Lengths 7, 8, 9, 15 and 16 sit around the storage limits. "abcdefg" and the same name with a
    // zero byte appended differ only in length, as do the empty name and the single zero byte, so
    // a length guessed from a terminator would confuse them.
    const std::string names[] = {"", "a", "abcdefg", "abcdefgh", "abcdefghi", "abcdefghijklmno",
                                 "abcdefghijklmnop", std::string("ab\0cd", 5), std::string("abcdefg\0", 8),
                                 std::string("\0", 1), std::string(300, 'n')};
    _vmJsonMember *m = _vmJsonMember::createNewObject(doc.d);
    ASSERT_NE(m, nullptr);
    // One member is reused for every ordered pair, a name with itself included, so each form is
    // replaced by each other one. Anything left over from the previous form would show in the
    // read-back or in the comparison with the old name.
    for (const std::string &a : names) {
        for (const std::string &b : names) {
            ASSERT_TRUE(m->setNameUtf8_p(a.data(), (unsigned)a.size()));
            ASSERT_TRUE(m->setNameUtf8_p(b.data(), (unsigned)b.size()));
            const char *p;
            unsigned n;
            ASSERT_TRUE(m->getNameRaw(p, n));
            EXPECT_EQ(std::string(p, n), b) << a.size() << " then " << b.size();
            EXPECT_TRUE(m->nameEquals(b.data(), (unsigned)b.size()));
            if (a != b) {
                EXPECT_FALSE(m->nameEquals(a.data(), (unsigned)a.size()));
            }
        }
    }
    _vmJsonBase::deleteTree(m);

    // The same names on members of a parsed document, set over located names.
    ASSERT_TRUE(doc.load("{\"x\":1,\"y\":[2,{\"z\":3}]}"));
    // After the parse this member's name is still a location in the document's text. Renaming has
    // to give it storage of its own and leave the neighbours, which still point into that text, as
    // they were.
    _vmJsonMember *x = doc.root()->getMemberAt(0);
    ASSERT_TRUE(x->setNameUtf8_p("abcdefgh", 8));
    EXPECT_EQ(emit(doc.root()), "{\"abcdefgh\":1,\"y\":[2,{\"z\":3}]}");
    ASSERT_TRUE(x->setNameUtf8_p("abcdefghi", 9));
    EXPECT_EQ(emit(doc.root()), "{\"abcdefghi\":1,\"y\":[2,{\"z\":3}]}");
    // The lookup must follow the rename: the new nine-byte name is found at 0, and the previous
    // eight-byte one, a prefix of it, is gone.
    EXPECT_EQ(doc.root()->getIndexOf("abcdefghi", 9), 0);
    EXPECT_EQ(doc.root()->getIndexOf("abcdefgh", 8), -1);
}

// Freeing walks every kind of node, at any depth, with heap texts, heap names, weak
// references still held and nodes added by editing among the parsed ones: every chunk comes
// back and every held reference reads null.
TEST(JsonModel, FreeingAMixedTreeReleasesEverything)
{
    // The count is shared by all documents in the process, so only the difference from this
    // starting value means anything.
    long before = _vmJsonNodeAlloc::liveChunks();
    std::string text = "{\"rows\":[";
    for (int i = 0; i < 3000; i++)
        text += std::string(i ? "," : "") + "{\"id\":" + std::to_string(i) + ",\"v\":[1,[2,[3,{\"w\":\"x\"}]]],\"o\":{}}";
    text += "],\"deep\":";
    // Even levels open an array and odd ones an object, and the closing loop runs backwards to
    // match. Level 0 is therefore an array, which is what lets getArrayAt(1) return a reference to
    // "deep" further down.
    for (int i = 0; i < 300; i++)
        text += (i & 1) ? "{\"d\":" : "[";
    text += "0";
    for (int i = 299; i >= 0; i--)
        text += (i & 1) ? "}" : "]";
    text += "}";
    LogNull log;
    _vmWeakPtr *held[3] = {nullptr, nullptr, nullptr};
    {
        Doc doc;
        ASSERT_TRUE(doc.load(text));
        EXPECT_GT(_vmJsonNodeAlloc::liveChunks(), before);
        _vmJsonValue *rows = doc.root()->getValueAt(0);
        ASSERT_TRUE(rows && rows->isArray());
        _vmJsonObject *row = static_cast<_vmJsonObject *>(rows->getElementAt(7));
        // Both the name and the text are too long for inline storage, so a row made by the parser
        // now also owns a member with heap blocks, which the freeing walk has to find.
        ASSERT_TRUE(row->insertPrimitiveAt(-1, sb("a name longer than eight bytes"),
                                           sb("a text longer than fifteen bytes"), true, log));
        ASSERT_TRUE(row->getMemberAt(0)->setNameUtf8(sb("a renamed member with a heap name")));
        // The three references cover an object, an array asked directly and an array reached
        // through its parent.
        held[0] = row->getWeakPtr();
        held[1] = rows->getMyself();
        held[2] = doc.root()->getArrayAt(1);
        for (_vmWeakPtr *w : held)
            ASSERT_NE(w, nullptr);
        // Row 7 was written with id 7, so the 7 after the new name shows that the rename reached
        // the intended row.
        EXPECT_NE(emit(doc.root()).find("\"a renamed member with a heap name\":7"), std::string::npos);
    }
    // The document is already gone here. The cells still exist because the test holds a count on
    // each, and they must read null instead of leading to freed nodes.
    for (_vmWeakPtr *w : held) {
        void *target = w->lockPointer();
        EXPECT_EQ(target, nullptr);
        if (target)
            w->unlockPointer();
        w->decRefCount();
    }
    EXPECT_EQ(_vmJsonNodeAlloc::liveChunks(), before);
}

TEST(JsonModel, EncodedNamesAndLookup)
{
    Doc doc;
    RecLog log;
    ASSERT_TRUE(doc.load("{\"a\\u0041\": 7, \"x\": 1, \"x\": 2}"));
    _vmJsonObject *r = doc.root();
    // getIndexOf compares with the name as written in the document, escapes included, so the
    // decoded "aA" is not found. getMemberValue below compares decoded names and does find it.
    EXPECT_EQ(r->getIndexOf(sb("a\\u0041")), 0);
    EXPECT_EQ(r->getIndexOf(sb("aA")), -1);
    StringBuffer out;
    EXPECT_TRUE(r->getMemberValue("aA", out, log));
    EXPECT_EQ(str(out), "7");
    out.clear();
    EXPECT_TRUE(r->getNameAt(0, out, log));
    EXPECT_EQ(str(out), "aA");
    // Duplicate names are both kept, and lookups by name stop at the first: index 1 with value 1,
    // not index 2 with value 2.
    EXPECT_EQ(r->getIndexOf(sb("x")), 1);
    out.clear();
    EXPECT_TRUE(r->getMemberValue("x", out, log));
    EXPECT_EQ(str(out), "1");
    EXPECT_FALSE(r->getMemberValue("nope", out, log));
    // A null name is answered with false, like a name that does not exist.
    EXPECT_FALSE(r->getMemberValue(nullptr, out, log));
}

TEST(JsonModel, TypeCodes)
{
    Doc doc;
    LogNull log;
    ASSERT_TRUE(doc.load("{\"a\":TRUE,\"b\":\"true\",\"c\":true,\"d\":false,\"e\":null,\"f\":  ,\"g\":1.5e3,"
                         "\"h\":{},\"i\":[],\"j\":tru,\"k\":\"\"}"));
    _vmJsonObject *r = doc.root();
    // Codes are 1 string, 2 number, 3 object, 4 array, 5 bool and 6 null. Only the exact
    // lower-case words count as bool or null: TRUE, tru and the blank value of "f" are bare texts
    // and fall under 2, while the quoted "true" is a string.
    const int expected[] = {2, 1, 5, 5, 6, 2, 2, 3, 4, 2, 1};
    for (int i = 0; i < 11; i++)
        EXPECT_EQ(r->getTypeAt(i, log), expected[i]) << i;
    EXPECT_EQ(r->getTypeAt(11, log), -1);
    StringBuffer out;
    EXPECT_TRUE(r->getStringAt(5, out));  // blanks only between colon and comma
    EXPECT_EQ(str(out), "");
    EXPECT_STREQ(_vmJsonBase::getValueType(5), "bool");
    EXPECT_STREQ(_vmJsonBase::getValueType(3), "object");
    EXPECT_STREQ(_vmJsonBase::getValueType(9), "unknown");
}

TEST(JsonModel, MemberEditing)
{
    Doc doc;
    LogNull log;
    ASSERT_TRUE(doc.load("{\"a\":1,\"b\":2}"));
    _vmJsonObject *r = doc.root();
    // Removing an index that does not exist reports success and changes nothing, unlike moveMember
    // and swap, which return false for a bad index.
    EXPECT_TRUE(r->removeMemberAt(99));
    EXPECT_EQ(emit(r), "{\"a\":1,\"b\":2}");
    ASSERT_TRUE(r->insertPrimitiveAt(1, sb("c"), sb("x"), true, log));
    EXPECT_EQ(emit(r), "{\"a\":1,\"c\":\"x\",\"b\":2}");
    // Both -1 and an index past the end append, so "d" and then "e" land last.
    ASSERT_TRUE(r->insertArrayAt(-1, sb("d")));
    ASSERT_TRUE(r->insertObjectAt(99, sb("e"), log));
    EXPECT_EQ(emit(r), "{\"a\":1,\"c\":\"x\",\"b\":2,\"d\":[],\"e\":{}}");
    EXPECT_TRUE(r->moveMember(0, -1));
    EXPECT_EQ(emit(r), "{\"c\":\"x\",\"b\":2,\"d\":[],\"e\":{},\"a\":1}");
    // From c, b, d, e, a this brings "a" to the front: a, c, b, d, e. The move onto itself changes
    // nothing, and swapping 0 and 1 then gives the c, a, b, d, e emitted below.
    EXPECT_TRUE(r->moveMember(4, 0));
    EXPECT_TRUE(r->moveMember(2, 2));
    EXPECT_FALSE(r->moveMember(7, 0));
    // With five members the last index is 4, so 5 is the first one refused, here and in swap.
    EXPECT_FALSE(r->moveMember(0, 5));
    EXPECT_FALSE(r->swap(0, 5));
    EXPECT_FALSE(r->swap(-1, 0));
    EXPECT_TRUE(r->swap(1, 1));
    EXPECT_TRUE(r->swap(0, 1));
    EXPECT_EQ(emit(r), "{\"c\":\"x\",\"a\":1,\"b\":2,\"d\":[],\"e\":{}}");
    EXPECT_TRUE(r->removeMemberAt(0));
    EXPECT_EQ(emit(r), "{\"a\":1,\"b\":2,\"d\":[],\"e\":{}}");
    EXPECT_TRUE(r->clearAndRecreateMembers());
    EXPECT_EQ(emit(r), "{}");
    // Clearing leaves an empty list in place, not an object without one.
    EXPECT_TRUE(r->hasMemberList());

    _vmJsonObject *fresh = _vmJsonObject::createNewObject(doc.d);
    // Moving or swapping an index with itself succeeds only when that member exists; an object
    // with no members refuses even index 0.
    EXPECT_FALSE(fresh->moveMember(0, 0));
    EXPECT_FALSE(fresh->swap(0, 0));
    EXPECT_EQ(fresh->getNumMembers(), 0);
    EXPECT_EQ(fresh->getMemberAt(0), nullptr);
    _vmJsonBase::deleteTree(fresh);
}

TEST(JsonModel, ArrayEditing)
{
    Doc doc;
    LogNull log;
    ASSERT_TRUE(doc.load("{\"a\":[1,\"s\",{\"k\":\"v\\n\"},[2]]}"));
    _vmJsonValue *a = doc.root()->getValueAt(0);
    ASSERT_TRUE(a && a->isArray());
    EXPECT_EQ(a->getArraySize(), 4);
    EXPECT_EQ(a->getTypeAt(0), 2);
    EXPECT_EQ(a->getTypeAt(1), 1);
    EXPECT_EQ(a->getTypeAt(2), 3);
    EXPECT_EQ(a->getTypeAt(3), 4);
    EXPECT_EQ(a->getTypeAt(4), -1);
    StringBuffer out;
    // An object element is returned as its JSON text, whereas a string element would give its
    // content without quotes.
    EXPECT_TRUE(a->getStringAtArrayIndex(2, out));
    EXPECT_EQ(str(out), "{\"k\":\"v\\n\"}");  // compact, escapes as stored
    out.clear();
    EXPECT_TRUE(a->getValueUtf8(out));
    EXPECT_EQ(str(out), "[1,\"s\",{\"k\":\"v\\n\"},[2]]");
    EXPECT_FALSE(a->getStringAtArrayIndex(9, out));

    EXPECT_TRUE(a->setAtArrayIndex(3, sb("z"), true, log));  // the nested array is replaced
    EXPECT_FALSE(a->setAtArrayIndex(2, sb("z"), true, log)); // an object element is not a value
    // The insert shifts everything up by one, so "z", set at index 3, is at index 4 in the text
    // emitted below.
    EXPECT_TRUE(a->addAtArrayIndex(0, sb("first"), true, log));
    EXPECT_TRUE(a->addObjectAtArrayIndex(-1));
    EXPECT_TRUE(a->addArrayAtArrayIndex(99, log));
    EXPECT_EQ(emit(doc.root()), "{\"a\":[\"first\",1,\"s\",{\"k\":\"v\\n\"},\"z\",{},[]]}");
    // The swap puts 1 in front of "first", and deleting index 0 then removes the 1. Seven elements
    // become six, which is why index 7 fails before the deletion and index 6 after it.
    EXPECT_TRUE(a->swapArrayElements(0, 1));
    EXPECT_FALSE(a->swapArrayElements(0, 7));
    EXPECT_TRUE(a->swapArrayElements(3, 3));
    EXPECT_TRUE(a->delAtArrayIndex(0));
    EXPECT_FALSE(a->delAtArrayIndex(6));
    EXPECT_EQ(emit(doc.root()), "{\"a\":[\"first\",\"s\",{\"k\":\"v\\n\"},\"z\",{},[]]}");
    EXPECT_TRUE(a->clearArray());
    EXPECT_EQ(a->getArraySize(), 0);
    EXPECT_EQ(emit(doc.root()), "{\"a\":[]}");

    // Array operations on a value that is not an array.
    _vmJsonValue *s = _vmJsonValue::createNewObject(doc.d, true);
    // ensureArray does not turn a string value into an array; it fails, and the operations built
    // on arrays fail with it.
    EXPECT_FALSE(s->ensureArray());
    EXPECT_FALSE(s->addAt(0, nullptr));
    EXPECT_FALSE(s->clearArray());
    EXPECT_EQ(s->getTypeAt(0), -1);
    RecLog rl;
    EXPECT_FALSE(s->addArrayAtArrayIndex(0, rl));
    EXPECT_TRUE(rl.has("E:ensureArray failed."));
    EXPECT_EQ(s->getMyObject(rl), nullptr);
    EXPECT_TRUE(rl.has("E:Internal error: Expected to have a JSON_VAL_OBJECT."));
    _vmJsonBase::deleteTree(s);
}

TEST(JsonModel, WeakReferencesDieWithTheirNodes)
{
    Doc doc;
    ASSERT_TRUE(doc.load("{\"o\":{\"x\":1},\"a\":[1,2]}"));
    _vmJsonObject *r = doc.root();
    _vmWeakPtr *wo = r->getObjectAt(0);
    // Index -1 means the last member here, which is "a".
    _vmWeakPtr *wa = r->getArrayAt(-1);
    _vmWeakPtr *wo2 = r->getObjectAt(0);
    ASSERT_TRUE(wo && wa);
    EXPECT_EQ(wo, wo2);  // one cell per node
    // Asking for the wrong kind gives null: member 0 is an object and member 1 an array.
    EXPECT_EQ(r->getArrayAt(0), nullptr);
    EXPECT_EQ(r->getObjectAt(1), nullptr);
    void *p = wo->lockPointer();
    EXPECT_EQ(p, r->getJsonObjectAt(0));
    wo->unlockPointer();
    _vmWeakPtr *root = r->getJsonObjectAt(0)->getRootObject();
    EXPECT_EQ(root->lockPointer(), r);
    root->unlockPointer();

    // Only the removed subtree's reference dies. The array's cell, checked next, still leads to
    // its node.
    ASSERT_TRUE(r->removeMemberAt(0));
    EXPECT_EQ(wo->lockPointer(), nullptr);
    p = wa->lockPointer();
    EXPECT_NE(p, nullptr);
    wa->unlockPointer();
    doc.d->initEmpty();  // the whole old tree goes
    EXPECT_EQ(wa->lockPointer(), nullptr);
    EXPECT_EQ(root->lockPointer(), nullptr);
    // wo and wo2 are the same cell, but each call that returned it added a count, so both have to
    // be given up.
    wo->decRefCount();
    wo2->decRefCount();
    wa->decRefCount();
    root->decRefCount();
}

TEST(JsonModel, ManyCellsComeAndGo)
{
    Doc doc;
    std::string t = "{\"a\":[";
    for (int i = 0; i < 5000; i++)
        t += (i ? ",[" : "[") + std::to_string(i) + "]";
    t += "]}";
    ASSERT_TRUE(doc.load(t));
    // Each round ends with a reload, so the next one takes new cells after thousands were
    // released. The array pointer is fetched again inside the loop because the reload destroys the
    // old node.
    for (int round = 0; round < 3; round++) {
        _vmJsonValue *a = doc.root()->getValueAt(0);
        std::vector<_vmWeakPtr *> cells;
        for (int i = 0; i < a->getArraySize(); i++) {
            cells.push_back(a->getArrayAtArrayIndex(i));
            ASSERT_NE(cells.back(), nullptr);
            EXPECT_EQ(a->getArrayAtArrayIndex(i), cells.back());  // the same cell again
            // Drops the count added by the repeated lookup just above; the one stored in the
            // vector stays until the end of the round.
            cells.back()->decRefCount();
        }
        // Every other element goes: its cell is cleared, the others still lead to their nodes.
        int n = (int)cells.size();
        // Running from the back keeps the lower indexes valid while elements disappear. With 5000
        // elements the first index is 4999, so exactly the odd ones go.
        for (int i = n - 1; i >= 0; i -= 2)
            ASSERT_TRUE(a->delAtArrayIndex(i));
        for (int i = 0; i < n; i++) {
            void *p = cells[i]->lockPointer();
            if (i % 2 == 1) {
                EXPECT_EQ(p, nullptr) << i;
            } else {
                ASSERT_NE(p, nullptr) << i;
                // An even element moves down by the number of odd ones before it: element 4 is now
                // at index 2, since 1 and 3 are gone.
                EXPECT_EQ(p, a->getElementAt(i / 2));
                cells[i]->unlockPointer();
            }
            cells[i]->decRefCount();
        }
        ASSERT_TRUE(doc.load(t));
    }
}

TEST(JsonModel, FindObjectWithMemberIsDepthFirstInDocumentOrder)
{
    Doc doc;
    ASSERT_TRUE(doc.load("{\"a\":{\"b\":{\"t\":1}},\"c\":[[{\"t\":2}],{\"t\":3}],\"t\":4}"));
    _vmJsonObject *r = doc.root();
    _vmWeakPtr *w = r->findObjectWithMember(sb("t"));
    ASSERT_NE(w, nullptr);
    _vmJsonObject *o = static_cast<_vmJsonObject *>(w->lockPointer());
    // The root's own "t" is written last in the text, yet it wins over the nested ones, because an
    // object's own members are checked before its children are entered.
    EXPECT_EQ(o, r);  // the object itself comes first
    w->unlockPointer();
    w->decRefCount();

    _vmJsonValue *c = r->getValueAt(1);
    // The search enters the inner array first and finds the object with 2 before it gets to the
    // sibling with 3.
    w = c->findObjectWithMember(sb("t"));
    ASSERT_NE(w, nullptr);
    o = static_cast<_vmJsonObject *>(w->lockPointer());
    EXPECT_EQ(emit(o), "{\"t\":2}");
    w->unlockPointer();
    w->decRefCount();

    _vmJsonObject *a = r->getJsonObjectAt(0);
    w = a->findObjectWithMember(sb("t"));
    o = static_cast<_vmJsonObject *>(w->lockPointer());
    EXPECT_EQ(emit(o), "{\"t\":1}");
    w->unlockPointer();
    w->decRefCount();
    // Nothing found gives a null reference, so there is no count to give up.
    EXPECT_EQ(r->findObjectWithMember(sb("zz")), nullptr);
}

TEST(JsonModel, LogMembers)
{
    Doc doc;
    RecLog log;
    _vmJsonObject *o = _vmJsonObject::createNewObject(doc.d);
    o->logMembers(log);
    EXPECT_TRUE(log.has("I:No members."));
    _vmJsonBase::deleteTree(o);
    ASSERT_TRUE(doc.load("{\"p\\u0071\":1,\"r\":2}"));
    log.lines.clear();
    doc.root()->logMembers(log);
    // The first name is logged decoded: the escape for "q" is resolved and the line reads pq.
    EXPECT_EQ(log.lines, "D:name=pq\nD:name=r\n");
}

TEST(JsonModel, LocationsOutsideTheTextFail)
{
    Doc doc;
    ASSERT_TRUE(doc.load("{\"a\":1}"));
    StringBuffer out;
    // A location is a start and a length. The text has 7 bytes: {2, 1} covers the "a", {5, 3}
    // would end at 8, one past the end, and the last one starts far outside, with an end that
    // wraps to 0x10 if added in 32 bits.
    _vmJsonLoc in = {2, 1};
    _vmJsonLoc past = {5, 3};
    _vmJsonLoc huge = {0xFFFFFFF0u, 0x20};
    EXPECT_TRUE(doc.d->getStringEncoded(in, out));
    EXPECT_EQ(str(out), "a");
    EXPECT_FALSE(doc.d->getStringEncoded(past, out));
    EXPECT_FALSE(doc.d->getStringDecoded(huge, out));
}

TEST(JsonModel, ParseRegionsAreReleasedWithTheirNodes)
{
    long before = _vmJsonNodeAlloc::liveChunks();
    {
        Doc doc;
        std::string big = "{\"a\":[";
        for (int i = 0; i < 20000; i++)
            big += (i ? ",{\"k\":" : "{\"k\":") + std::to_string(i) + "}";
        big += "]}";
        ASSERT_TRUE(doc.load(big));
        EXPECT_GT(_vmJsonNodeAlloc::liveChunks(), before);
        // A node kept alive past its document's other nodes keeps only its own chunk.
        _vmJsonValue *a = doc.root()->getValueAt(0);
        // removeAt hands the node over to the caller, so the reload below frees everything except
        // this last element, and the test must delete it.
        _vmJsonBase *keep = a->getElements()->removeAt(19999);
        ASSERT_TRUE(keep != nullptr);
        ASSERT_TRUE(doc.load("{}"));
        // keep's nodes (carved one after the other: one chunk, two at a boundary); the new
        // root comes from the general heap.
        EXPECT_GE(_vmJsonNodeAlloc::liveChunks(), before + 1);
        EXPECT_LE(_vmJsonNodeAlloc::liveChunks(), before + 2);
        _vmJsonBase::deleteTree(keep);
        EXPECT_EQ(_vmJsonNodeAlloc::liveChunks(), before);
    }
    EXPECT_EQ(_vmJsonNodeAlloc::liveChunks(), before);
}

// A tree left as its parse made it is freed by dropping its chunks whole; an edit anywhere,
// a mutable list, a name index or a cell on a carved node first gives them back, so that
// the tree is freed node by node and nothing it gained is lost or freed twice.
TEST(JsonModel, UntouchedTreesDropTheirChunksWhole)
{
    std::string text = "{\"a\":[";
    for (int i = 0; i < 20000; i++)
        text += (i ? ",{\"k\":" : "{\"k\":") + std::to_string(i) + ",\"s\":\"t" + std::to_string(i) + "\"}";
    text += "],\"o\":{";
    // Forty members make the object large enough for a lookup by name to build an index, which one
    // of the steps relies on.
    for (int i = 0; i < 40; i++)
        text += (i ? ",\"m" : "\"m") + std::to_string(i) + "\":" + std::to_string(i);
    text += "}}";
    LogNull log;
    // keepsArena is what holdsDroppableArena must answer once the step has run; what names the
    // step in failure messages.
    struct Step {
        const char *what;
        bool keepsArena;
        std::function<_vmWeakPtr *(_vmJsonDoc *)> run;  // a cell to check afterwards, or null
    };
    // Rows are reached through getElementAt, which leaves the chunks droppable. getElements would
    // hand out the mutable list and spoil the steps that expect them to stay so.
    auto row = [](_vmJsonDoc *d, int i) {
        return static_cast<_vmJsonObject *>(d->getRoot()->getValueAt(0)->getElementAt(i));
    };
    // A cell on the root keeps the chunks droppable because the root node comes from the general
    // heap; a cell on a node inside a chunk does not.
    const Step steps[] = {
        {"nothing", true, [](_vmJsonDoc *) -> _vmWeakPtr * { return nullptr; }},
        {"reading and emitting", true,
         [&](_vmJsonDoc *d) -> _vmWeakPtr * {
             StringBuffer out;
             EXPECT_TRUE(row(d, 5)->getMemberValue("s", out, log));
             EXPECT_EQ(str(out), "t5");
             // The source text has no blanks, so emitting the untouched tree must give back the
             // same number of bytes.
             EXPECT_EQ(emit(d->getRoot()).size(), text.size());
             return nullptr;
         }},
        {"a cell on the root", true, [](_vmJsonDoc *d) { return d->getRoot()->getWeakPtr(); }},
        {"a cell on a carved object", false, [&](_vmJsonDoc *d) { return row(d, 9)->getWeakPtr(); }},
        {"a cell on a carved array", false, [](_vmJsonDoc *d) { return d->getRoot()->getArrayAt(0); }},
        {"a name index", false,
         [](_vmJsonDoc *d) -> _vmWeakPtr * {
             EXPECT_EQ(d->getRoot()->getJsonObjectAt(1)->getIndexOf("m39", 3), 39);
             return nullptr;
         }},
        {"a heap text", false,
         [&](_vmJsonDoc *d) -> _vmWeakPtr * {
             EXPECT_TRUE(row(d, 3)->getValueAt(1)->setValueUtf8(sb("a text longer than fifteen bytes"), true, log));
             return nullptr;
         }},
        {"a member added", false,
         [&](_vmJsonDoc *d) -> _vmWeakPtr * {
             EXPECT_TRUE(row(d, 4)->insertPrimitiveAt(-1, sb("a name longer than eight"), sb("v"), true, log));
             return nullptr;
         }},
        {"a member renamed", false,
         [&](_vmJsonDoc *d) -> _vmWeakPtr * {
             EXPECT_TRUE(row(d, 4)->getMemberAt(0)->setNameUtf8(sb("a renamed member with a heap name")));
             return nullptr;
         }},
        {"a mutable list", false,
         [](_vmJsonDoc *d) -> _vmWeakPtr * {
             // Asking for the list is enough, even with no change made, since the caller could
             // edit through it from then on.
             EXPECT_NE(d->getRoot()->getValueAt(0)->getElements(), nullptr);
             return nullptr;
         }},
        {"an object parsed into a carved one", false,
         [&](_vmJsonDoc *d) -> _vmWeakPtr * {
             DataBuffer db;
             const std::string part = "{\"x\":\"a text longer than fifteen bytes\"}";
             db.append(part.data(), (unsigned)part.size());
             EXPECT_TRUE(d->parseJsonDoc(db, false, row(d, 6), log));
             return nullptr;
         }},
    };
    long before = _vmJsonNodeAlloc::liveChunks();
    for (const Step &st : steps) {
        _vmWeakPtr *cell = nullptr;
        {
            Doc doc;
            ASSERT_TRUE(doc.load(text));
            EXPECT_TRUE(doc.d->holdsDroppableArena()) << st.what;
            cell = st.run(doc.d);
            EXPECT_EQ(doc.d->holdsDroppableArena(), st.keepsArena) << st.what;
            EXPECT_GT(_vmJsonNodeAlloc::liveChunks(), before) << st.what;
            // A reload frees the old tree the same way as the document's end does.
            if (st.keepsArena) {
                // Steps that keep the chunks droppable have the big tree freed by this reload, the
                // others by the end of the document, so both paths run.
                ASSERT_TRUE(doc.load("{\"b\":1}"));
            }
        }
        if (cell) {
            // A cell must read null even when the chunks were dropped whole and no node-by-node
            // walk took place, as with the cell on the root.
            void *target = cell->lockPointer();
            EXPECT_EQ(target, nullptr) << st.what;
            if (target)
                cell->unlockPointer();
            cell->decRefCount();
        }
        EXPECT_EQ(_vmJsonNodeAlloc::liveChunks(), before) << st.what;
    }
}

// A list too long for a chunk lives on the general heap; dropping the chunks frees it too
// (the leak checker of the sanitizer build sees it otherwise).
TEST(JsonModel, UntouchedTreesFreeTheirLongLists)
{
    std::string text = "{\"a\":[0";
    for (int i = 1; i < 600000; i++)
        text += ",0";
    text += "]}";
    long before = _vmJsonNodeAlloc::liveChunks();
    {
        Doc doc;
        ASSERT_TRUE(doc.load(text));
        EXPECT_TRUE(doc.d->holdsDroppableArena());
        EXPECT_EQ(doc.root()->getValueAt(0)->getArraySize(), 600000);
        // The first tree is freed by this reload and the second by the end of the document. The
        // count is already back at its start while the document lives, so the tree for "{}" takes
        // no chunk.
        ASSERT_TRUE(doc.load("{}"));
        EXPECT_EQ(_vmJsonNodeAlloc::liveChunks(), before);
        ASSERT_TRUE(doc.load(text));
    }
    EXPECT_EQ(_vmJsonNodeAlloc::liveChunks(), before);
}

TEST(JsonModel, CarvedNodesCanBeDeletedDirectly)
{
    long before = _vmJsonNodeAlloc::liveChunks();
    Doc doc;
    ASSERT_TRUE(doc.load("{\"a\":{\"b\":[1,2,{\"c\":\"d\"}]},\"e\":\"f\"}"));
    EXPECT_GT(_vmJsonNodeAlloc::liveChunks(), before);
    // Through the generic deletion of single-owner objects, as an owning list would do it.
    _vmJsonBase *m = doc.root()->getMemberList()->removeAt(0);
    VelmoraObject::deleteObject(m);
    // Index 0 again, because removing "a" moved "e" down to it.
    _vmJsonBase *e = doc.root()->getMemberList()->removeAt(0);
    // Deleting through the base type depends on its virtual destructor, by which the language also
    // picks the operator delete of the node's real class.
    delete static_cast<VelmoraObject *>(e);
    EXPECT_EQ(emit(doc.root()), "{}");
    ASSERT_TRUE(doc.load("{}"));
    EXPECT_EQ(_vmJsonNodeAlloc::liveChunks(), before);
}

TEST(JsonModel, TextEscapingAndDecoding)
{
    struct Case {
        const char *encoded;
        const char *decoded;
    } cases[] = {
        {"plain", "plain"},
        {"a\\\"b\\\\c\\/d", "a\"b\\c/d"},
        {"\\b\\f\\n\\r\\t", "\b\f\n\r\t"},
        {"\\u00e9\\u20AC", "\xC3\xA9\xE2\x82\xAC"},
        {"\\ud83d\\ude00", "\xF0\x9F\x98\x80"},
        {"\\ud83dx", "\xEF\xBF\xBDx"},
        {"\\q", ""},
        {"\\u12", "12"},
        {"end\\", "end"},
    };
    for (const Case &c : cases) {
        StringBuffer out;
        ASSERT_TRUE(_vmJsonText::decode(c.encoded, (unsigned)strlen(c.encoded), out));
        EXPECT_EQ(str(out), c.decoded) << c.encoded;
    }
    StringBuffer e("q\"b\\s/\x01\x1F\x7F\b\t\n\f\r\xC3\xA9");
    ASSERT_TRUE(_vmJsonText::escape(e));
    EXPECT_EQ(str(e), "q\\\"b\\\\s/\\u0001\\u001F\x7F\\b\\t\\n\\f\\r\xC3\xA9");
}
