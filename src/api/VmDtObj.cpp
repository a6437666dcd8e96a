#include "api/VmDtObj.h"

#include <new>

#include "api/ClsDtObj.h"
#include "api/VmString.h"
#include "foundation/XString.h"

using velmora::ClsDtObj;
using velmora::XString;

namespace {

ClsDtObj *asDtObj(void *impl) { return static_cast<ClsDtObj *>(impl); }

} // namespace

#define VM_DTOBJ_FIELD(Cls, Name)                                                                  \
    int Cls::get_##Name()                                                                          \
    {                                                                                              \
        ClsDtObj *d = asDtObj(validBase() ? m_impl : nullptr);                                     \
        return d ? d->get_##Name() : 0;                                                            \
    }                                                                                              \
    void Cls::put_##Name(int v)                                                                    \
    {                                                                                              \
        if (ClsDtObj *d = asDtObj(validBase() ? m_impl : nullptr))                                 \
            d->put_##Name(v);                                                                      \
    }

#define VM_DTOBJ_DEFINE(Cls, Base, Ch, rtn)                                                        \
    Cls::Cls()                                                                                     \
    {                                                                                              \
        if (ClsDtObj *d = ClsDtObj::createNewCls())                                                \
            adoptImpl(d, d);                                                                       \
    }                                                                                              \
    Cls::~Cls() {}                                                                                 \
    Cls *Cls::createNew() { return new (std::nothrow) Cls(); }                                     \
    void Cls::inject(void *impl)                                                                   \
    {                                                                                              \
        if (!impl || impl == m_impl)                                                               \
            return;                                                                                \
        ClsDtObj *d = asDtObj(impl);                                                               \
        adoptImpl(d, d);                                                                           \
    }                                                                                              \
    VM_DTOBJ_FIELD(Cls, Year)                                                                      \
    VM_DTOBJ_FIELD(Cls, Month)                                                                     \
    VM_DTOBJ_FIELD(Cls, Day)                                                                       \
    VM_DTOBJ_FIELD(Cls, Hour)                                                                      \
    VM_DTOBJ_FIELD(Cls, Minute)                                                                    \
    VM_DTOBJ_FIELD(Cls, Second)                                                                    \
    VM_DTOBJ_FIELD(Cls, StructTmYear)                                                              \
    VM_DTOBJ_FIELD(Cls, StructTmMonth)                                                             \
    bool Cls::get_Utc()                                                                            \
    {                                                                                              \
        ClsDtObj *d = asDtObj(validBase() ? m_impl : nullptr);                                     \
        return d && d->get_Utc();                                                                  \
    }                                                                                              \
    void Cls::put_Utc(bool b)                                                                      \
    {                                                                                              \
        if (ClsDtObj *d = asDtObj(validBase() ? m_impl : nullptr))                                 \
            d->put_Utc(b);                                                                         \
    }                                                                                              \
    bool Cls::Serialize(VmString &out)                                                             \
    {                                                                                              \
        if (!beginCall())                                                                          \
            return false;                                                                          \
        XString *x = out.getImpl();                                                                \
        if (!x)                                                                                    \
            return false;                                                                          \
        return endCall(asDtObj(m_impl)->Serialize(*x));                                            \
    }                                                                                              \
    const Ch *Cls::serialize()                                                                     \
    {                                                                                              \
        VmString *s = nextResultString();                                                          \
        if (!s || !Serialize(*s))                                                                  \
            return nullptr;                                                                        \
        return rtn(s);                                                                             \
    }                                                                                              \
    void Cls::DeSerialize(const Ch *text)                                                          \
    {                                                                                              \
        velmora::ClsBase *b = validBase();                                                         \
        if (!b)                                                                                    \
            return;                                                                                \
        b->put_LastMethodSuccess(true);                                                            \
        XString x;                                                                                 \
        toXString(text, x);                                                                        \
        asDtObj(m_impl)->DeSerialize(x.getUtf8());                                                 \
    }

VM_DTOBJ_DEFINE(VmDtObj, VmMultiByteBase, char, rtnMbString)
VM_DTOBJ_DEFINE(VmDtObjW, VmWideCharBase, wchar_t, rtnWideString)
VM_DTOBJ_DEFINE(VmDtObjU, VmUtf16Base, char16_t, rtnUtf16)
#undef VM_DTOBJ_DEFINE
#undef VM_DTOBJ_FIELD
