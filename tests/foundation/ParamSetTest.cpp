// Parameter sets: insertion order, duplicates, the stable sort that request signing relies on,
// and query-string loading checked against Python's urllib.parse.parse_qsl.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ToolPeer.h"
#include "foundation/LogBase.h"
#include "foundation/ParamSet.h"
#include "foundation/StringBuffer.h"
#include "foundation/StringPair.h"
#include "common/TestSkip.h"

using namespace velmora;

namespace {

// Exercises a parameter set through adding, finding, removing, copying, sorting, substitution and
// query-string loading. One helper flattens the pairs in index order to "name=value" joined by
// commas, so a single comparison checks order, duplicates and empty values together. The other
// turns bytes into hex, which lets arbitrary query bytes travel line by line to Python and back.
// The last test builds its queries from a fixed seed, sends them in one batch and compares the
// answers by position.
std::string dump(const _vmParamSet &ps)
{
    std::string s;
    for (int i = 0; i < ps.getNumParams(); i++) {
        StringBuffer n, v;
        ps.getParamByIndex(i, n, v);
        if (i)
            s += ",";
        s += std::string(n.getString()) + "=" + v.getString();
    }
    return s;
}

std::string hexOf(const char *s, unsigned n)
{
    static const char h[] = "0123456789abcdef";
    std::string r;
    for (unsigned i = 0; i < n; i++) {
        // Goes through unsigned char because a plain char may be signed: byte 0xC3 must give the
        // indexes 12 and 3, not a negative one.
        unsigned char c = (unsigned char)s[i];
        r += h[c >> 4];
        r += h[c & 15];
    }
    return r;
}

} // namespace

TEST(ParamSet, AddFindRemove)
{
    _vmParamSet ps;
    ASSERT_TRUE(ps.addParam("a", "1", false));
    // With false as the last argument an existing name has its value replaced; with true a second
    // pair is added behind it.
    ASSERT_TRUE(ps.addParam("a", "2", false));
    EXPECT_EQ(dump(ps), "a=2");
    ASSERT_TRUE(ps.addParam("a", "3", true));
    EXPECT_EQ(dump(ps), "a=2,a=3");
    StringBuffer v;
    // Of several pairs with the same name, the first one answers.
    EXPECT_TRUE(ps.getParam("a", v));
    EXPECT_STREQ(v.getString(), "2");
    EXPECT_FALSE(ps.getParam("b", v));
    EXPECT_FALSE(ps.addParam(nullptr, "x", true));
    ASSERT_TRUE(ps.addParam("Host", nullptr, true));
    // The result is an index, or -1 when nothing matches, and case counts. "Host" is at 2 behind
    // the two "a" pairs.
    EXPECT_EQ(ps.hasParam("host"), -1);
    EXPECT_EQ(ps.hasParam("Host"), 2);
    EXPECT_EQ(ps.hasParam(nullptr), -1);
    StringBuffer n;
    EXPECT_FALSE(ps.getParamByIndex(3, n, v));
    EXPECT_FALSE(ps.getParamByIndex(-1, n, v));

    // False removes just the first match, true removes every match. An absent name still counts as
    // success, but a null name does not.
    EXPECT_TRUE(ps.removeParam("a", false));
    EXPECT_EQ(dump(ps), "a=3,Host=");
    ASSERT_TRUE(ps.addParam("a", "4", true));
    EXPECT_TRUE(ps.removeParam("a", true));
    EXPECT_EQ(dump(ps), "Host=");
    EXPECT_TRUE(ps.removeParam("zzz", true));
    EXPECT_FALSE(ps.removeParam(nullptr, true));
    ps.clearAllParams();
    EXPECT_EQ(ps.getNumParams(), 0);

    _vmParamSet *p = _vmParamSet::createNewObject();
    ASSERT_NE(p, nullptr);
    p->addParam("x", "y", false);
    _vmParamSet copy;
    copy.addParam("old", "gone", false);
    // The copy replaces what the target held, so "old" is gone afterwards.
    ASSERT_TRUE(copy.copyFrom(*p));
    EXPECT_EQ(dump(copy), "x=y");
    EXPECT_TRUE(copy.copyFrom(copy));
    // The object from createNewObject belongs to the caller, who deletes it.
    delete p;
}

