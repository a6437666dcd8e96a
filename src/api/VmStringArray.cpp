// VmStringArray and VmStringArrayW: the wrapping of each method kind is written once (the
// templates below), and so is each method's body (StringArrayHandleOps, over the handle and
// its text type); both twins forward to it.
#include "api/VmStringArray.h"

#include <new>
#include <utility>

#include "api/ClsStringArray.h"
#include "api/ClsTask.h"
#include "api/VmString.h"
#include "api/VmTask.h"
#include "foundation/XString.h"

using velmora::ClsBase;
using velmora::ClsStringArray;
using velmora::XString;

namespace {

// Bool methods with text arguments: LastMethodSuccess false, call, LastMethodSuccess = result.
template <class Fn>
bool boolKind(ClsStringArray *sa, Fn fn)
{
    if (!sa)
        return false;
    sa->put_LastMethodSuccess(false);
    bool ok = fn(*sa);
    sa->put_LastMethodSuccess(ok);
    return ok;
}

// Void methods: LastMethodSuccess true, call; the list object's result is dropped.
template <class Fn>
void voidKind(ClsStringArray *sa, Fn fn)
{
    if (!sa)
        return;
    sa->put_LastMethodSuccess(true);
    fn(*sa);
}

// Methods with a VmString result.
template <class Fn>
bool outKind(ClsStringArray *sa, VmString &out, Fn fn)
{
    if (!sa)
        return false;
    sa->put_LastMethodSuccess(false);
    XString *x = out.getImpl();
    if (!x)
        return false;
    bool ok = fn(*sa, *x);
    sa->put_LastMethodSuccess(ok);
    return ok;
}

// Union and Subtract: the other list is pinned for the call.
void withOther(ClsStringArray *sa, ClsStringArray *other, bool isUnion)
{
    if (!sa)
        return;
    sa->put_LastMethodSuccess(false);
    if (!other || !other->checkObjectValidity())
        return;
    velmora::_clsBaseHolder pin;
    pin.holdReference(other);
    sa->put_LastMethodSuccess(true);
    if (isUnion)
        sa->Union(*other);
    else
        sa->Subtract(*other);
}

ClsStringArray *taskResultList(velmora::ClsTask *task)
{
    if (!task || !task->isValidTask())
        return nullptr;
    ClsBase *b = task->refResultObject(ClsBase::kClsStringArray);
    return b ? static_cast<ClsStringArray *>(b) : nullptr;
}

} // namespace

// Whether the handle itself may adopt a list object: the char twin checks its handle magic,
// the wide twin has none.
namespace {
bool handleOk(const VmStringArray &h) { return h.isValidHandle(); }
bool handleOk(const VmStringArrayW &) { return true; }
} // namespace

namespace velmora {

template <class H, class C>
struct StringArrayHandleOps {
    static void init(H &h)
    {
        if (ClsStringArray *sa = ClsStringArray::createNewCls())
            h.adoptImpl(sa, sa);
    }

    static ClsStringArray *list(const H &h)
    {
        return h.validBase() ? static_cast<ClsStringArray *>(h.m_impl) : nullptr;
    }

    static void inject(H &h, void *impl)
    {
        if (!impl || !handleOk(h))
            return;
        ClsStringArray *sa = static_cast<ClsStringArray *>(impl);
        h.adoptImpl(sa, sa);
    }

    template <class Task>
    static bool loadTaskResult(H &h, Task &task)
    {
        if (!handleOk(h))
            return false;
        ClsStringArray *sa = taskResultList(task.getTask());
        if (!sa)
            return false;
        h.adoptImpl(sa, sa);
        return true;
    }

    // Properties: read or set an option of the list object (false or 0 without one).
    template <class M>
    static auto get(const H &h, M m) -> decltype((std::declval<ClsStringArray &>().*m)())
    {
        ClsStringArray *sa = h.list();
        return sa ? (sa->*m)() : decltype((sa->*m)())();
    }

    template <class M>
    static void put(const H &h, M m, bool b)
    {
        if (ClsStringArray *sa = h.list())
            (sa->*m)(b);
    }

