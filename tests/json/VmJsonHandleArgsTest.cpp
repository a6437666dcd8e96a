// The JSON handle methods that take a string builder, string table, hashtable, date/time or
// date record handle: results, LastMethodSuccess, argument handles without an object, and
// what lands in (or stays unchanged in) the argument.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "api/VmDateTime.h"
#include "api/VmDtObj.h"
#include "api/VmHashtable.h"
#include "api/VmString.h"
#include "api/VmStringBuilder.h"
#include "api/VmStringTable.h"
#include "json/VmJsonArray.h"
#include "json/VmJsonObject.h"

namespace {

// One member for each outcome: "when" parses as a date, "bad" is a string that does not, "n" is a
// number that a path cannot pass through, and "arr" repeats the date and non-date pair by index.
const char kDoc[] = "{\"s\":\"text\",\"when\":\"2021-05-06T07:08:09Z\",\"bad\":\"hello\",\"n\":5,"
                    "\"arr\":[\"2021-05-06T07:08:09Z\",\"nope\",7]}";
const long long kWhen = 1620284889;  // 2021-05-06 07:08:09 UTC

// Copies the builder's text into a std::string, so later calls on the builder cannot change what
// is compared. A null result becomes "", because constructing a std::string from null is
// undefined.
std::string sbText(VmStringBuilder &sb)
{
    const char *t = sb.getAsString();
    return t ? t : "";
}

// Same null guard for the document's emitted text. A failed emit therefore shows up as "" in a
// comparison instead of crashing the test.
std::string emitted(VmJsonObject &j)
{
    const char *t = j.emit();
    return t ? t : "";
}

// ---------------- LastMethodSuccess and results, by table ----------------

struct ObjArgCase {
    // Printed when a check fails and also turned into the test's name, so it must stay unique
    // within the table.
    const char *name;
    bool expect;  // the result, and LastMethodSuccess afterwards
    // Makes its own argument handles and returns the method's result, so no case sees an argument
    // left over from another.
    std::function<bool(VmJsonObject &)> call;
};

// Cases marked "copied" pass a copy-constructed handle, which has no object behind it, and expect
// false. The methods that return text are compared with nullptr to fit the bool result. In
// "UpdateSb through a number" the path n.q fails because n holds 5, whereas p.q succeeds although
// p does not exist yet.
const ObjArgCase kObjCases[] = {
    {"EmitSb", true, [](VmJsonObject &j) { VmStringBuilder sb; return j.EmitSb(sb); }},
    {"EmitSb copied builder", false,
     [](VmJsonObject &j) { VmStringBuilder sb; VmStringBuilder c(sb); return j.EmitSb(c); }},
    {"LoadSb", true,
     [](VmJsonObject &j) { VmStringBuilder sb; sb.Append("{\"x\":1}"); return j.LoadSb(sb); }},
    {"LoadSb bad JSON", false,
     [](VmJsonObject &j) { VmStringBuilder sb; sb.Append("{\"x\":"); return j.LoadSb(sb); }},
    {"LoadSb copied builder", false,
     [](VmJsonObject &j) { VmStringBuilder sb; VmStringBuilder c(sb); return j.LoadSb(c); }},
    {"StringOfSb", true, [](VmJsonObject &j) { VmStringBuilder sb; return j.StringOfSb("s", sb); }},
    {"StringOfSb missing path", false,
     [](VmJsonObject &j) { VmStringBuilder sb; return j.StringOfSb("zz.y", sb); }},
    {"StringOfSb copied builder", false,
     [](VmJsonObject &j) { VmStringBuilder sb; VmStringBuilder c(sb); return j.StringOfSb("s", c); }},
    {"UpdateSb", true,
     [](VmJsonObject &j) { VmStringBuilder sb; sb.Append("v"); return j.UpdateSb("p.q", sb); }},
    {"UpdateSb through a number", false,
     [](VmJsonObject &j) { VmStringBuilder sb; sb.Append("v"); return j.UpdateSb("n.q", sb); }},
    {"UpdateSb copied builder", false,
     [](VmJsonObject &j) { VmStringBuilder sb; VmStringBuilder c(sb); return j.UpdateSb("p", c); }},
    {"AppendStringArray", true,
     [](VmJsonObject &j) { VmStringTable t; t.Append("a"); return j.AppendStringArray("list", t); }},
    {"AppendStringArray empty table", true,
     [](VmJsonObject &j) { VmStringTable t; return j.AppendStringArray("list", t); }},
    {"AppendStringArray copied table", false,
     [](VmJsonObject &j) { VmStringTable t; VmStringTable c(t); return j.AppendStringArray("list", c); }},
    {"DateOf", true, [](VmJsonObject &j) { VmDateTime d; return j.DateOf("when", d); }},
    {"DateOf not a date", false, [](VmJsonObject &j) { VmDateTime d; return j.DateOf("bad", d); }},
    {"DateOf missing path", false, [](VmJsonObject &j) { VmDateTime d; return j.DateOf("zz", d); }},
    {"DtOf", true, [](VmJsonObject &j) { VmDtObj d; return j.DtOf("when", false, d); }},
    {"DtOf not a date", false, [](VmJsonObject &j) { VmDtObj d; return j.DtOf("bad", true, d); }},
    {"DtOf missing path", false, [](VmJsonObject &j) { VmDtObj d; return j.DtOf("zz", true, d); }},
    {"EmitWithSubs", true,
     [](VmJsonObject &j) { VmHashtable h; VmString s; return j.EmitWithSubs(h, false, s); }},
    {"EmitWithSubs copied hashtable", false,
     [](VmJsonObject &j) { VmHashtable h; VmHashtable c(h); VmString s; return j.EmitWithSubs(c, false, s); }},
    {"emitWithSubs", true, [](VmJsonObject &j) { VmHashtable h; return j.emitWithSubs(h, true) != nullptr; }},
    {"emitWithSubs copied hashtable", false,
     [](VmJsonObject &j) { VmHashtable h; VmHashtable c(h); return j.emitWithSubs(c, true) != nullptr; }},
};

// The parameter is an index into kObjCases rather than the case itself, which keeps the
// std::function members out of the parameter machinery.
class VmJsonObjectArgTable : public ::testing::TestWithParam<size_t> {};

// Each case gets a freshly loaded document, so cases that replace or extend it, such as LoadSb or
// UpdateSb, do not affect one another.
TEST_P(VmJsonObjectArgTable, ResultAndLastMethodSuccess)
{
    const ObjArgCase &c = kObjCases[GetParam()];
    VmJsonObject j;
    // Has to come before the flag is preset, because Load stores its own result in
    // LastMethodSuccess.
    ASSERT_TRUE(j.Load(kDoc));
    // Start from the opposite value so that "stored" is seen, not merely "left as it was".
    j.put_LastMethodSuccess(!c.expect);
    EXPECT_EQ(c.call(j), c.expect) << c.name;
    EXPECT_EQ(j.get_LastMethodSuccess(), c.expect) << c.name;
}

// The end of Range is exclusive, so the 24 rows of the table give the indices 0 to 23, and a new
// row is picked up without any change here.
INSTANTIATE_TEST_SUITE_P(Cases, VmJsonObjectArgTable,
                         ::testing::Range<size_t>(0, sizeof(kObjCases) / sizeof(kObjCases[0])),
                         [](const ::testing::TestParamInfo<size_t> &info) {
                             // Test names may hold only letters, digits and underscores, so
                             // "LoadSb bad JSON" becomes "LoadSb_bad_JSON". Two names that differ
                             // only in punctuation would collide; EmitWithSubs and emitWithSubs
                             // stay apart by case.
                             std::string n = kObjCases[info.param].name;
                             for (char &ch : n)
                                 if (!isalnum((unsigned char)ch))
                                     ch = '_';
                             return n;
                         });

struct ArrArgCase {
    const char *name;
    bool expect;
    std::function<bool(VmJsonArray &)> call;
};

// Indices refer to the three-element array loaded by the test below: 0 is a date, 1 is the string
// "nope", 9 lies past the end and -1 before the start. All the failing indices must give false
// rather than be clamped or wrapped.
const ArrArgCase kArrCases[] = {
    {"DateAt", true, [](VmJsonArray &a) { VmDateTime d; return a.DateAt(0, d); }},
    {"DateAt not a date", false, [](VmJsonArray &a) { VmDateTime d; return a.DateAt(1, d); }},
    {"DateAt out of range", false, [](VmJsonArray &a) { VmDateTime d; return a.DateAt(9, d); }},
    {"DtAt", true, [](VmJsonArray &a) { VmDtObj d; return a.DtAt(0, true, d); }},
    {"DtAt not a date", false, [](VmJsonArray &a) { VmDtObj d; return a.DtAt(1, false, d); }},
    {"DtAt negative index", false, [](VmJsonArray &a) { VmDtObj d; return a.DtAt(-1, false, d); }},
    {"EmitSb", true, [](VmJsonArray &a) { VmStringBuilder sb; return a.EmitSb(sb); }},
    {"EmitSb copied builder", false,
     [](VmJsonArray &a) { VmStringBuilder sb; VmStringBuilder c(sb); return a.EmitSb(c); }},
    {"LoadSb", true, [](VmJsonArray &a) { VmStringBuilder sb; sb.Append("[1,2]"); return a.LoadSb(sb); }},
    {"LoadSb bad JSON", false, [](VmJsonArray &a) { VmStringBuilder sb; sb.Append("[1,"); return a.LoadSb(sb); }},
    {"LoadSb copied builder", false,
     [](VmJsonArray &a) { VmStringBuilder sb; VmStringBuilder c(sb); return a.LoadSb(c); }},
};

class VmJsonArrayArgTable : public ::testing::TestWithParam<size_t> {};

// Same scheme as the object table: load, preset the flag to the opposite of the expected value,
// call, then check the result and the flag.
TEST_P(VmJsonArrayArgTable, ResultAndLastMethodSuccess)
{
    const ArrArgCase &c = kArrCases[GetParam()];
    VmJsonArray a;
    // The indices in kArrCases depend on this order of elements, so change the two together.
    ASSERT_TRUE(a.Load("[\"2021-05-06T07:08:09Z\",\"nope\",7]"));
    a.put_LastMethodSuccess(!c.expect);
    EXPECT_EQ(c.call(a), c.expect) << c.name;
    EXPECT_EQ(a.get_LastMethodSuccess(), c.expect) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, VmJsonArrayArgTable,
                         ::testing::Range<size_t>(0, sizeof(kArrCases) / sizeof(kArrCases[0])),
                         [](const ::testing::TestParamInfo<size_t> &info) {
                             std::string n = kArrCases[info.param].name;
                             // The cast in the loop matters: isalnum on a negative char is
                             // undefined behaviour.
                             for (char &ch : n)
                                 if (!isalnum((unsigned char)ch))
                                     ch = '_';
                             return n;
                         });

// ---------------- Invalid JSON handles ----------------

TEST(VmJsonHandleArgs, CopiedJsonHandleFailsWithoutTouchingTheArgument)
{
    // The sources stay valid; it is the copies j and a that have no object. The arguments are all
    // valid handles, so each failure below comes from the JSON handle.
    VmJsonObject src;
    VmJsonObject j(src);
    VmJsonArray asrc;
    VmJsonArray a(asrc);
    VmStringBuilder sb;
    // The builder, the date/time and the record each carry a recognisable value, so that a write
    // by one of the failing calls would show in the checks at the end.
    sb.Append("keep");
    VmStringTable t;
    t.Append("x");
    VmHashtable h;
    VmDateTime d;
    d.SetFromUnixTime64(false, 1000);
    VmDtObj dt;
    VmString s;
    EXPECT_FALSE(j.EmitSb(sb));
    EXPECT_FALSE(j.LoadSb(sb));
    EXPECT_FALSE(j.StringOfSb("s", sb));
    EXPECT_FALSE(j.UpdateSb("s", sb));
    EXPECT_FALSE(j.AppendStringArray("l", t));
    EXPECT_FALSE(j.DateOf("w", d));
    EXPECT_FALSE(j.DtOf("w", true, dt));
    EXPECT_FALSE(j.EmitWithSubs(h, true, s));
    EXPECT_EQ(j.emitWithSubs(h, true), nullptr);
    EXPECT_FALSE(a.DateAt(0, d));
    EXPECT_FALSE(a.DtAt(0, false, dt));
    EXPECT_FALSE(a.EmitSb(sb));
    EXPECT_FALSE(a.LoadSb(sb));
    // Four of the calls above could have written to or replaced this text: EmitSb and LoadSb on
    // either handle, plus StringOfSb and UpdateSb on the object.
    EXPECT_EQ(sbText(sb), "keep");
    EXPECT_EQ(d.GetAsUnixTime64(false), 1000);
    // 1900 is the year a new record reports, so the failed DtOf and DtAt stored nothing in it.
    EXPECT_EQ(dt.get_Year(), 1900);
}

// ---------------- String builders ----------------

TEST(VmJsonHandleArgs, EmitSbAppendsToTheBuilder)
{
    VmJsonObject j;
    // Compact output has no line breaks or indentation, which lets the comparisons below be exact.
    j.put_EmitCompact(true);
    ASSERT_TRUE(j.Load("{\"a\":[1,\"b\"]}"));
    VmStringBuilder sb;
    sb.Append("pre:");
    EXPECT_TRUE(j.EmitSb(sb));
    EXPECT_EQ(sbText(sb), "pre:{\"a\":[1,\"b\"]}");

    VmJsonArray a;
    a.put_EmitCompact(true);
    ASSERT_TRUE(a.Load("[true,null,\"x\"]"));
    // Goes into the same builder as the object's text, so the expected string shows both emits in
    // order, with no separator added between them.
    EXPECT_TRUE(a.EmitSb(sb));
    EXPECT_EQ(sbText(sb), "pre:{\"a\":[1,\"b\"]}[true,null,\"x\"]");

    // A fresh array emits an empty array.
    VmJsonArray fresh;
    fresh.put_EmitCompact(true);
    VmStringBuilder sb2;
    EXPECT_TRUE(fresh.EmitSb(sb2));
    EXPECT_EQ(sbText(sb2), "[]");
}

// Loading treats the builder as input only. The text is compared again afterwards, since a load
// that consumed it would still parse correctly.
TEST(VmJsonHandleArgs, LoadSbReadsTheBuilderAndLeavesItUnchanged)
{
    VmStringBuilder sb;
    sb.Append("{\"k\":{\"v\":42}}");
    VmJsonObject j;
    ASSERT_TRUE(j.LoadSb(sb));
    EXPECT_EQ(j.IntOf("k.v"), 42);
    EXPECT_EQ(sbText(sb), "{\"k\":{\"v\":42}}");

    // A failed load of the object leaves it as new.
    VmStringBuilder bad;
    bad.Append("{\"k\":");
    EXPECT_FALSE(j.LoadSb(bad));
    // The object held the member k from the earlier load, so size 0 shows that a parse failure
    // discards the old content too. Callers cannot rely on the previous document after bad JSON.
    EXPECT_EQ(j.get_Size(), 0);

    VmStringBuilder arr;
    arr.Append("[1,[2,3],\"s\"]");
    VmJsonArray a;
    ASSERT_TRUE(a.LoadSb(arr));
    // Counts top-level elements: the nested [2,3] is one of the three.
    EXPECT_EQ(a.get_Size(), 3);
    EXPECT_EQ(a.IntAt(0), 1);
    EXPECT_STREQ(a.stringAt(2), "s");
}

TEST(VmJsonHandleArgs, StringOfSbAppendsTheDecodedValue)
{
    VmJsonObject j;
    // Once the C++ escapes are resolved, the JSON still contains \" and \n as two-character
    // escapes. The builder must receive a plain quote and a real line feed instead.
    ASSERT_TRUE(j.Load("{\"q\":\"say \\\"hi\\\"\\n\",\"n\":12}"));
    VmStringBuilder sb;
    sb.Append(">");
    EXPECT_TRUE(j.StringOfSb("q", sb));
    EXPECT_EQ(sbText(sb), ">say \"hi\"\n");
    // A number is appended as its text, directly after the line feed that ended the previous
    // value.
    EXPECT_TRUE(j.StringOfSb("n", sb));
    EXPECT_EQ(sbText(sb), ">say \"hi\"\n12");
    // A missing path appends nothing, so what the two earlier calls collected is kept.
    EXPECT_FALSE(j.StringOfSb("missing", sb));
    EXPECT_EQ(sbText(sb), ">say \"hi\"\n12");
}

TEST(VmJsonHandleArgs, UpdateSbStoresTheTextEscaped)
{
    VmJsonObject j;
    j.put_EmitCompact(true);
    VmStringBuilder sb;
    // The builder holds a quote, a backslash and a line feed, three characters that JSON requires
    // to be escaped inside a string.
    sb.Append("a\"b\\c\nd");
    // The document is still empty, so this also creates the object x on the way to y.
    EXPECT_TRUE(j.UpdateSb("x.y", sb));
    EXPECT_EQ(emitted(j), "{\"x\":{\"y\":\"a\\\"b\\\\c\\nd\"}}");
    // Reading the value back undoes the escaping, which shows the text was escaped once and not
    // twice.
    EXPECT_STREQ(j.stringOf("x.y"), "a\"b\\c\nd");
    EXPECT_EQ(sbText(sb), "a\"b\\c\nd");

    // An empty builder stores the empty string.
    VmStringBuilder empty;
    // The path exists now, so its value is replaced; the emitted text holds a single y.
    EXPECT_TRUE(j.UpdateSb("x.y", empty));
    EXPECT_EQ(emitted(j), "{\"x\":{\"y\":\"\"}}");
}

TEST(VmJsonHandleArgs, BuilderTextByTheUtf8Flag)
{
    VmStringBuilder sb;
    // The flag is set before the text goes in, because it says how the bytes passed to Append are
    // to be read. The sample has a two-byte and a three-byte UTF-8 character.
    sb.put_Utf8(true);
    sb.Append("{\"name\":\"caf\xC3\xA9 \xE2\x82\xAC\"}");
    VmJsonObject j;
    j.put_Utf8(true);
    ASSERT_TRUE(j.LoadSb(sb));
    EXPECT_STREQ(j.stringOf("name"), "caf\xC3\xA9 \xE2\x82\xAC");
    VmStringBuilder out;
    // The output builder has its own flag, which must be set for getAsString to return the same
    // UTF-8 bytes that went in.
    out.put_Utf8(true);
    EXPECT_TRUE(j.StringOfSb("name", out));
    EXPECT_EQ(sbText(out), "caf\xC3\xA9 \xE2\x82\xAC");
}

// ---------------- String tables ----------------

TEST(VmJsonHandleArgs, AppendStringArrayKeepsOrderAndEscapes)
{
    VmStringTable t;
    t.put_Utf8(true);
    ASSERT_TRUE(t.Append("one"));
    // An empty string must still become an element, otherwise the later indices would shift and
    // the size would be 3.
    ASSERT_TRUE(t.Append(""));
    ASSERT_TRUE(t.Append("q\"t\\"));
    ASSERT_TRUE(t.Append("\xC3\xA9"));
    VmJsonObject j;
    j.put_Utf8(true);
    j.put_EmitCompact(true);
    ASSERT_TRUE(j.Load("{\"a\":1}"));
    EXPECT_TRUE(j.AppendStringArray("list", t));
    EXPECT_EQ(emitted(j), "{\"a\":1,\"list\":[\"one\",\"\",\"q\\\"t\\\\\",\"\xC3\xA9\"]}");
    EXPECT_EQ(j.SizeOfArray("list"), 4);
    // Index 2 is the third string, read back unescaped, so both order and content survive.
    EXPECT_STREQ(j.stringOf("list[2]"), "q\"t\\");
    EXPECT_EQ(t.get_Count(), 4);

    // An empty table still adds the member, as an empty array.
    VmStringTable empty;
    EXPECT_TRUE(j.AppendStringArray("none", empty));
    EXPECT_EQ(j.SizeOfArray("none"), 0);
}

// ---------------- Dates ----------------

TEST(VmJsonHandleArgs, DateOfAndDateAtSetTheDateTime)
{
    VmJsonObject j;
    ASSERT_TRUE(j.Load(kDoc));
    VmDateTime d;
    // 1000 is a marker far from kWhen, so a call that reports success without setting the value is
    // noticed.
    d.SetFromUnixTime64(false, 1000);
    EXPECT_TRUE(j.DateOf("when", d));
    EXPECT_EQ(d.GetAsUnixTime64(false), kWhen);

    // A value that is no date, or a missing path, leaves the date/time as it was.
    d.SetFromUnixTime64(false, 1000);
    EXPECT_FALSE(j.DateOf("bad", d));
    EXPECT_EQ(d.GetAsUnixTime64(false), 1000);
    EXPECT_FALSE(j.DateOf("missing", d));
    EXPECT_EQ(d.GetAsUnixTime64(false), 1000);

    // ArrayOf returns a new handle that the caller owns, hence the delete at the end. The null
    // check must stop the test, since the handle is dereferenced next.
    VmJsonArray *a = j.ArrayOf("arr");
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->DateAt(0, d));
    EXPECT_EQ(d.GetAsUnixTime64(false), kWhen);
    d.SetFromUnixTime64(false, 1000);
    EXPECT_FALSE(a->DateAt(1, d));
    // The array has three elements, so index 3 is the first one out of range.
    EXPECT_FALSE(a->DateAt(3, d));
    delete a;
}

