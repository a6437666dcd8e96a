// XString: comparison, search, replacement and editing.
#include "foundation/XString.h"

#include <gtest/gtest.h>

#include <string>

#include "system/Psdk.h"

using namespace velmora;

namespace {

// Returns the ready flags in the order UTF-16, ANSI, UTF-8, so "010" means that just the ANSI form
// is current. It calls no text getter, because a getter such as getUtf8() can make a further form
// ready and so change the state being checked.
std::string flags(const XString &x)
{
    std::string s;
    s += x.getUtf16Ready() ? '1' : '0';
    s += x.getAnsiReady() ? '1' : '0';
    s += x.getUtf8Ready() ? '1' : '0';
    return s;
}

// Scope guard for the process-wide ANSI code page. It must be a named local: a temporary would put
// the old page back at the end of its own statement, before the test body ran. The destructor also
// runs when an ASSERT_ macro returns early, so later tests don't inherit the page.
class AnsiCodePage {
public:
    // The member initializer runs before the constructor body, so m_old holds the previous page,
    // not cp.
    explicit AnsiCodePage(unsigned cp) : m_old(Psdk::getAnsiCodePage()) { Psdk::setAnsiCodePage(cp); }
    ~AnsiCodePage() { Psdk::setAnsiCodePage(m_old); }

private:
    unsigned m_old;
};

} // namespace

// A null argument and a lone byte order mark both count as empty text, so they equal an empty
// string and differ from "abc".
TEST(XStringCompare, EqualsUtf8)
{
    XString empty, abc;
    abc.setFromUtf8("abc");
    EXPECT_TRUE(empty.equalsUtf8(""));
    EXPECT_TRUE(empty.equalsUtf8(nullptr));
    EXPECT_TRUE(empty.equalsUtf8("\xEF\xBB\xBF"));
    EXPECT_FALSE(abc.equalsUtf8(""));
    EXPECT_FALSE(abc.equalsUtf8("\xEF\xBB\xBF"));
    // The literal is split because a hex escape takes every hex digit that follows: in "\xBFabc"
    // the letters a, b and c would become part of the escape.
    EXPECT_TRUE(abc.equalsUtf8("\xEF\xBB\xBF" "abc"));
    EXPECT_FALSE(abc.equalsUtf8("abcd"));
    EXPECT_FALSE(abc.equalsUtf8("ABC"));
    EXPECT_TRUE(abc.tailEqualsUtf8("bc"));
    // A null tail counts as empty, and every text ends with the empty string. beginsWithUtf8()
    // differs here: it answers false for null.
    EXPECT_TRUE(abc.tailEqualsUtf8(nullptr));
    // A tail longer than the text must be refused before any bytes are compared, since "xabc"
    // would start one byte ahead of "abc".
    EXPECT_FALSE(abc.tailEqualsUtf8("xabc"));
}

