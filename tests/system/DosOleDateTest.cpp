// MS-DOS date and time words (checked against Python's zipfile) and OLE Automation dates
// (checked against Python's datetime), with the calendar arithmetic built on them.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "DateTestUtil.h"
#include "system/DateParser.h"
#include "system/VelmoraFileTime.h"
#include "system/VelmoraSysTime.h"
#include "common/TestSkip.h"

using namespace velmora;
using datetest::ScopedTz;

namespace {

// Checks packed DOS date and time words and OLE day numbers in both directions, with fixed edge
// cases and with seeded random tuples that Python converts as well. A helper fills a time value, a
// conversion turns it into words or a double, and the result is compared as bit fields, as text
// from this formatter, or with Python's output. The text holds neither the weekday nor the local
// flag, so tests that care about those read the members directly.
std::string fields(const VelmoraSysTime &t)
{
    char buf[80];
    snprintf(buf, sizeof(buf), "%04u-%02u-%02u %02u:%02u:%02u", t.m_year, t.m_month, t.m_day, t.m_hour,
             t.m_minute, t.m_second);
    return buf;
}

// The fields are stored unchecked, so a test can build values outside the DOS range, such as year
// 1975 or 2200. Clearing first matters because tests reuse one object, and a field not assigned
// here would carry over. The value is UTC unless local is passed.
void set(VelmoraSysTime &t, int y, int mo, int d, int h, int mi, int s, bool local = false)
{
    t.clear();
    t.m_year = (uint16_t)y;
    t.m_month = (uint16_t)mo;
    t.m_day = (uint16_t)d;
    t.m_hour = (uint16_t)h;
    t.m_minute = (uint16_t)mi;
    t.m_second = (uint16_t)s;
    t.m_dayOfWeek = (uint16_t)_vmDateParser::DayOfWeek(y, mo, d);
    t.m_isLocal = local;
}

} // namespace

TEST(DosDateTime, EdgeCases)
{
    VelmoraSysTime t;
    unsigned short d, tm;
    set(t, 2020, 12, 31, 23, 59, 59);
    t.toDosDateTime(false, d, tm, nullptr);
    // The time word counts seconds in twos and an odd second is rounded up, so 23:59:59 becomes
    // midnight of the next day. 0x5221 is year field 41 (1980 + 41 = 2021), month 1, day 1.
    EXPECT_EQ(d, 0x5221);
    EXPECT_EQ(tm, 0);
    EXPECT_EQ(fields(t), "2020-12-31 23:59:59");  // the value itself is not moved

    set(t, 2021, 6, 1, 10, 0, 57);
    t.toDosDateTime(false, d, tm, nullptr);
    // The low five bits hold half the seconds: 57 rounds up to 58 and gives 29, 58 gives 29 as it
    // is, and 1 rounds up to 2 and gives 1.
    EXPECT_EQ(tm & 31, 29);
    set(t, 2021, 6, 1, 10, 0, 58);
    t.toDosDateTime(false, d, tm, nullptr);
    EXPECT_EQ(tm & 31, 29);
    set(t, 2021, 6, 1, 10, 0, 1);
    t.toDosDateTime(false, d, tm, nullptr);
    EXPECT_EQ(tm & 31, 1);

    set(t, 1975, 6, 1, 10, 0, 0);
    t.toDosDateTime(false, d, tm, nullptr);
    // A year before 1980 is raised to 1980, year field 0. Unlike the rounding carry above, this
    // change is written back to the value, as the next check shows.
    EXPECT_EQ(d >> 9, 0);
    EXPECT_EQ(t.m_year, 1980);
    // The 7-bit year field holds 1980 to 2107.
    set(t, 2050, 6, 1, 10, 0, 0);
    t.toDosDateTime(false, d, tm, nullptr);
    EXPECT_EQ((d >> 9) + 1980, 2050);
    set(t, 2200, 6, 1, 10, 0, 0);
    t.toDosDateTime(false, d, tm, nullptr);
    // 2200 is held at the largest year that seven bits can carry, 1980 + 127 = 2107, instead of
    // wrapping round.
    EXPECT_EQ((d >> 9) + 1980, 2107);

    // Day field 0: the current UTC time.
    VelmoraSysTime now;
    now.getCurrentGmt();
    t.fromDosDateTime(0x5220, 0, nullptr);
    EXPECT_FALSE(t.m_isLocal);
    EXPECT_LE(std::llabs(t.toUnixTime_gmt64() - now.toUnixTime_gmt64()), 2);
    long long s = VelmoraFileTime::dosDateTimeToUnixTime32(0x5220, 0);
    EXPECT_LE(std::llabs(s - now.toUnixTime_gmt64()), 2);
    // Month 13 too.
    t.fromDosDateTime((unsigned short)((41 << 9) | (13 << 5) | 1), 0, nullptr);
    // A date decoded from the words is marked local with an unknown zone, as the block below
    // shows. The flag stays off here because the current time was used instead.
    EXPECT_FALSE(t.m_fromUnknownTimezone);

    // Hour field 25 gives hour 0; minute 61 gives 0; seconds field 31 (62 s) gives 0.
    t.fromDosDateTime(0x5221, (unsigned short)((25 << 11) | (61 << 5) | 31), nullptr);
    // Each bad time field becomes 0 on its own and the date survives, whereas a bad day or month
    // discards the whole value.
    EXPECT_EQ(fields(t), "2021-01-01 00:00:00");
    EXPECT_TRUE(t.m_isLocal);
    EXPECT_TRUE(t.m_fromUnknownTimezone);
    EXPECT_EQ(t.m_dayOfWeek, 5);
    EXPECT_EQ(VelmoraFileTime::dosDateTimeToUnixTime32(0x5221, (unsigned short)((25 << 11) | (61 << 5) | 31)),
              1609459200LL);
}