    // Bool methods: one text argument, an index and a text, two texts.
    template <class M>
    static bool boolText(const H &h, M m, const C *s)
    {
        return boolKind(h.list(), [&](ClsStringArray &sa) { XString x; h.toXString(s, x); return (sa.*m)(x); });
    }

    template <class M>
    static bool boolAt(const H &h, M m, int index, const C *s)
    {
        return boolKind(h.list(), [&](ClsStringArray &sa) { XString x; h.toXString(s, x); return (sa.*m)(index, x); });
    }

    template <class M>
    static bool boolText2(const H &h, M m, const C *a, const C *b)
    {
        return boolKind(h.list(), [&](ClsStringArray &sa) {
            XString xa, xb;
            h.toXString(a, xa);
            h.toXString(b, xb);
            return (sa.*m)(xa, xb);
        });
    }

    // Void methods: the same argument forms.
    template <class M>
    static void voidText(const H &h, M m, const C *s)
    {
        voidKind(h.list(), [&](ClsStringArray &sa) { XString x; h.toXString(s, x); (sa.*m)(x); });
    }

    template <class M>
    static void voidAt(const H &h, M m, int index, const C *s)
    {
        voidKind(h.list(), [&](ClsStringArray &sa) { XString x; h.toXString(s, x); (sa.*m)(index, x); });
    }

    template <class M>
    static void voidText2(const H &h, M m, const C *a, const C *b)
    {
        voidKind(h.list(), [&](ClsStringArray &sa) {
            XString xa, xb;
            h.toXString(a, xa);
            h.toXString(b, xb);
            (sa.*m)(xa, xb);
        });
    }

    // Methods with a VmString result; args go before the XString.
    template <class M, class... A>
    static bool out(const H &h, VmString &o, M m, A... args)
    {
        return outKind(h.list(), o, [&](ClsStringArray &sa, XString &x) { return (sa.*m)(args..., x); });
    }

    // The ring forms: run the capitalised method into the next result string and hand its
    // text over.
    template <class Fn>
    static const C *ring(H &h, Fn upper)
    {
        VmString *s = h.nextResultString();
        if (!s || !upper(*s))
            return nullptr;
        return ringText(h, s);
    }

    static const char *ringText(VmStringArray &h, VmString *s) { return h.rtnMbString(s); }
    static const wchar_t *ringText(VmStringArrayW &h, VmString *s) { return h.rtnWideString(s); }

    // Queries: leave LastMethodSuccess alone.
    static bool contains(const H &h, const C *str)
    {
        ClsStringArray *sa = h.list();
        if (!sa)
            return false;
        XString x;
        h.toXString(str, x);
        return sa->Contains(x);
    }

    template <class M>
    static int find(const H &h, M m, const C *str, int start)
    {
        ClsStringArray *sa = h.list();
        if (!sa)
            return -1;
        XString x;
        h.toXString(str, x);
        return (sa->*m)(x, start);
    }

    static int getStringLen(const H &h, int index)
    {
        ClsStringArray *sa = h.list();
        return sa ? sa->GetStringLen(index) : -1;
    }

    static bool removeAt(const H &h, int index)
    {
        ClsStringArray *sa = h.list();
        return sa && sa->RemoveAt(index);
    }
};

} // namespace velmora

// =============================================================================================
// VmStringArray

namespace {
using MbOps = velmora::StringArrayHandleOps<VmStringArray, char>;
} // namespace

VmStringArray::VmStringArray() { MbOps::init(*this); }
VmStringArray::VmStringArray(const VmStringArray &) : VmMultiByteBase() {}
VmStringArray::~VmStringArray() {}

VmStringArray *VmStringArray::createNew()
{
    return new (std::nothrow) VmStringArray();
}

ClsStringArray *VmStringArray::list() const { return MbOps::list(*this); }
void VmStringArray::inject(void *impl) { MbOps::inject(*this, impl); }
bool VmStringArray::LoadTaskResult(VmTask &task) { return MbOps::loadTaskResult(*this, task); }

