// The string list object and its handles: options, adding and removal with the duplicate
// index, the text, file and serialised forms (checked against Python's base64), and the
// wrapping rules of VmStringArray / VmStringArrayW.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "ApiTestUtil.h"
#include "api/ClsStringArray.h"
#include "api/ClsTask.h"
#include "api/VmTask.h"
#include "api/StringCountSet.h"
#include "api/VmString.h"
#include "api/VmStringArray.h"
#include "foundation/StringBuffer.h"
#include "foundation/StringSeen.h"
#include "foundation/XString.h"
#include "common/TestSkip.h"

using velmora::ClsStringArray;
using velmora::StringBuffer;
using velmora::XString;

namespace {

// Owns one reference to a new list.
struct ListFixture {
    // The new list comes with one reference, which the destructor gives back through deleteSelf
    // rather than with delete.
    ClsStringArray *sa = ClsStringArray::createNewCls();
    ~ListFixture() { sa->deleteSelf(); }
    bool append(const std::string &s)
    {
        XString x;
        // The length is passed along, so the text does not depend on a terminator.
        x.setFromUtf8N(s.data(), (int)s.size());
        return sa->Append(x);
    }
    std::string at(int i)
    {
        XString x;
        // The marker keeps a failed read apart from an element that is an empty string.
        if (!sa->GetString(i, x))
            return "<none>";
        return std::string(x.getUtf8(), x.getSizeUtf8());
    }
    std::vector<std::string> all()
    {
        std::vector<std::string> v;
        for (int i = 0; i < sa->get_Count(); ++i)
            v.push_back(at(i));
        return v;
    }
    bool contains(const std::string &s)
    {
        XString x;
        x.setFromUtf8(s.c_str());
        return sa->Contains(x);
    }
    std::string saveToText()
    {
        XString x;
        sa->SaveToText(x);
        return std::string(x.getUtf8(), x.getSizeUtf8());
    }
    std::string serialize()
    {
        XString x;
        sa->Serialize(x);
        return std::string(x.getUtf8(), x.getSizeUtf8());
    }
    void loadText(const std::string &s)
    {
        XString x;
        x.setFromUtf8N(s.data(), (int)s.size());
        // Loading adds to the strings already in the list; it does not replace them.
        sa->LoadFromText(x);
    }
};

typedef std::vector<std::string> Strings;

// Two distinct strings with the same 64-bit fingerprint: their byte differences form a
// palindrome whose weighted sum (powers of 33) vanishes modulo 2^32, so the forward and the
// backward djb2 halves both agree.
std::string collideA() { return "PPPPPPPP"; }
// The byte differences from "PPPPPPPP" are -4, 20, -36, 20, 20, -36, 20, -4. As a polynomial in x
// that is -4(x + 1)(x - 1)^6, and at x = 33 it gives -4 * 34 * 2^30 = -17 * 2^33, a multiple of
// 2^32. Changing a single character breaks this.
std::string collideB() { return "Ld,dd,dL"; }

} // namespace

TEST(StringArray, DefaultsAndPreparing)
{
    ListFixture f;
    EXPECT_TRUE(f.sa->get_Crlf());
    EXPECT_FALSE(f.sa->get_Trim());
    EXPECT_FALSE(f.sa->get_Unique());

    f.append("a\nb");
    EXPECT_EQ("a\r\nb", f.at(0));
    // Options act on strings already in the list as well as on later ones, so the same element
    // reads differently after the switch.
    f.sa->put_Crlf(false);
    EXPECT_EQ("a\nb", f.at(0));

    f.append("  x  ");
    EXPECT_EQ("  x  ", f.at(1));
    f.sa->put_Trim(true);
    EXPECT_EQ("x", f.at(1));
    // Added while Trim is on: the tab, the spaces and the line end all go, leaving one letter.
    f.append(" \t y \r\n");
    EXPECT_EQ("y", f.at(2));
    // The duplicate index follows the strings as re-prepared.
    EXPECT_TRUE(f.contains("x"));
    EXPECT_FALSE(f.contains("  x  "));
}

