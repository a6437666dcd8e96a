// Tests of the library's own printf and scanf: the documented conversions, widths, truncation,
// argument counts and failure rules, comparisons with the C library where the two agree, and
// randomised formats and inputs that must never write past the buffer or read past the input.
#include "foundation/vmStdio.h"

#include "foundation/StringBuffer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace velmora;

namespace {

// A NUL-terminated heap copy with nothing after the terminator, so ASan reports any read
// past it.
struct ExactText {
    explicit ExactText(const std::string &text) : data(new char[text.size() + 1])
    {
        memcpy(data, text.c_str(), text.size() + 1);
    }
    ~ExactText() { delete[] data; }
    char *data;
};

std::string format1(const char *fmt, const void *a, unsigned int len = 64)
{
    std::vector<char> buf(len, '#');
    _vmStdio::_vmSprintf1(buf.data(), len, fmt, a);
    return std::string(buf.data());
}

} // namespace

// ---------------------------------------------------------------------------------------
// Formatting

TEST(vmStdioPrintf, DocumentedExamples)
{
    char buf[32];
    int a = 192, b = 168, c = 0, d = 1;
    _vmStdio::_vmSprintf4(buf, 16, "%d.%d.%d.%d", &a, &b, &c, &d);
    EXPECT_STREQ("192.168.0.1", buf);

    uint16_t y = 2020, mo = 11, da = 2, h = 9, mi = 5, s = 0;
    _vmStdio::_vmSprintf6(buf, 32, "%04w-%02w-%02wT%02w:%02w:%02wZ", &y, &mo, &da, &h, &mi, &s);
    EXPECT_STREQ("2020-11-02T09:05:00Z", buf);

    unsigned int code = 0x1F;
    memset(buf, '#', sizeof buf);
    _vmStdio::_vmSprintf1(buf, 6, "Error 0x%x", &code);
    EXPECT_STREQ("Error", buf);
    EXPECT_EQ('#', buf[6]);

    // A format ending in two percent signs writes nothing for them.
    EXPECT_EQ("ab", format1("ab%%", &a));

    unsigned int ms = 1234;
    EXPECT_EQ("Elapsed time: 1234 millisec", format1("Elapsed time: %u millisec", &ms));
}

TEST(vmStdioPrintf, ConversionsAndWidths)
{
    int i12345 = 12345, i42 = 42, neg42 = -42, imin = INT_MIN, zero = 0;
    unsigned int umax = 0xFFFFFFFFu, dead = 0xDEADBEEFu, u0 = 0;
    uint8_t b255 = 255;
    uint16_t w65535 = 65535;
    struct Case {
        const char *fmt;
        const void *arg;
        const char *expected;
    } cases[] = {
        {"%d", &i12345, "12345"},
        {"%2d", &i12345, "12"},      // a width cuts
        {"%5d", &i42, "42"},         // and pads only with a leading zero
        {"%05d", &i42, "00042"},
        {"%05d", &neg42, "00-42"},   // zeros go in front of the minus sign
        {"%d", &neg42, "-42"},
        {"%d", &imin, "-2147483648"},
        {"%d", &zero, "0"},
        {"%u", &umax, "4294967295"},
        {"%b", &b255, "255"},
        {"%w", &w65535, "65535"},
        {"%x", &dead, "deadbeef"},
        {"%X", &dead, "DEADBEEF"},
        {"%x", &u0, "0"},
        {"%08X", &u0, "00000000"},
        {"%3s", "January", "Jan"},
        {"%s", "January", "January"},
        {"%10s", "Jan", "Jan"},
        {"[%s]", "", "[]"},
        {"%0d", &i42, "42"},         // a zero width is no width
        {"%q", &i42, "q"},           // unknown: the argument is used, the letter written
        {"%5q", &i42, "5q"},
        {"%%d", &i42, "d"},          // the second '%' has no argument left
        {"100%", &i42, "100"},
        {"%060d", &i42, "00000000000000000000000000000000000000000000042"}, // at most 47
    };
    for (const Case &tc : cases)
        EXPECT_EQ(tc.expected, format1(tc.fmt, tc.arg, 80)) << tc.fmt;
}