// Each pair goes through up to three routes that must agree: a raw UTF-8 argument, another
// XString, and two strings that hold only their UTF-16 form.
TEST(XStringCompare, IgnoringCase)
{
    XString x;
    struct Case {
        const char *text, *arg;
        bool equal;
    } cases[] = {
        {"abc", "ABC", true},
        {"\xC3\x84pfel", "\xC3\xA4PFEL", true},                // Äpfel
        {"\xEF\xBC\xA1" "bc", "\xEF\xBD\x81" "BC", true},      // U+FF21 against U+FF41
        {"\xEF\xBC\xA1" "bc", "bc", false},                    // EF BC A1 is no mark
        {"\xD0\x9F\xD1\x80\xD0\xB8", "\xD0\xBF\xD0\xA0\xD0\x98", true},  // Cyrillic
        {"\xCE\xA3", "\xCF\x83", true},                        // Greek sigma
        {"abc", "abcd", false},
        {"abcd", "abc", false},
        {"a", "\xC3\xA1", false},
        {"", "", true},
        {"\xC3\xA9", "\xC3", false},                            // the argument ends inside
        {"A\xC3" "B", "a\xC3" "b", true},                       // the same invalid byte
        {"A\xC3" "B", "a\xC4" "b", false},
    };
    for (const Case &c : cases) {
        x.setFromUtf8(c.text);
        EXPECT_EQ(c.equal, x.equalsIgnoreCaseUtf8(c.arg)) << c.text << " / " << c.arg;
        XString y;
        y.setFromUtf8(c.arg);
        EXPECT_EQ(c.equal, x.equalsIgnoreCaseX(y)) << c.text;
        // Through the UTF-16 forms.
        XString wx, wy;
        // Setting from UTF-16 leaves the wide form as the only ready one, so wx and wy can't be
        // compared through UTF-8 bytes left over from x and y.
        wx.setFromUtf16_xe(x.getUtf16_xe());
        wy.setFromUtf16_xe(y.getUtf16_xe());
        // A stray C3 or C4 byte stands for no character, so UTF-16 can't be relied on to keep the
        // two apart. Pairs with invalid bytes are therefore checked only on the byte routes above.
        if (x.isValidUtf8() && y.isValidUtf8()) {
            EXPECT_EQ(c.equal, wx.equalsIgnoreCaseX(wy)) << c.text;
        }
    }
    x.setFromUtf8("abc");
    // The argument points into the string's own buffer, so the comparison must not release or
    // rebuild that buffer while reading it.
    EXPECT_TRUE(x.equalsIgnoreCaseUtf8(x.getUtf8()));
    EXPECT_TRUE(x.equalsIgnoreCaseUtf8("\xEF\xBB\xBF" "AbC"));
    EXPECT_TRUE(x.equalsIgnoreCaseUsAscii("ABC"));
    EXPECT_FALSE(x.equalsIgnoreCaseUsAscii("AB"));
    x.setFromUtf8("\xC3\xA9");
    EXPECT_FALSE(x.equalsIgnoreCaseUsAscii("\xC3\xA9"));  // own bytes above 127
    // Folding maps one character to one character. The sharp s matches itself and is not expanded
    // to SS: "Straße" has 6 units and "STRASSE" has 7, so the second comparison fails. The first
    // argument also starts with a byte order mark, which is skipped.
    x.setFromUtf8("Stra\xC3\x9F" "e");
    EXPECT_TRUE(x.equalsIgnoreCaseUtf16_xe((const unsigned char *)u"\uFEFFSTRA\u00DFE"));
    EXPECT_FALSE(x.equalsIgnoreCaseUtf16_xe((const unsigned char *)u"STRASSE"));
    XString empty;
    EXPECT_TRUE(empty.equalsIgnoreCaseUtf16_xe((const unsigned char *)u""));
    EXPECT_TRUE(empty.equalsIgnoreCaseUtf16_xe(nullptr));
}

TEST(XStringCompare, EqualsAcrossForms)
{
    // The page has to be set before setFromAnsi() and stay set through the comparisons, because
    // byte E9 is é only under a page such as 1252.
    AnsiCodePage cp(1252);
    XString a, b, c, d;
    a.setFromUtf8("caf\xC3\xA9");
    b.setFromUtf16_xe(u"caf\u00E9");
    c.setFromAnsi("caf\xE9");
    d.setFromWideStr(L"caf\u00E9");
    // Runs all 16 ordered pairs, so equality is checked in both directions and for each string
    // against itself.
    for (XString *p : {&a, &b, &c, &d})
        for (XString *q : {&a, &b, &c, &d})
            EXPECT_TRUE(p->equalsX(*q));
    XString e;
    e.setFromAnsi("CAF\xC9");
    XString f;
    f.setFromAnsi("caf\xE9");
    EXPECT_TRUE(e.equalsIgnoreCaseX(f));  // both ANSI forms ready: Latin-1 folding in 1252
    EXPECT_FALSE(e.equalsX(f));
    XString g;
    g.setFromUtf16_xe(u"CAF\u00C9");
    EXPECT_TRUE(g.equalsIgnoreCaseX(b));

    EXPECT_TRUE(c.equalsAnsi("caf\xE9"));
    EXPECT_TRUE(c.equalsIgnoreCaseAnsi("CAF\xC9"));
    XString chinese;
    chinese.setFromUtf8("\xE4\xB8\xAD");
    // U+4E2D has no byte in 1252, and "?" is a common substitute for such characters. Comparing
    // converted bytes could make different texts look equal, so a text that can't be converted
    // equals no ANSI argument, not even an empty one.
    EXPECT_FALSE(chinese.equalsAnsi("?"));
    EXPECT_FALSE(chinese.equalsAnsi(chinese.getAnsi()));  // not representable: false whatever
    EXPECT_FALSE(chinese.equalsIgnoreCaseAnsi(""));
}

