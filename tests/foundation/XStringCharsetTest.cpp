// XString: character sets, encoders, numbers and pointers; round trips against iconv.
#include "foundation/XString.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "encoding/CharsetNaming.h"
#include "encoding/IconvPeer.h"
#include "foundation/LogBase.h"
#include "system/Psdk.h"
#include "common/TestSkip.h"

using namespace velmora;

namespace {

std::string flags(const XString &x)
{
    std::string s;
    s += x.getUtf16Ready() ? '1' : '0';
    s += x.getAnsiReady() ? '1' : '0';
    s += x.getUtf8Ready() ? '1' : '0';
    return s;
}

std::string bytes(const DataBuffer &db) { return std::string((const char *)db.getData2(), db.getSize()); }


std::string hex(const std::string &s)
{
    static const char *d = "0123456789ABCDEF";
    std::string h;
    for (unsigned char c : s) {
        if (!h.empty())
            h += ' ';
        h += d[c >> 4];
        h += d[c & 15];
    }
    return h;
}

class AnsiCodePage {
public:
    explicit AnsiCodePage(unsigned cp) : m_old(Psdk::getAnsiCodePage()) { Psdk::setAnsiCodePage(cp); }
    ~AnsiCodePage() { Psdk::setAnsiCodePage(m_old); }

private:
    unsigned m_old;
};

#define BYTES(lit) std::string(lit, sizeof(lit) - 1)

} // namespace

TEST(XStringCharset, SetFromBytes)
{
    XString x;
    DataBuffer db;
    db.append("\xE9t\xE9", 3);
    EXPECT_TRUE(x.setFromDb("windows-1252", db, nullptr));
    EXPECT_STREQ("\xC3\xA9t\xC3\xA9", x.getUtf8());
    EXPECT_EQ("001", flags(x));
    {
        AnsiCodePage cp(1252);
        EXPECT_TRUE(x.setFromDb("no-such-charset", db, nullptr));  // the ANSI code page
        EXPECT_STREQ("\xC3\xA9t\xC3\xA9", x.getUtf8());
    }
    // UTF-8 bytes that are obviously UTF-16 are read as such.
    DataBuffer le;
    le.append("\xFF\xFE" "a\0b\0", 6);
    EXPECT_TRUE(x.setFromDb_cp(65001, le, nullptr));
    EXPECT_STREQ("ab", x.getUtf8());
    DataBuffer zeros;
    zeros.append("a\0b\0c\0", 6);
    EXPECT_TRUE(x.setFromDb_cp(65001, zeros, nullptr));
    EXPECT_STREQ("abc", x.getUtf8());
    DataBuffer marked;
    marked.append("\xEF\xBB\xBFok", 5);
    EXPECT_TRUE(x.setFromDb_cp(65001, marked, nullptr));
    EXPECT_STREQ("ok", x.getUtf8());
    DataBuffer be;
    be.append("\0\0\xFE\xFF\0\0\0z", 8);
    EXPECT_TRUE(x.setFromDb_cp(65001, be, nullptr));
    EXPECT_STREQ("z", x.getUtf8());

    // Unsupported code pages reach the caller's log.
    class Recording : public LogBase {
    public:
        std::string errors;
        bool LogError(const char *t) override
        {
            errors += t;
            return true;
        }
    } log;
    DataBuffer sjis;
    sjis.append("\x82\xA0", 2);
    x.setFromDb_cp(4711, sjis, &log);
    EXPECT_NE(std::string::npos, log.errors.find("Unsupported code page"));
}

