/*
 * Converts a single point in time, held in m_sysTime, to and from many date formats. Setters
 * overwrite m_sysTime, and most also fix its m_isLocal flag, which says whether the fields are
 * read as local or UTC time. Getters either ask m_sysTime for a UTC-based number and shift it
 * afterwards, or convert a copy and format that. Text and record forms go through _vmDateParser
 * and a temporary ClsDtObj. Methods call one another with the lock already held, so the lock has
 * to be re-entrant.
 */
#include "api/ClsDateTime.h"

#include <math.h>
#include <string.h>
#include <new>

#include "api/ClsDtObj.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/VelmoraCritSec.h"
#include "foundation/XString.h"
#include "foundation/vmStdio.h"
#include "system/DateParser.h"
#include "system/Psdk.h"
#include "system/VelmoraFileTime.h"

namespace velmora {

ClsDateTime::ClsDateTime()
{
    setClsObjType(kClsDateTime);
    m_sysTime.getCurrentGmt();
}

ClsDateTime *ClsDateTime::createNewCls()
{
    return new (std::nothrow) ClsDateTime();
}

bool ClsDateTime::_toString(XString &out)
{
    return GetAsTimestamp(true, out);
}

// Rewrites the held fields themselves, unlike viewAs, and takes no lock: the caller must already
// hold it.
void ClsDateTime::convert(bool local)
{
    if (local)
        m_sysTime.toLocalSysTime();
    else
        m_sysTime.toGmtSysTime();
}

// Takes no lock, so callers hold it for the duration. The conversion runs on out after the copy,
// which is what lets getters answer in either zone without altering m_sysTime.
void ClsDateTime::viewAs(bool local, VelmoraSysTime &out) const
{
    out.copyFrom(m_sysTime);
    if (local)
        out.toLocalSysTime();
    else
        out.toGmtSysTime();
}

bool ClsDateTime::SetFromCurrentSystemTime()
{
    CritSecExitor cs(this);
    m_sysTime.getCurrentGmt();
    return true;
}

unsigned ClsDateTime::GetAsUnixTime(bool local)
{
    CritSecExitor cs(this);
    unsigned t = m_sysTime.toUnixTime_gmt();
    if (!local)
        return t;
    // t is widened as an unsigned number, so it enters the shift as non-negative. The casts then
    // keep the low 32 bits of the result, wrapping modulo 2^32 if the shift crosses either end.
    return (unsigned)(unsigned long long)gmtUnixToLocalUnix((long long)t);
}

int ClsDateTime::GetAsUnixTimeInt(bool local)
{
    // The same 32 bits read as signed: from 2038-01-19 03:14:08 on, 2147483648 comes out as
    // -2147483648.
    return (int)GetAsUnixTime(local);
}

long long ClsDateTime::GetAsUnixTime64(bool local)
{
    CritSecExitor cs(this);
    long long t = m_sysTime.toUnixTime_gmt64();
    return local ? gmtUnixToLocalUnix(t) : t;
}

double ClsDateTime::GetAsUnixTimeDbl(bool local)
{
    // Goes through the 32-bit getter, so the answer is a whole number from 0 to 4294967295.
    return (double)GetAsUnixTime(local);
}

bool ClsDateTime::GetAsUnixTimeStr(bool local, XString &out)
{
    out.clear();
    // Uses the 64-bit seconds, so times before 1970 or beyond 32 bits are not wrapped as they are
    // in GetAsUnixTime.
    return out.appendInt64(GetAsUnixTime64(local));
}

bool ClsDateTime::SetFromUnixTime(bool local, long long t)
{
    CritSecExitor cs(this);
    // The casts reduce t modulo 2^32: 4294967297 is stored as 1 and -1 as 4294967295.
    m_sysTime.fromUnixTime(local, (unsigned)(unsigned long long)t);
    return true;
}

bool ClsDateTime::SetFromUnixTime64(bool local, long long t)
{
    CritSecExitor cs(this);
    m_sysTime.fromUnixTime64(local, t);
    return true;
}

bool ClsDateTime::SetFromUnixTimeDbl(bool local, double t)
{
    // Converting a double outside the range of long long is undefined: such values (and
    // NaN) leave the value as it is.
    if (!(t > -9.2e18 && t < 9.2e18))
        return true;
    return SetFromUnixTime64(local, (long long)trunc(t));
}

bool ClsDateTime::SetFromNtpTime(int ntp)
{
    CritSecExitor cs(this);
    // The constant is 4294967296 - 2208988800, so the unsigned addition acts as the subtraction.
    // An ntp with the bits of 2208988800 gives 0, the start of 1970, while ntp 0 gives 2085978496,
    // which is 2036-02-07 06:28:16 UTC, where the 32-bit NTP count starts over.
    unsigned secs = (unsigned)ntp + 2085978496u;  // less 2208988800, modulo 2^32
    m_sysTime.fromUnixTime(false, secs);
    return true;
}

int ClsDateTime::DiffSeconds(ClsDateTime &other)
{
    // Each call takes and releases its own object's lock, so two threads comparing the same pair
    // in opposite order cannot deadlock. Both sides must use the same local argument, or the zone
    // offset would enter the difference.
    long long a = GetAsUnixTime64(true);
    long long b = other.GetAsUnixTime64(true);
    return vm64::toSignedInt(a - b);
}

bool ClsDateTime::GetAsTmStruct(bool local, struct tm &out)
{
    CritSecExitor cs(this);
    VelmoraSysTime v;
    viewAs(local, v);
    if (local) {
        v.toTmStruct(out);
        return true;
    }
    // UTC fields go straight into the tm: normalising them as local time (mktime) would move
    // a UTC wall time that falls into the local zone's daylight-saving gap by an hour.
    long long secs = WinTime::fieldsToUnix(v.m_year, v.m_month, v.m_day, v.m_hour, v.m_minute, v.m_second);
    // gmtime_r works out the weekday and day of the year from the seconds, so a value whose stored
    // day of week is 0 still gives a complete tm. If it fails, the fields are copied from v
    // instead.
    time_t tt = (time_t)secs;
    memset(&out, 0, sizeof(out));
    if (!gmtime_r(&tt, &out))
        v.toTmStruct(out);
    return true;
}

bool ClsDateTime::SetFromTmStruct(bool local, struct tm &in)
{
    CritSecExitor cs(this);
    m_sysTime.fromTmStruct(local, in);
    return true;
}

bool ClsDateTime::GetAsSystemTime(bool local, SYSTEMTIME &out)
{
    CritSecExitor cs(this);
    VelmoraSysTime v;
    viewAs(local, v);
    v.toSYSTEMTIME(out);
    return true;
}

bool ClsDateTime::SetFromSystemTime(bool local, SYSTEMTIME &in)
{
    CritSecExitor cs(this);
    m_sysTime.fromSYSTEMTIME(in, local);
    return true;
}

bool ClsDateTime::GetAsFileTime(bool local, FILETIME &out)
{
    CritSecExitor cs(this);
    VelmoraFileTime ft;
    // The UTC file time is taken first and shifted as a number afterwards, so m_sysTime is not
    // converted.
    m_sysTime.toFileTime_gmt(ft);
    if (local)
        ft.toLocalFileTime_careful();
    ft.toFILETIME(out);
    return true;
}

bool ClsDateTime::SetFromFileTime(bool local, FILETIME &in)
{
    CritSecExitor cs(this);
    VelmoraFileTime ft;
    ft.fromFILETIME(in);
    ft.toSystemTime_gmt(m_sysTime);
    // Only the flag changes here; the fields are not shifted. With local set, the number in the
    // FILETIME is thus taken as local wall-clock time. The flag is set last so that it holds
    // whatever the conversion left in it.
    m_sysTime.m_isLocal = local;
    return true;
}

long long ClsDateTime::GetAsDateTimeTicks(bool local)
{
    CritSecExitor cs(this);
    VelmoraFileTime ft;
    m_sysTime.toFileTime_gmt(ft);
    if (local)
        ft.toLocalFileTime_careful();
    return ft.getDateTimeTicks();
}

bool ClsDateTime::SetFromDateTimeTicks(bool local, long long ticks)
{
    CritSecExitor cs(this);
    VelmoraFileTime ft;
    ft.fromDateTimeTicks(ticks);
    ft.toSystemTime_gmt(m_sysTime);
    // As in SetFromFileTime, the ticks fill the fields unshifted and the flag then decides which
    // zone they are read in.
    m_sysTime.m_isLocal = local;
    return true;
}

double ClsDateTime::GetAsOleDate(bool local)
{
    CritSecExitor cs(this);
    VelmoraSysTime v;
    // The copy is passed unconverted, because toOleDate receives local itself.
    v.copyFrom(m_sysTime);
    return v.toOleDate(local);
}

bool ClsDateTime::SetFromOleDate(bool local, double d)
{
    CritSecExitor cs(this);
    return m_sysTime.fromOleDate(local, d);
}

unsigned ClsDateTime::GetAsDosDate(bool local)
{
    CritSecExitor cs(this);
    m_log.ClearLog();
    LogContextExitor ctx(m_log, "GetAsDosDate");
    logVelmoraVersion(m_log);
    unsigned short d = 0, t = 0;
    dosWords(local, d, t);
    // The date word fills the upper half: date 0x5225 and time 0x528F give 0x5225528F. Widening d
    // to unsigned first keeps a word of 0x8000 or more from being shifted into the sign bit of an
    // int.
    return ((unsigned)d << 16) | t;
}

void ClsDateTime::dosWords(bool local, unsigned short &date, unsigned short &time)
{
    // The words of a copy: the year is clamped in the answer only, never in the held value.
    CritSecExitor cs(this);
    VelmoraSysTime v;
    // The view is already in the requested zone when it is split into words.
    viewAs(local, v);
    v.toDosDateTime(false, date, time, nullptr);
}

int ClsDateTime::GetDosDateHigh(bool local)
{
    unsigned short d = 0, t = 0;
    dosWords(local, d, t);
    return d;
}

int ClsDateTime::GetDosDateLow(bool local)
{
    unsigned short d = 0, t = 0;
    dosWords(local, d, t);
    return t;
}

bool ClsDateTime::SetFromDosDate(bool local, unsigned long dos)
{
    // The reverse of GetAsDosDate: 0x5225528F splits into 0x5225 and 0x528F. Where unsigned long
    // is wider than 32 bits, the masks drop the extra high bits.
    return SetFromDosDate2(local, (unsigned short)((dos >> 16) & 0xFFFF), (unsigned short)(dos & 0xFFFF));
}

bool ClsDateTime::SetFromDosDate2(bool local, unsigned short date, unsigned short time)
{
    CritSecExitor cs(this);
    m_sysTime.fromDosDateTime(date, time, nullptr);
    // The words carry no zone, so local only labels the decoded fields and does not shift them.
    m_sysTime.m_isLocal = local;
    return true;
}

int ClsDateTime::get_UtcOffset()
{
    CritSecExitor cs(this);
    return m_sysTime.getGmtOffsetInSeconds();
}

bool ClsDateTime::get_IsDst()
{
    CritSecExitor cs(this);
    return m_sysTime.getIsDst() != 0;
}

bool ClsDateTime::GetAsRfc822(bool local, XString &out)
{
    CritSecExitor cs(this);
    VelmoraSysTime v;
    viewAs(local, v);
    // Values set from bare fields (DeSerialize, SetFromDtObj, the digit timestamps) carry day
    // of week 0; the day name written must be the date's own.
    if (v.m_year > 0 && v.m_month >= 1 && v.m_month <= 12)
        v.m_dayOfWeek = (uint16_t)_vmDateParser::DayOfWeek(v.m_year, v.m_month, v.m_day);
    StringBuffer sb;
    _vmDateParser::generateDateRFC822(v, sb);
    out.setFromUtf8(sb.getString());
    return true;
}

bool ClsDateTime::GetAsTimestamp(bool local, XString &out)
{
    CritSecExitor cs(this);
    VelmoraSysTime v;
    // The copy goes in unconverted: SysTimeToRfc3339 is given local and deals with the zone
    // itself.
    v.copyFrom(m_sysTime);
    StringBuffer sb;
    _vmDateParser::SysTimeToRfc3339(v, local, false, sb);
    out.setFromUtf8(sb.getString());
    return true;
}

// Fills in the tokens one after another over the whole text. For 2021-01-05 10:20:30 UTC,
// "YYYY-MM-DDThh:mm:ssTZD" becomes "2021-01-05T10:20:30Z". Letters meant literally are replaced
// too if they spell a token. Inserted values are digits, so they cannot form a later token. A null
// format counts as empty and gives empty text.
bool ClsDateTime::GetAsIso8601(const char *format, bool local, XString &out)
{
    CritSecExitor cs(this);
    VelmoraSysTime v;
    viewAs(local, v);
    int offsetMinutes = 0;
    if (local)
        v.toLocalTextFields(offsetMinutes);
    StringBuffer sb(format ? format : "");
    struct Field {
        const char *token, *fmt;
        const uint16_t *value;
    } fields[] = {
        // The width cuts as well as pads: a year past 9999 (local time of 9999-12-31 23:59:59
        // UTC east of Greenwich) is written in full.
        {"YYYY", v.m_year > 9999 ? "%w" : "%04w", &v.m_year},
        {"MM", "%02w", &v.m_month},
        {"DD", "%02w", &v.m_day},
        {"hh", "%02w", &v.m_hour},
        {"mm", "%02w", &v.m_minute},
        {"ss", "%02w", &v.m_second},
    };
    for (const Field &f : fields) {
        // A uint16_t has at most five digits, so 16 bytes are enough even for a year past 9999.
        char buf[16];
        _vmStdio::_vmSprintf1(buf, sizeof(buf), f.fmt, f.value);
        sb.replaceAllOccurances(f.token, buf);
    }
    // Local time with a zero offset is written as "Z", the same as UTC.
    StringBuffer tzd;
    if (local && offsetMinutes != 0)
        _vmDateParser::toBiasStr(offsetMinutes, tzd);
    else
        tzd.setString("Z");
    sb.replaceAllOccurances("TZD", tzd.getString());
    out.setFromUtf8(sb.getString());
    return true;
}

bool ClsDateTime::AddSeconds(int n)
{
    CritSecExitor cs(this);
    return m_sysTime.addSeconds(n);
}

bool ClsDateTime::AddDays(int n)
{
    CritSecExitor cs(this);
    return m_sysTime.addDays(n);
}

bool ClsDateTime::SetFromDtObj(ClsDtObj &d)
{
    SYSTEMTIME st;
    // The casts keep the low 16 bits of each int, so a year of 70000 would arrive as 4464. No
    // range check is made here.
    st.wYear = (uint16_t)d.get_Year();
    st.wMonth = (uint16_t)d.get_Month();
    st.wDayOfWeek = 0;
    st.wDay = (uint16_t)d.get_Day();
    st.wHour = (uint16_t)d.get_Hour();
    st.wMinute = (uint16_t)d.get_Minute();
    st.wSecond = (uint16_t)d.get_Second();
    st.wMilliseconds = 0;
    bool local = !d.get_Utc();
    // The lock is taken only after d has been read through its own locking getters. GetAsDtObj
    // locks this object first and then d, so holding d's lock while waiting for this one would
    // risk a deadlock.
    CritSecExitor cs(this);
    m_sysTime.fromSYSTEMTIME(st, local);
    return true;
}

bool ClsDateTime::Serialize(XString &out)
{
    out.clear();
    ClsDtObj *d = ClsDtObj::createNewCls();
    if (!d)
        return false;
    _clsOwner owner(d);
    {
        // The lock covers just the copy and the filling of d, which no other thread can see. A
        // copy is needed because sysTimeToDtObj converts its argument in place.
        CritSecExitor cs(this);
        VelmoraSysTime copy;
        copy.copyFrom(m_sysTime);
        sysTimeToDtObj(copy, false, *d);
    }
    return d->Serialize(out);
}

void ClsDateTime::DeSerialize(const char *text)
{
    ClsDtObj *d = ClsDtObj::createNewCls();
    if (!d)
        return;
    _clsOwner owner(d);
    // The text is scanned into a temporary record, so a partial read changes that record and not
    // the held value.
    if (d->DeSerialize(text))
        SetFromDtObj(*d);
}

// Trims, lowercases and drops one trailing "s" before comparing, so 2 with " Hours " gives 2 *
// 3600 = 7200. A null or unknown unit leaves the factor at 1.
long long ClsDateTime::unitsToSeconds(int n, const char *units)
{
    StringBuffer u(units ? units : "");
    u.trim2();
    u.toLowerCase();
    if (u.lastChar() == 's')
        u.shorten(1);
    long long m = 1;
    if (u.equals("minute"))
        m = 60;
    else if (u.equals("hour"))
        m = 3600;
    else if (u.equals("day"))
        m = 86400;
    // n is widened before multiplying; even the largest int times 86400 fits easily in 64 bits.
    return (long long)n * m;
}

bool ClsDateTime::ExpiresWithin(int n, const char *units)
{
    long long secs = unitsToSeconds(n, units);
    VelmoraSysTime now;
    now.getCurrentGmt();
    long long t = GetAsUnixTime64(false);
    // The limit is inclusive. With now at 1000 and 2 minutes, a value of 1120 expires within the
    // span and 1121 does not. A negative n moves the limit into the past.
    return now.toUnixTime_gmt64() + secs >= t;
}

bool ClsDateTime::OlderThan(int n, const char *units)
{
    long long secs = unitsToSeconds(n, units);
    VelmoraSysTime now;
    now.getCurrentGmt();
    long long t = GetAsUnixTime64(false);
    // The limit is exclusive. With now at 1000 and 2 minutes, a value of 880 is not older and 879
    // is.
    return t < now.toUnixTime_gmt64() - secs;
}

bool ClsDateTime::SetFromRfc822(const char *text)
{
    CritSecExitor cs(this);
    // Closed by the LeaveContext call at the end; a return added in between would leave the log
    // context open.
    enterContextBase("SetFromRfc822");
    m_sysTime.clear();
    bool ok = _vmDateParser::parseRFC822Date(text ? text : "", m_sysTime, m_log);
    // The parser writes straight into m_sysTime, so a failed parse may leave some fields set; this
    // replaces them all.
    if (!ok)
        m_sysTime.getCurrentLocal();
    m_log.LeaveContext();
    return ok;
}

bool ClsDateTime::SetFromTimestamp(const char *text)
{
    CritSecExitor cs(this);
    m_log.ClearLog();
    LogContextExitor ctx(m_log, "SetFromTimestamp");
    logVelmoraVersion(m_log);
    StringBuffer s(text ? text : "");
    if (!s.containsChar('-')) {
        StringBuffer t(s);
        t.trim2();
        // Thirteen characters are six two-digit fields plus one more, which is not examined.
        // "210105102030Z" gives 2021-01-05 10:20:30, marked UTC. Text that does not yield six
        // numbers falls through to the general parser.
        if (!t.containsChar(':') && t.getSize() == 13) {
            int v[6] = {0, 0, 0, 0, 0, 0};
            if (_vmStdio::_vmSscanf6(t.getString(), "%02d%02d%02d%02d%02d%02d", &v[0], &v[1], &v[2], &v[3], &v[4],
                                     &v[5]) == 6) {
                m_sysTime.clear();
                m_sysTime.m_isLocal = false;
                // The two-digit year turns at 70: 71 gives 1971, while 70 gives 2070.
                m_sysTime.m_year = (uint16_t)(v[0] > 70 ? v[0] + 1900 : v[0] + 2000);
                m_sysTime.m_month = (uint16_t)v[1];
                m_sysTime.m_day = (uint16_t)v[2];
                m_sysTime.m_hour = (uint16_t)v[3];
                m_sysTime.m_minute = (uint16_t)v[4];
                m_sysTime.m_second = (uint16_t)v[5];
                m_sysTime.m_dayOfWeek = 0;
                return true;
            }
        }
    }
    // Parsed into a separate value, so m_sysTime is replaced only by a complete result or by the
    // fallback below.
    VelmoraSysTime parsed;
    int failCode = 0;
    bool ok = _vmDateParser::AtomDateToSysTime(s, parsed, &failCode);
    if (ok) {
        m_sysTime.copyFrom(parsed);
    } else {
        // As SetFromRfc822: text that does not read leaves the current local time.
        m_log.LogDataLong("failCode", failCode);
        m_sysTime.getCurrentLocal();
    }
    return ok;
}

void ClsDateTime::setFromVelmoraSysTime(VelmoraSysTime &t)
{
    CritSecExitor cs(this);
    m_sysTime.copyFrom(t);
}

void ClsDateTime::toVelmoraFileTimeUtc(VelmoraFileTime &out)
{
    CritSecExitor cs(this);
    m_sysTime.toFileTime_gmt(out);
}

bool ClsDateTime::loadAnyFormat(bool local, StringBuffer &text)
{
    CritSecExitor cs(this);
    return m_sysTime.loadAnyFormat(local, text);
}

// Changes t, so callers that must keep their value pass a copy. Milliseconds and day of week are
// not carried over, as the record is given neither.
void ClsDateTime::sysTimeToDtObj(VelmoraSysTime &t, bool local, ClsDtObj &d)
{
    if (local)
        t.toLocalSysTime();
    else
        t.toGmtSysTime();
    d.put_Year(t.m_year);
    d.put_Month(t.m_month);
    d.put_Day(t.m_day);
    d.put_Hour(t.m_hour);
    d.put_Minute(t.m_minute);
    d.put_Second(t.m_second);
    d.put_Utc(!local);
}

void ClsDateTime::GetAsDtObj(bool local, ClsDtObj &d)
{
    CritSecExitor cs(this);
    VelmoraSysTime v;
    v.copyFrom(m_sysTime);
    sysTimeToDtObj(v, local, d);
}

void ClsDateTime::GetAsDateTime(bool local, VelmoraSysTime &out)
{
    CritSecExitor cs(this);
    out.copyFrom(m_sysTime);
    if (local)
        out.toLocalSysTime();
    else
        out.toGmtSysTime();
}

void ClsDateTime::SetFromDateTime(bool local, VelmoraSysTime &in)
{
    CritSecExitor cs(this);
    m_sysTime.copyFrom(in);
    // Converting after the copy leaves the held value in the requested zone whichever zone in was
    // expressed in.
    convert(local);
}

} // namespace velmora
