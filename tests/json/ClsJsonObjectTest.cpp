// The JSON object: life and sharing of documents, loading and emitting, members by position
// and by path, the typed readers, and the texts the application gives.
#include <gtest/gtest.h>

#include <string>

#include "ClsJsonTestUtil.h"
#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/HashMap.h"
#include "system/VelmoraSysTime.h"

using namespace clsjsontest;

namespace {

// The tests share no state through the fixture. It offers load, which wraps a newly parsed object
// in a holder that releases it.
class ClsJsonObjectTest : public ::testing::Test {
protected:
    Own<ClsJsonObject> load(const std::string &text) { return Own<ClsJsonObject>(loadNew(text)); }
};

TEST_F(ClsJsonObjectTest, NewObjectHasNoDocumentUntilItEmits)
{
    Own<ClsJsonObject> o(ClsJsonObject::createNewCls());
    ASSERT_TRUE(o);
    EXPECT_EQ(o->get_Size(), 0);
    EXPECT_FALSE(o->hasDocRef());
    // Without a document the type is 0. Once there is one, an index past the end gives -1.
    EXPECT_EQ(o->TypeAt(0), 0);
    EXPECT_EQ(emit(*o), "{}");
    EXPECT_TRUE(o->hasDocRef());
    Own<ClsJsonObject> o2(ClsJsonObject::createNewCls());
    // An object that never had a document emits {} even with compact output off. The next test
    // shows that a cleared one spreads over two lines.
    o2->put_EmitCompact(false);
    EXPECT_EQ(emit(*o2), "{}");
}

TEST_F(ClsJsonObjectTest, ClearThenIndentedEmitGivesTwoLines)
{
    auto o = load("{\"a\":1}");
    // Clear removes the members but leaves a document, so the indented form puts each brace on its
    // own line, ending in CR LF until that is turned off.
    o->Clear();
    o->put_EmitCompact(false);
    EXPECT_EQ(emit(*o), "{\r\n}\r\n");
    o->put_EmitCrLf(false);
    EXPECT_EQ(emit(*o), "{\n}\n");
}

TEST_F(ClsJsonObjectTest, LoadParsesTextAndNeverOpensAFile)
{
    char path[] = "/tmp/clsjsonloadXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "{\"fromFile\":1}", 14), 14);
    close(fd);
    Own<ClsJsonObject> o(ClsJsonObject::createNewCls());
    // A path is no JSON: nothing of it can be kept, so the load fails; the file is not read.
    EXPECT_FALSE(o->Load(X(path)));
    // The failed load must not have picked up the member that stands in the file.
    EXPECT_EQ(o->get_Size(), 0);
    EXPECT_TRUE(o->LoadFile(X(path)));
    EXPECT_EQ(o->IntOf(X("fromFile")), 1);
    EXPECT_FALSE(o->LoadFile(X(std::string(path) + ".missing")));
    // WriteFile and LoadFile round trip.
    EXPECT_TRUE(o->UpdateString(X("b"), X("two")));
    // The member added just before makes the written file differ from the one the test created, so
    // reading it back proves that WriteFile replaced the content.
    EXPECT_TRUE(o->WriteFile(X(path)));
    Own<ClsJsonObject> back(ClsJsonObject::createNewCls());
    EXPECT_TRUE(back->LoadFile(X(path)));
    EXPECT_EQ(emit(*back), "{\"fromFile\":1,\"b\":\"two\"}");
    unlink(path);
}

TEST_F(ClsJsonObjectTest, LoadSbAndLoadBdKeepTheirArguments)
{
    Own<ClsJsonObject> o(ClsJsonObject::createNewCls());
    DataBuffer bd;
    bd.append("{\"x\":[1,2]}", 11);
    EXPECT_TRUE(o->LoadBd(bd));
    // The load must not consume or change the caller's bytes.
    EXPECT_EQ(bd.getSize(), 11u);
    EXPECT_EQ(o->SizeOfArray(X("x")), 2);
    X sb("{\"y\":true}");
    EXPECT_TRUE(o->LoadSb(sb));
    EXPECT_EQ(S(sb.x), "{\"y\":true}");
    EXPECT_TRUE(o->BoolOf(X("y")));
    // Emitting appends to the builder and to the bytes.
    X out("pre:");
    // The text already in the builder has to stay in front of the JSON.
    EXPECT_TRUE(o->EmitSb(out));
    EXPECT_EQ(S(out.x), "pre:{\"y\":true}");
    DataBuffer eb;
    eb.append("#", 1);
    EXPECT_TRUE(o->EmitBd(eb));
    EXPECT_EQ(std::string((const char *)eb.getData2(), eb.getSize()), "#{\"y\":true}");
}