TEST(XStringCharset, TakeAndAppendFromEncodings)
{
    XString x;
    x.setFromUtf8("keep");
    DataBuffer empty;
    EXPECT_TRUE(x.takeFromEncodingDb(empty, "utf-8"));
    EXPECT_STREQ("keep", x.getUtf8());

    DataBuffer db;
    db.append("\xE9", 1);
    EXPECT_TRUE(x.takeFromEncodingDb(db, " iso-8859-1 "));
    EXPECT_STREQ("\xC3\xA9", x.getUtf8());
    EXPECT_EQ(1u, db.getSize());  // converted, not consumed
    db.clear();
    db.append("\xC3\xA9!", 3);
    EXPECT_TRUE(x.takeFromEncodingDb(db, nullptr));  // utf-8: the bytes move
    EXPECT_STREQ("\xC3\xA9!", x.getUtf8());
    EXPECT_EQ(0u, db.getSize());
    db.append("an", 2);
    EXPECT_TRUE(x.takeFromEncodingDb(db, "ansi"));
    EXPECT_EQ("010", flags(x));

    x.setFromUtf8("<");
    EXPECT_TRUE(x.appendFromEncoding("\xE9", "windows-1252"));
    EXPECT_TRUE(x.appendFromEncoding("\xC3\xA9", "UTF-8"));
    EXPECT_TRUE(x.appendFromEncoding(nullptr, "windows-1252"));
    DataBuffer u16;
    u16.append("\xE9\0", 2);
    EXPECT_TRUE(x.appendFromEncodingDb(u16, "\"utf-16\""));
    EXPECT_TRUE(x.appendFromEncodingN((const unsigned char *)"\x82", 1, "ibm437"));
    EXPECT_TRUE(x.appendFromEncodingN((const unsigned char *)"\xC3\xA9", 2, ""));
    EXPECT_STREQ("<\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", x.getUtf8());

    XString name;
    name.setFromUtf8("Windows-1252");
    EXPECT_EQ(1252, XString::charsetToCodePage(name));
    name.setFromUtf8("no-such-charset");
    EXPECT_EQ((int)Psdk::getAnsiCodePage(), XString::charsetToCodePage(name));
}

TEST(XStringCharset, GetConverted)
{
    XString x;
    x.setFromUtf8("a\xC3\xA9");
    DataBuffer out;
    EXPECT_TRUE(x.getConverted_cp(1201, out));
    EXPECT_EQ(BYTES("\0a\0\xE9"), bytes(out));
    out.clear();
    EXPECT_TRUE(x.getConverted("windows-1252", out));
    EXPECT_EQ("a\xE9", bytes(out));
    out.clear();
    EXPECT_TRUE(x.getConverted("no-such-charset", out));  // UTF-8
    EXPECT_EQ("a\xC3\xA9", bytes(out));
    out.clear();
    _vmCharset cs;
    cs.setByName("utf-32be");
    EXPECT_TRUE(x.getConverted(cs, out));
    EXPECT_EQ(BYTES("\0\0\0a\0\0\0\xE9"), bytes(out));

    // Unknown names in toStringBytes give the bytes unconverted.
    out.clear();
    EXPECT_TRUE(x.toStringBytes("no-such-charset", false, out));
    EXPECT_EQ("a\xC3\xA9", bytes(out));
    x.getUtf16_xe();
    out.clear();
    x.toStringBytes("no-such-charset", false, out);
    EXPECT_EQ(BYTES("a\0\xE9\0"), bytes(out));
    out.clear();
    EXPECT_TRUE(x.toStringBytes("utf-8", true, out));
    EXPECT_EQ("\xEF\xBB\xBF" "a\xC3\xA9", bytes(out));

    // Unrepresentable characters: false, the rest converted.
    x.setFromUtf8("a\xE4\xB8\xAD" "b");
    out.clear();
    EXPECT_FALSE(x.getConverted_cp(1252, out));
    EXPECT_EQ("ab", bytes(out));
}

TEST(XStringCharset, Preambles)
{
    XString x;
    x.setFromUtf8("A");
    struct Case {
        int cp;
        std::string out;
    } cases[] = {
        {1200, BYTES("\xFF\xFE" "A\0")},
        {1201, BYTES("\xFE\xFF\0A")},
        {65001, BYTES("\xEF\xBB\xBF" "A")},
        {12000, BYTES("A\0\0\0")},
        {1252, "A"},
        {3, ""},  // hex: "A" alone is no byte
    };
    for (const Case &c : cases) {
        DataBuffer out;
        x.getConvertedWithPreamble_cp(c.cp, out);
        EXPECT_EQ(hex(c.out), hex(bytes(out))) << c.cp;
    }
    DataBuffer out;
    EXPECT_TRUE(x.getConvertedWithPreamble("utf-16", out));
    EXPECT_EQ(BYTES("\xFF\xFE" "A\0"), bytes(out));
    // A text that itself begins with U+FEFF keeps it behind the mark.
    XString y;
    y.setFromUtf16_xe(u"a\uFEFFb");
    y.removeChunk(0, 1);
    out.clear();
    y.getConvertedWithPreamble_cp(1200, out);
    EXPECT_EQ(BYTES("\xFF\xFE\xFF\xFE" "b\0"), bytes(out));
    _vmCharset cs;
    cs.setByName("utf-16be");
    out.clear();
    y.getConvertedWithPreamble(cs, out);
    EXPECT_EQ(BYTES("\xFE\xFF\xFE\xFF\0b"), bytes(out));
}

