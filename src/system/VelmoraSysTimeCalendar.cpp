// VelmoraSysTime: MS-DOS date and time words, OLE dates and calendar arithmetic.
#include "system/DateParser.h"
#include "system/VelmoraSysTime.h"

namespace velmora {

int VelmoraSysTime::numDaysThisMonth()
{
    // The clamps change the stored month and keep the table index below within 0 to 11.
    if (m_month == 0)
        m_month = 1;
    if (m_month > 12)
        m_month = 12;
    return _vmDateParser::ndays[_vmDateParser::IsLeapYear(m_year) ? 1 : 0][m_month - 1];
}

// Each unit carries only when it overflows, so 2023-12-31 23:59:59 runs through every step to
// 2024-01-01 00:00:00. The milliseconds and the DST flag stay as they are.
void VelmoraSysTime::addOneSecond()
{
    m_second++;
    if (m_second < 60)
        return;
    m_second = 0;
    m_minute++;
    if (m_minute < 60)
        return;
    m_minute = 0;
    m_hour++;
    if (m_hour < 24)
        return;
    m_hour = 0;
    m_day++;
    m_dayOfWeek = (uint16_t)((m_dayOfWeek + 1) % 7);
    if (m_day <= numDaysThisMonth())
        return;
    m_day = 1;
    if (m_month >= 12) {
        m_month = 1;
        m_year++;
    } else {
        m_month++;
    }
}

void VelmoraSysTime::toDosDateTime(bool toLocal, unsigned short &date, unsigned short &time, LogBase *log)
{
    if (toLocal && !m_isLocal)
        toLocalSysTime();
    if (m_year < 1980)
        m_year = 1980;
    else if (m_year > 2107)
        m_year = 2107;  // the last year of the 7-bit year field
    // Rounded up, 59 would be stored as 30 two-second units, which fromDosDateTime reads as 60 and
    // turns into second 0 of the same minute. The carry is done on a copy, so this value keeps its
    // second 59.
    if (m_second == 59) {
        VelmoraSysTime next;
        next.copyFrom(*this);
        next.addOneSecond();  // second 0 now: the call below does not come back here
        next.toDosDateTime(toLocal, date, time, log);
        return;
    }
    // For 2024-03-15 this is 44 * 512 + 3 * 32 + 15 = 22639; 13:45:31 below gives 13 * 2048 + 45 *
    // 32 + 16 = 28080.
    date = (unsigned short)((m_day & 31u) | ((m_month * 32u) & 0x1E0u) | ((unsigned)(m_year - 1980) * 512u));
    unsigned s = ((unsigned)m_second >> 1) + ((unsigned)m_second & 1u);
    time = (unsigned short)((s & 31u) | ((m_minute * 32u) & 0x7E0u) | ((unsigned)m_hour * 2048u));
}

void VelmoraSysTime::fromDosDateTime(unsigned short date, unsigned short time, LogBase *)
{
    clear();
    unsigned day = date & 31u;
    unsigned month = (date >> 5) & 15u;
    // This path leaves the value marked UTC, unlike the local result of a readable date.
    if (day == 0 || month < 1 || month > 12) {
        getCurrentGmt();
        return;
    }
    m_day = (uint16_t)day;
    m_month = (uint16_t)month;
    m_year = (uint16_t)((date >> 9) + 1980);
    m_dayOfWeek = (uint16_t)_vmDateParser::DayOfWeek(m_year, m_month, m_day);
    m_isLocal = true;
    m_fromUnknownTimezone = true;
    // Five bits reach 31, so the doubled value can be as high as 62.
    unsigned second = 2u * (time & 31u);
    m_second = (uint16_t)(second >= 60 ? 0 : second);
    unsigned minute = (time >> 5) & 63u;
    m_minute = (uint16_t)(minute >= 60 ? 0 : minute);
    unsigned hour = time >> 11;
    m_hour = (uint16_t)(hour >= 24 ? 0 : hour);
}

bool VelmoraSysTime::addDays(int n)
{
    double d = _vmDateParser::SystemTimeToVariant(*this);
    d += (double)n;
    _vmDateParser::VariantToSystemTime(d, *this);
    m_isLocal = true;
    // The old flag belonged to the old day: a July value moved to December may have another
    // offset.
    m_isDst = -1;
    return true;
}

int VelmoraSysTime::getNumDaysOld()
{
    VelmoraSysTime now;
    now.getCurrentGmt();
    double a = _vmDateParser::SystemTimeToVariant(now);
    double b = _vmDateParser::SystemTimeToVariant(*this);
    const double lo = -657434.0, hi = 2958465.0;
    // Written as negated range tests so that a NaN is refused too.
    if (!(a >= lo && a <= hi) || !(b >= lo && b <= hi))
        return -9999;
    const double half = 5.787037037037037e-6;
    // Half a second, away from zero, keeps a midnight stored a hair too small from being truncated
    // to the day before.
    a = a > 0 ? a + half : a - half;
    b = b > 0 ? b + half : b - half;
    return (int)((long long)a - (long long)b);
}

double VelmoraSysTime::toOleDate(bool local)
{
    if (local)
        toLocalSysTime();
    else
        toGmtSysTime();
    // Stays the result when TmToVariant finds the fields invalid.
    double d = 2.0;
    if (m_year > 9999 && m_month >= 1 && m_month <= 12) {
        // A real instant past the last OLE date (the local time of 9999-12-31 23:59:59 UTC
        // east of Greenwich, a certificate's "no expiration"): the last OLE date, not the
        // 2.0 of invalid fields, which would read as a date long past.
        _vmDateParser::TmToVariant(9999, 12, 31, 23, 59, 59, d);
        return d;
    }
    _vmDateParser::TmToVariant(m_year, m_month, m_day, m_hour, m_minute, m_second, d);
    return d;
}

bool VelmoraSysTime::fromOleDate(bool isLocal, double d)
{
    struct tm t;
    // Decoding into a separate tm first leaves this value untouched on failure.
    if (!_vmDateParser::VariantToTm(d, t))
        return false;
    m_year = (uint16_t)(t.tm_year + 1900);
    m_month = (uint16_t)(t.tm_mon + 1);
    m_day = (uint16_t)t.tm_mday;
    m_dayOfWeek = (uint16_t)t.tm_wday;
    m_hour = (uint16_t)t.tm_hour;
    m_minute = (uint16_t)t.tm_min;
    m_second = (uint16_t)t.tm_sec;
    m_milliseconds = 0;
    m_isDst = -1;
    m_isLocal = isLocal;
    return true;
}

bool VelmoraSysTime::isAfter(VelmoraSysTime &other)
{
    // The OLE dates are built without milliseconds, so two times within the same second are not
    // later than one another.
    return toOleDate(false) > other.toOleDate(false);
}

} // namespace velmora