TEST(StringArray, UniqueAndDuplicateIndex)
{
    ListFixture f;
    f.sa->put_Unique(true);
    EXPECT_TRUE(f.append("a"));
    // Under Unique a duplicate is dropped silently: Append still answers true, so only the count
    // or the contents show that nothing was added.
    EXPECT_TRUE(f.append("a"));
    EXPECT_EQ(Strings({"a"}), f.all());

    // Crafted strings with one fingerprint are different strings.
    ASSERT_EQ(velmora::StringSeen::fingerprint((const unsigned char *)collideA().c_str(), 8),
              velmora::StringSeen::fingerprint((const unsigned char *)collideB().c_str(), 8));
    EXPECT_TRUE(f.append(collideA()));
    EXPECT_TRUE(f.append(collideB()));
    EXPECT_EQ(Strings({"a", collideA(), collideB()}), f.all());
    EXPECT_TRUE(f.contains(collideB()));
    XString x;
    x.setFromUtf8(collideA().c_str());
    // Removal by text has to compare the bytes too. Going by the fingerprint alone it would take
    // out the twin or drop it from the index.
    f.sa->Remove(x);
    EXPECT_EQ(Strings({"a", collideB()}), f.all());
    EXPECT_TRUE(f.contains(collideB()));
    EXPECT_FALSE(f.contains(collideA()));
}

TEST(StringArray, RemovingOneCopyKeepsTheOthers)
{
    ListFixture f;
    f.append("a");
    f.append("b");
    f.append("a");
    // The index has to count copies: this takes "a" from two to one. An index that merely noted
    // presence would now deny the copy still in the list, and Unique would let in a second one.
    EXPECT_TRUE(f.sa->RemoveAt(0));
    EXPECT_TRUE(f.contains("a"));
    f.sa->put_Unique(true);
    f.append("a");  // still a duplicate
    EXPECT_EQ(Strings({"b", "a"}), f.all());
    XString out;
    // This takes the last copy, so the index has to forget "a". If it did not, the Append below
    // would be dropped as a duplicate.
    EXPECT_TRUE(f.sa->Pop(out));
    EXPECT_STREQ("a", out.getUtf8());
    EXPECT_FALSE(f.contains("a"));
    f.append("a");
    EXPECT_EQ(Strings({"b", "a"}), f.all());

    // ReplaceAt moves the index from the old text to the new.
    XString r;
    r.setFromUtf8("c");
    EXPECT_TRUE(f.sa->ReplaceAt(1, r));
    EXPECT_FALSE(f.contains("a"));
    EXPECT_TRUE(f.contains("c"));
}

TEST(StringArray, SubtractAndUnion)
{
    ListFixture a, b;
    for (const char *s : {"x", "y", "x", "z"})
        a.append(s);
    for (std::string s : {std::string("x"), collideB(), std::string("w")})
        b.append(s);
    a.append(collideA());
    // Subtract removes every copy of a string the other list holds, so both "x" go, the first and
    // the third.
    a.sa->Subtract(*b.sa);
    // Only the strings b holds go (the fingerprint twin of b's string stays).
    EXPECT_EQ(Strings({"y", "z", collideA()}), a.all());

    a.sa->put_Unique(true);
    // The additions go at the end in the order of the other list. "x" counts as new here because
    // the Subtract above removed it.
    a.sa->Union(*b.sa);
    EXPECT_EQ(Strings({"y", "z", collideA(), "x", collideB(), "w"}), a.all());
    a.sa->Union(*a.sa);  // with itself: nothing new under Unique
    EXPECT_EQ(6, a.sa->get_Count());
    // The list being emptied is also the one that says what to remove, so the strings to remove
    // must not vanish while they are being worked through.
    a.sa->Subtract(*a.sa);
    EXPECT_EQ(0, a.sa->get_Count());
}

