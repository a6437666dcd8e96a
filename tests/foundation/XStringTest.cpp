// XString: forms, ready flags, lazy conversion, copying and secure wiping.
#include "foundation/XString.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encoding/EncodingConvert.h"
#include "system/Psdk.h"

using namespace velmora;

namespace {

// The three ready flags as "wide ansi utf8", 1 for ready.
std::string flags(const XString &x)
{
    std::string s;
    s += x.getUtf16Ready() ? '1' : '0';
    s += x.getAnsiReady() ? '1' : '0';
    s += x.getUtf8Ready() ? '1' : '0';
    return s;
}

std::string bytes(const DataBuffer &db) { return std::string((const char *)db.getData2(), db.getSize()); }

std::string u16(const char16_t *s) { return std::string((const char *)s, 2 * std::char_traits<char16_t>::length(s)); }

// Restores the process's ANSI code page at scope end.
class AnsiCodePage {
public:
    explicit AnsiCodePage(unsigned cp) : m_old(Psdk::getAnsiCodePage()) { Psdk::setAnsiCodePage(cp); }
    ~AnsiCodePage() { Psdk::setAnsiCodePage(m_old); }

private:
    unsigned m_old;
};

const char *kCafe = "caf\xC3\xA9";  // café

} // namespace

// The initial and empty states.
TEST(XStringForms, InitialStates)
{
    XString a;
    EXPECT_EQ("011", flags(a));
    EXPECT_TRUE(a.getWideIsUtf16());
    EXPECT_FALSE(a.getSecureX());
    EXPECT_TRUE(a.isEmpty());
    EXPECT_TRUE(a.isValidObject());

    XString b(kCafe);
    EXPECT_EQ("001", flags(b));
    EXPECT_STREQ(kCafe, b.getUtf8());
    XString c(nullptr);
    EXPECT_EQ("001", flags(c));
    EXPECT_TRUE(c.isEmpty());
}

