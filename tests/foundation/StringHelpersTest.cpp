// Tests of the C-string, memory and number helpers. Where the C library has the same
// operation (strtol, strncmp, snprintf), results are compared with it.
#include "foundation/StringHelpers.h"
#include "foundation/VelmoraObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <strings.h>
#include <vector>

using namespace velmora;

namespace {

int sign(int v) { return (v > 0) - (v < 0); }

// A copy of text in a heap block of exactly its length, without a terminator, so that ASan
// reports any read beyond it.
struct ExactBlock {
    explicit ExactBlock(const std::string &text) : data(new char[text.size() ? text.size() : 1])
    {
        memcpy(data, text.data(), text.size());
    }
    ~ExactBlock() { delete[] data; }
    char *data;
};

unsigned char refFold(unsigned char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE))
        return (unsigned char)(c - 32);
    return c;
}

std::string randomText(std::mt19937 &rng, const char *alphabet, size_t maxLen)
{
    size_t alphaLen = strlen(alphabet);
    size_t len = rng() % (maxLen + 1);
    std::string s;
    for (size_t i = 0; i < len; i++)
        s += alphabet[rng() % alphaLen];
    return s;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Copying, length and allocation

TEST(StringHelpersCopy, LengthCopyAndDuplicate)
{
    EXPECT_EQ(0u, vmStrLen(nullptr));
    EXPECT_EQ(0u, vmStrLen(""));
    EXPECT_EQ(5u, vmStrLen("hello"));

    char buf[8] = "xxxxxxx";
    vmStrCpy(buf, nullptr);
    vmStrCpy(nullptr, "abc");
    EXPECT_STREQ("xxxxxxx", buf);
    vmStrCpy(buf, "abc");
    EXPECT_STREQ("abc", buf);

    EXPECT_EQ(nullptr, vmStrDup(nullptr));
    char *d = vmStrDup("copy me");
    ASSERT_NE(nullptr, d);
    EXPECT_STREQ("copy me", d);
    c_vmDeleteChar(d);

    char *c = c_vmCloneStr(nullptr);
    ASSERT_NE(nullptr, c);
    EXPECT_STREQ("", c);
    c_vmDeleteChar(c);
    c = c_vmCloneStr("x");
    ASSERT_NE(nullptr, c);
    EXPECT_STREQ("x", c);
    c_vmDeleteChar(c);
}

TEST(StringHelpersCopy, StrNCpyFollowsStrncpyRules)
{
    struct Case {
        const char *src;
        unsigned int n;
    } cases[] = {{"ab", 5}, {"abcde", 5}, {"abcdefgh", 5}, {"", 3}, {"a", 1}};
    for (const Case &tc : cases) {
        char mine[10], ref[10];
        memset(mine, '#', sizeof mine);
        memset(ref, '#', sizeof ref);
        vmStrNCpy(mine, tc.src, tc.n);
        strncpy(ref, tc.src, tc.n);
        EXPECT_EQ(0, memcmp(mine, ref, sizeof mine)) << tc.src << " n=" << tc.n;
    }
    // A source as long as n leaves the destination unterminated.
    char buf[4] = {'#', '#', '#', '#'};
    vmStrNCpy(buf, "abc", 3);
    EXPECT_EQ('#', buf[3]);
    EXPECT_EQ(0, memcmp(buf, "abc", 3));
    // n = 0 and null pointers do nothing.
    vmStrNCpy(buf, "zz", 0);
    vmStrNCpy(buf, nullptr, 3);
    vmStrNCpy(nullptr, "zz", 3);
    EXPECT_EQ(0, memcmp(buf, "abc#", 4));
}

TEST(StringHelpersCopy, ReverseAndCase)
{
    char s[] = "abcdef";
    vmReverseString(s, 4);
    EXPECT_STREQ("dcbaef", s);
    vmReverseString(s, 0);
    vmReverseString(nullptr, 3);
    EXPECT_STREQ("dcbaef", s);
    vmReverseString(s, 1);
    EXPECT_STREQ("dcbaef", s);

    // vm_toLowerCase raises A..Z and 0xC0..0xDF by 32 and leaves every other byte.
    std::string all;
    for (int b = 1; b < 256; b++)
        all += (char)b;
    std::string lowered = all;
    vm_toLowerCase(&lowered[0]);
    for (int b = 1; b < 256; b++) {
        int expected = ((b >= 'A' && b <= 'Z') || (b >= 0xC0 && b <= 0xDF)) ? b + 32 : b;
        EXPECT_EQ(expected, (unsigned char)lowered[b - 1]) << "byte " << b;
    }
    vm_toLowerCase(nullptr);

    // vm_toupper applies Latin-1 folding, for unsigned byte values and for char values.
    for (int b = 0; b < 256; b++) {
        EXPECT_EQ(refFold((unsigned char)b), vm_toupper(b)) << "byte " << b;
        EXPECT_EQ((char)refFold((unsigned char)b), (char)vm_toupper((char)b)) << "char " << b;
    }
    EXPECT_EQ(0xD7, vm_toupper(0xF7));
    EXPECT_EQ(0xFF, vm_toupper(0xFF));
}

TEST(StringHelpersCopy, MemoryAndAllocation)
{
    unsigned char buf[6] = {1, 2, 3, 4, 5, 6};
    vmMemSet(buf, 9, 0);
    vmMemSet(nullptr, 9, 3);
    vmMemCpy(buf, nullptr, 3);
    vmMemCpy(nullptr, buf, 3);
    vmMemCpy(buf, buf + 1, 0);
    EXPECT_EQ(1, buf[0]);
    vmMemSet(buf, 0xAB, 2);
    EXPECT_EQ(0xAB, buf[1]);
    EXPECT_EQ(3, buf[2]);
    vmMemCpy(buf + 1, buf, 4); // overlapping
    const unsigned char expected[6] = {0xAB, 0xAB, 0xAB, 3, 4, 6};
    EXPECT_EQ(0, memcmp(buf, expected, 6));

    EXPECT_EQ(0, VmMemCmp("abc", "abd", 0));
    EXPECT_LT(VmMemCmp("abc", "abd", 3), 0);
    EXPECT_GT(VmMemCmp("\xff", "\x01", 1), 0);
    EXPECT_EQ(0, VmMemCmp("a\0b", "a\0b", 3));

    EXPECT_EQ(nullptr, vmNewChar(0));
    EXPECT_EQ(nullptr, vmNewUnsignedChar(0));
    EXPECT_EQ(nullptr, vmNewZeroedMemory(0));
    EXPECT_EQ(nullptr, vmNewUint16(0));
    EXPECT_EQ(nullptr, vmNewUint32(0));
    EXPECT_EQ(nullptr, vmNewInt64(0));

    unsigned char *z = vmNewZeroedMemory(1000);
    ASSERT_NE(nullptr, z);
    for (int i = 0; i < 1000; i++)
        ASSERT_EQ(0, z[i]);
    c_vmDeleteChar(z);
    char *c = vmNewChar(3);
    uint16_t *w = vmNewUint16(3);
    uint32_t *dw = vmNewUint32(3);
    int64_t *q = vmNewInt64(3);
    unsigned char *u = vmNewUnsignedChar(3);
    ASSERT_TRUE(c && w && dw && q && u);
    w[2] = 0xFFFF;
    dw[2] = 0xFFFFFFFF;
    q[2] = -1;
    c_vmDeleteChar(c);
    c_vmDeleteChar(w);
    c_vmDeleteChar(dw);
    c_vmDeleteChar(q);
    c_vmDeleteChar(u);
    c_vmDeleteChar((char *)nullptr);
}

// ---------------------------------------------------------------------------------------
// Comparison

TEST(StringHelpersCompare, NullsAndUnsignedBytes)
{
    EXPECT_EQ(0, vmStrCmp(nullptr, ""));
    EXPECT_EQ(0, vmStrCmp(nullptr, nullptr));
    EXPECT_GT(vmStrCmp("a", nullptr), 0);
    EXPECT_LT(vmStrCmp(nullptr, "a"), 0);
    EXPECT_EQ('a', vmStrCmp("a", nullptr));
    EXPECT_EQ(0x80 - 'a', vmStrCmp("\x80", "a")); // bytes are unsigned
    EXPECT_EQ('c' - 'b', vmStrCmp("abc", "abb"));
    EXPECT_EQ(0, vmStrNCmp(nullptr, "", 4));
    EXPECT_EQ(0, vmStrICmp(nullptr, ""));
    EXPECT_EQ(0, vmStrNICmp("", nullptr, 3));
    EXPECT_EQ(0, vmStrICmp("HeLLo", "hello"));
    // The C library wrappers fold ASCII letters only.
    EXPECT_NE(0, vmStrICmp("\xe1", "\xc1"));
    EXPECT_EQ(0, vmStrNICmp("ABCx", "abcy", 3));
    EXPECT_NE(0, vmStrNICmp("ABCx", "abcy", 4));
}

TEST(StringHelpersCompare, AgreesWithCLibraryOnRandomText)
{
    std::mt19937 rng(12345);
    for (int i = 0; i < 5000; i++) {
        std::string a = randomText(rng, "aAbB\x80\xe1[_", 6);
        std::string b = randomText(rng, "aAbB\x80\xe1[_", 6);
        unsigned int n = rng() % 8;
        EXPECT_EQ(sign(strcmp(a.c_str(), b.c_str())), sign(vmStrCmp(a.c_str(), b.c_str())));
        EXPECT_EQ(sign(strncmp(a.c_str(), b.c_str(), n)), sign(vmStrNCmp(a.c_str(), b.c_str(), n)));
        EXPECT_EQ(sign(strcasecmp(a.c_str(), b.c_str())), sign(vmStrICmp(a.c_str(), b.c_str())))
            << a << " / " << b;
        EXPECT_EQ(sign(strncasecmp(a.c_str(), b.c_str(), n)),
                  sign(vmStrNICmp(a.c_str(), b.c_str(), n)));
    }
}

TEST(StringHelpersCompare, EqualsIgnoreCase)
{
    struct Case {
        const char *a;
        const char *b;
        bool equal;
    } cases[] = {
        {"abc", "ABC", true},   {"\xe1", "\xc1", true},  {"\xff", "\xff", true},
        {"\xff", "\xdf", false}, {"\xf7", "\xd7", true}, {"abc", "abcd", false},
        {"", "", true},         {"a", "", false},        {"[", "{", false},
    };
    for (const Case &tc : cases)
        EXPECT_EQ(tc.equal, vmStrEqualsIgnoreCase(tc.a, tc.b)) << tc.a << " / " << tc.b;
    EXPECT_FALSE(vmStrEqualsIgnoreCase(nullptr, nullptr));
    EXPECT_FALSE(vmStrEqualsIgnoreCase("a", nullptr));
    EXPECT_FALSE(vmStrEqualsIgnoreCase(nullptr, ""));

    struct NCase {
        const char *a;
        const char *b;
        int n;
        bool equal;
    } ncases[] = {
        {"abcX", "ABCy", 3, true}, {"abcX", "ABCy", 4, false}, {"ab", "AB", 10, true},
        {"ab", "ABC", 10, false},  {"ab", "ABC", 2, true},     {"x", "y", 0, true},
        {"x", "y", -5, true},      {"\xe9t\xe9", "\xc9T\xc9", 3, true},
    };
    for (const NCase &tc : ncases)
        EXPECT_EQ(tc.equal, vmStrEqualsIgnoreCaseN(tc.a, tc.b, tc.n)) << tc.a << " n=" << tc.n;
    EXPECT_FALSE(vmStrEqualsIgnoreCaseN(nullptr, "a", 1));
    EXPECT_FALSE(vmStrEqualsIgnoreCaseN("a", nullptr, 0));
}

TEST(StringHelpersCompare, CompareNoCase)
{
    struct Case {
        const char *a;
        const char *b;
        int expected;
    } cases[] = {
        {"abc", "ABC", 0},   {"abc", "abd", -1},   {"abd", "ABC", 1},
        {"ab", "abc", -1},   {"abc", "ab", 1},     {"", "", 0},
        {"", "\x80", -1},    {"\x80", "", 1},      {"\xe1", "a", -1}, // 0xC1 is negative as int8
        {"a", "\xe1", 1},    {"\xe1", "\xc1", 0},  {"[", "a", 1},     // '[' > 'A', a folds to A
    };
    for (const Case &tc : cases)
        EXPECT_EQ(tc.expected, vmStrCompareNoCase(tc.a, tc.b)) << tc.a << " / " << tc.b;
    EXPECT_EQ(0, vmStrNCompareNoCase("abcX", "ABCy", 3));
    EXPECT_EQ(-1, vmStrNCompareNoCase("abcX", "ABCy", 4));
    EXPECT_EQ(0, vmStrNCompareNoCase("x", "y", 0));
    EXPECT_EQ(0, vmStrNCompareNoCase("x", "y", -1));
    EXPECT_EQ(-1, vmStrNCompareNoCase("ab", "abc", 5));
}

TEST(StringHelpersCompare, WildcardMatch)
{
    struct Case {
        const char *text;
        const char *pattern;
        bool caseSensitive;
        bool match;
    } cases[] = {
        {"abc", "a*c", true, true},
        {"a", "a*a", true, false}, // a segment never overlaps the prefix
        {"", "**", true, true},
        {"", "", true, true},
        {"", "a*", true, false},
        {"a", "", true, false},
        {"ABC", "abc", false, true},
        {"ABC", "abc", true, false},
        {"a?c", "a?c", true, true},
        {"abc", "a?c", true, false}, // '?' is no wildcard
        {"abc", "*", true, true},
        {"abc", "***", true, true},
        {"abc", "abc*", true, true},
        {"abc", "*abc", true, true},
        {"abc", "*bc", true, true},
        {"abc", "*b", true, false},
        {"abcabc", "*b*c", true, true},
        {"aXbXc", "a*b*c", true, true},
        {"acb", "a*b*c", true, false},
        {"file.tar.gz", "*.gz", true, true},
        {"file.tar.gz", "*.tar", true, false},
        {"FILE.TXT", "*.txt", false, true},
        {"FILE.TXT", "*.txt", true, false},
        {"mississippi", "m*iss*ppi", true, true},
        {"mississippi", "m*issi*issi*", true, false}, // the two issi overlap
        {"mississippi", "m*issi*ppi", true, true},
        {"mississippi", "m*issi*issi*ssi", true, false},
        {"ab", "a**b", true, true},
        {"aab", "a*ab", true, true},
        {"ab", "a*ab", true, false},
        {"\xe9t\xe9", "\xc9T\xc9", false, false}, // ASCII folding only
    };
    for (const Case &tc : cases)
        EXPECT_EQ(tc.match, wildcardMatch(tc.text, tc.pattern, tc.caseSensitive))
            << "'" << tc.text << "' vs '" << tc.pattern << "'";
    EXPECT_FALSE(wildcardMatch(nullptr, "*", true));
    EXPECT_FALSE(wildcardMatch("a", nullptr, true));
}

TEST(StringHelpersCompare, WildcardMatchAgreesWithFnmatchStyleReference)
{
    // Reference: straightforward backtracking matcher for '*' only.
    std::function<bool(const char *, const char *)> ref = [&](const char *t, const char *p) {
        if (*p == 0)
            return *t == 0;
        if (*p == '*')
            return ref(t, p + 1) || (*t && ref(t + 1, p));
        return *t == *p && ref(t + 1, p + 1);
    };
    std::mt19937 rng(99);
    for (int i = 0; i < 20000; i++) {
        std::string t = randomText(rng, "ab", 7);
        std::string p = randomText(rng, "ab*", 6);
        EXPECT_EQ(ref(t.c_str(), p.c_str()), wildcardMatch(t.c_str(), p.c_str(), true))
            << "'" << t << "' vs '" << p << "'";
    }
}

// ---------------------------------------------------------------------------------------
// Search

TEST(StringHelpersSearch, CharacterSearch)
{
    const char *s = "a/b/c";
    EXPECT_EQ(s + 1, vmStrChr(s, '/'));
    EXPECT_EQ(s + 3, vmStrrChr(s, '/'));
    EXPECT_EQ(s + 5, vmStrrChr(s, 0));
    EXPECT_EQ(nullptr, vmStrChr(s, 'x'));
    EXPECT_EQ(nullptr, vmStrChr(nullptr, 'a'));
    EXPECT_EQ(nullptr, vmStrrChr(nullptr, 'a'));
    EXPECT_EQ(s + 4, vmStrChr2(s, 'c', 'a')); // c1 wins when present
    EXPECT_EQ(s + 0, vmStrChr2(s, 'x', 'a'));
    EXPECT_EQ(nullptr, vmStrChr2(s, 'x', 'y'));
    EXPECT_EQ(nullptr, vmStrChr2(nullptr, 'x', 'y'));

    char writable[] = "key=value";
    char *eq = vmStrChr(writable, '=');
    ASSERT_NE(nullptr, eq);
    *eq = 0;
    EXPECT_STREQ("key", writable);
}

TEST(StringHelpersSearch, StrStrAndBoundedStrStr)
{
    const char *s = "hello world";
    EXPECT_EQ(s + 6, vmStrStr(s, "world"));
    EXPECT_EQ(s, vmStrStr(s, nullptr));
    EXPECT_EQ(s, vmStrStr(s, ""));
    EXPECT_EQ(nullptr, vmStrStr(nullptr, "x"));
    EXPECT_EQ(nullptr, vmStrStr(s, "xyz"));

    struct Case {
        std::string block;
        const char *t;
        int expected; // -1 for not found
    } cases[] = {
        {"abc", "abcd", -1},      {"xxab", "ab", 2},   {"xxa", "ab", -1},
        {"ab", "", 0},            {std::string("a\0b\0ab", 6), "ab", 4},
        {std::string("\0\0xy", 4), "xy", 2},           {"aaab", "aab", 1},
        {"abab", "abab", 0},      {"abab", "abc", -1},
    };
    for (const Case &tc : cases) {
        ExactBlock b(tc.block);
        const char *found = vmStrStrN(b.data, tc.t, (unsigned int)tc.block.size());
        if (tc.expected < 0)
            EXPECT_EQ(nullptr, found) << tc.t;
        else
            EXPECT_EQ(b.data + tc.expected, found) << tc.t;
    }
    // The match must lie wholly within max bytes.
    EXPECT_EQ(nullptr, vmStrStrN("xxab", "ab", 3));
    const char *t = "xxab";
    EXPECT_EQ(t + 2, vmStrStrN(t, "ab", 4));
    EXPECT_EQ(t, vmStrStrN(t, "zz", 0));
    EXPECT_EQ(t, vmStrStrN(t, nullptr, 4));
    EXPECT_EQ(nullptr, vmStrStrN(nullptr, "a", 4));
}

TEST(StringHelpersSearch, CaseInsensitiveSearch)
{
    const char *s = "Content-Type: TEXT/\xc9t\xc9";
    EXPECT_EQ(s, stristr(s, "content-type"));
    EXPECT_EQ(s + 14, stristr(s, "text/"));
    EXPECT_EQ(s + 19, stristr(s, "\xe9T\xe9"));
    EXPECT_EQ(nullptr, stristr(s, "text/x"));
    EXPECT_EQ(nullptr, stristr(s, ""));
    EXPECT_EQ(nullptr, stristr("", "a"));
    EXPECT_EQ(nullptr, stristr(nullptr, "a"));
    EXPECT_EQ(nullptr, stristr(s, nullptr));
    EXPECT_EQ(nullptr, stristr("\xff", "\xdf")); // 0xFF folds only to itself

    const char *h = "xxABcd";
    EXPECT_EQ(h + 2, stristrN(h, "abcd", 2)); // the start may be at max itself
    EXPECT_EQ(nullptr, stristrN(h, "abcd", 1));
    EXPECT_EQ(h + 2, stristrN(h, "ab", 100)); // max past the terminator
    EXPECT_EQ(nullptr, stristrN(h, "xx", 0));
    EXPECT_EQ(h, stristrN(h, "xx", 1));
    EXPECT_EQ(nullptr, stristrN(h, "abcde", 100)); // never runs past the terminator
    EXPECT_EQ(nullptr, stristrN(nullptr, "a", 3));
}

TEST(StringHelpersSearch, Utf16CaseInsensitiveSearch)
{
    // "xxÄbC" searched for "äBc".
    const uint16_t hay[] = {'x', 'x', 0xC4, 'b', 'C'};
    const uint16_t needle[] = {0xE4, 'B', 'c'};
    EXPECT_EQ(hay + 2, stristrU(hay, 5, needle, 3));
    EXPECT_EQ(nullptr, stristrU(hay, 4, needle, 3)); // must fit within hayLen
    EXPECT_EQ(nullptr, stristrU(hay, 5, needle, 0));
    EXPECT_EQ(nullptr, stristrU(nullptr, 5, needle, 3));
    EXPECT_EQ(nullptr, stristrU(hay, 5, nullptr, 3));
    const uint16_t times[] = {0xD7};
    const uint16_t division[] = {0xF7};
    EXPECT_EQ(nullptr, stristrU(times, 1, division, 1)); // U+00D7 is no letter
    const uint16_t single[] = {'X'};
    EXPECT_EQ(hay, stristrU(hay, 5, single, 1));
}

TEST(StringHelpersSearch, BinaryBlockSearch)
{
    const std::string block("\x00\x01GET\x00GET /", 11);
    ExactBlock b(block);
    const unsigned char *d = (const unsigned char *)b.data;
    EXPECT_EQ(d + 6, vm_binstrstr(d, 11, "GET /"));
    EXPECT_EQ(d + 2, vm_binstrstr(d, 11, "GET"));
    EXPECT_EQ(nullptr, vm_binstrstr(d, 10, "GET /"));
    EXPECT_EQ(d, vm_binstrstr(d, 11, ""));
    EXPECT_EQ(nullptr, vm_binstrstr(d, 0, ""));
    EXPECT_EQ(nullptr, vm_binstrstr(nullptr, 4, "a"));
    EXPECT_EQ(nullptr, vm_binstrstr(d, 11, nullptr));
    EXPECT_EQ(nullptr, vm_binstrstr(d, 3, "toolong"));
}

TEST(StringHelpersSearch, Predicates)
{
    EXPECT_TRUE(vmContainsXmlEnt3("a<b"));
    EXPECT_TRUE(vmContainsXmlEnt3(">"));
    EXPECT_TRUE(vmContainsXmlEnt3("x&y"));
    EXPECT_FALSE(vmContainsXmlEnt3("plain \"text\" '"));
    EXPECT_FALSE(vmContainsXmlEnt3(nullptr));
    EXPECT_TRUE(vm_is7bit(nullptr));
    EXPECT_TRUE(vm_is7bit("plain\x7f"));
    EXPECT_FALSE(vm_is7bit("caf\xc3\xa9"));
    EXPECT_FALSE(vm_is7bit("\x80"));
}