TEST(XStringCharset, ExtractMovesTheUtf8Bytes)
{
    std::string text(300, 'x');
    XString x;
    x.setFromUtf8(text.c_str());
    const char *block = x.getUtf8();
    DataBuffer out;
    out.append("old", 3);
    EXPECT_TRUE(x.extractToDb("utf-8", out));
    EXPECT_EQ((const void *)block, (const void *)out.getData2());
    EXPECT_EQ(text, bytes(out));
    EXPECT_TRUE(x.isEmpty());
    x.setFromUtf8("\xC3\xA9");
    EXPECT_TRUE(x.extractToDb("windows-1252", out));
    EXPECT_EQ("\xE9", bytes(out));
    EXPECT_TRUE(x.isEmpty());
}

TEST(XStringCharset, BinaryEncodings)
{
    XString x;
    x.setFromUtf8("\xC3\xA9");
    x.getAnsi();
    EXPECT_TRUE(x.hexEncode("utf-8"));
    EXPECT_STREQ("C3A9", x.getUtf8());
    EXPECT_EQ("001", flags(x));
    EXPECT_TRUE(x.hexDecode("utf-8"));
    EXPECT_STREQ("\xC3\xA9", x.getUtf8());
    EXPECT_TRUE(x.hexEncode("windows-1252"));
    EXPECT_STREQ("E9", x.getUtf8());
    EXPECT_TRUE(x.hexDecode("windows-1252"));
    EXPECT_STREQ("\xC3\xA9", x.getUtf8());

    EXPECT_TRUE(x.base64Encode("windows-1252"));
    EXPECT_STREQ("6Q==", x.getUtf8());
    EXPECT_TRUE(x.base64Decode("windows-1252"));
    EXPECT_STREQ("\xC3\xA9", x.getUtf8());
    EXPECT_TRUE(x.base64Encode("utf-16"));
    EXPECT_STREQ("6QA=", x.getUtf8());
    EXPECT_TRUE(x.base64Decode("utf-16"));
    EXPECT_STREQ("\xC3\xA9", x.getUtf8());

    x.setFromUtf8("\xC3\xA9=");
    EXPECT_TRUE(x.qpEncode("utf-8"));
    EXPECT_STREQ("=C3=A9=3D", x.getUtf8());

    // Code pages 1 to 99 read the text as binary data in that encoding.
    x.setFromUtf8("w6k=");
    DataBuffer out;
    EXPECT_TRUE(x.getConverted_cp(1, out));
    EXPECT_EQ("\xC3\xA9", bytes(out));
    x.setFromUtf8("C3A9");
    out.clear();
    EXPECT_TRUE(x.toStringBytes("hex", false, out));
    EXPECT_EQ("\xC3\xA9", bytes(out));
}

TEST(XStringCharset, Scrambling)
{
    XString x;
    x.setFromUtf8("p\xC3\xA4ssw\xC3\xB6rd \xF0\x9F\x98\x80");
    x.getUtf16_xe();
    EXPECT_TRUE(x.obfus());
    EXPECT_EQ("001", flags(x));
    EXPECT_FALSE(x.containsSubstringUtf8("ssw"));
    StringBuffer plain(x.getUtf8());
    plain.unscramble();  // the scrambled text is base64 of the UTF-8 bytes
    EXPECT_STREQ("cMOkc3N3w7ZyZCDwn5iA", plain.getString());
    EXPECT_TRUE(x.unobfus());
    EXPECT_STREQ("p\xC3\xA4ssw\xC3\xB6rd \xF0\x9F\x98\x80", x.getUtf8());
    XString empty;
    EXPECT_TRUE(empty.obfus());
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_TRUE(empty.unobfus());
}