// The ready-flag table: the flags after each kind of event.
TEST(XStringForms, ReadyFlagTable)
{
    AnsiCodePage cp(1252);
    struct Case {
        const char *event;
        void (*run)(XString &);
        const char *expect;  // wide ansi utf8
    } cases[] = {
        {"weakClear", [](XString &x) { x.weakClear(); }, "011"},
        {"clear", [](XString &x) { x.clear(); }, "011"},
        {"strongClear", [](XString &x) { x.strongClear(); }, "011"},
        {"secureClear", [](XString &x) { x.secureClear(); }, "011"},
        {"setFromUtf8 null", [](XString &x) { x.setFromUtf8(nullptr); }, "011"},
        {"setFromUtf8 empty", [](XString &x) { x.setFromUtf8(""); }, "011"},
        {"setFromAnsi empty", [](XString &x) { x.setFromAnsi(""); }, "011"},
        {"setFromUtf16_xe null", [](XString &x) { x.setFromUtf16_xe((const unsigned char *)nullptr); }, "011"},
        {"setFromAnsi", [](XString &x) { x.setFromAnsi("caf\xE9"); }, "010"},
        {"setFromAnsiN", [](XString &x) { x.setFromAnsiN("caf\xE9zz", 4); }, "010"},
        {"setFromUtf8", [](XString &x) { x.setFromUtf8(kCafe); }, "001"},
        {"setFromUtf8N", [](XString &x) { x.setFromUtf8N(kCafe, 5); }, "001"},
        {"setFromDual utf8", [](XString &x) { x.setFromDual(kCafe, true); }, "001"},
        {"setFromDual ansi", [](XString &x) { x.setFromDual("caf\xE9", false); }, "010"},
        {"setFromUtf16_xe", [](XString &x) { x.setFromUtf16_xe(u"caf\u00E9"); }, "100"},
        {"setFromUtf32_xe", [](XString &x) { x.setFromWideStr(L"caf\u00E9"); }, "100"},
        {"appendUtf16_xe", [](XString &x) { x.appendUtf16_xe(u"!"); }, "100"},
        {"appendUtf32_xe", [](XString &x) { x.appendWideStr(L"!"); }, "100"},
        {"appendUtf8", [](XString &x) { x.appendUtf8("!"); }, "001"},
        {"appendInt", [](XString &x) { x.appendInt(-5); }, "001"},
        {"prependUtf8", [](XString &x) { x.prependUtf8(">"); }, "001"},
        {"getUtf8Sb_rw", [](XString &x) { x.getUtf8Sb_rw(); }, "001"},
        {"getUtf16_xe", [](XString &x) { x.getUtf16_xe(); }, "111"},
        {"getUtf32_xe", [](XString &x) { x.getUtf32_xe(); }, "111"},
        {"minimizeMemory", [](XString &x) { x.minimizeMemory(); }, "001"},
    };
    for (const Case &c : cases) {
        // Start from all three forms ready.
        XString x;
        x.setFromUtf8(kCafe);
        x.getAnsi();
        x.getUtf16_xe();
        ASSERT_EQ("111", flags(x));
        c.run(x);
        EXPECT_EQ(c.expect, flags(x)) << c.event;
    }

    // An ANSI-first change made in the ANSI form, then the getters' own flags.
    XString x;
    x.setFromAnsi("caf");
    x.appendAnsi("\xE9");
    EXPECT_EQ("010", flags(x));
    x.getUtf8();
    EXPECT_EQ("011", flags(x));
    EXPECT_STREQ(kCafe, x.getUtf8());
    x.setFromUtf8(kCafe);
    x.getAnsi();
    EXPECT_EQ("011", flags(x));  // getAnsi: the converter's result (success)
    x.setFromUtf8("\xE4\xB8\xAD");  // U+4E2D is not in 1252
    x.getAnsi();
    EXPECT_EQ("001", flags(x));
    x.setFromAnsi("abc");
    x.minimizeMemory();
    EXPECT_EQ("010", flags(x));
    x.setFromUtf16_xe(u"abc");
    x.minimizeMemory();
    EXPECT_EQ("100", flags(x));
}

TEST(XStringForms, ByteOrderMarksNeverEnter)
{
    XString x;
    EXPECT_TRUE(x.setFromUtf8("\xEF\xBB\xBF"));
    EXPECT_TRUE(x.isEmpty());
    EXPECT_EQ("001", flags(x));
    EXPECT_TRUE(x.appendUtf8N("\xEF\xBB\xBF", 3));
    EXPECT_TRUE(x.isEmpty());
    x.setFromUtf8("\xEF\xBB\xBF" "abc");
    EXPECT_STREQ("abc", x.getUtf8());
    x.appendUtf8("\xEF\xBB\xBF" "d");
    EXPECT_STREQ("abcd", x.getUtf8());
    // A character of U+F000..U+FFFF begins with EF but is no mark.
    x.setFromUtf8("\xEF\xBC\xA1" "b");
    EXPECT_EQ(4u, x.getSizeUtf8());
    x.setFromUtf8N("\xEF\xBB", 2);
    EXPECT_EQ(2u, x.getSizeUtf8());

    // UTF-16: either mark is skipped and the units after it are taken unswapped.
    const unsigned char be[] = {0xFE, 0xFF, 'a', 0, 'b', 0, 0, 0};
    x.setFromUtf16_xe(be);
    EXPECT_STREQ("ab", x.getUtf8());
    const unsigned char le[] = {0xFF, 0xFE, 'a', 0, 0, 0};
    x.setFromUtf16_xe(le);
    EXPECT_STREQ("a", x.getUtf8());
    EXPECT_TRUE(x.setFromUtf16N_xe(le, 1));  // a lone mark with n = 1
    EXPECT_TRUE(x.isEmpty());
    // UTF-32 marks.
    x.setFromWideStr(L"\uFEFFxy");
    EXPECT_STREQ("xy", x.getUtf8());
    // A first unit of zero appends nothing.
    const unsigned char zero[] = {0, 0, 'a', 0, 0, 0};
    x.setFromUtf8("q");
    EXPECT_TRUE(x.appendUtf16N_xe(zero, 2));
    EXPECT_STREQ("q", x.getUtf8());
}

