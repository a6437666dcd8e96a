// Tests of the number helpers: decimal parsers wrap modulo 2^32, hexadecimal and octal
// parsers saturate at the signed 32-bit range (checked against the C library's strtol
// clamped to that range), formatters agree with snprintf, and nothing reads past a
// terminator or a given length.
#include "foundation/StringHelpers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace velmora;

namespace {

// A heap copy of text of exactly its size (no terminator added), so ASan reports any read
// beyond it.
struct ExactBlock {
    explicit ExactBlock(const std::string &text) : data(new char[text.size() ? text.size() : 1])
    {
        memcpy(data, text.data(), text.size());
    }
    ~ExactBlock() { delete[] data; }
    char *data;
};

// The C library's strtol, with the result clamped to the signed 32-bit range as it is where
// long has 32 bits.
int refStrtol32(const char *s, const char **end, int base)
{
    char *e = nullptr;
    errno = 0;
    long v = strtol(s, &e, base);
    *end = e;
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return (int)v;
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
// Decimal parsers

TEST(StringHelpersParse, UnsignedDecimalWraps)
{
    struct Case {
        const char *text;
        unsigned int value;
        unsigned int consumed;
    } cases[] = {
        {"  +007x", 7, 6},
        {"4294967295", 4294967295u, 10},
        {"4294967296", 0, 10}, // 2^32 wraps to 0
        {"4294967297", 1, 10},
        {"99999999999", (unsigned int)(99999999999ULL % 4294967296ULL), 11},
        {"", 0, 0},
        {"  ", 0, 2},
        {"+", 0, 1},
        {"-5", 0, 0},
        {"\t12 3", 12, 3},
        {"\n5", 0, 0}, // only space and tab are blanks
        {"000000000000000000000001", 1, 24},
        {"++1", 0, 1},
    };
    for (const auto &tc : cases) {
        unsigned int consumed = 99;
        EXPECT_EQ(tc.value, vmUIntValue2(tc.text, consumed)) << tc.text;
        EXPECT_EQ(tc.consumed, consumed) << tc.text;
        EXPECT_EQ(tc.value, vmUIntValue(tc.text)) << tc.text;
    }
    unsigned int consumed = 99;
    EXPECT_EQ(0u, vmUIntValue2(nullptr, consumed));
    EXPECT_EQ(0u, consumed);
    EXPECT_EQ(0u, vmUIntValue(nullptr));
}

TEST(StringHelpersParse, SignedDecimalWraps)
{
    struct Case {
        const char *text;
        int value;
        unsigned int consumed;
    } cases[] = {
        {"-12", -12, 3},
        {" +12", 12, 4},
        {"2147483647", INT_MAX, 10},
        {"2147483648", INT_MIN, 10},
        {"-2147483648", INT_MIN, 11},
        {"4294967295", -1, 10},
        {"-4294967297", -1, 11},
        {"4294967296", 0, 10},
        {"+-3", 0, 1},
        {"--3", 0, 1},
        {"-", 0, 1},
        {"x", 0, 0},
        {"  x", 0, 2},
    };
    for (const auto &tc : cases) {
        unsigned int consumed = 99;
        EXPECT_EQ(tc.value, vmIntValue2(tc.text, consumed)) << tc.text;
        EXPECT_EQ(tc.consumed, consumed) << tc.text;
        EXPECT_EQ(tc.value, vmIntValue(tc.text)) << tc.text;
    }
    EXPECT_EQ(0, vmIntValue(nullptr));
}

TEST(StringHelpersParse, BoundedDecimal)
{
    struct UCase {
        const char *text;
        unsigned int n;
        unsigned int value;
        unsigned int consumed;
    } ucases[] = {
        {"0000", 2, 0, 2},   {"  1234", 2, 12, 4}, {"+12", 3, 0, 0},     {"12", 0, 0, 0},
        {"9", 5, 9, 1},      {"0012", 3, 1, 3},    {"4294967296", 10, 0, 10},
        {"12a4", 4, 12, 2},
    };
    for (const auto &tc : ucases) {
        unsigned int consumed = 99;
        EXPECT_EQ(tc.value, vmUIntValueN(tc.text, tc.n, consumed)) << tc.text << " n=" << tc.n;
        EXPECT_EQ(tc.consumed, consumed) << tc.text << " n=" << tc.n;
    }
    struct ICase {
        const char *text;
        unsigned int n;
        int value;
        unsigned int consumed;
    } icases[] = {
        {"-12", 2, -12, 3}, {"-123", 2, -12, 3}, {"+0005", 3, 0, 4}, {" -7x", 5, -7, 3},
        {"-", 4, 0, 1},     {"7", 0, 0, 0},
    };
    for (const auto &tc : icases) {
        unsigned int consumed = 99;
        EXPECT_EQ(tc.value, vmIntValueN(tc.text, tc.n, consumed)) << tc.text << " n=" << tc.n;
        EXPECT_EQ(tc.consumed, consumed) << tc.text << " n=" << tc.n;
    }
    unsigned int consumed = 99;
    EXPECT_EQ(0u, vmUIntValueN(nullptr, 3, consumed));
    EXPECT_EQ(0u, consumed);
    EXPECT_EQ(0, vmIntValueN(nullptr, 3, consumed));
    // A width reaching past the terminator stops at it.
    ExactBlock b(std::string("42\0", 3));
    EXPECT_EQ(42u, vmUIntValueN(b.data, 100, consumed));
    EXPECT_EQ(2u, consumed);
}

TEST(StringHelpersParse, Int64WithinBounds)
{
    struct Case {
        const char *text;
        int endIndex;    // last index that may be read; -1 for "whole text"
        int resultIndex; // -1 for null
        long long value;
    } cases[] = {
        {"  123x", -1, 5, 123},
        {"\r\n\t 42", -1, 6, 42},
        {"-9223372036854775808", -1, 20, LLONG_MIN},
        {"9223372036854775807", -1, 19, LLONG_MAX},
        {"9223372036854775808", -1, 19, LLONG_MIN}, // wraps
        {"18446744073709551616", -1, 20, 0},
        {"x12", -1, -1, 0},
        {"\x01 12", -1, -1, 0},
        {"", -1, -1, 0},
        {"   ", -1, -1, 0},
        {"+", -1, 1, 0},
        {"-x", -1, 1, 0},
        {"12345", 2, 3, 123},
        {"   7", 1, -1, 0}, // runs past end before the number
        {"  +5", 2, 3, 0},  // the sign is the last readable character
        {"7", 0, 1, 7},
    };
    for (const auto &tc : cases) {
        size_t len = strlen(tc.text);
        const char *end = tc.endIndex >= 0 ? tc.text + tc.endIndex : tc.text + (len ? len - 1 : 0);
        long long value = 77;
        const char *r = vmParseDecimalInt64(tc.text, end, value);
        if (tc.resultIndex < 0)
            EXPECT_EQ(nullptr, r) << tc.text;
        else
            EXPECT_EQ(tc.text + tc.resultIndex, r) << tc.text;
        EXPECT_EQ(tc.value, value) << tc.text;
    }
    long long value = 5;
    EXPECT_EQ(nullptr, vmParseDecimalInt64(nullptr, nullptr, value));
    EXPECT_EQ(0, value);
    // A null end leaves the terminator as the bound.
    const char *t = " -77 ";
    EXPECT_EQ(t + 4, vmParseDecimalInt64(t, nullptr, value));
    EXPECT_EQ(-77, value);
    // end before s.
    EXPECT_EQ(nullptr, vmParseDecimalInt64(t + 2, t, value));
    // Nothing beyond end is read: an unterminated block of digits.
    ExactBlock b("12345");
    EXPECT_EQ(b.data + 5, vmParseDecimalInt64(b.data, b.data + 4, value));
    EXPECT_EQ(12345, value);
}

TEST(StringHelpersParse, AtoiWrapsAndAtof)
{
    EXPECT_EQ(0, vm_atoi(nullptr));
    EXPECT_EQ(-12, vm_atoi("  -12abc"));
    EXPECT_EQ(5, vm_atoi("\n\v\f\r 5"));
    EXPECT_EQ(1, vm_atoi("4294967297"));
    EXPECT_EQ(INT_MIN, vm_atoi("-2147483648"));
    EXPECT_EQ(0, vm_atoi("abc"));
    std::mt19937 rng(7);
    for (int i = 0; i < 2000; i++) {
        int v = (int)rng();
        char buf[32];
        snprintf(buf, sizeof buf, "  %d", v);
        EXPECT_EQ(atoi(buf), vm_atoi(buf)) << buf;
    }
    EXPECT_DOUBLE_EQ(1.5, vm_atof("1.5"));
    EXPECT_DOUBLE_EQ(-2000.0, vm_atof("  -2e3xyz"));
    EXPECT_DOUBLE_EQ(0.0, vm_atof(nullptr));
    EXPECT_DOUBLE_EQ(0.0, vm_atof("x"));
}

// ---------------------------------------------------------------------------------------
// strtol family: hexadecimal and octal saturate at the signed 32-bit range

TEST(StringHelpersParse, StrtolAgreesWithCLibrary)
{
    std::mt19937 rng(2024);
    const int bases[] = {0, 2, 8, 10, 16, 36};
    std::vector<std::string> inputs = {
        "",          " ",          "0x",         "0x1g",        "0X7fffffff", "0x80000000",
        "-0x80000000", "-0x80000001", "ffffffff", "FFFFFFFFFF", "-ffffffff",  "  \t+1F",
        "017777777777", "020000000000", "-020000000000", "-020000000001", "0",
        "-",         "+",          "0xz",        "2147483647",  "2147483648", "-2147483649",
        "99999999999999999999999", "zzzzzzzz", " \n\v\f\r12",
    };
    for (int i = 0; i < 20000; i++)
        inputs.push_back(randomText(rng, " \t+-0xX1789afAFgzZ", 14));
    for (const std::string &s : inputs) {
        for (int base : bases) {
            const char *refEnd = nullptr;
            const char *myEnd = nullptr;
            int ref = refStrtol32(s.c_str(), &refEnd, base);
            int mine = vm_strtol(s.c_str(), &myEnd, base);
            ASSERT_EQ(ref, mine) << "'" << s << "' base " << base;
            ASSERT_EQ(refEnd - s.c_str(), myEnd - s.c_str()) << "'" << s << "' base " << base;
        }
        // The hex and octal readers are strtol in base 16 and 8.
        const char *refEnd = nullptr;
        unsigned int consumed = 99;
        ASSERT_EQ(refStrtol32(s.c_str(), &refEnd, 16), vm_valHex2(s.c_str(), consumed)) << s;
        ASSERT_EQ((unsigned int)(refEnd - s.c_str()), consumed) << s;
        ASSERT_EQ(refStrtol32(s.c_str(), &refEnd, 8), vm_valOctal2(s.c_str(), consumed)) << s;
        ASSERT_EQ((unsigned int)(refEnd - s.c_str()), consumed) << s;
    }
    EXPECT_EQ(0, vm_strtol(nullptr, nullptr, 10));
    const char *end = (const char *)1;
    EXPECT_EQ(0, vm_strtol(nullptr, &end, 10));
    EXPECT_EQ(nullptr, end);
    EXPECT_EQ(0, vm_strtol("12", nullptr, 37));
    EXPECT_EQ(12, vm_strtol("12", nullptr, 10));
}

TEST(StringHelpersParse, HexAndOctalEdgeCases)
{
    EXPECT_EQ(0x7FFFFFFF, vm_valHex("FFFFFFFF"));
    EXPECT_EQ(0x7FFFFFFF, vm_valHex("0x123456789"));
    EXPECT_EQ(INT_MIN, vm_valHex("-FFFFFFFFF"));
    EXPECT_EQ(0, vm_valHex("xyz"));
    EXPECT_EQ(0, vm_valHex(nullptr));
    EXPECT_EQ(30, vm_valHex("1e"));
    unsigned int consumed = 99;
    EXPECT_EQ(0, vm_valHex2("  x", consumed));
    EXPECT_EQ(0u, consumed); // strtol took nothing
    EXPECT_EQ(0, vm_valHex2(nullptr, consumed));
    EXPECT_EQ(0u, consumed);

    EXPECT_EQ(420, vm_valOctal(" 644"));
    EXPECT_EQ(INT_MAX, vm_valOctal("17777777777"));
    EXPECT_EQ(INT_MAX, vm_valOctal("20000000000"));
    EXPECT_EQ(INT_MIN, vm_valOctal("-20000000000"));
    EXPECT_EQ(INT_MIN, vm_valOctal("-777777777777"));
    EXPECT_EQ(0, vm_valOctal("8"));
    EXPECT_EQ(0, vm_valOctal(nullptr));
    EXPECT_EQ(7, vm_valOctal2("78", consumed));
    EXPECT_EQ(1u, consumed);
}

TEST(StringHelpersParse, FixedWidthHex)
{
    struct Case {
        const char *text;
        unsigned int n;
        int value;
        unsigned int consumed;
    } cases[] = {
        {" 1F2G", 2, 31, 3},
        {"FFFFFFFFFF", 10, 0x7FFFFFFF, 8}, // at most 8 characters, saturated
        {"7fffffff", 8, 0x7FFFFFFF, 8},
        {"zz", 2, 0, 2},                  // counted whatever the characters were
        {"\t\t7", 1, 7, 3},
        {"-1", 2, -1, 2},
        {"0x1f", 4, 0x1f, 4},
        {"1F2G", 8, 0x1F2, 4},            // the terminator ends the field
        {"", 4, 0, 0},
        {"   ", 4, 0, 3},
        {"abc", 0, 0, 0},
    };
    for (const auto &tc : cases) {
        unsigned int consumed = 99;
        EXPECT_EQ(tc.value, vm_valHexN2(tc.text, tc.n, consumed)) << tc.text << " n=" << tc.n;
        EXPECT_EQ(tc.consumed, consumed) << tc.text << " n=" << tc.n;
        EXPECT_EQ(tc.value, vm_valHexN(tc.text, tc.n)) << tc.text;
    }
    // Never read past a terminator inside the field.
    ExactBlock b(std::string("ab\0", 3));
    unsigned int consumed = 99;
    EXPECT_EQ(0xab, vm_valHexN2(b.data, 8, consumed));
    EXPECT_EQ(2u, consumed);
    EXPECT_EQ(0, vm_valHexN2(nullptr, 8, consumed));
    EXPECT_EQ(0u, consumed);
}

TEST(StringHelpersParse, ValidOctalBlock)
{
    EXPECT_TRUE(_validOctal("0755 \0\0", 7));
    EXPECT_FALSE(_validOctal("0758", 4));
    EXPECT_FALSE(_validOctal("07\t5", 4));
    EXPECT_TRUE(_validOctal("0758", 3)); // only n bytes count
    EXPECT_TRUE(_validOctal(nullptr, 0));
    EXPECT_FALSE(_validOctal(nullptr, 3));
    ExactBlock b(std::string("777\0", 4));
    EXPECT_TRUE(_validOctal(b.data, 4));
}

// ---------------------------------------------------------------------------------------
// Formatting

TEST(StringHelpersFormat, DecimalAgreesWithSnprintf)
{
    std::mt19937_64 rng(31337);
    std::vector<long long> values = {0, 1, -1, 9, 10, -10, INT_MAX, INT_MIN, UINT_MAX,
                                     LLONG_MAX, LLONG_MIN, 4294967296LL};
    for (int i = 0; i < 5000; i++) {
        long long v = (long long)rng();
        values.push_back(v >> (rng() % 64));
    }
    for (long long v : values) {
        char mine[32], ref[32];
        int i32 = (int)(unsigned int)v;
        unsigned int u32 = (unsigned int)v;
        snprintf(ref, sizeof ref, "%d", i32);
        EXPECT_EQ(strlen(ref), vm_int_to_str(i32, mine));
        EXPECT_STREQ(ref, mine);
        snprintf(ref, sizeof ref, "%u", u32);
        EXPECT_EQ(strlen(ref), vm_uint32_to_str(u32, mine));
        EXPECT_STREQ(ref, mine);
        snprintf(ref, sizeof ref, "%lld", v);
        EXPECT_EQ(strlen(ref), vm_int64_to_str(v, mine));
        EXPECT_STREQ(ref, mine);
    }
    char buf[16];
    EXPECT_EQ(11u, vm_int_to_str(INT_MIN, buf));
    EXPECT_STREQ("-2147483648", buf);
    EXPECT_EQ(0u, vm_int_to_str(5, nullptr));
    EXPECT_EQ(0u, vm_uint32_to_str(5, nullptr));
    EXPECT_EQ(0u, vm_int64_to_str(5, nullptr));
}

TEST(StringHelpersFormat, HexAndOctalAgreeWithSnprintf)
{
    std::mt19937 rng(4242);
    std::vector<unsigned int> values = {0, 1, 0xF, 0x10, 0xFF, 0x100, 0xFFFF, 0x10000, 0xFFFFFFFF,
                                        0x80000000, 8, 26};
    for (int i = 0; i < 5000; i++)
        values.push_back(rng() >> (rng() % 32));
    for (unsigned int v : values) {
        char mine[40], ref[40];
        struct Fixed {
            unsigned int (*fn)(unsigned int, char *);
            const char *fmt;
            unsigned int mask;
        } fixed[] = {
            {vm_02x, "%02x", 0xFF},      {vm_02X, "%02X", 0xFF},      {vm_04x, "%04x", 0xFFFF},
            {vm_04X, "%04X", 0xFFFF},    {vm_08x, "%08x", 0xFFFFFFFF}, {vm_08X, "%08X", 0xFFFFFFFF},
            {vm_x, "%x", 0xFFFFFFFF},    {vm_X, "%X", 0xFFFFFFFF},
        };
        for (const Fixed &f : fixed) {
            snprintf(ref, sizeof ref, f.fmt, v & f.mask);
            EXPECT_EQ(strlen(ref), f.fn(v, mine)) << f.fmt << " " << v;
            EXPECT_STREQ(ref, mine) << f.fmt << " " << v;
        }
        for (int width = -1; width <= 13; width++) {
            int w = width > 11 ? 11 : (width < 0 ? 0 : width);
            snprintf(ref, sizeof ref, "%0*o", w, v);
            EXPECT_EQ(strlen(ref), vm_0o(v, width, mine)) << v << " width " << width;
            EXPECT_STREQ(ref, mine) << v << " width " << width;
        }
    }
    char buf[16];
    vm_x(0, buf);
    EXPECT_STREQ("0", buf);
    vm_x(26, buf);
    EXPECT_STREQ("1a", buf);
    vm_0o(8, 4, buf);
    EXPECT_STREQ("0010", buf);
    vm_0o(0, 0, buf);
    EXPECT_STREQ("0", buf);
    vm_0o(0, 1, buf);
    EXPECT_STREQ("0", buf);
    vm_0o(0xFFFFFFFF, 20, buf);
    EXPECT_STREQ("37777777777", buf);
    EXPECT_EQ(0u, vm_02x(1, nullptr));
    EXPECT_EQ(0u, vm_x(1, nullptr));
    EXPECT_EQ(0u, vm_0o(1, 3, nullptr));
}

TEST(StringHelpersFormat, HexStringToBinary)
{
    struct Case {
        std::string hex;
        unsigned int n;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"abc", 3, {0x0A, 0xBC}},
        {"0aBC", 4, {0x0A, 0xBC}},
        {"f", 1, {0x0F}},
        {"00ff10", 6, {0x00, 0xFF, 0x10}},
        {"00ff10", 4, {0x00, 0xFF}},
        {"zz", 2, {0x00}},                              // not validated: non-hex reads as 0
        {std::string("ab\0", 3), 6, {0xAB, 0x00, 0x00}}, // stops at the terminator
        {std::string("abc\0", 4), 6, {0x0A, 0xBC, 0x00}},
    };
    for (const Case &tc : cases) {
        // The input block holds no more than the test text, so ASan sees any over-read.
        ExactBlock in(tc.hex);
        unsigned char out[8];
        memset(out, 0xEE, sizeof out);
        EXPECT_TRUE(vm_hexStringToBinary(in.data, tc.n, out));
        for (size_t i = 0; i < tc.bytes.size(); i++)
            EXPECT_EQ(tc.bytes[i], out[i]) << tc.hex << " byte " << i;
        EXPECT_EQ(0xEE, out[tc.bytes.size()]) << tc.hex; // nothing beyond (n + 1) / 2
    }
    unsigned char out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_TRUE(vm_hexStringToBinary("ab", 0, out));
    EXPECT_TRUE(vm_hexStringToBinary("", 4, out));
    EXPECT_TRUE(vm_hexStringToBinary(nullptr, 4, out));
    EXPECT_TRUE(vm_hexStringToBinary("ab", 2, nullptr));
    EXPECT_EQ(0xEE, out[0]);
}

// ---------------------------------------------------------------------------------------
// Byte order

TEST(StringHelpersByteOrder, LittleEndianOnEveryAlignment)
{
    uint16_t probe = 0x0102;
    unsigned char first;
    memcpy(&first, &probe, 1);
    EXPECT_EQ(first == 0x02, vmIsLittleEndian());
    EXPECT_NE(vmIsLittleEndian(), vmIsBigEndian());

    const bool host = vmIsLittleEndian();
    for (int offset = 0; offset < 8; offset++) {
        unsigned char buf[24] = {0};
        unsigned char *p = buf + offset;
        vmWriteLittleEndian16(host, 0x0102, p);
        EXPECT_EQ(0x02, p[0]);
        EXPECT_EQ(0x01, p[1]);
        EXPECT_EQ(0x0102, vmGetUnaligned16(host, p));
        vmWriteLittleEndian32(host, 0x01020304u, p);
        const unsigned char le32[4] = {4, 3, 2, 1};
        EXPECT_EQ(0, memcmp(le32, p, 4));
        EXPECT_EQ(0x01020304u, vmGetUnaligned32(host, p));
        vmWriteLittleEndian64(host, 0x0102030405060708ULL, p);
        const unsigned char le64[8] = {8, 7, 6, 5, 4, 3, 2, 1};
        EXPECT_EQ(0, memcmp(le64, p, 8));
        EXPECT_EQ(0x0102030405060708ULL, vmGetUnaligned64(host, p));

        // With the other flag the bytes are swapped.
        vmWriteLittleEndian32(!host, 0x01020304u, p);
        EXPECT_EQ(0x04030201u, vmGetUnaligned32(host, p));
        EXPECT_EQ(0x01020304u, vmGetUnaligned32(!host, p));
        vmWriteLittleEndian16(!host, 0x0102, p);
        EXPECT_EQ(0x0201, vmGetUnaligned16(host, p));
        vmWriteLittleEndian64(!host, 0x0102030405060708ULL, p);
        EXPECT_EQ(0x0807060504030201ULL, vmGetUnaligned64(host, p));
    }
    vmWriteLittleEndian16(host, 1, nullptr);
    vmWriteLittleEndian32(host, 1, nullptr);
    vmWriteLittleEndian64(host, 1, nullptr);
    EXPECT_EQ(0, vmGetUnaligned16(host, nullptr));
    EXPECT_EQ(0u, vmGetUnaligned32(host, nullptr));
    EXPECT_EQ(0u, vmGetUnaligned64(host, nullptr));
}