int VmStringArray::get_Count() { return MbOps::get(*this, &ClsStringArray::get_Count); }
int VmStringArray::get_Length() { return get_Count(); }
bool VmStringArray::get_Crlf() { return MbOps::get(*this, &ClsStringArray::get_Crlf); }
void VmStringArray::put_Crlf(bool b) { MbOps::put(*this, &ClsStringArray::put_Crlf, b); }
bool VmStringArray::get_Trim() { return MbOps::get(*this, &ClsStringArray::get_Trim); }
void VmStringArray::put_Trim(bool b) { MbOps::put(*this, &ClsStringArray::put_Trim, b); }
bool VmStringArray::get_Unique() { return MbOps::get(*this, &ClsStringArray::get_Unique); }
void VmStringArray::put_Unique(bool b) { MbOps::put(*this, &ClsStringArray::put_Unique, b); }

bool VmStringArray::Append(const char *str) { return MbOps::boolText(*this, &ClsStringArray::Append, str); }
bool VmStringArray::AppendSerialized(const char *encoded)
{
    return MbOps::boolText(*this, &ClsStringArray::AppendSerialized, encoded);
}
bool VmStringArray::LoadFromFile(const char *path) { return MbOps::boolText(*this, &ClsStringArray::LoadFromFile, path); }
bool VmStringArray::LoadFromFile2(const char *path, const char *charset)
{
    return MbOps::boolText2(*this, &ClsStringArray::LoadFromFile2, path, charset);
}
bool VmStringArray::SaveNthToFile(int index, const char *path)
{
    return MbOps::boolAt(*this, &ClsStringArray::SaveNthToFile, index, path);
}
bool VmStringArray::SaveToFile(const char *path) { return MbOps::boolText(*this, &ClsStringArray::SaveToFile, path); }
bool VmStringArray::SaveToFile2(const char *path, const char *charset)
{
    return MbOps::boolText2(*this, &ClsStringArray::SaveToFile2, path, charset);
}

void VmStringArray::InsertAt(int index, const char *str) { MbOps::voidAt(*this, &ClsStringArray::InsertAt, index, str); }
void VmStringArray::LoadFromText(const char *text) { MbOps::voidText(*this, &ClsStringArray::LoadFromText, text); }
void VmStringArray::Prepend(const char *str) { MbOps::voidText(*this, &ClsStringArray::Prepend, str); }
void VmStringArray::Remove(const char *str) { MbOps::voidText(*this, &ClsStringArray::Remove, str); }
void VmStringArray::ReplaceAt(int index, const char *str) { MbOps::voidAt(*this, &ClsStringArray::ReplaceAt, index, str); }
void VmStringArray::SplitAndAppend(const char *text, const char *boundary)
{
    MbOps::voidText2(*this, &ClsStringArray::SplitAndAppend, text, boundary);
}
void VmStringArray::Clear() { voidKind(list(), [](ClsStringArray &sa) { sa.Clear(); }); }
void VmStringArray::Sort(bool ascending) { voidKind(list(), [=](ClsStringArray &sa) { sa.Sort(ascending); }); }

bool VmStringArray::GetString(int index, VmString &out) { return MbOps::out(*this, out, &ClsStringArray::GetString, index); }
bool VmStringArray::StrAt(int index, VmString &out) { return MbOps::out(*this, out, &ClsStringArray::StrAt, index); }
bool VmStringArray::LastString(VmString &out) { return MbOps::out(*this, out, &ClsStringArray::LastString); }
bool VmStringArray::Pop(VmString &out) { return MbOps::out(*this, out, &ClsStringArray::Pop); }
bool VmStringArray::SaveToText(VmString &out) { return MbOps::out(*this, out, &ClsStringArray::SaveToText); }
bool VmStringArray::Serialize(VmString &out) { return MbOps::out(*this, out, &ClsStringArray::Serialize); }