// Bytes of UTF-8 text are never folded as Latin-1 letters.
TEST(XStringCompare, NoLatin1FoldingOfUtf8)
{
    // 65001 is UTF-8, so the ANSI form and the ANSI arguments hold multi-byte characters here, and
    // folding them byte by byte would corrupt them.
    AnsiCodePage cp(65001);
    XString x;
    x.setFromUtf8("\xC3\x80" "B");  // "ÀB"; folding C3 as Latin-1 would give E3
    EXPECT_FALSE(x.equalsIgnoreCaseAnsi("\xE3\x80" "b"));
    EXPECT_TRUE(x.equalsIgnoreCaseAnsi("\xC3\x80" "b"));
    // The text holds C3 80. Folding C3 to E3 would turn it into E3 80 and produce a false match
    // with this incomplete sequence.
    EXPECT_FALSE(x.containsSubstringNoCaseUtf8("\xE3\x80"));
    EXPECT_FALSE(x.beginsWithAnsi("\xE3", true));
    // Lower case changes only the second byte of each letter: C3 80 becomes C3 A0 and C3 89
    // becomes C3 A9. The lead byte C3 has to stay as it is.
    x.setFromAnsi("\xC3\x80\xC3\x89");  // "ÀÉ" as (UTF-8) ANSI text
    x.toLowerCase();
    EXPECT_STREQ("\xC3\xA0\xC3\xA9", x.getUtf8());
    x.toUpperCase();
    EXPECT_STREQ("\xC3\x80\xC3\x89", x.getUtf8());
    XString word;
    word.setFromUtf8("\xC3\xA0");
    XString text;
    text.setFromUtf8("x \xC3\x80 y");
    EXPECT_TRUE(text.containsWord(word, false, 65001));
    XString other;
    other.setFromUtf8("x \xE3\x80\x80 y");  // U+3000 would match under Latin-1 folding
    EXPECT_FALSE(other.containsWord(word, false, 65001));
}

// For beginsWith and endsWith, true as the last argument means ignore case. An empty prefix
// matches, a null one doesn't, and a prefix or suffix longer than the text never does.
TEST(XStringCompare, BeginsEndsMatchesCompare)
{
    XString x;
    x.setFromUtf8("abcdef");
    EXPECT_TRUE(x.beginsWithUtf8("ABC", true));
    EXPECT_FALSE(x.beginsWithUtf8("ABC", false));
    EXPECT_TRUE(x.endsWithUtf8("DEF", true));
    EXPECT_TRUE(x.endsWithUtf8("def", false));
    EXPECT_FALSE(x.beginsWithUtf8("abcdefg", true));
    EXPECT_FALSE(x.endsWithUtf8("xabcdef", true));
    EXPECT_TRUE(x.beginsWithUtf8("", false));
    EXPECT_FALSE(x.beginsWithUtf8(nullptr, false));
    EXPECT_TRUE(x.beginsWithUtf8("\xEF\xBB\xBF" "ab", false));
    EXPECT_TRUE(x.beginsWithAnsi("ABC", true));
    EXPECT_FALSE(x.beginsWithAnsi("ABC", false));

    // U+FF21 is encoded EF BC A1 and shares only its first byte with the mark EF BB BF. A test on
    // EF alone would drop the character and make the text appear to begin with "bc".
    x.setFromUtf8("\xEF\xBC\xA1" "bc\xC3\x89");  // U+FF21 b c É
    EXPECT_TRUE(x.beginsWithUtf8("\xEF\xBD\x81" "B", true));
    EXPECT_FALSE(x.beginsWithUtf8("bc", true));
    EXPECT_TRUE(x.endsWithUtf8("C\xC3\xA9", true));
    EXPECT_FALSE(x.endsWithUtf8("C\xC3\xA9", false));

    x.setFromUtf8("report-2024.TXT");
    // The flag has the opposite sense to the one in beginsWithUtf8(): here true means
    // case-sensitive, so "*.txt" matches ".TXT" only with false.
    EXPECT_TRUE(x.matchesUtf8("report*.txt", false));
    EXPECT_FALSE(x.matchesUtf8("report*.txt", true));
    EXPECT_FALSE(x.matchesUtf8(nullptr, false));
    EXPECT_TRUE(x.matchesAnsi("*2024*", true));

    XString a, b;
    a.setFromUtf8("abc");
    b.setFromUtf8("abd");
    EXPECT_LT(a.compareX(b), 0);
    EXPECT_GT(b.compareX(a), 0);
    // b now holds only UTF-16 while a holds UTF-8, so the order has to depend on the text and not
    // on which form is ready.
    b.setFromUtf16_xe(u"abc");
    EXPECT_EQ(0, a.compareX(b));
    b.setFromUtf8("ab");
    EXPECT_GT(a.compareX(b), 0);
    // The first byte is EF. Read as a signed char it would be -17 and sort below 'a' (97); read as
    // unsigned it is 239 and sorts above.
    b.setFromUtf8("\xEF\xBF\xBD");  // U+FFFD sorts above ASCII as unsigned
    EXPECT_LT(a.compareX(b), 0);
}

