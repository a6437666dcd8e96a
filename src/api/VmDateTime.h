#pragma once

#include <time.h>

#include "VmDtObj.h"
#include "VmMultiByteBase.h"
#include "../system/WinTime.h"

class VmString;
class VmTask;
class VmTaskW;
class VmTaskU;

#define VM_DATETIME_DECLARE(Cls, Base, Ch, DtObj, Task)                                             \
    class Cls : public Base {                                                                       \
    public:                                                                                         \
        Cls();                                                                                      \
        /* Adopts object (a velmora::ClsDateTime*, taking over one reference), or creates */        \
        /* a new one when object is null. */                                                        \
        explicit Cls(void *object);                                                                 \
        ~Cls() override;                                                                            \
        static Cls *createNew();                                                                    \
        /* Adopts impl (one reference taken over), releasing the object held; null ignored. */     \
        void inject(void *impl);                                                                    \
                                                                                                    \
        bool SetFromCurrentSystemTime();                                                            \
        /* Unix times: seconds since 1970-01-01 UTC; local shifts them by the zone offset.      */  \
        /* GetAsUnixTime, ...Int and ...Dbl use the 32-bit value (whole seconds).               */  \
        unsigned GetAsUnixTime(bool local);                                                         \
        int GetAsUnixTimeInt(bool local);                                                           \
        long long GetAsUnixTime64(bool local);                                                      \
        double GetAsUnixTimeDbl(bool local);                                                        \
        bool GetAsUnixTimeStr(bool local, VmString &out);                                           \
        const Ch *getAsUnixTimeStr(bool local);                                                     \
        /* Only the low 32 bits of t count (unsigned). */                                           \
        bool SetFromUnixTime(bool local, long long t);                                              \
        bool SetFromUnixTime64(bool local, long long t);                                            \
        bool SetFromUnixTimeDbl(bool local, double t);                                              \
        /* Seconds since 1900-01-01 UTC, the 32 bits of an NTP time stamp.                      */  \
        bool SetFromNtpTime(int ntp);                                                               \
        /* This value minus other's, in seconds; 0 when the difference does not fit an int.     */  \
        int DiffSeconds(Cls &other);                                                                \
        bool GetAsTmStruct(bool local, struct tm &out);                                             \
        bool SetFromTmStruct(bool local, struct tm &in);                                            \
        bool GetAsSystemTime(bool local, velmora::SYSTEMTIME &out);                                 \
        bool GetAsDateTime(bool local, velmora::SYSTEMTIME &out);                                   \
        bool SetFromSystemTime(bool local, velmora::SYSTEMTIME &in);                                \
        bool GetAsFileTime(bool local, velmora::FILETIME &out);                                     \
        bool SetFromFileTime(bool local, velmora::FILETIME &in);                                    \
        /* .NET ticks: 100-nanosecond units since 0001-01-01.                                   */  \
        long long GetAsDateTimeTicks(bool local);                                                   \
        bool SetFromDateTimeTicks(bool local, long long ticks);                                     \
        /* OLE automation date: days since 1899-12-30, the time as the fraction.                */  \
        double GetAsOleDate(bool local);                                                            \
        bool SetFromOleDate(bool local, double d);                                                  \
        /* MS-DOS date in the high 16 bits, time (2-second units) in the low 16.                */  \
        unsigned long GetAsDosDate(bool local);                                                     \
        int GetDosDateHigh(bool local);                                                             \
        int GetDosDateLow(bool local);                                                              \
        bool SetFromDosDate(bool local, unsigned long dos);                                         \
        bool SetFromDosDate2(bool local, unsigned short date, unsigned short time);                 \
        /* The held value's offset from UTC in seconds, and whether DST applies to it.          */  \
        int get_UtcOffset();                                                                        \
        bool get_IsDst();                                                                           \
        bool GetAsRfc822(bool local, VmString &out);                                                \
        const Ch *getAsRfc822(bool local);                                                          \
        /* RFC 3339 text ("2026-12-27T19:13:10Z", or with the local offset).                    */  \
        bool GetAsTimestamp(bool local, VmString &out);                                             \
        const Ch *getAsTimestamp(bool local);                                                       \
        /* YYYY, MM, DD, hh, mm, ss and TZD of format replaced ("YYYY-MM-DDThh:mm:ssTZD"). */      \
        bool GetAsIso8601(const Ch *format, bool local, VmString &out);                             \
        const Ch *getAsIso8601(const Ch *format, bool local);                                       \
        bool AddSeconds(int n);                                                                     \
        bool AddDays(int n);                                                                        \
        /* A new record of the value (the caller deletes it); null when memory runs out. */        \
        DtObj *GetDtObj(bool local);                                                                \
        bool SetFromDtObj(DtObj &d);                                                                \
        bool Serialize(VmString &out);                                                              \
        const Ch *serialize();                                                                      \
        void DeSerialize(const Ch *text);                                                           \
        /* units: "seconds", "minutes", "hours" or "days" (singular too; other text: seconds).  */  \
        /* ExpiresWithin: the value is before now plus n units; OlderThan: before now less n.   */  \
        bool ExpiresWithin(int n, const Ch *units);                                                 \
        bool OlderThan(int n, const Ch *units);                                                     \
        /* A text that does not parse fails and leaves the current local time.                  */  \
        bool SetFromRfc822(const Ch *text);                                                         \
        bool SetFromTimestamp(const Ch *text);                                                      \
        /* Takes over the task's result when it is a date/time object. */                           \
        bool LoadTaskResult(Task &task);                                                            \
                                                                                                    \
    private:                                                                                        \
        Cls(const Cls &) = delete;                                                                  \
        Cls &operator=(const Cls &) = delete;                                                       \
    };

