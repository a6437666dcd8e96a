// The JSON handles given their own texts back as arguments (the lower-case result strings of
// their rings) and themselves as the other object: each call answers and leaves the document
// exactly as the same call given copies.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "api/VmString.h"
#include "common/SelfArgs.h"
#include "json/VmJsonArray.h"
#include "json/VmJsonObject.h"

using testcommon::answer;
using testcommon::SelfArgCase;

namespace {

const char kObject[] = "{\"a\":\"x\xC3\xA9\",\"b\":{\"c\":\"a\"},\"n\":\"12\",\"arr\":[1,\"two\",{\"k\":\"a\"}]}";
const char kArray[] = "[\"a\",\"b\",{\"x\":\"a\"},[1,2]]";

std::string emitted(VmJsonObject &o)
{
    VmString s;
    s.put_Utf8(true);
    o.Emit(s);
    return s.getUtf8();
}

} // namespace

TEST(VmJsonSelfArgs, ObjectOwnTextsAsWithCopies)
{
    typedef std::function<std::string(VmJsonObject &, VmJsonObject &)> Call;
    struct C {
        const char *name;
        Call call;
    };
    std::vector<C> calls = {
        {"Load(emit())", [](VmJsonObject &t, VmJsonObject &s) { return answer(t.Load(s.emit())); }},
        {"UpdateString(nameAt(0), emit())",
         [](VmJsonObject &t, VmJsonObject &s) { return answer(t.UpdateString(s.nameAt(0), s.emit())); }},
        {"UpdateString(stringOf(b.c), stringOf(a))",
         [](VmJsonObject &t, VmJsonObject &s) { return answer(t.UpdateString(s.stringOf("b.c"), s.stringOf("a"))); }},
        {"SetStringOf(stringOf(arr[2].k), emit())",
         [](VmJsonObject &t, VmJsonObject &s) { return answer(t.SetStringOf(s.stringOf("arr[2].k"), s.emit())); }},
        {"UpdateNumber(nameAt(2), stringOf(n))",
         [](VmJsonObject &t, VmJsonObject &s) { return answer(t.UpdateNumber(s.nameAt(2), s.stringOf("n"))); }},
        {"AddStringAt(-1, stringAt(0), emit())",
         [](VmJsonObject &t, VmJsonObject &s) { return answer(t.AddStringAt(-1, s.stringAt(0), s.emit())); }},
        {"AppendString(emit(), nameAt(1))",
         [](VmJsonObject &t, VmJsonObject &s) { return answer(t.AppendString(s.emit(), s.nameAt(1))); }},
        {"SetStringAt(0, emit())", [](VmJsonObject &t, VmJsonObject &s) { return answer(t.SetStringAt(0, s.emit())); }},
        {"RenameAt(0, stringAt(0))",
         [](VmJsonObject &t, VmJsonObject &s) { return answer(t.RenameAt(0, s.stringAt(0))); }},
        {"Rename(nameAt(0), emit())",
         [](VmJsonObject &t, VmJsonObject &s) { return answer(t.Rename(s.nameAt(0), s.emit())); }},
        {"Delete(nameAt(1))", [](VmJsonObject &t, VmJsonObject &s) { return answer(t.Delete(s.nameAt(1))); }},
        {"HasMember(nameAt(3))", [](VmJsonObject &t, VmJsonObject &s) { return answer(t.HasMember(s.nameAt(3))); }},
        {"IndexOf(nameAt(2))", [](VmJsonObject &t, VmJsonObject &s) { return answer(t.IndexOf(s.nameAt(2))); }},
        {"stringOf(stringOf(b.c))",
         [](VmJsonObject &t, VmJsonObject &s) { return answer(t.stringOf(s.stringOf("b.c"))); }},
        {"findRecordString(nameAt(3), stringOf(b.c)...)",
         [](VmJsonObject &t, VmJsonObject &s) {
             return answer(t.findRecordString(s.nameAt(3), "k", s.stringOf("b.c"), true, "k"));
         }},
        {"put_PathPrefix(nameAt(1))",
         [](VmJsonObject &t, VmJsonObject &s) {
             t.put_PathPrefix(s.nameAt(1));
             return answer(t.stringOf("c"));
         }},
        {"put_DelimiterChar(delimiterChar())",
         [](VmJsonObject &t, VmJsonObject &s) {
             t.put_DelimiterChar(s.delimiterChar());
             return answer(t.delimiterChar());
         }},
        {"AppendObjectCopy(emit(), itself)",
         [](VmJsonObject &t, VmJsonObject &s) { return answer(t.AppendObjectCopy(s.nameAt(0), s)); }},
        {"AddObjectCopyAt(0, nameAt(1), itself)",
         [](VmJsonObject &t, VmJsonObject &s) { return answer(t.AddObjectCopyAt(0, s.nameAt(1), s)); }},
    };
    std::vector<SelfArgCase<VmJsonObject>> cases;
    for (const C &c : calls)
        cases.push_back({c.name,
                         [](VmJsonObject &o) {
                             o.put_Utf8(true);
                             ASSERT_TRUE(o.Load(kObject));
                         },
                         c.call});
    testcommon::expectSelfArgsAsCopies(
        cases, [] { return std::unique_ptr<VmJsonObject>(new VmJsonObject()); }, emitted);
}

