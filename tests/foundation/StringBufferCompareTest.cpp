// StringBuffer comparing, trimming, truncating, case mapping and numbers.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string>

#include "foundation/StringBuffer.h"
#include "foundation/VelmoraObject.h"

using namespace velmora;

namespace {

// Checks text comparison, trimming, truncation, case mapping and number conversion on string
// buffers, then decimal formatting, environment lookup and the default sort order. The larger
// tests are tables: a row holds the input text, an operation as a function or member pointer, and
// the expected outcome, and the loop builds a fresh buffer per row so no row sees another's
// changes. Rows that modify the buffer check the return value first, because that call does the
// work, and then the remaining text. Contents are read back through a helper that copies by stored
// size, so bytes after an embedded NUL still count.
std::string str(const StringBuffer &sb) { return std::string(sb.getString(), sb.getSize()); }

TEST(StringBufferCompare, PredicatesTable)
{
    struct Case {
        const char *text;
        // Captureless lambdas convert to this plain function pointer, so a row can pass extra
        // arguments without the table needing a wider signature.
        bool (*test)(const StringBuffer &);
        bool expect;
        // Printed on failure, because many rows share the same text and the input alone would not
        // identify the row.
        const char *what;
    };
    // Null and empty arguments are kept apart. A null equals only an empty buffer, yet it is never
    // a prefix, suffix, substring or pattern, while "" is a prefix and suffix of "abc". Lengths
    // count too: equalsIgnoreCase2 with "abc" and 2 fails against "ABC" because the sizes differ.
    // In patterns only the star is special, so "a?c" does not match "abc", and "a*a" does not
    // match "a" because the two literal ends may not share one character.
    const Case cases[] = {
        {"", [](const StringBuffer &s) { return s.equals((const char *)nullptr); }, true, "null equals empty"},
        {"a", [](const StringBuffer &s) { return s.equals((const char *)nullptr); }, false, "null vs text"},
        {"abc", [](const StringBuffer &s) { return s.equals("abc"); }, true, "equals"},
        {"abc", [](const StringBuffer &s) { return s.equals("abcd"); }, false, "equals longer"},
        {"ABC", [](const StringBuffer &s) { return s.equalsIgnoreCase("abc"); }, true, "eqic"},
        {"\xC0", [](const StringBuffer &s) { return s.equalsIgnoreCase("\xE0"); }, false, "eqic ascii only"},
        {"", [](const StringBuffer &s) { return s.equalsIgnoreCase((const char *)nullptr); }, true, "eqic null"},
        {"ABC", [](const StringBuffer &s) { return s.equalsIgnoreCase2("abc", 3); }, true, "eqic2"},
        {"ABC", [](const StringBuffer &s) { return s.equalsIgnoreCase2("abc", 2); }, false, "eqic2 n"},
        {"", [](const StringBuffer &s) { return s.equalsIgnoreCase2("", 0); }, false, "eqic2 empty"},
        {"", [](const StringBuffer &s) { return s.equalsIgnoreCase2(nullptr, 0); }, true, "eqic2 null"},
        {"a", [](const StringBuffer &s) { return s.equalsIgnoreCase2(nullptr, 0); }, false, "eqic2 null text"},
        {"abc", [](const StringBuffer &s) { return s.beginsWith(""); }, true, "bw empty"},
        {"abc", [](const StringBuffer &s) { return s.beginsWith(nullptr); }, false, "bw null"},
        {"abc", [](const StringBuffer &s) { return s.beginsWith("ab"); }, true, "bw"},
        {"abc", [](const StringBuffer &s) { return s.beginsWith("abcd"); }, false, "bw longer"},
        {"ABc", [](const StringBuffer &s) { return s.beginsWithIgnoreCase("abC"); }, true, "bwic"},
        {"abc", [](const StringBuffer &s) { return s.beginsWithN("abX", 2); }, true, "bwN"},
        {"abc", [](const StringBuffer &s) { return s.beginsWithN("X", 0); }, true, "bwN 0"},
        {"abc", [](const StringBuffer &s) { return s.beginsWithN(nullptr, 0); }, false, "bwN null"},
        {"ab", [](const StringBuffer &s) { return s.beginsWithN("abc", 3); }, false, "bwN past text"},
        {"ABc", [](const StringBuffer &s) { return s.beginsWithIgnoreCaseN("abz", 2); }, true, "bwicN"},
        {"abc", [](const StringBuffer &s) { return s.endsWith(""); }, true, "ew empty"},
        {"abc", [](const StringBuffer &s) { return s.endsWith(nullptr); }, false, "ew null"},
        {"abc", [](const StringBuffer &s) { return s.endsWith("bc"); }, true, "ew"},
        {"bc", [](const StringBuffer &s) { return s.endsWith("abc"); }, false, "ew longer"},
        {"aBC", [](const StringBuffer &s) { return s.endsWithIgnoreCase("bc"); }, true, "ewic"},
        {"hello", [](const StringBuffer &s) { return s.containsSubstring("ell"); }, true, "contains"},
        {"hello", [](const StringBuffer &s) { return s.containsSubstring(nullptr); }, false, "contains null"},
        {"HELLO \xC9t\xE9", [](const StringBuffer &s) { return s.containsSubstringNoCase("lo \xE9T\xC9"); }, true, "contains nocase latin1"},
        {"abc", [](const StringBuffer &s) { return s.containsChar('b'); }, true, "char"},
        {"abc", [](const StringBuffer &s) { return s.containsChar(0); }, false, "char 0"},
        {"", [](const StringBuffer &s) { return s.containsChar('a'); }, false, "char empty"},
        {"abc", [](const StringBuffer &s) { return s.matches("a*c", true); }, true, "wild"},
        {"a", [](const StringBuffer &s) { return s.matches("a*a", true); }, false, "wild overlap"},
        {"", [](const StringBuffer &s) { return s.matches("**", true); }, true, "wild empty"},
        {"ABC", [](const StringBuffer &s) { return s.matches("abc", false); }, true, "wild nocase"},
        {"abc", [](const StringBuffer &s) { return s.matches("a?c", true); }, false, "no ?"},
        {"abc", [](const StringBuffer &s) { return s.matches(nullptr, true); }, false, "wild null"},
        {"x.tar.gz", [](const StringBuffer &s) { return s.matches("*.t*.gz", true); }, true, "wild segs"},
        {"x.tar.gzip", [](const StringBuffer &s) { return s.matches("*.t*.gz", true); }, false, "wild tail"},
    };
    for (const Case &c : cases) {
        StringBuffer sb(c.text);
        EXPECT_EQ(c.test(sb), c.expect) << c.what;
    }
}

TEST(StringBufferCompare, OrderingAndIndexes)
{
    StringBuffer sb("abc");
    EXPECT_EQ(sb.compare("abc"), 0);
    EXPECT_LT(sb.compare("abd"), 0);
    // A null argument ranks like an empty string: below "abc" here, and equal to an empty buffer
    // further down.
    EXPECT_GT(sb.compare(nullptr), 0);
    // 0xE9 is 233 and 'z' is 122; read as signed char the first byte would be -23 and the order
    // would flip.
    EXPECT_GT(StringBuffer("\xE9").compare("z"), 0);  // unsigned bytes
    EXPECT_EQ(sb.compareNoCase("ABC"), 0);
    EXPECT_EQ(StringBuffer().compare(nullptr), 0);
    EXPECT_EQ(sb.indexOf("c"), 2);
    // A missing substring and a null argument both give -1, so callers cannot tell them apart by
    // the result.
    EXPECT_EQ(sb.indexOf("x"), -1);
    EXPECT_EQ(sb.indexOf(nullptr), -1);
    EXPECT_EQ(sb.indexOfNoCase("BC"), 1);
    StringBuffer a("x"), b("x"), c("X");
    EXPECT_TRUE(a.equals(b));
    EXPECT_FALSE(a.equals(c));
    EXPECT_TRUE(a.equalsIgnoreCase(c));
    StringBuffer n1, n2;
    // The explicit length of 3 carries the NUL into the buffer. The two texts differ only in the
    // byte after it, which strcmp would never reach.
    n1.appendN("a\0b", 3);
    n2.appendN("a\0c", 3);
    EXPECT_FALSE(n1.equals(n2));  // compared by length, not as C strings
}

TEST(StringBufferCompare, TrimmingTable)
{
    struct Case {
        const char *text;
        // Every trimming method has this signature and returns how many characters it removed,
        // which lets one loop drive them all.
        unsigned (StringBuffer::*op)();
        const char *expect;
        unsigned removed;
    };
    // The variants differ in what they strip. From "\tabc\r", trim takes the tab but leaves the
    // CR, while trim2 takes both. trimInsideSpaces collapses each run of whitespace to one space,
    // so " a \t\r\n b  c " loses four characters between a and b and one between b and c, five in
    // all, and keeps its single outer spaces.
    const Case cases[] = {
        {"\tabc\r", &StringBuffer::trim, "abc\r", 1},
        {"\tabc\r", &StringBuffer::trim2, "abc", 2},
        {" \t\r\n ", &StringBuffer::trim2, "", 5},
        {"  a b  ", &StringBuffer::trim, "a b", 4},
        {" a\r\n", &StringBuffer::trimRight2, " a", 2},
        {"\"'*-/@x@/-*'\"", &StringBuffer::trim3, "x", 12},
        {"a\r\n\r\n", &StringBuffer::trimTrailingCRLFs, "a", 4},
        {"\r\na", &StringBuffer::trimTrailingCRLFs, "\r\na", 0},
        {" a \t\r\n b  c ", &StringBuffer::trimInsideSpaces, " a b c ", 5},
        {"", &StringBuffer::trim2, "", 0},
    };
    for (const Case &c : cases) {
        StringBuffer sb(c.text);
        // The parentheses around sb.*c.op are required, since a call binds tighter than the member
        // pointer operator.
        EXPECT_EQ((sb.*c.op)(), c.removed) << c.text;
        EXPECT_EQ(str(sb), c.expect) << c.text;
        EXPECT_FALSE(sb.isNonTerminated());
    }
}

TEST(StringBufferCompare, TruncatingTable)
{
    struct Case {
        const char *text;
        // Operations returning nothing, such as chopAt, rollback and shorten, are wrapped in
        // lambdas that return true, so for those rows only the remaining text is a real check.
        bool (*op)(StringBuffer &);
        bool result;
        const char *expect;
    };
    // The flags do not all point the same way: true drops the found character in trimBefore and
    // trimAfter but keeps the substring in chopAtSubstr. trimAfter looks for the last match, so
    // "a.b.c" becomes "a.b". removeChunk refuses a range that leaves the text: on six characters 4
    // plus 2 is accepted, 4 plus 3 is not, and neither is a start of 6 with length 0. The
    // 0xFFFFFFF0 row has a sum that wraps to 0x10 in 32 bits and must still be refused.
    const Case cases[] = {
        {"a=b", [](StringBuffer &s) { return s.trimBefore('=', true); }, true, "b"},
        {"a=b", [](StringBuffer &s) { return s.trimBefore('=', false); }, true, "=b"},
        {"ab", [](StringBuffer &s) { return s.trimBefore('=', true); }, false, "ab"},
        {"a.b.c", [](StringBuffer &s) { return s.trimAfter('.', false); }, true, "a.b."},
        {"a.b.c", [](StringBuffer &s) { return s.trimAfter('.', true); }, true, "a.b"},
        {"a--b", [](StringBuffer &s) { return s.chopAtSubstr("--", true); }, true, "a--"},
        {"a--b", [](StringBuffer &s) { return s.chopAtSubstr("--", false); }, true, "a"},
        {"a--b", [](StringBuffer &s) { return s.chopAtSubstr("", false); }, false, "a--b"},
        {"a--b", [](StringBuffer &s) { return s.chopAtSubstr(nullptr, false); }, false, "a--b"},
        {"a,b,c", [](StringBuffer &s) { return s.chopAtFirstChar(','); }, true, "a"},
        {"a,b,c", [](StringBuffer &s) { return s.chopAtLastChar(','); }, true, "a,b"},
        {"abc", [](StringBuffer &s) { return s.chopAtLastChar(','); }, false, "abc"},
        {"abcdef", [](StringBuffer &s) { return s.removeChunk(1, 2); }, true, "adef"},
        {"abcdef", [](StringBuffer &s) { return s.removeChunk(4, 2); }, true, "abcd"},
        {"abcdef", [](StringBuffer &s) { return s.removeChunk(4, 3); }, false, "abcdef"},
        {"abcdef", [](StringBuffer &s) { return s.removeChunk(6, 0); }, false, "abcdef"},
        {"abcdef", [](StringBuffer &s) { return s.removeChunk(0xFFFFFFF0u, 0x20); }, false, "abcdef"},
        {"abcdef", [](StringBuffer &s) { s.chopAt(3); return true; }, true, "abc"},
        {"abcdef", [](StringBuffer &s) { s.chopAt(10); return true; }, true, "abcdef"},
        {"abcdef", [](StringBuffer &s) { s.rollback(2); return true; }, true, "ab"},
        {"abcdef", [](StringBuffer &s) { s.shorten(2); return true; }, true, "abcd"},
        {"abcdef", [](StringBuffer &s) { s.shorten(99); return true; }, true, ""},
        {"abc", [](StringBuffer &s) { return s.canonicalizeHexString(); }, true, "0abc"},
        {"ab", [](StringBuffer &s) { return s.canonicalizeHexString(); }, true, "ab"},
    };
    for (const Case &c : cases) {
        StringBuffer sb(c.text);
        // The operation runs inside this check, so the text comparison after it sees the modified
        // buffer. A false result must come with unchanged text.
        EXPECT_EQ(c.op(sb), c.result) << c.text << " -> " << c.expect;
        EXPECT_EQ(str(sb), c.expect);
        EXPECT_FALSE(sb.isNonTerminated());
    }
}

TEST(StringBufferCompare, CaseMapping)
{
    // High bytes shift by 0x20 just as ASCII letters do: 0xC0 becomes 0xE0 and 0xD7 becomes 0xF7.
    // Lowering and then raising does not restore the input, because 0xE9 was already small and
    // ends as 0xC9.
    StringBuffer sb("AbZ\xC0\xDE\xD7\xE9\xFF");
    sb.toLowerCase();
    EXPECT_EQ(str(sb), "abz\xE0\xFE\xF7\xE9\xFF");
    sb.toUpperCase();
    EXPECT_EQ(str(sb), "ABZ\xC0\xDE\xD7\xC9\xDF");
    StringBuffer f("HELLO");
    f.toLowerFirstChar();
    EXPECT_EQ(str(f), "hELLO");
    // An empty buffer has no first character to change and must stay at size zero.
    StringBuffer e;
    e.toLowerFirstChar();
    EXPECT_EQ(e.getSize(), 0u);
}

TEST(StringBufferCompare, NumbersTable)
{
    struct Case {
        const char *text;
        int i;
        unsigned u;
        long long i64;
    };
    // Parsing skips leading blanks and a plus sign and stops at the first non-digit, so "  +007x"
    // gives 7. The unsigned reader yields 0 for "-12". 4294967297 is 2^32 + 1, which leaves 1 in
    // the 32-bit readers. In the row starting with CR LF the 64-bit readers get past the line
    // break while the 32-bit ones return 0.
    const Case cases[] = {
        {"", 0, 0, 0},
        {"42", 42, 42, 42},
        {"  +007x", 7, 7, 7},
        {"-12", -12, 0, -12},
        {"4294967296", 0, 0, 4294967296LL},        // decimal wraps modulo 2^32
        {"4294967297", 1, 1, 4294967297LL},
        {"2147483648", (int)0x80000000u, 2147483648u, 2147483648LL},
        {"\r\n -9223372036854775807", 0, 0, -9223372036854775807LL},
        {"abc", 0, 0, 0},
    };
    for (const Case &c : cases) {
        StringBuffer sb(c.text);
        EXPECT_EQ(sb.intValue(), c.i) << c.text;
        EXPECT_EQ(sb.uintValue(), c.u) << c.text;
        EXPECT_EQ(sb.int64Value(), c.i64) << c.text;
        // Both 64-bit readers share one expected column, so they must agree on every row.
        EXPECT_EQ(sb.toInt64(), c.i64) << c.text;
    }
    EXPECT_DOUBLE_EQ(StringBuffer("3.5e2").doubleValue(), 350.0);
    EXPECT_EQ(StringBuffer().doubleValue(), 0.0);
    // Conversion ends at the first character that is not a hex digit, keeping what was read so
    // far; with no digit at all the result is 0.
    EXPECT_EQ(StringBuffer::hexValueUint32("1Fz"), 0x1Fu);
    EXPECT_EQ(StringBuffer::hexValueUint32("z"), 0u);
    EXPECT_EQ(StringBuffer::hexValueUint32(nullptr), 0u);
    // Nine digits need 36 bits, so the leading 'a' is shifted out and the last eight digits
    // remain.
    EXPECT_EQ(StringBuffer::hexValueUint32("aBcDeF012"), 0xBCDEF012u);  // wraps
}

TEST(StringBufferCompare, FixedDecimals)
{
    struct Case {
        double x;
        int digits;
        const char *expect;
    };
    // Digits are cut off, not rounded: 2.05 is stored as slightly less than 2.05 and prints as
    // "2.04". A count of zero or below still prints ".0", so 7.9 with -3 gives "7.0", and the row
    // asking for nine digits gets four. The row with -0.5 checks that the sign survives a whole
    // part of zero.
    const Case cases[] = {
        {3.5, 1, "3.5"},   {3.25, 2, "3.25"},  {2.05, 2, "2.04"}, {7.0, 0, "7.0"},
        {7.9, -3, "7.0"},  {1.23456789, 9, "1.2345"}, {0.05, 3, "0.050"},
        {-3.25, 2, "-3.25"}, {-0.5, 1, "-0.5"}, {12345678901.75, 2, "12345678901.75"},
    };
    for (const Case &c : cases) {
        StringBuffer sb;
        EXPECT_TRUE(vm_ftoa(c.x, c.digits, sb));
        EXPECT_EQ(str(sb), c.expect) << c.x << "/" << c.digits;
    }
    StringBuffer big;
    EXPECT_TRUE(vm_ftoa(1e300, 2, big));
    // 1e300 has 301 digits before the point, and the point with two decimals adds 3.
    EXPECT_EQ(big.getSize(), 301u + 3u);
    StringBuffer nan;
    EXPECT_TRUE(vm_ftoa(0.0 / 0.0, 2, nan));
    EXPECT_EQ(str(nan), "nan");
}

TEST(StringBufferCompare, EnvironmentValue)
{
    // The last argument makes setenv overwrite, so a value inherited from the caller's environment
    // cannot change the result.
    setenv("VELMORA_SB_TEST_VAR", "value-1", 1);
    // Text already present shows that the value is appended, and the final check shows that failed
    // lookups add nothing.
    StringBuffer sb("x=");
    EXPECT_TRUE(vmGetEnv("VELMORA_SB_TEST_VAR", sb));
    EXPECT_EQ(str(sb), "x=value-1");
    unsetenv("VELMORA_SB_TEST_VAR");
    EXPECT_FALSE(vmGetEnv("VELMORA_SB_TEST_VAR", sb));
    EXPECT_FALSE(vmGetEnv(nullptr, sb));
    EXPECT_EQ(str(sb), "x=value-1");
}

TEST(StringBufferCompare, DefaultSorterOrdersByteStrings)
{
    StringBuffer upperB("Banana"), lowerA("apple");
    // The comparer receives pointers to array slots, as C's qsort passes them, and the slots hold
    // StringBuffer pointers. That is why the calls take &pa and not pa.
    StringBuffer *pa = &lowerA, *pb = &upperB, *none = nullptr;
    VelmoraQSorter sorter;
    // Mode 1 sorts ascending and mode 2 descending; 3 is neither, and the elements then compare as
    // equal.
    EXPECT_EQ(sorter.qsortCompare(3, &pa, &pb), 0);
    EXPECT_GT(sorter.qsortCompare(1, &pa, &pb), 0);  // 'B' sorts before 'a'
    EXPECT_LT(sorter.qsortCompare(2, &pa, &pb), 0);
    // A null slot pointer and a slot holding null both count as equal instead of being
    // dereferenced.
    EXPECT_EQ(sorter.qsortCompare(1, nullptr, &pb), 0);
    EXPECT_EQ(sorter.qsortCompare(1, &none, &pb), 0);
    // The arguments are swapped compared with the calls above, so the ascending result is negative
    // here.
    EXPECT_LT(VelmoraQSorter::compareSbAscending(&pb, &pa), 0);
    EXPECT_GT(VelmoraQSorter::compareSbDescending(&pb, &pa), 0);
}

} // namespace
