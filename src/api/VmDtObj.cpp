/*
 * Implements the date record handles for char, wchar_t and char16_t text from a single macro body,
 * so the three classes differ only in their character type. A handle keeps no date fields here:
 * each getter, setter and text call goes through fwd to the ClsDtObj it adopted at construction or
 * through inject. The char pointer form of the text is built on the VmString form, so both give
 * the same content.
 */
#include "api/VmDtObj.h"

#include <new>

#include "api/ClsDtObj.h"
#include "api/HandleCall.h"
#include "api/VmString.h"

using velmora::ClsDtObj;

namespace {

// The forwarder of one call on a handle of any of the three families (see HandleCall.h).
template <class Handle>
velmora::HandleCall<Handle, ClsDtObj> fwd(Handle &h, const char *method = __builtin_FUNCTION())
{
    // The default argument __builtin_FUNCTION() is evaluated where fwd is called, so method
    // arrives as the name of the calling member, such as get_Year. Calling fwd through another
    // helper would pass that helper's name instead.
    return velmora::forwardAs<ClsDtObj>(h, method);
}

} // namespace

// Name is pasted into both the handle's member and the ClsDtObj member, so Year needs get_Year and
// put_Year on both classes. The setter returns void, so a caller gets no sign of whether the value
// was taken.
#define VM_DTOBJ_FIELD(Cls, Name)                                                                                      \
    int Cls::get_##Name() { return fwd(*this).read(0, &ClsDtObj::get_##Name); }                                        \
    void Cls::put_##Name(int v) { fwd(*this).apply(&ClsDtObj::put_##Name, v); }

// When createNewCls gives null, the handle is still constructed but adopts nothing, so a non-null
// result of createNew proves only that the handle itself was allocated. The cast in inject cannot
// check its void pointer: impl must have started as a ClsDtObj pointer. Injecting the object
// already held returns early, so it is not adopted twice.
#define VM_DTOBJ_DEFINE(Cls, Ch)                                                                                       \
    Cls::Cls()                                                                                                         \
    {                                                                                                                  \
        if (ClsDtObj *d = ClsDtObj::createNewCls())                                                                    \
            adoptImpl(d, d);                                                                                           \
    }                                                                                                                  \
    Cls::~Cls() {}                                                                                                     \
    Cls *Cls::createNew() { return new (std::nothrow) Cls(); }                                                         \
    void Cls::inject(void *impl)                                                                                       \
    {                                                                                                                  \
        if (!impl || impl == m_impl)                                                                                   \
            return;                                                                                                    \
        ClsDtObj *d = static_cast<ClsDtObj *>(impl);                                                                   \
        adoptImpl(d, d);                                                                                               \
    }                                                                                                                  \
    VM_DTOBJ_FIELD(Cls, Year)                                                                                          \
    VM_DTOBJ_FIELD(Cls, Month)                                                                                         \
    VM_DTOBJ_FIELD(Cls, Day)                                                                                           \
    VM_DTOBJ_FIELD(Cls, Hour)                                                                                          \
    VM_DTOBJ_FIELD(Cls, Minute)                                                                                        \
    VM_DTOBJ_FIELD(Cls, Second)                                                                                        \
    VM_DTOBJ_FIELD(Cls, StructTmYear)                                                                                  \
    VM_DTOBJ_FIELD(Cls, StructTmMonth)                                                                                 \
    bool Cls::get_Utc() { return fwd(*this).read(false, &ClsDtObj::get_Utc); }                                         \
    void Cls::put_Utc(bool b) { fwd(*this).apply(&ClsDtObj::put_Utc, b); }                                             \
    bool Cls::Serialize(VmString &out) { return fwd(*this).status(&ClsDtObj::Serialize, out); }                        \
    const Ch *Cls::serialize() { return velmora::ringMethod(*this, nextResultString(), &Cls::Serialize); }             \
    void Cls::DeSerialize(const Ch *text) { fwd(*this).action(&ClsDtObj::DeSerialize, text); }

// VM_DTOBJ_FIELD is expanded here, not where VM_DTOBJ_DEFINE is defined, so both macros must stay
// defined until the last of these lines.
VM_DTOBJ_DEFINE(VmDtObj, char)
VM_DTOBJ_DEFINE(VmDtObjW, wchar_t)
VM_DTOBJ_DEFINE(VmDtObjU, char16_t)
#undef VM_DTOBJ_DEFINE
#undef VM_DTOBJ_FIELD