TEST(DosDateTime, ToLocalConvertsTheValueFirst)
{
    ScopedTz tz("Asia/Kolkata");
    VelmoraSysTime t;
    set(t, 2021, 1, 5, 20, 0, 0);  // 01:30 local on the 6th
    unsigned short d, tm;
    t.toDosDateTime(true, d, tm, nullptr);
    EXPECT_TRUE(t.m_isLocal);
    // The words are packed after the +5:30 shift, so the day moves from 5 to 6. Day is the low
    // five bits of the date word; hour starts at bit 11 of the time word and minute at bit 5.
    EXPECT_EQ(d & 31, 6);
    EXPECT_EQ(tm >> 11, 1);
    EXPECT_EQ((tm >> 5) & 63, 30);
}

// Words written and read by Python's zipfile for the same date_time tuples.
TEST(DosDateTime, AgreesWithZipfile)
{
    if (!datetest::havePython())
        VM_SKIP(package) << "python3 missing";
    std::mt19937 rng(11);
    std::vector<std::vector<int>> tuples;
    std::ostringstream in;
    for (int i = 0; i < 300; i++) {
        // Years run from 1980 to 2037, which keeps the Unix seconds of each tuple inside the
        // signed 32-bit range.
        int y = 1980 + (int)(rng() % 58), m = 1 + (int)(rng() % 12);
        int d = 1 + (int)(rng() % WinTime::daysInMonth(y, (unsigned)m));
        int h = (int)(rng() % 24), mi = (int)(rng() % 60), s = (int)(rng() % 30) * 2;  // even seconds
        tuples.push_back({y, m, d, h, mi, s});
        in << y << " " << m << " " << d << " " << h << " " << mi << " " << s << "\n";
    }
    // Bytes 10 to 13 of a ZIP local header hold the time word and then the date word,
    // little-endian. The script prints the date first, and timegm reads the tuple as UTC.
    std::vector<std::string> py = datetest::python(
        "import sys, struct, zipfile, calendar\n"
        "for line in sys.stdin:\n"
        "    t = tuple(map(int, line.split()))\n"
        "    z = zipfile.ZipInfo('a', date_time=t)\n"
        "    z.CRC = z.compress_size = z.file_size = 0\n"
        "    h = z.FileHeader()\n"
        "    tm, dt = struct.unpack('<HH', h[10:14])\n"
        "    print(dt, tm, calendar.timegm(t + (0, 0, 0)))\n",
        in.str());
    ASSERT_EQ(py.size(), tuples.size());
    for (size_t i = 0; i < tuples.size(); i++) {
        const std::vector<int> &v = tuples[i];
        VelmoraSysTime t;
        set(t, v[0], v[1], v[2], v[3], v[4], v[5]);
        unsigned short d, tm;
        t.toDosDateTime(false, d, tm, nullptr);
        std::istringstream ps(py[i]);
        unsigned pd, ptm;
        long long secs;
        ps >> pd >> ptm >> secs;
        EXPECT_EQ(d, pd) << py[i];
        EXPECT_EQ(tm, ptm) << py[i];
        // Reading back gives the tuple (zipfile's reading rule), and as UTC its Unix seconds.
        VelmoraSysTime r;
        r.fromDosDateTime((unsigned short)pd, (unsigned short)ptm, nullptr);
        EXPECT_EQ(fields(r), fields(t));
        EXPECT_EQ(VelmoraFileTime::dosDateTimeToUnixTime32((unsigned short)pd, (unsigned short)ptm), secs);
    }
}