TEST_F(ClsJsonObjectTest, TruncatedLoadFailsAndLeavesTheObjectAsNew)
{
    auto o = load("{\"a\":1}");
    // The unfinished array makes the whole load fail, and the earlier member is gone too: the
    // object is back without a document and emits {}. The array object, by contrast, keeps its
    // elements when it is given {}.
    EXPECT_FALSE(o->Load(X("{\"a\":[1,2")));
    EXPECT_FALSE(o->hasDocRef());
    EXPECT_EQ(o->get_Size(), 0);
    EXPECT_EQ(emit(*o), "{}");
}

TEST_F(ClsJsonObjectTest, SubObjectsShareTheDocument)
{
    auto root = load("{\"a\":{\"b\":1},\"arr\":[1,2]}");
    // These three settings belong to the object and not to the document, so the sub-object below
    // starts with the defaults: a dot, 0 and compact output.
    root->put_DelimiterChar(X("/"));
    root->put_I(3);
    root->put_EmitCompact(false);
    Own<ClsJsonObject> a(root->ObjectOf(X("a")));
    ASSERT_TRUE(a);
    XString d;
    a->get_DelimiterChar(d);
    EXPECT_EQ(S(d), ".");
    EXPECT_EQ(a->get_I(), 0);
    EXPECT_TRUE(a->get_EmitCompact());
    Own<ClsJsonArray> arr(root->ArrayOf(X("arr")));
    ASSERT_TRUE(arr);
    // Unlike the sub-object, the array takes over the compact setting of the object it came from.
    EXPECT_FALSE(arr->get_EmitCompact());
    // A load through the sub-object replaces its members inside the shared document.
    EXPECT_TRUE(a->Load(X("{\"c\":\"new\"}")));
    root->put_EmitCompact(true);
    EXPECT_EQ(emit(*root), "{\"a\":{\"c\":\"new\"},\"arr\":[1,2]}");
    // arr was fetched before the load through a. That load replaced just the members of a, so arr
    // still stands on a live node.
    EXPECT_TRUE(arr->AddIntAt(-1, 3));
    EXPECT_EQ(emit(*root), "{\"a\":{\"c\":\"new\"},\"arr\":[1,2,3]}");
    // Leads from the sub-object back to the top of the document, which has the two members a and
    // arr.
    Own<ClsJsonObject> top(a->GetDocRoot());
    ASSERT_TRUE(top);
    EXPECT_EQ(top->get_Size(), 2);
}

TEST_F(ClsJsonObjectTest, RemovedNodesMakeStaleObjectsFailCleanly)
{
    auto root = load("{\"a\":{\"b\":{\"c\":1}},\"arr\":[{\"x\":1}]}");
    Own<ClsJsonObject> a(root->ObjectOf(X("a")));
    Own<ClsJsonObject> b(root->ObjectOf(X("a.b")));
    Own<ClsJsonArray> arr(root->ArrayOf(X("arr")));
    // Stands on an object inside the array, so it loses its node when the member that contains it
    // is deleted.
    Own<ClsJsonObject> x(arr->ObjectAt(0));
    ASSERT_TRUE(a && b && arr && x);
    // Removes b along with a, because b lies beneath it.
    EXPECT_TRUE(root->Delete(X("a")));
    EXPECT_TRUE(root->DeleteAt(0));  // now "arr"
    // Each object whose node is gone answers reads with 0 or null, refuses changes and logs the
    // failed lock. A type read gives 0 here, not -1.
    for (ClsJsonObject *o : {a.p, b.p, x.p}) {
        EXPECT_EQ(o->get_Size(), 0);
        EXPECT_FALSE(o->UpdateString(X("z"), X("1")));
        XString out;
        EXPECT_FALSE(o->Emit(out));
        EXPECT_NE(logText(*o).find("Internal Error: Failed to lock JSON object."), std::string::npos);
        EXPECT_EQ(o->TypeAt(0), 0);
        EXPECT_EQ(o->JsonTypeOf(X("c")), 0);
        EXPECT_EQ(Own<ClsJsonObject>(o->ObjectAt(0)).p, nullptr);
        // The source is still alive; the missing target node alone must stop the copy.
        EXPECT_FALSE(o->AppendObjectCopy(X("n"), *root));
    }
    EXPECT_EQ(arr->get_Size(), 0);
    // A stale array answers a type read with -1, where a stale object answers 0.
    EXPECT_EQ(arr->TypeAt(0), -1);
    EXPECT_FALSE(arr->AddIntAt(0, 1));
    EXPECT_EQ(emit(*root), "{}");
    // The stale objects keep the document alive; releasing the root first is fine.
    root.p->decRefCount();
    // Prevents a second release by the holder, since the reference was given up on the line above.
    root.p = nullptr;
    EXPECT_EQ(b->get_Size(), 0);
    // A load on a stale object replaces the root of the shared document.
    EXPECT_TRUE(b->Load(X("{\"fresh\":1}")));
    EXPECT_EQ(b->IntOf(X("fresh")), 1);
}

