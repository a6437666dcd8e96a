// StringBuffer splitting, tokenizing, delimited fields and attribute splitting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StringBufferTestHook.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"

using namespace velmora;

namespace {

class StringBufferSplitMem : public sbtest::HookedTest {};

std::string str(const StringBuffer &sb) { return std::string(sb.getString(), sb.getSize()); }

// An owning array of fields, read back as strings.
struct Fields : ExtPtrArraySb {
    Fields() { m_ownsObjects = true; }
    std::vector<std::string> v() const
    {
        std::vector<std::string> r;
        for (int i = 0; i < getSize(); i++)
            r.push_back(sbAt(i) ? str(*sbAt(i)) : "<null>");
        return r;
    }
};

struct Tokens : ExtPtrArray {
    Tokens() { m_ownsObjects = true; }
    std::vector<std::string> v() const
    {
        std::vector<std::string> r;
        for (int i = 0; i < getSize(); i++)
            r.push_back(str(*static_cast<StringBuffer *>(elementAt(i))));
        return r;
    }
};

using V = std::vector<std::string>;

TEST(StringBufferSplit, SplitTable)
{
    struct Case {
        const char *text;
        char delim;
        bool quotes, escapes;
        V expect;
    };
    const Case cases[] = {
        {"a,,b,", ',', false, false, {"a", "", "b", ""}},
        {",a", ',', false, false, {"", "a"}},
        {"a", ',', false, false, {"a"}},
        {",", ',', false, false, {"", ""}},
        {"", ',', false, false, {}},
        {"a,\"b,c\",d", ',', true, false, {"a", "\"b,c\"", "d"}},
        {"a,\"b,c\",d", ',', false, false, {"a", "\"b", "c\"", "d"}},
        {"a\\,b", ',', false, true, {"a\\,b"}},
        {"a\\,b", ',', false, false, {"a\\", "b"}},
        {"a\\\"b,c\"", ',', true, true, {"a\\\"b", "c\""}},  // an escaped quote opens nothing
        {"x\\\\,y", ',', false, true, {"x\\\\", "y"}},       // an escaped backslash escapes nothing
    };
    for (const Case &c : cases) {
        Fields out;
        EXPECT_TRUE(StringBuffer(c.text).split(out, c.delim, c.quotes, c.escapes)) << c.text;
        EXPECT_EQ(out.v(), c.expect) << c.text;
    }
}

TEST(StringBufferSplit, SplitVariants)
{
    Fields a;
    a.appendString("kept");
    EXPECT_TRUE(StringBuffer("a;b c|d").split2(a, ";|", false, false));
    EXPECT_EQ(a.v(), (V{"kept", "a", "b c", "d"}));  // appended after existing elements

    Fields t;
    t.appendString("  old  ");
    EXPECT_TRUE(StringBuffer(" a , b\t,\r\nc ").splitAndTrim(t, ',', false, false));
    EXPECT_EQ(t.v(), (V{"old", "a", "b", "c"}));
    Fields t2;
    t2.appendString(" x ");
    EXPECT_TRUE(StringBuffer().splitAndTrim(t2, ',', false, false));
    EXPECT_EQ(t2.v(), (V{"x"}));

    Fields n2;
    EXPECT_TRUE(StringBuffer("a:b:c:d").splitUpToN(n2, 2, ':', false, false));
    EXPECT_EQ(n2.v(), (V{"a", "b:c:d"}));
    Fields n3;
    EXPECT_TRUE(StringBuffer("a:b:c:d").splitUpToN(n3, 3, ':', false, false));
    EXPECT_EQ(n3.v(), (V{"a", "b", "c:d"}));
    Fields n0;
    EXPECT_TRUE(StringBuffer("a:b:c").splitUpToN(n0, 1, ':', false, false));
    EXPECT_EQ(n0.v(), (V{"a", "b", "c"}));
    Fields nq;
    EXPECT_TRUE(StringBuffer("\"a:b\":c:d").splitUpToN(nq, 2, ':', true, false));
    EXPECT_EQ(nq.v(), (V{"\"a:b\"", "c:d"}));
    Fields ne;
    EXPECT_TRUE(StringBuffer("a:").splitUpToN(ne, 2, ':', false, false));
    EXPECT_EQ(ne.v(), (V{"a", ""}));
}

TEST(StringBufferSplit, LineEndings)
{
    struct Case {
        const char *text;
        bool quotes;
        V expect;
    };
    const Case cases[] = {
        {"a\r\nb\n\nc", false, {"a", "b", "", "c"}},
        {"a\rb\r\n", false, {"a", "b", ""}},
        {"a\n\r\nb", false, {"a", "", "b"}},
        {"\"x\ny\"\nz", true, {"\"x\ny\"", "z"}},
        {"\"x\ny\"\nz", false, {"\"x", "y\"", "z"}},
    };
    for (const Case &c : cases) {
        Fields out;
        EXPECT_TRUE(StringBuffer(c.text).splitByLineEndings(out, c.quotes, false));
        EXPECT_EQ(out.v(), c.expect) << c.text;
    }
    Fields lines;
    EXPECT_TRUE(StringBuffer("a\r\nb\rc\n\nd").splitIntoLines(lines, 0));
    EXPECT_EQ(lines.v(), (V{"a", "b", "c", "", "d"}));
}

TEST(StringBufferSplit, Boundary)
{
    struct Case {
        const char *text, *boundary;
        int maxParts;
        V expect;
    };
    const Case cases[] = {
        {"XXaXXXXbXX", "XX", 0, {"a", "b"}},
        {"XXaXXXXbXX", "XX", 1, {"a"}},
        {"a--b--c", "--", 2, {"a", "b"}},
        {"abc", "--", 0, {"abc"}},
        {"----", "--", 0, {}},
        {"", "--", 0, {}},
        {"abc", "", 0, {"abc"}},
    };
    for (const Case &c : cases) {
        Fields out;
        EXPECT_TRUE(StringBuffer(c.text).splitUsingBoundary(StringBuffer(c.boundary), out, c.maxParts));
        EXPECT_EQ(out.v(), c.expect) << c.text << " / " << c.boundary;
    }
}

TEST(StringBufferSplit, TokensAndCounts)
{
    Tokens t;
    EXPECT_TRUE(StringBuffer("f(x);").tokenizeCPP(t));
    EXPECT_EQ(t.v(), (V{"f", "(", "x", ")", ";", ""}));
    EXPECT_EQ(StringBuffer("f(x);").tokenCount("*;(){}&+=[],!~"), 2u);

    Tokens q;
    EXPECT_TRUE(StringBuffer("  say \"a b;\" \\; end").tokenize(q, ";"));
    EXPECT_EQ(q.v(), (V{"say", "\"a b;\"", "\\;", "end"}));
    EXPECT_EQ(StringBuffer("  say \"a b;\" \\; end").tokenCount(";"), 4u);

    Tokens w;
    EXPECT_TRUE(StringBuffer("a b ").tokenize(w, nullptr));
    EXPECT_EQ(w.v(), (V{"a", "b", ""}));
    Tokens e;
    EXPECT_TRUE(StringBuffer().tokenize(e, ";"));
    EXPECT_EQ(e.getSize(), 0);
    EXPECT_EQ(StringBuffer().tokenCount(";"), 0u);
    EXPECT_EQ(StringBuffer(" ;; ").tokenCount(";"), 0u);

    EXPECT_EQ(StringBuffer().countColumns(',', false, false), 0u);
    EXPECT_EQ(StringBuffer("a").countColumns(',', false, false), 1u);
    EXPECT_EQ(StringBuffer("a,\"b,c\",\\,d").countColumns(',', true, true), 3u);
    EXPECT_EQ(StringBuffer("a,\"b,c\",\\,d").countColumns(',', false, false), 5u);
}

TEST(StringBufferSplit, NthDelimitedRead)
{
    struct Case {
        const char *text;
        unsigned index;
        bool quotes, escapes;
        bool ok;
        const char *expect;
    };
    const Case cases[] = {
        {"a,\"b \"\"q\"\" c\",d", 1, true, false, true, "b \"q\" c"},
        {"a,\"b \"\"q\"\" c\",d", 2, true, false, true, "d"},
        {"a,\"b \"\"q\"\" c\",d", 3, true, false, false, ""},
        {"a,\"x,y\",z", 1, true, false, true, "x,y"},
        {"a,\"x,y\",z", 1, false, false, true, "\"x"},
        {"a\\,b,c", 0, false, true, true, "a,b"},
        {"a\\,b,c", 1, false, true, true, "c"},
        {"a,,c", 1, false, false, true, ""},
        {"a,", 1, false, false, true, ""},
        {"", 0, false, false, false, ""},
        {"abc", 0, false, false, true, "abc"},
        {"abc", 10000001, false, false, false, ""},
    };
    for (const Case &c : cases) {
        StringBuffer out("stale");
        EXPECT_EQ(StringBuffer(c.text).getNthDelimited(c.index, ',', c.quotes, c.escapes, out), c.ok)
            << c.text << " #" << c.index;
        EXPECT_EQ(str(out), c.expect) << c.text << " #" << c.index;
    }
}

TEST(StringBufferSplit, NthDelimitedWriteAndRemove)
{
    struct Case {
        const char *text;
        unsigned index;
        const char *value;
        bool ok;
        const char *expect;
    };
    const Case sets[] = {
        {"a", 3, "x", true, "a,,,x"},
        {"", 0, "", true, ","},
        {"", 0, "v", true, "v"},
        {"", 2, "v", true, ",,v"},
        {"a,b,c", 1, "XYZ", true, "a,XYZ,c"},
        {"a,b,c", 0, "", true, ",b,c"},
        {"a,b,c", 2, "end", true, "a,b,end"},
        {"a,b,c", 3, "d", true, "a,b,c,d"},
        {"\"p,q\",r", 1, "s", true, "\"p,q\",s"},
        {"a", 1000001, "x", false, "a"},
    };
    for (const Case &c : sets) {
        StringBuffer sb(c.text);
        EXPECT_EQ(sb.setNthDelimited(c.index, ',', true, false, StringBuffer(c.value)), c.ok)
            << c.text << " #" << c.index;
        EXPECT_EQ(str(sb), c.expect) << c.text << " #" << c.index;
    }
    // A long tail after the field is kept.
    std::string tail(1000, 't');
    StringBuffer longLine(("a,b," + tail).c_str());
    EXPECT_TRUE(longLine.setNthDelimited(1, ',', false, false, StringBuffer("B")));
    EXPECT_EQ(str(longLine), "a,B," + tail);
    StringBuffer self("a,b");
    EXPECT_TRUE(self.setNthDelimited(2, ',', false, false, self));
    EXPECT_EQ(str(self), "a,b,a,b");

    struct RCase {
        const char *text;
        unsigned index;
        bool ok;
        const char *expect;
    };
    const RCase removes[] = {
        {"a,b,c", 1, true, "a,c"}, {"a,b,c", 0, true, "b,c"}, {"a,b,c", 2, true, "a,b"},
        {"a,b,c", 3, false, "a,b,c"}, {"a", 0, true, ""}, {"", 0, false, ""},
        {"\"x,y\",z", 1, true, "\"x,y\""}, {"a,b,c", 10000001, false, "a,b,c"},
    };
    for (const RCase &c : removes) {
        StringBuffer sb(c.text);
        EXPECT_EQ(sb.removeNthDelimited(c.index, ',', true, false), c.ok) << c.text << " #" << c.index;
        EXPECT_EQ(str(sb), c.expect) << c.text << " #" << c.index;
    }
}

TEST(StringBufferSplit, SeparatePopAndAttributes)
{
    StringBuffer before("<"), after(">");
    EXPECT_TRUE(StringBuffer("key:value:x").separate(':', before, after));
    EXPECT_EQ(str(before), "<key");
    EXPECT_EQ(str(after), ">value:x");
    StringBuffer b2, a2;
    EXPECT_TRUE(StringBuffer(":v").separate(':', b2, a2));
    EXPECT_EQ(b2.getSize(), 0u);
    EXPECT_EQ(str(a2), "v");
    EXPECT_FALSE(StringBuffer("kv").separate(':', b2, a2));
    EXPECT_EQ(str(a2), "v");

    StringBuffer path("a/b/c"), last;
    EXPECT_TRUE(path.pop('/', last));
    EXPECT_EQ(str(last), "c");
    EXPECT_EQ(str(path), "a/b");
    EXPECT_FALSE(path.pop('#', last));
    EXPECT_EQ(str(path), "a/b");
    StringBuffer empty;
    EXPECT_FALSE(empty.pop('/', last));

    struct Case {
        const char *text;
        bool unquote;
        const char *name, *value;
    };
    const Case cases[] = {
        {"  charset = \"utf-8\" ", true, "charset", "utf-8"},
        {"  charset = \"utf-8\" ", false, "charset", "\"utf-8\""},
        {"a=b=c", false, "a", "b=c"},
        {"x = 1\"", true, "x", "1"},  // a trailing quote goes even without a leading one
        {"  lonely  ", true, "lonely", ""},
        {"=v", false, "", "v"},
    };
    for (const Case &c : cases) {
        StringBuffer name("n"), value("v");
        EXPECT_TRUE(StringBuffer(c.text).splitAttrValue(name, value, c.unquote));
        EXPECT_EQ(str(name), c.name) << c.text;
        EXPECT_EQ(str(value), c.value) << c.text;
    }
}

TEST_F(StringBufferSplitMem, AllocationFailureKeepsTheFieldsMadeSoFar)
{
    StringBuffer text("a,b,c,d");
    Fields out;
    hook.failAfter = 0;  // string objects themselves are not counted: only their blocks
    EXPECT_TRUE(text.split(out, ',', false, false));  // short fields never allocate a block
    hook.failAfter = -1;
    std::string big(100, 'q');
    StringBuffer longText((big + "," + big + "," + big).c_str());
    Fields out2;
    hook.failAfter = 1;
    EXPECT_FALSE(longText.split(out2, ',', false, false));
    hook.failAfter = -1;
    EXPECT_EQ(out2.getSize(), 1);
}

} // namespace
