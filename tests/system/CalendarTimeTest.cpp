// Calendar time and file time: epoch conversions, FILETIME and .NET ticks, local time under
// several zones, the 32-bit window operations and X.509 digits, checked against Python's
// datetime and zoneinfo.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "DateTestUtil.h"
#include "foundation/LogBase.h"
#include "system/DateParser.h"
#include "system/VelmoraFileTime.h"
#include "system/VelmoraSysTime.h"
#include "common/TestSkip.h"

using namespace velmora;
using datetest::RecordingLog;
using datetest::ScopedTz;

namespace {

// Puts date, time and weekday into one string, so a single comparison covers seven fields and a
// failure prints both sides. The flags are left out, so tests check those separately. Seven
// numbers of five digits plus separators still fit easily in the 80 bytes.
std::string fields(const VelmoraSysTime &t)
{
    char buf[80];
    snprintf(buf, sizeof(buf), "%04u-%02u-%02u %02u:%02u:%02u w%u", t.m_year, t.m_month, t.m_day, t.m_hour,
             t.m_minute, t.m_second, t.m_dayOfWeek);
    return buf;
}

// Starts with clear() so nothing from an earlier use of t remains. The parts are stored exactly as
// given, out-of-range values included, which CarriedFieldsAreNormalised depends on.
void setUtc(VelmoraSysTime &t, int y, int mo, int d, int h, int mi, int s)
{
    t.clear();
    t.m_year = (uint16_t)y;
    t.m_month = (uint16_t)mo;
    t.m_day = (uint16_t)d;
    t.m_hour = (uint16_t)h;
    t.m_minute = (uint16_t)mi;
    t.m_second = (uint16_t)s;
    t.m_dayOfWeek = (uint16_t)_vmDateParser::DayOfWeek(y, mo, d);
}

// Instants worth checking: random ones from 1601 to 2400 and the DST changes of the zones.
std::vector<long long> sampleInstants()
{
    // The fixed values sit on edges: around zero, the end of a day, a leap day, and both sides of
    // 2^31 and 2^32. The zone values come in pairs around a clock change; 1636261200 and
    // 1636264800 are both 01:00 on 2021-11-07 in New York, first in summer time and then in
    // standard time.
    std::vector<long long> v = {0, -1, 1, 86399, 86400, 951782400 /* 2000-02-29 */, 2147483647LL,
                                2147483648LL, 4294967295LL, 4294967296LL, -2208988800LL /* 1900 */,
                                -11644473600LL /* 1601 */, 253402300799LL /* 9999-12-31 */,
                                1615705200LL, 1615701600LL, 1636264800LL, 1636261200LL,   // New York 2021
                                1617462000LL, 1617463800LL, 1633188600LL, 1633186800LL,   // Lord Howe 2021
                                4102444800LL /* 2100 */, 7258118400LL /* 2200 */};
    // The fixed seed repeats the same engine sequence on the next run, so a failing instant can be
    // reproduced with the same standard library.
    std::mt19937_64 rng(20240611);
    std::uniform_int_distribution<long long> dist(-11644473600LL, 13569465600LL);  // 1601..2400
    for (int i = 0; i < 300; i++)
        v.push_back(dist(rng));
    return v;
}

} // namespace

TEST(CalendarTime, EpochAndDefaults)
{
    VelmoraSysTime t;
    EXPECT_EQ(t.m_year, 0);
    EXPECT_FALSE(t.m_isLocal);
    EXPECT_TRUE(t.m_hasTime);
    EXPECT_TRUE(t.m_hasSeconds);
    EXPECT_FALSE(t.m_fromUnknownTimezone);
    // In struct tm a negative DST flag means the information is not available, and the same value
    // is the default here.
    EXPECT_EQ(t.m_isDst, -1);

    t.fromUnixTime(false, 0);
    EXPECT_EQ(fields(t), "1970-01-01 00:00:00 w4");
    EXPECT_FALSE(t.m_isLocal);
    // The first argument sets m_isLocal and nothing more: 365 days after the epoch reads exactly
    // midnight whatever zone the machine is in.
    t.fromUnixTime(true, 86400 * 365);
    EXPECT_EQ(fields(t), "1971-01-01 00:00:00 w5");
    EXPECT_TRUE(t.m_isLocal);

    VelmoraFileTime ft;
    EXPECT_EQ(ft.m_unixTime, 0);
    EXPECT_TRUE(ft.m_hasTime && ft.m_hasSeconds && !ft.m_fromUnknownTimezone);
}