TEST(XStringForms, WideForms)
{
    XString x;
    const unsigned char *z = x.getUtf16_xe();
    ASSERT_NE(nullptr, z);
    EXPECT_EQ(0, z[0] | z[1]);
    EXPECT_NE(nullptr, x.getWideStr());
    EXPECT_EQ(0, x.getWideStr()[0]);

    x.setFromUtf8("a\xF0\x9F\x98\x80");  // a U+1F600
    EXPECT_EQ(u16(u"a\U0001F600"), std::string((const char *)x.getUtf16_xe(), 6));
    EXPECT_EQ(3u, x.getNumChars());
    EXPECT_EQ(6u, x.getSizeUtf16());
    EXPECT_STREQ(L"a\U0001F600", x.getWideStr());
    EXPECT_EQ(2u, x.getNumChars());  // a ready UTF-32 form counts 4-byte units
    EXPECT_EQ(8u, x.getSizeWideChar());
    x.getUtf16_xe();
    EXPECT_EQ(3u, x.getNumChars());
    EXPECT_EQ(0x1F600u, x.utf32CharAt(1));
    EXPECT_EQ(L'\U0001F600', x.wideCharAt(1));

    DataBuffer out;
    x.setFromUtf8("Ab");
    x.getUtf16_le(false, out);
    EXPECT_EQ(std::string("A\0b\0", 4), bytes(out));
    x.getUtf16_be(true, out);
    EXPECT_EQ(std::string("\0A\0b\0\0", 6), bytes(out));
    x.getUtf16_xe(true, out);
    EXPECT_EQ(std::string("A\0b\0\0\0", 6), bytes(out));
    EXPECT_EQ(6u, x.getUtf16Buffer_xe().getSize());

    // Units after the first zero unit count when the length is given.
    const char16_t withZero[] = {u'a', 0, u'b'};
    x.setFromUtf16N_xe((const unsigned char *)withZero, 3);
    EXPECT_EQ(3u, x.getNumChars());
    EXPECT_EQ(3u, x.getSizeUtf8());
    EXPECT_EQ(std::string("a\0b", 3), std::string(x.getUtf8(), 3));

    // Little-endian appenders on a little-endian host are the native ones.
    const unsigned char le[] = {'x', 0, 'y', 0, 0, 0};
    x.setFromUtf8("w");
    x.appendUtf16_le(le);
    x.appendUtf16N_le(le, 1);
    EXPECT_STREQ("wxyx", x.getUtf8());
}

// getAnsiReadOnly answers getAnsi's bytes; in code page 65001 it reads them in the UTF-8
// form and builds no ANSI form, elsewhere it converts as getAnsi does.
TEST(XStringForms, AnsiReadOnly)
{
    struct Case {
        unsigned cp;
        const char *utf8;
        const char *ansi;
        const char *flagsAfter;  // wide ansi utf8
    } cases[] = {
        {65001, kCafe, kCafe, "001"},
        {65001, "a\xFF b", "a\xFF b", "001"},  // a byte that is not UTF-8 stays as it is
        {65001, "", "", "011"},  // empty text: both forms ready from the start
        {1252, kCafe, "caf\xE9", "011"},
        {1252, "plain", "plain", "011"},
    };
    for (const Case &c : cases) {
        AnsiCodePage cp(c.cp);
        XString x;
        x.setFromUtf8(c.utf8);
        EXPECT_STREQ(c.ansi, x.getAnsiReadOnly()) << c.cp << " " << c.utf8;
        EXPECT_EQ(c.flagsAfter, flags(x)) << c.cp << " " << c.utf8;
        XString y;
        y.setFromUtf8(c.utf8);
        EXPECT_STREQ(y.getAnsi(), x.getAnsiReadOnly()) << c.cp << " " << c.utf8;
    }
    // A text held in the ANSI form is answered from that form.
    AnsiCodePage cp(65001);
    XString a;
    a.setFromAnsi("\xC3\xA9t\xC3\xA9");
    EXPECT_STREQ("\xC3\xA9t\xC3\xA9", a.getAnsiReadOnly());
    EXPECT_EQ("010", flags(a));
}