TEST(StringArray, TextForms)
{
    ListFixture f;
    // The blank line in the middle becomes an empty string, while the line end after "b" closes
    // that line and does not start a fourth.
    f.loadText("a\r\n\r\nb\r\n");
    EXPECT_EQ(Strings({"a", "", "b"}), f.all());
    // Empty text holds no line at all, so nothing is added, and the three strings loaded before
    // stay.
    f.loadText("");
    EXPECT_EQ(3, f.sa->get_Count());

    ListFixture g;
    g.append("");
    g.append("a");
    g.append("b");
    // In this form the leading empty string leaves no trace and the last line has no line end.
    // SaveToFile differs in both points: it writes the blank line and ends the last one.
    EXPECT_EQ("a\r\nb", g.saveToText());

    ListFixture s;
    s.append("a");
    s.append("");
    // Elements are base64 joined by commas: "a" gives "YQ==", and the empty string gives nothing
    // after the comma. The comma is thus the only sign of the second element, and reading has to
    // honour it.
    EXPECT_EQ("YQ==,", s.serialize());
    ListFixture r;
    XString ser;
    ser.setFromUtf8("YQ==,");
    EXPECT_TRUE(r.sa->AppendSerialized(ser));
    EXPECT_EQ(Strings({"a", ""}), r.all());

    ListFixture one;
    one.append("");
    // A single empty string serialises to the same text as an empty list. Reading that text back
    // adds nothing, so the count stays at 1.
    EXPECT_EQ("", one.serialize());
    XString empty;
    EXPECT_TRUE(one.sa->AppendSerialized(empty));
    EXPECT_EQ(1, one.sa->get_Count());

    // Long strings break inside their element after every 76 characters.
    ListFixture longer;
    // 100 bytes make 34 groups of three, the last one padded, so 136 base64 characters: one line
    // of 76 and a rest of 60. The line break must not be taken for a separator, which is why the
    // reader below has to get one string back.
    longer.append(std::string(100, 'q'));
    std::string enc = longer.serialize();
    EXPECT_EQ(std::string::npos, enc.find(','));
    EXPECT_EQ(76u, enc.find("\r\n"));
    ListFixture back;
    XString e;
    e.setFromUtf8(enc.c_str());
    back.sa->AppendSerialized(e);
    EXPECT_EQ(std::string(100, 'q'), back.at(0));
}

TEST(StringArray, SearchingAndIndexes)
{
    ListFixture f;
    f.append("abc");
    f.append("Abc");
    XString pat;
    pat.setFromUtf8("A*");
    // A match in the exact case wins even when it comes later: "Abc" at 1 is chosen over "abc" at
    // 0.
    EXPECT_EQ(1, f.sa->FindFirstMatch(pat, 0));
    ListFixture g;
    g.append("abc");
    // With no match in the exact case, the search falls back to ignoring case, so "A*" finds
    // "abc".
    EXPECT_EQ(0, g.sa->FindFirstMatch(pat, 0));

    XString s;
    s.setFromUtf8("zz");
    // An index past the end appends, and so does -1 below; neither is an error.
    EXPECT_TRUE(f.sa->InsertAt(99, s));
    EXPECT_EQ(3, f.sa->get_Count());
    XString t;
    t.setFromUtf8("tail");
    EXPECT_TRUE(f.sa->InsertAt(-1, t));
    EXPECT_EQ(Strings({"abc", "Abc", "zz", "tail"}), f.all());
    XString abc;
    abc.setFromUtf8("abc");
    // A negative start counts as 0. From 1 on nothing is found, since Find respects case and "Abc"
    // is a different string.
    EXPECT_EQ(0, f.sa->Find(abc, -5));
    EXPECT_EQ(-1, f.sa->Find(abc, 1));

    ListFixture r;
    for (const char *x : {"a", "b", "a"})
        r.append(x);
    XString a;
    a.setFromUtf8("a");
    // Remove takes out all copies, not just the first, and it also answers true when there is
    // nothing left to remove, as the second call shows.
    EXPECT_TRUE(r.sa->Remove(a));
    EXPECT_EQ(Strings({"b"}), r.all());
    EXPECT_TRUE(r.sa->Remove(a));

    ListFixture u;
    u.append("\xC3\xA9");
    u.append("abc");
    u.append("\xF0\x9F\x98\x80");
    // Lengths count UTF-16 units, not bytes or characters: the two-byte U+00E9 counts 1, and the
    // four-byte U+1F600 is a surrogate pair and counts 2. An index out of range gives 0.
    EXPECT_EQ(1, u.sa->GetStringLen(0));
    EXPECT_EQ(3, u.sa->GetStringLen(1));
    EXPECT_EQ(2, u.sa->GetStringLen(2));
    EXPECT_EQ(0, u.sa->GetStringLen(3));

    XString out;
    out.setFromUtf8("junk");
    // A failed read clears the output, so the old "junk" cannot be mistaken for a result.
    EXPECT_FALSE(u.sa->GetString(7, out));
    EXPECT_TRUE(out.isEmpty());
    ListFixture e;
    EXPECT_FALSE(e.sa->LastString(out));
    EXPECT_FALSE(e.sa->Pop(out));

    ListFixture sorted;
    for (const char *x : {"b", "\xC3\xA9", "a", "B"})
        sorted.append(x);
    sorted.sa->Sort(true);
    // The order follows the byte values and not a language's rules: B is 0x42, a is 0x61, b is
    // 0x62, and the accented letter starts with 0xC3. Passing false reverses it.
    EXPECT_EQ(Strings({"B", "a", "b", "\xC3\xA9"}), sorted.all());
    sorted.sa->Sort(false);
    EXPECT_EQ(Strings({"\xC3\xA9", "b", "a", "B"}), sorted.all());

    ListFixture sp;
    XString text, boundary;
    text.setFromUtf8("--a----b--");
    boundary.setFromUtf8("--");
    // Cutting at each boundary gives "", "a", "", "b" and "", and the empty pieces are dropped.
    sp.sa->SplitAndAppend(text, boundary);
    EXPECT_EQ(Strings({"a", "b"}), sp.all());
    boundary.clear();
    sp.sa->SplitAndAppend(text, boundary);  // refused, no hang
    EXPECT_EQ(2, sp.sa->get_Count());
}

