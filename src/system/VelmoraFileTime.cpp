// File time as 64-bit Unix seconds; see VelmoraFileTime.h.
#include "system/VelmoraFileTime.h"

#include <time.h>

#include "system/DateParser.h"
#include "system/Psdk.h"
#include "system/VelmoraSysTime.h"

namespace velmora {

namespace {
const long long kTicksPerSecond = 10000000LL;
}

void VelmoraFileTime::clear()
{
    m_unixTime = 0;
    m_hasTime = true;
    m_hasSeconds = true;
    m_fromUnknownTimezone = false;
}

void VelmoraFileTime::copyFrom(const VelmoraFileTime &o)
{
    m_unixTime = o.m_unixTime;
    m_hasTime = o.m_hasTime;
    m_hasSeconds = o.m_hasSeconds;
    m_fromUnknownTimezone = o.m_fromUnknownTimezone;
}

long long VelmoraFileTime::clamped() const
{
    if (m_unixTime < kMinUnixTime)
        return kMinUnixTime;
    if (m_unixTime > kMaxUnixTime)
        return kMaxUnixTime;
    return m_unixTime;
}

void VelmoraFileTime::toFILETIME(FILETIME &ft) const
{
    uint64_t f = (uint64_t)(clamped() + kEpochOffsetSeconds) * (uint64_t)kTicksPerSecond;
    WinTime::fromU64(f, ft);
}

unsigned VelmoraFileTime::getLowDateTime() const
{
    FILETIME ft;
    toFILETIME(ft);
    return ft.dwLowDateTime;
}

unsigned VelmoraFileTime::getHighDateTime() const
{
    FILETIME ft;
    toFILETIME(ft);
    return ft.dwHighDateTime;
}

void VelmoraFileTime::fromFILETIME(const FILETIME &ft)
{
    // Unsigned FILETIMEs of 2^63 and above are read as the signed values Windows treats them
    // as; the difference is then computed in 64 bits without overflow.
    long long f = (long long)WinTime::toU64(ft);
    if (f < 0)
        f = 0x7FFFFFFFFFFFFFFFLL;
    m_unixTime = (f - kFileTimeOfEpoch) / kTicksPerSecond;
}

void VelmoraFileTime::setFileTime(unsigned high, unsigned low)
{
    FILETIME ft;
    ft.dwHighDateTime = high;
    ft.dwLowDateTime = low;
    fromFILETIME(ft);
}

long long VelmoraFileTime::getDateTimeTicks() const
{
    // .NET ticks are defined for 0001-01-01 to 9999-12-31 23:59:59 (a certificate's notBefore
    // of 0001 or notAfter of 9999 included); a time outside gives the nearer end. The FILETIME
    // range of clamped() would cut at 1601, and its upper end overflows the 64-bit ticks.
    const long long first = -kDotNetTicksOfEpoch / kTicksPerSecond;  // 0001-01-01 00:00:00
    const long long last = 253402300799LL;                            // 9999-12-31 23:59:59
    long long secs = m_unixTime < first ? first : (m_unixTime > last ? last : m_unixTime);
    return secs * kTicksPerSecond + kDotNetTicksOfEpoch;
}

void VelmoraFileTime::fromDateTimeTicks(long long ticks)
{
    // Subtracting may overflow for ticks far below zero: go through unsigned arithmetic.
    long long rel = (long long)((unsigned long long)ticks - (unsigned long long)kDotNetTicksOfEpoch);
    if (ticks < 0 && rel > 0)
        rel = (long long)0x8000000000000000ULL;
    m_unixTime = rel / kTicksPerSecond;
}

void VelmoraFileTime::fromUnixTime32(unsigned secs, unsigned nanos)
{
    m_unixTime = (long long)secs + (long long)(nanos / 1000000000U);
}

void VelmoraFileTime::toSYSTEMTIME(SYSTEMTIME &st) const
{
    WinTime::unixToFields(clamped(), st);
}

void VelmoraFileTime::toSystemTime_gmt(VelmoraSysTime &st) const
{
    SYSTEMTIME s;
    WinTime::unixToFields(clamped(), s);
    st.clear();
    st.fromSYSTEMTIME(s, false);
    st.m_milliseconds = 0;
    st.m_hasTime = m_hasTime;
    st.m_hasSeconds = m_hasSeconds;
    st.m_fromUnknownTimezone = m_fromUnknownTimezone;
}

void VelmoraFileTime::toSystemTime_local(VelmoraSysTime &st) const
{
    toSystemTime_gmt(st);
    st.m_isLocal = true;
}

void VelmoraFileTime::toLocalFileTime_careful()
{
    m_unixTime = gmtUnixToLocalUnix(m_unixTime);
}

void VelmoraFileTime::getCurrentGmt()
{
    clear();
    m_unixTime = Psdk::getCurrentUnixTime();
}

void VelmoraFileTime::getCurrentLocal()
{
    getCurrentGmt();
    toLocalFileTime_careful();
}

int VelmoraFileTime::compareFileTimeExact(const VelmoraFileTime &a, const VelmoraFileTime &b)
{
    FILETIME fa, fb;
    a.toFILETIME(fa);
    b.toFILETIME(fb);
    return WinTime::CompareFileTime(fa, fb);
}

int VelmoraFileTime::compareFileTimeNearestSec(const VelmoraFileTime &a, const VelmoraFileTime &b)
{
    unsigned x = (unsigned)(unsigned long long)a.m_unixTime;
    unsigned y = (unsigned)(unsigned long long)b.m_unixTime;
    if (x == y)
        return 0;
    return x < y ? -1 : 1;
}

void VelmoraFileTime::logFileTimeAsGmt(const char *tag, LogBase &log) const
{
    VelmoraSysTime st;
    toSystemTime_gmt(st);
    st.logSysTime(tag, log);
}

long long VelmoraFileTime::dosDateTimeToUnixTime32(unsigned short date, unsigned short time)
{
    unsigned day = date & 31;
    unsigned month = (date >> 5) & 15;
    if (day == 0 || month < 1 || month > 12)
        return Psdk::getCurrentUnixTime();
    long long year = (date >> 9) + 1980;
    unsigned second = 2u * (time & 31u);
    if (second >= 60)
        second = 0;
    unsigned minute = (time >> 5) & 63u;
    if (minute >= 60)
        minute = 0;
    unsigned hour = time >> 11;
    if (hour >= 24)
        hour = 0;
    // Days of the years 1970 .. year - 1, of the months before the month, and day - 1 (a day
    // beyond the month's length runs on into the next month, as the count does).
    long long days = WinTime::daysFromCivil(year, month, 1) + (long long)(day - 1);
    return ((days * 24 + hour) * 60 + minute) * 60 + second;
}

} // namespace velmora