TEST(XStringCompare, Predicates)
{
    XString x;
    x.setFromUtf8("0123abcDEF");
    EXPECT_TRUE(x.is7bit());
    EXPECT_TRUE(x.isHexidecimal());
    EXPECT_TRUE(x.isValidUtf8());
    x.setFromUtf8("12g");
    EXPECT_FALSE(x.isHexidecimal());
    x.setFromUtf8("\xC3\xA9");
    EXPECT_FALSE(x.is7bit());
    EXPECT_TRUE(x.isValidUtf8());
    // C0 AF has the bit pattern of a two-byte sequence but is an overlong encoding of '/', which
    // UTF-8 forbids. A check of lead and continuation bits alone would accept it.
    x.setFromUtf8N("a\xC0\xAF", 3);
    EXPECT_FALSE(x.isValidUtf8());
}

TEST(XStringSearch, SubstringsAndIndexes)
{
    XString x;
    // indexOfUtf8() counts UTF-16 units: a is 0, é 1, b 2, c 3, the smiley 4 and 5, d 6. As a byte
    // offset d would be 9, and as a code point index 5.
    x.setFromUtf8("a\xC3\xA9" "bc\xF0\x9F\x98\x80" "d");  // a é b c U+1F600 d
    EXPECT_TRUE(x.containsSubstringUtf8("bc"));
    EXPECT_TRUE(x.containsSubstringUtf8(""));
    EXPECT_FALSE(x.containsSubstringUtf8(nullptr));
    EXPECT_FALSE(x.containsSubstringUtf8("cb"));
    EXPECT_EQ(0, x.indexOfUtf8(""));
    EXPECT_EQ(-1, x.indexOfUtf8(nullptr));
    EXPECT_EQ(1, x.indexOfUtf8("\xC3\xA9"));
    EXPECT_EQ(6, x.indexOfUtf8("d"));  // the smiley counts two units
    EXPECT_EQ(-1, x.indexOfUtf8("e"));
    // ASSERT_NE leaves the test on a null pointer, which the next line would otherwise
    // dereference.
    ASSERT_NE(nullptr, x.findLastCharUtf8('b'));
    EXPECT_EQ('b', *x.findLastCharUtf8('b'));
    EXPECT_EQ(nullptr, x.findLastCharUtf8('z'));

    XString set, none, empty;
    // z and y don't occur in the text, so the match has to come from the two-byte é.
    set.setFromUtf8("zy\xC3\xA9");
    none.setFromUtf8("xyz");
    EXPECT_TRUE(x.containsAnyOf(set));
    EXPECT_FALSE(x.containsAnyOf(none));
    EXPECT_FALSE(x.containsAnyOf(empty));
    EXPECT_FALSE(empty.containsAnyOf(set));

    AnsiCodePage cp(1252);
    XString y;
    y.setFromUtf8("Hello W\xC3\x96RLD");
    EXPECT_TRUE(y.containsSubstringNoCaseAnsi("w\xF6rld"));
    EXPECT_TRUE(y.containsSubstringNoCaseUtf8("w\xC3\xB6rld"));
    EXPECT_FALSE(y.containsSubstringNoCaseUtf8("world"));
    EXPECT_EQ('H', y.ansiCharAt(0));
    // Index 7 counts ANSI bytes, where Ö is the single byte D6; the UTF-8 form has C3 at that
    // offset. The value comes back as 214, not as a negative char. Indexes outside the text give
    // 0.
    EXPECT_EQ(0xD6, y.ansiCharAt(7));
    EXPECT_EQ(0, y.ansiCharAt(-1));
    EXPECT_EQ(0, y.ansiCharAt(100));
}