TEST(ParamSet, SortIsStableByNameThenValue)
{
    _vmParamSet ps;
    ps.addParam("b", "", true);
    ps.addParam("a", "", true);
    ps.addParam("C", "", true);
    ps.sortParams(true);
    // Names compare by byte value, so the capital "C" (0x43) comes before "a" (0x61).
    EXPECT_EQ(dump(ps), "C=,a=,b=");
    ps.sortParams(false);
    EXPECT_EQ(dump(ps), "b=,a=,C=");

    // Equal names order by value; the result does not depend on the insertion order.
    const char *vals[] = {"3", "1", "2", "1", "10"};
    std::vector<int> order = {0, 1, 2, 3, 4};
    std::string first;
    // The fixed seed gives the same engine output on each run.
    std::mt19937 rng(9);
    for (int round = 0; round < 20; round++) {
        std::shuffle(order.begin(), order.end(), rng);
        _vmParamSet s;
        s.addParam("z", "last", true);
        for (int i : order)
            s.addParam("k", vals[i], true);
        s.addParam("a", "first", true);
        s.sortParams(true);
        std::string d = dump(s);
        // Values compare as text and not as numbers, which puts "10" between "1" and "2".
        EXPECT_EQ(d, "a=first,k=1,k=1,k=10,k=2,k=3,z=last");
        s.sortParams(false);
        EXPECT_EQ(dump(s), "z=last,k=3,k=2,k=10,k=1,k=1,a=first");
    }

    // The comparator of the library's quicksort, given two slots.
    _vmParamSet c;
    StringPair pa("a", "1"), pb("b", "2");
    // The comparator receives the addresses of array slots, and each slot holds a pointer to a
    // pair, hence the pointers to pointers below.
    StringPair *sa = &pa, *sb = &pb, *none = nullptr;
    EXPECT_LT(c.qsortCompare(10, &sa, &sb), 0);
    EXPECT_GT(c.qsortCompare(11, &sa, &sb), 0);
    EXPECT_EQ(c.qsortCompare(10, &sa, &sa), 0);
    // Mode 10 sorts ascending and 11 descending. Another mode, an empty slot or a null slot
    // address compares as equal.
    EXPECT_EQ(c.qsortCompare(1, &sa, &sb), 0);
    EXPECT_EQ(c.qsortCompare(10, &sa, &none), 0);
    EXPECT_EQ(c.qsortCompare(10, nullptr, &sb), 0);
}

TEST(ParamSet, Substitution)
{
    _vmParamSet ps;
    ps.addParam("AAA", "BBB", true);
    ps.addParam("BBB", "ccc", true);
    // An empty name would match at any position, so this pair has to be passed over.
    ps.addParam("", "never", true);
    StringBuffer t("x AAA y BBB");
    // The pairs apply in order: the first turns the text into "x BBB y BBB", and the second then
    // rewrites both places.
    EXPECT_TRUE(ps.substituteParams(t));
    EXPECT_STREQ(t.getString(), "x ccc y ccc");  // a later pair rewrites an earlier result
}