// With a multi-byte ANSI code page a ready ANSI form counts bytes; wide reads stay inside.
TEST(XStringForms, NumCharsUnderMultiByteAnsi)
{
    AnsiCodePage cp(65001);
    XString x;
    x.setFromAnsi("\xC3\xA9\xE4\xB8\xAD");  // é U+4E2D
    EXPECT_EQ(5u, x.getNumChars());
    EXPECT_EQ(0xE9, x.utf16CharAt(0));
    EXPECT_EQ(0x4E2D, x.utf16CharAt(1));
    EXPECT_EQ(0, x.utf16CharAt(4));
    EXPECT_EQ(0, x.lastWideChar());
    XString sub;
    x.getSubstring(1, 10, sub);
    EXPECT_STREQ("\xE4\xB8\xAD", sub.getUtf8());
}

TEST(XStringForms, AnsiConversions)
{
    AnsiCodePage cp(1252);
    XString x;
    x.setFromAnsi("caf\xE9 \x80");
    EXPECT_STREQ("caf\xC3\xA9 \xE2\x82\xAC", x.getUtf8());
    EXPECT_EQ(9u, x.getSizeUtf8());
    EXPECT_EQ(9u, x.getSizeAny());  // UTF-8 comes first in the order
    x.setFromAnsi("caf\xE9");
    EXPECT_EQ(4u, x.getSizeAny());  // nothing converted
    EXPECT_EQ("010", flags(x));
    x.setFromUtf8(kCafe);
    EXPECT_STREQ("caf\xE9", x.getAnsi());
    EXPECT_EQ(4u, x.getSizeAnsi());
    x.setFromUtf16_xe(u"\u20AC1");
    EXPECT_STREQ("\x80" "1", x.getAnsi());
    EXPECT_TRUE(x.getAnsiReady());

    DataBuffer db;
    EXPECT_TRUE(XString::ansiToUtf8Db("\xE9", db));
    EXPECT_EQ("\xC3\xA9", bytes(db));
    EXPECT_TRUE(XString::ansiToUtf8DbN("ab\xE9", 2, db));
    EXPECT_EQ("ab", bytes(db));
    EXPECT_TRUE(XString::ansiToUtf8Db("", db));
    EXPECT_EQ(0u, db.getSize());

    unsigned len = 0;
    x.setFromAnsi("ansi");
    EXPECT_STREQ("ansi", x.getUsAscii(len));
    EXPECT_EQ(&x.getAnsiSb(), &x.getUsAsciiSb());
    x.setFromUtf8("utf");
    EXPECT_STREQ("utf", x.getUsAscii(len));
    EXPECT_EQ(3u, len);

    // appendUsAscii goes to the ANSI form only when UTF-8 is not ready.
    x.setFromAnsi("a");
    x.appendUsAscii("b");
    EXPECT_EQ("010", flags(x));
    x.getUtf8();
    x.appendUsAscii("c");
    EXPECT_EQ("001", flags(x));
    EXPECT_STREQ("abc", x.getUtf8());
    // appendAnsi without a ready ANSI form converts into UTF-8.
    x.setFromUtf8("x");
    x.appendAnsi("\xE9");
    EXPECT_EQ("001", flags(x));
    EXPECT_STREQ("x\xC3\xA9", x.getUtf8());
    x.appendAnsiN("\xE9\xE9", 1);
    EXPECT_STREQ("x\xC3\xA9\xC3\xA9", x.getUtf8());
}