TEST(vmStdioPrintf, ArgumentsAndNulls)
{
    char buf[32];
    int seven = 7, eight = 8;
    // A null argument is used up; the width and letter after its '%' are plain text.
    _vmStdio::_vmSprintf2(buf, sizeof buf, "[%04d|%d]", nullptr, &eight);
    EXPECT_STREQ("[04d|8]", buf);
    // More conversions than arguments: nothing beyond count is read.
    const void *args[1] = {&seven};
    _vmStdio::_vmSprintf(buf, sizeof buf, "%d %d %s", 1, args);
    EXPECT_STREQ("7 d s", buf);

    // Nothing at all happens (not even a terminator) for null or empty inputs.
    memset(buf, '#', sizeof buf);
    _vmStdio::_vmSprintf(buf, sizeof buf, "x%d", 0, args);
    _vmStdio::_vmSprintf(buf, 0, "x%d", 1, args);
    _vmStdio::_vmSprintf(buf, sizeof buf, nullptr, 1, args);
    _vmStdio::_vmSprintf(buf, sizeof buf, "x%d", 1, nullptr);
    _vmStdio::_vmSprintf(nullptr, sizeof buf, "x%d", 1, args);
    EXPECT_EQ('#', buf[0]);

    // Every wrapper passes its arguments in order.
    int v[7] = {1, 2, 3, 4, 5, 6, 7};
    _vmStdio::_vmSprintf1(buf, sizeof buf, "%d", &v[0]);
    EXPECT_STREQ("1", buf);
    _vmStdio::_vmSprintf2(buf, sizeof buf, "%d%d", &v[0], &v[1]);
    EXPECT_STREQ("12", buf);
    _vmStdio::_vmSprintf3(buf, sizeof buf, "%d%d%d", &v[0], &v[1], &v[2]);
    EXPECT_STREQ("123", buf);
    _vmStdio::_vmSprintf5(buf, sizeof buf, "%d%d%d%d%d", &v[0], &v[1], &v[2], &v[3], &v[4]);
    EXPECT_STREQ("12345", buf);
    _vmStdio::_vmSprintf7(buf, sizeof buf, "%d%d%d%d%d%d%d", &v[0], &v[1], &v[2], &v[3], &v[4],
                          &v[5], &v[6]);
    EXPECT_STREQ("1234567", buf);
}

TEST(vmStdioPrintf, SprintfArg)
{
    char out[16];
    int v = 42;
    const char *conv = "04dtail";
    const char *cursor = conv;
    EXPECT_EQ(4u, _vmStdio::sprintfArg(out, sizeof out, &cursor, &v));
    EXPECT_STREQ("0042", out);
    EXPECT_EQ(conv + 3, cursor);

    // Unknown conversion: 0 and the cursor stays.
    conv = "4z";
    cursor = conv;
    EXPECT_EQ(0u, _vmStdio::sprintfArg(out, sizeof out, &cursor, &v));
    EXPECT_EQ(conv, cursor);

    // An empty string is a success with 0 characters: the cursor moves.
    conv = "s";
    cursor = conv;
    EXPECT_EQ(0u, _vmStdio::sprintfArg(out, sizeof out, &cursor, ""));
    EXPECT_EQ(conv + 1, cursor);
    EXPECT_STREQ("", out);

    // The room cuts: n = 3 keeps 2 characters.
    conv = "d";
    cursor = conv;
    int big = 98765;
    EXPECT_EQ(2u, _vmStdio::sprintfArg(out, 3, &cursor, &big));
    EXPECT_STREQ("98", out);

    cursor = conv;
    EXPECT_EQ(0u, _vmStdio::sprintfArg(nullptr, 3, &cursor, &big));
    EXPECT_EQ(0u, _vmStdio::sprintfArg(out, 3, nullptr, &big));
    EXPECT_EQ(0u, _vmStdio::sprintfArg(out, 3, &cursor, nullptr));
    EXPECT_EQ(0u, _vmStdio::sprintfArg(out, 0, &cursor, &big));
    EXPECT_EQ(conv, cursor);
}

