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
// VmMultiByteBase

VmMultiByteBase::VmMultiByteBase()
    : m_impl(nullptr), m_base(nullptr), m_utf8(ClsBase::defaultUtf8()), m_resultIdx(0), m_handleMagic(kHandleMagic)
{
    for (int i = 0; i < kNumResultStrings; ++i)
        m_resultString[i] = nullptr;
}

VmMultiByteBase::~VmMultiByteBase()
{
    ClsBase *b = m_base;
    m_impl = nullptr;
    m_base = nullptr;
    if (b)
        b->deleteSelf();
    deleteRing(m_resultString, m_resultIdx);
    m_handleMagic = 0;
}

void VmMultiByteBase::adoptImpl(void *impl, ClsBase *base)
{
    if (!base || !impl || base == m_base)
        return;
    ClsBase *old = m_base;
    m_impl = impl;
    m_base = base;
    if (old)
        old->deleteSelf();
}

ClsBase *VmMultiByteBase::validBase() const
{
    if (!isValidHandle() || !m_impl)
        return nullptr;
    return liveBase(m_base);
}

ClsBase *VmMultiByteBase::beginCall()
{
    ClsBase *b = validBase();
    if (b)
        b->put_LastMethodSuccess(false);
    return b;
}

bool VmMultiByteBase::endCall(bool ok)
{
    ClsBase *b = validBase();
    if (b)
        b->put_LastMethodSuccess(ok);
    return ok;
}

void VmMultiByteBase::toXString(const char *s, XString &out) const
{
    out.clear();
    if (s)
        out.setFromDual(s, m_utf8);
}

