#include "api/VmMultiByteBase.h"

#include <new>

#include "api/ClsBase.h"
#include "api/HandleCall.h"
#include "api/VmBaseProgress.h"
#include "api/VmString.h"
#include "encoding/Utf.h"
#include "foundation/PevCallbackRouter.h"
#include "foundation/RefCountedObject.h"
#include "foundation/XString.h"

using velmora::ClsBase;
using velmora::XString;

const char *const VmMultiByteBase::kNotValidObject = "Not a valid Velmora object.";

namespace {

const char kBaseIsNull[] = "m_base is NULL.";

ClsBase *liveBase(ClsBase *b)
{
    return (b && b->checkObjectValidity()) ? b : nullptr;
}

// The ring step shared by the three families: 1, 2, ..., 9, 0, ...
int ringStep(unsigned &idx)
{
    idx = (idx + 1) % 10;
    return (int)idx;
}

// The slot's string, created on first use and emptied; null when it cannot be created.
VmString *ringSlot(VmString **slots, unsigned &idx)
{
    int i = ringStep(idx);
    if (!slots[i])
        slots[i] = VmString::createNew();
    VmString *s = slots[i];
    // Emptied with its storage kept: a slot is reused over and over.
    if (s && s->getImpl())
        s->getImpl()->weakClear();
    return s;
}

void deleteRing(VmString **slots, unsigned &idx)
{
    for (int i = 0; i < 10; ++i) {
        delete slots[i];
        slots[i] = nullptr;
    }
    idx = 0;
}

// The error-text rendering into a VmString: "m_base is NULL." appended when the object is
// missing, nothing when the string has no text object.
typedef void (ClsBase::*Render)(XString &);

void renderInto(ClsBase *base, Render r, VmString &out)
{
    XString *x = out.getImpl();
    if (!x)
        return;
    if (!base) {
        x->appendUtf8(kBaseIsNull);
        return;
    }
    (base->*r)(*x);
}

void setOut(VmString &out, const char *utf8)
{
    if (out.getImpl())
        out.getImpl()->setFromUtf8(utf8);
}

void clearOut(VmString &out)
{
    if (out.getImpl())
        out.getImpl()->clear();
}

void versionInto(void *impl, VmString &out)
{
    if (!impl)
        clearOut(out);
    else
        setOut(out, ClsBase::kVersion);
}

void debugPathInto(ClsBase *base, VmString &out)
{
    if (!base) {
        clearOut(out);
        return;
    }
    if (out.getImpl())
        base->get_DebugLogFilePath(*out.getImpl());
}

} // namespace

// =============================================================================================
// VmHandleBaseT: the members of the three families. The family's own rules come from the
// text helpers of HandleCall.h (the handle's liveness, how text goes in and comes out).

namespace {

template <class Ch>
struct FamilyOf;
template <>
struct FamilyOf<char> {
    typedef VmMultiByteBase type;
};
template <>
struct FamilyOf<wchar_t> {
    typedef VmWideCharBase type;
};
template <>
struct FamilyOf<char16_t> {
    typedef VmUtf16Base type;
};

// The handle as its family's base: VmHandleBaseT<Ch> is the base of that one class only.
template <class Ch>
typename FamilyOf<Ch>::type &family(const VmHandleBaseT<Ch> &h)
{
    return static_cast<typename FamilyOf<Ch>::type &>(const_cast<VmHandleBaseT<Ch> &>(h));
}

// What the text methods of a handle that is not alive answer (only the char family's can be).
const char *notValidText(const VmMultiByteBase &) { return VmMultiByteBase::kNotValidObject; }
const wchar_t *notValidText(const VmWideCharBase &) { return nullptr; }
const char16_t *notValidText(const VmUtf16Base &) { return nullptr; }

} // namespace

template <class Ch>
VmHandleBaseT<Ch>::VmHandleBaseT() : m_impl(nullptr), m_base(nullptr), m_resultIdx(0)
{
    for (int i = 0; i < kNumResultStrings; ++i)
        m_resultString[i] = nullptr;
}

// The implementation object is released, then the ring.
template <class Ch>
VmHandleBaseT<Ch>::~VmHandleBaseT()
{
    ClsBase *b = m_base;
    m_impl = nullptr;
    m_base = nullptr;
    if (b)
        b->deleteSelf();
    deleteRing(m_resultString, m_resultIdx);
}

template <class Ch>
bool VmHandleBaseT<Ch>::liveHandle() const
{
    return velmora::handlecall::handleUsable(family(*this));
}

template <class Ch>
void VmHandleBaseT<Ch>::adoptImpl(void *impl, ClsBase *base)
{
    if (!base || !impl || base == m_base)
        return;
    ClsBase *old = m_base;
    m_impl = impl;
    m_base = base;
    if (old)
        old->deleteSelf();
}

template <class Ch>
ClsBase *VmHandleBaseT<Ch>::validBase() const
{
    if (!liveHandle() || !m_impl)
        return nullptr;
    return liveBase(m_base);
}

