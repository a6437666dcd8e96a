// _vmDateParser: the stateless calendar and date-text routines (all static).
//
// Calendar (DateParser.cpp): day of week and leap years on the proleptic Gregorian calendar,
// and OLE Automation dates: a double counting days from 1899-12-30 00:00, whose fraction is
// the time of day (for a negative date the fraction still counts forward from the midnight of
// the day named by the integer part, so -1.25 is 1899-12-29 06:00). Valid OLE dates run from
// -657434 (0100-01-01) to 2958465 (9999-12-31).
//
// Date texts (DateTexts.cpp, DateWriters.cpp): the RFC 822 / RFC 5322 dates of mail and HTTP
// headers, RFC 3339 / ISO 8601 timestamps, X.509 digits and the JSON '/Date(ms)/' form.
#pragma once

#include <stddef.h>
#include <time.h>

namespace velmora {

class DataBuffer;
class LogBase;
class StringBuffer;
class VelmoraFileTime;
class VelmoraSysTime;

class _vmDateParser {
public:
    _vmDateParser() {}
    virtual ~_vmDateParser() {}

    // Days before each month of a common year, indexed by month 1-12 (entry 13 is 365).
    static const int pnDaysBeforeMonth[14];
    // Days of each month: row 0 common years, row 1 leap years.
    static const int ndays[2][12];

    // ---- Calendar ----
    // 0 = Sunday .. 6 = Saturday; year > 0, month 1-12 (other months give 0).
    static int DayOfWeek(int year, int month, int day);
    static bool IsLeapYear(int year);
    // Leap days from year 0 up to the year before (year > 0; 0 otherwise).
    static int CountOfFeb29(int year);

    // OLE date of the fields. A month outside 1-12, a year outside 0-9999 or a day of 0 or
    // beyond the month fails with out = 2.0; minutes and seconds of 60 or more and hours of 24
    // or more are taken as 0.
    static bool TmToVariant(int year, int month, int day, int hour, int minute, int second,
                            double &out);
    // Fields of an OLE date, rounded to the nearest second (never past 9999-12-31 23:59:59);
    // false outside 0001-01-01 00:00:00 to the end of 9999-12-31 (or for a NaN).
    static bool VariantToTm(double d, struct tm &out);
    // Converts t in place to local time, then its OLE date (2.0 when invalid).
    static double SystemTimeToVariant(VelmoraSysTime &t);
    // The fields of d marked local (milliseconds 0); outside VariantToTm's range out becomes the
    // current UTC time and false is returned.
    static bool VariantToSystemTime(double &d, VelmoraSysTime &out);
    static void VariantToDosDateTime(double &d, unsigned short &date, unsigned short &time);
    static int getNumDaysOld(VelmoraSysTime &t);

    // ---- Name tables ----
    static const char *const daysCap[7];
    static const char *const monthsCap[12];
    static const char *const days[7];
    static const char *const months[12];
    static const char *const months2[12];
    static const char *const _days[7];
    static const char *const _months[12];