TEST(DosDateTime, OddSecondsRoundUpAndCarry)
{
    VelmoraSysTime t;
    unsigned short d, tm;
    set(t, 2021, 12, 31, 23, 59, 59);
    t.toDosDateTime(false, d, tm, nullptr);
    VelmoraSysTime r;
    r.fromDosDateTime(d, tm, nullptr);
    EXPECT_EQ(fields(r), "2022-01-01 00:00:00");
    set(t, 2021, 3, 4, 5, 6, 7);
    t.toDosDateTime(false, d, tm, nullptr);
    r.fromDosDateTime(d, tm, nullptr);
    EXPECT_EQ(fields(r), "2021-03-04 05:06:08");
}

TEST(CalendarArithmetic, DaysAndSeconds)
{
    VelmoraSysTime t;
    set(t, 1900, 2, 1, 0, 0, 0);
    EXPECT_EQ(t.numDaysThisMonth(), 28);
    set(t, 2000, 2, 1, 0, 0, 0);
    EXPECT_EQ(t.numDaysThisMonth(), 29);
    t.m_month = 0;
    // numDaysThisMonth also repairs the month in the object: 0 becomes 1 (January) and 14 becomes
    // 12 (December), each with 31 days.
    EXPECT_EQ(t.numDaysThisMonth(), 31);
    EXPECT_EQ(t.m_month, 1);
    t.m_month = 14;
    EXPECT_EQ(t.numDaysThisMonth(), 31);
    EXPECT_EQ(t.m_month, 12);

    set(t, 2021, 12, 31, 23, 59, 59);
    t.addOneSecond();
    EXPECT_EQ(fields(t), "2022-01-01 00:00:00");
    set(t, 2020, 2, 28, 23, 59, 59);
    t.addOneSecond();
    EXPECT_EQ(fields(t), "2020-02-29 00:00:00");

    for (const std::string &zone : datetest::zones()) {
        if (!datetest::haveZone(zone))
            continue;
        SCOPED_TRACE(zone);
        ScopedTz tz(zone);
        // Across the New York spring change the local wall-clock time is kept.
        set(t, 2021, 3, 13, 9, 30, 0, true);
        // The day is added to the calendar date, not as 86400 seconds: in New York, 24 elapsed
        // hours from 09:30 on the 13th would end at 10:30 on the 14th.
        t.addDays(1);
        EXPECT_EQ(fields(t), "2021-03-14 09:30:00");
        EXPECT_TRUE(t.m_isLocal);
        // Going back 365 days reaches 2020-03-14, since 29 February 2020 lies before it, and one
        // more gives the 13th.
        t.addDays(-366);
        EXPECT_EQ(fields(t), "2020-03-13 09:30:00");

        VelmoraSysTime old;
        old.getCurrentLocal();
        old.addDays(-10);
        EXPECT_EQ(old.getNumDaysOld(), 10);
        VelmoraSysTime far;
        set(far, 50, 1, 1, 0, 0, 0, true);
        EXPECT_EQ(far.getNumDaysOld(), -9999);

        VelmoraSysTime a, b;
        set(a, 2021, 1, 5, 10, 0, 1);
        set(b, 2021, 1, 5, 10, 0, 0);
        EXPECT_TRUE(a.isAfter(b));
        EXPECT_FALSE(b.isAfter(a));
    }
}