TEST(VmJsonHandleArgs, DtOfAndDtAtFillTheRecord)
{
    VmJsonObject j;
    ASSERT_TRUE(j.Load(kDoc));
    VmDtObj dt;
    // With false the fields are in UTC, so they can be compared with the digits of the text
    // 2021-05-06T07:08:09Z whatever the machine's time zone.
    EXPECT_TRUE(j.DtOf("when", false, dt));
    EXPECT_EQ(dt.get_Year(), 2021);
    EXPECT_EQ(dt.get_Month(), 5);
    EXPECT_EQ(dt.get_Day(), 6);
    EXPECT_EQ(dt.get_Hour(), 7);
    EXPECT_EQ(dt.get_Minute(), 8);
    EXPECT_EQ(dt.get_Second(), 9);
    EXPECT_TRUE(dt.get_Utc());

    // Local time: the fields of the same instant as the date/time handle gives them.
    VmDtObj local;
    EXPECT_TRUE(j.DtOf("when", true, local));
    EXPECT_FALSE(local.get_Utc());
    VmDateTime ref;
    ref.SetFromUnixTime64(false, kWhen);
    // The expected local fields are computed instead of written out, because they depend on the
    // machine's zone: two hours ahead of UTC, both records would give hour 9. GetDtObj hands over
    // ownership, which the unique_ptr takes.
    std::unique_ptr<VmDtObj> expect(ref.GetDtObj(true));
    ASSERT_TRUE(expect);
    EXPECT_EQ(local.get_Year(), expect->get_Year());
    EXPECT_EQ(local.get_Day(), expect->get_Day());
    EXPECT_EQ(local.get_Hour(), expect->get_Hour());
    EXPECT_EQ(local.get_Minute(), expect->get_Minute());

    // Failure leaves the record alone.
    VmDtObj untouched;
    // The record is new, so year 1900 and a false UTC flag are its starting values. A partly
    // filled record would differ.
    EXPECT_FALSE(j.DtOf("bad", false, untouched));
    EXPECT_EQ(untouched.get_Year(), 1900);
    EXPECT_FALSE(untouched.get_Utc());

    VmJsonArray *a = j.ArrayOf("arr");
    ASSERT_NE(a, nullptr);
    VmDtObj e;
    EXPECT_TRUE(a->DtAt(0, false, e));
    EXPECT_EQ(e.get_Year(), 2021);
    EXPECT_EQ(e.get_Second(), 9);
    EXPECT_TRUE(e.get_Utc());
    VmDtObj f;
    EXPECT_FALSE(a->DtAt(1, false, f));
    EXPECT_EQ(f.get_Year(), 1900);
    // The records were filled with plain fields, so the array handle can be released once the
    // checks are done.
    delete a;
}