TEST(CalendarTime, UtcFieldsAgreeWithPython)
{
    if (!datetest::havePython())
        VM_SKIP(package) << "python3 missing";
    std::vector<long long> inst = sampleInstants();
    // All instants go to one Python process, one per line, so output line i answers inst[i].
    std::ostringstream in;
    for (long long s : inst)
        in << s << "\n";
    // FILETIME counts 100 ns units from 1601, hence the shift by 11644473600 seconds and the
    // factor 10^7. Ticks count the same units from year 1. Python's weekday() has Monday as 0, so
    // (weekday + 1) % 7 moves Sunday to 0. Instant 0 gives w4, 116444736000000000 and
    // 621355968000000000.
    std::vector<std::string> py = datetest::python(
        "import sys, datetime\n"
        "e = datetime.datetime(1970, 1, 1)\n"
        "for line in sys.stdin:\n"
        "    s = int(line)\n"
        "    d = e + datetime.timedelta(seconds=s)\n"
        "    ft = (s + 11644473600) * 10**7\n"
        "    ticks = (d - datetime.datetime(1, 1, 1)) // datetime.timedelta(microseconds=1) * 10\n"
        "    print('%04d-%02d-%02d %02d:%02d:%02d w%d %d %d' % (d.year, d.month, d.day, d.hour, d.minute,"
        " d.second, (d.weekday() + 1) % 7, ft, ticks))\n",
        in.str());
    // Has to be fatal: the loop below indexes py with the positions of inst.
    ASSERT_EQ(py.size(), inst.size());
    for (size_t i = 0; i < inst.size(); i++) {
        VelmoraFileTime ft;
        ft.m_unixTime = inst[i];
        VelmoraSysTime st;
        ft.toSystemTime_gmt(st);
        FILETIME f;
        ft.toFILETIME(f);
        std::ostringstream mine;
        mine << fields(st) << " " << WinTime::toU64(f) << " " << ft.getDateTimeTicks();
        EXPECT_EQ(mine.str(), py[i]) << inst[i];
        // And back: fields to seconds, FILETIME to seconds, ticks to seconds.
        EXPECT_EQ(st.toUnixTime_gmt64(), inst[i]);
        VelmoraFileTime back;
        back.fromFILETIME(f);
        EXPECT_EQ(back.m_unixTime, inst[i]);
        // The halves are passed high first, the reverse of their order inside the FILETIME struct.
        back.setFileTime(ft.getHighDateTime(), ft.getLowDateTime());
        EXPECT_EQ(back.m_unixTime, inst[i]);
        back.fromDateTimeTicks(ft.getDateTimeTicks());
        EXPECT_EQ(back.m_unixTime, inst[i]);
        // The 32-bit form keeps the low 32 bits: -1 comes out as 4294967295 and 4294967296 as 0.
        EXPECT_EQ(st.toUnixTime_gmt(), (unsigned)(unsigned long long)inst[i]);
    }
}