TEST(XStringSearch, CharactersAt)
{
    XString x;
    // U+1F600 becomes a surrogate pair: 1F600 minus 10000 is F600, whose upper ten bits 3D give
    // D83D and whose lower ten bits 200 give DE00. UTF-16 therefore has units 0 to 3, while
    // utf32CharAt() sees three characters and has nothing at index 3.
    x.setFromUtf8("ab\xF0\x9F\x98\x80");
    EXPECT_EQ('a', x.utf16CharAt(0));
    EXPECT_EQ(0xD83D, x.utf16CharAt(2));
    EXPECT_EQ(0xDE00, x.lastWideChar());
    EXPECT_EQ(0, x.utf16CharAt(4));
    EXPECT_EQ(0, x.utf16CharAt(-1));
    EXPECT_EQ(0x1F600u, x.utf32CharAt(2));
    EXPECT_EQ(0u, x.utf32CharAt(3));
    XString empty;
    EXPECT_EQ(0, empty.lastWideChar());
}

TEST(XStringSearch, Substrings)
{
    // A count of -1 runs to the end of the text, and a count that is too large stops there. A
    // negative start is moved to 0 without shortening the count: (-3, 2) gives "ab", not an empty
    // result.
    struct Case {
        int start, count;
        const char *expect;
    } cases[] = {
        {2, -1, "cdef"}, {4, 10, "ef"}, {6, 1, ""}, {-3, 2, "ab"}, {0, 0, ""}, {1, 3, "bcd"}, {10, 1, ""},
    };
    XString x;
    x.setFromUtf8("abcdef");
    for (const Case &c : cases) {
        XString out;
        // The old content shows that out is replaced even when the result is empty, as for a start
        // at or beyond the end.
        out.setFromUtf8("old");
        x.getSubstring(c.start, c.count, out);
        EXPECT_STREQ(c.expect, out.getUtf8()) << c.start << "," << c.count;
    }
    XString empty, out;
    empty.getSubstring(0, 5, out);
    EXPECT_TRUE(out.isEmpty());
}

// The search runs in steps: find the first argument, then the opening delimiter after it, then
// copy up to the closing one. An empty first or second argument skips its step, and an empty
// closing delimiter means the rest of the text.
TEST(XStringSearch, Delimited)
{
    XString x, out;
    x.setFromUtf8("key: <a>value</a> tail");
    EXPECT_TRUE(x.getDelimited("key:", "<a>", "</a>", out));
    EXPECT_STREQ("value", out.getUtf8());
    EXPECT_TRUE(x.getDelimited("</a>", "", "", out));
    EXPECT_STREQ(" tail", out.getUtf8());
    EXPECT_TRUE(x.getDelimited("", "", ":", out));
    EXPECT_STREQ("key", out.getUtf8());
    // A failed search returns false and also empties out, so the "key" from the call before
    // doesn't survive.
    EXPECT_FALSE(x.getDelimited("nope", "", "", out));
    EXPECT_TRUE(out.isEmpty());
    // A closing delimiter that is given but not found is a failure; the rest of the text is not
    // taken in its place.
    EXPECT_FALSE(x.getDelimited("<a>", "", "<b>", out));
}

