// VmString: construction and the Utf8 reading rule, the edges of its operations, encodings
// against coreutils base64 and xxd, and files with charsets.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ApiTestUtil.h"
#include "api/VmString.h"
#include "foundation/XString.h"
#include "common/TestSkip.h"

namespace {

// Takes over the raw pointer returned by calls such as clone, substring, getChar and getDelimited,
// so the object is deleted even when an ASSERT leaves the test early. A null pointer becomes an
// empty unique_ptr, which ASSERT_TRUE then catches.
std::unique_ptr<VmString> own(VmString *s) { return std::unique_ptr<VmString>(s); }

// Turns the Utf8 flag on before setting the text, so later const char* arguments and getString
// results on the returned string are UTF-8. Tests built on it need no particular ANSI code page
// for such calls.
VmString utf8(const char *s)
{
    VmString v;
    v.put_Utf8(true);
    v.setStringUtf8(s);
    return v;
}

} // namespace

TEST(VmString, ConstructionAndAssignment)
{
    // The code page is set through a static call, not on one string, so the guard is created first
    // and its lifetime spans the whole test.
    apitest::SettingsGuard guard;
    velmora::Psdk::setAnsiCodePage(1252);
    VmString a("caf\xE9");  // ANSI
    EXPECT_STREQ(a.getUtf8(), "caf\xC3\xA9");
    VmString b("caf\xC3\xA9", true);  // UTF-8
    // Equality is on the characters: a came from four bytes and b from five, yet both hold the
    // same four characters.
    EXPECT_TRUE(a.equalsStr(b));
    VmString c(b);
    EXPECT_STREQ(c.getUtf8(), "caf\xC3\xA9");
    // A copy takes over the reading rule along with the text.
    EXPECT_EQ(c.get_Utf8(), b.get_Utf8());

    VmString d;
    // The argument type picks the overload, and each assignment replaces the whole text: an int
    // becomes decimal digits, a bool a word, a char one character.
    d = 42;
    EXPECT_STREQ(d.getUtf8(), "42");
    d = -7;
    EXPECT_EQ(d.intValue(), -7);
    // A bool must not slide into the int overload, which would give "1".
    d = true;
    EXPECT_STREQ(d.getUtf8(), "true");
    d = false;
    EXPECT_STREQ(d.getUtf8(), "false");
    // A char is read through the ANSI code page, so E9 becomes U+00E9. Where char is signed,
    // treating it as an int would give "-23" instead.
    d = '\xE9';
    EXPECT_STREQ(d.getUtf8(), "\xC3\xA9");
    d = a;
    EXPECT_STREQ(d.getUtf8(), "caf\xC3\xA9");
    d = d;  // self-assignment keeps the text
    EXPECT_STREQ(d.getUtf8(), "caf\xC3\xA9");
    const wchar_t *w = d;
    EXPECT_EQ(std::wstring(w), L"caf\u00E9");

    // The clone is a separate heap object that the caller must delete.
    std::unique_ptr<VmString> e = own(d.clone());
    ASSERT_TRUE(e);
    EXPECT_STREQ(e->getUtf8(), "caf\xC3\xA9");
    std::unique_ptr<VmString> n = own(VmString::createNew());
    ASSERT_TRUE(n);
    EXPECT_TRUE(n->isEmpty());
}

