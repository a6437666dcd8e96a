// XML and HTML entity encoding and decoding of StringBuffer, and the XML writers checked
// against xmllint.
#include <gtest/gtest.h>

#include <string>

#include "ToolPeer.h"
#include "foundation/StringBuffer.h"
#include "common/TestSkip.h"

using namespace velmora;

namespace {

std::string str(const StringBuffer &sb) { return std::string(sb.getString(), sb.getSize()); }

struct EncCase {
    const char *in;
    const char *out;
    int count;
};

TEST(Entities, EncodeXmlSpecialTable)
{
    const EncCase cases[] = {
        {"a&b<c", "a&amp;b&lt;c", 2},
        {"x &copy; y", "x &copy; y", 0},
        {"&#169;", "&#169;", 0},
        {"&#xyz", "&#xyz", 0},
        {"&laquo;", "&amp;laquo;", 1},
        {"&Copy;", "&Copy;", 0},
        {"&copy", "&amp;copy", 1},  // no ";": not a reference
        {"a>b", "a&gt;b", 1},
        {"\"'", "\"'", 0},
        {"&", "&amp;", 1},
        {"&amp;&lt;", "&amp;&lt;", 0},
        {"", "", 0},
    };
    for (const auto &c : cases) {
        StringBuffer sb(c.in);
        EXPECT_EQ(sb.encodeXMLSpecial(), c.count) << c.in;
        EXPECT_EQ(str(sb), c.out) << c.in;
    }
}

TEST(Entities, EncodeAllXmlSpecial)
{
    StringBuffer sb("\xE9\x80\xA0\x83<\"'&>");
    sb.encodeAllXmlSpecial();
    EXPECT_EQ(str(sb), "&eacute;&euro;\xA0\x83&lt;&quot;&apos;&amp;&gt;");
}

// Every byte 0x80..0xFF: encoded to its name (or kept), and decoded back to the same byte.
TEST(Entities, EncodeDecodeAllBytesRoundTrip)
{
    int named = 0;
    for (int b = 0x80; b <= 0xFF; b++) {
        char in[2] = {(char)b, 0};
        StringBuffer sb(in);
        sb.encodeAllXmlSpecial();
        if (sb.getSize() > 1) {
            named++;
            EXPECT_EQ(sb.charAt(0), '&');
        }
        sb.decodeAllXmlSpecialIso();
        EXPECT_EQ(str(sb), std::string(in)) << b;
    }
    EXPECT_EQ(named, 119);
}

TEST(Entities, EncodePreDefinedFrom)
{
    StringBuffer sb("<a>&<b>");
    EXPECT_TRUE(sb.encodePreDefinedXmlEntities(3));
    EXPECT_EQ(str(sb), "<a>&amp;&lt;b&gt;");
    StringBuffer sb2("abc");
    EXPECT_TRUE(sb2.encodePreDefinedXmlEntities(10));
    EXPECT_EQ(str(sb2), "abc");
}

TEST(Entities, ReplaceHtmlSpecialAndAppendEncode)
{
    StringBuffer sb("\"&lt;\"");
    EXPECT_EQ(sb.replaceHTMLSpecial(), 2);
    EXPECT_EQ(str(sb), "&quot;&amp;lt;&quot;");

    StringBuffer a("x");
    EXPECT_TRUE(a.appendAndXmlEntityEncode("<&>q", 0));
    EXPECT_EQ(str(a), "x&lt;&amp;&gt;q");
    EXPECT_TRUE(a.appendAndXmlEntityEncode("<<<", 1));
    EXPECT_EQ(str(a), "x&lt;&amp;&gt;q&lt;");
    EXPECT_TRUE(a.appendAndXmlEntityEncode(nullptr, 3));
    EXPECT_EQ(a.getString()[a.getSize()], 0);
}

TEST(Entities, DecodeXmlSpecialOneLevel)
{
    StringBuffer sb("&amp;lt; &lt;&gt;");
    EXPECT_EQ(sb.decodeXMLSpecial(), 3);
    EXPECT_EQ(str(sb), "&lt; <>");
    StringBuffer none("plain");
    EXPECT_EQ(none.decodeXMLSpecial(), 0);
}

TEST(Entities, DecodePreDefinedFrom)
{
    StringBuffer sb("abc&lt;");
    EXPECT_EQ(sb.decodePreDefinedXmlEntities(3), 1);
    EXPECT_EQ(str(sb), "abc<");
    StringBuffer sb2("&lt;&lt;");
    EXPECT_EQ(sb2.decodePreDefinedXmlEntities(1), 1);
    EXPECT_EQ(str(sb2), "&lt;<");
    StringBuffer sb3("&amp;amp;&apos;&quot;&gt;&bogus;");
    EXPECT_EQ(sb3.decodePreDefinedXmlEntities(0), 4);
    EXPECT_EQ(str(sb3), "&amp;'\">&bogus;");
}

struct DecCase {
    const char *in;
    const char *iso;
    const char *utf8;
};

TEST(Entities, DecodeAllTable)
{
    const DecCase cases[] = {
        {"&eacute;", "\xE9", "\xC3\xA9"},
        {"&#233;", "\xE9", "\xC3\xA9"},
        {"&#xE9;", "\xE9", "\xC3\xA9"},
        {"&#255;", "\xFF", "\xC3\xBF"},
        {"&trade;", "\x99", "\xE2\x84\xA2"},
        {"&#8482;", "\x99", "\xE2\x84\xA2"},
        {"&nbsp;|&emsp;|&#8195;", " | | ", " | | "},
        {"&amp;lt;", "<", "<"},
        {"&#256;", "&#256;", "&#256;"},
        {"&#x100;", "&#x100;", "&#x100;"},
        {"&#x4E2D;", "&#x4E2D;", "\xE4\xB8\xAD"},
        {"&#x00E9;", "\xE9", "\xC3\xA9"},
        {"&#128;", "\x80", "\xE2\x82\xAC"},
        {"&#x20AC;", "\x80", "\xE2\x82\xAC"},
        {"&euro;&Yuml;", "\x80\x9F", "\xE2\x82\xAC\xC5\xB8"},
        {"&quot;&apos;&gt;", "\"'>", "\"'>"},
        {"&#65;&#x42;", "AB", "AB"},
        {"&#0065;", "A", "A"},
        {"x&#;y&#x;z", "x&#;y&#x;z", "x&#;y&#x;z"},
        {"&unknown; & &", "&unknown; & &", "&unknown; & &"},
        {"&#xD83D;&#xDE00;", "&#xD83D;&#xDE00;", "\xF0\x9F\x98\x80"},
        {"&#xD800;", "&#xD800;", "\xEF\xBF\xBD"},
        {"&#65", "A", "A"},
    };
    for (const auto &c : cases) {
        StringBuffer a(c.in), b(c.in);
        a.decodeAllXmlSpecialIso();
        b.decodeAllXmlSpecialUtf8();
        EXPECT_EQ(str(a), c.iso) << c.in;
        EXPECT_EQ(str(b), c.utf8) << c.in;
    }
}

// ---------------------------------------------------------------------------------------
// Writers

TEST(EntitiesWriters, AppendXmlForms)
{
    StringBuffer sb;
    sb.appendXml("a\"b&c'd<e>f");
    EXPECT_EQ(str(sb), "a&quot;b&amp;c&apos;d&lt;e&gt;f");
    StringBuffer cd;
    cd.appendXml("x\ty<z");
    EXPECT_EQ(str(cd), "<![CDATA[x\ty<z]]>");
    StringBuffer split;
    split.appendXml("a]]>b\n");
    EXPECT_EQ(str(split), "<![CDATA[a]]]]><![CDATA[>b\n]]>");

    StringBuffer n;
    EXPECT_FALSE(n.appendXmlNoCdata(""));
    EXPECT_TRUE(n.appendXmlNoCdata("a\tb<"));
    EXPECT_EQ(str(n), "a\tb&lt;");
    EXPECT_FALSE(n.appendXmlNoCdataN("abc", 0));
    EXPECT_TRUE(n.appendXmlNoCdataN("&bc", 1));
    EXPECT_EQ(str(n), "a\tb&lt;&amp;");
    // A long text goes through the local block in pieces.
    std::string big(1000, '&');
    StringBuffer b;
    EXPECT_TRUE(b.appendXmlNoCdata(big.c_str()));
    EXPECT_EQ(b.getSize(), 5000u);
}

TEST(EntitiesWriters, SimpleXmlAndTags)
{
    StringBuffer sb;
    const char *names[] = {"a", nullptr, "b"};
    const char *values[] = {"1\"&<", "x", ""};
    sb.simpleXml("file", "", 3, names, values);
    EXPECT_EQ(str(sb), "<file a=\"1&quot;&amp;&lt;\" b=\"\" />");
    StringBuffer c;
    c.simpleXml("t", "x&copy;<", 0, nullptr, nullptr);
    EXPECT_EQ(str(c), "<t>x&amp;copy;&lt;</t>");
    StringBuffer t;
    t.appendXmlCloseTag("t");
    EXPECT_EQ(str(t), "</t>\n");
}

// Text the writers produce must be well-formed XML whose parsed value is the input (with the
// characters XML cannot carry written as "?").
class EntitiesXmllint : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!toolpeer::haveTool("/usr/bin/xmllint")) VM_SKIP(package) << "xmllint missing";
    }
    // Parses doc; returns the string value of the XPath expression.
    static bool parse(const std::string &doc, const char *xpath, std::string &value)
    {
        std::string out;
        if (toolpeer::run("/usr/bin/xmllint --noout -", doc, out) != 0) return false;
        std::string cmd = std::string("/usr/bin/xmllint --xpath '") + xpath + "' -";
        if (toolpeer::run(cmd, doc, value) != 0) return false;
        // xmllint ends the printed value with a line feed of its own.
        if (!value.empty() && value.back() == '\n') value.pop_back();
        return true;
    }
};

