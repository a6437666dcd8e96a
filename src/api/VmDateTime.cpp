#include "api/VmDateTime.h"

#include <new>

#include "api/ClsDateTime.h"
#include "api/ClsDtObj.h"
#include "api/ClsTask.h"
#include "api/VmString.h"
#include "api/VmTask.h"
#include "foundation/XString.h"

using velmora::ClsBase;
using velmora::ClsDateTime;
using velmora::ClsDtObj;
using velmora::XString;

namespace {

// The task's result object with one reference added, when it is a date/time object.
ClsBase *dateTimeResult(velmora::ClsTask *t)
{
    if (!t || !t->isValidTask())
        return nullptr;
    return t->refResultObject(ClsBase::kClsDateTime);
}

} // namespace

// The implementation object of this handle when present and valid, else null.
#define VM_DT (validBase() ? static_cast<ClsDateTime *>(m_impl) : nullptr)

#define VM_DATETIME_RING(Cls, Ch, rtn, lower, call)                                                \
    const Ch *Cls::lower                                                                           \
    {                                                                                              \
        VmString *s = nextResultString();                                                          \
        if (!s || !(call))                                                                         \
            return nullptr;                                                                        \
        return rtn(s);                                                                             \
    }

#define VM_DATETIME_DEFINE(Cls, Base, Ch, rtn, DtObj, Task, resultInit)                            \
    Cls::Cls()                                                                                     \
    {                                                                                              \
        if (ClsDateTime *d = ClsDateTime::createNewCls())                                          \
            adoptImpl(d, d);                                                                       \
    }                                                                                              \
    Cls::Cls(void *impl)                                                                           \
    {                                                                                              \
        ClsDateTime *d = impl ? static_cast<ClsDateTime *>(impl) : ClsDateTime::createNewCls();    \
        if (d)                                                                                     \
            adoptImpl(d, d);                                                                       \
    }                                                                                              \
    Cls::~Cls() {}                                                                                 \
    Cls *Cls::createNew() { return new (std::nothrow) Cls(); }                                     \
    void Cls::inject(void *impl)                                                                   \
    {                                                                                              \
        if (!impl)                                                                                 \
            return;                                                                                \
        ClsDateTime *d = static_cast<ClsDateTime *>(impl);                                         \
        adoptImpl(d, d);                                                                           \
    }                                                                                              \
    bool Cls::SetFromCurrentSystemTime() { ClsDateTime *d = VM_DT; return d && d->SetFromCurrentSystemTime(); } \
    unsigned Cls::GetAsUnixTime(bool local) { ClsDateTime *d = VM_DT; return d ? d->GetAsUnixTime(local) : 0; } \
    int Cls::GetAsUnixTimeInt(bool local) { ClsDateTime *d = VM_DT; return d ? d->GetAsUnixTimeInt(local) : 0; } \
    long long Cls::GetAsUnixTime64(bool local) { ClsDateTime *d = VM_DT; return d ? d->GetAsUnixTime64(local) : 0; } \
    double Cls::GetAsUnixTimeDbl(bool local) { ClsDateTime *d = VM_DT; return d ? d->GetAsUnixTimeDbl(local) : 0; } \
    bool Cls::GetAsUnixTimeStr(bool local, VmString &out)                                          \
    {                                                                                              \
        ClsDateTime *d = VM_DT;                                                                    \
        XString *x = out.getImpl();                                                                \
        return d && x && d->GetAsUnixTimeStr(local, *x);                                           \
    }                                                                                              \
    VM_DATETIME_RING(Cls, Ch, rtn, getAsUnixTimeStr(bool local), GetAsUnixTimeStr(local, *s))      \
    bool Cls::SetFromUnixTime(bool local, long long t) { ClsDateTime *d = VM_DT; return d && d->SetFromUnixTime(local, t); } \
    bool Cls::SetFromUnixTime64(bool local, long long t) { ClsDateTime *d = VM_DT; return d && d->SetFromUnixTime64(local, t); } \
    bool Cls::SetFromUnixTimeDbl(bool local, double t) { ClsDateTime *d = VM_DT; return d && d->SetFromUnixTimeDbl(local, t); } \
    bool Cls::SetFromNtpTime(int ntp) { ClsDateTime *d = VM_DT; return d && d->SetFromNtpTime(ntp); } \
    int Cls::DiffSeconds(Cls &other)                                                               \
    {                                                                                              \
        ClsDateTime *d = VM_DT;                                                                    \
        ClsDateTime *o = other.validBase() ? static_cast<ClsDateTime *>(other.m_impl) : nullptr;   \
        return (d && o) ? d->DiffSeconds(*o) : 0;                                                  \
    }                                                                                              \
    bool Cls::GetAsTmStruct(bool local, struct tm &out) { ClsDateTime *d = VM_DT; return d && d->GetAsTmStruct(local, out); } \
    bool Cls::SetFromTmStruct(bool local, struct tm &in) { ClsDateTime *d = VM_DT; return d && d->SetFromTmStruct(local, in); } \
    bool Cls::GetAsSystemTime(bool local, velmora::SYSTEMTIME &out) { ClsDateTime *d = VM_DT; return d && d->GetAsSystemTime(local, out); } \
    bool Cls::GetAsDateTime(bool local, velmora::SYSTEMTIME &out) { ClsDateTime *d = VM_DT; return d && d->GetAsSystemTime(local, out); } \
    bool Cls::SetFromSystemTime(bool local, velmora::SYSTEMTIME &in) { ClsDateTime *d = VM_DT; return d && d->SetFromSystemTime(local, in); } \
    bool Cls::GetAsFileTime(bool local, velmora::FILETIME &out) { ClsDateTime *d = VM_DT; return d && d->GetAsFileTime(local, out); } \
    bool Cls::SetFromFileTime(bool local, velmora::FILETIME &in) { ClsDateTime *d = VM_DT; return d && d->SetFromFileTime(local, in); } \
    long long Cls::GetAsDateTimeTicks(bool local) { ClsDateTime *d = VM_DT; return d ? d->GetAsDateTimeTicks(local) : 0; } \
    bool Cls::SetFromDateTimeTicks(bool local, long long ticks) { ClsDateTime *d = VM_DT; return d && d->SetFromDateTimeTicks(local, ticks); } \
    double Cls::GetAsOleDate(bool local) { ClsDateTime *d = VM_DT; return d ? d->GetAsOleDate(local) : 0; } \
    bool Cls::SetFromOleDate(bool local, double v) { ClsDateTime *d = VM_DT; return d && d->SetFromOleDate(local, v); } \
    unsigned long Cls::GetAsDosDate(bool local) { ClsDateTime *d = VM_DT; return d ? d->GetAsDosDate(local) : 0; } \
    int Cls::GetDosDateHigh(bool local) { ClsDateTime *d = VM_DT; return d ? d->GetDosDateHigh(local) : 0; } \
    int Cls::GetDosDateLow(bool local) { ClsDateTime *d = VM_DT; return d ? d->GetDosDateLow(local) : 0; } \
    bool Cls::SetFromDosDate(bool local, unsigned long dos) { ClsDateTime *d = VM_DT; return d && d->SetFromDosDate(local, dos); } \
    bool Cls::SetFromDosDate2(bool local, unsigned short date, unsigned short time)                \
    {                                                                                              \
        ClsDateTime *d = VM_DT;                                                                    \
        return d && d->SetFromDosDate2(local, date, time);                                         \
    }                                                                                              \
    int Cls::get_UtcOffset() { ClsDateTime *d = VM_DT; return d ? d->get_UtcOffset() : 0; }        \
    bool Cls::get_IsDst() { ClsDateTime *d = VM_DT; return d && d->get_IsDst(); }                  \
    bool Cls::GetAsRfc822(bool local, VmString &out)                                               \
    {                                                                                              \
        ClsDateTime *d = VM_DT;                                                                    \
        XString *x = out.getImpl();                                                                \
        return d && x && d->GetAsRfc822(local, *x);                                                \
    }                                                                                              \
    VM_DATETIME_RING(Cls, Ch, rtn, getAsRfc822(bool local), GetAsRfc822(local, *s))                \
    bool Cls::GetAsTimestamp(bool local, VmString &out)                                            \
    {                                                                                              \
        ClsDateTime *d = VM_DT;                                                                    \
        XString *x = out.getImpl();                                                                \
        return d && x && d->GetAsTimestamp(local, *x);                                             \
    }                                                                                              \
    VM_DATETIME_RING(Cls, Ch, rtn, getAsTimestamp(bool local), GetAsTimestamp(local, *s))          \
    bool Cls::GetAsIso8601(const Ch *format, bool local, VmString &out)                            \
    {                                                                                              \
        ClsDateTime *d = VM_DT;                                                                    \
        XString *x = out.getImpl();                                                                \
        if (!d || !x)                                                                              \
            return false;                                                                          \
        XString f;                                                                                 \
        toXString(format, f);                                                                      \
        return d->GetAsIso8601(f.getUtf8(), local, *x);                                            \
    }                                                                                              \
    VM_DATETIME_RING(Cls, Ch, rtn, getAsIso8601(const Ch *format, bool local), GetAsIso8601(format, local, *s)) \
    bool Cls::AddSeconds(int n) { ClsDateTime *d = VM_DT; return d && d->AddSeconds(n); }          \
    bool Cls::AddDays(int n) { ClsDateTime *d = VM_DT; return d && d->AddDays(n); }                \
    DtObj *Cls::GetDtObj(bool local)                                                               \
    {                                                                                              \
        ClsDateTime *d = VM_DT;                                                                    \
        if (!d)                                                                                    \
            return nullptr;                                                                        \
        DtObj *h = new (std::nothrow) DtObj();                                                     \
        if (!h)                                                                                    \
            return nullptr;                                                                        \
        ClsDtObj *rec = static_cast<ClsDtObj *>(h->getImpl());                                     \
        if (!rec) {                                                                                \
            delete h;                                                                              \
            return nullptr;                                                                        \
        }                                                                                          \
        resultInit;                                                                                \
        d->GetAsDtObj(local, *rec);                                                                \
        return h;                                                                                  \
    }                                                                                              \
    bool Cls::SetFromDtObj(DtObj &rec)                                                             \
    {                                                                                              \
        ClsDateTime *d = VM_DT;                                                                    \
        ClsDtObj *r = static_cast<ClsDtObj *>(rec.getImpl());                                      \
        return d && r && d->SetFromDtObj(*r);                                                      \
    }                                                                                              \
    bool Cls::Serialize(VmString &out)                                                             \
    {                                                                                              \
        ClsDateTime *d = VM_DT;                                                                    \
        XString *x = out.getImpl();                                                                \
        return d && x && d->Serialize(*x);                                                         \
    }                                                                                              \
    VM_DATETIME_RING(Cls, Ch, rtn, serialize(), Serialize(*s))                                     \
    void Cls::DeSerialize(const Ch *text)                                                          \
    {                                                                                              \
        ClsDateTime *d = VM_DT;                                                                    \
        if (!d)                                                                                    \
            return;                                                                                \
        XString x;                                                                                 \
        toXString(text, x);                                                                        \
        d->DeSerialize(x.getUtf8());                                                               \
    }                                                                                              \
    bool Cls::ExpiresWithin(int n, const Ch *units)                                                \
    {                                                                                              \
        if (!beginCall())                                                                          \
            return false;                                                                          \
        XString u;                                                                                 \
        toXString(units, u);                                                                       \
        return static_cast<ClsDateTime *>(m_impl)->ExpiresWithin(n, u.getUtf8());                  \
    }                                                                                              \
    bool Cls::OlderThan(int n, const Ch *units)                                                    \
    {                                                                                              \
        if (!beginCall())                                                                          \
            return false;                                                                          \
        XString u;                                                                                 \
        toXString(units, u);                                                                       \
        return static_cast<ClsDateTime *>(m_impl)->OlderThan(n, u.getUtf8());                      \
    }                                                                                              \
    bool Cls::SetFromRfc822(const Ch *text)                                                        \
    {                                                                                              \
        ClsDateTime *d = VM_DT;                                                                    \
        if (!d)                                                                                    \
            return false;                                                                          \
        XString x;                                                                                 \
        toXString(text, x);                                                                        \
        return d->SetFromRfc822(x.getUtf8());                                                      \
    }                                                                                              \
    bool Cls::SetFromTimestamp(const Ch *text)                                                     \
    {                                                                                              \
        ClsDateTime *d = VM_DT;                                                                    \
        if (!d)                                                                                    \
            return false;                                                                          \
        XString x;                                                                                 \
        toXString(text, x);                                                                        \
        return d->SetFromTimestamp(x.getUtf8());                                                   \
    }                                                                                              \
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

VM_DATETIME_DEFINE(VmDateTime, VmMultiByteBase, char, rtnMbString, VmDtObj, VmTask, h->put_Utf8(get_Utf8()))
VM_DATETIME_DEFINE(VmDateTimeW, VmWideCharBase, wchar_t, rtnWideString, VmDtObjW, VmTaskW, (void)0)
VM_DATETIME_DEFINE(VmDateTimeU, VmUtf16Base, char16_t, rtnUtf16, VmDtObjU, VmTaskU, (void)0)
#undef VM_DATETIME_DEFINE
#undef VM_DATETIME_RING
#undef VM_DT