// The flag decides how const char* input is read and how getString returns text. The stored
// characters stay the same when it is flipped.
TEST(VmString, Utf8FlagReadsAndReturnsText)
{
    apitest::SettingsGuard guard;
    velmora::Psdk::setAnsiCodePage(1252);
    VmString s;
    s.put_Utf8(false);
    // The single ANSI byte E9 on a Windows-1252 system is U+00E9.
    s.setString("\xE9");
    // getUtf8 ignores the flag, while getString and the const char* conversion follow it, so the
    // same character shows as two bytes here and one byte below.
    EXPECT_STREQ(s.getUtf8(), "\xC3\xA9");
    EXPECT_STREQ(s.getString(), "\xE9");
    EXPECT_STREQ((const char *)s, "\xE9");
    // No new text is set here: the flag alone changes the output of getString from E9 to C3 A9.
    s.put_Utf8(true);
    EXPECT_STREQ(s.getString(), "\xC3\xA9");
    // The text is three characters. In UTF-8 they take 2+1+2 = 5 bytes, in code page 1252 one byte
    // each, and getSizeUnicode counts 3 units rather than bytes.
    s.setString("\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(s.getNumChars(), 3);
    EXPECT_EQ(s.getSizeUtf8(), 5);
    EXPECT_EQ(s.getSizeAnsi(), 3);
    EXPECT_EQ(s.getSizeUnicode(), 3);
    // charAt answers with the ANSI byte even while the Utf8 flag is on.
    EXPECT_EQ(s.charAt(0), '\xE9');
    EXPECT_EQ(s.charAtU(2), (wchar_t)0xE9);
    // An index outside the text, past the end or negative, gives 0 instead of failing.
    EXPECT_EQ(s.charAtU(3), 0);
    EXPECT_EQ(s.charAt(-1), 0);
    EXPECT_EQ(s.lastChar(), '\xE9');
    EXPECT_TRUE(s.equals("\xC3\xA9t\xC3\xA9"));
    // equals reads its argument by the flag, so the same stored text now has to be given in ANSI
    // bytes.
    s.put_Utf8(false);
    EXPECT_TRUE(s.equals("\xE9t\xE9"));
    EXPECT_TRUE(s.isInternalPtr(s.getAnsi()));
    EXPECT_FALSE(s.isInternalPtr("other"));

    VmString u;
    u.setStringU(L"\u20AC1");
    // The literal is split because a hex escape takes every hex digit that follows: the 1 would
    // otherwise join the AC.
    EXPECT_STREQ(u.getUtf8(), "\xE2\x82\xAC" "1");
    // A surrogate pair for the one character U+1F600, ended by a zero unit. getNumChars counts
    // UTF-16 units and says 2, while the UTF-8 form is a single four-byte sequence.
    const uint16_t units[] = {0xD83D, 0xDE00, 0};
    u.setStringUtf16(units);
    EXPECT_EQ(u.getNumChars(), 2);
    EXPECT_STREQ(u.getUtf8(), "\xF0\x9F\x98\x80");
    EXPECT_EQ(u.getUtf16()[0], 0xD83D);
}

TEST(VmString, SubstringEdges)
{
    VmString s = utf8("abcdef");
    // A negative start is moved to 0 without reducing the count, so {-3, 2} gives "ab". A negative
    // count means up to the end, and a count that is too large is cut there. A start at or beyond
    // the length of 6 gives empty text.
    struct Case {
        int start, count;
        const char *expect;
    } cases[] = {{-3, 2, "ab"}, {2, 100, "cdef"}, {6, 1, ""}, {2, -1, "cdef"}, {0, 0, ""}, {5, 1, "f"}, {7, 2, ""}};
    for (const Case &k : cases) {
        std::unique_ptr<VmString> r = own(s.substring(k.start, k.count));
        // Even a start past the end, as in {7, 2}, must return an object and not null.
        ASSERT_TRUE(r);
        EXPECT_STREQ(r->getUtf8(), k.expect) << k.start << "," << k.count;
    }
    std::unique_ptr<VmString> c = own(s.getChar(3));
    EXPECT_STREQ(c->getUtf8(), "d");
}

TEST(VmString, SearchesAndTests)
{
    VmString s = utf8("Hello World");
    // Null is treated differently at the two ends: endsWith accepts it and beginsWith refuses it,
    // although an empty prefix is accepted.
    EXPECT_TRUE(s.endsWith(nullptr));
    EXPECT_FALSE(s.beginsWith(nullptr));
    EXPECT_TRUE(s.beginsWith(""));
    EXPECT_TRUE(s.beginsWith("\xEF\xBB\xBFHello"));  // a leading byte-order mark is ignored
    EXPECT_TRUE(s.endsWith("World"));
    EXPECT_FALSE(s.endsWith("world"));
    // Absence is -1 because 0 is a real position, and also the answer for an empty search string.
    EXPECT_EQ(s.indexOf("absent"), -1);
    EXPECT_EQ(s.indexOf(""), 0);
    EXPECT_EQ(s.indexOf("World"), 6);
    // The first match wins: the o of "Hello" at index 4, not the one at 7.
    EXPECT_EQ(s.indexOfW(L"o"), 4);
    EXPECT_TRUE(s.containsSubstring("lo W"));
    EXPECT_FALSE(s.containsSubstring("LO W"));
    EXPECT_TRUE(s.containsSubstringNoCase("LO W"));
    EXPECT_TRUE(s.containsSubstringNoCaseW(L"wOrLd"));
    // The argument is a set of characters, not a substring: W alone is enough for a match.
    EXPECT_TRUE(s.containsAnyOf("xyzW"));
    EXPECT_FALSE(s.containsAnyOf("xyz"));
    EXPECT_TRUE(s.matches("Hel*ld"));
    EXPECT_FALSE(s.matches("hel*ld"));
    EXPECT_TRUE(s.matchesNoCase("hel*LD"));
    // The mark is dropped from the pattern too. Kept, it would have to match a character that the
    // text does not contain.
    EXPECT_TRUE(s.matches("\xEF\xBB\xBF*World"));
    EXPECT_TRUE(s.matchesW(L"*o W*"));
    EXPECT_TRUE(s.equalsIgnoreCase("hello world"));
    EXPECT_TRUE(s.equalsIgnoreCaseW(L"HELLO WORLD"));
    EXPECT_TRUE(s.equalsW(L"Hello World"));
    EXPECT_EQ(s.countCharOccurances('o'), 2);
    VmString a = utf8("abc"), b = utf8("abd");
    // The sign carries the order, so the size of the result is not checked.
    EXPECT_LT(a.compareStr(b), 0);
    EXPECT_GT(b.compareStr(a), 0);
    EXPECT_EQ(a.compareStr(a), 0);
    VmString pat = utf8("H*");
    EXPECT_TRUE(s.matchesStr(pat));
    VmString w = utf8("World");
    EXPECT_TRUE(s.endsWithStr(w));
    EXPECT_EQ(s.indexOfStr(w), 6);
}

// The steps on s build on one another, so each expected text depends on the calls before it.
TEST(VmString, EditingOperations)
{
    VmString s = utf8("one two one two one");
    EXPECT_EQ(s.replaceAllOccurances("one", "1"), 3);
    EXPECT_STREQ(s.getUtf8(), "1 two 1 two 1");
    // The second "two" has to survive this call, since the case-insensitive replacement below
    // needs exactly one left.
    EXPECT_TRUE(s.replaceFirstOccurance("two", "2"));
    EXPECT_STREQ(s.getUtf8(), "1 2 1 two 1");
    EXPECT_FALSE(s.replaceFirstOccurance("zzz", "2"));
    // An empty search string matches nowhere, rather than between the characters. The text check
    // after the next call would reveal a stray insertion.
    EXPECT_EQ(s.replaceAllOccurances("", "x"), 0);
    EXPECT_EQ(s.replaceAllOccurancesNoCase("TWO", "2"), 1);
    EXPECT_STREQ(s.getUtf8(), "1 2 1 2 1");
    EXPECT_EQ(s.replaceAllOccurancesW(L"1", L"\u00E9"), 3);
    EXPECT_STREQ(s.getUtf8(), "\xC3\xA9 2 \xC3\xA9 2 \xC3\xA9");
    VmString two = utf8(" 2"), none = utf8("");
    // The removed text includes its leading space, so the single spaces between the letters
    // remain.
    EXPECT_EQ(s.removeAll(two), 2);
    EXPECT_STREQ(s.getUtf8(), "\xC3\xA9 \xC3\xA9 \xC3\xA9");

    VmString t = utf8("a[x]b[x]c[y]");
    // The result is 3 although two x are replaced: it matches the number of bracketed sections,
    // including [y].
    EXPECT_EQ(t.replaceAllOccurancesBetween("[", "]", "x", "Z"), 3);
    EXPECT_STREQ(t.getUtf8(), "a[Z]b[Z]c[y]");
    // The delimiters go together with what they enclose.
    t.removeDelimited("[", "]", true);
    EXPECT_STREQ(t.getUtf8(), "abc");
    // An empty opening delimiter leaves the text as it is.
    t.removeDelimited("", "]", true);
    EXPECT_STREQ(t.getUtf8(), "abc");

    VmString u = utf8("abcdef");
    // The argument is how many characters to drop from the end, not the new length: 0 changes
    // nothing and the full length empties the text.
    u.shorten(0);
    EXPECT_STREQ(u.getUtf8(), "abcdef");
    u.shorten(2);
    EXPECT_STREQ(u.getUtf8(), "abcd");
    u.shorten(u.getNumChars());
    EXPECT_TRUE(u.isEmpty());

    VmString v = utf8("  \t a  b\r\n c \r\n");
    // Only the ends are trimmed, tabs and line breaks included. The inner runs are left for
    // trimInsideSpaces, which turns each into one space, even "\r\n ".
    v.trim2();
    EXPECT_STREQ(v.getUtf8(), "a  b\r\n c");
    v.trimInsideSpaces();
    EXPECT_STREQ(v.getUtf8(), "a b c");
    // Mixed line ends show that toCRLF adds a CR to a bare LF without doubling the one already
    // present.
    VmString lines = utf8("a\nb\r\nc");
    lines.toCRLF();
    EXPECT_STREQ(lines.getUtf8(), "a\r\nb\r\nc");
    lines.toLF();
    EXPECT_STREQ(lines.getUtf8(), "a\nb\nc");

    VmString chop = utf8("key=value=more");
    // The cut is made where the match starts, so the match goes as well: "=va" is found at index
    // 3, leaving "key".
    chop.chopAtStr("=va");
    EXPECT_STREQ(chop.getUtf8(), "key");
    VmString chop2 = utf8("a,b,c");
    chop2.chopAtFirstChar(',');
    EXPECT_STREQ(chop2.getUtf8(), "a");

    VmString r = utf8("banana");
    // The text passes through bnn, bmm and bm to m, each call working on the previous result.
    r.removeCharOccurances('a');
    EXPECT_STREQ(r.getUtf8(), "bnn");
    r.replaceChar('n', 'm');
    EXPECT_STREQ(r.getUtf8(), "bmm");
    r.removeChunk(1, 1);
    EXPECT_STREQ(r.getUtf8(), "bm");
    r.eliminateChar('b', 0);
    EXPECT_STREQ(r.getUtf8(), "m");

    // Case mapping is one character to one character: the sharp s stays as it is instead of
    // growing to SS.
    VmString cs = utf8("Stra\xC3\x9F" "e \xC3\x89T\xC3\x89");
    cs.toUpperCase();
    EXPECT_STREQ(cs.getUtf8(), "STRA\xC3\x9F" "E \xC3\x89T\xC3\x89");
    cs.toLowerCase();
    EXPECT_STREQ(cs.getUtf8(), "stra\xC3\x9F" "e \xC3\xA9t\xC3\xA9");

    VmString dl = utf8("name: <b>Bold</b> tail");
    // The first argument is a text to find before looking for the delimiters, and the result is
    // what lies between them. If it is not found the result is null, not empty text.
    std::unique_ptr<VmString> got = own(dl.getDelimited("name", "<b>", "</b>"));
    ASSERT_TRUE(got);
    EXPECT_STREQ(got->getUtf8(), "Bold");
    EXPECT_EQ(dl.getDelimited("missing", "<b>", "</b>"), nullptr);
    // A null search text starts at the beginning, and a null end delimiter takes everything up to
    // the end.
    got = own(dl.getDelimited(nullptr, "</b>", nullptr));
    ASSERT_TRUE(got);
    EXPECT_STREQ(got->getUtf8(), " tail");
}

TEST(VmString, AppendingAndPrepending)
{
    VmString s = utf8("");
    s.append("a");
    s.appendUtf8("\xC3\xA9");
    s.appendU(L"\u20AC");
    // The count limits how much is taken: "xy" here and "p" in the next call.
    s.appendN("xyz", 2);
    s.appendNU(L"pqr", 1);
    s.appendNU(L"q", 50);  // never past the terminator
    s.appendInt(-12);
    s.appendCharU(L'!');
    s.appendChar('#');
    EXPECT_STREQ(s.getUtf8(), "a\xC3\xA9\xE2\x82\xACxypq-12!#");
    // Each prepend goes before the earlier one, so the character added last comes first.
    s.prepend(">");
    s.prependW(L"\u00BB");
    EXPECT_STREQ(s.getUtf8(), "\xC2\xBB>a\xC3\xA9\xE2\x82\xACxypq-12!#");
    VmString other = utf8("+");
    s.append(other);
    // Source and destination are the same object, so the text must be added exactly once even
    // though the string grows during the call.
    s.appendStr(s);  // itself
    EXPECT_EQ(std::string(s.getUtf8()), std::string("\xC2\xBB>a\xC3\xA9\xE2\x82\xACxypq-12!#+") +
                                             "\xC2\xBB>a\xC3\xA9\xE2\x82\xACxypq-12!#+");

    VmString h = utf8("");
    unsigned char one = 0x0A;
    h.appendHexData(&one, 1);
    EXPECT_STREQ(h.getUtf8(), "0A");
    h.clear();
    unsigned char sixteen[16];
    // Multiples of 17 give the bytes 00, 11, 22 up to FF, which makes the grouping by two bytes
    // easy to see. No space follows the last group.
    for (int i = 0; i < 16; ++i)
        sixteen[i] = (unsigned char)(i * 17);
    h.appendHexData(sixteen, 16);
    EXPECT_STREQ(h.getUtf8(), "0011 2233 4455 6677 8899 AABB CCDD EEFF");

    VmString e = utf8("");
    // The named charset decides how the bytes are read, overriding the Utf8 flag: E9 alone would
    // not be valid UTF-8.
    e.appendEnc("\xE9t\xE9", "iso-8859-1");
    EXPECT_STREQ(e.getUtf8(), "\xC3\xA9t\xC3\xA9");

    VmString r = utf8("");
    // The count is in random bytes before encoding: 24 bytes give 48 hex digits, and 3 bytes give
    // 4 base64 characters, for 52 in total. An unknown encoding adds nothing.
    EXPECT_TRUE(r.appendRandom(24, "hex"));
    EXPECT_EQ(r.getSizeUtf8(), 48);
    EXPECT_TRUE(r.appendRandom(3, "base64"));
    EXPECT_EQ(r.getSizeUtf8(), 52);
    EXPECT_FALSE(r.appendRandom(3, "no-such-encoding"));
    EXPECT_EQ(r.getSizeUtf8(), 52);
}

TEST(VmString, GetEncKeepsOneResult)
{
    VmString s = utf8("\xC3\xA9t\xC3\xA9");
    const char *latin1 = s.getEnc("iso-8859-1");
    EXPECT_STREQ(latin1, "\xE9t\xE9");
    const char *u16 = s.getEnc("utf-16le");
    // UTF-16 text contains zero bytes, so both sides are built with an explicit length of 6. A C
    // string comparison would stop after the first byte.
    EXPECT_EQ(std::string(u16, 6), std::string("\xE9\0t\0\xE9\0", 6));
    // The first pointer belonged to the buffer the second call overwrote.
    EXPECT_EQ(latin1, u16);
    EXPECT_STREQ(s.getEncW(L"utf-8"), "\xC3\xA9t\xC3\xA9");
}

TEST(VmString, EncodingsAgreeWithCoreutils)
{
    if (!apitest::haveTool("/usr/bin/base64") || !apitest::haveTool("/usr/bin/xxd"))
        VM_SKIP(package) << "base64 or xxd missing";
    // Lengths 0 to 3 cover each base64 padding case: "a" gives YQ==, "ab" gives YWI= and "abc"
    // gives YWJj.
    const char *samples[] = {"", "a", "ab", "abc", "Hello, World!", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC 100",
                             "line1\r\nline2\n\t<tag> & \"q\""};
    for (const char *text : samples) {
        VmString s = utf8(text);
        s.base64Encode("utf-8");
        // The -w0 option stops the tool from wrapping its output, which would differ from the
        // single line expected here.
        std::string expect = apitest::trimNl(apitest::runTool("base64 -w0", text));
        EXPECT_EQ(std::string(s.getUtf8()), expect) << text;
        // Encoding and decoding work in place, so this also restores the text that hexEncode
        // starts from.
        s.base64Decode("utf-8");
        EXPECT_STREQ(s.getUtf8(), text);

        s.hexEncode("utf-8");
        // The large column count keeps xxd on one line. It prints lower-case digits, hence the
        // lowering of the other side.
        std::string hex = apitest::trimNl(apitest::runTool("xxd -p -c 1000000", text));
        EXPECT_EQ(apitest::lower(s.getUtf8()), hex) << text;
        s.hexDecode("utf-8");
        EXPECT_STREQ(s.getUtf8(), text);
    }
    // The charset names the bytes behind the text.
    VmString latin = utf8("\xC3\xA9t\xC3\xA9");
    // In this charset é is the single byte E9, so six digits result. UTF-8 would give C3A974C3A9.
    latin.hexEncode("iso-8859-1");
    EXPECT_STREQ(latin.getUtf8(), "E974E9");
    latin.hexDecode("iso-8859-1");
    EXPECT_STREQ(latin.getUtf8(), "\xC3\xA9t\xC3\xA9");
    latin.base64EncodeW(L"utf-16le");
    EXPECT_EQ(std::string(latin.getUtf8()),
              apitest::trimNl(apitest::runTool("base64 -w0", std::string("\xE9\0t\0\xE9\0", 6))));
    latin.base64DecodeW(L"utf-16le");
    EXPECT_STREQ(latin.getUtf8(), "\xC3\xA9t\xC3\xA9");
}

TEST(VmString, EntityAndObfuscationRoundTrips)
{
    VmString s = utf8("a < b & c > d");
    s.encodeXMLSpecial();
    EXPECT_STREQ(s.getUtf8(), "a &lt; b &amp; c &gt; d");
    s.decodeXMLSpecial();
    EXPECT_STREQ(s.getUtf8(), "a < b & c > d");
    // Covers a named entity, the markup entities and a decimal reference: 8364 is 20AC in hex, the
    // euro sign.
    VmString e = utf8("caf&eacute; &lt;&#8364;&gt;");
    e.entityDecode();
    EXPECT_STREQ(e.getUtf8(), "caf\xC3\xA9 <\xE2\x82\xAC>");
    VmString o = utf8("secret \xC3\xA9");
    o.obfuscate();
    // The scrambled form itself is not pinned down, just that it differs and can be reversed.
    EXPECT_STRNE(o.getUtf8(), "secret \xC3\xA9");
    o.unobfuscate();
    EXPECT_STREQ(o.getUtf8(), "secret \xC3\xA9");
    VmString q = utf8("a=b \xC3\xA9");
    // The equals sign introduces an escape and so must be escaped itself, as =3D. The charset
    // decides the rest: é takes two escapes in UTF-8 and one in ISO-8859-1.
    q.qpEncode("utf-8");
    EXPECT_STREQ(q.getUtf8(), "a=3Db =C3=A9");
    q.qpDecode("utf-8");
    EXPECT_STREQ(q.getUtf8(), "a=b \xC3\xA9");
    q.qpEncode("iso-8859-1");
    EXPECT_STREQ(q.getUtf8(), "a=3Db =E9");
    q.qpDecodeW(L"iso-8859-1");
    EXPECT_STREQ(q.getUtf8(), "a=b \xC3\xA9");
    // Each encoded word carries its own charset and its own Q or B encoding, while the plain text
    // around them must stay.
    VmString w = utf8("Subject: =?ISO-8859-1?Q?Andr=E9?= and =?UTF-8?B?w6l0w6k=?=");
    w.qbDecode();
    EXPECT_STREQ(w.getUtf8(), "Subject: Andr\xC3\xA9 and \xC3\xA9t\xC3\xA9");
}

// RFC 3492 examples both ways; malformed Punycode leaves the text unchanged.
TEST(VmString, PunycodeReplacesText)
{
    // The encoded forms carry no xn-- prefix. Plain letters come first, then a hyphen and the
    // coded rest; the third case has no ASCII letters and therefore no hyphen.
    struct Case {
        const char *plain;
        const char *puny;
    } cases[] = {{"b\xC3\xBC" "cher", "bcher-kva"},
                 {"m\xC3\xBC" "nchen", "mnchen-3ya"},
                 {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "wgv71a119e"}};
    for (const Case &c : cases) {
        VmString s = utf8(c.plain);
        s.punyEncode();
        EXPECT_STREQ(s.getUtf8(), c.puny);
        s.punyDecode();
        EXPECT_STREQ(s.getUtf8(), c.plain);
    }
    // An exclamation mark is not a Punycode digit, so decoding fails after the hyphen.
    VmString bad = utf8("abc-!!");
    bad.punyDecode();
    EXPECT_STREQ(bad.getUtf8(), "abc-!!");
}

TEST(VmString, SaveAndLoadFilesWithCharsets)
{
    apitest::TempDir dir;
    VmString s = utf8("\xC3\xA9t\xC3\xA9");
    std::string bomPath = dir.file("bom.txt"), plainPath = dir.file("plain.txt"), latinPath = dir.file("latin.txt");
    // The charset name decides whether the mark EF BB BF is written: "bom-utf-8" adds it and
    // "utf-8" does not.
    ASSERT_TRUE(s.saveToFile(bomPath.c_str(), "bom-utf-8"));
    EXPECT_EQ(apitest::readFile(bomPath), "\xEF\xBB\xBF\xC3\xA9t\xC3\xA9");
    ASSERT_TRUE(s.saveToFile(plainPath.c_str(), "utf-8"));
    EXPECT_EQ(apitest::readFile(plainPath), "\xC3\xA9t\xC3\xA9");
    // The path is widened byte by byte, which is right only for ASCII paths.
    ASSERT_TRUE(s.saveToFileW(std::wstring(latinPath.begin(), latinPath.end()).c_str(), L"iso-8859-1"));
    EXPECT_EQ(apitest::readFile(latinPath), "\xE9t\xE9");
    ASSERT_TRUE(s.saveToFile(dir.file("ansi.txt").c_str(), nullptr));  // ANSI: UTF-8 here
    EXPECT_EQ(apitest::readFile(dir.file("ansi.txt")), "\xC3\xA9t\xC3\xA9");
    EXPECT_FALSE(s.saveToFile(dir.file("x.txt").c_str(), "no-such-charset"));
    EXPECT_FALSE(s.saveToFile(dir.file("missing/x.txt").c_str(), "utf-8"));
    // A character the charset cannot hold is reported.
    VmString euro = utf8("\xE2\x82\xAC");
    EXPECT_FALSE(euro.saveToFile(dir.file("euro.txt").c_str(), "ibm437"));

    VmString r = utf8("unchanged");
    // A failed load must leave the earlier text in place.
    EXPECT_FALSE(r.loadFile(dir.file("nope.txt").c_str(), "utf-8"));
    EXPECT_STREQ(r.getUtf8(), "unchanged");
    ASSERT_TRUE(r.loadFile(latinPath.c_str(), "iso-8859-1"));
    EXPECT_STREQ(r.getUtf8(), "\xC3\xA9t\xC3\xA9");
    ASSERT_TRUE(r.loadFile(bomPath.c_str(), "iso-8859-1"));  // the mark wins
    EXPECT_STREQ(r.getUtf8(), "\xC3\xA9t\xC3\xA9");

    // A file with the UTF-16 LE mark is UTF-16 even when the charset names UTF-8.
    std::string u16 = dir.file("u16.txt");
    // The explicit length of 8 keeps the zero bytes: two for the mark and two for each of three
    // characters.
    ASSERT_TRUE(apitest::writeFile(u16, std::string("\xFF\xFE\xE9\0t\0\xE9\0", 8)));
    ASSERT_TRUE(r.loadFile(u16.c_str(), "utf-8"));
    EXPECT_STREQ(r.getUtf8(), "\xC3\xA9t\xC3\xA9");
    ASSERT_TRUE(r.loadFileW(std::wstring(u16.begin(), u16.end()).c_str(), L"utf-8"));
    EXPECT_STREQ(r.getUtf8(), "\xC3\xA9t\xC3\xA9");
    // UTF-16 without a mark is recognised by its zero bytes.
    ASSERT_TRUE(apitest::writeFile(u16, std::string("h\0i\0!\0", 6)));
    ASSERT_TRUE(r.loadFile(u16.c_str(), nullptr));
    EXPECT_STREQ(r.getUtf8(), "hi!");
    // The empty file gives empty text.
    ASSERT_TRUE(apitest::writeFile(u16, ""));
    // r still holds "hi!" here, so an empty file has to replace the text and not merely succeed.
    ASSERT_TRUE(r.loadFile(u16.c_str(), "utf-8"));
    EXPECT_TRUE(r.isEmpty());
}

TEST(VmString, ScriptCounts)
{
    VmString s;
    // The three ASCII characters are A, b and the space. The ideograph counts as Chinese alone, so
    // the Japanese count comes from the hiragana letter.
    s.setStringU(L"Ab\u00E9\u0152 \u03B1\u05D0\u0627\u3042\uAC00\u4E2D\u0E01\u0416\u0141\u3000");
    EXPECT_EQ(s.get_NumAscii(), 3);
    EXPECT_EQ(s.get_NumLatin(), 2);  // é and Œ (a Windows-1252 extra)
    EXPECT_EQ(s.get_NumGreek(), 1);
    EXPECT_EQ(s.get_NumHebrew(), 1);
    EXPECT_EQ(s.get_NumArabic(), 1);
    EXPECT_EQ(s.get_NumJapanese(), 1);
    EXPECT_EQ(s.get_NumKorean(), 1);
    EXPECT_EQ(s.get_NumChinese(), 1);
    EXPECT_EQ(s.get_NumThai(), 1);
    EXPECT_EQ(s.get_NumCyrillic(), 1);
    EXPECT_EQ(s.get_NumCentralEuro(), 1);  // Ł; the ideographic space counts nowhere
}

TEST(VmString, SecureClearFlag)
{
    VmString s = utf8("pw");
    EXPECT_FALSE(s.get_SecureClear());
    s.put_SecureClear(true);
    EXPECT_TRUE(s.get_SecureClear());
    // The flag set on the wrapper has to reach the underlying string object too.
    EXPECT_TRUE(s.getImpl()->getSecureX());
    // Giving back memory must not lose the text, even with the flag on.
    s.minimizeMemory();
    EXPECT_STREQ(s.getUtf8(), "pw");
}