TEST(CalendarTime, FileTimeFractionsTruncateTowardZero)
{
    VelmoraFileTime ft;
    FILETIME f;
    // The large constant is 11644473600 * 10^7, the FILETIME of the Unix epoch. 9000000 units are
    // 0.9 s, which truncates to 0.
    WinTime::fromU64(116444736000000000ULL + 9000000ULL, f);  // 1970-01-01 00:00:00.9
    ft.fromFILETIME(f);
    EXPECT_EQ(ft.m_unixTime, 0);
    // Half a second before the epoch is -0.5 s, and truncation gives 0. This holds only if the
    // epoch is subtracted before dividing by 10^7; dividing first would round down to -1.
    WinTime::fromU64(116444736000000000ULL - 5000000ULL, f);  // 1969-12-31 23:59:59.5
    ft.fromFILETIME(f);
    EXPECT_EQ(ft.m_unixTime, 0);
    // The same rule for ticks, where 621355968000000000 is the count at the Unix epoch.
    ft.fromDateTimeTicks(621355968000000000LL - 5000000LL);
    EXPECT_EQ(ft.m_unixTime, 0);
    // The second argument is in nanoseconds and may exceed one second: 2500000000 adds 2 whole
    // seconds and drops the half, while 999999999 adds none.
    ft.fromUnixTime32(100, 2500000000u);
    EXPECT_EQ(ft.m_unixTime, 102);
    ft.fromUnixTime32(100, 999999999u);
    EXPECT_EQ(ft.m_unixTime, 100);

    // FILETIMEs Windows itself rejects (2^63 and above) and far times are clamped, never
    // wrapped.
    WinTime::fromU64(0xFFFFFFFFFFFFFFFFULL, f);
    ft.fromFILETIME(f);
    EXPECT_GT(ft.m_unixTime, 0);
    // This lies far before 1601, where an unsigned FILETIME starts, so the result stops at 0
    // instead of wrapping to a huge value.
    ft.m_unixTime = -99999999999999LL;
    ft.toFILETIME(f);
    EXPECT_EQ(WinTime::toU64(f), 0u);
    // The largest second count ends at the last second of 30827, the last year a Windows
    // SYSTEMTIME accepts.
    ft.m_unixTime = 0x7FFFFFFFFFFFFFFFLL;
    VelmoraSysTime st;
    ft.toSystemTime_gmt(st);
    EXPECT_EQ(fields(st), "30827-12-31 23:59:59 w5");
    // The most negative tick count: subtracting the epoch offset from it without a clamp would
    // overflow 64 bits and could come out positive. The sign is what matters here.
    ft.fromDateTimeTicks((long long)0x8000000000000000ULL);
    EXPECT_LT(ft.m_unixTime, 0);
}

TEST(CalendarTime, WindowsTimeCallsKeepTheirLimits)
{
    // SYSTEMTIME lists year, month, day of week, day, so the 0 in third place is the weekday and
    // 29 is the day. 2021 has no February 29, so the call fails.
    SYSTEMTIME st = {2021, 2, 0, 29, 0, 0, 0, 0};
    FILETIME ft;
    EXPECT_FALSE(WinTime::SystemTimeToFileTime(st, ft));
    // The day before the FILETIME epoch is refused, while the next day, 1601-01-01, converts to
    // exactly 0.
    st = {1600, 12, 0, 31, 0, 0, 0, 0};
    EXPECT_FALSE(WinTime::SystemTimeToFileTime(st, ft));
    st = {1601, 1, 0, 1, 0, 0, 0, 0};
    ASSERT_TRUE(WinTime::SystemTimeToFileTime(st, ft));
    EXPECT_EQ(WinTime::toU64(ft), 0u);
    // The weekday goes in as 0 and comes back as 6, a Saturday: the input value is ignored and the
    // output one is computed. Milliseconds survive the round trip.
    st = {2020, 2, 0, 29, 23, 59, 59, 999};
    ASSERT_TRUE(WinTime::SystemTimeToFileTime(st, ft));
    SYSTEMTIME back;
    ASSERT_TRUE(WinTime::FileTimeToSystemTime(ft, back));
    EXPECT_EQ(back.wDay, 29);
    EXPECT_EQ(back.wMilliseconds, 999);
    EXPECT_EQ(back.wDayOfWeek, 6);
    // With the top bit set this call fails, whereas VelmoraFileTime::fromFILETIME clamps such a
    // value.
    WinTime::fromU64(0x8000000000000000ULL, ft);
    EXPECT_FALSE(WinTime::FileTimeToSystemTime(ft, back));

    FILETIME a, b;
    // The values differ in opposite ways in their halves: 5 has low 5 and high 0, 2^32 has low 0
    // and high 1. Comparing the low halves first would give the wrong order.
    WinTime::fromU64(5, a);
    WinTime::fromU64(0x100000000ULL, b);
    EXPECT_EQ(WinTime::CompareFileTime(a, b), -1);
    EXPECT_EQ(WinTime::CompareFileTime(b, a), 1);
    EXPECT_EQ(WinTime::CompareFileTime(a, a), 0);
}

