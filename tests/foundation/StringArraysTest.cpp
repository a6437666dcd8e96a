// String arrays with XStrings, splitting, logging and wildcard lists.
#include <gtest/gtest.h>

#include <string>

#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/StringArrays.h"
#include "foundation/StringBuffer.h"
#include "foundation/StringPair.h"
#include "foundation/XString.h"

using namespace velmora;

namespace {
// Checks arrays of string pointers: indexed reads, popping, joining, splitting, logging and
// wildcard matching. Each test turns ownership on before filling an array. One output string is
// reused across the reads, so each comparison also shows that earlier text was replaced. The
// recorder joins logged names and values into one string, so a single comparison covers order and
// count.
class Rec : public LogBase {
public:
    std::string text;
    bool LogData(const char *n, const char *v) override
    {
        text += std::string(n) + "=" + v + ";";
        return true;
    }
};
} // namespace

TEST(StringArrays, XStringExchanges)
{
    ExtPtrArraySb a;
    a.setOwnsObjects(true);
    a.appendString("caf\xC3\xA9");
    a.appendString("two");
    a.appendPtr(nullptr);
    a.appendString("");
    XString x;
    x.appendUtf8("stale");
    ASSERT_TRUE(a.getStringX(0, x));
    EXPECT_STREQ(x.getUtf8(), "caf\xC3\xA9");
    EXPECT_FALSE(a.getStringX(2, x));  // a null slot
    EXPECT_TRUE(x.isEmpty());
    EXPECT_FALSE(a.getStringX(9, x));

    // The null slot adds neither text nor delimiter, while the empty string counts as an entry;
    // the trailing ", " comes from it.
    ASSERT_TRUE(a.toDelimitedString(", ", x));
    EXPECT_STREQ(x.getUtf8(), "caf\xC3\xA9, two, ");
    ASSERT_TRUE(a.toDelimitedString(nullptr, x));
    EXPECT_STREQ(x.getUtf8(), "caf\xC3\xA9two");

    ASSERT_TRUE(a.popX(x));
    EXPECT_STREQ(x.getUtf8(), "");
    // Popping a null slot still succeeds; only an empty array makes popX fail.
    ASSERT_TRUE(a.popX(x));  // the null slot
    ASSERT_TRUE(a.popX(x));
    EXPECT_STREQ(x.getUtf8(), "two");
    EXPECT_EQ(a.getSize(), 1);
    ASSERT_TRUE(a.popX(x));
    EXPECT_FALSE(a.popX(x));
}

TEST(StringArrays, SplitLogAndPairs)
{
    ExtPtrArraySb a;
    a.setOwnsObjects(true);
    // The leading and the doubled delimiter enclose empty pieces, which are dropped, leaving two
    // entries.
    ASSERT_TRUE(a.splitAndAppend("--b--one--b----b--two", "--b--"));
    ASSERT_EQ(a.getSize(), 2);
    EXPECT_STREQ(a.strAt(0), "one");
    EXPECT_STREQ(a.strAt(1), "two");
    // Without a delimiter the whole text becomes one entry.
    ASSERT_TRUE(a.splitAndAppend("x", nullptr));
    EXPECT_STREQ(a.strAt(2), "x");
    EXPECT_TRUE(a.splitAndAppend(nullptr, "b"));
    Rec log;
    a.logStrings(log, "s");
    EXPECT_EQ(log.text, "s=one;s=two;s=x;");

    ExtPtrArray pairs;
    pairs.setOwnsObjects(true);
    ASSERT_TRUE(pairs.appendStringPair("n", "v"));
    EXPECT_STREQ(static_cast<StringPair *>(pairs.elementAt(0))->getValue(), "v");
}

TEST(StringArrays, XStringArrayAndWildcards)
{
    ExtPtrArrayXs xs;
    EXPECT_FALSE(xs.m_ownsObjects);
    xs.setOwnsObjects(true);
    ASSERT_TRUE(xs.appendUtf8("\xC3\x89t\xC3\xA9"));
    ASSERT_TRUE(xs.appendUtf8("Plain"));
    EXPECT_TRUE(xs.containsString("Plain", false));
    EXPECT_FALSE(xs.containsString("plain", false));
    EXPECT_TRUE(xs.containsString("plain", true));
    // Case folding reaches beyond ASCII: the stored capital is U+00C9, the sought letter U+00E9.
    EXPECT_TRUE(xs.containsString("\xC3\xA9t\xC3\xA9", true));
    EXPECT_FALSE(xs.containsString("\xC3\xA9t\xC3\xA9", false));
    EXPECT_FALSE(xs.containsString(nullptr, true));
    EXPECT_NE(xs.xsAt(1), nullptr);
    EXPECT_EQ(xs.xsAt(2), nullptr);

    ExtPtrArraySb pats;
    pats.setOwnsObjects(true);
    StringBuffer name("Report.TXT");
    EXPECT_FALSE(vmMatchesAny(name, pats, true));
    pats.appendString("");
    pats.appendPtr(nullptr);
    pats.appendString("*.txt");
    // Here true means that case matters, the reverse of the flag of containsString. "*.txt"
    // therefore misses "Report.TXT", and the empty pattern and the null slot match nothing.
    EXPECT_FALSE(vmMatchesAny(name, pats, true));
    EXPECT_TRUE(vmMatchesAny(name, pats, false));
    pats.appendString("Rep*");
    EXPECT_TRUE(vmMatchesAny(name, pats, true));
}