TEST(OleDate, EdgeCases)
{
    struct tm t;
    ASSERT_TRUE(_vmDateParser::VariantToTm(2.5, t));
    EXPECT_EQ(t.tm_year, 0);
    EXPECT_EQ(t.tm_mon, 0);
    EXPECT_EQ(t.tm_mday, 1);
    EXPECT_EQ(t.tm_hour, 12);
    // The whole part picks the day and the fraction is added to it as a positive time: -1 is 29
    // December 1899 and .25 is 06:00.
    ASSERT_TRUE(_vmDateParser::VariantToTm(-1.25, t));
    EXPECT_EQ(t.tm_mday, 29);
    EXPECT_EQ(t.tm_mon, 11);
    EXPECT_EQ(t.tm_hour, 6);
    // Day 0 is 1899-12-30 and its whole part carries no sign, so -0.5 and 0.5 are both noon on
    // that day.
    for (double d : {-0.5, 0.5}) {
        ASSERT_TRUE(_vmDateParser::VariantToTm(d, t));
        EXPECT_EQ(t.tm_year, -1);
        EXPECT_EQ(t.tm_mday, 30);
        EXPECT_EQ(t.tm_hour, 12);
    }
    // Every time of 0001-01-01 to the end of 9999-12-31; a negative date counts its time of
    // day away from zero, so -693593.5 is 0001-01-01 12:00.
    EXPECT_FALSE(_vmDateParser::VariantToTm(-693594.0, t));
    EXPECT_FALSE(_vmDateParser::VariantToTm(2958466.0, t));
    EXPECT_FALSE(_vmDateParser::VariantToTm(NAN, t));
    EXPECT_TRUE(_vmDateParser::VariantToTm(-657434.0, t));
    EXPECT_EQ(t.tm_year + 1900, 100);
    ASSERT_TRUE(_vmDateParser::VariantToTm(-693593.5, t));
    EXPECT_EQ(t.tm_year + 1900, 1);
    EXPECT_EQ(t.tm_hour, 12);
    // The fraction falls about 0.009 seconds short of midnight. Rounding to the nearest second
    // would step into year 10000, so the last second of the day is expected.
    ASSERT_TRUE(_vmDateParser::VariantToTm(2958465.9999999, t));
    EXPECT_EQ(t.tm_year + 1900, 9999);
    EXPECT_EQ(t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec, 86399);

    double d = 0;
    EXPECT_FALSE(_vmDateParser::TmToVariant(2020, 2, 30, 0, 0, 0, d));
    // On failure the output is still assigned: 2.0, which is 1900-01-01. Only the return value
    // tells it from that real date.
    EXPECT_EQ(d, 2.0);
    EXPECT_TRUE(_vmDateParser::TmToVariant(2020, 2, 29, 25, 0, 0, d));
    // A bad hour does not fail the call; the time of day becomes 0 and the date alone counts,
    // 43890 for 2020-02-29.
    EXPECT_EQ(d, 43890.0);
    EXPECT_FALSE(_vmDateParser::TmToVariant(2020, 13, 1, 0, 0, 0, d));
    EXPECT_FALSE(_vmDateParser::TmToVariant(10000, 1, 1, 0, 0, 0, d));
    EXPECT_TRUE(_vmDateParser::TmToVariant(1899, 12, 29, 6, 0, 0, d));
    EXPECT_DOUBLE_EQ(d, -1.25);

    VelmoraSysTime st;
    set(st, 2021, 1, 1, 0, 0, 0);
    EXPECT_FALSE(st.fromOleDate(true, 1e9));
    EXPECT_EQ(fields(st), "2021-01-01 00:00:00");
    EXPECT_TRUE(st.fromOleDate(true, 2.75));
    EXPECT_EQ(fields(st), "1900-01-01 18:00:00");
    EXPECT_TRUE(st.m_isLocal);
    st.m_month = 13;
    // An impossible month comes back as the same 2.0 that TmToVariant leaves on failure, here with
    // no return value to tell them apart.
    EXPECT_EQ(st.toOleDate(true), 2.0);

    double bad = 1e9;
    VelmoraSysTime out;
    EXPECT_FALSE(_vmDateParser::VariantToSystemTime(bad, out));
    EXPECT_FALSE(out.m_isLocal);  // the current UTC time
    unsigned short dd, tt;
    double good = 44201.5;  // 2021-01-05 12:00
    _vmDateParser::VariantToDosDateTime(good, dd, tt);
    EXPECT_EQ(dd, (unsigned short)((41 << 9) | (1 << 5) | 5));
    EXPECT_EQ(tt, (unsigned short)(12 << 11));
}