VM_DATETIME_DECLARE(VmDateTime, VmMultiByteBase, char, VmDtObj, VmTask)
VM_DATETIME_DECLARE(VmDateTimeW, VmWideCharBase, wchar_t, VmDtObjW, VmTaskW)
VM_DATETIME_DECLARE(VmDateTimeU, VmUtf16Base, char16_t, VmDtObjU, VmTaskU)
#undef VM_DATETIME_DECLARE

// Reference comments of the members the macro above declares (Doxygen expands the macro).
/**
 * @class VmDateTime
 * A date and time, char text by the Utf8 flag: set from now, Unix,
 * NTP, struct tm, SYSTEMTIME, FILETIME, .NET ticks, OLE and DOS dates, RFC 822 and RFC 3339 text;
 * read back in each of those forms, UTC or local (the bool local argument).
 *
 * A getter's local argument selects the form of its answer only: no getter changes the held value, so every
 * getter answers the same whatever was read before. Every date text has a four-digit year ("0001" for year 1)
 * and reads back to the same instant.
 *
 * VmDateTimeW and VmDateTimeU are the same class with wchar_t (UTF-32) and char16_t (UTF-16) text.
 *
 * @code
 * #include <cstdio>
 * #include <velmora/api/VmDateTime.h>
 *
 * VmDateTime dt;
 * dt.SetFromCurrentSystemTime();
 * dt.AddDays(30);
 * std::printf("%s\n", dt.getAsTimestamp(false));   // UTC, such as "2027-01-28T02:26:03Z"
 * @endcode
 */