TEST(StringArray, Files)
{
    apitest::TempDir dir;
    ListFixture f;
    f.append("");
    f.append("a");
    f.append("b");
    XString path;
    path.setFromUtf8(dir.file("sub/dir/list.txt").c_str());
    // The folders sub and dir do not exist yet; saving has to create them.
    ASSERT_TRUE(f.sa->SaveToFile(path));
    EXPECT_EQ("\r\na\r\nb\r\n", apitest::readFile(dir.file("sub/dir/list.txt")));

    XString nth;
    nth.setFromUtf8(dir.file("nth.txt").c_str());
    EXPECT_TRUE(f.sa->SaveNthToFile(1, nth));
    // A single string is written as it is, with no line end added.
    EXPECT_EQ("a", apitest::readFile(dir.file("nth.txt")));
    EXPECT_FALSE(f.sa->SaveNthToFile(5, nth));

    // UTF-8 content is not converted a second time (even with a non-UTF-8 ANSI code page the
    // bytes would stay); ANSI bytes that are not UTF-8 are converted.
    ASSERT_TRUE(apitest::writeFile(dir.file("utf8.txt"), "caf\xC3\xA9\r\n\xE2\x82\xAC\n"));
    ListFixture g;
    XString p;
    p.setFromUtf8(dir.file("utf8.txt").c_str());
    ASSERT_TRUE(g.sa->LoadFromFile(p));
    EXPECT_EQ(Strings({"caf\xC3\xA9", "\xE2\x82\xAC"}), g.all());

    ListFixture h;
    ASSERT_TRUE(apitest::writeFile(dir.file("latin1.txt"), "caf\xE9\n"));
    XString p2, cs;
    p2.setFromUtf8(dir.file("latin1.txt").c_str());
    cs.setFromUtf8("iso-8859-1");
    // The charset argument says how to read the bytes: 0xE9 is U+00E9 in iso-8859-1 and is held as
    // the two UTF-8 bytes C3 A9.
    ASSERT_TRUE(h.sa->LoadFromFile2(p2, cs));
    EXPECT_EQ(Strings({"caf\xC3\xA9"}), h.all());

    XString out2, cs2;
    out2.setFromUtf8(dir.file("out2.txt").c_str());
    cs2.setFromUtf8("iso-8859-1");
    ASSERT_TRUE(h.sa->SaveToFile2(out2, cs2));
    // Unlike SaveToFile above, this form puts no line end after the last string.
    EXPECT_EQ("caf\xE9", apitest::readFile(dir.file("out2.txt")));
    // The "bom-" prefix on the charset name puts the byte order mark in front of the text.
    cs2.setFromUtf8("bom-utf-8");
    ASSERT_TRUE(h.sa->SaveToFile2(out2, cs2));
    // The literal is in two parts because the c, a and f after \xBF are hex digits and would be
    // read as part of the escape.
    EXPECT_EQ("\xEF\xBB\xBF" "caf\xC3\xA9", apitest::readFile(dir.file("out2.txt")));

    XString missing;
    missing.setFromUtf8(dir.file("none/none.txt").c_str());
    // A load that fails leaves the list alone, so the one string is still there.
    EXPECT_FALSE(h.sa->LoadFromFile(missing));
    EXPECT_EQ(1, h.sa->get_Count());
}