const char *const kHostile[] = {
    "plain",
    "quote\" apos' amp& lt< gt>",
    "]]>",
    "a]]>b\nc]]]>d\t]]",
    "ctl\x01\x02\x1f end",
    "line1\nline2\ttab\r\n",
    "&amp; &copy; &#169; &#xyz;",
    "]]>\n<![CDATA[x]]>",
    "utf8 \xC3\xA9\xE4\xB8\xAD",
};

std::string expected(const char *in, bool attribute)
{
    std::string e;
    for (const char *p = in; *p; p++) {
        unsigned char c = (unsigned char)*p;
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') e += '?';
        else e += (char)c;
    }
    // XML parsers turn CR LF and lone CR into LF in content.
    std::string n;
    for (size_t i = 0; i < e.size(); i++) {
        if (e[i] == '\r' && !attribute) {
            n += '\n';
            if (i + 1 < e.size() && e[i + 1] == '\n') i++;
        } else {
            n += e[i];
        }
    }
    return n;
}

TEST_F(EntitiesXmllint, AppendXmlContent)
{
    for (const char *v : kHostile) {
        StringBuffer doc("<r>");
        doc.appendXml(v);
        doc.append("</r>");
        std::string value;
        ASSERT_TRUE(parse(str(doc), "string(/r)", value)) << str(doc);
        EXPECT_EQ(value, expected(v, false)) << str(doc);
    }
}

TEST_F(EntitiesXmllint, AppendXmlNoCdataContent)
{
    for (const char *v : kHostile) {
        StringBuffer doc("<r>");
        doc.appendXmlNoCdata(v);
        doc.append("</r>");
        std::string value;
        ASSERT_TRUE(parse(str(doc), "string(/r)", value)) << str(doc);
        EXPECT_EQ(value, expected(v, false)) << str(doc);
    }
}

TEST_F(EntitiesXmllint, SimpleXmlAttributesAndContent)
{
    for (const char *v : kHostile) {
        StringBuffer doc;
        const char *names[] = {"localPath", "remotePath"};
        const char *values[] = {v, "/x"};
        doc.simpleXml("file", v, 2, names, values);
        std::string value;
        ASSERT_TRUE(parse(str(doc), "string(/file/@localPath)", value)) << str(doc);
        EXPECT_EQ(value, expected(v, true)) << str(doc);
        ASSERT_TRUE(parse(str(doc), "string(/file)", value)) << str(doc);
        EXPECT_EQ(value, expected(v, false)) << str(doc);
    }
}

} // namespace
