// VmDateTime, VmDateTimeW, VmDateTimeU: the public handles of one point in time
// (velmora::ClsDateTime), with char, wchar_t (UTF-32 here) and 16-bit UTF-16 text. A new
// handle holds the current UTC time.
//
// The parameter local selects local time (true) or UTC (false); getters that take it convert
// the held value in place (the instant stays, later getters see the converted fields).
// Local time comes from the C run time's zone data (TZ).
//
// Every method except ExpiresWithin and OlderThan calls the implementation directly and
// leaves LastMethodSuccess alone; those two clear it and leave it false. A handle whose
// implementation object could not be created answers false, 0 or null and does nothing.
// The lower-case text methods return text from the handle's ring of result strings (valid
// until the tenth following such call); null when the capitalised method fails.
//
// Serialize gives "year month day hour minute second 1" of the value in UTC, the form
// DeSerialize and VmDtObj read. Handles are not copyable.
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
        /* Adopts impl (a velmora::ClsDateTime*, taking over one reference), or creates a new  */  \
        /* object when impl is null. */                                                             \
        explicit Cls(void *impl);                                                                   \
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