TEST_F(ClsJsonObjectTest, PropertiesDelimiterAndPrefix)
{
    auto o = load("{\"a\":{\"b\":\"ab\"},\"b\":\"top\"}");
    // Nothing but spaces is no delimiter, so the dot stays.
    o->put_DelimiterChar(X("   "));
    XString d;
    o->get_DelimiterChar(d);
    EXPECT_EQ(S(d), ".");
    // Quotes and brackets already have a meaning in paths, and the last entry is a character of
    // two bytes; each is refused and the dot stays.
    for (const char *bad : {"\"", "[x", "]", "\xC3\xA9"}) {
        o->put_DelimiterChar(X(bad));
        o->get_DelimiterChar(d);
        EXPECT_EQ(S(d), ".") << bad;
    }
    // Spaces in front are skipped and just the first character counts, so " /abc" sets a slash.
    o->put_DelimiterChar(X(" /abc"));
    o->get_DelimiterChar(d);
    EXPECT_EQ(S(d), "/");
    XString v;
    EXPECT_TRUE(o->StringOf(X("a/b"), v));
    EXPECT_EQ(S(v), "ab");
    o->put_DelimiterChar(X("."));
    // The prefix is trimmed to "a." and put in front of the path, so "b" reads a.b, which holds
    // "ab", and not the top-level b, which holds "top".
    o->put_PathPrefix(X(" a. "));
    XString p;
    o->get_PathPrefix(p);
    EXPECT_EQ(S(p), "a.");
    EXPECT_TRUE(o->StringOf(X("b"), v));
    EXPECT_EQ(S(v), "ab");
    StringBuffer sb;
    LogNull quiet;
    EXPECT_TRUE(o->sbOfPathUtf8("b", sb, quiet));  // internal readers take no prefix
    EXPECT_STREQ(sb.getString(), "top");
    o->put_PathPrefix(X("  "));
    o->get_PathPrefix(p);
    EXPECT_EQ(S(p), "");
    EXPECT_TRUE(o->StringOf(X("b"), v));
    EXPECT_EQ(S(v), "top");
}

TEST_F(ClsJsonObjectTest, UpdatesCreateAndReplace)
{
    Own<ClsJsonObject> o(ClsJsonObject::createNewCls());
    // Missing objects on the way are created, so a single call builds a and the b inside it.
    EXPECT_TRUE(o->UpdateString(X("a.b"), X("v")));
    EXPECT_EQ(emit(*o), "{\"a\":{\"b\":\"v\"}}");
    // A number may not replace an object by path. An array gets no such protection, as the update
    // of list further down shows.
    EXPECT_FALSE(o->UpdateInt(X("a"), 5));
    EXPECT_NE(logText(*o).find("Path did not end at a JSON value (1)"), std::string::npos);
    EXPECT_TRUE(o->UpdateNewArray(X("list")));
    EXPECT_TRUE(o->UpdateInt(X("list[0]"), 1));
    EXPECT_TRUE(o->UpdateInt(X("list[1]"), 2));
    EXPECT_TRUE(o->UpdateInt(X("list"), 9));  // an array is replaced by the number
    EXPECT_EQ(emit(*o), "{\"a\":{\"b\":\"v\"},\"list\":9}");
    EXPECT_TRUE(o->UpdateNewArray(X("arr")));
    EXPECT_TRUE(o->UpdateInt(X("arr[0]"), 1));
    // On an existing array this call starts over with an empty one, so the element stored just
    // before is gone.
    EXPECT_TRUE(o->UpdateNewArray(X("arr")));
    EXPECT_EQ(o->SizeOfArray(X("arr")), 0);
    EXPECT_TRUE(o->UpdateNewObject(X("a")));  // an object stays as it is
    // The value is the text "v", which reads as 0. The string read below is what proves that the
    // object kept its member.
    EXPECT_EQ(o->IntOf(X("a.b")), 0);
    XString s;
    EXPECT_TRUE(o->StringOf(X("a.b"), s));
    EXPECT_EQ(S(s), "v");
    EXPECT_TRUE(o->UpdateNewObject(X("list")));
    EXPECT_EQ(o->JsonTypeOf(X("list")), 3);
    EXPECT_TRUE(o->UpdateBool(X("t"), true));
    EXPECT_TRUE(o->UpdateNull(X("n")));
    // Spaces around the number are dropped but its spelling is kept: -1.5e3 is emitted as written,
    // not as -1500.
    EXPECT_TRUE(o->UpdateNumber(X("num"), X(" -1.5e3 ")));
    // A decimal point needs a digit after it. The refusal leaves the earlier number in place, as
    // the emitted text below shows.
    EXPECT_FALSE(o->UpdateNumber(X("num"), X("1.")));
    EXPECT_NE(logText(*o).find("Not a valid JSON number."), std::string::npos);
    EXPECT_EQ(emit(*o), "{\"a\":{\"b\":\"v\"},\"list\":{},\"arr\":[],\"t\":true,\"n\":null,\"num\":-1.5e3}");
    // Internal writers report into the caller's log.
    LogNull quiet;
    EXPECT_TRUE(o->updateString("x.y", "1", quiet));
    EXPECT_TRUE(o->updateInt("x.z", 2, quiet));
    EXPECT_TRUE(o->updateBool("x.w", false, quiet));
    // Reads back what the internal writers stored; the first of them also had to create x.
    EXPECT_EQ(o->intOf("x.z", quiet), 2);
    EXPECT_TRUE(o->hasMember("x.w", quiet));
    EXPECT_FALSE(o->boolOf("x.w", quiet));
}