TEST(vmStdioPrintf, AgreesWithSnprintf)
{
    std::mt19937 rng(555);
    for (int i = 0; i < 3000; i++) {
        int sv = (int)rng();
        unsigned int uv = rng() >> (rng() % 32);
        unsigned int width = rng() % 14;
        char fmt[16], ref[64];
        // Plain conversions are the C library's.
        snprintf(ref, sizeof ref, "%d", sv);
        EXPECT_EQ(ref, format1("%d", &sv));
        snprintf(ref, sizeof ref, "%u", uv);
        EXPECT_EQ(ref, format1("%u", &uv));
        snprintf(ref, sizeof ref, "%x", uv);
        EXPECT_EQ(ref, format1("%x", &uv));
        snprintf(ref, sizeof ref, "%X", uv);
        EXPECT_EQ(ref, format1("%X", &uv));
        // Zero-padded widths agree while the text fits the width (ours also cuts).
        snprintf(fmt, sizeof fmt, "%%0%ux", width);
        snprintf(ref, sizeof ref, fmt, uv);
        if (width > 0 && strlen(ref) <= width) {
            EXPECT_EQ(ref, format1(fmt, &uv)) << fmt;
        }
        snprintf(fmt, sizeof fmt, "%%0%uu", width);
        snprintf(ref, sizeof ref, fmt, uv);
        if (width > 0 && strlen(ref) <= width) {
            EXPECT_EQ(ref, format1(fmt, &uv)) << fmt;
        }
    }
}

TEST(vmStdioPrintf, TruncatesToEveryBufferSize)
{
    int n = -1234;
    unsigned int x = 0xABCDEF;
    uint16_t w = 7;
    const char *s = "text";
    const char *fmt = "n=%d x=%08X w=%03w s=%s end";
    char full[128];
    _vmStdio::_vmSprintf4(full, sizeof full, fmt, &n, &x, &w, s);
    ASSERT_STREQ("n=-1234 x=00ABCDEF w=007 s=text end", full);
    std::string expected(full);
    for (unsigned int len = 1; len < expected.size() + 4; len++) {
        std::vector<char> buf(len + 8, '#');
        _vmStdio::_vmSprintf4(buf.data(), len, fmt, &n, &x, &w, s);
        EXPECT_EQ(expected.substr(0, len - 1), std::string(buf.data())) << "len " << len;
        for (unsigned int i = len; i < len + 8; i++)
            ASSERT_EQ('#', buf[i]) << "wrote past the buffer, len " << len;
    }
}

// ---------------------------------------------------------------------------------------
// Scanning

TEST(vmStdioScanf, DocumentedExamples)
{
    int a = -1, b = -1;
    EXPECT_EQ(2, _vmStdio::_vmSscanf2("12:34", "%d:%d", &a, &b));
    EXPECT_EQ(12, a);
    EXPECT_EQ(34, b);
    a = b = -1;
    EXPECT_EQ(1, _vmStdio::_vmSscanf2("12-34", "%d:%d", &a, &b));
    EXPECT_EQ(12, a);
    EXPECT_EQ(-1, b);

    StringBuffer month;
    int day = 0, year = 0;
    EXPECT_EQ(3, _vmStdio::_vmSscanf3("Jan-05-2020", "%3s-%02d-%04d", &month, &day, &year));
    EXPECT_STREQ("Jan", month.getString());
    EXPECT_EQ(5, day);
    EXPECT_EQ(2020, year);

    unsigned int u = 0;
    EXPECT_EQ(1, _vmStdio::_vmSscanf1("1e", "%x", &u));
    EXPECT_EQ(30u, u);
    EXPECT_EQ(1, _vmStdio::_vmSscanf1(" 644", "%o", &u));
    EXPECT_EQ(420u, u);
    u = 99;
    EXPECT_EQ(0, _vmStdio::_vmSscanf1("644", "%3o", &u)); // no width for octal
    EXPECT_EQ(99u, u);

    StringBuffer word;
    word.append("old");
    EXPECT_EQ(0, _vmStdio::_vmSscanf1(" abc", "%s", &word)); // no white space skipped
    EXPECT_EQ(0u, word.getSize());                              // but cleared

    EXPECT_EQ(2, _vmStdio::_vmSscanf2("1 2", "%d %d", &a, &b));
    EXPECT_EQ(2, _vmStdio::_vmSscanf2("1   2", "%d %d", &a, &b));
    EXPECT_EQ(2, _vmStdio::_vmSscanf2("1\t\r\n2", "%d %d", &a, &b));
    EXPECT_EQ(2, _vmStdio::_vmSscanf2("12", "%1d %d", &a, &b)); // white space matches nothing
    EXPECT_EQ(1, a);
    EXPECT_EQ(2, b);
}

