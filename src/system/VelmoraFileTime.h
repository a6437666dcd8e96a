// VelmoraFileTime: a point in time as signed 64-bit whole seconds since 1970-01-01 00:00:00
// UTC, with three facts about its precision (time known, seconds known, zone unknown). File
// times of the file system, zip entries, listings, certificates, cookies and e-mail dates are
// held in it.
//
// No sub-second part: conversions into it drop fractions of a second (FILETIME and .NET ticks
// truncate toward zero), conversions out of it give 0 milliseconds.
//
// Conversions to FILETIME (100 ns units since 1601-01-01) clamp to what a FILETIME can hold:
// instants before 1601-01-01 give 0, instants after 30827-12-31 23:59:59 give that instant.
// Breakdowns (toSystemTime_gmt, toSYSTEMTIME) cover the same range, clamped the same way.
//
// A plain value: copy with copyFrom or by assignment.
#pragma once

#include "system/WinTime.h"

namespace velmora {

class LogBase;
class VelmoraSysTime;

class VelmoraFileTime {
public:
    static const long long kEpochOffsetSeconds = 11644473600LL;         // 1601 -> 1970
    static const long long kFileTimeOfEpoch = 116444736000000000LL;     // FILETIME of 1970
    static const long long kDotNetTicksOfEpoch = 621355968000000000LL;  // ticks of 1970
    static const long long kMinUnixTime = -11644473600LL;               // 1601-01-01
    static const long long kMaxUnixTime = 910670515199LL;               // 30827-12-31 23:59:59

    VelmoraFileTime() { clear(); }

    // 0 seconds, time and seconds known, zone known.
    void clear();
    void copyFrom(const VelmoraFileTime &other);

    // F = (seconds + 11644473600) * 10^7, clamped as the header says.
    void toFILETIME(FILETIME &ft) const;
    unsigned getLowDateTime() const;
    unsigned getHighDateTime() const;
    // seconds = (F - 116444736000000000) / 10^7, truncating toward zero.
    void fromFILETIME(const FILETIME &ft);
    void setFileTime(unsigned high, unsigned low);

    // .NET DateTime ticks (100 ns since 0001-01-01), for 0001-01-01 to 9999-12-31 23:59:59: a
    // time outside gives the nearer end.
    long long getDateTimeTicks() const;
    void fromDateTimeTicks(long long ticks);

    // secs plus whole seconds of nanos.
    void fromUnixTime32(unsigned secs, unsigned nanos);
    // The full 64-bit count.
    long long toUnixTime32() const { return m_unixTime; }

    void toSYSTEMTIME(SYSTEMTIME &st) const;
    // Cleared, set to the UTC breakdown (milliseconds 0), marked UTC, DST unknown, with this
    // value's precision facts.
    void toSystemTime_gmt(VelmoraSysTime &st) const;
    // The same breakdown marked local: the seconds are taken to be local wall-clock seconds.
    void toSystemTime_local(VelmoraSysTime &st) const;

    // The seconds become local wall-clock seconds (plus the zone's offset at that instant).
    void toLocalFileTime_careful();

    // Now in whole seconds (precision facts back to their defaults); the local form is then
    // shifted by toLocalFileTime_careful.
    void getCurrentGmt();
    void getCurrentLocal();

    // -1, 0 or 1 comparing the FILETIME values.
    static int compareFileTimeExact(const VelmoraFileTime &a, const VelmoraFileTime &b);
    // Compares the seconds modulo 2^32 as unsigned 32-bit numbers.
    static int compareFileTimeNearestSec(const VelmoraFileTime &a, const VelmoraFileTime &b);

    // toSystemTime_gmt, then logSysTime(tag).
    void logFileTimeAsGmt(const char *tag, LogBase &log) const;

    // Unix seconds of MS-DOS date and time words read as UTC; the current time when the day
    // is 0 or the month is not 1-12 (out-of-range time parts become 0).
    static long long dosDateTimeToUnixTime32(unsigned short date, unsigned short time);

    long long m_unixTime;
    bool m_hasTime;
    bool m_hasSeconds;
    bool m_fromUnknownTimezone;

private:
    // m_unixTime clamped to the FILETIME range.
    long long clamped() const;
};

} // namespace velmora