TEST_F(ClsJsonObjectTest, SetAtReplacesWhateverTheMemberHeld)
{
    auto o = load("{\"o\":{\"x\":1},\"a\":[1],\"s\":\"q\"}");
    // By position an object may be replaced by a number, which the update by path refuses.
    EXPECT_TRUE(o->SetIntAt(0, 5));
    EXPECT_TRUE(o->SetStringAt(1, X("say \"hi\" \\ now")));
    EXPECT_TRUE(o->SetNullAt(2));
    // Three members take the positions 0 to 2, so 3 is refused and nothing is appended.
    EXPECT_FALSE(o->SetBoolAt(3, true));
    // Text that is no number leaves the 5 in place; the valid number that follows replaces it.
    EXPECT_FALSE(o->SetNumberAt(0, X("abc")));
    EXPECT_TRUE(o->SetNumberAt(0, X("0.25")));
    EXPECT_EQ(emit(*o), "{\"o\":0.25,\"a\":\"say \\\"hi\\\" \\\\ now\",\"s\":null}");
    XString s;
    EXPECT_TRUE(o->StringAt(1, s));
    EXPECT_EQ(S(s), "say \"hi\" \\ now");
    EXPECT_TRUE(o->UpdateString(X("q"), X("a\"b\\c")));
    EXPECT_TRUE(o->StringOf(X("q"), s));
    EXPECT_EQ(S(s), "a\"b\\c");
}

// One JSON text with a single member v and what the readers must answer for it, by path and by
// position. The type codes are 1 string, 2 number, 3 object, 4 array, 5 boolean and 6 null.
struct ReaderCase {
    const char *json;
    int intOf;
    bool boolOf;
    bool isNullOf;
    int type;
};

TEST_F(ClsJsonObjectTest, TypedReadersFollowTheConversionTable)
{
    const ReaderCase cases[] = {
        {"{\"v\":12.9}", 12, false, false, 2},      {"{\"v\":\" -7\"}", -7, false, false, 1},
        {"{\"v\":true}", 0, true, false, 5},        {"{\"v\":\"TRUE\"}", 0, true, false, 1},
        {"{\"v\":\"null\"}", 0, false, true, 1},    {"{\"v\":null}", 0, false, true, 6},
        {"{\"v\":\"abc\"}", 0, false, false, 1},    {"{\"v\":[1,2]}", 0, false, false, 4},
        {"{\"v\":{\"k\":1}}", 0, false, false, 3}, {"{\"v\":\"\\u0031\\u0032\"}", 12, false, false, 1},
    };
    for (const ReaderCase &c : cases) {
        auto o = load(c.json);
        EXPECT_EQ(o->IntOf(X("v")), c.intOf) << c.json;
        EXPECT_EQ(o->BoolOf(X("v")), c.boolOf) << c.json;
        EXPECT_EQ(o->IsNullOf(X("v")), c.isNullOf) << c.json;
        EXPECT_EQ(o->JsonTypeOf(X("v")), c.type) << c.json;
        EXPECT_EQ(o->TypeAt(0), c.type) << c.json;
        EXPECT_EQ(o->IntAt(0), c.type == 3 ? 0 : c.intOf) << c.json;
        EXPECT_EQ(o->BoolAt(0), c.boolOf) << c.json;
        EXPECT_EQ(o->IsNullAt(0), c.isNullOf) << c.json;
    }
    auto o = load("{\"arr\":[1,{\"a\":2}],\"obj\":{\"a\":1}}");
    XString s;
    EXPECT_TRUE(o->StringOf(X("arr"), s));
    EXPECT_EQ(S(s), "[1,{\"a\":2}]");
    // By path an array gives its JSON text but an object is refused. The read by position below
    // accepts the object.
    EXPECT_FALSE(o->StringOf(X("obj"), s));
    EXPECT_NE(logText(*o).find("Path did not end at a JSON value (3)"), std::string::npos);
    EXPECT_TRUE(o->StringAt(1, s));  // by position a container gives its text
    EXPECT_EQ(S(s), "{\"a\":1}");
    EXPECT_EQ(o->IntOf(X("missing")), 0);
    // A missing member reads as the integer 0, the same as a real 0; the type -1 tells the two
    // apart.
    EXPECT_EQ(o->JsonTypeOf(X("missing")), -1);
    EXPECT_EQ(o->TypeAt(9), -1);
}