template <class Ch>
ClsBase *VmHandleBaseT<Ch>::beginCall()
{
    ClsBase *b = validBase();
    if (b)
        b->put_LastMethodSuccess(false);
    return b;
}

template <class Ch>
bool VmHandleBaseT<Ch>::endCall(bool ok)
{
    ClsBase *b = validBase();
    if (b)
        b->put_LastMethodSuccess(ok);
    return ok;
}

// A text that cannot be held leaves out empty, as the call then has nothing to work on.
template <class Ch>
void VmHandleBaseT<Ch>::toXString(Text s, XString &out) const
{
    velmora::handlecall::convertText(family(*this), s, out);
}

template <class Ch>
VmString *VmHandleBaseT<Ch>::nextResultString()
{
    if (!liveHandle())
        return nullptr;
    return ringSlot(m_resultString, m_resultIdx);
}

template <class Ch>
void VmHandleBaseT<Ch>::deleteResultStrings()
{
    deleteRing(m_resultString, m_resultIdx);
}

template <class Ch>
bool VmHandleBaseT<Ch>::get_LastMethodSuccess() const
{
    ClsBase *b = validBase();
    return b && b->get_LastMethodSuccess();
}

template <class Ch>
void VmHandleBaseT<Ch>::put_LastMethodSuccess(bool v)
{
    ClsBase *b = validBase();
    if (b)
        b->put_LastMethodSuccess(v);
}

template <class Ch>
bool VmHandleBaseT<Ch>::get_VerboseLogging() const
{
    ClsBase *b = validBase();
    return b && b->get_VerboseLogging();
}

template <class Ch>
void VmHandleBaseT<Ch>::put_VerboseLogging(bool v)
{
    ClsBase *b = validBase();
    if (b)
        b->put_VerboseLogging(v);
}

template <class Ch>
void VmHandleBaseT<Ch>::renderError(Render r, VmString &out)
{
    if (!liveHandle()) {
        setOut(out, VmMultiByteBase::kNotValidObject);
        return;
    }
    renderInto(validBase(), r, out);
}

template <class Ch>
typename VmHandleBaseT<Ch>::Text VmHandleBaseT<Ch>::renderErrorRing(Render r)
{
    if (!liveHandle())
        return notValidText(family(*this));
    VmString *s = nextResultString();
    if (!s)
        return nullptr;
    renderInto(validBase(), r, *s);
    return velmora::handlecall::ringText(family(*this), s);
}

template <class Ch>
void VmHandleBaseT<Ch>::LastErrorText(VmString &out)
{
    renderError(&ClsBase::get_LastErrorText, out);
}
template <class Ch>
void VmHandleBaseT<Ch>::LastErrorXml(VmString &out)
{
    renderError(&ClsBase::get_LastErrorXml, out);
}
template <class Ch>
void VmHandleBaseT<Ch>::LastErrorHtml(VmString &out)
{
    renderError(&ClsBase::get_LastErrorHtml, out);
}
template <class Ch>
typename VmHandleBaseT<Ch>::Text VmHandleBaseT<Ch>::lastErrorText()
{
    return renderErrorRing(&ClsBase::get_LastErrorText);
}
template <class Ch>
typename VmHandleBaseT<Ch>::Text VmHandleBaseT<Ch>::lastErrorXml()
{
    return renderErrorRing(&ClsBase::get_LastErrorXml);
}
template <class Ch>
typename VmHandleBaseT<Ch>::Text VmHandleBaseT<Ch>::lastErrorHtml()
{
    return renderErrorRing(&ClsBase::get_LastErrorHtml);
}

template <class Ch>
void VmHandleBaseT<Ch>::get_Version(VmString &out)
{
    if (!liveHandle()) {
        setOut(out, VmMultiByteBase::kNotValidObject);
        return;
    }
    versionInto(m_impl, out);
}

template <class Ch>
typename VmHandleBaseT<Ch>::Text VmHandleBaseT<Ch>::version()
{
    if (!liveHandle())
        return notValidText(family(*this));
    return velmora::ringProperty(family(*this), nextResultString(), &VmHandleBaseT::get_Version);
}

template <class Ch>
void VmHandleBaseT<Ch>::get_DebugLogFilePath(VmString &out)
{
    if (!liveHandle())
        return;
    debugPathInto(validBase(), out);
}

template <class Ch>
typename VmHandleBaseT<Ch>::Text VmHandleBaseT<Ch>::debugLogFilePath()
{
    if (!liveHandle())
        return notValidText(family(*this));
    return velmora::ringProperty(family(*this), nextResultString(), &VmHandleBaseT::get_DebugLogFilePath);
}

template <class Ch>
void VmHandleBaseT<Ch>::put_DebugLogFilePath(Text path)
{
    ClsBase *b = validBase();
    if (!b)
        return;
    XString p;
    toXString(path, p);
    b->put_DebugLogFilePath(p);
}

