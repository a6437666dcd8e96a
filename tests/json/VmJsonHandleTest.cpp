// The public JSON handles: LastMethodSuccess by method shape, the ring of result strings,
// copied handles, and handles returned by methods.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "api/VmString.h"
#include "common/HugeText.h"
#include "json/VmJsonArray.h"
#include "json/VmJsonObject.h"
#include "common/TestSkip.h"

namespace {

// The table below depends on the member order: a is index 0, obj 1, arr 2, s 3 and n 4. Keep it
// when adding members.
const char kDoc[] = "{\"a\":1,\"obj\":{\"x\":\"y\"},\"arr\":[1,{\"k\":\"v\"}],\"s\":\"text\",\"n\":null}";

// The flag expected after the call: stored as true, stored as false, or still whatever it was
// before.
enum Expect { kSetsTrue, kSetsFalse, kUntouched };

struct LmsCase {
    const char *name;
    Expect expect;
    // Returns nothing, because the table checks the flag alone. Results that are new handles are
    // deleted inside the call, and deleting the null of a failed one does nothing.
    std::function<void(VmJsonObject &)> call;
};

class LmsTable : public ::testing::TestWithParam<int> {};

// Returns the table and puts its length in n. The array is static, so the pointer stays valid
// after the function returns.
const LmsCase *lmsCases(size_t &n)
{
    static const LmsCase cases[] = {
        // Status methods store their result.
        {"Load ok", kSetsTrue, [](VmJsonObject &j) { j.Load("{\"b\":2}"); }},
        {"UpdateInt ok", kSetsTrue, [](VmJsonObject &j) { j.UpdateInt("p.q", 5); }},
        {"UpdateInt onto object fails", kSetsFalse, [](VmJsonObject &j) { j.UpdateInt("obj", 5); }},
        {"Delete missing fails", kSetsFalse, [](VmJsonObject &j) { j.Delete("nope"); }},
        {"SetIntAt out of range fails", kSetsFalse, [](VmJsonObject &j) { j.SetIntAt(99, 1); }},
        {"AddNumberAt bad number fails", kSetsFalse, [](VmJsonObject &j) { j.AddNumberAt(-1, "z", "abc"); }},
        {"HasMember missing", kSetsFalse, [](VmJsonObject &j) { j.HasMember("nope.x"); }},
        {"HasMember present", kSetsTrue, [](VmJsonObject &j) { j.HasMember("obj.x"); }},
        {"FirebasePut ok", kSetsTrue, [](VmJsonObject &j) { j.FirebasePut("/f/g", "1"); }},
        {"FirebaseApplyEvent bad name", kSetsFalse, [](VmJsonObject &j) { j.FirebaseApplyEvent("cancel", "{}"); }},
        {"LoadPredefined unknown", kSetsFalse, [](VmJsonObject &j) { j.LoadPredefined("never-defined-name"); }},
        // Clear sets true before it runs.
        {"Clear", kSetsTrue, [](VmJsonObject &j) { j.Clear(); }},
        // Readers and properties leave it alone.
        {"IntAt", kUntouched, [](VmJsonObject &j) { j.IntAt(0); }},
        {"IntAt missing", kUntouched, [](VmJsonObject &j) { j.IntAt(99); }},
        {"TypeAt", kUntouched, [](VmJsonObject &j) { j.TypeAt(1); }},
        {"BoolOf missing", kUntouched, [](VmJsonObject &j) { j.BoolOf("zz"); }},
        {"IntOf", kUntouched, [](VmJsonObject &j) { j.IntOf("a"); }},
        {"JsonTypeOf", kUntouched, [](VmJsonObject &j) { j.JsonTypeOf("arr"); }},
        {"SizeOfArray of object", kUntouched, [](VmJsonObject &j) { j.SizeOfArray("obj"); }},
        {"IndexOf", kUntouched, [](VmJsonObject &j) { j.IndexOf("s"); }},
        {"IsNullAt", kUntouched, [](VmJsonObject &j) { j.IsNullAt(4); }},
        {"get_Size", kUntouched, [](VmJsonObject &j) { j.get_Size(); }},
        {"put_I", kUntouched, [](VmJsonObject &j) { j.put_I(3); }},
        {"put_EmitCompact", kUntouched, [](VmJsonObject &j) { j.put_EmitCompact(false); }},
        {"delimiterChar", kUntouched, [](VmJsonObject &j) { j.delimiterChar(); }},
        {"put_PathPrefix", kUntouched, [](VmJsonObject &j) { j.put_PathPrefix("obj."); }},
        // Output strings: as status methods.
        {"Emit", kSetsTrue, [](VmJsonObject &j) { VmString s; j.Emit(s); }},
        {"emit", kSetsTrue, [](VmJsonObject &j) { j.emit(); }},
        {"StringOf missing", kSetsFalse, [](VmJsonObject &j) { VmString s; j.StringOf("zz", s); }},
        {"stringOf ok", kSetsTrue, [](VmJsonObject &j) { j.stringOf("obj.x"); }},
        {"NameAt out of range", kSetsFalse, [](VmJsonObject &j) { j.nameAt(99); }},
        {"FindRecordString ok", kSetsTrue,
         [](VmJsonObject &j) { j.findRecordString("arr", "k", "v", true, "k"); }},
        // New handles: true only once the handle exists.
        {"ObjectAt object", kSetsTrue, [](VmJsonObject &j) { delete j.ObjectAt(1); }},
        {"ObjectAt number", kSetsFalse, [](VmJsonObject &j) { delete j.ObjectAt(0); }},
        {"ArrayOf", kSetsTrue, [](VmJsonObject &j) { delete j.ArrayOf("arr"); }},
        {"ArrayOf object", kSetsFalse, [](VmJsonObject &j) { delete j.ArrayOf("obj"); }},
        {"FindRecord none", kSetsFalse, [](VmJsonObject &j) { delete j.FindRecord("arr", "k", "w", true); }},
        {"Clone", kSetsTrue, [](VmJsonObject &j) { delete j.Clone(); }},
        {"GetDocRoot", kSetsTrue, [](VmJsonObject &j) { delete j.GetDocRoot(); }},
        // Handle arguments: a copied handle has no object, so nothing is called.
        {"AppendObjectCopy of copied handle", kSetsFalse,
         [](VmJsonObject &j) {
             // The source is valid; copying it is what yields a handle without an object.
             VmJsonObject src;
             VmJsonObject copy(src);
             j.AppendObjectCopy("c", copy);
         }},
        {"AppendObjectCopy ok", kSetsTrue,
         [](VmJsonObject &j) {
             // Same call with a valid, loaded handle, so the failing case above is down to the
             // copy alone.
             VmJsonObject src;
             src.Load("{\"z\":1}");
             j.AppendObjectCopy("c", src);
         }},
        {"AppendArrayCopy of copied handle", kSetsFalse,
         [](VmJsonObject &j) {
             VmJsonArray src;
             VmJsonArray copy(src);
             j.AppendArrayCopy("c", copy);
         }},
    };
    // Has to be worked out here, where cases is still an array; the caller sees a plain pointer.
    n = sizeof(cases) / sizeof(cases[0]);
    return cases;
}

// Runs every case in one test. The checks on the flag do not stop the loop, so one run reports all
// the cases that are wrong.
TEST(VmJsonLastMethodSuccess, EveryShapeByTable)
{
    size_t n = 0;
    const LmsCase *cases = lmsCases(n);
    for (size_t i = 0; i < n; ++i) {
        const LmsCase &c = cases[i];
        // Both starting values are needed. Starting from true alone, a method that stores true
        // would look the same as one that leaves the flag alone.
        for (bool before : {false, true}) {
            // A new document each time, because many cases change it: Clear empties it, and
            // put_PathPrefix would alter how later paths are read.
            VmJsonObject j;
            j.put_Utf8(true);
            ASSERT_TRUE(j.Load(kDoc));
            // Must follow Load, which stores true itself and would overwrite the chosen value.
            j.put_LastMethodSuccess(before);
            c.call(j);
            // For kUntouched the wanted value is the one set before the call, so it differs
            // between the two passes.
            bool want = c.expect == kSetsTrue ? true : c.expect == kSetsFalse ? false : before;
            EXPECT_EQ(want, j.get_LastMethodSuccess()) << c.name << " (before: " << before << ")";
        }
    }
}

TEST(VmJsonLastMethodSuccess, ArrayHandleShapes)
{
    VmJsonArray a;
    ASSERT_TRUE(a.Load("[1,\"two\",{\"k\":3}]"));
    a.put_LastMethodSuccess(true);
    EXPECT_EQ(1, a.IntAt(0));
    // Returns the index of the matching element, here 2. The number 3 in the document is matched
    // by its text "3".
    EXPECT_EQ(2, a.FindObject("k", "3", true));
    EXPECT_TRUE(a.get_LastMethodSuccess());
    a.put_LastMethodSuccess(false);
    // No match is reported as -1, and the flag stays false.
    EXPECT_EQ(-1, a.FindString("three", true));
    EXPECT_FALSE(a.get_LastMethodSuccess());

    // Element 0 is a number, so no handle is made and there is nothing to delete.
    VmJsonObject *o = a.ObjectAt(0);
    EXPECT_EQ(nullptr, o);
    EXPECT_FALSE(a.get_LastMethodSuccess());
    o = a.ObjectAt(2);
    ASSERT_NE(nullptr, o);
    // The flag was false after the failed call just before, so true here must have been stored by
    // this one.
    EXPECT_TRUE(a.get_LastMethodSuccess());
    delete o;

    EXPECT_FALSE(a.SetIntAt(10, 1));
    EXPECT_FALSE(a.get_LastMethodSuccess());
    // Resets the flag, so that the true expected after Clear cannot be left over from an earlier
    // call.
    a.put_LastMethodSuccess(false);
    EXPECT_TRUE(a.Clear());
    EXPECT_TRUE(a.get_LastMethodSuccess());
    EXPECT_EQ(0, a.get_Size());

    // Here the receiving handle is valid and the argument is not. Presetting true shows that the
    // refused call stores false.
    VmJsonArray copy(a);
    a.put_LastMethodSuccess(true);
    EXPECT_FALSE(a.AppendArrayItems(copy));
    EXPECT_FALSE(a.get_LastMethodSuccess());
}

// A copied handle (no implementation object) answers every call with its failure value,
// including the plain properties, which check for the object first.
TEST(VmJsonHandles, CopiedHandleFailsCleanly)
{
    VmJsonObject src;
    src.Load(kDoc);
    VmJsonObject j(src);
    // Assignment does not give the handle an object either; everything below still fails although
    // src is loaded.
    j = src;
    EXPECT_EQ(-1, j.IntAt(0));
    EXPECT_FALSE(j.BoolAt(0));
    EXPECT_EQ(nullptr, j.ObjectAt(1));
    EXPECT_EQ(nullptr, j.ArrayOf("arr"));
    EXPECT_FALSE(j.Load("{}"));
    // On a valid handle Clear reports true, so false here comes from the missing object.
    EXPECT_FALSE(j.Clear());
    EXPECT_EQ(0, j.get_Size());
    EXPECT_FALSE(j.get_EmitCompact());
    EXPECT_EQ(0, j.get_I());
    // Setters on such a handle are ignored without an error, and get_I below still gives 0.
    j.put_I(4);
    j.put_EmitCrLf(false);
    j.put_DelimiterChar("/");
    EXPECT_EQ(0, j.get_I());
    EXPECT_EQ(nullptr, j.emit());
    // Text properties answer with an empty string, unlike emit, which answers null. Code that
    // prints a property needs no null check here, but code that uses a result does.
    ASSERT_NE(nullptr, j.delimiterChar());
    EXPECT_STREQ("", j.delimiterChar());
    EXPECT_STREQ("", j.pathPrefix());
    EXPECT_FALSE(j.get_LastMethodSuccess());
    VmString out;
    EXPECT_FALSE(j.StringOf("a", out));

    VmJsonArray a0;
    VmJsonArray a(a0);
    EXPECT_EQ(0, a.get_Size());
    EXPECT_FALSE(a.get_EmitCrlf());
    a.put_EmitCompact(false);
    // Numeric readers give -1 and the size gives 0, so a loop over the size does not run at all.
    EXPECT_EQ(-1, a.TypeAt(0));
    EXPECT_EQ(nullptr, a.stringAt(0));
    EXPECT_EQ(nullptr, a.ArrayAt(0));
}

// The ring: a lower-case result stays valid through nine further lower-case calls on the same
// handle; the tenth reuses its string.
TEST(VmJsonHandles, RingOfTenResultStrings)
{
    VmJsonArray a;
    a.put_Utf8(true);
    std::string text = "[";
    // Builds ["v0","v1",...,"v11"], twelve distinct values, so a reused string can be recognised
    // by its text.
    for (int i = 0; i < 12; ++i)
        text += (i ? ",\"v" : "\"v") + std::to_string(i) + "\"";
    text += "]";
    ASSERT_TRUE(a.Load(text.c_str()));
    // Keeps the raw pointers instead of copies, since how long they stay valid is what is being
    // tested.
    const char *p[11];
    for (int i = 0; i < 10; ++i) {
        p[i] = a.stringAt(i);
        ASSERT_NE(nullptr, p[i]);
    }
    // A separate loop, run after all ten calls. Checking inside the first loop would miss a string
    // overwritten by a later call.
    for (int i = 0; i < 10; ++i)
        EXPECT_STREQ(("v" + std::to_string(i)).c_str(), p[i]) << i;
    p[10] = a.stringAt(10);
    ASSERT_NE(nullptr, p[10]);
    EXPECT_STREQ("v10", p[10]);
    // The eleventh result sits in the first one's string; the other nine are intact.
    EXPECT_EQ(p[0], p[10]);
    // Starts at 1 because p[0] now reads "v10".
    for (int i = 1; i < 10; ++i)
        EXPECT_STREQ(("v" + std::to_string(i)).c_str(), p[i]) << i;

    // A failed method form answers null and still takes its turn of the ring.
    EXPECT_EQ(nullptr, a.stringAt(99));
    // The failed call used the second string of the ring, so p[1] is not checked any more; p[2] is
    // the oldest result still intact.
    EXPECT_STREQ("v2", p[2]);
}

TEST(VmJsonHandles, ReturnedHandlesShareTheDocumentAndOutliveTheSource)
{
    // On the heap, so that it can be deleted while the handles obtained from it are still in use.
    VmJsonObject *src = new VmJsonObject();
    src->put_Utf8(true);
    ASSERT_TRUE(src->Load("{\"people\":[{\"name\":\"Ann\",\"age\":31},{\"name\":\"Bob\",\"age\":40}]}"));
    // The pattern b* finds "Bob" because the last argument, false, makes the match ignore case.
    VmJsonObject *bob = src->FindRecord("people", "name", "b*", false);
    ASSERT_NE(nullptr, bob);
    EXPECT_TRUE(bob->get_Utf8());
    EXPECT_TRUE(bob->UpdateInt("age", 41));
    // The change made through bob is visible through src, so the returned handle refers to the
    // same document and not to a copy.
    EXPECT_EQ(41, src->IntOf("people[1].age"));
    VmJsonObject *root = bob->GetDocRoot();
    ASSERT_NE(nullptr, root);
    // From here on, bob and root alone keep the document alive.
    delete src;
    EXPECT_STREQ("Bob", bob->stringOf("name"));
    EXPECT_EQ(41, root->IntOf("people[1].age"));
    // The whole document is still there, Ann's record and the updated age included, not just the
    // part that bob refers to.
    EXPECT_STREQ("{\"people\":[{\"name\":\"Ann\",\"age\":31},{\"name\":\"Bob\",\"age\":41}]}", root->emit());
    delete root;
    delete bob;

    VmJsonObject j;
    // Together with the check on bob above, this covers both values: a returned handle takes its
    // UTF-8 flag from the handle that made it.
    j.put_Utf8(false);
    ASSERT_TRUE(j.Load(kDoc));
    VmJsonObject *o = j.ObjectAt(1);
    ASSERT_NE(nullptr, o);
    EXPECT_FALSE(o->get_Utf8());
    delete o;
}

TEST(VmJsonHandles, TextPropertiesAndUtf8Flag)
{
    VmJsonObject j;
    j.put_Utf8(true);
    ASSERT_TRUE(j.Load("{\"a\":{\"b\":\"\xC3\xA9t\xC3\xA9\"}}"));
    // The delimiter applies to paths from the next call on, so a/b now means what a.b did.
    j.put_DelimiterChar("/");
    EXPECT_STREQ("/", j.delimiterChar());
    EXPECT_STREQ("\xC3\xA9t\xC3\xA9", j.stringOf("a/b"));
    // Set back first, because the prefix "a." ends in a dot: "a." and "b" join to "a.b", which has
    // to be split at the dot.
    j.put_DelimiterChar(".");
    j.put_PathPrefix("a.");
    EXPECT_STREQ("a.", j.pathPrefix());
    EXPECT_STREQ("\xC3\xA9t\xC3\xA9", j.stringOf("b"));
    VmString s;
    // The same property through an output string, which must agree with the returned pointer.
    j.get_PathPrefix(s);
    EXPECT_STREQ("a.", s.getUtf8());
}

} // namespace