TEST(vmStdioScanf, NumberConversions)
{
    struct Case {
        const char *input;
        const char *fmt;
        int result;
        uint32_t stored;
    } cases[] = {
        {"x", "%d", 0, 0},           // nothing taken: fails, destination written 0
        {"  x", "%d", 1, 0},         // the blanks are taken
        {"+", "%d", 1, 0},
        {"-17", "%d", 1, (uint32_t)-17},
        {"4294967296", "%u", 1, 0},  // decimal wraps
        {"4294967297", "%d", 1, 1},
        {"ffffffff", "%x", 1, 0x7FFFFFFF}, // hex saturates
        {"-80000001", "%X", 1, 0x80000000u},
        {"123456789", "%4d", 1, 1234},
        {"  123456789", "%4u", 1, 1234},
        {"123456789ab", "%10x", 1, 0x12345678}, // at most 8 characters
        {"12345678", "%2x", 1, 0x12},
        {"zz", "%2x", 1, 0},         // counted whatever the characters were
        {"  7", "%x", 1, 7},
        {"  x", "%x", 0, 0},         // strtol takes nothing from "  x"
        {"777", "%o", 1, 511},
        {"9", "%o", 0, 0},
        {"", "%d", 0, 0},
        {"5", "%q", 0, 0xEEEEEEEE},  // unknown conversion: destination untouched
    };
    for (const Case &tc : cases) {
        uint32_t dest = 0xEEEEEEEE;
        EXPECT_EQ(tc.result, _vmStdio::_vmSscanf1(tc.input, tc.fmt, &dest)) << tc.input << " " << tc.fmt;
        EXPECT_EQ(tc.stored, dest) << tc.input << " " << tc.fmt;
    }
    uint8_t byte = 0;
    EXPECT_EQ(1, _vmStdio::_vmSscanf1("300", "%b", &byte));
    EXPECT_EQ(44, byte); // modulo 256
    uint8_t around[3] = {0xAA, 0, 0xAA};
    EXPECT_EQ(1, _vmStdio::_vmSscanf1("255", "%b", &around[1]));
    EXPECT_EQ(255, around[1]);
    EXPECT_EQ(0xAA, around[0]);
    EXPECT_EQ(0xAA, around[2]); // one byte only
}

TEST(vmStdioScanf, StringConversions)
{
    StringBuffer a, b, c;
    int code = 0;
    EXPECT_EQ(3, _vmStdio::_vmSscanf4("HTTP/1.1 200 OK", "%s %d %s", &a, &code, &b, &c));
    EXPECT_STREQ("HTTP/1.1", a.getString());
    EXPECT_EQ(200, code);
    EXPECT_STREQ("OK", b.getString());

    // With a width, any characters are taken (white space too), fewer if the input ends.
    EXPECT_EQ(2, _vmStdio::_vmSscanf2("ab cdef", "%4s%s", &a, &b));
    EXPECT_STREQ("ab c", a.getString());
    EXPECT_STREQ("def", b.getString());
    ExactText shortText("abc");
    EXPECT_EQ(1, _vmStdio::_vmSscanf1(shortText.data, "%10s", &a));
    EXPECT_STREQ("abc", a.getString());
    EXPECT_EQ(0, _vmStdio::_vmSscanf1("", "%3s", &a));
    EXPECT_EQ(0u, a.getSize());
    // Runs end at CR and LF.
    EXPECT_EQ(2, _vmStdio::_vmSscanf2("USER\r\nx", "%s\r\n%s", &a, &b));
    EXPECT_STREQ("USER", a.getString());
    EXPECT_STREQ("x", b.getString());
}