TEST(ParamSet, QueryStringEdgeCases)
{
    _vmParamSet ps;
    LogNull log;
    ASSERT_TRUE(ps.loadUrlQueryParamString(StringBuffer("a=1&b=&=x&c&d=e=f"), false, log));
    // "=x" is dropped because its name is empty, "c" gets an empty value, and only the first "="
    // splits, so d keeps "e=f".
    EXPECT_EQ(dump(ps), "a=1,b=,c=,d=e=f");
    // Loading adds to the pairs already there. The flag lowers the names; decoding happens either
    // way. In the value %41 becomes "A" and "+" a space, while "%zz" and "%4" are not complete
    // escapes and stay as they are.
    ASSERT_TRUE(ps.loadUrlQueryParamString(StringBuffer("A%20B=%41+%zz%4"), true, log));
    EXPECT_EQ(dump(ps), "a=1,b=,c=,d=e=f,a b=A %zz%4");
    _vmParamSet q;
    // An "&" inside quotes or after a backslash does not split. The quotes and the backslash
    // remain in the value, and empty fields add no pair.
    ASSERT_TRUE(q.loadUrlQueryParamString(StringBuffer("x=\"a&b\"&y=c\\&d&&"), false, log));
    EXPECT_EQ(dump(q), "x=\"a&b\",y=c\\&d");
    _vmParamSet u;
    ASSERT_TRUE(u.loadUrlQueryParamString(StringBuffer("%C3%89T%C3%89=1&N=2"), true, log));
    EXPECT_EQ(dump(u), "\xC3\x89t\xC3\x89=1,n=2");  // only ASCII letters are lowered
    _vmParamSet e;
    ASSERT_TRUE(e.loadUrlQueryParamString(StringBuffer(""), false, log));
    EXPECT_EQ(e.getNumParams(), 0);
}

// Random query strings (no quotes or backslashes, which our splitter honours and Python's does
// not, and no %00, since names and values are C strings) against parse_qsl with blank values
// kept; Python's pairs with an empty name are the fields our loader skips.
TEST(ParamSet, QueryStringAgreesWithParseQsl)
{
    if (!toolpeer::haveTool("/usr/bin/python3"))
        VM_SKIP(package) << "python3 missing";
    const char alphabet[] = "abcXYZ19=&+%-._~ !*'()/?#[]@$,;:\x80\xC3\xA9";
    std::mt19937 rng(4242);
    std::vector<std::string> queries;
    std::string input;
    for (int i = 0; i < 400; i++) {
        std::string q;
        size_t n = rng() % 60;
        for (size_t k = 0; k < n; k++) {
            if (rng() % 8 == 0) {
                char hex[4];
                // The range is 1 to 255, so %00 never occurs. The buffer holds exactly the percent
                // sign, two digits and the terminator.
                snprintf(hex, sizeof(hex), "%%%02X", (unsigned)(1 + rng() % 255));
                q += hex;
            } else {
                // The subtraction leaves out the literal's terminating NUL.
                q += alphabet[rng() % (sizeof(alphabet) - 1)];
            }
        }
        queries.push_back(q);
        input += hexOf(q.data(), (unsigned)q.size()) + "\n";
    }
    std::string out;
    // Latin-1 maps each byte to one character and back, so Python returns the bytes unchanged. An
    // empty query still prints an empty line, which keeps the answers aligned with the queries.
    toolpeer::run("/usr/bin/python3 -c \"import sys, urllib.parse\n"
                  "for l in sys.stdin:\n"
                  "    q = bytes.fromhex(l.strip()).decode('latin-1')\n"
                  "    ps = urllib.parse.parse_qsl(q, keep_blank_values=True, encoding='latin-1')\n"
                  "    print(','.join(n.encode('latin-1').hex() + '=' + v.encode('latin-1').hex() for n, v in ps if n))\"",
                  input, out);
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < out.size()) {
        size_t e = out.find('\n', pos);
        lines.push_back(out.substr(pos, e - pos));
        pos = e + 1;
    }
    // Must end the test on a mismatch, because the loop below indexes the answers by query number.
    ASSERT_EQ(lines.size(), queries.size());
    LogNull log;
    for (size_t i = 0; i < queries.size(); i++) {
        _vmParamSet ps;
        StringBuffer q;
        q.appendN(queries[i].data(), (unsigned)queries[i].size());
        ASSERT_TRUE(ps.loadUrlQueryParamString(q, false, log));
        std::string mine;
        for (int k = 0; k < ps.getNumParams(); k++) {
            StringBuffer n, v;
            ps.getParamByIndex(k, n, v);
            if (k)
                mine += ",";
            mine += hexOf(n.getString(), n.getSize()) + "=" + hexOf(v.getString(), v.getSize());
        }
        EXPECT_EQ(mine, lines[i]) << queries[i];
    }
}