const char *VmStringArray::getString(int index) { return MbOps::ring(*this, [&](VmString &s) { return GetString(index, s); }); }
const char *VmStringArray::strAt(int index) { return MbOps::ring(*this, [&](VmString &s) { return StrAt(index, s); }); }
const char *VmStringArray::lastString() { return MbOps::ring(*this, [&](VmString &s) { return LastString(s); }); }
const char *VmStringArray::pop() { return MbOps::ring(*this, [&](VmString &s) { return Pop(s); }); }
const char *VmStringArray::saveToText() { return MbOps::ring(*this, [&](VmString &s) { return SaveToText(s); }); }
const char *VmStringArray::serialize() { return MbOps::ring(*this, [&](VmString &s) { return Serialize(s); }); }

bool VmStringArray::Contains(const char *str) { return MbOps::contains(*this, str); }
int VmStringArray::Find(const char *str, int start) { return MbOps::find(*this, &ClsStringArray::Find, str, start); }
int VmStringArray::FindFirstMatch(const char *pattern, int start)
{
    return MbOps::find(*this, &ClsStringArray::FindFirstMatch, pattern, start);
}
int VmStringArray::GetStringLen(int index) { return MbOps::getStringLen(*this, index); }
bool VmStringArray::RemoveAt(int index) { return MbOps::removeAt(*this, index); }

void VmStringArray::Subtract(VmStringArray &other) { withOther(list(), other.list(), false); }
void VmStringArray::Union(VmStringArray &other) { withOther(list(), other.list(), true); }

// =============================================================================================
// VmStringArrayW

namespace {
using WideOps = velmora::StringArrayHandleOps<VmStringArrayW, wchar_t>;
} // namespace

VmStringArrayW::VmStringArrayW() { WideOps::init(*this); }
VmStringArrayW::VmStringArrayW(const VmStringArrayW &) : VmWideCharBase() {}
VmStringArrayW::~VmStringArrayW() {}

VmStringArrayW *VmStringArrayW::createNew()
{
    return new (std::nothrow) VmStringArrayW();
}

ClsStringArray *VmStringArrayW::list() const { return WideOps::list(*this); }
void VmStringArrayW::inject(void *impl) { WideOps::inject(*this, impl); }
bool VmStringArrayW::LoadTaskResult(VmTaskW &task) { return WideOps::loadTaskResult(*this, task); }

int VmStringArrayW::get_Count() { return WideOps::get(*this, &ClsStringArray::get_Count); }
int VmStringArrayW::get_Length() { return get_Count(); }
bool VmStringArrayW::get_Crlf() { return WideOps::get(*this, &ClsStringArray::get_Crlf); }
void VmStringArrayW::put_Crlf(bool b) { WideOps::put(*this, &ClsStringArray::put_Crlf, b); }
bool VmStringArrayW::get_Trim() { return WideOps::get(*this, &ClsStringArray::get_Trim); }
void VmStringArrayW::put_Trim(bool b) { WideOps::put(*this, &ClsStringArray::put_Trim, b); }
bool VmStringArrayW::get_Unique() { return WideOps::get(*this, &ClsStringArray::get_Unique); }
void VmStringArrayW::put_Unique(bool b) { WideOps::put(*this, &ClsStringArray::put_Unique, b); }

bool VmStringArrayW::Append(const wchar_t *str) { return WideOps::boolText(*this, &ClsStringArray::Append, str); }
bool VmStringArrayW::AppendSerialized(const wchar_t *encoded)
{
    return WideOps::boolText(*this, &ClsStringArray::AppendSerialized, encoded);
}
bool VmStringArrayW::LoadFromFile(const wchar_t *path) { return WideOps::boolText(*this, &ClsStringArray::LoadFromFile, path); }
bool VmStringArrayW::LoadFromFile2(const wchar_t *path, const wchar_t *charset)
{
    return WideOps::boolText2(*this, &ClsStringArray::LoadFromFile2, path, charset);
}
bool VmStringArrayW::SaveNthToFile(int index, const wchar_t *path)
{
    return WideOps::boolAt(*this, &ClsStringArray::SaveNthToFile, index, path);
}
bool VmStringArrayW::SaveToFile(const wchar_t *path) { return WideOps::boolText(*this, &ClsStringArray::SaveToFile, path); }
bool VmStringArrayW::SaveToFile2(const wchar_t *path, const wchar_t *charset)
{
    return WideOps::boolText2(*this, &ClsStringArray::SaveToFile2, path, charset);
}