TEST(vmStdioScanf, StopsAndCounts)
{
    int v[8] = {0};
    EXPECT_EQ(8, _vmStdio::_vmSscanf8("1,2,3,4,5,6,7,8", "%d,%d,%d,%d,%d,%d,%d,%d", &v[0], &v[1],
                                      &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]));
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(i + 1, v[i]);
    EXPECT_EQ(4, _vmStdio::_vmSscanf4("9 8 7 6", "%d %d %d %d", &v[0], &v[1], &v[2], &v[3]));
    EXPECT_EQ(5, _vmStdio::_vmSscanf5("1 2 3 4 5", "%d %d %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4]));
    EXPECT_EQ(6, _vmStdio::_vmSscanf6("1 2 3 4 5 6", "%d %d %d %d %d %d", &v[0], &v[1], &v[2], &v[3],
                                      &v[4], &v[5]));
    EXPECT_EQ(7, _vmStdio::_vmSscanf7("1 2 3 4 5 6 7", "%d %d %d %d %d %d %d", &v[0], &v[1], &v[2],
                                      &v[3], &v[4], &v[5], &v[6]));

    int a = 0, b = 0;
    EXPECT_EQ(1, _vmStdio::_vmSscanf2("12:", "%d:%d", &a, &b));     // input exhausted
    EXPECT_EQ(1, _vmStdio::_vmSscanf2("12", "%d:%d", &a, &b));
    EXPECT_EQ(1, _vmStdio::_vmSscanf2("5 6", "%d %d", &a, nullptr)); // null destination
    EXPECT_EQ(1, _vmStdio::_vmSscanf2("5 6", "%d %%", &a, &b));      // "%%" is no escape
    EXPECT_EQ(1, _vmStdio::_vmSscanf2("5 6", "%d %", &a, &b));
    EXPECT_EQ(0, _vmStdio::_vmSscanf1("a5", "b%d", &a));             // literal mismatch
    EXPECT_EQ(1, _vmStdio::_vmSscanf1("id=5", "id=%d", &a));
    EXPECT_EQ(5, a);

    // More conversions than destinations: stops at count.
    void *ptrs[1] = {&a};
    EXPECT_EQ(1, _vmStdio::_vmSscanf("1 2 3", "%d %d %d", 1, ptrs));
    EXPECT_EQ(0, _vmStdio::_vmSscanf(nullptr, "%d", 1, ptrs));
    EXPECT_EQ(0, _vmStdio::_vmSscanf("1", nullptr, 1, ptrs));
    EXPECT_EQ(0, _vmStdio::_vmSscanf("1", "%d", 1, nullptr));
    EXPECT_EQ(0, _vmStdio::_vmSscanf("1", "%d", 0, ptrs));
}

TEST(vmStdioScanf, WidthsNeverReadPastTheInput)
{
    // Each input sits in a block ending at its terminator.
    struct Case {
        const char *input;
        const char *fmt;
        int result;
        uint32_t stored;
    } cases[] = {
        {"12", "%5d", 1, 12},  {"12", "%5u", 1, 12}, {"ab", "%8x", 1, 0xab},
        {" ab", "%8X", 1, 0xab}, {"7", "%99d", 1, 7}, {"-", "%3d", 1, 0},
    };
    for (const Case &tc : cases) {
        ExactText in(tc.input);
        uint32_t dest = 0xEEEEEEEE;
        EXPECT_EQ(tc.result, _vmStdio::_vmSscanf1(in.data, tc.fmt, &dest)) << tc.input << " " << tc.fmt;
        EXPECT_EQ(tc.stored, dest) << tc.input << " " << tc.fmt;
    }
    // consumeArg moves the input only over what it took.
    ExactText in("ab");
    const char *input = in.data;
    const char *cursor = "8x rest";
    uint32_t dest = 0;
    EXPECT_TRUE(_vmStdio::consumeArg(&input, &cursor, &dest));
    EXPECT_EQ(in.data + 2, input);
    EXPECT_STREQ(" rest", cursor);
    EXPECT_EQ(0xABu, dest);
    // Failure leaves both where they were.
    cursor = "d";
    EXPECT_FALSE(_vmStdio::consumeArg(&input, &cursor, &dest));
    EXPECT_EQ(in.data + 2, input);
    EXPECT_STREQ("d", cursor);
    EXPECT_FALSE(_vmStdio::consumeArg(nullptr, &cursor, &dest));
    EXPECT_FALSE(_vmStdio::consumeArg(&input, nullptr, &dest));
    EXPECT_FALSE(_vmStdio::consumeArg(&input, &cursor, nullptr));
}

TEST(vmStdioScanf, AgreesWithSscanfOnInRangeNumbers)
{
    std::mt19937 rng(777);
    for (int i = 0; i < 3000; i++) {
        int sv = (int)rng();
        unsigned int uv = rng();
        unsigned int xv = rng() & 0x7FFFFFFF; // inside the saturation range
        char text[64];
        snprintf(text, sizeof text, "%d:%u %x/%o", sv, uv, xv, xv);
        int s1 = 0, s2 = 0;
        unsigned int u1 = 0, u2 = 0, x1 = 0, x2 = 0, o1 = 0, o2 = 0;
        int ref = sscanf(text, "%d:%u %x/%o", &s1, &u1, &x1, &o1);
        int mine = _vmStdio::_vmSscanf4(text, "%d:%u %x/%o", &s2, &u2, &x2, &o2);
        ASSERT_EQ(ref, mine) << text;
        EXPECT_EQ(s1, s2) << text;
        EXPECT_EQ(u1, u2) << text;
        EXPECT_EQ(x1, x2) << text;
        EXPECT_EQ(o1, o2) << text;
    }
}

// ---------------------------------------------------------------------------------------
// Randomised formats and inputs: never a write past the buffer or a read past the input.

TEST(vmStdioRandom, FormattingStaysInsideTheBuffer)
{
    std::mt19937 rng(8080);
    const char letters[] = "duxbwXsq%";
    // With '%' and unknown letters the arguments shift against the conversions, so every
    // argument is an object that reads as any of the types, a NUL-terminated string too.
    alignas(8) static const char universal[16] = "12345678901";
    for (int round = 0; round < 20000; round++) {
        std::string fmt;
        std::vector<const void *> args;
        int parts = (int)(rng() % 6);
        for (int p = 0; p < parts; p++) {
            if (rng() % 3 == 0)
                fmt += "lit";
            fmt += '%';
            if (rng() % 2)
                fmt += std::to_string(rng() % 60);
            fmt += letters[rng() % (sizeof letters - 1)];
            args.push_back(rng() % 5 == 0 ? nullptr : (const void *)universal);
        }
        // Sometimes fewer arguments than conversions.
        unsigned int count = (unsigned int)args.size();
        if (count > 0 && rng() % 4 == 0)
            count = (unsigned int)(rng() % count);
        if (count == 0) {
            args.push_back(universal);
            count = 1;
        }
        unsigned int len = 1 + rng() % 40;
        std::unique_ptr<char[]> buf(new char[len]);
        memset(buf.get(), '#', len);
        // The arguments sit in an array of exactly count slots: ASan sees a read beyond it.
        std::unique_ptr<const void *[]> exactArgs(new const void *[count]);
        for (unsigned int i = 0; i < count; i++)
            exactArgs[i] = args[i];
        ExactText f(fmt);
        _vmStdio::_vmSprintf(buf.get(), len, f.data, count, exactArgs.get());
        ASSERT_NE(nullptr, memchr(buf.get(), 0, len)) << fmt << " len " << len;
    }
}

TEST(vmStdioRandom, ScanningStaysInsideTheInput)
{
    std::mt19937 rng(9090);
    const char letters[] = "duxXbos";
    const char inputChars[] = "0123456789abcdefxX+- \t\r\n:/zZ";
    for (int round = 0; round < 20000; round++) {
        std::string fmt;
        std::vector<char> kinds;
        int parts = 1 + (int)(rng() % 5);
        for (int p = 0; p < parts; p++) {
            fmt += '%';
            if (rng() % 2)
                fmt += std::to_string(rng() % 12);
            char letter = letters[rng() % (sizeof letters - 1)];
            fmt += letter;
            kinds.push_back(letter);
            switch (rng() % 4) {
            case 0: fmt += ' '; break;
            case 1: fmt += ':'; break;
            default: break;
            }
        }
        std::string input;
        size_t inputLen = rng() % 24;
        for (size_t i = 0; i < inputLen; i++)
            input += inputChars[rng() % (sizeof inputChars - 1)];

        std::vector<uint32_t> numbers(kinds.size(), 0);
        std::vector<std::unique_ptr<StringBuffer>> strings;
        std::vector<void *> ptrs;
        for (size_t k = 0; k < kinds.size(); k++) {
            if (kinds[k] == 's') {
                strings.emplace_back(new StringBuffer());
                ptrs.push_back(strings.back().get());
            } else {
                ptrs.push_back(&numbers[k]);
            }
        }
        ExactText in(input);
        ExactText f(fmt);
        std::unique_ptr<void *[]> exactPtrs(new void *[ptrs.size()]);
        for (size_t k = 0; k < ptrs.size(); k++)
            exactPtrs[k] = ptrs[k];
        int stored = _vmStdio::_vmSscanf(in.data, f.data, (unsigned int)ptrs.size(), exactPtrs.get());
        ASSERT_GE(stored, 0);
        ASSERT_LE(stored, (int)ptrs.size()) << fmt << " on '" << input << "'";
        for (const auto &sb : strings)
            ASSERT_LE(sb->getSize(), input.size());
    }
}