TEST(CalendarTime, CarriedFieldsAreNormalised)
{
    // Just the seconds are compared. setUtc stores the parts unchanged, so the carry has to happen
    // inside toUnixTime_gmt64, and the weekday stored for such a date plays no part.
    VelmoraSysTime t;
    setUtc(t, 2021, 13, 1, 0, 0, 0);  // month 13: January 2022
    VelmoraSysTime ref;
    setUtc(ref, 2022, 1, 1, 0, 0, 0);
    EXPECT_EQ(t.toUnixTime_gmt64(), ref.toUnixTime_gmt64());
    // Two carries in opposite directions: day 0 of March 2021 is February 28, and hour 24 of that
    // day is midnight of March 1.
    setUtc(t, 2021, 3, 0, 24, 0, 0);  // day 0 of March at hour 24: March 1
    setUtc(ref, 2021, 3, 1, 0, 0, 0);
    EXPECT_EQ(t.toUnixTime_gmt64(), ref.toUnixTime_gmt64());
}

TEST(CalendarTime, CalendarRoutines)
{
    EXPECT_EQ(_vmDateParser::DayOfWeek(2024, 1, 1), 1);
    EXPECT_FALSE(_vmDateParser::IsLeapYear(1900));
    EXPECT_TRUE(_vmDateParser::IsLeapYear(2000));
    EXPECT_TRUE(_vmDateParser::IsLeapYear(2024));
    EXPECT_FALSE(_vmDateParser::IsLeapYear(2023));
    // The count includes year 0, a leap year when the Gregorian rules are run backwards, so year 1
    // already gives 1.
    EXPECT_EQ(_vmDateParser::CountOfFeb29(1), 1);
    // Year 0, plus 500 multiples of 4 up to 2000, minus 20 centuries, plus 5 multiples of 400: 486
    // in all.
    EXPECT_EQ(_vmDateParser::CountOfFeb29(2001), 1 + 500 - 20 + 5);
    // Every day from year 1 to 9999 against the civil-date arithmetic (weekday of a day
    // number), which Python confirms below on a sample.
    long long day = WinTime::daysFromCivil(1, 1, 1);
    for (int y = 1; y <= 9999; y++) {
        for (int m = 1; m <= 12; m++) {
            int dim = (int)WinTime::daysInMonth(y, (unsigned)m);
            for (int d = 1; d <= dim; d++, day++) {
                int w = _vmDateParser::DayOfWeek(y, m, d);
                if (w != (int)WinTime::weekdayFromDays(day)) {
                    // Stops at the first mismatch, because one systematic error could otherwise
                    // report millions of dates.
                    ADD_FAILURE() << y << "-" << m << "-" << d;
                    return;
                }
            }
        }
    }
    if (!datetest::havePython()) {
        // The checks above have already run and still count, so just the comparison is noted as
        // left out and the test is not marked skipped as a whole.
        vmtest::leaveOut(vmtest::SkipKind::package, "the comparison with Python", "python3 is not installed");
        return;
    }
    std::ostringstream in;
    std::mt19937 rng(7);
    std::vector<int> ys, ms, ds;
    for (int i = 0; i < 400; i++) {
        int y = 1 + (int)(rng() % 9999), m = 1 + (int)(rng() % 12);
        // The day is drawn within the real length of the month, since Python's date() raises an
        // exception for an invalid date.
        int d = 1 + (int)(rng() % WinTime::daysInMonth(y, (unsigned)m));
        ys.push_back(y);
        ms.push_back(m);
        ds.push_back(d);
        in << y << " " << m << " " << d << "\n";
    }
    std::vector<std::string> py = datetest::python(
        "import sys, datetime, calendar\n"
        "for line in sys.stdin:\n"
        "    y, m, d = map(int, line.split())\n"
        "    print((datetime.date(y, m, d).weekday() + 1) % 7, int(calendar.isleap(y)))\n",
        in.str());
    ASSERT_EQ(py.size(), ys.size());
    for (size_t i = 0; i < ys.size(); i++) {
        std::ostringstream mine;
        mine << _vmDateParser::DayOfWeek(ys[i], ms[i], ds[i]) << " " << (int)_vmDateParser::IsLeapYear(ys[i]);
        EXPECT_EQ(mine.str(), py[i]) << ys[i] << "-" << ms[i] << "-" << ds[i];
    }
}