TEST_F(ClsJsonObjectTest, DatesAndBytes)
{
    auto o = load("{\"d\":\"2020-03-04T05:06:07Z\",\"u\":\"1600000000\",\"b\":\"aGVsbG8=\"}");
    VelmoraSysTime t;
    EXPECT_TRUE(o->DateOf(X("d"), t));
    EXPECT_EQ(t.m_year, 2020);
    EXPECT_EQ(t.m_month, 3);
    EXPECT_EQ(t.m_day, 4);
    EXPECT_FALSE(o->DateOf(X("nope"), t));
    EXPECT_NE(logText(*o).find("Invalid path."), std::string::npos);
    VelmoraSysTime g;
    // With false the time is not turned into local time, so the hour stays 5 wherever the test
    // runs.
    EXPECT_TRUE(o->DtOf(X("d"), false, g));
    EXPECT_EQ(g.m_hour, 5);
    EXPECT_FALSE(g.m_isLocal);
    DataBuffer bd;
    // The encoding name may have spaces around it.
    EXPECT_TRUE(o->BytesOf(X("b"), X(" base64 "), bd));
    EXPECT_EQ(std::string((const char *)bd.getData2(), bd.getSize()), "hello");
    EXPECT_TRUE(o->BytesOf(X("b"), X(""), bd));
    // BytesOf appends: the hello from the first call is still in front of the new bytes.
    EXPECT_EQ(std::string((const char *)bd.getData2(), bd.getSize()), "helloaGVsbG8=");
    DataBuffer raw;
    raw.append("\x01\x02\xff", 3);
    // The bytes are stored as text in the named encoding, so 01 02 FF becomes the string 0102FF in
    // upper case.
    EXPECT_TRUE(o->UpdateBd(X("hex"), X("hex"), raw));
    XString s;
    EXPECT_TRUE(o->StringOf(X("hex"), s));
    EXPECT_EQ(S(s), "0102FF");
}

