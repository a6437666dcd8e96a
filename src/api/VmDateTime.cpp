/*
 * Builds three date/time handle classes from one macro body, for char, wchar_t and char16_t text.
 * The handles hold no date logic: a call goes through fwd to the ClsDateTime member it names, and
 * the first argument of read or query is the plain value (0 or false) to answer when no result can
 * be had. Text getters come in pairs, where the lower-case form runs the VmString form through
 * ringMethod on a string from nextResultString and returns a pointer. The held object changes only
 * through adoptImpl, in the constructors, inject and LoadTaskResult. A null impl makes the
 * constructor create a fresh value, while inject(nullptr) keeps the current one.
 */
#include "api/VmDateTime.h"

#include <new>

#include "api/ClsDateTime.h"
#include "api/ClsDtObj.h"
#include "api/ClsTask.h"
#include "api/HandleCall.h"
#include "api/VmString.h"
#include "api/VmTask.h"

using velmora::ClsBase;
using velmora::ClsDateTime;
using velmora::ClsDtObj;

namespace {

// The task's result object with one reference added, when it is a date/time object.
ClsBase *dateTimeResult(velmora::ClsTask *t)
{
    // The null test has to come first, because isValidTask is called through the pointer. Either
    // failure gives null, on which LoadTaskResult answers false before it reaches adoptImpl, so a
    // handle given an unusable task keeps the date it had.
    if (!t || !t->isValidTask())
        return nullptr;
    // The class id is what makes the static_cast to ClsDateTime in LoadTaskResult valid; asking
    // for another kind of object here would turn that cast into undefined behaviour. The added
    // reference belongs to the caller, which must use it up on every path: LoadTaskResult passes
    // it on to adoptImpl, or drops it with deleteSelf when the handle already holds this very
    // object. In that second case a count of 2 goes to 3 here and back to 2 after deleteSelf;
    // without the drop, each repeated load of the same result would leave one reference behind and
    // the object would never be freed.
    return t->refResultObject(ClsBase::kClsDateTime);
}

// The forwarder of one call on a handle of any of the three families (see HandleCall.h).
template <class Handle>
velmora::HandleCall<Handle, ClsDateTime> fwd(Handle &h, const char *method = __builtin_FUNCTION())
{
    // The implementation class is fixed here, so only the handle type is deduced and the same
    // macro text compiles for all three families. As a default argument, __builtin_FUNCTION() is
    // evaluated where fwd is called, not inside fwd, so method is the name of the public member: a
    // call from GetAsRfc822 passes "GetAsRfc822". GetAsDateTime likewise passes its own name
    // although it runs ClsDateTime::GetAsSystemTime. Calling fwd from a further shared helper
    // would pass that helper's name instead, unless the name is handed over explicitly.
    return velmora::forwardAs<ClsDateTime>(h, method);
}

// The record of the value, filled by the value (LastMethodSuccess untouched).
bool fillDtObj(ClsDateTime &d, bool local, ClsDtObj &rec)
{
    // The result of GetAsDtObj, if it has one, is not looked at, and the constant true below
    // stands for "the call was made". A false seen by GetDtObj can therefore only be the fallback
    // it gave to read, and it then deletes the new record handle and answers null. This is a free
    // function taking the value as its first parameter, so read can run it in the same way as a
    // ClsDateTime member, with the record handle passed as *h arriving here as its ClsDtObj.
    d.GetAsDtObj(local, rec);
    return true;
}

} // namespace