TEST(CalendarTime, TmFormulaAndMktimeWrappers)
{
    // The formula works from tm_yday: month and day of month stay 0 here, yet the result is
    // January 5. Year 121 is 2021, and 4 days plus 10:20:30 are added to 1609459200.
    struct tm t = {};
    t.tm_year = 121;
    t.tm_yday = 4;
    t.tm_hour = 10;
    t.tm_min = 20;
    t.tm_sec = 30;
    EXPECT_EQ(tm_to_unixTime64(&t), 1609842030LL);  // 2021-01-05 10:20:30 UTC
    // 1969 lies before the epoch and is refused with -1, the same answer as for a null pointer.
    t.tm_year = 69;
    EXPECT_EQ(tm_to_unixTime64(&t), -1);
    EXPECT_EQ(tm_to_unixTime64(nullptr), -1);
    // There is nothing to assert for the two null cases; passing means that the calls return
    // without touching the missing argument.
    vm_localtime_r(nullptr, &t);  // nothing happens
    long long x = 0;
    vm_localtime_r(&x, nullptr);
    EXPECT_EQ(vm_mktime64(nullptr), -1);
}

// Local time under each zone: breakdowns, offsets and DST flags against Python's zoneinfo.
TEST(CalendarTime, LocalTimeAgreesWithZoneinfo)
{
    if (!datetest::havePython())
        VM_SKIP(package) << "python3 missing";
    std::vector<long long> inst;
    for (long long s : sampleInstants())
        if (s >= -2208988800LL && s <= 7258118400LL)  // 1900..2200: both sides use tz rules
            inst.push_back(s);
    // Zones missing on this machine are passed over, so the coverage depends on the installed zone
    // data.
    for (const std::string &zone : datetest::zones()) {
        if (!datetest::haveZone(zone))
            continue;
        SCOPED_TRACE(zone);
        std::ostringstream in;
        for (long long s : inst)
            in << s << "\n";
        // l.dst() is a timedelta that counts as false when zero, so Lord Howe's half-hour shift
        // also gives 1. The offset is printed in seconds, ready to be added to the instant.
        std::vector<std::string> py = datetest::python(
            "import sys, datetime, zoneinfo\n"
            "z = zoneinfo.ZoneInfo('" + zone + "')\n"
            "for line in sys.stdin:\n"
            "    s = int(line)\n"
            "    d = datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc) + datetime.timedelta(seconds=s)\n"
            "    l = d.astimezone(z)\n"
            "    n = l.replace(tzinfo=None)\n"
            "    amb = n.replace(tzinfo=z, fold=0).utcoffset() != n.replace(tzinfo=z, fold=1).utcoffset()\n"
            "    off = int(l.utcoffset().total_seconds())\n"
            "    print('%04d-%02d-%02d %02d:%02d:%02d w%d %d %d %d' % (l.year, l.month, l.day, l.hour, l.minute,"
            " l.second, (l.weekday() + 1) % 7, off, 1 if l.dst() else 0, 1 if amb else 0))\n",
            in.str());
        ASSERT_EQ(py.size(), inst.size());
        // Python gets the zone by name inside the script, whereas the code under test works from
        // the process's own zone, which has to be set before the conversions below.
        ScopedTz tz(zone);
        for (size_t i = 0; i < inst.size(); i++) {
            std::istringstream ps(py[i]);
            std::string date, time, wd;
            long off;
            int dst, amb;
            ps >> date >> time >> wd >> off >> dst >> amb;
            VelmoraSysTime t;
            // The breakdown starts as UTC, so the shift to local time is done by toLocalSysTime
            // alone.
            ASSERT_TRUE(t.fromUnixTime64(false, inst[i]));
            t.toLocalSysTime();
            EXPECT_TRUE(t.m_isLocal);
            EXPECT_EQ(fields(t), date + " " + time + " " + wd) << inst[i];
            EXPECT_EQ(gmtUnixToLocalUnix(inst[i]), inst[i] + off) << inst[i];
            VelmoraFileTime ft;
            ft.m_unixTime = inst[i];
            ft.toLocalFileTime_careful();
            // The conversion moves the count itself: afterwards m_unixTime holds wall-clock
            // seconds and no longer the original instant.
            EXPECT_EQ(ft.m_unixTime, inst[i] + off);
            // In the repeated hour the wall-clock time names two instants: the DST flag
            // recorded by the breakdown picks the right one.
            (void)amb;
            // For New York, 1636261200 must give -14400 with DST 1 and 1636264800 must give -18000
            // with DST 0, although their fields are identical.
            EXPECT_EQ(t.getGmtOffsetInSeconds(), off) << inst[i];
            EXPECT_EQ(t.getIsDst(), dst) << inst[i];
            EXPECT_EQ(t.toUnixTime_gmt64(), inst[i]) << inst[i];
            // A UTC breakdown must report the local zone's offset at its instant too, so u is left
            // unconverted. It then serves as the reference for t after the way back.
            VelmoraSysTime u;
            u.fromUnixTime64(false, inst[i]);
            EXPECT_EQ(u.getGmtOffsetInSeconds(), off) << inst[i];
            t.toGmtSysTime();
            EXPECT_FALSE(t.m_isLocal);
            EXPECT_EQ(fields(t), fields(u));
        }
    }
}