// A text too long to convert fails the call with the reason; the document is left as it was.
TEST(VmJsonHandles, LoadOfATextThatCannotBeConvertedFails)
{
    testcommon::HugeText huge('[');
    // A null pointer means the text could not be provided, so the test is skipped instead of
    // reported as failed.
    if (!huge.c_str())
        VM_SKIP(build) << "no 2 GiB text (not mapped, or a ThreadSanitizer build)";
    VmJsonObject o;
    o.put_Utf8(true);
    // Gives the object known content, so it can be shown that the failed load did not clear it.
    ASSERT_TRUE(o.Load("{\"a\":1}"));
    EXPECT_FALSE(o.Load(huge.c_str()));
    EXPECT_FALSE(o.get_LastMethodSuccess());
    // Copied into a std::string, so it can be searched twice and printed if a check fails.
    std::string log = o.lastErrorText();
    EXPECT_NE(log.find("Load"), std::string::npos) << log;
    EXPECT_NE(log.find("could not be converted"), std::string::npos) << log;
    // Unlike bad JSON, which empties the object, a text that fails at conversion is refused before
    // the old content is given up.
    EXPECT_EQ(o.IntOf("a"), 1);
    VmJsonArray a;
    a.put_Utf8(true);
    // The array handle must refuse the same text in the same way, with false and the flag cleared.
    EXPECT_FALSE(a.Load(huge.c_str()));
    EXPECT_FALSE(a.get_LastMethodSuccess());
}