TEST(XStringCharset, NumbersHexAndPointers)
{
    XString x;
    x.setFromUtf8("  -42");
    EXPECT_EQ(-42, x.intValue());
    x.setFromUtf8("2.5");
    EXPECT_DOUBLE_EQ(2.5, x.doubleValue());

    x.setFromUtf8("ABC");
    x.canonicalizeHexString();
    EXPECT_STREQ("0ABC", x.getUtf8());
    x.canonicalizeHexString();
    EXPECT_STREQ("0ABC", x.getUtf8());
    x.setFromAnsi("123");
    x.canonicalizeHexString();
    EXPECT_EQ("010", flags(x));
    EXPECT_STREQ("0123", x.getAnsi());

    int target = 7;
    XString p;
    EXPECT_TRUE(p.appendMemoryAddress(&target));
    EXPECT_EQ(16u, p.getSizeUtf8());
    EXPECT_EQ((void *)&target, p.toMemoryAddress());
    p.appendUtf8("0");
    EXPECT_EQ(nullptr, p.toMemoryAddress());
    p.setFromUtf8("000000000000000G");
    EXPECT_EQ(nullptr, p.toMemoryAddress());

    unsigned char data[17];
    for (int i = 0; i < 17; i++)
        data[i] = (unsigned char)i;
    XString h;
    EXPECT_TRUE(h.appendHexData(data, 17));
    EXPECT_STREQ("0001 0203 0405 0607 0809 0A0B 0C0D 0E0F\n10", h.getUtf8());
    h.setFromAnsi("x");
    const unsigned char two[2] = {0x0A, 0xFF};
    EXPECT_TRUE(h.appendHexDataNoWS(two, 2));
    EXPECT_EQ("010", flags(h));  // went to the ANSI form
    EXPECT_STREQ("x0AFF", h.getAnsi());
    EXPECT_TRUE(h.appendHexData(nullptr, 3));

    AnsiCodePage cp(1252);
    XString a;
    a.setFromUtf8("b");
    EXPECT_TRUE(a.prependAnsi("\xE9"));
    EXPECT_STREQ("\xC3\xA9" "b", a.getUtf8());
    EXPECT_TRUE(a.prependAnsi("x"));
    EXPECT_STREQ("x\xC3\xA9" "b", a.getUtf8());
    errno = ENOENT;
    a.setFromUtf8("error: ");
    EXPECT_TRUE(a.appendLastWindowsError());
    EXPECT_EQ("010", flags(a));
    EXPECT_GT(a.getSizeAnsi(), 7u);
}

// ---------------------------------------------------------------------------------------
// Round trips through every form, checked against iconv.

namespace {

struct Enc {
    int cp;
    const char *iconvName;
};

const Enc kEncodings[] = {
    {65001, "UTF-8"},    {1200, "UTF-16LE"}, {1201, "UTF-16BE"}, {12000, "UTF-32LE"},
    {12001, "UTF-32BE"}, {1252, "CP1252"},   {437, "CP437"},
};

std::string convertedBy(XString &x, int cp, bool &ok)
{
    DataBuffer out;
    ok = x.getConverted_cp(cp, out);
    return bytes(out);
}

} // namespace

