// StringBuffer character filters, predicates, word forms and the small rewriting operations.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "foundation/StringBuffer.h"

using namespace velmora;

namespace {

// Checks in-place character filters, yes-or-no predicates, English plural forms, capitalisation
// and small rewrites such as indenting and environment expansion. Several tests apply a chain of
// filters to one buffer, so each expected text is also the input of the next step and the order of
// calls matters. Inputs mix ASCII with bytes above 0x7F, as single bytes and as UTF-8, to fix how
// each operation treats them. Contents are compared by stored size through a small helper.
std::string str(const StringBuffer &sb) { return std::string(sb.getString(), sb.getSize()); }
// Builds a buffer from an explicit length, so that a NUL inside the input is kept.
StringBuffer make(const std::string &s)
{
    StringBuffer sb;
    sb.appendN(s.data(), (unsigned)s.size());
    return sb;
}

TEST(SbFilter, ReplaceAndRemove)
{
    StringBuffer a("a-b_c-");
    // The URL variants go back to the standard alphabet: '-' to '+' and '_' to '/'. The later
    // calls then count two plus signs and three letters from the given set.
    a.replaceModBase64Chars();
    EXPECT_EQ(str(a), "a+b/c+");
    EXPECT_EQ(a.replaceCharAnsi('+', '.'), 2u);
    EXPECT_EQ(a.replaceChar5("abcde", 'x'), 3u);
    EXPECT_EQ(str(a), "x.x/x.");

    StringBuffer n = make(std::string("a\0b\0", 4) + "c");
    n.replaceNullsWithSpaces();
    EXPECT_EQ(str(n), "a b c");

    StringBuffer e("aXbXcX");
    // The second argument is the index where removal starts. With 2, the X at index 1 stays and
    // those at 3 and 5 go; a start past the end changes nothing.
    e.eliminateChar('X', 2);
    EXPECT_EQ(str(e), "aXbc");
    e.eliminateChar('X', 100);
    EXPECT_EQ(str(e), "aXbc");
    EXPECT_EQ(e.removeCharOccurances('X'), 1u);
    EXPECT_EQ(str(e), "abc");

    StringBuffer c("a\x01\tb\nc\r\x1f\x7f\x80");
    // Only 0x01 and 0x1F count as removable: tab, CR and LF stay, and so does 0x7F. removeFws then
    // takes the whitespace, and drop8bitChars takes 0x80 but again not 0x7F.
    EXPECT_EQ(c.removeCtrl(), 2u);
    EXPECT_EQ(str(c), "a\tb\nc\r\x7f\x80");
    c.removeFws();
    EXPECT_EQ(str(c), "abc\x7f\x80");
    c.drop8bitChars();
    EXPECT_EQ(str(c), "abc\x7f");

    StringBuffer d("a1 2.3-4");
    // Spaces survive along with the digits, while the point and the minus sign are dropped.
    d.dropNonNumeric();
    EXPECT_EQ(str(d), "1 234");

    StringBuffer x("a<b>!c:d_e.f-g h\xC3\xA9/");
    x.removeInvalidXmlTagChars();
    EXPECT_EQ(str(x), "ab!c:d_e.f-gh\xC3\xA9");

    StringBuffer f("a<b>?c|d*e\\f");
    // Most of the listed characters are deleted, but a backslash is turned into a forward slash.
    f.removeInvalidFilenameChars();
    EXPECT_EQ(str(f), "abcde/f");

    StringBuffer an("a-b\xC1\xB5\xE1\xFF");
    // Each byte yields exactly one character, so the length stays the same: accented letters fall
    // back to their base letter, and '-' and 0xFF become '0'.
    an.toAlphaNumUsAscii();
    EXPECT_EQ(str(an), "a0bA5a0");

    StringBuffer u("a\\\\b\\");
    // A doubled backslash becomes one, and a single backslash at the end is dropped.
    u.unescape();
    EXPECT_EQ(str(u), "a\\b");
}

TEST(SbFilter, Predicates)
{
    EXPECT_TRUE(StringBuffer("").allWhitespace());
    EXPECT_TRUE(StringBuffer(" \t\r\n").allWhitespace());
    EXPECT_FALSE(StringBuffer(" x").allWhitespace());
    EXPECT_TRUE(StringBuffer("abc").containsAnyOf("xc"));
    EXPECT_FALSE(StringBuffer("abc").containsAnyOf(""));
    EXPECT_FALSE(StringBuffer("abc").containsAnyOf(nullptr));
    EXPECT_TRUE(StringBuffer("a\xE9").containsCharInRange(0xE0, 0xEF));
    // Even the full range 0 to 255 finds nothing in an empty buffer.
    EXPECT_FALSE(StringBuffer("").containsCharInRange(0, 255));
    EXPECT_EQ(StringBuffer("banana").countCharOccurances('a'), 3u);
    EXPECT_TRUE(StringBuffer("caf\xC3\xA9").isValidUtf8());
    EXPECT_FALSE(StringBuffer("caf\xE9").isValidUtf8());
    EXPECT_TRUE(StringBuffer("10.0.0.1").isIpAddr());
    EXPECT_FALSE(StringBuffer("10.0.0.x").isIpAddr());

    StringBuffer h("ab\xE9");
    // The argument limits how many bytes are examined, and 0 means all of them. The high byte is
    // at index 2, so 3 and 0 see it and 2 does not.
    EXPECT_FALSE(h.is7bit(3));
    EXPECT_TRUE(h.is7bit(2));
    EXPECT_FALSE(h.is7bit(0));
    EXPECT_TRUE(h.is7bitAlpha(2));
    StringBuffer num("12.5");
    EXPECT_TRUE(num.isDecimalNumber(true));
    EXPECT_FALSE(num.isDecimalNumber(false));
    StringBuffer two("1.2.3");
    EXPECT_FALSE(two.isDecimalNumber(true));
    StringBuffer caps("ABC 1\xE9");
    // Digits, spaces and bytes above 0x7F do not count against capitals.
    EXPECT_TRUE(caps.isAllCaps());

    EXPECT_TRUE(StringBuffer::isAlphaNumeric(0, '_'));
    EXPECT_TRUE(StringBuffer::isAlphaNumeric(0, (char)0xC0));
    EXPECT_FALSE(StringBuffer::isAlphaNumeric(0, (char)0xD7));
    EXPECT_FALSE(StringBuffer::isAlphaNumeric(0, '-'));
    EXPECT_TRUE(StringBuffer::isCidChar('@'));
    EXPECT_FALSE(StringBuffer::isCidChar('<'));
    EXPECT_FALSE(StringBuffer::isCidChar((char)0xF7));

    // Starting both counters at 9 shows that the call overwrites them; adding to them would give
    // 15 and 12.
    unsigned high = 9, improbable = 9;
    StringBuffer("a\x81\x84\xA4\xA9\xBF\xE9").countImprobableAnsiChars(high, improbable);
    EXPECT_EQ(high, 6u);
    EXPECT_EQ(improbable, 3u);
}

TEST(SbFilter, Pluralize)
{
    // A final y becomes "ies" after a consonant but only gains an s after a vowel or when it
    // stands alone. Words already ending in s stay as they are.
    const char *cases[][2] = {{"box", "boxes"},   {"church", "churches"}, {"day", "days"},
                              {"city", "cities"}, {"leaf", "leaves"},     {"knife", "knives"},
                              {"cat", "cats"},    {"bus", "bus"},         {"quiz", "quizes"},
                              {"a", "as"},        {"", ""},               {"y", "ys"}};
    for (auto &c : cases) {
        StringBuffer sb(c[0]);
        sb.pluralize();
        EXPECT_EQ(str(sb), c[1]) << c[0];
    }
}

TEST(SbFilter, Unpluralize)
{
    // This is not the inverse of pluralize: "knife" becomes "knives" there, and "knives" becomes
    // "knive" here. A final s is kept after a digit, in "ss", and in listed words such as
    // "always", although "days" loses it.
    const char *cases[][2] = {
        {"cities", "city"}, {"wolves", "wolf"},     {"knives", "knive"}, {"boxes", "box"},
        {"churches", "church"}, {"sizes", "size"},  {"quizzes", "quizz"}, {"always", "always"},
        {"ALWAYS", "ALWAYS"}, {"days", "day"},      {"bus", "bus"},       {"1990s", "1990s"},
        {"its", "it"},      {"glass", "glass"},     {"cats", "cat"},      {"heroes", "heroes"},
        {"axes", "ax"},     {"taxas", "taxas"},     {"dogs", "dog"},      {"s", "s"},
        {"thieves", "thieve"}, {"loaves", "loaf"},    {"address", "address"}};
    for (auto &c : cases) {
        StringBuffer sb(c[0]);
        sb.unpluralize();
        EXPECT_EQ(str(sb), c[1]) << c[0];
    }
}

TEST(SbFilter, ProperCase)
{
    // Letters after a space, hyphen or tab are raised and the others are left alone, so "wORLD"
    // becomes "WORLD" and not "World".
    StringBuffer a("hello wORLD-x\tz");
    a.toProperCase();
    EXPECT_EQ(str(a), "Hello WORLD-X\tZ");
    // Single-byte (Latin-1) text: small letters from 0xE0 are raised, but not 0xF7 or 0xFF.
    StringBuffer l("\xE9t\xE9 \xF7x \xFFy");
    l.toProperCase();
    EXPECT_EQ(str(l), "\xC9t\xE9 \xF7x \xFFy");
    // UTF-8 text: multi-byte sequences are never touched.
    StringBuffer u("\xE4\xB8\xAD x \xC3\xA9t\xC3\xA9");
    u.toProperCase();
    EXPECT_EQ(str(u), "\xE4\xB8\xAD X \xC3\xA9t\xC3\xA9");
}

TEST(SbFilter, IndentAndStripDirectory)
{
    // The padding also goes after the final line feed, which leaves two spaces at the end.
    StringBuffer a("a\nb\n");
    EXPECT_TRUE(a.indent(' ', 2));
    EXPECT_EQ(str(a), "  a\n  b\n  ");
    // Both slash kinds separate directories, and everything through the last one is removed.
    StringBuffer p("c:/dir\\sub/file.txt");
    EXPECT_TRUE(p.stripDirectory());
    EXPECT_EQ(str(p), "file.txt");
    StringBuffer none("file");
    EXPECT_FALSE(none.stripDirectory());
    EXPECT_EQ(str(none), "file");
}

TEST(SbFilter, LastErrorText)
{
    // The message text depends on the system, so only its shape is checked. The initial spaces
    // must be gone too, which means that trimming covers the whole buffer.
    StringBuffer sb("  ");
    EXPECT_TRUE(sb.appendLastWindowsError(2));
    EXPECT_GT(sb.getSize(), 0u);
    EXPECT_NE(sb.charAt(0), ' ');
    EXPECT_NE(sb.lastChar(), ' ');
}

TEST(SbFilter, EnvReplace)
{
    setenv("VM_TEST_ENV_A", "alpha", 1);
    unsetenv("VM_TEST_UNSET");
    // A set variable is replaced by its value and an unset one by nothing, while the last percent
    // sign has no partner and stays with the text after it.
    StringBuffer a("x%VM_TEST_ENV_A%y%VM_TEST_UNSET%z%tail");
    EXPECT_TRUE(a.envReplace());
    EXPECT_EQ(str(a), "xalphayz%tail");
    StringBuffer b("a%b");
    // Success does not mean that something was replaced; text with a lone percent sign also
    // returns true.
    EXPECT_TRUE(b.envReplace());
    EXPECT_EQ(str(b), "a%b");
    StringBuffer c("x%UNSET_VM_ENV%y");
    c.envReplace();
    EXPECT_EQ(str(c), "xy");
}

} // namespace
