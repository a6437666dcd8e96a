// Clocks, code pages and the 64-bit routines.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>

#include "system/Psdk.h"

using namespace velmora;

TEST(Psdk, ClocksAgreeWithTheSystem)
{
    long long now = (long long)time(nullptr);
    EXPECT_LE(std::llabs(Psdk::getCurrentUnixTime() - now), 2);
    long long ms = Psdk::getCurrentTimestamp();
    EXPECT_LE(std::llabs(ms / 1000 - now), 2);
    EXPECT_GT(ms, 2145916800000LL - 200LL * 365 * 86400 * 1000);  // plainly 64-bit math

    unsigned t0 = Psdk::getTickCount();
    Psdk::sleepMs(20);
    unsigned dt = Psdk::getTickCount() - t0;  // modulo 2^32
    EXPECT_GE(dt, 19u);
    EXPECT_LT(dt, 5000u);
}

TEST(Psdk, CodePagesDefaultAndSettable)
{
    EXPECT_EQ(Psdk::getAnsiCodePage(), 65001u);
    EXPECT_EQ(Psdk::getOemCodePage(), 437u);
    Psdk::setAnsiCodePage(1252);
    EXPECT_EQ(Psdk::getAnsiCodePage(), 1252u);
    Psdk::setAnsiCodePage(65001);
}

TEST(PsdkWin32, SystemTexts)
{
    char buf[128];
    EXPECT_GT(PsdkWin32::formatMessage(2, buf, sizeof(buf)), 0u);
    EXPECT_STREQ(buf, strerror(2));
    char tiny[4];
    EXPECT_EQ(PsdkWin32::formatMessage(2, tiny, sizeof(tiny)), 3u);
    EXPECT_GT(PsdkWin32::getModuleFileName(buf, sizeof(buf)), 0u);
    EXPECT_EQ(buf[0], '/');
}

struct ItoaCase {
    long long v;
    int base;
    const char *text;
};

TEST(vm64, ItoaTable)
{
    const ItoaCase cases[] = {
        {255, 16, "ff"}, {-42, 10, "-42"}, {0, 10, "0"}, {9223372036854775807LL, 10, "9223372036854775807"},
        {-9223372036854775807LL - 1, 10, "-9223372036854775808"}, {8, 8, "10"}, {5, 2, "101"},
    };
    for (const auto &c : cases) {
        char buf[70];
        EXPECT_STREQ(vm64::itoa(c.v, buf, c.base), c.text) << c.v;
    }
}

TEST(vm64, RangeHelpers)
{
    EXPECT_EQ(vm64::toUnsignedLong(-1), 4294967295u);
    EXPECT_EQ(vm64::toUnsignedLong(4294967295LL), 4294967295u);
    EXPECT_EQ(vm64::toUnsignedLong(4294967296LL), 4294967295u);
    EXPECT_EQ(vm64::toSignedInt(2147483648LL), 0);
    EXPECT_EQ(vm64::toSignedInt(-2147483648LL), 0);
    EXPECT_EQ(vm64::toSignedInt(-2147483647LL), -2147483647);
    EXPECT_TRUE(vm64::TooBigForSigned32(-1));
    EXPECT_TRUE(vm64::TooBigForSigned32(2147483648LL));
    EXPECT_FALSE(vm64::TooBigForSigned32(2147483647LL));
    EXPECT_TRUE(vm64::TooBigForUnsigned32(-1));
    EXPECT_FALSE(vm64::TooBigForUnsigned32(4294967295LL));
    unsigned lo, hi;
    vm64::StringToDwords("  -1", lo, hi);
    EXPECT_EQ(lo, 0xFFFFFFFFu);
    EXPECT_EQ(hi, 0xFFFFFFFFu);
    EXPECT_EQ(vm64::DwordsToInt64(1, 2), 0x200000001LL);
    EXPECT_EQ(vm64::StringToInt64(" +12345678901"), 12345678901LL);
    EXPECT_EQ(vm64::StringToInt64(nullptr), 0);
}

TEST(vm64, FromOctalString)
{
    EXPECT_EQ(vm64::fromOctalString(" 644"), 420);
    EXPECT_EQ(vm64::fromOctalString("\t17 99"), 15);
    EXPECT_EQ(vm64::fromOctalString(""), 0);
    EXPECT_EQ(vm64::fromOctalString(nullptr), 0);
    EXPECT_EQ(vm64::fromOctalString("77777777777"), 8589934591LL);  // past 2^32
}