TEST(XStringReplace, AllFirstLast)
{
    XString x;
    x.setFromUtf8("a-b-c-b");
    // Makes the UTF-16 form ready as well, so that "001" after the replacement proves the outdated
    // wide form was dropped.
    x.getUtf16_xe();
    EXPECT_EQ(2, x.replaceAllOccurancesUtf8("b", "XY", false));
    EXPECT_STREQ("a-XY-c-XY", x.getUtf8());
    EXPECT_EQ("001", flags(x));
    EXPECT_EQ(0, x.replaceAllOccurancesUtf8("q", "z", false));
    // An empty search text would match at every position, so it replaces nothing and returns 0.
    EXPECT_EQ(0, x.replaceAllOccurancesUtf8("", "z", false));
    EXPECT_EQ(2, x.replaceAllOccurancesUtf8("xy", "b", true));
    EXPECT_STREQ("a-b-c-b", x.getUtf8());
    // A null replacement acts as an empty one and deletes each match.
    EXPECT_EQ(3, x.replaceAllOccurancesUtf8("-", nullptr, false));
    EXPECT_STREQ("abcb", x.getUtf8());

    // Ignoring case with non-ASCII text runs in UTF-16.
    x.setFromUtf8("\xC3\x84" "b \xC3\xA4" "B \xC3\xA4x");  // Äb äB äx
    x.getAnsi();
    // "Äb" and "äB" both match, "äx" doesn't. The result ends up in UTF-8 alone, so no form built
    // from the old text stays ready.
    EXPECT_EQ(2, x.replaceAllOccurancesUtf8("\xC3\xA4" "b", "\xE2\x82\xAC", true));
    EXPECT_STREQ("\xE2\x82\xAC \xE2\x82\xAC \xC3\xA4x", x.getUtf8());
    EXPECT_EQ("001", flags(x));

    x.setFromUtf8("one two one");
    EXPECT_TRUE(x.replaceFirstOccuranceUtf8("ONE", "1", true));
    EXPECT_STREQ("1 two one", x.getUtf8());
    EXPECT_FALSE(x.replaceFirstOccuranceUtf8("ONE", "1", false));
    EXPECT_TRUE(x.replaceLastOccuranceUtf8("one", "3"));
    EXPECT_STREQ("1 two 3", x.getUtf8());
    EXPECT_FALSE(x.replaceLastOccuranceUtf8("zz", "3"));

    x.setFromUtf8("path/to/file.txt");
    EXPECT_TRUE(x.replaceAfterFinalUtf8("/", "other.bin"));
    EXPECT_STREQ("path/to/other.bin", x.getUtf8());
    EXPECT_FALSE(x.replaceAfterFinalUtf8("#", "x"));
    x.setFromUtf8("a[1]b[2]");
    // Despite the name, only the first bracketed stretch changes. The last argument decides
    // whether the delimiters are replaced too: false keeps them and gives "[x]", true puts "-" in
    // place of all of "[x]".
    EXPECT_TRUE(x.replaceAllBetweenUtf8("[", "]", "x", false));
    EXPECT_STREQ("a[x]b[2]", x.getUtf8());
    EXPECT_TRUE(x.replaceAllBetweenUtf8("[", "]", "-", true));
    EXPECT_STREQ("a-b[2]", x.getUtf8());
    x.setFromUtf8("<i>a a</i> a <i>a</i>");
    // The result counts the delimited stretches that changed, not the replacements: three letters
    // are replaced, in two stretches. The "a" between the stretches is left alone.
    EXPECT_EQ(2, x.replaceAllOccurancesBetweenUtf8("<i>", "</i>", "a", "b"));
    EXPECT_STREQ("<i>b b</i> a <i>b</i>", x.getUtf8());
}

TEST(XStringReplace, WordsInCodePage)
{
    XString x, w;
    x.setFromUtf8("caf\xC3\xA9 cafe caf\xC3\xA9s");
    w.setFromUtf8("caf\xC3\xA9");
    EXPECT_TRUE(x.containsWord(w, true, 1252));
    w.setFromUtf8("CAF\xC3\x89");
    EXPECT_FALSE(x.containsWord(w, true, 1252));
    EXPECT_TRUE(x.containsWord(w, false, 1252));
    w.setFromUtf8("caf");
    EXPECT_FALSE(x.containsWord(w, false, 1252));  // "caf" is followed by a word byte
    // The arguments are UTF-8, while the code page decides which bytes belong to a word. "cafés"
    // stays because an s follows the match, so the count is 1.
    EXPECT_EQ(1, x.replaceAllWordOccurances("caf\xC3\xA9", "tea", 1252));
    EXPECT_STREQ("tea cafe caf\xC3\xA9s", x.getUtf8());
    EXPECT_EQ(0, x.replaceAllWordOccurances("caf", "x", 1252));
}

TEST(XStringEdit, ChopAndShorten)
{
    XString x;
    x.setFromUtf8("name=value");
    EXPECT_TRUE(x.chopAtSubstrUtf8("=", false));
    EXPECT_STREQ("name", x.getUtf8());
    x.setFromUtf8("name=value");
    // The second argument decides whether the matched text is kept at the end: true leaves
    // "name=", false leaves "name".
    EXPECT_TRUE(x.chopAtSubstrUtf8("=", true));
    EXPECT_STREQ("name=", x.getUtf8());
    EXPECT_FALSE(x.chopAtSubstrUtf8("#", true));
    EXPECT_FALSE(x.chopAtSubstrUtf8("", true));
    // The two failed chops left "name=" untouched, so taking off 2 bytes gives "nam". Asking for
    // more bytes than there are empties the string.
    x.shortenNumUtf8Bytes(2);
    EXPECT_STREQ("nam", x.getUtf8());
    x.shortenNumUtf8Bytes(10);
    EXPECT_TRUE(x.isEmpty());
}