// Every member reads or sets the value and leaves LastMethodSuccess alone, except
// ExpiresWithin and OlderThan, which set it false and leave it so.
#define VM_DATETIME_DEFINE(Cls, Base, Ch, DtObj, Task, resultInit) \
    Cls::Cls()                                                                                  \
    {                                                                                           \
        if (ClsDateTime *d = ClsDateTime::createNewCls())                                       \
            adoptImpl(d, d);                                                                    \
    }                                                                                           \
    Cls::Cls(void *impl)                                                                        \
    {                                                                                           \
        ClsDateTime *d = impl ? static_cast<ClsDateTime *>(impl) : ClsDateTime::createNewCls(); \
        if (d)                                                                                  \
            adoptImpl(d, d);                                                                    \
    }                                                                                           \
    Cls::~Cls() {}                                                                              \
    Cls *Cls::createNew() { return new (std::nothrow) Cls(); }                                  \
    void Cls::inject(void *impl)                                                                \
    {                                                                                           \
        if (!impl)                                                                              \
            return;                                                                             \
        ClsDateTime *d = static_cast<ClsDateTime *>(impl);                                      \
        adoptImpl(d, d);                                                                        \
    }                                                                                           \
    bool Cls::SetFromCurrentSystemTime()                                                        \
    {                                                                                           \
        return fwd(*this).read(false, &ClsDateTime::SetFromCurrentSystemTime);                  \
    }                                                                                           \
    unsigned Cls::GetAsUnixTime(bool local)                                                     \
    {                                                                                           \
        return fwd(*this).read(0, &ClsDateTime::GetAsUnixTime, local);                          \
    }                                                                                           \
    int Cls::GetAsUnixTimeInt(bool local)                                                       \
    {                                                                                           \
        return fwd(*this).read(0, &ClsDateTime::GetAsUnixTimeInt, local);                       \
    }                                                                                           \
    long long Cls::GetAsUnixTime64(bool local)                                                  \
    {                                                                                           \
        return fwd(*this).read(0, &ClsDateTime::GetAsUnixTime64, local);                        \
    }                                                                                           \
    double Cls::GetAsUnixTimeDbl(bool local)                                                    \
    {                                                                                           \
        return fwd(*this).read(0, &ClsDateTime::GetAsUnixTimeDbl, local);                       \
    }                                                                                           \
    bool Cls::GetAsUnixTimeStr(bool local, VmString &out)                                       \
    {                                                                                           \
        return fwd(*this).read(false, &ClsDateTime::GetAsUnixTimeStr, local, out);              \
    }                                                                                           \
    const Ch *Cls::getAsUnixTimeStr(bool local)                                                 \
    {                                                                                           \
        return velmora::ringMethod(*this, nextResultString(), &Cls::GetAsUnixTimeStr, local);   \
    }                                                                                           \
    bool Cls::SetFromUnixTime(bool local, long long t)                                          \
    {                                                                                           \
        return fwd(*this).read(false, &ClsDateTime::SetFromUnixTime, local, t);                 \
    }                                                                                           \
    bool Cls::SetFromUnixTime64(bool local, long long t)                                        \
    {                                                                                           \
        return fwd(*this).read(false, &ClsDateTime::SetFromUnixTime64, local, t);               \
    }                                                                                           \
    bool Cls::SetFromUnixTimeDbl(bool local, double t)                                          \
    {                                                                                           \
        return fwd(*this).read(false, &ClsDateTime::SetFromUnixTimeDbl, local, t);              \
    }                                                                                           \
    bool Cls::SetFromNtpTime(int ntp)                                                           \
    {                                                                                           \
        return fwd(*this).read(false, &ClsDateTime::SetFromNtpTime, ntp);                       \
    }                                                                                           \
    int Cls::DiffSeconds(Cls &other)                                                            \
    {                                                                                           \
        return fwd(*this).read(0, &ClsDateTime::DiffSeconds, other);                            \
    }                                                                                           \
    bool Cls::GetAsTmStruct(bool local, struct tm &out)                                         \
    {                                                                                           \
        return fwd(*this).read(false, &ClsDateTime::GetAsTmStruct, local, out);                 \
    }                                                                                           \
    bool Cls::SetFromTmStruct(bool local, struct tm &in)                                        \
    {                                                                                           \
        return fwd(*this).read(false, &ClsDateTime::SetFromTmStruct, local, in);                \
    }                                                                                           \
    bool Cls::GetAsSystemTime(bool local, velmora::SYSTEMTIME &out)                             \
    {                                                                                           \
        return fwd(*this).read(false, &ClsDateTime::GetAsSystemTime, local, out);               \
    }                                                                                           \
    bool Cls::GetAsDateTime(bool local, velmora::SYSTEMTIME &out)                               \
    {                                                                                           \
        return fwd(*this).read(false, &ClsDateTime::GetAsSystemTime, local, out);               \
    }                                                                                           \
    bool Cls::SetFromSystemTime(bool local, velmora::SYSTEMTIME &in)                            \
    {                                                                                           \
        return fwd(*this).read(false, &ClsDateTime::SetFromSystemTime, local, in);              \
    }                                                                                           \
    bool Cls::GetAsFileTime(bool local, velmora::FILETIME &out)                                 \
    {                                                                                           \
        return fwd(*this).read(false, &ClsDateTime::GetAsFileTime, local, out);                 \
    }                                                                                           \
    bool Cls::SetFromFileTime(bool local, velmora::FILETIME &in)                                \
    {                                                                                           \
        return fwd(*this).read(false, &ClsDateTime::SetFromFileTime, local, in);                \
    }                                                                                           \
    long long Cls::GetAsDateTimeTicks(bool local)                                               \
    {                                                                                           \
        return fwd(*this).read(0, &ClsDateTime::GetAsDateTimeTicks, local);                     \
    }                                                                                           \
    bool Cls::SetFromDateTimeTicks(bool local, long long ticks)                                 \
    {                                                                                           \
        return fwd(*this).read(false, &ClsDateTime::SetFromDateTimeTicks, local, ticks);        \
    }                                                                                           \
    double Cls::GetAsOleDate(bool local)                                                        \
    {                                                                                           \
        return fwd(*this).read(0, &ClsDateTime::GetAsOleDate, local);                           \
    }                                                                                           \
    bool Cls::SetFromOleDate(bool local, double v)                                              \
    {                                                                                           \
        return fwd(*this).read(false, &ClsDateTime::SetFromOleDate, local, v);                  \
    }                                                                                           \
    unsigned long Cls::GetAsDosDate(bool local)                                                 \
    {                                                                                           \
        return fwd(*this).read(0, &ClsDateTime::GetAsDosDate, local);                           \
    }                                                                                           \
    int Cls::GetDosDateHigh(bool local)                                                         \
    {                                                                                           \
        return fwd(*this).read(0, &ClsDateTime::GetDosDateHigh, local);                         \
    }                                                                                           \
    int Cls::GetDosDateLow(bool local)                                                          \
    {                                                                                           \
        return fwd(*this).read(0, &ClsDateTime::GetDosDateLow, local);                          \
    }                                                                                           \
    bool Cls::SetFromDosDate(bool local, unsigned long dos)                                     \
    {                                                                                           \
        return fwd(*this).read(false, &ClsDateTime::SetFromDosDate, local, dos);                \
    }                                                                                           \
    bool Cls::SetFromDosDate2(bool local, unsigned short date, unsigned short time)             \
    {                                                                                           \
        return fwd(*this).read(false, &ClsDateTime::SetFromDosDate2, local, date, time);        \
    }                                                                                           \
    int Cls::get_UtcOffset() { return fwd(*this).read(0, &ClsDateTime::get_UtcOffset); }        \
    bool Cls::get_IsDst() { return fwd(*this).read(false, &ClsDateTime::get_IsDst); }           \
    bool Cls::GetAsRfc822(bool local, VmString &out)                                            \
    {                                                                                           \
        return fwd(*this).read(false, &ClsDateTime::GetAsRfc822, local, out);                   \
    }                                                                                           \
    const Ch *Cls::getAsRfc822(bool local)                                                      \
    {                                                                                           \
        return velmora::ringMethod(*this, nextResultString(), &Cls::GetAsRfc822, local);        \
    }                                                                                           \
    bool Cls::GetAsTimestamp(bool local, VmString &out)                                         \
    {                                                                                           \
        return fwd(*this).read(false, &ClsDateTime::GetAsTimestamp, local, out);                \
    }                                                                                           \
    const Ch *Cls::getAsTimestamp(bool local)                                                   \
    {                                                                                           \
        return velmora::ringMethod(*this, nextResultString(), &Cls::GetAsTimestamp, local);     \
    }                                                                                           \
    bool Cls::GetAsIso8601(const Ch *format, bool local, VmString &out)                         \
    {                                                                                           \
        return fwd(*this).read(false, &ClsDateTime::GetAsIso8601, format, local, out);          \
    }                                                                                           \
    const Ch *Cls::getAsIso8601(const Ch *format, bool local)                                   \
    {                                                                                           \
        return velmora::ringMethod(*this, nextResultString(), &Cls::GetAsIso8601, format, local); \
    }                                                                                           \
    bool Cls::AddSeconds(int n) { return fwd(*this).read(false, &ClsDateTime::AddSeconds, n); } \
    bool Cls::AddDays(int n) { return fwd(*this).read(false, &ClsDateTime::AddDays, n); }       \
    bool Cls::SetFromDtObj(DtObj &rec)                                                          \
    {                                                                                           \
        return fwd(*this).read(false, &ClsDateTime::SetFromDtObj, rec);                         \
    }                                                                                           \
    bool Cls::Serialize(VmString &out)                                                          \
    {                                                                                           \
        return fwd(*this).read(false, &ClsDateTime::Serialize, out);                            \
    }                                                                                           \
    const Ch *Cls::serialize()                                                                  \
    {                                                                                           \
        return velmora::ringMethod(*this, nextResultString(), &Cls::Serialize);                 \
    }                                                                                           \
    bool Cls::SetFromRfc822(const Ch *text)                                                     \
    {                                                                                           \
        return fwd(*this).read(false, &ClsDateTime::SetFromRfc822, text);                       \
    }                                                                                           \
    bool Cls::SetFromTimestamp(const Ch *text)                                                  \
    {                                                                                           \
        return fwd(*this).read(false, &ClsDateTime::SetFromTimestamp, text);                    \
    }                                                                                           \
    DtObj *Cls::GetDtObj(bool local)                                                            \
    {                                                                                           \
        if (!fwd(*this).impl())                                                                 \
            return nullptr;                                                                     \
        DtObj *h = new (std::nothrow) DtObj();                                                  \
        if (!h)                                                                                 \
            return nullptr;                                                                     \
        resultInit;                                                                             \
        if (!fwd(*this).read(false, &fillDtObj, local, *h)) {                                   \
            delete h;                                                                           \
            return nullptr;                                                                     \
        }                                                                                       \
        return h;                                                                               \
    }                                                                                           \
    void Cls::DeSerialize(const Ch *text) { fwd(*this).apply(&ClsDateTime::DeSerialize, text); }  \
    bool Cls::ExpiresWithin(int n, const Ch *units)                                             \
    {                                                                                           \
        return fwd(*this).query(false, &ClsDateTime::ExpiresWithin, n, units);                  \
    }                                                                                           \
    bool Cls::OlderThan(int n, const Ch *units)                                                 \
    {                                                                                           \
        return fwd(*this).query(false, &ClsDateTime::OlderThan, n, units);                      \
    }                                                                                           \
    bool Cls::LoadTaskResult(Task &task)                                                           \
    {                                                                                              \
        ClsBase *r = dateTimeResult(task.getTask());                                               \
        if (!r)                                                                                    \
            return false;                                                                          \
        if (r == m_base) {                                                                         \
            r->deleteSelf(); /* already held: drop the extra reference */                          \
            return true;                                                                           \
        }                                                                                          \
        adoptImpl(static_cast<ClsDateTime *>(r), r);                                               \
        return true;                                                                               \
    }

// The last argument is a statement pasted into GetDtObj, which is why it can name the local h and
// call get_Utf8 on the date handle. It runs after the null check of h and before the record is
// filled, so a record made from a char handle with Utf8 true reads and returns its own text as
// UTF-8 too. The wchar_t and char16_t families pass (void)0, an empty statement, as their text
// type already settles the encoding. The Ch, DtObj and Task arguments must belong to the same
// family as Base, since the members mix them freely. A member added to the macro appears in all
// three classes and needs a declaration in each.
VM_DATETIME_DEFINE(VmDateTime, VmMultiByteBase, char, VmDtObj, VmTask, h->put_Utf8(get_Utf8()))
VM_DATETIME_DEFINE(VmDateTimeW, VmWideCharBase, wchar_t, VmDtObjW, VmTaskW, (void)0)
VM_DATETIME_DEFINE(VmDateTimeU, VmUtf16Base, char16_t, VmDtObjU, VmTaskU, (void)0)
#undef VM_DATETIME_DEFINE