// OLE dates of random times from 0100 to 9999 against Python's datetime arithmetic.
TEST(OleDate, AgreesWithPython)
{
    if (!datetest::havePython())
        VM_SKIP(package) << "python3 missing";
    std::mt19937 rng(3);
    std::vector<std::vector<int>> tuples;
    std::ostringstream in;
    for (int i = 0; i < 400; i++) {
        int y = 100 + (int)(rng() % 9900), m = 1 + (int)(rng() % 12);
        int d = 1 + (int)(rng() % WinTime::daysInMonth(y, (unsigned)m));
        int h = (int)(rng() % 24), mi = (int)(rng() % 60), s = (int)(rng() % 60);
        tuples.push_back({y, m, d, h, mi, s});
        in << y << " " << m << " " << d << " " << h << " " << mi << " " << s << "\n";
    }
    // The OLE rule: whole days from 1899-12-30 plus the time of day, the time counted
    // backward in sign for dates before day 0.
    std::vector<std::string> py = datetest::python(
        "import sys, datetime\n"
        "z = datetime.datetime(1899, 12, 30)\n"
        "for line in sys.stdin:\n"
        "    y, m, d, h, mi, s = map(int, line.split())\n"
        "    n = (datetime.date(y, m, d) - z.date()).days\n"
        "    t = (h * 3600 + mi * 60 + s) / 86400.0\n"
        "    print(repr(n + (-t if n < 0 else t)))\n",
        in.str());
    ASSERT_EQ(py.size(), tuples.size());
    for (size_t i = 0; i < tuples.size(); i++) {
        const std::vector<int> &v = tuples[i];
        double d = 0;
        ASSERT_TRUE(_vmDateParser::TmToVariant(v[0], v[1], v[2], v[3], v[4], v[5], d));
        EXPECT_DOUBLE_EQ(d, std::stod(py[i])) << v[0] << "-" << v[1] << "-" << v[2];
        struct tm t;
        // Most seconds have no exact binary fraction of a day, so a conversion that merely cut off
        // the fraction could come back a second early. The exact field checks below would show
        // that.
        ASSERT_TRUE(_vmDateParser::VariantToTm(d, t));
        EXPECT_EQ(t.tm_year + 1900, v[0]);
        EXPECT_EQ(t.tm_mon + 1, v[1]);
        EXPECT_EQ(t.tm_mday, v[2]);
        EXPECT_EQ(t.tm_hour, v[3]);
        EXPECT_EQ(t.tm_min, v[4]);
        EXPECT_EQ(t.tm_sec, v[5]);
        EXPECT_EQ(t.tm_wday, _vmDateParser::DayOfWeek(v[0], v[1], v[2]));
    }
}