TEST_F(ClsJsonObjectTest, MembersByPosition)
{
    auto o = load("{\"a\":1,\"b\":2}");
    // An index past the end appends, as a negative one does. After this call and the next three
    // the order is f, t, a, b, z, i.
    EXPECT_TRUE(o->AddStringAt(99, X("z"), X("end")));
    EXPECT_TRUE(o->AddStringAt(0, X("f"), X("front")));
    EXPECT_TRUE(o->AddIntAt(-5, X("i"), 7));
    EXPECT_TRUE(o->AddBoolAt(1, X("t"), true));
    EXPECT_TRUE(o->AddNullAt(-1, X("n")));
    EXPECT_TRUE(o->AddObjectAt(-1, X("o")));
    EXPECT_TRUE(o->AddArrayAt(-1, X("arr")));
    EXPECT_FALSE(o->AddNumberAt(-1, X("bad"), X("abc")));
    EXPECT_TRUE(o->AddNumberAt(-1, X("num"), X("1e10")));
    EXPECT_EQ(emit(*o), "{\"f\":\"front\",\"t\":true,\"a\":1,\"b\":2,\"z\":\"end\",\"i\":7,\"n\":null,\"o\":{},"
                        "\"arr\":[],\"num\":1e10}");
    XString name;
    EXPECT_TRUE(o->NameAt(1, name));
    EXPECT_EQ(S(name), "t");
    EXPECT_FALSE(o->NameAt(99, name));
    EXPECT_EQ(o->IndexOf(X("z")), 4);
    EXPECT_EQ(o->IndexOf(X("nope")), -1);
    EXPECT_FALSE(o->Delete(X("nope")));
    // Deleting at a position past the end answers true and removes nothing, while deleting an
    // unknown name just above answers false.
    EXPECT_TRUE(o->DeleteAt(99));
    EXPECT_TRUE(o->Delete(X("z")));
    EXPECT_TRUE(o->RenameAt(0, X("F")));
    EXPECT_TRUE(o->Rename(X("t"), X("T")));
    // The member is now called T, and names are compared with case, so t is no longer found.
    EXPECT_FALSE(o->Rename(X("t"), X("T")));
    // Takes F from the front to the end, leaving T first. The swap below then exchanges T and a,
    // which gives the order a, T, b that the emitted text starts with.
    EXPECT_TRUE(o->MoveMember(0, -1));
    // A target past the end is refused, although -1 is accepted as the end. The source index may
    // not be negative.
    EXPECT_FALSE(o->MoveMember(0, 99));
    EXPECT_FALSE(o->MoveMember(-1, 0));
    EXPECT_TRUE(o->Swap(0, 1));
    EXPECT_FALSE(o->Swap(0, 99));
    EXPECT_EQ(emit(*o), "{\"a\":1,\"T\":true,\"b\":2,\"i\":7,\"n\":null,\"o\":{},\"arr\":[],\"num\":1e10,\"F\":\"front\"}");
    // A negative index means the end just when adding or as the target of a move; reading with one
    // finds nothing.
    Own<ClsJsonObject> obj(o->ObjectAt(-3));
    EXPECT_FALSE(obj);
    // At this point the order is a, T, b, i, n, o, arr, so the object is at 5 and the array at 6.
    Own<ClsJsonObject> obj2(o->ObjectAt(5));
    ASSERT_TRUE(obj2);
    EXPECT_TRUE(obj2->AppendInt(X("k"), 1));
    Own<ClsJsonArray> arr(o->ArrayAt(6));
    ASSERT_TRUE(arr);
    EXPECT_TRUE(arr->AddStringAt(-1, X("x")));
    Own<ClsJsonObject> ap(o->AppendObject(X("ap")));
    ASSERT_TRUE(ap);
    EXPECT_TRUE(ap->AppendBool(X("yes"), true));
    Own<ClsJsonArray> aa(o->AppendArray(X("aa")));
    ASSERT_TRUE(aa);
    ExtPtrArraySb strings;
    strings.setOwnsObjects(true);
    strings.appendString("one");
    strings.appendString("t\"wo");
    EXPECT_TRUE(o->AppendStringArray(X("sa"), strings));
    Own<ClsJsonArray> sa(o->ArrayOf(X("sa")));
    ASSERT_TRUE(sa);
    XString s;
    EXPECT_TRUE(sa->StringAt(1, s));
    // The quote has to be escaped when the string is stored and come back plain.
    EXPECT_EQ(S(s), "t\"wo");
    // These reads go through o and must see what was added through the separately fetched array
    // and objects.
    EXPECT_EQ(o->SizeOfArray(X("arr")), 1);
    EXPECT_EQ(o->IntOf(X("o.k")), 1);
    EXPECT_TRUE(o->BoolOf(X("ap.yes")));
    EXPECT_EQ(o->SizeOfArray(X("aa")), 0);
}

TEST_F(ClsJsonObjectTest, PathReadersOnContainers)
{
    auto o = load("{\"s\":\"x\",\"o\":{\"id\":1},\"a\":[{\"q\":1},{\"id\":2}]}");
    EXPECT_EQ(o->SizeOfArray(X("s")), -1);
    // A plain value gives -1 without this message, while the object read next gives -1 and logs
    // it.
    EXPECT_EQ(logText(*o).find("Path did not end at a JSON array."), std::string::npos);
    EXPECT_EQ(o->SizeOfArray(X("o")), -1);
    EXPECT_NE(logText(*o).find("Path did not end at a JSON array."), std::string::npos);
    EXPECT_EQ(Own<ClsJsonObject>(o->ObjectOf(X("s"))).p, nullptr);
    EXPECT_NE(logText(*o).find("Path did not end at a JSON object."), std::string::npos);
    EXPECT_EQ(Own<ClsJsonArray>(o->ArrayOf(X("o"))).p, nullptr);
    EXPECT_NE(logText(*o).find("Failed."), std::string::npos);
    EXPECT_FALSE(o->HasMember(X("o.nope")));
    EXPECT_NE(logText(*o).find("JSON member not found."), std::string::npos);
    EXPECT_TRUE(o->HasMember(X("a[1].id")));
    // The number set here stands in for the letter i in a path, so a[i].id reads a[1].id, which is
    // 2.
    o->put_I(1);
    EXPECT_EQ(o->IntOf(X("a[i].id")), 2);
    LogNull quiet;
    EXPECT_NE(o->navigateToArray("a", quiet), nullptr);
    EXPECT_EQ(o->navigateToArray("o", quiet), nullptr);
    // The search starts with the object itself, which has a member s, so the result stands on the
    // same node and has three members.
    Own<ClsJsonObject> self(o->FindObjectWithMember(X("s")));
    ASSERT_TRUE(self);
    EXPECT_EQ(self->get_Size(), 3);
    // No object along the direct members has a q, so the search has to go into the array, where
    // the first element matches.
    Own<ClsJsonObject> inner(o->FindObjectWithMember(X("q")));
    ASSERT_TRUE(inner);
    EXPECT_EQ(emit(*inner), "{\"q\":1}");
    EXPECT_EQ(Own<ClsJsonObject>(o->FindObjectWithMember(X("none"))).p, nullptr);
}