// ANSI-first operations work in the ANSI form when it is ready, else in UTF-8.
TEST(XStringEdit, AnsiFirst)
{
    AnsiCodePage cp(1252);
    // Each row runs twice, once per starting form, and must give the same text. The line ending
    // rows differ on purpose: toCRLF() also converts a lone CR, while toLF() leaves it in place.
    struct Case {
        const char *name;
        void (*run)(XString &);
        // Both texts are UTF-8. In the upper case row ÷ must survive: it is F7 in 1252, and
        // subtracting 20 hex as for the letters around it would turn it into D7, the × sign.
        const char *before, *after;
    } cases[] = {
        {"trim", [](XString &x) { x.trim(); }, " \tab c\t ", "ab c"},
        {"trim2", [](XString &x) { x.trim2(); }, "\r\n ab\n", "ab"},
        {"trimInsideSpaces", [](XString &x) { x.trimInsideSpaces(); }, "a \t\r\n b", "a b"},
        {"toCRLF", [](XString &x) { x.toCRLF(); }, "a\nb\r\nc\rd", "a\r\nb\r\nc\r\nd"},
        {"toLF", [](XString &x) { x.toLF(); }, "a\r\nb\rc", "a\nb\rc"},
        {"encodeXMLSpecial", [](XString &x) { x.encodeXMLSpecial(); }, "a<b & c>", "a&lt;b &amp; c&gt;"},
        {"decodeXMLSpecial", [](XString &x) { x.decodeXMLSpecial(); }, "a&lt;b&amp;", "a<b&"},
        {"preProcessPath", [](XString &x) { x.preProcessPath(); }, "\"C:\\dir\"", "C:\\dir"},
        {"replaceChar", [](XString &x) { x.replaceChar('\\', '/'); }, "a\\b\\c", "a/b/c"},
        {"chopAtFirstChar", [](XString &x) { x.chopAtFirstChar('.'); }, "a.b.c", "a"},
        {"chopAtLastChar", [](XString &x) { x.chopAtLastChar('.'); }, "a.b.c", "a.b"},
        {"toLowerCase", [](XString &x) { x.toLowerCase(); }, "ABC\xC3\x89", "abc\xC3\xA9"},
        {"toUpperCase", [](XString &x) { x.toUpperCase(); }, "abc\xC3\xA9\xC3\xB7", "ABC\xC3\x89\xC3\xB7"},
    };
    for (const Case &c : cases) {
        // In the ANSI form: afterwards only the ANSI form is ready.
        XString a;
        a.setFromUtf8(c.before);
        // getAnsi() runs first and builds the 1252 bytes; setFromAnsi() then reads them from the
        // string's own storage and drops the UTF-8 form.
        a.setFromAnsi(a.getAnsi());
        c.run(a);
        EXPECT_STREQ(c.after, a.getUtf8()) << c.name << " (ANSI)";
        // In the UTF-8 form.
        XString u;
        // Setting from UTF-8 leaves the ANSI form not ready, which sends the operation down its
        // UTF-8 path.
        u.setFromUtf8(c.before);
        c.run(u);
        EXPECT_STREQ(c.after, u.getUtf8()) << c.name << " (UTF-8)";
    }
    XString x;
    x.setFromAnsi(" a ");
    x.trim();
    EXPECT_EQ("010", flags(x));
    x.setFromAnsi("ABC");
    x.toLowerCase();
    EXPECT_EQ("010", flags(x));
    EXPECT_STREQ("abc", x.getAnsi());
    x.setFromAnsi("a<b");
    x.entityEncode_A();
    EXPECT_EQ("010", flags(x));
    EXPECT_STREQ("a&lt;b", x.getAnsi());
    x.setFromUtf8("a\"b\"");
    x.removeCharOccurances('"');
    // The removal leaves only the UTF-16 form ready. The flags have to be read before getUtf8(),
    // which would make a second form ready.
    EXPECT_EQ("100", flags(x));
    EXPECT_STREQ("ab", x.getUtf8());
}