TEST(XStringForms, AppendX)
{
    AnsiCodePage cp(1252);
    XString utf8, ansi, wide16, wide32, empty16;
    utf8.setFromUtf8("\xC3\xA9");
    ansi.setFromAnsi("\xE9");
    wide16.setFromUtf16_xe(u"\u00E9");
    wide32.setFromWideStr(L"\U0001F600");
    empty16.getUtf16_xe();
    XString x("<");
    for (XString *o : {&utf8, &ansi, &wide16, &wide32, &empty16})
        EXPECT_TRUE(x.appendX(*o));
    EXPECT_STREQ("<\xC3\xA9\xC3\xA9\xC3\xA9\xF0\x9F\x98\x80", x.getUtf8());
    x.appendX(x);
    EXPECT_EQ(2u * 11, x.getSizeUtf8());
}

TEST(XStringForms, MovesAndTakes)
{
    XString x;
    StringBuffer sb;
    std::string longText(200, 'z');
    sb.append(longText.c_str());
    const char *block = sb.getString();
    EXPECT_TRUE(x.takeFromUtf8Sb(sb));
    EXPECT_EQ(0u, sb.getSize());
    EXPECT_EQ(block, x.getUtf8());  // the storage moved
    EXPECT_EQ("001", flags(x));

    StringBuffer marked("\xEF\xBB\xBF" "m");
    x.takeFromUtf8Sb(marked);
    EXPECT_STREQ("m", x.getUtf8());
    EXPECT_EQ(0u, marked.getSize());

    DataBuffer db;
    db.append("\xEF\xBB\xBF" "db", 5);
    EXPECT_TRUE(x.takeFromUtf8Db(db));
    EXPECT_STREQ("db", x.getUtf8());
    EXPECT_EQ(0u, db.getSize());
    db.append("\xEF\xBB\xBF", 3);
    x.takeFromUtf8Db(db);
    EXPECT_TRUE(x.isEmpty());
    db.append("plain", 5);
    x.takeFromUtf8Db(db);
    EXPECT_STREQ("plain", x.getUtf8());
    db.append("ansi", 4);
    EXPECT_TRUE(x.takeFromAnsiDb(db));
    EXPECT_EQ("010", flags(x));
    EXPECT_STREQ("ansi", x.getAnsi());

    StringBuffer src("from sb");
    x.setFromSbUtf8(src);
    EXPECT_STREQ("from sb", x.getUtf8());
    EXPECT_STREQ("from sb", src.getString());

    // getUtf8Sb_rw hands out the UTF-8 form for editing.
    x.getUtf16_xe();
    x.getUtf8Sb_rw().append("!");
    EXPECT_EQ("001", flags(x));
    EXPECT_EQ(u"from sb!", std::u16string(x.getUtf16Str()));
}

TEST(XStringForms, AppendersAndNumbers)
{
    XString x;
    x.appendInt(-2147483647 - 1);
    x.appendUtf8(" ");
    x.appendUint32(4294967295u);
    x.appendUtf8(" ");
    x.appendInt64(-9000000000LL);
    EXPECT_STREQ("-2147483648 4294967295 -9000000000", x.getUtf8());
    x.setFromUtf8("b");
    x.prependUtf8("\xEF\xBB\xBF" "a");
    EXPECT_STREQ("ab", x.getUtf8());
    EXPECT_TRUE(x.prependUtf8(nullptr));
    EXPECT_TRUE(x.appendUtf8(nullptr));
    EXPECT_TRUE(x.appendUtf16_xe((const unsigned char *)nullptr));
    EXPECT_TRUE(x.appendUtf32N_xe(nullptr, 3));
    EXPECT_STREQ("ab", x.getUtf8());
    x.appendUtf16_xe(u"c");
    x.appendUtf8("d");
    x.appendWideStrN(L"efg", 2);
    x.appendUtf8N("hij", 1);
    EXPECT_STREQ("abcdefh", x.getUtf8());
}