TEST(XStringCharset, RoundTripsAgreeWithIconv)
{
    if (!velmora_test::iconvAvailable())
        VM_SKIP(package) << "iconv not installed";
    unsigned checks = 0;
    for (const std::string &text : velmora_test::corpusTexts()) {
        for (const Enc &src : kEncodings) {
            std::string input = velmora_test::runIconv(text, "UTF-8", src.iconvName).out;
            DataBuffer db;
            db.append(input.data(), (unsigned)input.size());
            XString shared;  // one string read in every code page in turn
            ASSERT_TRUE(shared.setFromDb_cp(src.cp, db, nullptr));
            for (const Enc &dst : kEncodings) {
                velmora_test::IconvResult ref = velmora_test::runIconv(input, src.iconvName, dst.iconvName);
                XString fresh;
                fresh.setFromDb_cp(src.cp, db, nullptr);
                bool okFresh, okShared;
                std::string a = convertedBy(fresh, dst.cp, okFresh);
                std::string b = convertedBy(shared, dst.cp, okShared);
                EXPECT_EQ(hex(ref.out), hex(a)) << src.iconvName << " -> " << dst.iconvName << ": " << text;
                EXPECT_EQ(hex(ref.out), hex(b)) << src.iconvName << " -> " << dst.iconvName << " (shared)";
                EXPECT_EQ(ref.clean, okFresh) << src.iconvName << " -> " << dst.iconvName << ": " << text;
                EXPECT_EQ(ref.clean, okShared) << src.iconvName << " -> " << dst.iconvName;
                checks++;
            }
            // The native wide forms.
            XString w;
            w.setFromDb_cp(src.cp, db, nullptr);
            std::string u16 = velmora_test::runIconv(input, src.iconvName, "UTF-16LE").out;
            std::string u32 = velmora_test::runIconv(input, src.iconvName, "UTF-32LE").out;
            EXPECT_EQ(hex(u16), hex(std::string((const char *)w.getUtf16_xe(), w.getSizeUtf16())));
            EXPECT_EQ(hex(u32), hex(std::string((const char *)w.getWideStr(), w.getSizeWideChar())));
            XString back;
            back.setFromWideStr(w.getWideStr());
            EXPECT_TRUE(back.equalsX(w));
            // The ANSI form under 1252 and 437.
            for (const Enc &ansi : {kEncodings[5], kEncodings[6]}) {
                AnsiCodePage cp((unsigned)ansi.cp);
                velmora_test::IconvResult ref = velmora_test::runIconv(input, src.iconvName, ansi.iconvName);
                XString a;
                a.setFromDb_cp(src.cp, db, nullptr);
                EXPECT_EQ(hex(ref.out), hex(a.getAnsi())) << src.iconvName << " as ANSI " << ansi.cp;
                EXPECT_EQ(ref.clean, a.getAnsiReady()) << src.iconvName << " as ANSI " << ansi.cp;
                if (ref.clean) {
                    XString fromAnsi;
                    fromAnsi.setFromAnsi(a.getAnsi());
                    std::string utf8 = velmora_test::runIconv(ref.out, ansi.iconvName, "UTF-8").out;
                    EXPECT_EQ(hex(utf8), hex(fromAnsi.getUtf8()));
                    EXPECT_EQ(hex(velmora_test::runIconv(ref.out, ansi.iconvName, "UTF-16LE").out),
                              hex(std::string((const char *)fromAnsi.getUtf16_xe(), fromAnsi.getSizeUtf16())));
                }
            }
        }
    }
    EXPECT_GT(checks, 300u);
}

// Byte-order marks and invalid sequences: what the string holds is what iconv -c makes of
// the bytes after the mark. UTF-8 bytes are stored as they are (setters do not validate
// UTF-8); the forms converted from them agree with iconv -c.
TEST(XStringCharset, MarksAndInvalidInputAgreeWithIconv)
{
    if (!velmora_test::iconvAvailable())
        VM_SKIP(package) << "iconv not installed";
    struct Input {
        int cp;
        std::string bytes;
        const char *iconvFrom;
        unsigned markLen;
        // A UTF-16 surrogate without its partner, or its UTF-8 encoding: the converter keeps
        // it (as its 3-byte UTF-8 form or as the unit) where iconv drops it; checked below.
        bool loneSurrogate = false;
    } inputs[] = {
        {65001, BYTES("\xEF\xBB\xBFh\xC3\xA9"), "UTF-8", 3},
        {1200, BYTES("\xFF\xFEh\0\xE9\0=\xD8\0\xDE"), "UTF-16LE", 2},
        {1200, BYTES("\xFE\xFF\0h\0\xE9"), "UTF-16BE", 2},
        {1201, BYTES("\xFF\xFEh\0\xE9\0"), "UTF-16LE", 2},
        {12000, BYTES("\xFF\xFE\0\0h\0\0\0\0\xF6\x01\0"), "UTF-32LE", 4},
        {12001, BYTES("\0\0\xFE\xFF\0\0\0h"), "UTF-32BE", 4},
        {65001, BYTES("A\xC3" "B\xE0\x80\x80" "C\xED\xA0\x80" "D\xF4\x90\x80\x80" "E\xFF"), "UTF-8", 0, true},
        {65001, BYTES("A\xC3" "B\xE0\x80\x80" "CD\xF4\x90\x80\x80" "E\xFF"), "UTF-8", 0},
        {65001, BYTES("x\xF0\x9F\x98"), "UTF-8", 0},
        {1200, BYTES("A\0\0\xD8" "B\0\0\xDC" "C\0\0\xD8"), "UTF-16LE", 0, true},
        {1201, BYTES("\0A\xDC\0\0B\0"), "UTF-16BE", 0, true},
        {12000, BYTES("A\0\0\0\0\xD8\0\0\0\0\x11\0" "B\0\0\0"), "UTF-32LE", 0},
        {1252, BYTES("a\x81" "b\x8D" "c\x9D" "d"), "CP1252", 0},
    };
    for (const Input &in : inputs) {
        if (in.loneSurrogate)
            continue;
        std::string expect = velmora_test::runIconv(in.bytes.substr(in.markLen), in.iconvFrom, "UTF-8").out;
        DataBuffer db;
        db.append(in.bytes.data(), (unsigned)in.bytes.size());
        XString x;
        x.setFromDb_cp(in.cp, db, nullptr);
        if (in.cp == 65001)
            expect = in.bytes.substr(in.markLen);
        EXPECT_EQ(hex(expect), hex(x.getUtf8())) << in.iconvFrom << " " << hex(in.bytes);
        std::string expect16 = velmora_test::runIconv(in.bytes.substr(in.markLen), in.iconvFrom, "UTF-16LE").out;
        EXPECT_EQ(hex(expect16), hex(std::string((const char *)x.getUtf16_xe(), x.getSizeUtf16())));
    }
    // A lone surrogate has no UTF-8 or UTF-32 form: every form holds U+FFFD in its place.
    DataBuffer lone;
    lone.append("A\0\0\xD8" "B\0", 6);
    XString x;
    x.setFromDb_cp(1200, lone, nullptr);
    EXPECT_EQ(hex(BYTES("A\xEF\xBF\xBD" "B")), hex(x.getUtf8()));
    EXPECT_EQ(hex(BYTES("A\0\xFD\xFF" "B\0")), hex(std::string((const char *)x.getUtf16_xe(), x.getSizeUtf16())));
}