TEST_F(ClsJsonObjectTest, ApplicationNamesAreEscapedAndFoundAgain)
{
    Own<ClsJsonObject> o(ClsJsonObject::createNewCls());
    const std::string weird = "we\"ird\\na\x01me";
    EXPECT_TRUE(o->AppendString(X(weird), X("v1")));
    EXPECT_TRUE(o->AddIntAt(-1, X("ctl\x1f"), 2));
    // The quote is inside the step and not at its start, so it is an ordinary character, and the
    // dot still separates the two steps.
    EXPECT_TRUE(o->UpdateString(X("p\"q.r\\s"), X("v3")));
    std::string text = emit(*o);
    // Names are escaped when emitted: quote and backslash with a backslash, control characters as
    // four upper-case hex digits. The reads below get the plain form back.
    EXPECT_EQ(text, "{\"we\\\"ird\\\\na\\u0001me\":\"v1\",\"ctl\\u001F\":2,\"p\\\"q\":{\"r\\\\s\":\"v3\"}}");
    XString n;
    EXPECT_TRUE(o->NameAt(0, n));
    EXPECT_EQ(S(n), weird);
    EXPECT_EQ(o->IndexOf(X(weird)), 0);
    XString v;
    EXPECT_TRUE(o->StringOf(X(weird), v));
    EXPECT_EQ(S(v), "v1");
    EXPECT_TRUE(o->StringOf(X("p\"q.r\\s"), v));
    EXPECT_EQ(S(v), "v3");
    // A quoted step is stored text; a stray backslash in it is made valid.
    EXPECT_TRUE(o->UpdateString(X("\"x\\qy\""), X("v4")));
    // The name was stored with its backslash doubled, and a quoted step is compared as stored
    // text, so the lookup has to spell it that way.
    EXPECT_TRUE(o->StringOf(X("\"x\\\\qy\""), v));
    EXPECT_EQ(S(v), "v4");
    // The new name is escaped as well, so the plain spelling finds the member afterwards.
    EXPECT_TRUE(o->Rename(X(weird), X("plain\"")));
    EXPECT_EQ(o->IndexOf(X("plain\"")), 0);
    if (haveTool("jq")) {
        EXPECT_TRUE(toolAccepts(emit(*o), jqCmd()));
    }
}

TEST_F(ClsJsonObjectTest, MalformedUtf8IsReplacedWhenStored)
{
    // The literals below are split before c, d and e because C++ would read those letters as
    // further digits of the hex escape.
    Own<ClsJsonObject> o(ClsJsonObject::createNewCls());
    // A cut sequence, a surrogate, an overlong form, a stray continuation byte; then good text.
    EXPECT_TRUE(o->AppendString(X("k\xC3"), X("a\xC3(b\xED\xA0\x80" "c\xC0\xAF" "d\x80" "e \xC3\xA9\xF0\x9F\x98\x80")));
    // The bad byte belongs to the first step; the dot after it still separates the steps.
    EXPECT_TRUE(o->UpdateInt(X("p\xFF.q"), 1));
    // Replacement goes byte by byte: the surrogate's three bytes give three marks and the overlong
    // form's two bytes give two. The parenthesis after the cut sequence survives, and valid
    // characters stay as raw UTF-8.
    EXPECT_EQ(emit(*o), "{\"k\\uFFFD\":\"a\\uFFFD(b\\uFFFD\\uFFFD\\uFFFDc\\uFFFD\\uFFFDd\\uFFFDe \xC3\xA9\xF0\x9F\x98\x80\","
                        "\"p\\uFFFD\":{\"q\":1}}");
    // The path of a lookup goes through the same replacement, so the malformed name still finds
    // its member.
    EXPECT_EQ(o->IntOf(X("p\xFF.q")), 1);
    Own<ClsJsonObject> src(loadNew("{\"x\":1}"));
    EXPECT_TRUE(o->AppendObjectCopy(X("c\xF4\x01"), *src));
    EXPECT_EQ(o->IndexOf(X("c\xF4\x01")), 2);
    XString n2;
    EXPECT_TRUE(o->NameAt(2, n2));
    // The byte F4 becomes the three bytes of the replacement character, and the control character
    // behind it is kept.
    EXPECT_EQ(S(n2), "c\xEF\xBF\xBD\x01");
    XString s;
    EXPECT_TRUE(o->StringOf(X("k\xC3"), s));
    // Five bytes are compared: the letter a, the three bytes of the replacement character and the
    // parenthesis.
    EXPECT_EQ(S(s).substr(0, 5), "a\xEF\xBF\xBD(");
    if (haveTool("node")) {
        EXPECT_TRUE(toolAccepts(emit(*o), nodeCmd()));
    }
}