    // ---- Writers (DateWriters.cpp) ----
    // 'Www, DD Mmm YYYY hh:mm:ss Z' (out replaced); Z is "GMT" for UTC or a zero offset, else
    // +hhmm / -hhmm. A day of week above 6 and a month of 0 or above 12 are repaired in t
    // (Sunday, January).
    static void generateDateRFC822(VelmoraSysTime &t, StringBuffer &out);
    // Current local time 'Www, DD Mmm YYYY hh:mm:ss +hhmm' (out replaced).
    static void generateCurrentDateRFC822(StringBuffer &out);
    // Current UTC time 'Www, DD Mmm YYYY hh:mm:ss +0000' (out replaced).
    static void generateCurrentGmtDateRFC822(StringBuffer &out, LogBase &log);
    // Current local time 'Www Mmm DD YYYY hh:mm:ss +hhmm' (out replaced).
    static void generateCurrentDateJscript(StringBuffer &out);
    // Current local time 'YYYY-MM-DDThh:mm:ss+hhmm' (out replaced); the bool has no effect.
    static void generateCurrentDateAtom(bool unused, StringBuffer &out);
    // local: t converted in place to local time, 'YYYY-MM-DDThh:mm:ss[.mmm]+hh:mm';
    // otherwise SysTimeToAtomDate. out replaced.
    static void SysTimeToRfc3339(VelmoraSysTime &t, bool local, bool withMs, StringBuffer &out);
    // t converted in place to UTC; 'Y-MM-DDThh:mm:ssZ' with the year unpadded (out replaced).
    static void SysTimeToAtomDate(VelmoraSysTime &t, StringBuffer &out);
    // Appends 'MM/DD/YYYY hh:mm:ss' of the UTC breakdown.
    static void FileTimeToStringGmt(const VelmoraFileTime &ft, StringBuffer &out);
    // Replaces the buffer's bytes by the current UTC time as a little-endian 8-byte FILETIME.
    static void AppendCurrentUtcFileTime(DataBuffer &out);
    // Appends +hhmm / -hhmm (+hh:mm / -hh:mm) of an offset in minutes.
    static void toBiasStr(int minutes, StringBuffer &out);
    static void toRfc3339Offset(int minutes, StringBuffer &out);
    // "Jan".."Dec"; "Jan" for m <= 0, "Dec" for m >= 13.
    static const char *monthName(int m);

    // The strftime-style formatter: copies format to out (stopping at end, without a
    // terminator) and replaces each conversion; returns where the text ends.
    static char *_fmt(const char *format, const struct tm *t, char *out, char *end);
    // One number through the library's printf, copied to out (stopping at end).
    static char *_conv(int n, const char *numberFormat, char *out, char *end);
    // _fmt into buf of n bytes ("%c" for a null fmt): 0 when the text filled all n bytes,
    // else the length of the terminated text.
    static size_t strFtime(char *buf, size_t n, const char *fmt, const struct tm *t);

    // ---- Readers (DateTexts.cpp) ----
    // The tolerant RFC 822 / RFC 5322 reader (day name optional, day-first or month-first,
    // two-, three- or four-digit years, zone names, numeric offsets with or without a colon,
    // am/pm). The result is UTC. On failure the reason is logged and out is left unchanged.
    static bool parseRFC822Date(const char *s, VelmoraSysTime &out, LogBase &log);
    // RFC 3339 / ISO 8601 date and time joined by "T" (extended or basic form, optional
    // fraction, "Z" or an offset). The result is UTC. failCode (may be null): 0 success,
    // 1 date unreadable, 2 no "T", 3 time unreadable, 4 offset unreadable; out is then left
    // with the fields stored so far.
    static bool AtomDateToSysTime(const StringBuffer &s, VelmoraSysTime &out, int *failCode);
    // Replaces each field out of range by the same field of the current UTC time, then a day
    // of 0 or beyond the month by 1. A year outside 1960 to 5000 counts as out of range: the
    // repair for dates read from mail, HTTP and file headers, where such a year is a garbled
    // field.
    static void checkFixSystemTime(VelmoraSysTime &t);
    // The same repair for a certificate's validity time (notBefore, notAfter), whose year is a
    // real one: every year from 1 to 9999 is kept (UTCTime gives 1950 to 2049, GeneralizedTime
    // 0001 to 9999; RFC 5280 4.1.2.5 makes 99991231235959Z the notAfter of a certificate with
    // no well-defined expiration date), and only a year 0 takes the current year. The other
    // fields are repaired as above, and the day of week is then computed from the date, so
    // that the day name written with it is that date's.
    static void checkFixCertTime(VelmoraSysTime &t);

private:
    // checkFixSystemTime with the years minYear to maxYear kept.
    static void repairFields(VelmoraSysTime &t, unsigned minYear, unsigned maxYear);
};

} // namespace velmora
