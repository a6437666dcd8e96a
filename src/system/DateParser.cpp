// Calendar routines and OLE Automation dates of _vmDateParser; see DateParser.h.
#include "system/DateParser.h"

#include <math.h>
#include <string.h>

#include "system/VelmoraSysTime.h"
#include "system/WinTime.h"

namespace velmora {

const int _vmDateParser::pnDaysBeforeMonth[14] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};

const int _vmDateParser::ndays[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                        {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

namespace {

// Days before each month of a common year (entry 12 = 365), for the OLE routines.
const int kAfxMonthDays[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};

const double kHalfSecond = 5.787037037037037e-6;
// The dates VariantToTm reads: every time of 0001-01-01 to 9999-12-31, the range of the
// library's dates (certificates carry years 1 to 9999). A negative date counts its time of
// day away from zero, so each end day spans a whole unit beyond its midnight.
const double kReadMin = -693593.0;  // 0001-01-01
const double kReadMax = 2958465.0;  // 9999-12-31
const double kLastSecond = 86399.5 / 86400.0;

// Day number (from 1970-01-01) of OLE day 0, 1899-12-30.
long long oleDayZero()
{
    return WinTime::daysFromCivil(1899, 12, 30);
}

} // namespace

bool _vmDateParser::IsLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int _vmDateParser::CountOfFeb29(int year)
{
    if (year <= 0)
        return 0;
    int b = year - 1;
    return 1 + b / 4 - b / 100 + b / 400;
}

int _vmDateParser::DayOfWeek(int year, int month, int day)
{
    if (month < 1 || month > 12)
        return 0;
    if (year <= 0)
        return (int)WinTime::weekdayFromDays(WinTime::daysFromCivil(year, month, day));
    int b = year - 1;
    int c = year % 7 + ((1 + b / 4 - b / 100 + b / 400) % 7) + pnDaysBeforeMonth[month] + 20;
    if (month > 2 && IsLeapYear(year))
        c++;
    long long r = ((long long)day + c - 1) % 7;
    if (r < 0)
        r += 7;
    return (int)r;
}

bool _vmDateParser::TmToVariant(int year, int month, int day, int hour, int minute, int second,
                                double &out)
{
    out = 2.0;
    if (month < 1 || month > 12 || year < 0 || year > 9999)
        return false;
    if (second < 0 || second >= 60)
        second = 0;
    if (minute < 0 || minute >= 60)
        minute = 0;
    if (hour < 0 || hour >= 24)
        hour = 0;
    bool leap = IsLeapYear(year);
    int dim = ndays[leap ? 1 : 0][month - 1];
    if (day < 1 || day > dim)
        return false;
    long long n = (long long)year * 365 + year / 4 - year / 100 + year / 400 + kAfxMonthDays[month - 1] + day;
    if (leap && month <= 2)
        n--;
    n -= 693959;
    double t = (double)(hour * 3600 + minute * 60 + second) / 86400.0;
    if (n < 0)
        t = -t;
    out = (double)n + t;
    return true;
}

bool _vmDateParser::VariantToTm(double d, struct tm &out)
{
    memset(&out, 0, sizeof(out));
    if (!(d > kReadMin - 1.0 && d < kReadMax + 1.0))  // also false for a NaN
        return false;
    d = d > 0 ? d + kHalfSecond : d - kHalfSecond;
    // Rounding to the second must not carry past either end day.
    if (d >= kReadMax + 1.0)
        d = kReadMax + kLastSecond;
    else if (d <= kReadMin - 1.0)
        d = kReadMin - kLastSecond;
    long long n = (long long)d;  // truncates toward zero
    long long y;
    unsigned m, dd;
    long long dayNum = oleDayZero() + n;
    WinTime::civilFromDays(dayNum, y, m, dd);
    out.tm_year = (int)(y - 1900);
    out.tm_mon = (int)m - 1;
    out.tm_mday = (int)dd;
    out.tm_wday = (int)WinTime::weekdayFromDays(dayNum);
    double a = fabs(d);
    long long secs = (long long)((a - floor(a)) * 86400.0);
    if (secs >= 86400)
        secs = 86399;
    if (secs != 0) {
        out.tm_sec = (int)(secs % 60);
        out.tm_min = (int)((secs / 60) % 60);
        out.tm_hour = (int)(secs / 3600);
    }
    return true;
}

double _vmDateParser::SystemTimeToVariant(VelmoraSysTime &t)
{
    t.toLocalSysTime();
    double d = 2.0;
    TmToVariant(t.m_year, t.m_month, t.m_day, t.m_hour, t.m_minute, t.m_second, d);
    return d;
}

bool _vmDateParser::VariantToSystemTime(double &d, VelmoraSysTime &out)
{
    struct tm t;
    if (!VariantToTm(d, t)) {
        out.getCurrentGmt();
        return false;
    }
    out.clear();
    out.m_year = (uint16_t)(t.tm_year + 1900);
    out.m_month = (uint16_t)(t.tm_mon + 1);
    out.m_day = (uint16_t)t.tm_mday;
    out.m_dayOfWeek = (uint16_t)t.tm_wday;
    out.m_hour = (uint16_t)t.tm_hour;
    out.m_minute = (uint16_t)t.tm_min;
    out.m_second = (uint16_t)t.tm_sec;
    out.m_milliseconds = 0;
    out.m_isLocal = true;
    return true;
}

void _vmDateParser::VariantToDosDateTime(double &d, unsigned short &date, unsigned short &time)
{
    VelmoraSysTime t;
    VariantToSystemTime(d, t);
    t.toDosDateTime(true, date, time, nullptr);
}

int _vmDateParser::getNumDaysOld(VelmoraSysTime &t)
{
    return t.getNumDaysOld();
}

} // namespace velmora