// A big list with duplicates: loaded with Unique, saved to exactly the expected bytes, and
// serialised to a form that Python's base64 module reads back to the same strings.
TEST(StringArray, HundredThousandLinesWithPythonPeer)
{
    if (!apitest::haveTool("/usr/bin/python3"))
        VM_SKIP(package) << "python3 missing";
    apitest::TempDir dir;
    std::string input, expected;
    std::vector<std::string> distinct;
    for (int i = 0; i < 100000; ++i) {
        // Every third line repeats an earlier one; some lines are long or non-ASCII.
        int k = (i % 3 == 2) ? i / 2 : i;
        // For i = 8, 8 % 3 is 2, so k is 4 and the line repeats the "line-4" already written at i
        // = 4.
        std::string line = "line-" + std::to_string(k);
        // These lines are long enough to wrap when serialised: for k = 7 there are 6 + 90 + 5 =
        // 101 bytes, which give 136 base64 characters.
        if (k % 1000 == 7)
            line += std::string(90, 'x') + "\xC3\xA9\xE2\x82\xAC";
        // Even lines end in a bare line feed and odd ones in CR LF, so the loader has to accept a
        // mix within one file.
        input += line + ((i % 2) ? "\r\n" : "\n");
        (void)distinct;
    }
    // The expected list: first occurrence of each line, in order.
    {
        std::vector<std::string> lines;
        size_t pos = 0;
        // Each line written above ends in a line feed, so find succeeds on every pass and pos
        // finally lands on the end of the input.
        while (pos < input.size()) {
            size_t e = input.find('\n', pos);
            std::string l = input.substr(pos, e - pos);
            if (!l.empty() && l.back() == '\r')
                l.pop_back();
            lines.push_back(l);
            pos = e + 1;
        }
        std::vector<std::string> seenOrder;
        std::set<std::string> seen;
        // insert reports whether the line is new, so the vector keeps the first occurrences in
        // order while the set does the lookups. This works out the expected list without using the
        // code under test.
        for (auto &l : lines)
            if (seen.insert(l).second)
                seenOrder.push_back(l);
        distinct = seenOrder;
        for (auto &l : distinct)
            expected += l + "\r\n";
    }
    ASSERT_TRUE(apitest::writeFile(dir.file("big.txt"), input));

    VmStringArray list;
    list.put_Utf8(true);
    // Unique has to be on before the load, because the duplicates are to be dropped while the
    // lines are being added.
    list.put_Unique(true);
    ASSERT_TRUE(list.LoadFromFile(dir.file("big.txt").c_str()));
    ASSERT_EQ((int)distinct.size(), list.get_Count());
    ASSERT_TRUE(list.SaveToFile(dir.file("saved.txt").c_str()));
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two very large strings.
    EXPECT_TRUE(apitest::readFile(dir.file("saved.txt")) == expected);

    VmString ser;
    ASSERT_TRUE(list.Serialize(ser));
    std::string serText = ser.getUtf8();
    // The script splits at commas and strips the line breaks inside each element. With
    // validate=True Python refuses any other character outside the base64 alphabet instead of
    // skipping it, so stray output from Serialize fails the test.
    std::string script = "import base64,sys\n"
                         "t=open(sys.argv[1],'rb').read().decode()\n"
                         "sys.stdout.buffer.write(b''.join(base64.b64decode(p.replace('\\r\\n',''),validate=True)+b'\\n' for p in t.split(',')))\n";
    ASSERT_TRUE(apitest::writeFile(dir.file("ser.txt"), serText));
    ASSERT_TRUE(apitest::writeFile(dir.file("dec.py"), script));
    // Starting at -1 means that a run which does not set the status fails the check below.
    int status = -1;
    std::string decoded =
        apitest::runTool("/usr/bin/python3 " + dir.file("dec.py") + " " + dir.file("ser.txt"), "", &status);
    EXPECT_EQ(0, status);
    std::string want;
    for (auto &l : distinct)
        want += l + "\n";
    EXPECT_TRUE(decoded == want) << decoded.size() << " vs " << want.size();

    // And back through our own reader, under Unique again: nothing new.
    ASSERT_TRUE(list.AppendSerialized(serText.c_str()));
    EXPECT_EQ((int)distinct.size(), list.get_Count());
}

