// Calendar time and the C run time's local time; see VelmoraSysTime.h.
#include "system/VelmoraSysTime.h"

#include <string.h>

#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/vmStdio.h"
#include "system/DateParser.h"
#include "system/VelmoraFileTime.h"

namespace velmora {

// ---------------------------------------------------------------------------------------
// The C run time

namespace {
// Raised by the first routine that needs local time. Racing first calls both run tzset,
// which is harmless.
volatile bool g_tzsetCalled = false;
} // namespace

void vm_tzset()
{
    if (!g_tzsetCalled) {
        tzset();
        g_tzsetCalled = true;
    }
}

void vm_localtime_r(const long long *t, struct tm *out)
{
    if (!t || !out)
        return;
    vm_tzset();
    time_t tt = (time_t)*t;
    struct tm tmp;
    memset(&tmp, 0, sizeof(tmp));
    if (localtime_r(&tt, &tmp))
        *out = tmp;
}

long long vm_mktime64(struct tm *t)
{
    if (!t)
        return -1;
    vm_tzset();
    return (long long)mktime(t);
}

long long vm_mktime(struct tm *t)
{
    return vm_mktime64(t);
}

long long tm_to_unixTime64(const struct tm *t)
{
    if (!t || t->tm_year < 70)
        return -1;
    long long year = t->tm_year;
    return (long long)t->tm_sec + (long long)t->tm_min * 60 + (long long)t->tm_hour * 3600 +
           (long long)t->tm_yday * 86400 + (year - 70) * 31536000LL + ((year - 69) / 4) * 86400 -
           ((year - 1) / 100) * 86400 + ((year + 299) / 400) * 86400;
}

long vm_gmtOffsetAt(long long t)
{
    struct tm lt;
    memset(&lt, 0, sizeof(lt));
    lt.tm_mday = 0;  // marks "not broken down"
    vm_localtime_r(&t, &lt);
    if (lt.tm_mday == 0)
        return 0;
    return lt.tm_gmtoff;
}

long long gmtUnixToLocalUnix(long long t)
{
    return t + vm_gmtOffsetAt(t);
}

// ---------------------------------------------------------------------------------------
// VelmoraSysTime

VelmoraSysTime::VelmoraSysTime()
{
    clear();
}

void VelmoraSysTime::clear()
{
    m_year = m_month = m_dayOfWeek = m_day = 0;
    m_hour = m_minute = m_second = m_milliseconds = 0;
    m_isLocal = false;
    m_hasTime = true;
    m_hasSeconds = true;
    m_fromUnknownTimezone = false;
    m_isDst = -1;
}

void VelmoraSysTime::copyFrom(const VelmoraSysTime &o)
{
    if (&o == this)
        return;
    m_year = o.m_year;
    m_month = o.m_month;
    m_dayOfWeek = o.m_dayOfWeek;
    m_day = o.m_day;
    m_hour = o.m_hour;
    m_minute = o.m_minute;
    m_second = o.m_second;
    m_milliseconds = o.m_milliseconds;
    m_isLocal = o.m_isLocal;
    m_hasTime = o.m_hasTime;
    m_hasSeconds = o.m_hasSeconds;
    m_fromUnknownTimezone = o.m_fromUnknownTimezone;
    m_isDst = o.m_isDst;
}

void VelmoraSysTime::toSYSTEMTIME(SYSTEMTIME &st) const
{
    st.wYear = m_year;
    st.wMonth = m_month;
    st.wDayOfWeek = m_dayOfWeek;
    st.wDay = m_day;
    st.wHour = m_hour;
    st.wMinute = m_minute;
    st.wSecond = m_second;
    st.wMilliseconds = m_milliseconds;
}

void VelmoraSysTime::fromSYSTEMTIME(const SYSTEMTIME &st, bool isLocal)
{
    m_year = st.wYear;
    m_month = st.wMonth;
    m_dayOfWeek = st.wDayOfWeek;
    m_day = st.wDay;
    m_hour = st.wHour;
    m_minute = st.wMinute;
    m_second = st.wSecond;
    m_milliseconds = st.wMilliseconds;
    m_isLocal = isLocal;
    m_isDst = -1;
}

void VelmoraSysTime::getCurrentGmt()
{
    SYSTEMTIME st;
    WinTime::GetSystemTime(st);
    clear();
    fromSYSTEMTIME(st, false);
}

void VelmoraSysTime::getCurrentLocal()
{
    vm_tzset();
    SYSTEMTIME st;
    WinTime::GetLocalTime(st);
    clear();
    fromSYSTEMTIME(st, true);
}

void VelmoraSysTime::fieldsToTm(struct tm &t) const
{
    memset(&t, 0, sizeof(t));
    t.tm_sec = m_second;
    t.tm_min = m_minute;
    t.tm_hour = m_hour;
    t.tm_mday = m_day;
    t.tm_mon = (int)m_month - 1;
    t.tm_year = (int)m_year - 1900;
    t.tm_wday = m_dayOfWeek;
    t.tm_yday = 0;
    t.tm_isdst = -1;
}

namespace {

// mktime of the fields with the given DST flag; true when the result breaks down to the same
// wall-clock fields with that flag (the fields name a real local time in that state).
bool mktimeAs(const struct tm &fields, int isDst, long long &secs)
{
    struct tm t = fields;
    t.tm_isdst = isDst;
    secs = vm_mktime64(&t);
    struct tm back;
    memset(&back, 0, sizeof(back));
    back.tm_mday = 0;
    vm_localtime_r(&secs, &back);
    return back.tm_mday == fields.tm_mday && back.tm_hour == fields.tm_hour && back.tm_min == fields.tm_min &&
           back.tm_sec == fields.tm_sec && back.tm_mon == fields.tm_mon && back.tm_year == fields.tm_year &&
           (back.tm_isdst > 0) == (isDst > 0);
}

} // namespace

long long VelmoraSysTime::localSeconds() const
{
    struct tm t;
    fieldsToTm(t);
    if (m_isDst >= 0) {
        // A wall-clock time in the hour that repeats when daylight saving time ends names two
        // instants; the known DST flag picks the right one.
        long long s0, s1;
        bool std0 = mktimeAs(t, 0, s0);
        bool dst1 = mktimeAs(t, 1, s1);
        if (std0 && dst1 && s0 != s1)
            return m_isDst > 0 ? s1 : s0;
    }
    return vm_mktime64(&t);
}

long long VelmoraSysTime::fieldsAsUtcSeconds() const
{
    return WinTime::fieldsToUnix(m_year, m_month, m_day, m_hour, m_minute, m_second);
}

void VelmoraSysTime::toFileTime_gmt(VelmoraFileTime &ft) const
{
    if (m_isLocal) {
        ft.m_unixTime = localSeconds();
    } else {
        ft.m_unixTime = fieldsAsUtcSeconds();
    }
    ft.m_hasTime = m_hasTime;
    ft.m_hasSeconds = m_hasSeconds;
    ft.m_fromUnknownTimezone = m_fromUnknownTimezone;
}

long long VelmoraSysTime::toUnixTime_gmt64() const
{
    VelmoraFileTime ft;
    toFileTime_gmt(ft);
    return ft.m_unixTime;
}

unsigned VelmoraSysTime::toUnixTime_gmt() const
{
    return (unsigned)(unsigned long long)toUnixTime_gmt64();
}

void VelmoraSysTime::fromUnixTime(bool isLocal, unsigned secs)
{
    fromUnixTime64(isLocal, (long long)secs);
}

bool VelmoraSysTime::fromUnixTime64(bool isLocal, long long secs)
{
    SYSTEMTIME st;
    if (!WinTime::unixToFields(secs, st))
        return false;
    VelmoraFileTime fresh;
    clear();
    fromSYSTEMTIME(st, isLocal);
    m_hasTime = fresh.m_hasTime;
    m_hasSeconds = fresh.m_hasSeconds;
    m_fromUnknownTimezone = fresh.m_fromUnknownTimezone;
    return true;
}

void VelmoraSysTime::toGmtSysTime()
{
    if (!m_isLocal)
        return;
    VelmoraFileTime ft;
    toFileTime_gmt(ft);
    // The instant's own UTC fields: the FILETIME range (from 1601) would move an earlier
    // local time, such as a certificate's year 1, to 1601-01-01.
    SYSTEMTIME st;
    if (!WinTime::unixToFields(ft.m_unixTime, st))
        return;
    clear();
    fromSYSTEMTIME(st, false);
    m_milliseconds = 0;
    m_hasTime = ft.m_hasTime;
    m_hasSeconds = ft.m_hasSeconds;
    m_fromUnknownTimezone = ft.m_fromUnknownTimezone;
}

void VelmoraSysTime::setFieldsFromTm(const struct tm &t)
{
    m_year = (uint16_t)(t.tm_year + 1900);
    m_month = (uint16_t)(t.tm_mon + 1);
    m_dayOfWeek = (uint16_t)t.tm_wday;
    m_day = (uint16_t)t.tm_mday;
    m_hour = (uint16_t)t.tm_hour;
    m_minute = (uint16_t)t.tm_min;
    m_second = (uint16_t)(t.tm_sec > 59 ? 59 : t.tm_sec);
}

void VelmoraSysTime::toLocalSysTime()
{
    if (m_isLocal)
        return;
    long long secs = toUnixTime_gmt64();
    struct tm t;
    memset(&t, 0, sizeof(t));
    t.tm_mday = 0;
    vm_localtime_r(&secs, &t);
    if (t.tm_mday == 0) {
        // The run time cannot break this instant down: keep the fields, now read as local.
        m_isLocal = true;
        m_isDst = -1;
        return;
    }
    setFieldsFromTm(t);
    m_milliseconds = 0;
    m_isLocal = true;
    m_isDst = t.tm_isdst > 0 ? 1 : 0;  // known from the breakdown
}

int VelmoraSysTime::getIsDst()
{
    if (!m_isLocal) {
        // UTC fields read as local time would name another instant (an hour off around the
        // switches): the flag is that of the instant's own local breakdown.
        VelmoraSysTime local;
        local.copyFrom(*this);
        local.toLocalSysTime();
        if (local.m_isLocal && local.m_isDst >= 0)
            return local.m_isDst;
    }
    if (m_isDst == -1) {
        struct tm t;
        fieldsToTm(t);
        vm_mktime(&t);
        m_isDst = t.tm_isdst > 0 ? 1 : 0;
    }
    return m_isDst;
}

int VelmoraSysTime::getGmtOffsetInSeconds()
{
    if (!m_isLocal) {
        VelmoraSysTime copy;
        copy.copyFrom(*this);
        copy.toLocalSysTime();
        return copy.getGmtOffsetInSeconds();
    }
    return (int)(fieldsAsUtcSeconds() - localSeconds());
}

int VelmoraSysTime::getDstDiff()
{
    VelmoraSysTime now;
    now.getCurrentLocal();
    return now.getGmtOffsetInSeconds() - getGmtOffsetInSeconds();
}

long long VelmoraSysTime::toTmStruct(struct tm &t) const
{
    memset(&t, 0, sizeof(t));
    t.tm_year = (int)m_year - 1900;
    t.tm_mon = (int)m_month - 1;
    t.tm_mday = m_day;
    t.tm_wday = m_dayOfWeek;
    t.tm_hour = m_hour;
    t.tm_min = m_minute;
    t.tm_sec = m_second;
    t.tm_isdst = -1;
    return vm_mktime(&t);
}

void VelmoraSysTime::fromTmStruct(bool isLocal, const struct tm &t)
{
    setFieldsFromTm(t);
    m_milliseconds = 0;
    m_isDst = -1;
    m_isLocal = isLocal;
}

bool VelmoraSysTime::addSeconds(int n)
{
    if (n == 0)
        return true;
    unsigned s = toUnixTime_gmt();
    unsigned result;
    if (n < 0 && (unsigned long long)(-(long long)n) >= s)
        result = 0;
    else
        result = s + (unsigned)n;
    fromUnixTime(false, result);
    return true;
}

void VelmoraSysTime::logSysTime(const char *tag, LogBase &log) const
{
    LogContextExitor ctx(log, tag);
    char buf[80];
    _vmStdio::_vmSprintf6(buf, sizeof(buf), "%w/%w/%w %w:%02w:%02w", &m_month, &m_day, &m_year,
                          &m_hour, &m_minute, &m_second);
    log.LogData(m_isLocal ? "localDateTime" : "gmtDateTime", buf);
    if (m_fromUnknownTimezone)
        log.LogData("fromUnknownTimezone", "1");
}

namespace {

// n decimal digits at s (stopping at the terminator); false when any is missing.
bool readDigits(const char *s, unsigned n, unsigned &value)
{
    value = 0;
    for (unsigned i = 0; i < n; i++) {
        char c = s[i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (unsigned)(c - '0');
    }
    return true;
}

bool readX509Fields(const char *s, bool fourDigitYear, unsigned f[6])
{
    unsigned pos = 0;
    unsigned yearDigits = fourDigitYear ? 4 : 2;
    if (!readDigits(s, yearDigits, f[0]))
        return false;
    pos = yearDigits;
    for (int i = 1; i < 6; i++) {
        if (!readDigits(s + pos, 2, f[i]))
            return false;
        pos += 2;
    }
    if (!fourDigitYear)
        f[0] += f[0] < 50 ? 2000 : 1900;
    return f[1] >= 1 && f[1] <= 12 && f[2] >= 1 && f[2] <= WinTime::daysInMonth(f[0], f[1]) &&
           f[3] <= 23 && f[4] <= 59 && f[5] <= 59;
}

} // namespace

bool VelmoraSysTime::fromX509(const char *s, bool fourDigitYear, LogBase &log)
{
    unsigned f[6];
    if (!s || !readX509Fields(s, fourDigitYear, f)) {
        log.LogError(fourDigitYear ? "Invalid GeneralizedTime digits" : "Invalid UTCTime digits");
        if (s) {
            StringBuffer shown;
            shown.appendN(s, (unsigned)strnlen(s, 40));
            log.LogDataSb("dateTimeDigits", shown);
        }
        return false;
    }
    m_year = (uint16_t)f[0];
    m_month = (uint16_t)f[1];
    m_day = (uint16_t)f[2];
    m_hour = (uint16_t)f[3];
    m_minute = (uint16_t)f[4];
    m_second = (uint16_t)f[5];
    m_milliseconds = 0;
    m_dayOfWeek = (uint16_t)_vmDateParser::DayOfWeek(m_year, m_month, m_day);
    m_isLocal = false;
    m_isDst = -1;
    return true;
}

bool VelmoraSysTime::fromAsnUtcDateTime(const char *s, LogBase &log)
{
    return fromX509(s, false, log);
}

} // namespace velmora