TEST_F(ClsJsonObjectTest, EmitWithSubsAndBase64Url)
{
    auto o = load("{\"name\":\"{$who}\",\"n\":\"{$i.count}\",\"e\":\"\"}");
    _vmHashMap *map = _vmHashMap::createNewObject(16);
    ASSERT_NE(map, nullptr);
    map->hashInsertString("who", "Ann \"A\"");
    map->hashInsertString("count", "3");
    XString out;
    EXPECT_TRUE(o->EmitWithSubs(*map, true, out));
    // An inserted value is escaped, so the quotes around A cannot end the string. The marker with
    // the i. prefix loses its quotes and gives the number 3, and the member with no text is left
    // out.
    EXPECT_EQ(S(out), "{\"name\":\"Ann \\\"A\\\"\",\"n\":3}");
    // The map belongs to the test; emitting just reads it.
    delete map;
    StringBuffer b64;
    LogNull quiet;
    auto small = load("{\"a\":1}");
    EXPECT_TRUE(small->emitAsBase64Url(b64, quiet));
    // The seven bytes of {"a":1} give ten characters, and the two equals signs that ordinary
    // Base64 would add are left off.
    EXPECT_STREQ(b64.getString(), "eyJhIjoxfQ");
}

TEST_F(ClsJsonObjectTest, CloneAndCloneJsonToMakeIndependentDocuments)
{
    auto o = load("{\"a\":{\"b\":[1,{\"c\":true}]}}");
    o->put_EmitCompact(false);
    Own<ClsJsonObject> c(o->Clone());
    ASSERT_TRUE(c);
    // Changes the copy; the original must still hold 1.
    EXPECT_TRUE(c->UpdateInt(X("a.b[0]"), 9));
    EXPECT_EQ(o->IntOf(X("a.b[0]")), 1);
    Own<ClsJsonObject> dest(loadNew("{\"old\":1}"));
    EXPECT_TRUE(o->cloneJsonTo(*dest));
    // The old member of the target is gone, and the text is compact although the source is set to
    // indented output, so that setting was not copied.
    EXPECT_EQ(emit(*dest), "{\"a\":{\"b\":[1,{\"c\":true}]}}");
    // Source and target are the same object here: the call must succeed and must not clear the
    // content before it has been read.
    EXPECT_TRUE(o->cloneJsonTo(*o));
    o->put_EmitCompact(true);
    EXPECT_EQ(emit(*o), "{\"a\":{\"b\":[1,{\"c\":true}]}}");
}

TEST_F(ClsJsonObjectTest, LastJsonDataIsAJsonObject)
{
    LogNull quiet;
    _vmLogger log;
    // The dot in the name is a path separator, so the version ends up in an object called tls.
    log.updateLastJsonData("tls.version", "1.3");
    log.updateLastJsonData("odd\"name", "x\ny");
    // Returns an object that the caller has to release. No holder is used here, hence the
    // decRefCount at the end.
    ClsJsonObject *j = log.cloneLastJsonData();
    ASSERT_NE(j, nullptr);
    StringBuffer sb;
    EXPECT_TRUE(j->emitToSb(sb, quiet));
    EXPECT_STREQ(sb.getString(), "{\"tls\":{\"version\":\"1.3\"},\"odd\\\"name\":\"x\\ny\"}");
    // The buffer still holds the emitted text from above, and the comparison shows that it is
    // replaced and not appended to.
    EXPECT_TRUE(j->sbOfPathUtf8("tls.version", sb, quiet));
    EXPECT_STREQ(sb.getString(), "1.3");
    j->decRefCount();
}

} // namespace