TEST(StringArrayHandles, WrappingRules)
{
    VmStringArray h;
    h.put_Utf8(true);
    EXPECT_TRUE(h.Append("one"));
    EXPECT_TRUE(h.get_LastMethodSuccess());
    // "one" becomes "uno", then "zero" goes in front, and index 99 is past the end, so "two" is
    // appended. The list is now zero, uno, two.
    h.ReplaceAt(0, "uno");
    h.Prepend("zero");
    h.InsertAt(99, "two");
    EXPECT_TRUE(h.get_LastMethodSuccess());
    EXPECT_STREQ("zero", h.getString(0));
    EXPECT_STREQ("uno", h.string(1));
    // Methods returning a pointer answer null for an index out of range, so callers have to check
    // before using the text.
    EXPECT_EQ(nullptr, h.getString(9));
    EXPECT_STREQ("two", h.lastString());
    EXPECT_STREQ("zero\r\nuno\r\ntwo", h.saveToText());

    // The void methods report success even when the list refuses.
    h.SplitAndAppend("abc", "");
    EXPECT_TRUE(h.get_LastMethodSuccess());
    // Queries leave LastMethodSuccess as it was.
    EXPECT_FALSE(h.SaveNthToFile(42, "/nonexistent/x"));
    // The failed save has set the flag to false on purpose: the two queries below succeed, so if
    // they touched the flag it would turn true.
    EXPECT_FALSE(h.get_LastMethodSuccess());
    EXPECT_TRUE(h.Contains("uno"));
    EXPECT_EQ(1, h.Find("uno", 0));
    EXPECT_FALSE(h.get_LastMethodSuccess());

    VmStringArray other;
    other.put_Utf8(true);
    other.Append("uno");
    // "uno" goes, leaving zero and two. The Union below then appends it again, which brings the
    // count back to 3.
    h.Subtract(other);
    EXPECT_TRUE(h.get_LastMethodSuccess());
    EXPECT_EQ(2, h.get_Count());
    h.Union(other);
    EXPECT_EQ(3, h.get_Count());

    // A handle copy has no list: every call answers the failure value.
    VmStringArray copy(h);
    EXPECT_EQ(-1, copy.GetStringLen(0));
    EXPECT_EQ(-1, copy.Find("x", 0));
    EXPECT_FALSE(copy.Append("x"));
    EXPECT_EQ(nullptr, copy.pop());
    h.Union(copy);  // nothing happens
    EXPECT_EQ(3, h.get_Count());
}

TEST(StringArrayHandles, WideTwin)
{
    VmStringArrayW w;
    EXPECT_TRUE(w.Append(L"caf\u00e9"));
    EXPECT_TRUE(w.Append(L"\U0001F600"));
    EXPECT_STREQ(L"caf\u00e9", w.getString(0));
    // The length counts UTF-16 units here as well, so U+1F600 gives 2 even where one wchar_t holds
    // the whole character.
    EXPECT_EQ(2, w.GetStringLen(1));
    EXPECT_TRUE(w.Contains(L"\U0001F600"));
    // Serialising works on the UTF-8 form even for wide strings: the first element is the five
    // bytes 63 61 66 C3 A9, the second the four bytes F0 9F 98 80.
    EXPECT_STREQ(L"Y2Fmw6k=,8J+YgA==", w.serialize());

    VmStringArrayW other;
    other.Append(L"caf\u00e9");
    w.Subtract(other);
    EXPECT_EQ(1, w.get_Count());

    // The wide twin checks the other handle too: a copy holds no list.
    VmStringArrayW copy(w);
    w.Union(copy);
    EXPECT_EQ(1, w.get_Count());
    EXPECT_EQ(-1, copy.GetStringLen(0));
    EXPECT_FALSE(copy.Append(L"x"));
    EXPECT_EQ(nullptr, copy.lastString());
}

