// Date-text writers of _vmDateParser and VelmoraSysTime, and the strftime-style formatter
// behind the current-time writers.
//
// All numbers go through the library's printf (foundation/vmStdio.h): a width such as "%02w"
// pads with zeros and also cuts to that many characters, and nothing is padded with blanks.
#include <string.h>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "foundation/vmStdio.h"
#include "system/DateParser.h"
#include "system/VelmoraFileTime.h"
#include "system/VelmoraSysTime.h"

namespace velmora {

// Writes dates as text by two routes. The current-time writers break the clock down into a struct
// tm and run a pattern through _fmt, which writes into a bounded area through put and _conv; most
// writers of a given time print its fields directly. SysTimeToRfc3339 joins both, building a
// struct tm from the fields for _fmt. Several routines convert the time they are given in place to
// UTC or local time, so a caller that needs its own fields afterwards must pass a copy. The name
// tables here also serve the readers.
const char *const _vmDateParser::daysCap[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char *const _vmDateParser::monthsCap[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// The lower-case tables are for reading: the RFC 822 reader compares them with text it has already
// lowered.
const char *const _vmDateParser::days[7] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
const char *const _vmDateParser::months[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                               "jul", "aug", "sep", "oct", "nov", "dec"};
// Other spellings, tried after months. Entries that do not differ are repeated, because the index
// must stay the month number less one.
const char *const _vmDateParser::months2[12] = {"ian", "fev", "mar", "apr", "mai", "jun",
                                                "jul", "aug", "set", "okt", "nov", "dez"};
const char *const _vmDateParser::_days[7] = {"Sunday", "Monday", "Tuesday", "Wednesday",
                                             "Thursday", "Friday", "Saturday"};
const char *const _vmDateParser::_months[12] = {"January", "February", "March", "April", "May", "June",
                                                "July", "August", "September", "October", "November",
                                                "December"};

namespace {

// Copies the C string s to out, stopping at end.
char *put(const char *s, char *out, char *end)
{
    // Writes no terminator, so _fmt can chain calls; whoever owns the buffer adds the final zero.
    while (*s && out < end)
        *out++ = *s++;
    return out;
}

// ISO 8601 week-numbering year and week of a tm (tm_year, tm_yday, tm_wday).
int isoWeeksInYear(long long y)
{
    // p is the weekday of 31 December, 0 for Sunday. A year has 53 weeks when it ends on a
    // Thursday or begins on one, that is, when the year before ended on a Wednesday. For 2020 the
    // sum is 2510, which leaves 4, so 53 weeks.
    auto p = [](long long x) { return ((x + x / 4 - x / 100 + x / 400) % 7 + 7) % 7; };
    return (p(y) == 4 || p(y - 1) == 3) ? 53 : 52;
}

void isoWeek(const struct tm *t, int &isoYear, int &week)
{
    long long year = (long long)t->tm_year + 1900;
    int wdayIso = (t->tm_wday + 6) % 7;  // Monday 0
    if (wdayIso < 0)
        wdayIso += 7;
    // Friday 1 January 2021 has tm_yday 0 and wdayIso 4, so 6 / 7 gives week 0, which becomes week
    // 53 of 2020 below. Tuesday 31 December 2024 gives 374 / 7 = 53, more than the 52 weeks of
    // 2024, and becomes week 1 of 2025.
    int w = (t->tm_yday - wdayIso + 10) / 7;
    if (t->tm_yday - wdayIso + 10 < 0)
        w = 0;
    if (w < 1) {
        year--;
        w = isoWeeksInYear(year);
    } else if (w > isoWeeksInYear(year)) {
        year++;
        w = 1;
    }
    isoYear = (int)year;
    week = w;
}

// Formats the current time of the local zone with fmt and appends the zone's offset.
void currentLocal(const char *fmt, bool colon, StringBuffer &out)
{
    long long now = (long long)time(nullptr);
    struct tm t;
    memset(&t, 0, sizeof(t));
    vm_localtime_r(&now, &t);
    char area[200];
    // The end is one short of the array, which keeps room for the terminator.
    char *e = _vmDateParser::_fmt(fmt, &t, area, area + sizeof(area) - 1);
    *e = 0;
    out.clear();
    out.append(area);
    // Taken from the same breakdown as the fields, so text and offset agree even if the zone's
    // rules change between two calls.
    int minutes = (int)(t.tm_gmtoff / 60);
    if (colon)
        _vmDateParser::toRfc3339Offset(minutes, out);
    else
        _vmDateParser::toBiasStr(minutes, out);
}

} // namespace

char *_vmDateParser::_conv(int n, const char *numberFormat, char *out, char *end)
{
    char buf[64];
    buf[0] = 0;
    // Printed to a local buffer first, so that put can cut the number at end.
    _vmStdio::_vmSprintf1(buf, sizeof(buf), numberFormat, &n);
    return put(buf, out, end);
}

char *_vmDateParser::_fmt(const char *format, const struct tm *t, char *out, char *end)
{
    // With a null argument nothing is written and out comes back unchanged, which callers see as
    // an empty text.
    if (!format || !t || !out || !end)
        return out;
    // The loop is entered only with room for at least one character, which is why the cases that
    // write a single character do not test end themselves.
    for (const char *f = format; *f && out < end; f++) {
        if (*f != '%') {
            *out++ = *f;
            continue;
        }
        if (f[1] == 0) {  // a '%' at the very end is written as it is
            *out++ = '%';
            break;
        }
        f++;
        int year = t->tm_year + 1900;
        switch (*f) {
        case 'a':
            out = put(t->tm_wday >= 0 && t->tm_wday <= 6 ? daysCap[t->tm_wday] : "?", out, end);
            break;
        case 'A':
            out = put(t->tm_wday >= 0 && t->tm_wday <= 6 ? _days[t->tm_wday] : "?", out, end);
            break;
        case 'b':
        case 'h':
            out = put(t->tm_mon >= 0 && t->tm_mon <= 11 ? monthsCap[t->tm_mon] : "?", out, end);
            break;
        case 'B':
            out = put(t->tm_mon >= 0 && t->tm_mon <= 11 ? _months[t->tm_mon] : "?", out, end);
            break;
        case 'c':
            // Composite conversions call _fmt again with their expansion and continue where it
            // stopped, so the same end bounds them.
            out = _fmt("%a %b %e %H:%M:%S %Y", t, out, end);
            break;
        case 'C':
            out = _conv(year / 100, year > 9999 ? "%d" : "%02d", out, end);
            break;
        case 'd':
            out = _conv(t->tm_mday, "%02d", out, end);
            break;
        case 'e':
            out = _conv(t->tm_mday, "%2d", out, end);
            break;
        case 'D':
        case 'x':
            out = _fmt("%m/%d/%y", t, out, end);
            break;
        case 'F':
            out = _fmt("%Y-%m-%d", t, out, end);
            break;
        case 'G':
        case 'g':
        case 'V': {
            int iy, w;
            isoWeek(t, iy, w);
            if (*f == 'G')
                out = _conv(iy, iy > 9999 ? "%d" : "%04d", out, end);
            else if (*f == 'g')
                out = _conv(((iy % 100) + 100) % 100, "%02d", out, end);
            else
                out = _conv(w, "%02d", out, end);
            break;
        }
        case 'H':
            out = _conv(t->tm_hour, "%02d", out, end);
            break;
        case 'k':
            out = _conv(t->tm_hour, "%2d", out, end);
            break;
        case 'I':
        case 'l': {
            // Hours 0 and 12 both show as 12, and 13 shows as 1.
            int h = t->tm_hour % 12;
            if (h == 0)
                h = 12;
            out = _conv(h, *f == 'I' ? "%02d" : "%2d", out, end);
            break;
        }
        case 'j':
            out = _conv(t->tm_yday + 1, "%03d", out, end);
            break;
        case 'm':
            out = _conv(t->tm_mon + 1, "%02d", out, end);
            break;
        case 'M':
            out = _conv(t->tm_min, "%02d", out, end);
            break;
        case 'n':
            *out++ = '\n';
            break;
        case 't':
            *out++ = '\t';
            break;
        case 'p':
            out = put(t->tm_hour < 12 ? "am" : "pm", out, end);
            break;
        case 'r':
            out = _fmt("%I:%M:%S %p", t, out, end);
            break;
        case 'R':
            out = _fmt("%H:%M", t, out, end);
            break;
        case 's': {
            // mktime-style calls may normalise the struct they are given, so it works on a copy
            // and the caller's const tm stays as it is.
            struct tm copy = *t;
            unsigned secs = (unsigned)(unsigned long long)vm_mktime(&copy);
            char buf[16];
            _vmStdio::_vmSprintf1(buf, sizeof(buf), "%u", &secs);
            out = put(buf, out, end);
            break;
        }
        case 'S':
            out = _conv(t->tm_sec, "%02d", out, end);
            break;
        case 'T':
        case 'X':
            out = _fmt("%H:%M:%S", t, out, end);
            break;
        case 'u':
            // Here Sunday is 7, while %w below keeps it as 0.
            out = _conv(t->tm_wday == 0 ? 7 : t->tm_wday, "%d", out, end);
            break;
        case 'w':
            out = _conv(t->tm_wday, "%d", out, end);
            break;
        case 'U':
            // Weeks begin on Sunday, and the days before the first Sunday are week 0: Friday 1
            // January 2021 gives (0 - 5 + 7) / 7 = 0, Sunday 3 January gives (2 - 0 + 7) / 7 = 1.
            out = _conv((t->tm_yday - t->tm_wday + 7) / 7, "%02d", out, end);
            break;
        case 'W':
            // The same count with weeks from Monday, so Sunday is taken as the sixth day after
            // Monday.
            out = _conv((t->tm_yday - (t->tm_wday == 0 ? 6 : t->tm_wday - 1) + 7) / 7, "%02d", out, end);
            break;
        case 'v':
            out = _fmt("%e-%b-%Y", t, out, end);
            break;
        case 'y':
            // The second remainder keeps the result within 0 to 99 for a negative year as well.
            out = _conv(((year % 100) + 100) % 100, "%02d", out, end);
            break;
        case 'Y':
            // A width cuts as well as pads: a year past 9999 (the local time of a certificate's
            // 99991231235959Z east of Greenwich) is written in full.
            out = _conv(year, year > 9999 ? "%d" : "%04d", out, end);
            break;
        case 'Z':
            *out++ = '?';
            break;
        // An unknown letter is written without its '%'; "%%" also ends up here and gives a single
        // '%'.
        default:
            *out++ = *f;
            break;
        }
    }
    return out;
}

size_t _vmDateParser::strFtime(char *buf, size_t n, const char *fmt, const struct tm *t)
{
    if (!buf || n == 0)
        return 0;
    // Here the end is the full n, so a text that leaves no room for the terminator shows as len ==
    // n and returns 0 with buf unterminated. A null t gives an empty, terminated text, for which 0
    // is returned too.
    char *e = _fmt(fmt ? fmt : "%c", t, buf, buf + n);
    size_t len = (size_t)(e - buf);
    if (len >= n)
        return 0;
    buf[len] = 0;
    return len;
}

void _vmDateParser::toBiasStr(int minutes, StringBuffer &out)
{
    // The sign is written apart from the numbers because the hours alone can lose it: -30 minutes
    // has 0 hours and must give "-0030".
    out.appendChar(minutes < 0 ? '-' : '+');
    // Widened before negating, as the smallest int has no positive counterpart in an int.
    long long a = minutes < 0 ? -(long long)minutes : minutes;
    int h = (int)(a / 60), m = (int)(a % 60);
    char buf[32];
    _vmStdio::_vmSprintf2(buf, sizeof(buf), "%02d%02d", &h, &m);
    out.append(buf);
}

void _vmDateParser::toRfc3339Offset(int minutes, StringBuffer &out)
{
    out.appendChar(minutes < 0 ? '-' : '+');
    long long a = minutes < 0 ? -(long long)minutes : minutes;
    int h = (int)(a / 60), m = (int)(a % 60);
    char buf[32];
    _vmStdio::_vmSprintf2(buf, sizeof(buf), "%02d:%02d", &h, &m);
    out.append(buf);
}

const char *_vmDateParser::monthName(int m)
{
    // Clamping keeps the index below within the table for every int.
    if (m <= 0)
        m = 1;
    if (m >= 13)
        m = 12;
    return monthsCap[m - 1];
}

void _vmDateParser::generateDateRFC822(VelmoraSysTime &t, StringBuffer &out)
{
    StringBuffer zone;
    VelmoraSysTime f;
    // The local conversion works on a copy, so t keeps its own date and time.
    f.copyFrom(t);
    if (t.m_isLocal) {
        t.getIsDst();
        int o = 0;
        // Gives the offset in whole minutes together with fields that match it, so the text reads
        // back to the same second even in a zone whose offset has odd seconds.
        f.toLocalTextFields(o);
        if (o == 0)
            zone.append("GMT");
        else
            toBiasStr(o, zone);
    } else {
        zone.append("GMT");
    }
    out.clear();
    char buf[120];
    // Four year digits (RFC 5322 3.3): year 1 is "0001", which reads back as year 1. The width
    // also cuts, so a year past 9999 is written in full.
    _vmStdio::_vmSprintf5(buf, sizeof(buf),
                          f.m_year > 9999 ? "DOW, %02w MONTH %w %02w:%02w:%02w " : "DOW, %02w MONTH %04w %02w:%02w:%02w ",
                          &f.m_day, &f.m_year, &f.m_hour, &f.m_minute, &f.m_second);
    out.append(buf);
    // The weekday is taken from the stored field, not computed from the date. The tests on f keep
    // both table indexes in range; those on t leave the same repairs in the caller's object.
    if (t.m_dayOfWeek > 6)
        t.m_dayOfWeek = 0;
    if (f.m_dayOfWeek > 6)
        f.m_dayOfWeek = 0;
    // DOW and MONTH are placeholders in the format, filled in by name once the numbers are
    // printed.
    out.replaceFirstOccurance("DOW", daysCap[f.m_dayOfWeek], false);
    if (t.m_month == 0 || t.m_month > 12)
        t.m_month = 1;
    if (f.m_month == 0 || f.m_month > 12)
        f.m_month = 1;
    out.replaceFirstOccurance("MONTH", monthsCap[f.m_month - 1], false);
    out.append(zone);
}

void _vmDateParser::generateCurrentDateRFC822(StringBuffer &out)
{
    currentLocal("%a, %d %b %Y %H:%M:%S ", false, out);
}

void _vmDateParser::generateCurrentDateJscript(StringBuffer &out)
{
    currentLocal("%a %b %d %Y %H:%M:%S ", false, out);
}

void _vmDateParser::generateCurrentDateAtom(bool, StringBuffer &out)
{
    currentLocal("%Y-%m-%dT%H:%M:%S", false, out);
}

void _vmDateParser::generateCurrentGmtDateRFC822(StringBuffer &out, LogBase &)
{
    vm_tzset();
    time_t now = time(nullptr);
    struct tm t;
    memset(&t, 0, sizeof(t));
    gmtime_r(&now, &t);
    char area[200];
    // "+0000" holds no '%', so _fmt copies it through unchanged.
    char *e = _fmt("%a, %d %b %Y %H:%M:%S +0000", &t, area, area + sizeof(area) - 1);
    *e = 0;
    out.clear();
    out.append(area);
}

void _vmDateParser::SysTimeToAtomDate(VelmoraSysTime &t, StringBuffer &out)
{
    out.clear();
    t.toGmtSysTime();
    char buf[80];
    // Four year digits (RFC 3339 5.6); a year past 9999 in full.
    _vmStdio::_vmSprintf6(buf, sizeof(buf), t.m_year > 9999 ? "%w-%02w-%02wT%02w:%02w:%02wZ" : "%04w-%02w-%02wT%02w:%02w:%02wZ",
                          &t.m_year, &t.m_month, &t.m_day, &t.m_hour, &t.m_minute, &t.m_second);
    out.append(buf);
}

// The fields as they stand into lt (no normalising).
static void fieldsIntoTm(const VelmoraSysTime &f, struct tm &lt)
{
    // tm_yday and the zone members stay 0, so the result suits only patterns made of plain date
    // and time fields, not %j or the week numbers.
    memset(&lt, 0, sizeof(lt));
    lt.tm_wday = f.m_dayOfWeek;
    lt.tm_year = (int)f.m_year - 1900;
    lt.tm_mon = (int)f.m_month - 1;
    lt.tm_mday = f.m_day;
    lt.tm_hour = f.m_hour;
    lt.tm_min = f.m_minute;
    lt.tm_sec = f.m_second;
}

void _vmDateParser::SysTimeToRfc3339(VelmoraSysTime &t, bool local, bool withMs, StringBuffer &out)
{
    if (!local) {
        SysTimeToAtomDate(t, out);
        return;
    }
    out.clear();
    t.toLocalSysTime();
    StringBuffer offset;
    int offsetSecs = t.getGmtOffsetInSeconds();
    toRfc3339Offset(offsetSecs / 60, offset);
    // The fields themselves serve when the run time cannot break the instant down.
    struct tm lt;
    // Filled in before the call below, so that lt holds usable fields even if that call leaves it
    // alone.
    fieldsIntoTm(t, lt);
    long long secs = t.toUnixTime_gmt64();
    vm_localtime_r(&secs, &lt);
    // With an offset of 1172 seconds the text shows +00:19, which is 32 seconds short. Zone-local
    // fields beside that offset would read back 32 seconds late, so fields of UTC plus 19 minutes
    // are used.
    if (offsetSecs % 60 != 0) {
        // An offset with seconds (local mean time): the fields are UTC plus the whole minutes
        // written, so that the text reads back to this instant.
        VelmoraSysTime f;
        // A copy again, since toLocalTextFields may replace the fields with ones that are no
        // longer the zone's own local time.
        f.copyFrom(t);
        int minutes = 0;
        f.toLocalTextFields(minutes);
        fieldsIntoTm(f, lt);
    }
    char area[200];
    char *e = _fmt("%Y-%m-%dT%H:%M:%S", &lt, area, area + sizeof(area) - 1);
    *e = 0;
    out.append(area);
    if (withMs) {
        // struct tm has no part for fractions, so the milliseconds come from t; 7 is written as
        // ".007".
        int ms = t.m_milliseconds;
        char buf[16];
        _vmStdio::_vmSprintf1(buf, sizeof(buf), "%03d", &ms);
        out.appendChar('.');
        out.append(buf);
    }
    out.append(offset);
}

void _vmDateParser::FileTimeToStringGmt(const VelmoraFileTime &ft, StringBuffer &out)
{
    VelmoraSysTime t;
    ft.toSystemTime_gmt(t);
    char buf[80];
    _vmStdio::_vmSprintf6(buf, sizeof(buf), "%02w/%02w/%04w %02w:%02w:%02w", &t.m_month, &t.m_day, &t.m_year,
                          &t.m_hour, &t.m_minute, &t.m_second);
    out.append(buf);
}

void _vmDateParser::AppendCurrentUtcFileTime(DataBuffer &out)
{
    out.clear();
    VelmoraFileTime ft;
    ft.getCurrentGmt();
    // The low half goes first, so the two little-endian words together form one little-endian
    // 64-bit value.
    out.appendUint32_le(ft.getLowDateTime());
    out.appendUint32_le(ft.getHighDateTime());
}

// ---------------------------------------------------------------------------------------
// Text members of VelmoraSysTime

void VelmoraSysTime::getIso8601Timestamp(StringBuffer &out) const
{
    VelmoraSysTime u;
    // The method is const, so the conversion to UTC is done on a copy. The text is appended to
    // what out already holds.
    u.copyFrom(*this);
    u.toGmtSysTime();
    char buf[80];
    const char *format = u.m_year > 9999 ? "%w%02w%02wT%02w%02w%02wZ" : "%04w%02w%02wT%02w%02w%02wZ";
    _vmStdio::_vmSprintf6(buf, sizeof(buf), format, &u.m_year, &u.m_month, &u.m_day,
                          &u.m_hour, &u.m_minute, &u.m_second);
    out.append(buf);
}

void VelmoraSysTime::toLocalTextFields(int &offsetMinutes)
{
    toLocalSysTime();
    int secs = getGmtOffsetInSeconds();
    // Division rounds toward zero, so an offset of -1172 seconds gives -19 minutes and also counts
    // as having odd seconds.
    offsetMinutes = secs / 60;
    if (secs % 60 == 0)
        return;
    SYSTEMTIME st;
    // Rebuilds the fields as UTC plus the whole minutes reported. If that fails, the ordinary
    // local fields stay.
    if (!WinTime::unixToFields(toUnixTime_gmt64() + (long long)offsetMinutes * 60, st))
        return;
    // Saved and put back, so that reloading the fields does not change the daylight-saving state
    // found by the local conversion.
    int dst = m_isDst;
    fromSYSTEMTIME(st, true);
    m_isDst = dst;
}

void VelmoraSysTime::getAsnUtcDateTime(StringBuffer &out)
{
    toGmtSysTime();
    // Copied to ints because "%d" reads ints through the pointers. The century is lost: 2049 gives
    // "49" and 1950 gives "50", so the form suits only years whose century the reader can infer.
    int f[6] = {m_year % 100, m_month, m_day, m_hour, m_minute, m_second};
    char buf[80];
    _vmStdio::_vmSprintf6(buf, sizeof(buf), "%02d%02d%02d%02d%02d%02dZ", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5]);
    out.append(buf);
}

void VelmoraSysTime::getRfc822String(StringBuffer &out)
{
    _vmDateParser::generateDateRFC822(*this, out);
}

void VelmoraSysTime::getRfc822StringX(XString &out)
{
    // Built in a separate buffer because generateDateRFC822 replaces its output, while this method
    // adds the date to the end of out.
    StringBuffer sb;
    _vmDateParser::generateDateRFC822(*this, sb);
    out.appendUtf8(sb.getString());
}

} // namespace velmora