TEST(CalendarTime, CurrentTimeAndDstDiff)
{
    for (const std::string &zone : datetest::zones()) {
        if (!datetest::haveZone(zone))
            continue;
        ScopedTz tz(zone);
        VelmoraSysTime g, l;
        g.getCurrentGmt();
        l.getCurrentLocal();
        EXPECT_FALSE(g.m_isLocal);
        EXPECT_TRUE(l.m_isLocal);
        // The clock is read after the objects were filled, so a second may have passed in between;
        // the tolerance of 2 covers that.
        long long now = (long long)time(nullptr);
        EXPECT_LE(std::llabs(g.toUnixTime_gmt64() - now), 2);
        EXPECT_LE(std::llabs(l.toUnixTime_gmt64() - now), 2);
        EXPECT_EQ(l.getDstDiff(), 0);
        VelmoraFileTime fg, fl;
        fg.getCurrentGmt();
        fl.getCurrentLocal();
        EXPECT_LE(std::llabs(fg.m_unixTime - now), 2);
        // The file time made by getCurrentLocal holds shifted seconds, so the zone offset must be
        // taken off. The VelmoraSysTime checks above need no such step, because toUnixTime_gmt64
        // converts a local breakdown back.
        EXPECT_LE(std::llabs(fl.m_unixTime - fg.m_unixTime - vm_gmtOffsetAt(now)), 2);
    }
    {
        // New York in summer against a date in winter: an hour apart.
        ScopedTz tz("America/New_York");
        VelmoraSysTime jan, jul;
        setUtc(jan, 2021, 1, 15, 12, 0, 0);
        setUtc(jul, 2021, 7, 15, 12, 0, 0);
        EXPECT_EQ(jul.getGmtOffsetInSeconds() - jan.getGmtOffsetInSeconds(), 3600);
        // The same two dates are reused under a new zone, so the offset must be worked out at the
        // call and not remembered. Seasons are reversed in the south, hence the swapped operands:
        // 39600 - 37800 = 1800.
        ScopedTz lh("Australia/Lord_Howe");
        EXPECT_EQ(jan.getGmtOffsetInSeconds() - jul.getGmtOffsetInSeconds(), 1800);
    }
}