TEST(StringCountSet, CountsCopiesAndGrows)
{
    velmora::StringCountSet *s = velmora::StringCountSet::createNewObject(0);
    ASSERT_NE(nullptr, s);
    // Asking for a size of 0 is allowed and gives a table of 521 buckets.
    EXPECT_EQ(521u, s->getNumBuckets());
    for (int i = 0; i < 5000; ++i) {
        std::string k = "k" + std::to_string(i);
        ASSERT_TRUE(s->add((const unsigned char *)k.data(), (unsigned)k.size()));
        // The same key goes in a second time, so 10000 calls leave 5000 distinct strings with a
        // count of 2.
        ASSERT_TRUE(s->add((const unsigned char *)k.data(), (unsigned)k.size()));
    }
    // The table has to grow as strings come in, and the counts must survive the move to new
    // buckets, which the "k1" checks below confirm.
    EXPECT_GT(s->getNumBuckets(), 2000u);
    EXPECT_EQ(5000u, s->getNumDistinct());
    const unsigned char *k1 = (const unsigned char *)"k1";
    EXPECT_EQ(2u, s->countOf(k1, 2));
    // One call takes away one copy, so the string is still present at a count of 1 and gone after
    // the second call.
    s->removeOne(k1, 2);
    EXPECT_TRUE(s->contains(k1, 2));
    s->removeOne(k1, 2);
    EXPECT_FALSE(s->contains(k1, 2));
    // Embedded NULs and the empty string are strings like any other.
    EXPECT_TRUE(s->add((const unsigned char *)"a\0b", 3));
    // The two keys differ only behind the NUL. A comparison that stopped there would see "a" in
    // both and answer true.
    EXPECT_FALSE(s->contains((const unsigned char *)"a\0c", 3));
    EXPECT_FALSE(s->contains((const unsigned char *)"", 0));
    EXPECT_TRUE(s->add((const unsigned char *)"", 0));
    EXPECT_TRUE(s->contains((const unsigned char *)"", 0));
    delete s;
}

namespace {

// Takes ownership: the lists returned by the split calls belong to the caller, and this deletes
// its argument once the strings are copied. A null list shows up as "<null>" and not as an empty
// result.
Strings listOf(VmStringArray *a)
{
    Strings v;
    if (!a)
        return {"<null>"};
    for (int i = 0; i < a->get_Count(); ++i)
        v.push_back(a->getString(i));
    delete a;
    return v;
}

} // namespace

TEST(VmStringSplit, PartsAndTokens)
{
    VmString s;
    s.put_Utf8(true);
    s.setString("a,,b,");
    // The text cuts into "a", "", "b" and "". With the last flag false the empty parts are
    // dropped; with it true, as in the next call, all four stay, including the one behind the
    // final comma.
    EXPECT_EQ(Strings({"a", "b"}), listOf(s.split(',', false, false, false)));
    VmStringArray *keep = s.split(',', false, false, true);
    ASSERT_NE(nullptr, keep);
    keep->put_Utf8(true);
    EXPECT_EQ(4, keep->get_Count());
    EXPECT_STREQ("", keep->getString(3));
    delete keep;

    VmString empty;
    // Empty text has no parts, even when empty ones are to be kept, and the caller still gets a
    // list to delete rather than null.
    VmStringArray *none = empty.split(',', false, false, true);
    ASSERT_NE(nullptr, none);
    EXPECT_EQ(0, none->get_Count());
    EXPECT_FALSE(none->get_Unique());
    delete none;

    s.setString("one \"two three\"");
    // The quotes protect the space between the two words, and they stay in the part.
    VmStringArray *ws = s.splitAtWS();
    ASSERT_NE(nullptr, ws);
    ws->put_Utf8(true);
    ASSERT_EQ(2, ws->get_Count());
    EXPECT_STREQ("\"two three\"", ws->getString(1));
    delete ws;

    s.setString("a;b c\\;d");
    // The tokens are "a", ";", "b" and "c\;d". A delimiter becomes a token of its own, white space
    // separates and is dropped, and a semicolon behind a backslash does not cut; the backslash is
    // kept.
    VmStringArray *t = s.tokenize(";");
    ASSERT_NE(nullptr, t);
    t->put_Utf8(true);
    ASSERT_EQ(4, t->get_Count());
    EXPECT_STREQ(";", t->getString(1));
    EXPECT_STREQ("c\\;d", t->getString(3));
    delete t;

    s.setString("x|y\xC3\xA9z");
    VmStringArrayW *w = s.w_split2W(L"|", false, false, false);
    ASSERT_NE(nullptr, w);
    ASSERT_EQ(2, w->get_Count());
    EXPECT_STREQ(L"y\u00e9z", w->getString(1));
    delete w;
    VmStringArrayW *wt = s.w_tokenizeW(L"|");
    ASSERT_NE(nullptr, wt);
    // The delimiter counts as a token here too, so the text gives "x", "|" and the rest.
    EXPECT_EQ(3, wt->get_Count());
    delete wt;
}

