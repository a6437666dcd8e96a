// Typed child values and record serialisation of the XML object.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ClsXmlTestUtil.h"
#include "foundation/DataBuffer.h"

using namespace xmlobjtest;
using velmora::DataBuffer;

// Stores typed values in child elements and reads them back, covering two families of calls. The
// updateChildContent and getChild calls take tag paths, create missing steps and read leniently;
// the serialize and unserialize calls write one record per element and must return exactly what
// was stored. Outputs are often preset to a wrong value, so that a call which leaves them
// untouched is noticed. The last tests cover wiping content on transfer and the results of an
// object whose tree was taken away.
TEST(ClsXmlTyped, UpdateChildContentCreatesThenReuses)
{
    XmlPtr x = loaded("<r/>");
    EXPECT_TRUE(x->updateChildContent("a|b", "x"));
    EXPECT_EQ(bodyOf(*x), "<r><a><b>x</b></a></r>");
    // The existing b is overwritten, where newChild would add a second one, and the less-than sign
    // is escaped on the way in.
    EXPECT_TRUE(x->updateChildContent("a|b", "y<"));
    EXPECT_EQ(bodyOf(*x), "<r><a><b>y&lt;</b></a></r>");
    // A null content empties the element but does not remove it.
    EXPECT_TRUE(x->updateChildContent("a|b", nullptr));
    EXPECT_EQ(bodyOf(*x), "<r><a><b/></a></r>");
    EXPECT_TRUE(x->updateChildContentInt("a|n", -7));
    EXPECT_EQ(x->getChildIntValue("a|n"), -7);
    EXPECT_FALSE(x->updateChildContent(nullptr, "x"));
    EXPECT_FALSE(x->updateChildContent("..|x", "x"));  // above the root: cannot be created
    XString p("c|d"), v("v");
    x->UpdateChildContent(p, v);
    x->UpdateChildContentInt(p, 12);
    EXPECT_EQ(x->getChildIntValue("c|d"), 12);
    // Two children, a and c: "a|n" went into the a that was already there, and the second write to
    // "c|d" reused its element.
    EXPECT_EQ(x->get_NumChildren(), 2);
}

TEST(ClsXmlTyped, BooleanAndIntegerReadsTable)
{
    // The readers differ on purpose-built rows: the Boolean getters accept "true" in the listed
    // spellings or a nonzero leading integer, so "42abc" and "-3" are true, while unserializeBool
    // takes lower-case "true" and reads even "1" as false.
    struct {
        const char *content;  // nullptr: element without content
        bool asBool;
        int asInt;
        bool unserTrue;  // unserializeBool's out
    } cases[] = {
        {"1", true, 1, false},     {"0", false, 0, false},    {"true", true, 0, true},
        {"TRUE", true, 0, false},  {"True", true, 0, false},  {"7", true, 7, false},
        {"false", false, 0, false}, {"FALSE", false, 0, false}, {"no", false, 0, false},
        {"", false, 0, false},     {nullptr, false, 0, false}, {"42abc", true, 42, false},
        {"-3", true, -3, false},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.content ? c.content : "(none)");
        // opt exists from the start, so the null row tests an element without content, not a
        // missing one.
        XmlPtr x = loaded("<r><opt/></r>");
        if (c.content) {
            ASSERT_TRUE(x->updateChildContent("opt", c.content));
        }
        EXPECT_EQ(x->getChildBoolValue("opt"), c.asBool);
        XString p("opt");
        EXPECT_EQ(x->GetChildBoolValue(p), c.asBool);
        EXPECT_EQ(x->getChildIntValue("opt"), c.asInt);
        EXPECT_EQ(x->GetChildIntValue(p), c.asInt);
        EXPECT_EQ(x->getChildContentI("opt"), c.asInt);
        // Starting from the opposite of the expected value makes an untouched output fail.
        bool out = !c.unserTrue;
        EXPECT_TRUE(x->unserializeBool("opt", out));
        EXPECT_EQ(out, c.unserTrue);
    }
    XmlPtr x = loaded("<r/>");
    EXPECT_TRUE(x->updateChildContentBool("opt", true));
    EXPECT_EQ(bodyOf(*x), "<r><opt>1</opt></r>");
    EXPECT_TRUE(x->getChildBoolValue("opt"));
    EXPECT_TRUE(x->updateChildContentBool("opt", false));
    EXPECT_FALSE(x->getChildBoolValue("opt"));
    EXPECT_EQ(x->getChildIntValue("missing"), 0);
    EXPECT_FALSE(x->getChildBoolValue("missing"));
    bool keep = true;
    // A missing record fails here and leaves the variable alone.
    EXPECT_FALSE(x->unserializeBool("missing", keep));
    EXPECT_TRUE(keep);
    int i = 5;
    // Integers behave differently: a missing record succeeds and sets 0, so the return value
    // cannot tell it from a stored 0.
    EXPECT_TRUE(x->unserializeInt("missing", i));
    EXPECT_EQ(i, 0);
}