// Arguments that point into the string's own forms.
TEST(XStringForms, SelfReferences)
{
    XString x;
    x.setFromUtf8("hello world");
    x.setFromUtf8(x.getUtf8() + 6);
    EXPECT_STREQ("world", x.getUtf8());
    x.setFromUtf16_xe(x.getUtf16_xe() + 2);
    EXPECT_STREQ("orld", x.getUtf8());
    x.appendUtf16_xe(x.getUtf16_xe());
    EXPECT_STREQ("orldorld", x.getUtf8());
    x.setFromWideStr(x.getWideStr() + 4);
    EXPECT_STREQ("orld", x.getUtf8());
    x.appendWideStr(x.getWideStr());
    EXPECT_STREQ("orldorld", x.getUtf8());
    x.prependUtf8(x.getUtf8() + 4);
    EXPECT_STREQ("orldorldorld", x.getUtf8());
    x.setFromAnsi(x.getUtf8());
    EXPECT_STREQ("orldorldorld", x.getAnsi());
    x.getSubstring(1, 3, x);
    EXPECT_STREQ("rld", x.getUtf8());
}

// Text that begins with what the converter would take for a mark, or with "%PDF-1" (which
// the converter passes through unconverted), still converts between the forms.
TEST(XStringForms, ConverterRulesDoNotTouchText)
{
    XString x;
    x.setFromUtf8("\xEF\xBB\xBF\xEF\xBB\xBFx");  // only the first mark is skipped
    EXPECT_EQ(u16(u"\uFEFFx"), std::string((const char *)x.getUtf16_xe(), 4));
    x.setFromUtf16_xe(u"a\uFFFEy");
    x.removeChunk(0, 1);  // now the form starts with a unit that looks like a swapped mark
    EXPECT_STREQ("\xEF\xBF\xBEy", x.getUtf8());
    x.setFromUtf16_xe(u"a\uFEFFy");
    x.removeChunk(0, 1);
    EXPECT_STREQ(L"\uFEFFy", x.getWideStr());
    x.setFromUtf8("%PDF-1.4 \xC3\xA9");
    EXPECT_EQ(u16(u"%PDF-1.4 \u00E9"), std::string((const char *)x.getUtf16_xe(), 20));
    EXPECT_STREQ(L"%PDF-1.4 \u00E9", x.getWideStr());
    x.getUtf8Sb_rw();
    XString y;
    y.setFromWideStr(L"%PDF-1.7 \u20AC");
    EXPECT_STREQ("%PDF-1.7 \xE2\x82\xAC", y.getUtf8());
}

TEST(XStringForms, ModifiedUtf8)
{
    XString x;
    x.setFromUtf8("a\xF0\x9F\x98\x80");
    x.getUtf16_xe();
    EXPECT_STREQ("a\xED\xA0\xBD\xED\xB8\x80", x.getModifiedUtf8());
    EXPECT_EQ("001", flags(x));
    // The six-byte form reads back as the one character.
    EXPECT_EQ(u16(u"a\U0001F600"), std::string((const char *)x.getUtf16_xe(), 6));
    x.setFromUtf8("plain");
    x.getAnsi();
    x.getModifiedUtf8();
    EXPECT_EQ("011", flags(x));

    // With 4-byte UTF-8 switched off the form built from UTF-16 is already modified.
    g_allow_4byte_utf8 = false;
    XString y;
    y.setFromUtf16_xe(u"\U0001F600");
    std::string m = y.getModifiedUtf8();
    g_allow_4byte_utf8 = true;
    EXPECT_EQ("\xED\xA0\xBD\xED\xB8\x80", m);
}