// ---------------- Substitutions ----------------

TEST(VmJsonHandleArgs, EmitWithSubsReplacesFromTheHashtable)
{
    VmJsonObject j;
    j.put_EmitCompact(true);
    ASSERT_TRUE(j.Load("{\"name\":\"{$who}\",\"n\":\"{$i.count}\",\"e\":\"\"}"));
    VmHashtable h;
    // The value contains quotes, so the result also shows that substituted text is escaped for
    // JSON.
    ASSERT_TRUE(h.AddStr("who", "Ann \"A\""));
    ASSERT_TRUE(h.AddInt("count", 3));
    VmString out;
    // With true, members whose value is an empty string are left out, so e disappears. The
    // placeholder {$i.count} gives the bare number 3, without the quotes of the string it stood
    // in.
    EXPECT_TRUE(j.EmitWithSubs(h, true, out));
    EXPECT_STREQ(out.getString(), "{\"name\":\"Ann \\\"A\\\"\",\"n\":3}");
    // With false the empty member e stays, and the rest of the output is the same.
    const char *kept = j.emitWithSubs(h, false);
    ASSERT_NE(kept, nullptr);
    EXPECT_STREQ(kept, "{\"name\":\"Ann \\\"A\\\"\",\"n\":3,\"e\":\"\"}");
    // The document itself keeps its placeholders.
    EXPECT_STREQ(j.stringOf("name"), "{$who}");

    // A hashtable that never stored anything: every placeholder gives nothing.
    VmHashtable none;
    const char *plain = j.emitWithSubs(none, false);
    ASSERT_NE(plain, nullptr);
    EXPECT_NE(std::string(plain).find("\"name\":\"\""), std::string::npos) << plain;
    // With empty values omitted, all three members go: name and n because their placeholders found
    // nothing, e because it was empty already.
    EXPECT_STREQ(j.emitWithSubs(none, true), "{}");
}

} // namespace