template <class Ch>
bool VmHandleBaseT<Ch>::SaveLastError(Text path)
{
    ClsBase *b = validBase();
    if (!b)
        return false;
    // A path that cannot be converted fails without a word: the log is what is being saved.
    XString p;
    return velmora::handlecall::convertText(family(*this), path, p) && b->SaveLastError(p);
}

template <class Ch>
void VmHandleBaseT<Ch>::dispose()
{
    ClsBase *b = validBase();
    if (b)
        b->dotNetDispose();
}

template <class Ch>
void *VmHandleBaseT<Ch>::getImpl() const
{
    return liveHandle() ? m_impl : nullptr;
}

template <class Ch>
int VmHandleBaseT<Ch>::nextIdx()
{
    if (!liveHandle())
        return 0;
    return ringStep(m_resultIdx);
}

template class VmHandleBaseT<char>;
template class VmHandleBaseT<wchar_t>;
template class VmHandleBaseT<char16_t>;

// =============================================================================================
// VmMultiByteBase

VmMultiByteBase::VmMultiByteBase() : m_utf8(ClsBase::defaultUtf8()), m_handleMagic(kHandleMagic) {}

VmMultiByteBase::~VmMultiByteBase()
{
    // The object and the ring go first, as the handle dies; the magic last.
    ClsBase *b = m_base;
    m_impl = nullptr;
    m_base = nullptr;
    if (b)
        b->deleteSelf();
    deleteResultStrings();
    m_handleMagic = 0;
}

void VmMultiByteBase::initResultHandle(VmMultiByteBase &result, void *impl, ClsBase *base) const
{
    result.m_utf8 = m_utf8;
    result.adoptImpl(impl, base);
}

void VmMultiByteBase::put_Utf8(bool b)
{
    if (isValidHandle())
        m_utf8 = b;
}

void VmMultiByteBase::setLastErrorProgrammingLanguage(int code)
{
    if (!isValidHandle())
        return;
    ClsBase::setProgLang(code);
    if (code == 13)
        velmora::g_allow_4byte_utf8 = false;
}

void VmMultiByteBase::clearResultStrings()
{
    if (isValidHandle())
        deleteResultStrings();
}

const char *VmMultiByteBase::rtnMbString(VmString *s)
{
    if (!s)
        return nullptr;
    // The caller only reads the text: in code page 65001 it is not copied into an ANSI form.
    if (m_utf8)
        return s->getUtf8();
    velmora::XString *x = s->getImpl();
    return x ? x->getAnsiReadOnly() : nullptr;
}

// =============================================================================================
// VmClassWithCallbacks

VmClassWithCallbacks::VmClassWithCallbacks() : m_eventCallback(nullptr), m_callbackKind(0) {}

VmClassWithCallbacks::~VmClassWithCallbacks()
{
    velmora::_vmWeakPtr *w = m_eventCallback;
    m_eventCallback = nullptr;
    if (w)
        w->decRefCount();
}

void VmClassWithCallbacks::setEventCallback(VmProgressBase *progress, int kind)
{
    velmora::_vmWeakPtr *w = progress ? progress->getProgressImpl() : nullptr;
    if (w == m_eventCallback)
        return;
    velmora::_vmWeakPtr *old = m_eventCallback;
    m_eventCallback = nullptr;
    if (old)
        old->decRefCount();
    if (w) {
        w->incRefCount();
        m_eventCallback = w;
        m_callbackKind = kind;
    }
}

VmProgressBase *VmClassWithCallbacks::get_EventCallbackObject() const
{
    if (!m_eventCallback)
        return nullptr;
    void *t = m_eventCallback->lockPointer();
    if (!t)
        return nullptr;
    m_eventCallback->unlockPointer();
    return static_cast<VmProgressBase *>(t);
}

void VmClassWithCallbacks::_setEventCallbackObj(void *weakPtr, int kind)
{
    velmora::_vmWeakPtr *w = static_cast<velmora::_vmWeakPtr *>(weakPtr);
    if (w == m_eventCallback)
        return;
    velmora::_vmWeakPtr *old = m_eventCallback;
    m_eventCallback = w;
    m_callbackKind = kind;
    if (old)
        old->decRefCount();
}

velmora::ProgressEvent *VmClassWithCallbacks::progressSink(velmora::PevCallbackRouter &router) const
{
    return m_eventCallback ? &router : nullptr;
}

// =============================================================================================
// VmWideCharBase and VmUtf16Base

void VmWideCharBase::setLastErrorProgrammingLanguage(int code)
{
    ClsBase::setProgLang(code);
    if (code == 13)
        velmora::g_allow_4byte_utf8 = false;
}

const wchar_t *VmWideCharBase::rtnWideString(VmString *s)
{
    return s ? s->getUnicode() : nullptr;
}

void VmUtf16Base::setLastErrorProgrammingLanguage(int code)
{
    ClsBase::setProgLang(code);
}

const char16_t *VmUtf16Base::rtnUtf16(VmString *s)
{
    return s ? (const char16_t *)s->getUtf16() : nullptr;
}
