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

/**
 * A calendar date and time of day in eight unsigned 16-bit fields, laid out as the Windows
 * SYSTEMTIME.
 *
 * The handles fill one with a date they answer (VmCert::get_ValidFrom,
 * VmZipEntry::get_FileDateTime, VmFtp2::GetLastModifiedTime, ...) and read one given to them
 * (VmZipEntry::put_FileDateTime, VmFtp2::SetRemoteFileDateTime, VmSFtp::SetLastModifiedTime,
 * ...). An application declares it as velmora::SYSTEMTIME; the headers that take one include
 * its declaration.
 *
 * Time zone: the member says. Local time is the wall-clock time of the process's time zone (the
 * TZ environment variable, else the system's zone), with the daylight-saving offset in force
 * at that instant; UTC is Coordinated Universal Time.
 *
 * | members | the fields hold |
 * | --- | --- |
 * | VmCert::get_ValidFrom, VmCert::get_ValidTo | local time |
 * | VmHttpResponse::get_Date, VmHttpResponse::GetCookieExpires | local time |
 * | VmZipEntry::get_FileDateTime, VmZipEntry::put_FileDateTime | local time (a zip entry holds no zone) |
 * | VmMime::GetSignatureSigningTime | local time |
 * | VmFtp2::GetCreateTime, VmFtp2::GetLastModifiedTime (and ByName), VmFtp2::SetRemoteFileDateTime, VmFtp2::SetOldestDate | local time |
 * | VmSFtp::GetFileCreateTime, VmSFtp::GetFileLastAccess, VmSFtp::GetFileLastModified, VmSFtp::SetCreateTime, VmSFtp::SetLastAccessTime, VmSFtp::SetLastModifiedTime | local time, whatever VmSFtp::put_UtcMode says |
 * | VmSFtpFile::get_CreateTime, VmSFtpFile::get_LastAccessTime, VmSFtpFile::get_LastModifiedTime | local time |
 * | VmEmail::get_EmailDate | local time |
 * | VmEmail::put_EmailDate | UTC |
 * | VmEmail::get_LocalDate, VmEmail::put_LocalDate | local time |
 * | VmDateTime::GetAsSystemTime, VmDateTime::GetAsDateTime, VmDateTime::SetFromSystemTime | local time when the argument local is true, else UTC |
 *
 * A value given to a handle should name a real date and time, each field in the range given
 * with it below. The day of week and the milliseconds are answers more than inputs:
 * - wDayOfWeek: the getters fill it from the date. The setters do not read it, except
 *   VmEmail::put_EmailDate and VmEmail::put_LocalDate, which write it as the day name of the
 *   Date header field (a value above 6 gives "Sun"), and VmDateTime::SetFromSystemTime, whose
 *   object keeps it as given: GetAsSystemTime and the date texts (GetAsRfc822, ...) answer it
 *   back until a conversion to the other zone computes it again.
 * - wMilliseconds: the handles keep their times in whole seconds: their getters answer 0 and
 *   their setters drop it. VmDateTime alone keeps the milliseconds of the value it holds
 *   (SetFromSystemTime, SetFromCurrentSystemTime); GetAsSystemTime answers them in the zone the
 *   value is held in, and 0 after converting it to the other.
 *
 * FILETIME is the other time value the handles exchange (a count of 100-nanosecond intervals).
 */
struct SYSTEMTIME {
    uint16_t wYear;          ///< The year in full (2024).
    uint16_t wMonth;         ///< The month: 1 (January) to 12 (December).
    uint16_t wDayOfWeek;     ///< The day of the week: 0 (Sunday) to 6 (Saturday); see the description.
    uint16_t wDay;           ///< The day of the month: 1 to 28, 29, 30 or 31 as the month has.
    uint16_t wHour;          ///< The hour: 0 to 23.
    uint16_t wMinute;        ///< The minute: 0 to 59.
    uint16_t wSecond;        ///< The second: 0 to 59.
    uint16_t wMilliseconds;  ///< The millisecond: 0 to 999; 0 in what the handles answer (see the description).
};

/**
 * A point in time as a number of 100-nanosecond intervals since 1601-01-01 00:00:00, in two
 * unsigned 32-bit words, laid out as the Windows FILETIME.
 *
 * The number is ((uint64_t)dwHighDateTime << 32) | dwLowDateTime, counted from 1601-01-01
 * 00:00:00 UTC (or local time, for the local file times below): 1970-01-01 00:00:00 is
 * 116444736000000000; one second is 10000000.
 *
 * | members | the number counts |
 * | --- | --- |
 * | VmFtp2::GetCreateFTime, VmFtp2::GetLastModifiedFTime | UTC |
 * | VmDateTime::GetAsFileTime, VmDateTime::SetFromFileTime | UTC when the argument local is false; with true, local time counted the same way (a "local file time": the local wall-clock date and time of the instant, as if it were UTC) |
 *
 * The handles keep whole seconds: a FILETIME they answer is a multiple of 10000000, and the
 * fraction of a second of one they read is dropped. They answer 0 for an instant before
 * 1601 and at most 30827-12-31 23:59:59 for a later one; a number of 2^63 or more is read as
 * that latest time. SYSTEMTIME holds the same kind of value broken down into calendar fields.
 */
struct FILETIME {
    uint32_t dwLowDateTime;   ///< The low 32 bits of the number.
    uint32_t dwHighDateTime;  ///< The high 32 bits of the number.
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
