// The JSON array object: loading, element access and editing, searching, and sharing with
// JSON objects.
#include <gtest/gtest.h>

#include <string>

#include "ClsJsonTestUtil.h"
#include "system/VelmoraSysTime.h"

using namespace clsjsontest;

namespace {

// The holder takes over the reference that loadNewArray returns, so the tests need no release of
// their own unless they drop an array early.
Own<ClsJsonArray> arrayOf(const std::string &text) { return Own<ClsJsonArray>(loadNewArray(text)); }

TEST(ClsJsonArray, NewArrayHoldsNothing)
{
    Own<ClsJsonArray> a(ClsJsonArray::createNewCls());
    ASSERT_TRUE(a);
    EXPECT_EQ(a->get_Size(), 0);
    EXPECT_EQ(a->TypeAt(0), -1);
    EXPECT_EQ(a->FindString(X("*"), true), -1);
    // Has to stand before the emit: the size, type and search reads above leave the array without
    // a document, and emitting creates one.
    EXPECT_FALSE(a->hasDocRef());
    EXPECT_EQ(emit(*a), "[]");
    EXPECT_TRUE(a->hasDocRef());
    EXPECT_EQ(a->IntAt(0), 0);
    EXPECT_FALSE(a->BoolAt(0));
    EXPECT_EQ(Own<ClsJsonObject>(a->ObjectAt(0)).p, nullptr);
}

TEST(ClsJsonArray, AddIndexRules)
{
    Own<ClsJsonArray> a(ClsJsonArray::createNewCls());
    // A negative index and an index past the end both append, so 5 and then 6 give [5,6].
    EXPECT_TRUE(a->AddIntAt(-1, 5));
    EXPECT_TRUE(a->AddIntAt(99, 6));
    EXPECT_EQ(emit(*a), "[5,6]");
    auto b = arrayOf("[1,2]");
    EXPECT_TRUE(b->AddIntAt(0, 5));
    EXPECT_EQ(emit(*b), "[5,1,2]");
    EXPECT_TRUE(b->AddStringAt(1, X("q\"uote")));
    EXPECT_TRUE(b->AddBoolAt(-1, false));
    EXPECT_TRUE(b->AddNullAt(-1));
    EXPECT_TRUE(b->AddObjectAt(-1));
    EXPECT_TRUE(b->AddArrayAt(0));
    // A refused number adds nothing. The valid one on the next line keeps its spelling, so it is
    // emitted as -0.5E+2 and not as -50.
    EXPECT_FALSE(b->AddNumberAt(-1, X("abc")));
    EXPECT_TRUE(b->AddNumberAt(-1, X("-0.5E+2")));
    EXPECT_EQ(emit(*b), "[[],5,\"q\\\"uote\",1,2,false,null,{},-0.5E+2]");
    b->put_EmitCompact(false);
    b->put_EmitCrlf(false);
    XString out;
    EXPECT_TRUE(b->Emit(out));
    EXPECT_NE(S(out).find('\n'), std::string::npos);
}

TEST(ClsJsonArray, TypesAndTexts)
{
    auto a = arrayOf("[12.5, \"s\", {\"k\":[1]}, [true], true, null, \"TRUE\", \"null\"]");
    // The type codes: 1 string, 2 number, 3 object, 4 array, 5 boolean, 6 null. The quoted "TRUE"
    // and "null" at the end stay strings.
    const int types[] = {2, 1, 3, 4, 5, 6, 1, 1};
    ASSERT_EQ(a->get_Size(), 8);
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(a->TypeAt(i), types[i]) << i;
    XString s;
    EXPECT_TRUE(a->StringAt(2, s));
    EXPECT_EQ(S(s), "{\"k\":[1]}");
    EXPECT_TRUE(a->StringAt(3, s));
    EXPECT_EQ(S(s), "[true]");
    EXPECT_FALSE(a->StringAt(8, s));
    // 12.5 is cut to 12. The quoted "TRUE" and "null" below still read as true and as null,
    // although their type is string.
    EXPECT_EQ(a->IntAt(0), 12);
    EXPECT_TRUE(a->BoolAt(6));
    EXPECT_TRUE(a->IsNullAt(7));
    EXPECT_TRUE(a->IsNullAt(5));
    EXPECT_FALSE(a->IsNullAt(1));
}

TEST(ClsJsonArray, LoadFailuresAndNoFiles)
{
    Own<ClsJsonArray> a(ClsJsonArray::createNewCls());
    EXPECT_FALSE(a->Load(X("no_such_file.json")));
    EXPECT_NE(logText(*a).find("Attention: The contents of the JSON should be passed"), std::string::npos);
    // This text parses, but its top level is an object, so a different message is expected than
    // for text that is no JSON.
    EXPECT_FALSE(a->Load(X("{\"a\":[1]}")));
    EXPECT_NE(logText(*a).find("Unable to get array at index 0."), std::string::npos);
    // A writable array, because mkstemp replaces the trailing X characters in place.
    char path[] = "/tmp/clsjsonarrXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "[1,2,3]", 7), 7);
    close(fd);
    EXPECT_FALSE(a->Load(X(path)));  // a file name is text, not a file to open
    unlink(path);
    EXPECT_TRUE(a->LoadSb(X(" [1, [2]] ")));
    EXPECT_EQ(emit(*a), "[1,[2]]");
    // A failed load keeps what the object held.
    EXPECT_FALSE(a->Load(X("{}")));
    EXPECT_EQ(emit(*a), "[1,[2]]");
}

TEST(ClsJsonArray, SetAndStructure)
{
    auto a = arrayOf("[{\"x\":1},[1,2],\"s\"]");
    // An element that holds an object refuses a new value, while the array at index 1 is replaced
    // by the number.
    EXPECT_FALSE(a->SetIntAt(0, 1));
    EXPECT_TRUE(a->SetIntAt(1, 1));
    EXPECT_TRUE(a->SetStringAt(2, X("a\\b")));
    EXPECT_FALSE(a->SetNullAt(3));
    // An incomplete exponent is refused.
    EXPECT_FALSE(a->SetNumberAt(1, X("1e")));
    EXPECT_TRUE(a->SetBoolAt(1, true));
    EXPECT_EQ(emit(*a), "[{\"x\":1},true,\"a\\\\b\"]");
    EXPECT_FALSE(a->Swap(0, 5));
    // Swapping an element with itself succeeds. A negative index is refused here, although the add
    // methods take it as the end.
    EXPECT_TRUE(a->Swap(1, 1));
    EXPECT_FALSE(a->Swap(-1, 0));
    EXPECT_TRUE(a->Swap(0, 2));
    EXPECT_EQ(emit(*a), "[\"a\\\\b\",true,{\"x\":1}]");
    EXPECT_FALSE(a->DeleteAt(3));
    EXPECT_TRUE(a->DeleteAt(0));
    EXPECT_EQ(a->get_Size(), 2);
    a->Clear();
    EXPECT_EQ(emit(*a), "[]");
}

TEST(ClsJsonArray, Searches)
{
    auto a = arrayOf("[\"Apple\",{\"name\":\"x\"},{\"id\":\"41\"},{\"id\":42},7,\"banana\"]");
    EXPECT_EQ(a->FindString(X("apple"), true), -1);
    EXPECT_EQ(a->FindString(X("apple"), false), 0);
    EXPECT_EQ(a->FindString(X("*an*"), true), 5);
    // Numbers and objects are matched by their JSON text, so the pattern 7 finds the number at
    // index 4.
    EXPECT_EQ(a->FindString(X("7"), true), 4);
    EXPECT_EQ(a->FindString(X("{\"id\":42}"), true), 3);
    // Both "41" and 42 fit 4*, and the first match, index 2, wins. The next search finds the
    // unquoted 42 at index 3.
    EXPECT_EQ(a->FindObject(X("id"), X("4*"), true), 2);
    EXPECT_EQ(a->FindObject(X("id"), X("42"), true), 3);
    EXPECT_EQ(a->FindObject(X("ID"), X("4*"), true), -1);
    EXPECT_EQ(a->FindObject(X("name"), X("X"), false), 1);
}

TEST(ClsJsonArray, DatesOfElements)
{
    auto a = arrayOf("[\"Tue, 15 Nov 1994 08:12:31 GMT\", \"x\"]");
    VelmoraSysTime t;
    EXPECT_TRUE(a->DateAt(0, t));
    EXPECT_EQ(t.m_year, 1994);
    EXPECT_EQ(t.m_month, 11);
    VelmoraSysTime g;
    EXPECT_TRUE(a->DtAt(0, false, g));
    EXPECT_EQ(g.m_hour, 8);
    // Text that is no date and an index past the end fail alike.
    EXPECT_FALSE(a->DateAt(1, t));
    EXPECT_FALSE(a->DateAt(5, t));
}

TEST(ClsJsonArray, NestedArraysAndObjectsShareTheDocument)
{
    auto a = arrayOf("[[1],{\"k\":\"v\"}]");
    // Both objects stand on nodes inside the document of a, so the edits made through them below
    // show up when a is emitted.
    Own<ClsJsonArray> inner(a->ArrayAt(0));
    Own<ClsJsonObject> obj(a->ObjectAt(1));
    ASSERT_TRUE(inner && obj);
    EXPECT_EQ(Own<ClsJsonArray>(a->ArrayAt(1)).p, nullptr);
    EXPECT_TRUE(inner->AddIntAt(-1, 2));
    EXPECT_TRUE(obj->AppendInt(X("n"), 3));
    EXPECT_EQ(emit(*a), "[[1,2],{\"k\":\"v\",\"n\":3}]");
    // Deleting the element leaves inner without its node: from here it reports size 0 and refuses
    // to add or emit.
    EXPECT_TRUE(a->DeleteAt(0));
    EXPECT_EQ(inner->get_Size(), 0);
    EXPECT_FALSE(inner->AddIntAt(-1, 1));
    XString out;
    EXPECT_FALSE(inner->Emit(out));
    // The array keeps its document after its source is released.
    a.p->decRefCount();
    // Cleared so that the holder does not release the same reference a second time.
    a.p = nullptr;
    EXPECT_EQ(obj->IntOf(X("n")), 3);
}

} // namespace