TEST(VmJsonSelfArgs, ArrayOwnTextsAsWithCopies)
{
    typedef std::function<std::string(VmJsonArray &, VmJsonArray &)> Call;
    struct C {
        const char *name;
        Call call;
    };
    std::vector<C> calls = {
        {"Load(emit())", [](VmJsonArray &t, VmJsonArray &s) { return answer(t.Load(s.emit())); }},
        {"AddStringAt(-1, emit())", [](VmJsonArray &t, VmJsonArray &s) { return answer(t.AddStringAt(-1, s.emit())); }},
        {"SetStringAt(1, stringAt(0))",
         [](VmJsonArray &t, VmJsonArray &s) { return answer(t.SetStringAt(1, s.stringAt(0))); }},
        {"AddNumberAt(0, stringAt(3))",
         [](VmJsonArray &t, VmJsonArray &s) { return answer(t.AddNumberAt(0, s.stringAt(3))); }},
        {"FindString(stringAt(1))",
         [](VmJsonArray &t, VmJsonArray &s) { return answer(t.FindString(s.stringAt(1), true)); }},
        {"FindObject(stringAt(0)...)",
         [](VmJsonArray &t, VmJsonArray &s) { return answer(t.FindObject("x", s.stringAt(0), true)); }},
        {"AppendArrayItems(itself)", [](VmJsonArray &t, VmJsonArray &s) { return answer(t.AppendArrayItems(s)); }},
    };
    std::vector<SelfArgCase<VmJsonArray>> cases;
    for (const C &c : calls)
        cases.push_back({c.name,
                         [](VmJsonArray &a) {
                             a.put_Utf8(true);
                             ASSERT_TRUE(a.Load(kArray));
                         },
                         c.call});
    testcommon::expectSelfArgsAsCopies(
        cases, [] { return std::unique_ptr<VmJsonArray>(new VmJsonArray()); },
        [](VmJsonArray &a) {
            VmString s;
            s.put_Utf8(true);
            a.Emit(s);
            return std::string(s.getUtf8());
        });
}

// Copies from the destination's own document: the array itself, an object that contains the
// destination, and the object itself are copied as they stood before the call.
TEST(VmJsonSelfArgs, CopiesFromTheirOwnDocument)
{
    VmJsonArray a;
    ASSERT_TRUE(a.Load("[1,[2]]"));
    EXPECT_TRUE(a.AppendArrayItems(a));
    EXPECT_STREQ("[1,[2],1,[2]]", a.emit());

    VmJsonObject root;
    ASSERT_TRUE(root.Load("{\"a\":{\"b\":1},\"l\":[1]}"));
    std::unique_ptr<VmJsonObject> inner(root.ObjectOf("a"));
    std::unique_ptr<VmJsonArray> list(root.ArrayOf("l"));
    ASSERT_TRUE(inner && list);
    EXPECT_TRUE(inner->AppendObjectCopy("up", root));
    EXPECT_STREQ("{\"a\":{\"b\":1,\"up\":{\"a\":{\"b\":1},\"l\":[1]}},\"l\":[1]}", root.emit());

    VmJsonObject small;
    ASSERT_TRUE(small.Load("{\"x\":[1]}"));
    std::unique_ptr<VmJsonArray> x(small.ArrayOf("x"));
    ASSERT_TRUE(x);
    EXPECT_TRUE(x->AddObjectCopyAt(0, small));
    EXPECT_STREQ("{\"x\":[{\"x\":[1]},1]}", small.emit());
    EXPECT_TRUE(small.AddArrayCopyAt(0, "y", *x));
    EXPECT_TRUE(small.AppendObjectCopy("self", small));
    EXPECT_STREQ("{\"y\":[{\"x\":[1]},1],\"x\":[{\"x\":[1]},1],"
                 "\"self\":{\"y\":[{\"x\":[1]},1],\"x\":[{\"x\":[1]},1]}}",
                 small.emit());
}