TEST(ClsXmlTyped, StringRoundTripsTable)
{
    // The two entries with an explicit length need it: one contains a zero byte, at which a plain
    // literal would be cut to "nul".
    const std::string cases[] = {
        "plain",
        "a=b==c",
        std::string("\xC3\xA9t\xC3\xA9 \xFF\x80\x01", 9),
        "trailing blanks   ",
        "   leading",
        "line\r\nbreak",
        "bare\nlf",
        "bare\rcr",
        "<tag attr=\"&\">",
        std::string(200, 'x') + "=" + std::string(100, 'y'),
        std::string("nul\0byte", 8),
        ".\r\n.dot line\r\nFrom me",
        "",
    };
    for (const std::string &s : cases) {
        SCOPED_TRACE(s);
        XmlPtr x = loaded("<rec/>");
        StringBuffer v;
        v.appendN(s.data(), (unsigned)s.size());
        ASSERT_TRUE(x->serializeSb("s", v));
        XmlPtr c(x->getChild(0));
        std::string stored = contentOf(*c);
        // The stored form must not hold these raw bytes even when the input does. The length 4
        // makes the zero byte part of the search set.
        EXPECT_EQ(stored.find_first_of(std::string("\x80\xFF\x01\0", 4)), std::string::npos);
        StringBuffer back("junk");
        ASSERT_TRUE(x->unserializeSb("s", back));
        EXPECT_EQ(std::string(back.getString(), back.getSize()), s);
        // Also through the XML text.
        XmlPtr y = loaded(xmlOf(*x), false);
        StringBuffer back2;
        // y was parsed with trimming off, so blanks at either end of a value are not lost to the
        // parser.
        ASSERT_TRUE(y->unserializeSb("s", back2));
        EXPECT_EQ(std::string(back2.getString(), back2.getSize()), s);
    }
    XmlPtr x = loaded("<rec/>");
    StringBuffer out("junk");
    EXPECT_FALSE(x->unserializeSb("missing", out));
    // A failed string read still empties the buffer, unlike unserializeBool, which keeps the old
    // value.
    EXPECT_EQ(out.getSize(), 0u);
}

TEST(ClsXmlTyped, ByteRoundTripsTable)
{
    // Sizes 1, 2 and 3 cover each fill of base64's three-byte group. 57 bytes encode to 57 / 3 * 4
    // = 76 characters, a full MIME line, and 58 go past it, where an encoder might break the line.
    for (unsigned n : {0u, 1u, 2u, 3u, 57u, 58u, 100u, 1000u}) {
        SCOPED_TRACE(n);
        DataBuffer d;
        for (unsigned i = 0; i < n; ++i) {
            // 37 is odd, so the values run through all 256 bytes before repeating: 11, 48, 85 and
            // so on. The longer inputs therefore include zero bytes.
            unsigned char b = (unsigned char)(i * 37 + 11);
            d.append(&b, 1);
        }
        XmlPtr x = loaded("<rec/>");
        ASSERT_TRUE(x->serializeDb("d", d));
        XmlPtr c(x->getChild(0));
        std::string stored = contentOf(*c);
        EXPECT_EQ(stored.find_first_of("\r\n"), std::string::npos);
        if (n == 0) {
            EXPECT_EQ(bodyOf(*x), "<rec><d/></rec>");
        }
        DataBuffer back;
        back.append("junk", 4);
        ASSERT_TRUE(x->unserializeDb("d", back));
        ASSERT_EQ(back.getSize(), n);
        // The test for n == 0 comes first so that memcmp is not handed the pointer of an empty
        // buffer.
        EXPECT_TRUE(n == 0 || memcmp(back.getData2(), d.getData2(), n) == 0);
    }
    XmlPtr x = loaded("<rec><bad>not base64!</bad></rec>");
    DataBuffer out;
    // The exclamation mark is outside the base64 alphabet, so decoding fails instead of returning
    // a partial result.
    EXPECT_FALSE(x->unserializeDb("bad", out));
    EXPECT_FALSE(x->unserializeDb("missing", out));
}

