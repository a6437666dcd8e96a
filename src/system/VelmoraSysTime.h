// Calendar time: VelmoraSysTime, a broken-down date and time (the fields of a Windows
// SYSTEMTIME plus a local-or-UTC mark and three facts about its precision), and the wrappers
// over the C run time that give local time.
//
// Local time always comes from the C run time's zone data (tzset, localtime_r, mktime): the
// offset of a local time is the zone's real offset at that instant (tm_gmtoff), whatever the
// size of its daylight-saving shift (Lord Howe Island shifts by 30 minutes). The zone data is
// initialised by the first call that needs it (vm_tzset); a process that changes TZ calls
// tzset() itself.
//
// Conversions to seconds (toFileTime_gmt, toUnixTime_gmt64) use signed 64-bit seconds since
// 1970-01-01 00:00:00 UTC. Fields out of range are carried as timegm/mktime carry them (month
// 13 is January of the following year, hour 24 the next midnight); the milliseconds are never
// part of the seconds. The unsigned 32-bit operations (toUnixTime_gmt, fromUnixTime,
// addSeconds) cover 1970-01-01 to 2106-02-07 06:28:15 UTC.
//
// Not locked: the holder serialises access. Copy with copyFrom.
#pragma once

#include <cstdint>
#include <time.h>

#include "foundation/VelmoraObject.h"
#include "system/WinTime.h"

namespace velmora {

class LogBase;
class StringBuffer;
class XString;
class VelmoraFileTime;

// ---- The C run time's local time ----

// Runs tzset() the first time only.
void vm_tzset();
// localtime_r of *t into out; nothing when a pointer is null or the run time cannot break the
// value down (out then keeps what it held).
void vm_localtime_r(const long long *t, struct tm *out);
// mktime of the fields read as local time (normalises the tm, fills tm_wday, tm_yday,
// tm_isdst and tm_gmtoff); -1 when the run time rejects them.
long long vm_mktime64(struct tm *t);
long long vm_mktime(struct tm *t);
// The POSIX seconds-since-the-epoch formula on UTC fields (tm_year, tm_yday, tm_hour, tm_min,
// tm_sec); -1 when tm_year is below 70 or t is null.
long long tm_to_unixTime64(const struct tm *t);
// Local wall-clock seconds of the UTC instant t: t plus the zone's offset at t (tm_gmtoff).
long long gmtUnixToLocalUnix(long long t);
// The zone's offset from UTC in seconds at the UTC instant t (east positive).
long vm_gmtOffsetAt(long long t);

class VelmoraSysTime : public VelmoraObject {
public:
    VelmoraSysTime();
    ~VelmoraSysTime() override {}

    // All eight fields 0, UTC, time and seconds known, zone known, DST unknown.
    void clear();
    void copyFrom(const VelmoraSysTime &other);

    void toSYSTEMTIME(SYSTEMTIME &st) const;
    // The eight fields; the local mark as given, DST unknown.
    void fromSYSTEMTIME(const SYSTEMTIME &st, bool isLocal);

    // Now, as UTC / as local wall-clock time (milliseconds included); marks as after clear
    // (except the local mark).
    void getCurrentGmt();
    void getCurrentLocal();

    // Seconds since the epoch (UTC) into ft, with the three precision facts. A local value is
    // read through mktime (-1 when the run time rejects it).
    void toFileTime_gmt(VelmoraFileTime &ft) const;
    long long toUnixTime_gmt64() const;
    // The low 32 bits of toUnixTime_gmt64.
    unsigned toUnixTime_gmt() const;
    // The fields of secs read as UTC seconds, then marked local when isLocal (the number is
    // then taken to be local wall-clock seconds). Precision facts as of a fresh file time.
    void fromUnixTime(bool isLocal, unsigned secs);
    // The same for the full signed 64-bit range (years 0 to 65535; outside, unchanged, false).
    bool fromUnixTime64(bool isLocal, long long secs);

    // In-place conversions keeping the instant; nothing when already in that form. The local
    // breakdown records its DST flag, so that a time in the repeated hour at the end of
    // daylight saving time converts back to the same instant.
    void toGmtSysTime();
    void toLocalSysTime();

    // The daylight-saving flag at this instant: of the fields read as local time (cached), or
    // for a UTC value of its local breakdown. 0 or 1.
    int getIsDst();
    // Local time minus UTC in seconds at this instant (negative west of Greenwich).
    int getGmtOffsetInSeconds();
    // Offset of the current local time minus the offset of this value.
    int getDstDiff();

    // Fields into tm (tm_isdst -1) normalised by mktime as local time; returns its seconds.
    long long toTmStruct(struct tm &t) const;
    void fromTmStruct(bool isLocal, const struct tm &t);