VmString *VmMultiByteBase::nextResultString()
{
    if (!isValidHandle())
        return nullptr;
    return ringSlot(m_resultString, m_resultIdx);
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

bool VmMultiByteBase::get_LastMethodSuccess() const
{
    ClsBase *b = validBase();
    return b && b->get_LastMethodSuccess();
}

void VmMultiByteBase::put_LastMethodSuccess(bool v)
{
    ClsBase *b = validBase();
    if (b)
        b->put_LastMethodSuccess(v);
}

bool VmMultiByteBase::get_VerboseLogging() const
{
    ClsBase *b = validBase();
    return b && b->get_VerboseLogging();
}

void VmMultiByteBase::put_VerboseLogging(bool v)
{
    ClsBase *b = validBase();
    if (b)
        b->put_VerboseLogging(v);
}

void VmMultiByteBase::renderError(Render r, VmString &out)
{
    if (!isValidHandle()) {
        setOut(out, kNotValidObject);
        return;
    }
    renderInto(liveBase(m_base), r, out);
}

const char *VmMultiByteBase::renderErrorRing(Render r)
{
    if (!isValidHandle())
        return kNotValidObject;
    VmString *s = nextResultString();
    if (!s)
        return nullptr;
    renderInto(liveBase(m_base), r, *s);
    return rtnMbString(s);
}

void VmMultiByteBase::LastErrorText(VmString &out) { renderError(&ClsBase::get_LastErrorText, out); }
void VmMultiByteBase::LastErrorXml(VmString &out) { renderError(&ClsBase::get_LastErrorXml, out); }
void VmMultiByteBase::LastErrorHtml(VmString &out) { renderError(&ClsBase::get_LastErrorHtml, out); }
const char *VmMultiByteBase::lastErrorText() { return renderErrorRing(&ClsBase::get_LastErrorText); }
const char *VmMultiByteBase::lastErrorXml() { return renderErrorRing(&ClsBase::get_LastErrorXml); }
const char *VmMultiByteBase::lastErrorHtml() { return renderErrorRing(&ClsBase::get_LastErrorHtml); }

void VmMultiByteBase::get_Version(VmString &out)
{
    if (!isValidHandle()) {
        setOut(out, kNotValidObject);
        return;
    }
    versionInto(m_impl, out);
}

const char *VmMultiByteBase::version()
{
    if (!isValidHandle())
        return kNotValidObject;
    VmString *s = nextResultString();
    if (!s)
        return nullptr;
    get_Version(*s);
    return rtnMbString(s);
}

void VmMultiByteBase::get_DebugLogFilePath(VmString &out)
{
    if (!isValidHandle())
        return;
    debugPathInto(liveBase(m_base), out);
}

const char *VmMultiByteBase::debugLogFilePath()
{
    if (!isValidHandle())
        return kNotValidObject;
    VmString *s = nextResultString();
    if (!s)
        return nullptr;
    get_DebugLogFilePath(*s);
    return rtnMbString(s);
}

void VmMultiByteBase::put_DebugLogFilePath(const char *path)
{
    ClsBase *b = validBase();
    if (!b)
        return;
    XString p;
    toXString(path, p);
    b->put_DebugLogFilePath(p);
}

bool VmMultiByteBase::SaveLastError(const char *path)
{
    ClsBase *b = validBase();
    if (!b)
        return false;
    // A path that cannot be converted fails without a word: the log is what is being saved.
    XString p;
    return velmora::handlecall::convertText(*this, path, p) && b->SaveLastError(p);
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
        deleteRing(m_resultString, m_resultIdx);
}

void VmMultiByteBase::dispose()
{
    ClsBase *b = validBase();
    if (b)
        b->dotNetDispose();
}

void *VmMultiByteBase::getImpl() const
{
    return isValidHandle() ? m_impl : nullptr;
}

int VmMultiByteBase::nextIdx()
{
    if (!isValidHandle())
        return 0;
    return ringStep(m_resultIdx);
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
// VmWideCharBase

namespace {

// The destructor body of the W and U bases: the implementation object is released, then the
// ring.
void destroyHandle(ClsBase *&base, void *&impl, VmString **ring, unsigned &idx)
{
    ClsBase *b = base;
    impl = nullptr;
    base = nullptr;
    if (b)
        b->deleteSelf();
    deleteRing(ring, idx);
}

void adoptInto(void *&implField, ClsBase *&baseField, void *impl, ClsBase *base)
{
    if (!base || !impl || base == baseField)
        return;
    ClsBase *old = baseField;
    implField = impl;
    baseField = base;
    if (old)
        old->deleteSelf();
}

} // namespace

VmWideCharBase::VmWideCharBase() : m_impl(nullptr), m_base(nullptr), m_resultIdx(0)
{
    for (int i = 0; i < kNumResultStrings; ++i)
        m_resultString[i] = nullptr;
}

VmWideCharBase::~VmWideCharBase()
{
    destroyHandle(m_base, m_impl, m_resultString, m_resultIdx);
}

void VmWideCharBase::adoptImpl(void *impl, ClsBase *base) { adoptInto(m_impl, m_base, impl, base); }
ClsBase *VmWideCharBase::validBase() const { return m_impl ? liveBase(m_base) : nullptr; }

ClsBase *VmWideCharBase::beginCall()
{
    ClsBase *b = validBase();
    if (b)
        b->put_LastMethodSuccess(false);
    return b;
}

bool VmWideCharBase::endCall(bool ok)
{
    ClsBase *b = validBase();
    if (b)
        b->put_LastMethodSuccess(ok);
    return ok;
}

void VmWideCharBase::toXString(const wchar_t *s, XString &out) const
{
    out.clear();
    if (s)
        out.setFromWideStr(s);
}

VmString *VmWideCharBase::nextResultString() { return ringSlot(m_resultString, m_resultIdx); }
int VmWideCharBase::nextIdx() { return ringStep(m_resultIdx); }

const wchar_t *VmWideCharBase::rtnWideString(VmString *s)
{
    return s ? s->getUnicode() : nullptr;
}

bool VmWideCharBase::get_LastMethodSuccess() const
{
    ClsBase *b = validBase();
    return b && b->get_LastMethodSuccess();
}

void VmWideCharBase::put_LastMethodSuccess(bool v)
{
    ClsBase *b = validBase();
    if (b)
        b->put_LastMethodSuccess(v);
}

bool VmWideCharBase::get_VerboseLogging() const
{
    ClsBase *b = validBase();
    return b && b->get_VerboseLogging();
}

void VmWideCharBase::put_VerboseLogging(bool v)
{
    ClsBase *b = validBase();
    if (b)
        b->put_VerboseLogging(v);
}

void VmWideCharBase::LastErrorText(VmString &out) { renderInto(validBase(), &ClsBase::get_LastErrorText, out); }
void VmWideCharBase::LastErrorXml(VmString &out) { renderInto(validBase(), &ClsBase::get_LastErrorXml, out); }
void VmWideCharBase::LastErrorHtml(VmString &out) { renderInto(validBase(), &ClsBase::get_LastErrorHtml, out); }

const wchar_t *VmWideCharBase::lastErrorText()
{
    VmString *s = nextResultString();
    if (!s)
        return nullptr;
    LastErrorText(*s);
    return rtnWideString(s);
}

const wchar_t *VmWideCharBase::lastErrorXml()
{
    VmString *s = nextResultString();
    if (!s)
        return nullptr;
    LastErrorXml(*s);
    return rtnWideString(s);
}

const wchar_t *VmWideCharBase::lastErrorHtml()
{
    VmString *s = nextResultString();
    if (!s)
        return nullptr;
    LastErrorHtml(*s);
    return rtnWideString(s);
}

void VmWideCharBase::get_Version(VmString &out) { versionInto(m_impl, out); }

const wchar_t *VmWideCharBase::version()
{
    VmString *s = nextResultString();
    if (!s)
        return nullptr;
    get_Version(*s);
    return rtnWideString(s);
}

void VmWideCharBase::get_DebugLogFilePath(VmString &out) { debugPathInto(validBase(), out); }

const wchar_t *VmWideCharBase::debugLogFilePath()
{
    VmString *s = nextResultString();
    if (!s)
        return nullptr;
    get_DebugLogFilePath(*s);
    return rtnWideString(s);
}

void VmWideCharBase::put_DebugLogFilePath(const wchar_t *path)
{
    ClsBase *b = validBase();
    if (!b)
        return;
    XString p;
    toXString(path, p);
    b->put_DebugLogFilePath(p);
}

bool VmWideCharBase::SaveLastError(const wchar_t *path)
{
    ClsBase *b = validBase();
    if (!b)
        return false;
    // A path that cannot be converted fails without a word: the log is what is being saved.
    XString p;
    return velmora::handlecall::convertText(*this, path, p) && b->SaveLastError(p);
}

void VmWideCharBase::setLastErrorProgrammingLanguage(int code)
{
    ClsBase::setProgLang(code);
    if (code == 13)
        velmora::g_allow_4byte_utf8 = false;
}

void VmWideCharBase::dispose()
{
    ClsBase *b = validBase();
    if (b)
        b->dotNetDispose();
}

// =============================================================================================
// VmUtf16Base

VmUtf16Base::VmUtf16Base() : m_impl(nullptr), m_base(nullptr), m_resultIdx(0)
{
    for (int i = 0; i < kNumResultStrings; ++i)
        m_resultString[i] = nullptr;
}

VmUtf16Base::~VmUtf16Base()
{
    destroyHandle(m_base, m_impl, m_resultString, m_resultIdx);
}

void VmUtf16Base::adoptImpl(void *impl, ClsBase *base) { adoptInto(m_impl, m_base, impl, base); }
ClsBase *VmUtf16Base::validBase() const { return m_impl ? liveBase(m_base) : nullptr; }

ClsBase *VmUtf16Base::beginCall()
{
    ClsBase *b = validBase();
    if (b)
        b->put_LastMethodSuccess(false);
    return b;
}

bool VmUtf16Base::endCall(bool ok)
{
    ClsBase *b = validBase();
    if (b)
        b->put_LastMethodSuccess(ok);
    return ok;
}

void VmUtf16Base::toXString(const char16_t *s, XString &out) const
{
    out.clear();
    if (s)
        out.setFromUtf16_xe(s);
}

VmString *VmUtf16Base::nextResultString() { return ringSlot(m_resultString, m_resultIdx); }
int VmUtf16Base::nextIdx() { return ringStep(m_resultIdx); }

const char16_t *VmUtf16Base::rtnUtf16(VmString *s)
{
    return s ? (const char16_t *)s->getUtf16() : nullptr;
}

bool VmUtf16Base::get_LastMethodSuccess() const
{
    ClsBase *b = validBase();
    return b && b->get_LastMethodSuccess();
}

void VmUtf16Base::put_LastMethodSuccess(bool v)
{
    ClsBase *b = validBase();
    if (b)
        b->put_LastMethodSuccess(v);
}

bool VmUtf16Base::get_VerboseLogging() const
{
    ClsBase *b = validBase();
    return b && b->get_VerboseLogging();
}

void VmUtf16Base::put_VerboseLogging(bool v)
{
    ClsBase *b = validBase();
    if (b)
        b->put_VerboseLogging(v);
}

void VmUtf16Base::LastErrorText(VmString &out) { renderInto(validBase(), &ClsBase::get_LastErrorText, out); }
void VmUtf16Base::LastErrorXml(VmString &out) { renderInto(validBase(), &ClsBase::get_LastErrorXml, out); }
void VmUtf16Base::LastErrorHtml(VmString &out) { renderInto(validBase(), &ClsBase::get_LastErrorHtml, out); }

const char16_t *VmUtf16Base::lastErrorText()
{
    VmString *s = nextResultString();
    if (!s)
        return nullptr;
    LastErrorText(*s);
    return rtnUtf16(s);
}

const char16_t *VmUtf16Base::lastErrorXml()
{
    VmString *s = nextResultString();
    if (!s)
        return nullptr;
    LastErrorXml(*s);
    return rtnUtf16(s);
}

const char16_t *VmUtf16Base::lastErrorHtml()
{
    VmString *s = nextResultString();
    if (!s)
        return nullptr;
    LastErrorHtml(*s);
    return rtnUtf16(s);
}

void VmUtf16Base::get_Version(VmString &out) { versionInto(m_impl, out); }

const char16_t *VmUtf16Base::version()
{
    VmString *s = nextResultString();
    if (!s)
        return nullptr;
    get_Version(*s);
    return rtnUtf16(s);
}

void VmUtf16Base::get_DebugLogFilePath(VmString &out) { debugPathInto(validBase(), out); }

const char16_t *VmUtf16Base::debugLogFilePath()
{
    VmString *s = nextResultString();
    if (!s)
        return nullptr;
    get_DebugLogFilePath(*s);
    return rtnUtf16(s);
}

void VmUtf16Base::put_DebugLogFilePath(const char16_t *path)
{
    ClsBase *b = validBase();
    if (!b)
        return;
    XString p;
    toXString(path, p);
    b->put_DebugLogFilePath(p);
}

bool VmUtf16Base::SaveLastError(const char16_t *path)
{
    ClsBase *b = validBase();
    if (!b)
        return false;
    // A path that cannot be converted fails without a word: the log is what is being saved.
    XString p;
    return velmora::handlecall::convertText(*this, path, p) && b->SaveLastError(p);
}

void VmUtf16Base::setLastErrorProgrammingLanguage(int code)
{
    ClsBase::setProgLang(code);
}

void VmUtf16Base::dispose()
{
    ClsBase *b = validBase();
    if (b)
        b->dotNetDispose();
}