void VmStringArrayW::InsertAt(int index, const wchar_t *str) { WideOps::voidAt(*this, &ClsStringArray::InsertAt, index, str); }
void VmStringArrayW::LoadFromText(const wchar_t *text) { WideOps::voidText(*this, &ClsStringArray::LoadFromText, text); }
void VmStringArrayW::Prepend(const wchar_t *str) { WideOps::voidText(*this, &ClsStringArray::Prepend, str); }
void VmStringArrayW::Remove(const wchar_t *str) { WideOps::voidText(*this, &ClsStringArray::Remove, str); }
void VmStringArrayW::ReplaceAt(int index, const wchar_t *str) { WideOps::voidAt(*this, &ClsStringArray::ReplaceAt, index, str); }
void VmStringArrayW::SplitAndAppend(const wchar_t *text, const wchar_t *boundary)
{
    WideOps::voidText2(*this, &ClsStringArray::SplitAndAppend, text, boundary);
}
void VmStringArrayW::Clear() { voidKind(list(), [](ClsStringArray &sa) { sa.Clear(); }); }
void VmStringArrayW::Sort(bool ascending) { voidKind(list(), [=](ClsStringArray &sa) { sa.Sort(ascending); }); }

bool VmStringArrayW::GetString(int index, VmString &out) { return WideOps::out(*this, out, &ClsStringArray::GetString, index); }
bool VmStringArrayW::StrAt(int index, VmString &out) { return WideOps::out(*this, out, &ClsStringArray::StrAt, index); }
bool VmStringArrayW::LastString(VmString &out) { return WideOps::out(*this, out, &ClsStringArray::LastString); }
bool VmStringArrayW::Pop(VmString &out) { return WideOps::out(*this, out, &ClsStringArray::Pop); }
bool VmStringArrayW::SaveToText(VmString &out) { return WideOps::out(*this, out, &ClsStringArray::SaveToText); }
bool VmStringArrayW::Serialize(VmString &out) { return WideOps::out(*this, out, &ClsStringArray::Serialize); }

const wchar_t *VmStringArrayW::getString(int index) { return WideOps::ring(*this, [&](VmString &s) { return GetString(index, s); }); }
const wchar_t *VmStringArrayW::strAt(int index) { return WideOps::ring(*this, [&](VmString &s) { return StrAt(index, s); }); }
const wchar_t *VmStringArrayW::lastString() { return WideOps::ring(*this, [&](VmString &s) { return LastString(s); }); }
const wchar_t *VmStringArrayW::pop() { return WideOps::ring(*this, [&](VmString &s) { return Pop(s); }); }
const wchar_t *VmStringArrayW::saveToText() { return WideOps::ring(*this, [&](VmString &s) { return SaveToText(s); }); }
const wchar_t *VmStringArrayW::serialize() { return WideOps::ring(*this, [&](VmString &s) { return Serialize(s); }); }

bool VmStringArrayW::Contains(const wchar_t *str) { return WideOps::contains(*this, str); }
int VmStringArrayW::Find(const wchar_t *str, int start) { return WideOps::find(*this, &ClsStringArray::Find, str, start); }
int VmStringArrayW::FindFirstMatch(const wchar_t *pattern, int start)
{
    return WideOps::find(*this, &ClsStringArray::FindFirstMatch, pattern, start);
}
int VmStringArrayW::GetStringLen(int index) { return WideOps::getStringLen(*this, index); }
bool VmStringArrayW::RemoveAt(int index) { return WideOps::removeAt(*this, index); }

void VmStringArrayW::Subtract(VmStringArrayW &other) { withOther(list(), other.list(), false); }
void VmStringArrayW::Union(VmStringArrayW &other) { withOther(list(), other.list(), true); }
