// AttributeSet: storage invariants, lookups, duplicate and lower-case flags, matching,
// in-place shortening and XML writing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "xml/AttributeSet.h"

using velmora::AttributeSet;
using velmora::StringBuffer;

namespace {

std::string xmlOf(const AttributeSet &s)
{
    StringBuffer out;
    s.appendXml(out);
    return out.getString();
}

void add(AttributeSet &s, const char *name, const char *value)
{
    StringBuffer n(name);
    ASSERT_TRUE(s.addAttributeSb(n, value, value ? (unsigned)strlen(value) : 0));
}

std::string valueAt(const AttributeSet &s, int i)
{
    StringBuffer v;
    s.getAttributeValue(i, v);
    return v.getString();
}

std::string nameAt(const AttributeSet &s, int i)
{
    StringBuffer v;
    s.getAttributeName(i, v);
    return v.getString();
}

} // namespace

TEST(AttributeSet, DuplicatesCoexistAndRemoveTakesAll)
{
    AttributeSet s;
    add(s, "a", "1");
    add(s, "b", "2");
    add(s, "a", "3");
    EXPECT_EQ(3, s.getSize());
    StringBuffer v;
    EXPECT_TRUE(s.getAttributeValue("a", v));
    EXPECT_STREQ("1", v.getString());
    EXPECT_TRUE(s.hasAttrWithValue("a", "3"));
    EXPECT_TRUE(s.removeAttribute("a"));
    EXPECT_EQ(1, s.getSize());
    EXPECT_EQ(" b=\"2\"", xmlOf(s));
    EXPECT_FALSE(s.removeAttribute("a"));
}

TEST(AttributeSet, RemoveManyDuplicatesInOnePass)
{
    AttributeSet s;
    for (int i = 0; i < 300; ++i) {
        add(s, "x", "v");
        add(s, "keep", std::to_string(i).c_str());
    }
    EXPECT_TRUE(s.removeAttribute("x"));
    ASSERT_EQ(300, s.getSize());
    EXPECT_EQ("299", valueAt(s, 299));
    EXPECT_FALSE(s.hasAttribute("x"));
}

TEST(AttributeSet, PreventDuplicatesMovesReplacedToEnd)
{
    AttributeSet s;
    s.setPreventDuplicates(true);
    add(s, "b", "1");
    add(s, "c", "2");
    add(s, "b", "3");
    EXPECT_EQ(" c=\"2\" b=\"3\"", xmlOf(s));
    ASSERT_TRUE(s.addAttribute2("c", 1, "4", 1));
    EXPECT_EQ(" b=\"3\" c=\"4\"", xmlOf(s));
}

TEST(AttributeSet, LowercaseNames)
{
    AttributeSet s;
    s.setLowercaseNames(true);
    add(s, "Name", "V");
    EXPECT_FALSE(s.hasAttribute("Name"));
    EXPECT_TRUE(s.hasAttribute("name"));
    ASSERT_TRUE(s.addAttribute2("OTHER", 5, "x", 1));
    EXPECT_EQ("other", nameAt(s, 1));
    EXPECT_EQ("V", valueAt(s, 0));
}

TEST(AttributeSet, MatchingWithLocalNamesAndPatterns)
{
    AttributeSet s;
    add(s, "xml:id", "abc");
    add(s, "id", "ABC");
    add(s, "empty", "");
    EXPECT_TRUE(s.hasMatchingAttribute("*:id", true, "ab*"));
    // The value pattern is case-sensitive: "ABC" does not match, "abc" does through xml:id.
    AttributeSet only;
    add(only, "id", "ABC");
    EXPECT_FALSE(only.hasMatchingAttribute("*:id", true, "ab*"));
    EXPECT_TRUE(only.hasMatchingAttribute("ID", false, "ABC"));
    EXPECT_FALSE(only.hasMatchingAttribute("ID", true, "ABC"));
    EXPECT_TRUE(s.hasMatchingAttribute("empty", true, nullptr));
    EXPECT_TRUE(s.hasMatchingAttribute("empty", true, "*"));
    EXPECT_FALSE(s.hasMatchingAttribute("id", true, ""));
    EXPECT_FALSE(s.hasMatchingAttribute("", true, "*"));
    EXPECT_FALSE(AttributeSet().hasMatchingAttribute("id", true, "*"));
}