TEST(ClsXmlTyped, IntegersAndBooleansAsRecords)
{
    XmlPtr x = loaded("<rec/>");
    // The smallest int is written as a subtraction because 2147483648 by itself does not fit an
    // int.
    EXPECT_TRUE(x->serializeInt("n", -2147483647 - 1));
    x->serializeBool("t", true);
    x->serializeBool("f", false);
    // Records hold the words true and false, the form unserializeBool reads, whereas
    // updateChildContentBool writes 1 for true.
    EXPECT_EQ(bodyOf(*x), "<rec><n>-2147483648</n><t>true</t><f>false</f></rec>");
    int n = 0;
    EXPECT_TRUE(x->unserializeInt("n", n));
    EXPECT_EQ(n, -2147483647 - 1);
    bool t = false, f = true;
    EXPECT_TRUE(x->unserializeBool("t", t));
    EXPECT_TRUE(x->unserializeBool("f", f));
    EXPECT_TRUE(t);
    EXPECT_FALSE(f);
}

TEST(ClsXmlTyped, TransferWipesTheContent)
{
    // A parsed document keeps its content in the reader's blocks: the bytes stay readable
    // there after the transfer, so the wipe itself can be seen.
    XmlPtr x = loaded("<key><n>c2VjcmV0LWJpZy1udW1iZXI=</n><e>AQAB</e></key>");
    const char *p = x->getChildContentPtr_careful(0);
    // Measured before the transfer; afterwards the first byte is zero and strlen would give 0.
    size_t len = strlen(p);
    ASSERT_GT(len, 0u);
    StringBuffer out("junk");
    ASSERT_TRUE(x->transferChildContentUtf8_sc("n", out));
    EXPECT_STREQ(out.getString(), "c2VjcmV0LWJpZy1udW1iZXI=");
    // Checking each byte matters: a single zero at the front would already make the content look
    // empty.
    for (size_t i = 0; i < len; ++i)
        ASSERT_EQ(p[i], 0) << "byte " << i << " not wiped";
    // The element itself stays in place with empty content, so the indexes of its siblings do not
    // shift.
    EXPECT_EQ(x->get_NumChildren(), 2);
    EXPECT_STREQ(x->getChildContentPtr_careful(0), "");
    // Twice: the second time out is empty.
    ASSERT_TRUE(x->transferChildContentUtf8_sc("n", out));
    EXPECT_EQ(out.getSize(), 0u);
    // Content set through the object (a heap buffer) is taken in its stored form.
    x->updateChildContent("e", "a<b");
    ASSERT_TRUE(x->transferChildContentUtf8_sc("e", out));
    EXPECT_STREQ(out.getString(), "a&lt;b");
    EXPECT_STREQ(x->getChildContentPtr_careful(1), "");
    EXPECT_FALSE(x->transferChildContentUtf8_sc("missing", out));
    EXPECT_FALSE(x->transferChildContentUtf8_sc(nullptr, out));
}

TEST(ClsXmlTyped, FailedCheck)
{
    XmlPtr x = loaded("<r><n>4</n></r>");
    XmlPtr y = newXml();
    // Leaves x without a tree, the state the calls below must report.
    ASSERT_TRUE(y->takeXml(*x));
    // The internal getter gives -1 without a tree, but 0 for a missing child, while the API form
    // on the next lines gives 0 in both cases.
    EXPECT_EQ(x->getChildIntValue("n"), -1);
    XString p("n");
    EXPECT_EQ(x->GetChildIntValue(p), 0);
    EXPECT_FALSE(x->updateChildContent("n", "1"));
    StringBuffer sb;
    EXPECT_FALSE(x->unserializeSb("n", sb));
    EXPECT_FALSE(x->serializeInt("n", 1));
    EXPECT_FALSE(x->transferChildContentUtf8_sc("n", sb));
}
