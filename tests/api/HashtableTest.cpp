// The hashtable object and its handle, the string table object and its handle, and the
// string builder they exchange text through. The XML form is checked with xmllint and the
// query-string reader against Python's urllib.parse.parse_qsl.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ApiTestUtil.h"
#include "api/ClsHashtable.h"
#include "api/ClsStringBuilder.h"
#include "api/ClsStringTable.h"
#include "api/VmHashtable.h"
#include "api/VmString.h"
#include "api/VmStringBuilder.h"
#include "api/VmStringTable.h"
#include "foundation/HashMap.h"
#include "foundation/XString.h"
#include "common/TestSkip.h"

using velmora::ClsHashtable;
using velmora::XString;

namespace {

// The caller owns the result and here always wraps it in a unique_ptr. UTF-8 mode is set before
// any use, since the tests pass and compare raw UTF-8 bytes through const char pointers.
VmHashtable *newTable()
{
    VmHashtable *t = new VmHashtable();
    t->put_Utf8(true);
    return t;
}

std::string hexOf(const std::string &s)
{
    static const char *d = "0123456789abcdef";
    std::string out;
    // Reading each byte as unsigned keeps the shift from giving a negative index: 0xC3 gives d[12]
    // and d[3], "c3".
    for (unsigned char c : s) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

// Every key and value of the table as "hex(key) hex(value)" lines, sorted.
std::string dumpTable(VmHashtable &t)
{
    VmStringTable keys;
    keys.put_Utf8(true);
    std::vector<std::string> lines;
    // GetKeys returns false for an empty table, so an empty table dumps as "" and not as an error.
    if (t.GetKeys(keys)) {
        for (int i = 0; i < keys.get_Count(); ++i) {
            std::string k = keys.stringAt(i);
            const char *v = t.lookupStr(k.c_str());
            // Hex keeps spaces, line breaks and separators in a key or value from breaking the
            // line format. A null value dumps like an empty one, so this text cannot tell the two
            // apart.
            lines.push_back(hexOf(k) + " " + hexOf(v ? v : ""));
        }
    }
    // The order in which the map hands out its keys must not matter, so whatever is compared with
    // this dump has to be sorted the same way.
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (auto &l : lines)
        out += l + "\n";
    return out;
}

} // namespace

TEST(Hashtable, QueryParamsEdgeCases)
{
    struct Case {
        const char *query;
        std::map<std::string, std::string> want;
    } cases[] = {
        {"a=1&b=x%20y&c", {{"a", "1"}, {"b", "x y"}, {"c", ""}}},
        {"k=1&k=2", {{"k", "2"}}},
        {"a=1&&b=2&", {{"a", "1"}, {"b", "2"}}},
        {"p=1=2", {{"p", "1=2"}}},
        {"q=a+b%2Bc&%C3%A9=%E2%82%AC", {{"q", "a b+c"}, {"\xC3\xA9", "\xE2\x82\xAC"}}},
        {"x=\"a&b\"", {{"x", "\"a&b\""}}},
        {"", {}},
    };
    for (const Case &c : cases) {
        std::unique_ptr<VmHashtable> t(newTable());
        // Success is expected for the empty query too: it adds nothing and is no error.
        EXPECT_TRUE(t->AddQueryParams(c.query)) << c.query;
        std::string want;
        std::vector<std::string> lines;
        for (auto &kv : c.want)
            lines.push_back(hexOf(kv.first) + " " + hexOf(kv.second));
        std::sort(lines.begin(), lines.end());
        for (auto &l : lines)
            want += l + "\n";
        EXPECT_EQ(want, dumpTable(*t)) << c.query;
    }
}

// Random queries over a small alphabet (separators, escapes, '+', UTF-8) read by our table
// and by parse_qsl(keep_blank_values=True), the last value of a key winning.
TEST(Hashtable, QueryParamsAgreeWithParseQsl)
{
    if (!apitest::haveTool("/usr/bin/python3"))
        VM_SKIP(package) << "python3 missing";
    // The fixed seed makes each run build the same 300 queries, so a failure can be repeated.
    std::mt19937 rng(1234);
    // Atoms are joined blindly, so new escapes arise across them: "%4" followed by "a" reads as
    // %4a, the letter J. "&" is listed twice and is drawn twice as often. There is no double
    // quote, because the table keeps an "&" inside quotes, as the x="a&b" case above shows, while
    // parse_qsl would split there.
    const std::vector<std::string> atoms = {"a", "b", "K", "=", "&", "&", "+", "%20", "%2B", "%26", "%3D",
                                            "%C3%A9", "\xC3\xA9", "%e2%82%ac", "%zz", "%4", "~", "."};
    std::vector<std::string> queries;
    for (int i = 0; i < 300; ++i) {
        std::string q;
        // Zero to eleven atoms, so an empty query can occur as well.
        int n = (int)(rng() % 12);
        for (int j = 0; j < n; ++j)
            q += atoms[rng() % atoms.size()];
        queries.push_back(q);
    }
    apitest::TempDir dir;
    std::string input;
    for (auto &q : queries)
        input += hexOf(q) + "\n";
    // Latin-1 maps each byte to one character and back, so both sides compare raw bytes even where
    // a query is not valid UTF-8. The [:-1] drops only the piece after the last newline; an empty
    // query is an empty line and still gets its block. Assigning d[k] again lets the last value
    // win, and "--" closes each block, which no row of hex digits can equal.
    std::string script =
        "import sys, urllib.parse\n"
        "for line in sys.stdin.read().split('\\n'):\n"
        "    if line == '' and False: pass\n"
        "for line in open(sys.argv[1]).read().split('\\n')[:-1]:\n"
        "    q = bytes.fromhex(line).decode('latin-1')\n"
        "    d = {}\n"
        "    for k, v in urllib.parse.parse_qsl(q, keep_blank_values=True, encoding='latin-1'):\n"
        "        d[k] = v\n"
        "    rows = sorted(k.encode('latin-1').hex() + ' ' + v.encode('latin-1').hex() for k, v in d.items())\n"
        "    print(''.join(r + '\\n' for r in rows) + '--')\n";
    ASSERT_TRUE(apitest::writeFile(dir.file("q.txt"), input));
    ASSERT_TRUE(apitest::writeFile(dir.file("q.py"), script));
    int status = -1;
    std::string out = apitest::runTool("/usr/bin/python3 " + dir.file("q.py") + " " + dir.file("q.txt"), "", &status);
    ASSERT_EQ(0, status);
    std::istringstream in(out);
    std::string line, block;
    size_t idx = 0;
    while (std::getline(in, line)) {
        if (line != "--") {
            block += line + "\n";
            continue;
        }
        // Guards the queries[idx] below should the script print more blocks than there are
        // queries; the count after the loop catches too few.
        ASSERT_LT(idx, queries.size());
        std::unique_ptr<VmHashtable> t(newTable());
        EXPECT_TRUE(t->AddQueryParams(queries[idx].c_str()));
        EXPECT_EQ(block, dumpTable(*t)) << "query: " << queries[idx];
        block.clear();
        idx++;
    }
    EXPECT_EQ(queries.size(), idx);
}

TEST(Hashtable, ValuesKeysAndCapacity)
{
    std::unique_ptr<VmHashtable> t(newTable());
    VmString s;
    EXPECT_FALSE(t->LookupStr("nothing", s));
    EXPECT_TRUE(s.isEmpty());
    EXPECT_EQ(0, t->LookupInt("nothing"));
    EXPECT_FALSE(t->Contains("x"));

    EXPECT_TRUE(t->AddInt("n", -5));
    // An integer is stored as its decimal text, so it can be read back as a string or as a number.
    EXPECT_STREQ("-5", t->lookupStr("n"));
    EXPECT_EQ(-5, t->LookupInt("n"));
    EXPECT_TRUE(t->AddStr("7", "seven"));
    // An integer key is the same key as its decimal text, here "7".
    EXPECT_TRUE(t->ContainsIntKey(7));
    EXPECT_FALSE(t->Contains("N"));  // exact bytes
    EXPECT_TRUE(t->Remove("7"));
    EXPECT_FALSE(t->Remove("7"));

    ClsHashtable *impl = static_cast<ClsHashtable *>(t->getImpl());
    struct {
        int n;
        unsigned buckets;
    } caps[] = {{0, 521}, {50, 101}, {-1, 101}, {1000, 1000}};
    // A capacity of 0 gives 521 buckets, 50 and -1 both come out as 101, and 1000 is taken as it
    // is. The key added in each round shows that the call also empties the table.
    for (auto &c : caps) {
        t->AddStr("k", "v");
        EXPECT_TRUE(t->ClearWithNewCapacity(c.n));
        EXPECT_EQ(c.buckets, impl->getHashMap()->getNumBuckets());
        EXPECT_FALSE(t->Contains("k"));
    }
}

TEST(Hashtable, XmlFormWithXmllint)
{
    std::unique_ptr<VmHashtable> empty(newTable());
    VmStringBuilder sb;
    sb.put_Utf8(true);
    // Unlike GetKeys, writing an empty table succeeds and gives a root element with no entries.
    ASSERT_TRUE(empty->ToXmlSb(sb));
    EXPECT_STREQ("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<hashtable>\r\n</hashtable>\r\n", sb.getAsString());

    std::unique_ptr<VmHashtable> t(newTable());
    t->AddStr("a<b", "x&y");
    t->AddStr("caf\xC3\xA9 \xE2\x82\xAC", "\xF0\x9F\x98\x80 \"q\" 'a' \xE6\x97\xA5\xE6\x9C\xAC");
    // An XML parser turns a raw CR LF into a single LF, so this value survives the round trip
    // below only if its CR is kept in some other form.
    t->AddStr("crlf", "line1\r\nline2\ttab");
    t->AddStr("empty", "");
    VmStringBuilder xml;
    xml.put_Utf8(true);
    ASSERT_TRUE(t->ToXmlSb(xml));
    std::string text = xml.getAsString();
    EXPECT_NE(std::string::npos, text.find("<e><k>a&lt;b</k><v>x&amp;y</v></e>\r\n"));
    // UTF-8 is written as it is: no entity names for its bytes.
    EXPECT_NE(std::string::npos, text.find("<k>caf\xC3\xA9 \xE2\x82\xAC</k>"));
    EXPECT_EQ(std::string::npos, text.find("&eacute;"));

    // Without xmllint only this check is left out; the rest of the test still runs.
    if (apitest::haveTool("/usr/bin/xmllint")) {
        int status = -1;
        apitest::runTool("/usr/bin/xmllint --noout -", text, &status);
        EXPECT_EQ(0, status) << text;
    }

    std::unique_ptr<VmHashtable> back(newTable());
    ASSERT_TRUE(back->AddFromXmlSb(xml));
    EXPECT_EQ(dumpTable(*t), dumpTable(*back));

    // Text is data, never a file name; malformed text is an error and adds nothing.
    apitest::TempDir dir;
    std::string path = dir.file("t.xml");
    ASSERT_TRUE(apitest::writeFile(path, text));
    VmStringBuilder name;
    name.put_Utf8(true);
    name.Append(path.c_str());
    std::unique_ptr<VmHashtable> none(newTable());
    EXPECT_FALSE(none->AddFromXmlSb(name));
    EXPECT_EQ("", dumpTable(*none));
    // The same path loads through the file method, so the refusal above was not due to a missing
    // or bad file.
    EXPECT_TRUE(none->AddFromXmlFile(path.c_str()));
    EXPECT_EQ(dumpTable(*t), dumpTable(*none));
}

TEST(StringTable, ObjectAndHandle)
{
    VmStringTable st;
    st.put_Utf8(true);
    // Empty pieces are kept, the one after the last comma included: "a", "", "b", "".
    EXPECT_TRUE(st.SplitAndAppend("a,,b,", ",", false, false));
    ASSERT_EQ(4, st.get_Count());
    EXPECT_STREQ("a", st.stringAt(0));
    EXPECT_STREQ("", st.stringAt(1));
    EXPECT_STREQ("", st.stringAt(3));
    st.Clear();
    // With the third argument true, a comma inside quotes does not split, and the quotes stay in
    // the item.
    EXPECT_TRUE(st.SplitAndAppend("x,\"y,z\"", ",", true, false));
    ASSERT_EQ(2, st.get_Count());
    EXPECT_STREQ("\"y,z\"", st.stringAt(1));

    VmString out;
    out.put_Utf8(true);
    // StringAt appends to its output and does not replace it, hence "pre:x".
    out.setString("pre:");
    EXPECT_TRUE(st.StringAt(0, out));
    EXPECT_STREQ("pre:x", out.getUtf8());
    EXPECT_FALSE(st.StringAt(5, out));
    EXPECT_EQ(nullptr, st.stringAt(-1));

    // This becomes item 2, after x and the quoted item. IntAt reads its leading digits and gives
    // -1 for an index past the end.
    st.Append("42abc");
    EXPECT_EQ(42, st.IntAt(2));
    EXPECT_EQ(-1, st.IntAt(3));
    EXPECT_EQ(2, st.FindSubstring(0, "ABC", false));
    EXPECT_EQ(-1, st.FindSubstring(0, "ABC", true));

    apitest::TempDir dir;
    ASSERT_TRUE(apitest::writeFile(dir.file("a.txt"), "abcdefgh"));
    VmStringTable f;
    f.put_Utf8(true);
    // Pieces are one character shorter than the number passed: with 5, the eight characters come
    // out as 4 and 4, not 5 and 3.
    EXPECT_TRUE(f.AppendFromFile(5, "utf-8", dir.file("a.txt").c_str()));
    ASSERT_EQ(2, f.get_Count());
    EXPECT_STREQ("abcd", f.stringAt(0));
    EXPECT_STREQ("efgh", f.stringAt(1));
    EXPECT_FALSE(f.AppendFromFile(5, "no-such-charset", dir.file("a.txt").c_str()));

    VmStringBuilder sb;
    sb.put_Utf8(true);
    // CR LF and a bare LF both end a line, and the final one starts no further item, unlike the
    // trailing comma in SplitAndAppend.
    sb.Append("one\r\n\r\ntwo\n");
    VmStringTable g;
    g.put_Utf8(true);
    EXPECT_TRUE(g.AppendFromSb(sb));
    ASSERT_EQ(3, g.get_Count());
    EXPECT_STREQ("", g.stringAt(1));
    EXPECT_TRUE(g.SaveToFile("iso-8859-1", dir.file("out.txt").c_str()));
    // Lines end as the platform's text files do (LF here).
    EXPECT_EQ("one\n\ntwo\n", apitest::readFile(dir.file("out.txt")));

    // Keys of a hashtable, in the map's order.
    std::unique_ptr<VmHashtable> t(newTable());
    t->AddStr("k1", "v");
    t->AddStr("k2", "v");
    VmStringTable keys;
    EXPECT_TRUE(t->GetKeys(keys));
    EXPECT_EQ(2, keys.get_Count());
    std::unique_ptr<VmHashtable> fresh(newTable());
    // An empty table makes GetKeys return false, which dumpTable relies on.
    EXPECT_FALSE(fresh->GetKeys(keys));
}
