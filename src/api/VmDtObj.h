// VmDtObj, VmDtObjW, VmDtObjU: the public handles of a date/time record
// (velmora::ClsDtObj): year, month, day, hour, minute, second and a UTC flag, with char,
// wchar_t (UTF-32 here) and 16-bit UTF-16 text. A new record reads 1900-01-01 00:00:00 local.
//
// The field accessors store and return the numbers as given, without a range check;
// Serialize clamps them into their calendar ranges first, in the record itself. The
// serialised text is "year month day hour minute second utc" ("1900 1 1 0 0 0 0").
//
// Serialize sets LastMethodSuccess (false without a string to fill); DeSerialize sets it
// true and reads the text; the accessors leave it alone. A handle whose record could not be
// created answers 0, false or null and does nothing. Handles are not copyable.
#pragma once

#include "VmMultiByteBase.h"

class VmString;

#define VM_DTOBJ_DECLARE(Cls, Base, Ch)                                                            \
    class Cls : public Base {                                                                      \
    public:                                                                                        \
        Cls();                                                                                     \
        ~Cls() override;                                                                           \
        /* Null when allocation fails. */                                                          \
        static Cls *createNew();                                                                   \
        /* Adopts impl (a velmora::ClsDtObj*, taking over one reference), releasing the record  */ \
        /* held before; null and the record already held are ignored. */                         \
        void inject(void *impl);                                                                   \
                                                                                                   \
        int get_Year();                                                                            \
        void put_Year(int v);                                                                      \
        /* Month 1 to 12; StructTmYear and StructTmMonth are the struct tm forms of Year and   */ \
        /* Month (years since 1900, months from 0).                                            */ \
        int get_Month();                                                                           \
        void put_Month(int v);                                                                     \
        int get_Day();                                                                             \
        void put_Day(int v);                                                                       \
        int get_Hour();                                                                            \
        void put_Hour(int v);                                                                      \
        int get_Minute();                                                                          \
        void put_Minute(int v);                                                                    \
        int get_Second();                                                                          \
        void put_Second(int v);                                                                    \
        /* True when the fields are UTC, false when local time.                                */ \
        bool get_Utc();                                                                            \
        void put_Utc(bool b);                                                                      \
        int get_StructTmYear();                                                                    \
        void put_StructTmYear(int v);                                                              \
        int get_StructTmMonth();                                                                   \
        void put_StructTmMonth(int v);                                                             \
                                                                                                   \
        bool Serialize(VmString &out);                                                             \
        const Ch *serialize();                                                                     \
        void DeSerialize(const Ch *text);                                                          \
                                                                                                   \
    private:                                                                                       \
        Cls(const Cls &) = delete;                                                                 \
        Cls &operator=(const Cls &) = delete;                                                      \
    };

VM_DTOBJ_DECLARE(VmDtObj, VmMultiByteBase, char)
VM_DTOBJ_DECLARE(VmDtObjW, VmWideCharBase, wchar_t)
VM_DTOBJ_DECLARE(VmDtObjU, VmUtf16Base, char16_t)
#undef VM_DTOBJ_DECLARE