TEST(XStringForms, CopyAndClone)
{
    XString a;
    a.setFromUtf8(kCafe);
    a.getUtf16_xe();
    EXPECT_TRUE(a.copyFromX(a));
    EXPECT_EQ("101", flags(a));

    XString b;
    EXPECT_TRUE(b.copyFromX(a));
    EXPECT_EQ("101", flags(b));
    EXPECT_STREQ(kCafe, b.getUtf8());
    EXPECT_TRUE(b.equalsX(a));
    XString *c = a.cloneX();
    ASSERT_NE(nullptr, c);
    EXPECT_STREQ(kCafe, c->getUtf8());
    delete c;
    XString *d = XString::createNewObject();
    ASSERT_NE(nullptr, d);
    EXPECT_TRUE(d->isEmpty());
    delete d;

    // A copy of a secret is a secret; a plain source leaves a secure target secure.
    XBurnAfterUsing secret;
    secret.setFromUtf8("pw");
    XString plain;
    EXPECT_TRUE(plain.copyFromX(secret));
    EXPECT_TRUE(plain.getSecureX());
    XString *clone = secret.cloneX();
    ASSERT_NE(nullptr, clone);
    EXPECT_TRUE(clone->getSecureX());
    delete clone;
    EXPECT_TRUE(secret.copyFromX(a));
    EXPECT_TRUE(secret.getSecureX());

    // Taking a wiping buffer's storage makes the string secure.
    XString taker;
    DataBuffer wiping;
    wiping.setSecure(true);
    wiping.append("key", 3);
    taker.takeFromUtf8Db(wiping);
    EXPECT_TRUE(taker.getSecureX());
    XString taker2;
    StringBuffer sb("key");
    sb.setSecureBuf(true);
    taker2.takeFromUtf8Sb(sb);
    EXPECT_TRUE(taker2.getSecureX());
}

namespace {

// Fails every StringBuffer heap allocation while installed.
class FailingSbAlloc : public StringBufferAllocHook {
public:
    bool allowAlloc(size_t) override { return false; }
};

} // namespace

TEST(XStringForms, CopyDropsWhatItCannotCopy)
{
    std::string longText(300, 'q');
    XString src;
    src.setFromUtf8(longText.c_str());
    src.getUtf16_xe();
    XString dst;
    FailingSbAlloc failing;
    StringBufferAllocHook *old = StringBuffer::setAllocHook(&failing);
    bool ok = dst.copyFromX(src);
    StringBuffer::setAllocHook(old);
    EXPECT_FALSE(ok);  // the UTF-8 copy failed
    EXPECT_EQ("100", flags(dst));
    EXPECT_EQ(longText, dst.getUtf8());  // rebuilt from the copied wide form
}

TEST(XStringForms, ClearingAndMemory)
{
    std::string longText(500, 'm');
    XString x;
    x.setFromUtf8(longText.c_str());
    x.getAnsi();
    x.getUtf16_xe();
    x.weakClear();
    EXPECT_TRUE(x.isEmpty());
    EXPECT_EQ("011", flags(x));
    EXPECT_STREQ("", x.getUtf8());
    x.setFromUtf8(longText.c_str());
    x.clear();
    EXPECT_TRUE(x.isEmpty());
    EXPECT_EQ(0, x.getUtf8Sb().heapUsage());
    x.setFromUtf8(longText.c_str());
    x.getAnsi();
    x.getUtf16_xe();
    x.minimizeMemory();
    EXPECT_EQ("001", flags(x));
    EXPECT_EQ(longText, x.getUtf8());
    x.setSecureX(true);
    EXPECT_TRUE(x.getSecureX());
    x.setSecureX(false);
    EXPECT_FALSE(x.getSecureX());
}

namespace {

// Records whether any block freed by StringBuffer or DataBuffer still holds a pattern.
struct LeakWatch : public StringBufferAllocHook, public DataBufferMemHook {
    std::vector<std::string> patterns;
    unsigned leaks = 0;
    unsigned frees = 0;