TEST(CalendarTime, TmStructRoundTrip)
{
    // Kolkata is 5:30 ahead of UTC, so an offset rounded to whole hours would show up as an error.
    ScopedTz tz("Asia/Kolkata");
    VelmoraSysTime t;
    t.clear();
    t.m_year = 2021;
    t.m_month = 1;
    t.m_day = 5;
    t.m_hour = 10;
    t.m_isLocal = true;
    struct tm m;
    // The weekday was not set in t, so tm_wday 2 and tm_yday 4 must be computed by the call.
    EXPECT_EQ(t.toTmStruct(m), 1609821000LL);  // 04:30 UTC
    EXPECT_EQ(m.tm_wday, 2);
    EXPECT_EQ(m.tm_yday, 4);
    VelmoraSysTime back;
    back.fromTmStruct(true, m);
    EXPECT_EQ(fields(back), "2021-01-05 10:00:00 w2");
    EXPECT_TRUE(back.m_isLocal);
}

TEST(CalendarTime, ThirtyTwoBitWindow)
{
    VelmoraSysTime t;
    t.fromUnixTime(false, 50);
    // Going below zero stops at the epoch: 50 - 100 gives 0, not a wrapped value. Going past the
    // top does wrap, as the case at 4294967295 shows.
    t.addSeconds(-100);
    EXPECT_EQ(fields(t), "1970-01-01 00:00:00 w4");
    t.fromUnixTime(false, 50);
    t.addSeconds(-50);
    EXPECT_EQ(t.toUnixTime_gmt(), 0u);
    t.fromUnixTime(false, 4294967295u);
    EXPECT_EQ(fields(t), "2106-02-07 06:28:15 w0");
    t.addSeconds(1);
    EXPECT_EQ(t.toUnixTime_gmt(), 0u);  // wraps modulo 2^32
    t.fromUnixTime(true, 1000);
    t.addSeconds(0);
    EXPECT_TRUE(t.m_isLocal);  // n = 0 changes nothing

    VelmoraFileTime a, b;
    a.m_unixTime = 10;
    // The two times differ by exactly 2^32 seconds. The nearest-second comparison sees equal low
    // 32 bits and returns 0, while the exact one uses the full values.
    b.m_unixTime = 4294967296LL + 10;
    EXPECT_EQ(VelmoraFileTime::compareFileTimeNearestSec(a, b), 0);
    EXPECT_EQ(VelmoraFileTime::compareFileTimeExact(a, b), -1);
    b.m_unixTime = 11;
    EXPECT_EQ(VelmoraFileTime::compareFileTimeNearestSec(a, b), -1);
    EXPECT_EQ(VelmoraFileTime::compareFileTimeNearestSec(b, a), 1);
    EXPECT_EQ(VelmoraFileTime::compareFileTimeExact(b, a), 1);
}

TEST(CalendarTime, PrecisionFactsTravel)
{
    VelmoraSysTime t;
    setUtc(t, 2021, 1, 5, 10, 0, 0);
    // Both flags are set against their defaults, so a conversion that fails to carry them over is
    // noticed.
    t.m_hasSeconds = false;
    t.m_fromUnknownTimezone = true;
    VelmoraFileTime ft;
    t.toFileTime_gmt(ft);
    EXPECT_FALSE(ft.m_hasSeconds);
    EXPECT_TRUE(ft.m_fromUnknownTimezone);
    VelmoraSysTime back;
    ft.toSystemTime_gmt(back);
    EXPECT_FALSE(back.m_hasSeconds);
    EXPECT_TRUE(back.m_fromUnknownTimezone);
    ft.toSystemTime_local(back);
    EXPECT_TRUE(back.m_isLocal);
    // No zone is set for this test. With the unknown-timezone flag on, the time is marked local
    // but its hour is not shifted.
    EXPECT_EQ(back.m_hour, 10);
    back.copyFrom(t);
    EXPECT_EQ(fields(back), fields(t));
    EXPECT_FALSE(back.m_hasSeconds);
    // Reading the clock gives a time with seconds, so the flag cleared by the earlier conversion
    // must be set again.
    ft.getCurrentGmt();
    EXPECT_TRUE(ft.m_hasSeconds);
}

