// ClsDateTime: the implementation object behind VmDateTime, one point in time held as a
// VelmoraSysTime (the current UTC time at construction), with conversions to and from Unix
// seconds, NTP seconds, struct tm, SYSTEMTIME, FILETIME, .NET ticks, OLE and MS-DOS dates,
// and the RFC 822, RFC 3339 and ISO 8601 texts.
//
// The parameter local selects local time (true) or UTC (false). Getters that take it answer
// from a converted copy: no getter changes the held value, so every getter's answer is the
// same whatever was read before. The DOS getters clamp the year of their answer to
// 1980..2107, the range of the DOS year field.
//
// Every method holds the object's lock for its whole run; DiffSeconds locks the two objects
// one after the other, never both at once.
#pragma once

#include <time.h>

#include "api/ClsBase.h"
#include "system/VelmoraSysTime.h"
#include "system/WinTime.h"

namespace velmora {

class ClsDtObj;
class StringBuffer;
class VelmoraFileTime;
class XString;

class ClsDateTime : public ClsBase {
public:
    ClsDateTime();
    ~ClsDateTime() override {}
    // Null when allocation fails.
    static ClsDateTime *createNewCls();

    // GetAsTimestamp(true, out).
    bool _toString(XString &out) override;
    void dotNetDispose() override {}

    bool SetFromCurrentSystemTime();
    // Low 32 bits of the UTC Unix seconds (local: through gmtUnixToLocalUnix).
    unsigned GetAsUnixTime(bool local);
    int GetAsUnixTimeInt(bool local);
    long long GetAsUnixTime64(bool local);
    double GetAsUnixTimeDbl(bool local);
    bool GetAsUnixTimeStr(bool local, XString &out);
    // The low 32 bits of t (unsigned) as UTC seconds; with local the value is then marked
    // local (the number is taken as local wall-clock seconds).
    bool SetFromUnixTime(bool local, long long t);
    bool SetFromUnixTime64(bool local, long long t);
    // t truncated toward zero; a NaN or a value outside the 64-bit range changes nothing.
    bool SetFromUnixTimeDbl(bool local, double t);
    // NTP seconds since 1900 (modulo 2^32) as UTC.
    bool SetFromNtpTime(int ntp);
    // This value's local Unix seconds minus other's; 0 when the difference does not fit in
    // a signed 32-bit value.
    int DiffSeconds(ClsDateTime &other);
    bool GetAsTmStruct(bool local, struct tm &out);
    bool SetFromTmStruct(bool local, struct tm &in);
    bool GetAsSystemTime(bool local, SYSTEMTIME &out);
    bool SetFromSystemTime(bool local, SYSTEMTIME &in);
    bool GetAsFileTime(bool local, FILETIME &out);
    bool SetFromFileTime(bool local, FILETIME &in);
    long long GetAsDateTimeTicks(bool local);
    bool SetFromDateTimeTicks(bool local, long long ticks);
    double GetAsOleDate(bool local);
    // Every time of 0001-01-01 to the end of 9999-12-31 (what GetAsOleDate answers); false,
    // the value unchanged, for a NaN or a value outside.
    bool SetFromOleDate(bool local, double d);
    // Date word * 65536 + time word (clears the log, context "GetAsDosDate").
    unsigned GetAsDosDate(bool local);
    int GetDosDateHigh(bool local);
    int GetDosDateLow(bool local);
    bool SetFromDosDate(bool local, unsigned long dos);
    bool SetFromDosDate2(bool local, unsigned short date, unsigned short time);
    int get_UtcOffset();
    bool get_IsDst();
    bool GetAsRfc822(bool local, XString &out);
    bool GetAsTimestamp(bool local, XString &out);
    // out = format with YYYY, MM, DD, hh, mm, ss replaced (in that order, case-sensitive)
    // and TZD replaced by +hhmm/-hhmm (local with a non-zero offset) or "Z"; true.
    bool GetAsIso8601(const char *format, bool local, XString &out);
    // UTC, not below 1970; true.
    bool AddSeconds(int n);
    // Local calendar days; the value becomes local; true.
    bool AddDays(int n);
    bool SetFromDtObj(ClsDtObj &d);
    // "year month day hour minute second 1" of the value in UTC; true.
    bool Serialize(XString &out);
    // Sets the value when all seven numbers are read; otherwise unchanged.
    void DeSerialize(const char *text);
    // now + n units reaches the value (also when it is past); units "second(s)", "minute(s)",
    // "hour(s)", "day(s)" in any case, anything else counts seconds. The product is 64-bit.
    bool ExpiresWithin(int n, const char *units);
    // The value lies more than n units before now.
    bool OlderThan(int n, const char *units);
    // Clears the value and reads an RFC 822 date; on failure the value is the current local
    // time. The reason is in the log.
    bool SetFromRfc822(const char *text);
    // YYMMDDhhmmss plus one character (years above 70 are 19xx, 70 and below 20xx), else an
    // RFC 3339 / ISO 8601 timestamp. On failure the value is the current local time.
    bool SetFromTimestamp(const char *text);

    // For other code of the library.
    VelmoraSysTime &getVelmoraSysTime() { return m_sysTime; }
    void setFromVelmoraSysTime(VelmoraSysTime &t);
    void toVelmoraFileTimeUtc(VelmoraFileTime &out);
    bool loadAnyFormat(bool local, StringBuffer &text);
    // Converts t in place to local time or UTC and copies its fields into d (Utc = !local).
    static void sysTimeToDtObj(VelmoraSysTime &t, bool local, ClsDtObj &d);
    void GetAsDtObj(bool local, ClsDtObj &d);
    void GetAsDateTime(bool local, VelmoraSysTime &out);
    void SetFromDateTime(bool local, VelmoraSysTime &in);

private:
    // Converts the held value in place to local time or UTC.
    void convert(bool local);
    // A copy of the held value converted to local time or UTC (the held value unchanged).
    void viewAs(bool local, VelmoraSysTime &out) const;
    // The DOS date and time words of viewAs(local), the year clamped in them only.
    void dosWords(bool local, unsigned short &date, unsigned short &time);
    // n units in seconds (64-bit); see ExpiresWithin.
    static long long unitsToSeconds(int n, const char *units);

    VelmoraSysTime m_sysTime;
};

} // namespace velmora
