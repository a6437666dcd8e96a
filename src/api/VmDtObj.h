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

// Reference comments of the members the macro above declares (Doxygen expands the macro).
/**
 * @class VmDtObj
 * The fields of a date and time: year, month, day, hour, minute and second,
 * UTC or local; VmDateTime::GetDtObj makes one and SetFromDtObj reads one.
 * VmDtObjW and VmDtObjU are the same class with wchar_t (UTF-32) and char16_t (UTF-16) text.
 */
/// @fn VmDtObj::VmDtObj()
/// Creates the handle and a record of the fields of 1 January 1900, 00:00:00 local.
/// @fn VmDtObj::~VmDtObj()
/// Releases the handle's reference; the record is destroyed unless a task still holds it.
/// @fn VmDtObj *VmDtObj::createNew()
/// A new handle on the heap, which the caller deletes; null when memory runs out.
/// @fn void VmDtObj::inject(void *impl)
/// For the library's own use: adopts impl (a velmora::ClsDtObj*, one reference taken over).
/// @fn int VmDtObj::get_Year()
/// The year (1 to 9999 when serialized).
/// @fn void VmDtObj::put_Year(int v)
/// @copydoc VmDtObj::get_Year
/// @fn int VmDtObj::get_Month()
/// Month 1 to 12.
/// @fn void VmDtObj::put_Month(int v)
/// @copydoc VmDtObj::get_Month
/// @fn int VmDtObj::get_Day()
/// Day of the month, 1 to 31.
/// @fn void VmDtObj::put_Day(int v)
/// @copydoc VmDtObj::get_Day
/// @fn int VmDtObj::get_Hour()
/// Hour 0 to 23.
/// @fn void VmDtObj::put_Hour(int v)
/// @copydoc VmDtObj::get_Hour
/// @fn int VmDtObj::get_Minute()
/// Minute 0 to 59.
/// @fn void VmDtObj::put_Minute(int v)
/// @copydoc VmDtObj::get_Minute
/// @fn int VmDtObj::get_Second()
/// Second 0 to 59.
/// @fn void VmDtObj::put_Second(int v)
/// @copydoc VmDtObj::get_Second
/// @fn bool VmDtObj::get_Utc()
/// True when the fields are UTC, false (default) when local time.
/// @fn void VmDtObj::put_Utc(bool b)
/// @copydoc VmDtObj::get_Utc
/// @fn int VmDtObj::get_StructTmYear()
/// Year in the struct tm form: years since 1900.
/// @fn void VmDtObj::put_StructTmYear(int v)
/// @copydoc VmDtObj::get_StructTmYear
/// @fn int VmDtObj::get_StructTmMonth()
/// Month in the struct tm form: months from 0.
/// @fn void VmDtObj::put_StructTmMonth(int v)
/// @copydoc VmDtObj::get_StructTmMonth
/// @fn bool VmDtObj::Serialize(VmString &out)
/// The fields as text: "YYYY MM DD hh mm ss u" (u 1 for UTC, 0 local), the year clamped to 1 to 9999 and the month to 1 to 12; DeSerialize reads that form back (a text with fewer than seven numbers fails and clears Utc).
/// @fn const char *VmDtObj::serialize()
/// @copydoc VmDtObj::Serialize
/// @fn void VmDtObj::DeSerialize(const char *text)
/// @copydoc VmDtObj::Serialize