    // Adds n seconds in UTC within the unsigned 32-bit window (a negative n reaching before
    // the epoch gives the epoch). The value is UTC afterwards. Always true.
    bool addSeconds(int n);

    // Context tag with "localDateTime" or "gmtDateTime" = m/d/y h:mm:ss, and
    // "fromUnknownTimezone" = 1 when that fact is set.
    void logSysTime(const char *tag, LogBase &log) const;

    // X.509 digits without separators: YYMMDDhhmmss (years below 50 are 20xx) or, with
    // fourDigitYear, YYYYMMDDhhmmss; anything after them (such as "Z") is not read. False,
    // with the reason logged and the value unchanged, for a missing or non-digit character
    // or a field out of range. The result is UTC, DST unknown, day of week computed.
    bool fromX509(const char *s, bool fourDigitYear, LogBase &log);
    // YYMMDDhhmmss as fromX509 with a two-digit year.
    bool fromAsnUtcDateTime(const char *s, LogBase &log);

    // ---- MS-DOS words, OLE dates and calendar arithmetic (VelmoraSysTimeCalendar.cpp) ----
    // date: day (bits 0-4), month (5-8), year - 1980 (9-15); time: seconds / 2 rounded up
    // (0-4), minute (5-10), hour (11-15). With toLocal a UTC value is converted in place to
    // local time first; the year is clamped in place to 1980..2107; a time at second 59 is
    // written as the next second (carried through the calendar). The log is not used.
    void toDosDateTime(bool toLocal, unsigned short &date, unsigned short &time, LogBase *log);
    // Reads the words as local time from an unknown zone. A day of 0 or a month outside 1-12
    // gives the current UTC time instead. Out-of-range seconds, minutes and hours become 0.
    void fromDosDateTime(unsigned short date, unsigned short time, LogBase *log);
    // Days of the value's month (leap-aware); a month of 0 is first set to 1, above 12 to 12.
    int numDaysThisMonth();
    // One second later, carried through minute, hour, day, month and year.
    void addOneSecond();
    // n calendar days on the local calendar, keeping the local wall-clock time. The result is
    // local. Always true.
    bool addDays(int n);
    // Whole days from this value to now; -9999 outside the OLE date range. Converts this
    // value in place to local time.
    int getNumDaysOld();
    // OLE Automation date after converting in place to local (local true) or UTC; 2.0 for
    // invalid fields; the last OLE date (9999-12-31 23:59:59) for a year past 9999.
    double toOleDate(bool local);
    // Fields of an OLE date (milliseconds 0), marked as given. False, value unchanged, outside
    // the OLE date range.
    bool fromOleDate(bool isLocal, double d);
    // This value is later than other (both are converted in place to UTC).
    bool isAfter(VelmoraSysTime &other);

    // ---- Text forms (the date-text routines of _vmDateParser) ----
    // Converts in place to local time (when UTC) and sets offsetMinutes to the offset in
    // whole minutes, as date texts carry it. Where the zone's offset has seconds (the local
    // mean time of early years: +00:53:28 in Berlin), the fields become UTC plus those
    // minutes, so that the fields and the written offset name this same instant.
    void toLocalTextFields(int &offsetMinutes);
    // Appends YYYYMMDDThhmmssZ of the UTC time (a local value is converted on a copy).
    void getIso8601Timestamp(StringBuffer &out) const;
    // Converts in place to UTC and appends YYMMDDhhmmssZ.
    void getAsnUtcDateTime(StringBuffer &out);
    // Replaces out by the RFC 822 date; the XString form appends it.
    void getRfc822String(StringBuffer &out);
    void getRfc822StringX(XString &out);
    bool setFromRfc822String(const char *s, LogBase &log);
    // Reads any of the library's date texts (see _vmDateParser); false when none reads.
    bool loadAnyFormat(bool isLocal, StringBuffer &s);

    uint16_t m_year;
    uint16_t m_month;
    uint16_t m_dayOfWeek;
    uint16_t m_day;
    uint16_t m_hour;
    uint16_t m_minute;
    uint16_t m_second;
    uint16_t m_milliseconds;
    bool m_isLocal;
    bool m_hasTime;
    bool m_hasSeconds;
    bool m_fromUnknownTimezone;
    int m_isDst;

private:
    // The fields as a tm read as local time (tm_isdst -1).
    void fieldsToTm(struct tm &t) const;
    // Seconds of the fields read as local time; in the repeated hour at the end of daylight
    // saving time a known DST flag chooses between the two instants.
    long long localSeconds() const;
    // Seconds of the fields read as UTC (carried arithmetic).
    long long fieldsAsUtcSeconds() const;
    void setFieldsFromTm(const struct tm &t);

    VelmoraSysTime(const VelmoraSysTime &) = delete;
    VelmoraSysTime &operator=(const VelmoraSysTime &) = delete;
};

} // namespace velmora