// Text set from UTF-16 with surrogates that are not half of a pair: the UTF-16 form, the
// wide (UTF-32) form and the UTF-8 form agree, each with U+FFFD in their place, whichever
// form is asked for first.
TEST(XStringCharset, LoneSurrogatesAgreeBetweenForms)
{
    const char16_t loneHigh[] = {u'A', 0xD800, u'B', 0xDC00, 0xD83D, 0xDE00, 0xDBFF, 0};
    const char16_t fixed[] = {u'A', 0xFFFD, u'B', 0xFFFD, 0xD83D, 0xDE00, 0xFFFD, 0};
    const wchar_t wide[] = {L'A', 0xFFFD, L'B', 0xFFFD, 0x1F600, 0xFFFD, 0};
    const char *utf8 = "A\xEF\xBF\xBD" "B\xEF\xBF\xBD\xF0\x9F\x98\x80\xEF\xBF\xBD";
    for (int first = 0; first < 3; first++) {
        XString x;
        x.setFromUtf16_xe(loneHigh);
        if (first == 1)
            x.getWideStr();
        if (first == 2)
            x.getUtf8();
        EXPECT_EQ(std::u16string(fixed), std::u16string(x.getUtf16Str())) << first;
        EXPECT_EQ(std::wstring(wide), std::wstring(x.getWideStr())) << first;
        EXPECT_EQ(hex(utf8), hex(x.getUtf8())) << first;
        EXPECT_EQ(std::u16string(fixed), std::u16string(x.getUtf16Str())) << first;
    }
    // Appending a high surrogate and then its low half separately: each append is whole
    // text, so both halves are lone.
    XString split;
    const char16_t hi[] = {0xD83D, 0}, lo[] = {0xDE00, 0};
    split.appendUtf16_xe((const unsigned char *)hi);
    split.appendUtf16_xe((const unsigned char *)lo);
    EXPECT_EQ(std::wstring(L"\xFFFD\xFFFD"), std::wstring(split.getWideStr()));
    // UTF-32 values that are no character read the same way.
    const wchar_t bad32[] = {L'a', 0xD800, 0x110000, L'b', 0};
    XString w;
    w.setFromWideStr(bad32);
    EXPECT_EQ(std::wstring(L"a\xFFFD\xFFFD" "b"), std::wstring(w.getWideStr()));
    EXPECT_EQ(std::u16string(u"a\xFFFD\xFFFD" "b"), std::u16string(w.getUtf16Str()));
}
