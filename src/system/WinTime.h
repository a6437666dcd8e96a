// The Windows time types and the few Windows time calls the date code is written against,
// implemented here on the proleptic Gregorian calendar and the POSIX clock.
//
//   SYSTEMTIME  broken-down calendar time (year, month 1-12, day of week 0 = Sunday, day,
//               hour, minute, second, milliseconds), eight unsigned 16-bit fields.
//   FILETIME    100-nanosecond intervals since 1601-01-01 00:00:00 UTC, as two 32-bit words.
//
// WinTime::SystemTimeToFileTime and FileTimeToSystemTime keep the Windows limits: fields must
// name a real date and time (year 1601 to 30827, milliseconds below 1000), and a FILETIME must
// be below 2^63. Both return false and leave the output alone otherwise.
//
// The calendar helpers work on signed 64-bit day numbers counted from 1970-01-01 and are
// exact for every year that fits in 32 bits (Howard Hinnant's civil-date algorithms).
#pragma once

#include <cstdint>

namespace velmora {

struct SYSTEMTIME {
    uint16_t wYear;
    uint16_t wMonth;
    uint16_t wDayOfWeek;
    uint16_t wDay;
    uint16_t wHour;
    uint16_t wMinute;
    uint16_t wSecond;
    uint16_t wMilliseconds;
};

struct FILETIME {
    uint32_t dwLowDateTime;
    uint32_t dwHighDateTime;
};

class WinTime {
public:
    // Current UTC / local wall-clock time with milliseconds (local from localtime_r).
    static void GetSystemTime(SYSTEMTIME &st);
    static void GetLocalTime(SYSTEMTIME &st);
    // Fields to FILETIME (the day of week is ignored). False for fields outside the limits.
    static bool SystemTimeToFileTime(const SYSTEMTIME &st, FILETIME &ft);
    // FILETIME to fields, day of week computed. False for values of 2^63 and above.
    static bool FileTimeToSystemTime(const FILETIME &ft, SYSTEMTIME &st);
    // -1, 0 or 1 as a is earlier than, equal to or later than b.
    static int CompareFileTime(const FILETIME &a, const FILETIME &b);

    static uint64_t toU64(const FILETIME &ft)
    {
        return ((uint64_t)ft.dwHighDateTime << 32) | ft.dwLowDateTime;
    }
    static void fromU64(uint64_t v, FILETIME &ft)
    {
        ft.dwLowDateTime = (uint32_t)v;
        ft.dwHighDateTime = (uint32_t)(v >> 32);
    }

    // Days from 1970-01-01 to the date; month 1-12 and day 1-31 are expected (other values
    // are carried arithmetically: month 13 is January of the next year, day 0 the last day of
    // the month before).
    static long long daysFromCivil(long long year, long long month, long long day);
    // The date of a day number counted from 1970-01-01.
    static void civilFromDays(long long days, long long &year, unsigned &month, unsigned &day);
    // 0 = Sunday .. 6 = Saturday of a day number counted from 1970-01-01 (a Thursday).
    static unsigned weekdayFromDays(long long days);
    static bool isLeapYear(long long year);
    static unsigned daysInMonth(long long year, unsigned month);  // 0 for a month outside 1-12

    // Seconds since the epoch of UTC fields, carrying out-of-range months, days, hours,
    // minutes and seconds as timegm does (the milliseconds are not read).
    static long long fieldsToUnix(long long year, long long month, long long day, long long hour,
                                  long long minute, long long second);
    // UTC breakdown of Unix seconds (milliseconds 0). Years outside 0 to 65535 cannot be held
    // by the 16-bit fields: false, st unchanged.
    static bool unixToFields(long long secs, SYSTEMTIME &st);
};

} // namespace velmora