    void check(const void *p, size_t n)
    {
        frees++;
        std::string block((const char *)p, n);
        for (const std::string &pat : patterns) {
            if (block.find(pat) != std::string::npos)
                leaks++;
        }
    }
    void freeing(void *p, size_t n) override { check(p, n); }
    void blockFreeing(unsigned char *p, unsigned n) override { check(p, n); }
};

std::string secretText()
{
    std::string s;
    for (int i = 0; i < 12; i++)
        s += "S3cr\xC3\xA9t-";  // long enough for heap storage in every form
    return s;
}

} // namespace

// Secure strings leave no copy of their text in released storage, in any form.
TEST(XStringForms, SecureStringsWipeEveryForm)
{
    AnsiCodePage cp(1252);
    LeakWatch watch;
    std::string secret = secretText();
    watch.patterns.push_back("S3cr");
    watch.patterns.push_back(std::string("S\0" "3\0c\0r\0", 8));
    watch.patterns.push_back(std::string("S\0\0\0" "3\0\0\0c\0\0\0", 12));
    StringBufferAllocHook *oldSb = StringBuffer::setAllocHook(&watch);
    DataBuffer::setMemHook(&watch);
    {
        XBurnAfterUsing pw;
        EXPECT_TRUE(pw.getSecureX());
        pw.setFromUtf8(secret.c_str());
        pw.getAnsi();
        pw.getUtf32_xe();
        pw.getUtf16_xe();
        pw.appendUtf8("more");
        pw.getUtf16_xe();
        pw.getAnsi();
        pw.clear();
        pw.setFromAnsi(pw.getAnsi());
        pw.setFromUtf8(secret.c_str());
        pw.getUtf16_xe();
        pw.secureClear();
        pw.setFromUtf8(secret.c_str());
        pw.strongClear();
        pw.setFromUtf8(secret.c_str());
        pw.toUpperCase();
        pw.getUtf8();
        pw.replaceAllOccurancesUtf8("S3CR", "x", true);
        DataBuffer out;
        pw.setFromUtf8(secret.c_str());
        pw.getConverted_cp(1200, out);
        out.secureClearWithDeallocate();
        pw.setFromUtf8(secret.c_str());
        pw.getUtf32_xe();
        pw.minimizeMemory();
        XString copy;
        copy.copyFromX(pw);
        copy.getUtf16_xe();
    }  // destruction of pw and copy
    {
        XString later;
        later.setSecureX(true);
        later.setFromUtf16_xe((const char16_t *)u"S3cr-S3cr-S3cr-S3cr-S3cr-S3cr-S3cr-S3cr-S3cr-S3cr-S3cr-S3cr-S3cr");
        later.getUtf8();
        later.getAnsi();
    }
    DataBuffer::setMemHook(nullptr);
    StringBuffer::setAllocHook(oldSb);
    EXPECT_GT(watch.frees, 10u);
    EXPECT_EQ(0u, watch.leaks);

    // The same with a plain string leaves copies behind: the watch does see them.
    LeakWatch control;
    control.patterns = watch.patterns;
    StringBuffer::setAllocHook(&control);
    DataBuffer::setMemHook(&control);
    {
        XString plain;
        plain.setFromUtf8(secret.c_str());
        plain.getUtf16_xe();
        plain.getUtf32_xe();
        plain.clear();
    }
    DataBuffer::setMemHook(nullptr);
    StringBuffer::setAllocHook(oldSb);
    EXPECT_GE(control.leaks, 2u);
}

TEST(XStringForms, LockedString)
{
    _tsXString ts;
    {
        CritSecExitor lock(ts);
        ts.m_str.setFromUtf8("shared");
    }
    CritSecExitor lock(ts);
    EXPECT_STREQ("shared", ts.m_str.getUtf8());
}