TEST(XStringEdit, CaseChangeOutsideLatinCodePages)
{
    AnsiCodePage cp(437);
    XString x;
    // Latin-1 folding has no letter at 90 hex and would leave É unchanged, so the case change has
    // to go through Unicode; in page 437 the lower case é is 82 hex.
    x.setFromAnsi("ABC\x90");  // É in code page 437
    x.toLowerCase();
    EXPECT_EQ("100", flags(x));  // worked in UTF-16
    EXPECT_STREQ("abc\xC3\xA9", x.getUtf8());
    EXPECT_STREQ("abc\x82", x.getAnsi());
    x.setFromUtf8("\xCE\xB1\xCE\xB2\xD0\xB4");
    x.toUpperCase();
    EXPECT_STREQ("\xCE\x91\xCE\x92\xD0\x94", x.getUtf8());
}

TEST(XStringEdit, WideEditing)
{
    // Ranges that don't fit are handled differently by method. removeChunk() with a negative
    // start, or a start beyond the end, changes nothing, whereas getSubstring() treats a negative
    // start as 0. delSubstring() cuts a count that is too large at the end of the text, so (2,5)
    // removes just "c".
    struct Case {
        const char *name;
        void (*run)(XString &);
        const char *after;
    } cases[] = {
        {"removeChunk(1,3)", [](XString &x) { x.removeChunk(1, 3); }, "a"},
        {"removeChunk(0,1)", [](XString &x) { x.removeChunk(0, 1); }, "bc"},
        {"removeChunk(-1,1)", [](XString &x) { x.removeChunk(-1, 1); }, "abc"},
        {"removeChunk(1,0)", [](XString &x) { x.removeChunk(1, 0); }, "abc"},
        {"removeChunk(5,1)", [](XString &x) { x.removeChunk(5, 1); }, "abc"},
        {"delSubstring(1,1)", [](XString &x) { x.delSubstring(1, 1); }, "ac"},
        {"delSubstring(0,9)", [](XString &x) { x.delSubstring(0, 9); }, ""},
        {"delSubstring(2,5)", [](XString &x) { x.delSubstring(2, 5); }, "ab"},
        {"shortenNumChars(10)", [](XString &x) { x.shortenNumChars(10); }, ""},
        {"shortenNumChars(1)", [](XString &x) { x.shortenNumChars(1); }, "ab"},
        {"shortenNumChars(0)", [](XString &x) { x.shortenNumChars(0); }, "abc"},
        {"removeWideChar", [](XString &x) { x.removeWideCharOccurances(L'b'); }, "ac"},
        {"replaceWideChar", [](XString &x) { x.replaceWideChar(L'b', L'\u00E9'); }, "a\xC3\xA9" "c"},
        {"chopAtFirstWideChar", [](XString &x) { x.chopAtFirstWideChar(L'b'); }, "a"},
    };
    for (const Case &c : cases) {
        XString x;
        x.setFromUtf8("abc");
        c.run(x);
        EXPECT_STREQ(c.after, x.getUtf8()) << c.name;
    }
    XString x;
    x.setFromUtf8("abc");
    x.delSubstring(1, 1);
    EXPECT_EQ(2u, x.getNumChars());
    x.setFromUtf8("a\xF0\x9F\x98\x80" "b\xF0\x9F\x98\x80");
    // The character takes two UTF-16 units, and both must go together, or half a surrogate pair
    // would stay behind. The literal needs a wchar_t of 32 bits.
    x.removeWideCharOccurances(L'\U0001F600');
    EXPECT_STREQ("ab", x.getUtf8());
    x.setFromUtf8("abc");
    // Makes the ANSI form ready too, so that "100" shows the wide edit dropped both byte forms.
    x.getAnsi();
    x.removeChunk(0, 1);
    EXPECT_EQ("100", flags(x));
}

TEST(XStringEdit, EntitiesAndLinks)
{
    XString x;
    // Covers named, decimal and hexadecimal references: 233 is E9 hex, é, and 20AC hex is the euro
    // sign, which takes three bytes in UTF-8.
    x.setFromUtf8("a &amp; b &lt; &#233; &#x20AC;");
    x.entityDecode();
    EXPECT_STREQ("a & b < \xC3\xA9 \xE2\x82\xAC", x.getUtf8());
    x.setFromUtf8("see http://example.com/x now");
    x.autoLinkUrls();
    // The closing quote right after "/x" shows that the link ends at the space. Only the start of
    // the tag is compared, so further attributes or a different link text would still pass.
    EXPECT_TRUE(x.containsSubstringUtf8("<a href=\"http://example.com/x\""));
}