TEST(CalendarTime, LogsTheTime)
{
    RecordingLog log;
    VelmoraSysTime t;
    setUtc(t, 2021, 1, 5, 9, 5, 7);
    t.logSysTime("when", log);
    // Month, day and hour are written without padding, minutes and seconds with two digits. The
    // tag follows m_isLocal, and the time zone line appears when its flag is set.
    EXPECT_EQ(log.text, "C=when\ngmtDateTime=1/5/2021 9:05:07\nL=\n");
    log.text.clear();
    t.m_isLocal = true;
    t.m_fromUnknownTimezone = true;
    t.logSysTime("when", log);
    EXPECT_EQ(log.text, "C=when\nlocalDateTime=1/5/2021 9:05:07\nfromUnknownTimezone=1\nL=\n");
    log.text.clear();
    VelmoraFileTime ft;
    ft.m_unixTime = 1609842030LL;
    ft.logFileTimeAsGmt("ft", log);
    EXPECT_EQ(log.text, "C=ft\ngmtDateTime=1/5/2021 10:20:30\nL=\n");
}

TEST(CalendarTime, X509Digits)
{
    struct Case {
        const char *text;
        // True means a four-digit year. With two digits the century turns at 50: 49 is read as
        // 2049 and 50 as 1950.
        bool four;
        bool ok;
        const char *expect;
    } cases[] = {
        {"210105102030Z", false, true, "2021-01-05 10:20:30 w2"},
        {"490105102030Z", false, true, "2049-01-05 10:20:30 w2"},
        {"500105102030Z", false, true, "1950-01-05 10:20:30 w4"},
        {"20210105102030Z", true, true, "2021-01-05 10:20:30 w2"},
        {"99991231235959Z", true, true, "9999-12-31 23:59:59 w5"},
        {"2101051020", false, false, nullptr},          // too short
        {"21010510203", false, false, nullptr},
        {"21a105102030Z", false, false, nullptr},       // not a digit
        {"211305102030Z", false, false, nullptr},       // month 13
        {"210230102030Z", false, false, nullptr},       // February 30
        {"210105242030Z", false, false, nullptr},       // hour 24
        {"210105106030Z", false, false, nullptr},       // minute 60
        {"210105102060Z", false, false, nullptr},       // second 60
        {"-10105102030Z", false, false, nullptr},
        {"", false, false, nullptr},
        {nullptr, false, false, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        RecordingLog log;
        VelmoraSysTime t;
        // Known values and a set local flag are stored first, so success has to overwrite them and
        // failure has to leave the fields intact.
        setUtc(t, 2000, 6, 6, 6, 6, 6);
        t.m_isLocal = true;
        bool ok = t.fromX509(c.text, c.four, log);
        EXPECT_EQ(ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(fields(t), c.expect);
            EXPECT_FALSE(t.m_isLocal);
            EXPECT_TRUE(log.text.empty());
        } else {
            // A refused text must not leave a half-filled time: February 30 is found out after
            // year, month and day were read, so checking has to come before storing.
            EXPECT_EQ(fields(t), "2000-06-06 06:06:06 w2");  // unchanged
            EXPECT_NE(log.text.find("E="), std::string::npos);
        }
        // fromAsnUtcDateTime has no year-width argument and reads the two-digit form, so the
        // four-digit cases are left out.
        if (!c.four) {
            VelmoraSysTime u;
            EXPECT_EQ(u.fromAsnUtcDateTime(c.text, log), c.ok);
            if (c.ok) {
                EXPECT_EQ(fields(u), c.expect);
            }
        }
    }
}