TEST(AttributeSet, ReplaceSmallerValue)
{
    AttributeSet s;
    add(s, "a", "hello");
    add(s, "b", "world");
    EXPECT_TRUE(s.replaceAttrSmallerValue(0, StringBuffer("toolongvalue")));
    EXPECT_EQ("hello", valueAt(s, 0));
    EXPECT_TRUE(s.replaceAttrSmallerValue(0, StringBuffer("hi")));
    EXPECT_EQ("hi", valueAt(s, 0));
    EXPECT_EQ("world", valueAt(s, 1));
    EXPECT_EQ("b", nameAt(s, 1));
    EXPECT_FALSE(s.replaceAttrSmallerValue(2, StringBuffer("x")));
    EXPECT_FALSE(s.replaceAttrSmallerValue(-1, StringBuffer("x")));
}

TEST(AttributeSet, WritingEscapes)
{
    AttributeSet s;
    EXPECT_EQ("", xmlOf(s));
    add(s, "a", "x\"y<z");
    add(s, "b", "t\tl\nc\r&'>");
    EXPECT_EQ(" a=\"x&quot;y&lt;z\" b=\"t&#x9;l&#xA;c&#xD;&amp;&apos;&gt;\"", xmlOf(s));
}

TEST(AttributeSet, IndexOutOfRangeAndNulls)
{
    AttributeSet s;
    StringBuffer n("keep"), v("keep");
    EXPECT_FALSE(s.getAttribute(0, n, v));
    EXPECT_FALSE(s.getAttributeValue(0, v));
    EXPECT_FALSE(s.getAttributeValue("x", v));
    EXPECT_TRUE(s.addAttribute2(nullptr, 3, "v", 1));
    EXPECT_TRUE(s.addAttribute2("abc", 0, "v", 1));
    EXPECT_EQ(0, s.getSize());
    add(s, "n", nullptr);
    EXPECT_TRUE(s.hasAttrWithValue("n", nullptr));
    EXPECT_TRUE(s.hasAttrWithValue("n", ""));
    EXPECT_FALSE(s.hasAttribute(nullptr));
    EXPECT_FALSE(s.getAttribute(5, n, v));
    EXPECT_EQ("", std::string(n.getString()));
}

TEST(AttributeSet, EmbeddedNulCutsNameAndValue)
{
    AttributeSet s;
    ASSERT_TRUE(s.addAttribute2("ab\0cd", 5, "v\0w", 3));
    EXPECT_EQ("ab", nameAt(s, 0));
    EXPECT_EQ("v", valueAt(s, 0));
    add(s, "z", "1");
    EXPECT_EQ("1", valueAt(s, 1));
}

TEST(AttributeSet, ToLowercaseNamesAndClear)
{
    AttributeSet s;
    add(s, "ABC", "DEF");
    s.toLowercaseNames();
    EXPECT_EQ(" abc=\"DEF\"", xmlOf(s));
    s.setPreventDuplicates(true);
    s.clear();
    EXPECT_EQ(0, s.getSize());
    EXPECT_TRUE(s.getPreventDuplicates());
    add(s, "q", "1");
    EXPECT_EQ(1, s.getSize());
}

TEST(AttributeSet, ManyAttributesKeepStep)
{
    AttributeSet s;
    std::string expect;
    for (int i = 0; i < 200; ++i) {
        std::string nm = "n" + std::to_string(i), val(i % 7, 'v');
        add(s, nm.c_str(), val.c_str());
        expect += " " + nm + "=\"" + val + "\"";
    }
    EXPECT_EQ(expect, xmlOf(s));
    for (int i = 0; i < 200; i += 3) {
        std::string nm = "n" + std::to_string(i);
        EXPECT_TRUE(s.removeAttributeInner(nm.c_str()));
    }
    StringBuffer v;
    EXPECT_TRUE(s.getAttributeValue("n199", v));
    EXPECT_EQ(std::string(199 % 7, 'v'), v.getString());
    EXPECT_FALSE(s.hasAttribute("n198"));
}
