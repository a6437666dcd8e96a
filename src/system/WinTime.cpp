// Windows time types and calls on the POSIX clock; see WinTime.h.
#include "system/WinTime.h"

#include <time.h>

namespace velmora {

namespace {

// FILETIME of 1970-01-01 00:00:00 UTC.
const long long kFileTimeOfEpoch = 116444736000000000LL;
// FILETIME counts 100-nanosecond ticks, so one second is ten million of them and one millisecond
// is 10000.
const long long kTicksPerSecond = 10000000LL;

// Division rounded toward minus infinity. C++ truncates toward zero, so the quotient drops by one
// when there is a remainder and the signs differ: -1 / 86400 gives 0, corrected to -1, which puts
// an instant just before 1970 on the previous day.
long long floorDiv(long long a, long long b)
{
    long long q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        q--;
    return q;
}

// With a positive b the result is in 0 to b - 1 even for a negative a: floorMod(-1, 12) is 11,
// where % would give -1.
long long floorMod(long long a, long long b)
{
    return a - floorDiv(a, b) * b;
}

void fillFromTimespec(const struct timespec &ts, const struct tm &t, SYSTEMTIME &st)
{
    st.wYear = (uint16_t)(t.tm_year + 1900);
    st.wMonth = (uint16_t)(t.tm_mon + 1);
    st.wDayOfWeek = (uint16_t)t.tm_wday;
    st.wDay = (uint16_t)t.tm_mday;
    st.wHour = (uint16_t)t.tm_hour;
    st.wMinute = (uint16_t)t.tm_min;
    // tm_sec can be 60 in a leap second, a value SystemTimeToFileTime refuses, so it is held at
    // 59.
    st.wSecond = (uint16_t)(t.tm_sec > 59 ? 59 : t.tm_sec);
    st.wMilliseconds = (uint16_t)(ts.tv_nsec / 1000000L);
}

} // namespace

bool WinTime::isLeapYear(long long year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned WinTime::daysInMonth(long long year, unsigned month)
{
    static const unsigned char kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    if (month == 2 && isLeapYear(year))
        return 29;
    return kDays[month - 1];
}

long long WinTime::daysFromCivil(long long year, long long month, long long day)
{
    // Carry the month into the year first so that any month number is accepted.
    long long m0 = month - 1;
    // Month 13 gives m0 = 12: one year is added and m becomes 1. Month 0 gives m0 = -1: one year
    // is taken off and m becomes 12.
    year += floorDiv(m0, 12);
    unsigned m = (unsigned)(floorMod(m0, 12) + 1);
    // Years are counted from March here, so that the leap day is the last day of its year; January
    // and February belong to the year before.
    year -= m <= 2;
    long long era = floorDiv(year, 400);
    long long yoe = year - era * 400;                                   // [0, 399]
    // Days before the month in a year that starts in March: March gives 0, April (153 + 2) / 5 =
    // 31, May (306 + 2) / 5 = 61.
    long long doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5;              // [0, 365], without day
    long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;               // [0, 146096]
    // 146097 is the days in 400 years, 719468 the days from 0000-03-01 to 1970-01-01.
    return era * 146097 + doe - 719468 + (day - 1);
}

void WinTime::civilFromDays(long long days, long long &year, unsigned &month, unsigned &day)
{
    days += 719468;
    long long era = floorDiv(days, 146097);
    long long doe = days - era * 146097;                                       // [0, 146096]
    // The corrections take out the leap days, so that the last day of a leap year is not counted
    // into the next one.
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;      // [0, 399]
    long long y = yoe + era * 400;
    long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);                   // [0, 365]
    long long mp = (5 * doy + 2) / 153;                                        // [0, 11]
    day = (unsigned)(doy - (153 * mp + 2) / 5 + 1);
    month = (unsigned)(mp < 10 ? mp + 3 : mp - 9);
    year = y + (month <= 2);
}

unsigned WinTime::weekdayFromDays(long long days)
{
    // Day 0 is a Thursday (4). The floor form keeps earlier days in range: day -5 gives 6, a
    // Saturday.
    return (unsigned)floorMod(days + 4, 7);
}

long long WinTime::fieldsToUnix(long long year, long long month, long long day, long long hour,
                                long long minute, long long second)
{
    return daysFromCivil(year, month, 1) * 86400 + (day - 1) * 86400 + hour * 3600 + minute * 60 +
           second;
}

bool WinTime::unixToFields(long long secs, SYSTEMTIME &st)
{
    long long days = floorDiv(secs, 86400);
    // Never negative, as days was rounded down: secs = -1 gives day -1 and rem 86399, which is
    // 23:59:59.
    long long rem = secs - days * 86400;
    long long y;
    unsigned m, d;
    civilFromDays(days, y, m, d);
    if (y < 0 || y > 65535)
        return false;
    st.wYear = (uint16_t)y;
    st.wMonth = (uint16_t)m;
    st.wDay = (uint16_t)d;
    st.wDayOfWeek = (uint16_t)weekdayFromDays(days);
    st.wHour = (uint16_t)(rem / 3600);
    st.wMinute = (uint16_t)((rem / 60) % 60);
    st.wSecond = (uint16_t)(rem % 60);
    st.wMilliseconds = 0;
    return true;
}

void WinTime::GetSystemTime(SYSTEMTIME &st)
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm t = {};
    time_t secs = ts.tv_sec;
    gmtime_r(&secs, &t);
    fillFromTimespec(ts, t, st);
}

void WinTime::GetLocalTime(SYSTEMTIME &st)
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm t = {};
    time_t secs = ts.tv_sec;
    localtime_r(&secs, &t);
    fillFromTimespec(ts, t, st);
}

bool WinTime::SystemTimeToFileTime(const SYSTEMTIME &st, FILETIME &ft)
{
    if (st.wYear < 1601 || st.wYear > 30827 || st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 ||
        st.wDay > daysInMonth(st.wYear, st.wMonth) || st.wHour > 23 || st.wMinute > 59 ||
        st.wSecond > 59 || st.wMilliseconds > 999)
        return false;
    long long secs = fieldsToUnix(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond);
    // The year limit of 1601 keeps v from being negative, so the unsigned conversion is exact.
    long long v = secs * kTicksPerSecond + kFileTimeOfEpoch + (long long)st.wMilliseconds * 10000;
    fromU64((uint64_t)v, ft);
    return true;
}

bool WinTime::FileTimeToSystemTime(const FILETIME &ft, SYSTEMTIME &st)
{
    uint64_t v = toU64(ft);
    if (v >= 0x8000000000000000ULL)
        return false;
    long long rel = (long long)v - kFileTimeOfEpoch;
    long long secs = floorDiv(rel, kTicksPerSecond);
    long long sub = rel - secs * kTicksPerSecond;
    // Filled first and copied at the end, so that st stays as it was on failure.
    SYSTEMTIME tmp;
    if (!unixToFields(secs, tmp))
        return false;
    tmp.wMilliseconds = (uint16_t)(sub / 10000);
    st = tmp;
    return true;
}

int WinTime::CompareFileTime(const FILETIME &a, const FILETIME &b)
{
    uint64_t x = toU64(a), y = toU64(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

} // namespace velmora