TEST(StringArrayHandles, LoadTaskResult)
{
    velmora::ClsTask *task = velmora::ClsTask::createNewCls();
    ASSERT_NE(nullptr, task);
    ClsStringArray *produced = ClsStringArray::createNewCls();
    XString x;
    x.setFromUtf8("from the task");
    produced->Append(x);
    task->setObjectResult(produced);  // the task holds the producer's reference
    // Starts the handle without a task, so that inject can put in the one prepared above.
    VmTask handle(VmTask::NoTask{});
    handle.inject(task);

    VmStringArray list;
    list.put_Utf8(true);
    list.Append("mine");
    EXPECT_TRUE(list.LoadTaskResult(handle));
    // The handle shares the task's list object instead of copying it: one reference is the task's
    // and one is the handle's. The string "mine" is gone because the whole list was swapped, not
    // added to.
    EXPECT_EQ(2, produced->getRefCount());
    EXPECT_STREQ("from the task", list.getString(0));

    VmTask empty;
    VmStringArray unchanged;
    unchanged.put_Utf8(true);
    unchanged.Append("keep");
    // When the task has no result to give, the call fails and the handle keeps the list it had.
    EXPECT_FALSE(unchanged.LoadTaskResult(empty));
    EXPECT_STREQ("keep", unchanged.getString(0));

    VmTaskW wide;
    VmStringArrayW w;
    EXPECT_FALSE(w.LoadTaskResult(wide));
}

// Two lists united and subtracted in opposite directions on two threads: the other list is
// copied under its own lock first, so neither thread ever waits for the other's lock while
// holding its own.
TEST(StringArray, OppositeUnionsDoNotBlock)
{
    ListFixture a, b;
    for (int i = 0; i < 50; ++i) {
        a.append("a" + std::to_string(i));
        b.append("b" + std::to_string(i));
    }
    a.sa->put_Unique(true);
    b.sa->put_Unique(true);
    std::thread t1([&] {
        for (int i = 0; i < 200; ++i) {
            a.sa->Union(*b.sa);
            // Switching Trim makes the list prepare its strings again while the other thread is
            // reading them. The strings have no outer spaces, so their contents do not change.
            a.sa->put_Trim(i % 2 == 0);
        }
    });
    std::thread t2([&] {
        for (int i = 0; i < 200; ++i) {
            b.sa->Union(*a.sa);
            b.sa->Subtract(*a.sa);
        }
    });
    t1.join();
    t2.join();
    // The result does not depend on how the threads interleave. The second thread removes from b
    // only strings that a already holds, and a itself loses none, so a's 50 strings and b's 50 are
    // all in a at the end.
    EXPECT_EQ(100, a.sa->get_Count());
}

// With a single-byte ANSI code page, a file that already is UTF-8 keeps its characters (no
// second conversion that would turn each byte into a character of its own), while bytes that
// are not UTF-8 are read in the ANSI code page.
TEST(StringArray, LoadFromFileConvertsOnlyNonUtf8)
{
    apitest::SettingsGuard guard;
    velmora::Psdk::setAnsiCodePage(1252);
    apitest::TempDir dir;
    ASSERT_TRUE(apitest::writeFile(dir.file("u.txt"), "caf\xC3\xA9 \xE2\x82\xAC\n"));
    // In code page 1252, 0xE9 is U+00E9 and 0x80 is the euro sign. Neither byte forms valid UTF-8
    // here, so the file has to be converted and should give the same text as u.txt.
    ASSERT_TRUE(apitest::writeFile(dir.file("a.txt"), "caf\xE9 \x80\n"));
    // UTF-16 little endian with its byte order mark: 2 bytes of mark and three units of 2 make 8.
    // The length is given because the text contains NULs, and the literal is split so that the c
    // is not read as part of \xFE.
    ASSERT_TRUE(apitest::writeFile(dir.file("b.txt"), std::string("\xFF\xFE" "c\0\xE9\0\n\0", 8)));
    for (const char *name : {"u.txt", "a.txt", "b.txt"}) {
        ListFixture f;
        XString p;
        p.setFromUtf8(dir.file(name).c_str());
        ASSERT_TRUE(f.sa->LoadFromFile(p)) << name;
        std::string want = std::string(name) == "b.txt" ? "c\xC3\xA9" : "caf\xC3\xA9 \xE2\x82\xAC";
        EXPECT_EQ(Strings({want}), f.all()) << name;
    }
}