/// @fn VmDateTime::VmDateTime()
/// Creates the handle and a date/time object holding the current time.
/// @fn VmDateTime::VmDateTime(void *object)
/// How the library's handles wrap a date/time object they made; with null, the same as VmDateTime(). An
/// application constructs a VmDateTime without arguments or calls createNew.
/// @fn VmDateTime::~VmDateTime()
/// Releases the handle's reference; the object is destroyed unless a task still holds it.
/// @fn VmDateTime *VmDateTime::createNew()
/// A new handle on the heap, which the caller deletes; null when memory runs out.
/// @fn void VmDateTime::inject(void *impl)
/// For the library's own use: adopts impl (one reference taken over), releasing the object held; null ignored.
/// @fn bool VmDateTime::SetFromCurrentSystemTime()
/// Sets the value to now.
/// @fn unsigned VmDateTime::GetAsUnixTime(bool local)
/// The value as a Unix time: seconds since 1970-01-01 UTC (local: shifted by the zone offset). GetAsUnixTime, GetAsUnixTimeInt and GetAsUnixTimeDbl use the 32-bit value (whole seconds); GetAsUnixTime64 the full value; the Str forms its decimal text.
/// @fn int VmDateTime::GetAsUnixTimeInt(bool local)
/// @copydoc VmDateTime::GetAsUnixTime
/// @fn long long VmDateTime::GetAsUnixTime64(bool local)
/// @copydoc VmDateTime::GetAsUnixTime
/// @fn double VmDateTime::GetAsUnixTimeDbl(bool local)
/// @copydoc VmDateTime::GetAsUnixTime
/// @fn bool VmDateTime::GetAsUnixTimeStr(bool local, VmString &out)
/// @copydoc VmDateTime::GetAsUnixTime
/// @fn const char *VmDateTime::getAsUnixTimeStr(bool local)
/// @copydoc VmDateTime::GetAsUnixTime
/// @fn bool VmDateTime::SetFromUnixTime(bool local, long long t)
/// Sets the value from a Unix time (seconds since 1970-01-01 UTC; local: t is local time). SetFromUnixTime takes only the low 32 bits of t (unsigned); SetFromUnixTime64 the whole value; SetFromUnixTimeDbl fractional seconds.
/// @fn bool VmDateTime::SetFromUnixTime64(bool local, long long t)
/// @copydoc VmDateTime::SetFromUnixTime
/// @fn bool VmDateTime::SetFromUnixTimeDbl(bool local, double t)
/// @copydoc VmDateTime::SetFromUnixTime
/// @fn bool VmDateTime::SetFromNtpTime(int ntp)
/// Sets the value from the 32 seconds bits of an NTP time stamp (seconds since 1900-01-01 UTC).
/// @fn int VmDateTime::DiffSeconds(VmDateTime &other)
/// This value minus other's, in seconds; 0 when the difference does not fit an int.
/// @fn bool VmDateTime::GetAsTmStruct(bool local, struct tm &out)
/// The value as a C struct tm (UTC, or local time); SetFromTmStruct sets it from one.
/// @fn bool VmDateTime::SetFromTmStruct(bool local, struct tm &in)
/// @copydoc VmDateTime::GetAsTmStruct
/// @fn bool VmDateTime::GetAsSystemTime(bool local, velmora::SYSTEMTIME &out)
/// The value as a SYSTEMTIME record (UTC, or local time; GetAsDateTime is the same); SetFromSystemTime sets it from one.
/// @fn bool VmDateTime::GetAsDateTime(bool local, velmora::SYSTEMTIME &out)
/// @copydoc VmDateTime::GetAsSystemTime
/// @fn bool VmDateTime::SetFromSystemTime(bool local, velmora::SYSTEMTIME &in)
/// @copydoc VmDateTime::GetAsSystemTime
/// @fn bool VmDateTime::GetAsFileTime(bool local, velmora::FILETIME &out)
/// The value as a FILETIME (100-nanosecond units since 1601-01-01); SetFromFileTime sets it from one.
/// @fn bool VmDateTime::SetFromFileTime(bool local, velmora::FILETIME &in)
/// @copydoc VmDateTime::GetAsFileTime
/// @fn long long VmDateTime::GetAsDateTimeTicks(bool local)
/// .NET ticks: 100-nanosecond units since 0001-01-01; SetFromDateTimeTicks sets the value from them.
/// @fn bool VmDateTime::SetFromDateTimeTicks(bool local, long long ticks)
/// @copydoc VmDateTime::GetAsDateTimeTicks
/// @fn double VmDateTime::GetAsOleDate(bool local)
/// OLE automation date: days since 1899-12-30, the time of day as the fraction; SetFromOleDate sets the value from one. OLE dates end at 9999-12-31 23:59:59: a later value (such as the local time of a certificate's 9999-12-31 23:59:59 UTC east of UTC) gives that last date. SetFromOleDate takes every time of 0001-01-01 to the end of 9999-12-31 (-693593 to below 2958466, all that GetAsOleDate answers); for a NaN or a value outside it fails and leaves the value unchanged.
/// @fn bool VmDateTime::SetFromOleDate(bool local, double d)
/// @copydoc VmDateTime::GetAsOleDate
/// @fn unsigned long VmDateTime::GetAsDosDate(bool local)
/// MS-DOS date and time: the date in the high 16 bits (GetDosDateHigh), the time in 2-second units in the low 16 (GetDosDateLow); the SetFromDosDate forms set the value from them. The DOS year field holds 1980 to 2107: a year outside is answered as the nearer end, and the held value is not changed.
/// @fn int VmDateTime::GetDosDateHigh(bool local)
/// @copydoc VmDateTime::GetAsDosDate
/// @fn int VmDateTime::GetDosDateLow(bool local)
/// @copydoc VmDateTime::GetAsDosDate
/// @fn bool VmDateTime::SetFromDosDate(bool local, unsigned long dos)
/// @copydoc VmDateTime::GetAsDosDate
/// @fn bool VmDateTime::SetFromDosDate2(bool local, unsigned short date, unsigned short time)
/// @copydoc VmDateTime::GetAsDosDate
/// @fn int VmDateTime::get_UtcOffset()
/// The held value's offset from UTC in seconds, in the process's time zone.
/// @fn bool VmDateTime::get_IsDst()
/// Whether daylight saving time applies to the held value in the process's time zone: that of the instant, also for a value held as UTC.
/// @fn bool VmDateTime::GetAsRfc822(bool local, VmString &out)
/// The value as RFC 822 text ("Tue, 29 Dec 2026 02:26:03 GMT", or with the local offset).
/// @fn const char *VmDateTime::getAsRfc822(bool local)
/// @copydoc VmDateTime::GetAsRfc822
/// @fn bool VmDateTime::GetAsTimestamp(bool local, VmString &out)
/// The value as RFC 3339 text ("2026-12-27T19:13:10Z", or with the local offset). A year past 9999 (the local time of 9999-12-31 23:59:59 UTC east of UTC) is written with all five digits.
/// @fn const char *VmDateTime::getAsTimestamp(bool local)
/// @copydoc VmDateTime::GetAsTimestamp
/// @fn bool VmDateTime::GetAsIso8601(const char *format, bool local, VmString &out)
/// The value in an ISO 8601 format: YYYY, MM, DD, hh, mm, ss and TZD of format are replaced ("YYYY-MM-DDThh:mm:ssTZD"). A year past 9999 is written with all five digits.
/// @fn const char *VmDateTime::getAsIso8601(const char *format, bool local)
/// @copydoc VmDateTime::GetAsIso8601
/// @fn bool VmDateTime::AddSeconds(int n)
/// Adds n seconds (negative: subtracts).
/// @fn bool VmDateTime::AddDays(int n)
/// Adds n days (negative: subtracts).
/// @fn VmDtObj *VmDateTime::GetDtObj(bool local)
/// A new record of the value's fields (UTC or local; the caller deletes it); null when memory runs out.
/// @fn bool VmDateTime::SetFromDtObj(VmDtObj &d)
/// Sets the value from a record's fields (UTC or local as its Utc flag says).
/// @fn bool VmDateTime::Serialize(VmString &out)
/// The value as the library's text form ("YYYY MM DD hh mm ss utc", as VmDtObj writes it); DeSerialize reads that form back (a text that does not parse changes nothing).
/// @fn const char *VmDateTime::serialize()
/// @copydoc VmDateTime::Serialize
/// @fn void VmDateTime::DeSerialize(const char *text)
/// @copydoc VmDateTime::Serialize
/// @fn bool VmDateTime::ExpiresWithin(int n, const char *units)
/// ExpiresWithin: the value is before now plus n units; OlderThan: before now less n units. units: "seconds", "minutes", "hours" or "days" (singular too; other text: seconds).
/// @fn bool VmDateTime::OlderThan(int n, const char *units)
/// @copydoc VmDateTime::ExpiresWithin
/// @fn bool VmDateTime::SetFromRfc822(const char *text)
/// Sets the value from RFC 822 or RFC 3339 (SetFromTimestamp) text; a text that does not parse fails and leaves the current local time.
/// @fn bool VmDateTime::SetFromTimestamp(const char *text)
/// @copydoc VmDateTime::SetFromRfc822
/// @fn bool VmDateTime::LoadTaskResult(VmTask &task)
/// Takes over the task's result when it is a date/time object.
