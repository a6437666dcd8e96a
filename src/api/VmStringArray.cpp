// VmStringArray and VmStringArrayW: the wrapping of each method kind is written once (the
// templates below) and both twins convert their text and call it.
#include "api/VmStringArray.h"

#include <new>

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

// =============================================================================================
// The ring forms, shared by both twins: run the capitalised method into the next result
// string and hand its text over.

#define VM_SA_RING(Handle, Char, rtn, lower, Upper, ...)      \
    const Char *Handle::lower                                  \
    {                                                          \
        VmString *s = nextResultString();                      \
        if (!s || !Upper(__VA_ARGS__ *s))                      \
            return nullptr;                                    \
        return rtn(s);                                         \
    }

// =============================================================================================
// VmStringArray

VmStringArray::VmStringArray()
{
    if (ClsStringArray *sa = ClsStringArray::createNewCls())
        adoptImpl(sa, sa);
}

VmStringArray::VmStringArray(const VmStringArray &) : VmMultiByteBase() {}
VmStringArray::~VmStringArray() {}

VmStringArray *VmStringArray::createNew()
{
    return new (std::nothrow) VmStringArray();
}

ClsStringArray *VmStringArray::list() const
{
    return validBase() ? static_cast<ClsStringArray *>(m_impl) : nullptr;
}

void VmStringArray::inject(void *impl)
{
    if (!impl || !isValidHandle())
        return;
    ClsStringArray *sa = static_cast<ClsStringArray *>(impl);
    adoptImpl(sa, sa);
}

bool VmStringArray::LoadTaskResult(VmTask &task)
{
    if (!isValidHandle())
        return false;
    ClsStringArray *sa = taskResultList(task.getTask());
    if (!sa)
        return false;
    adoptImpl(sa, sa);
    return true;
}

int VmStringArray::get_Count() { ClsStringArray *sa = list(); return sa ? sa->get_Count() : 0; }
int VmStringArray::get_Length() { return get_Count(); }
bool VmStringArray::get_Crlf() { ClsStringArray *sa = list(); return sa && sa->get_Crlf(); }
void VmStringArray::put_Crlf(bool b) { if (ClsStringArray *sa = list()) sa->put_Crlf(b); }
bool VmStringArray::get_Trim() { ClsStringArray *sa = list(); return sa && sa->get_Trim(); }
void VmStringArray::put_Trim(bool b) { if (ClsStringArray *sa = list()) sa->put_Trim(b); }
bool VmStringArray::get_Unique() { ClsStringArray *sa = list(); return sa && sa->get_Unique(); }
void VmStringArray::put_Unique(bool b) { if (ClsStringArray *sa = list()) sa->put_Unique(b); }

bool VmStringArray::Append(const char *str)
{
    return boolKind(list(), [&](ClsStringArray &sa) { XString x; toXString(str, x); return sa.Append(x); });
}

bool VmStringArray::AppendSerialized(const char *encoded)
{
    return boolKind(list(), [&](ClsStringArray &sa) { XString x; toXString(encoded, x); return sa.AppendSerialized(x); });
}

bool VmStringArray::LoadFromFile(const char *path)
{
    return boolKind(list(), [&](ClsStringArray &sa) { XString x; toXString(path, x); return sa.LoadFromFile(x); });
}

bool VmStringArray::LoadFromFile2(const char *path, const char *charset)
{
    return boolKind(list(), [&](ClsStringArray &sa) {
        XString p, c;
        toXString(path, p);
        toXString(charset, c);
        return sa.LoadFromFile2(p, c);
    });
}

bool VmStringArray::SaveNthToFile(int index, const char *path)
{
    return boolKind(list(), [&](ClsStringArray &sa) { XString x; toXString(path, x); return sa.SaveNthToFile(index, x); });
}

bool VmStringArray::SaveToFile(const char *path)
{
    return boolKind(list(), [&](ClsStringArray &sa) { XString x; toXString(path, x); return sa.SaveToFile(x); });
}

bool VmStringArray::SaveToFile2(const char *path, const char *charset)
{
    return boolKind(list(), [&](ClsStringArray &sa) {
        XString p, c;
        toXString(path, p);
        toXString(charset, c);
        return sa.SaveToFile2(p, c);
    });
}

void VmStringArray::InsertAt(int index, const char *str)
{
    voidKind(list(), [&](ClsStringArray &sa) { XString x; toXString(str, x); sa.InsertAt(index, x); });
}

void VmStringArray::LoadFromText(const char *text)
{
    voidKind(list(), [&](ClsStringArray &sa) { XString x; toXString(text, x); sa.LoadFromText(x); });
}

void VmStringArray::Prepend(const char *str)
{
    voidKind(list(), [&](ClsStringArray &sa) { XString x; toXString(str, x); sa.Prepend(x); });
}

void VmStringArray::Remove(const char *str)
{
    voidKind(list(), [&](ClsStringArray &sa) { XString x; toXString(str, x); sa.Remove(x); });
}

void VmStringArray::ReplaceAt(int index, const char *str)
{
    voidKind(list(), [&](ClsStringArray &sa) { XString x; toXString(str, x); sa.ReplaceAt(index, x); });
}

void VmStringArray::SplitAndAppend(const char *text, const char *boundary)
{
    voidKind(list(), [&](ClsStringArray &sa) {
        XString t, b;
        toXString(text, t);
        toXString(boundary, b);
        sa.SplitAndAppend(t, b);
    });
}

void VmStringArray::Clear() { voidKind(list(), [](ClsStringArray &sa) { sa.Clear(); }); }
void VmStringArray::Sort(bool ascending) { voidKind(list(), [=](ClsStringArray &sa) { sa.Sort(ascending); }); }

bool VmStringArray::GetString(int index, VmString &out)
{
    return outKind(list(), out, [=](ClsStringArray &sa, XString &x) { return sa.GetString(index, x); });
}

bool VmStringArray::StrAt(int index, VmString &out)
{
    return outKind(list(), out, [=](ClsStringArray &sa, XString &x) { return sa.StrAt(index, x); });
}

bool VmStringArray::LastString(VmString &out)
{
    return outKind(list(), out, [](ClsStringArray &sa, XString &x) { return sa.LastString(x); });
}

bool VmStringArray::Pop(VmString &out)
{
    return outKind(list(), out, [](ClsStringArray &sa, XString &x) { return sa.Pop(x); });
}

bool VmStringArray::SaveToText(VmString &out)
{
    return outKind(list(), out, [](ClsStringArray &sa, XString &x) { return sa.SaveToText(x); });
}

bool VmStringArray::Serialize(VmString &out)
{
    return outKind(list(), out, [](ClsStringArray &sa, XString &x) { return sa.Serialize(x); });
}

VM_SA_RING(VmStringArray, char, rtnMbString, getString(int index), GetString, index,)
VM_SA_RING(VmStringArray, char, rtnMbString, strAt(int index), StrAt, index,)
VM_SA_RING(VmStringArray, char, rtnMbString, lastString(), LastString)
VM_SA_RING(VmStringArray, char, rtnMbString, pop(), Pop)
VM_SA_RING(VmStringArray, char, rtnMbString, saveToText(), SaveToText)
VM_SA_RING(VmStringArray, char, rtnMbString, serialize(), Serialize)

bool VmStringArray::Contains(const char *str)
{
    ClsStringArray *sa = list();
    if (!sa)
        return false;
    XString x;
    toXString(str, x);
    return sa->Contains(x);
}

int VmStringArray::Find(const char *str, int start)
{
    ClsStringArray *sa = list();
    if (!sa)
        return -1;
    XString x;
    toXString(str, x);
    return sa->Find(x, start);
}

int VmStringArray::FindFirstMatch(const char *pattern, int start)
{
    ClsStringArray *sa = list();
    if (!sa)
        return -1;
    XString x;
    toXString(pattern, x);
    return sa->FindFirstMatch(x, start);
}

int VmStringArray::GetStringLen(int index)
{
    ClsStringArray *sa = list();
    return sa ? sa->GetStringLen(index) : -1;
}

bool VmStringArray::RemoveAt(int index)
{
    ClsStringArray *sa = list();
    return sa && sa->RemoveAt(index);
}

void VmStringArray::Subtract(VmStringArray &other) { withOther(list(), other.list(), false); }
void VmStringArray::Union(VmStringArray &other) { withOther(list(), other.list(), true); }

// =============================================================================================
// VmStringArrayW

VmStringArrayW::VmStringArrayW()
{
    if (ClsStringArray *sa = ClsStringArray::createNewCls())
        adoptImpl(sa, sa);
}

VmStringArrayW::VmStringArrayW(const VmStringArrayW &) : VmWideCharBase() {}
VmStringArrayW::~VmStringArrayW() {}

VmStringArrayW *VmStringArrayW::createNew()
{
    return new (std::nothrow) VmStringArrayW();
}

ClsStringArray *VmStringArrayW::list() const
{
    return validBase() ? static_cast<ClsStringArray *>(m_impl) : nullptr;
}

void VmStringArrayW::inject(void *impl)
{
    if (!impl)
        return;
    ClsStringArray *sa = static_cast<ClsStringArray *>(impl);
    adoptImpl(sa, sa);
}

bool VmStringArrayW::LoadTaskResult(VmTaskW &task)
{
    ClsStringArray *sa = taskResultList(task.getTask());
    if (!sa)
        return false;
    adoptImpl(sa, sa);
    return true;
}

int VmStringArrayW::get_Count() { ClsStringArray *sa = list(); return sa ? sa->get_Count() : 0; }
int VmStringArrayW::get_Length() { return get_Count(); }
bool VmStringArrayW::get_Crlf() { ClsStringArray *sa = list(); return sa && sa->get_Crlf(); }
void VmStringArrayW::put_Crlf(bool b) { if (ClsStringArray *sa = list()) sa->put_Crlf(b); }
bool VmStringArrayW::get_Trim() { ClsStringArray *sa = list(); return sa && sa->get_Trim(); }
void VmStringArrayW::put_Trim(bool b) { if (ClsStringArray *sa = list()) sa->put_Trim(b); }
bool VmStringArrayW::get_Unique() { ClsStringArray *sa = list(); return sa && sa->get_Unique(); }
void VmStringArrayW::put_Unique(bool b) { if (ClsStringArray *sa = list()) sa->put_Unique(b); }

bool VmStringArrayW::Append(const wchar_t *str)
{
    return boolKind(list(), [&](ClsStringArray &sa) { XString x; toXString(str, x); return sa.Append(x); });
}

bool VmStringArrayW::AppendSerialized(const wchar_t *encoded)
{
    return boolKind(list(), [&](ClsStringArray &sa) { XString x; toXString(encoded, x); return sa.AppendSerialized(x); });
}

bool VmStringArrayW::LoadFromFile(const wchar_t *path)
{
    return boolKind(list(), [&](ClsStringArray &sa) { XString x; toXString(path, x); return sa.LoadFromFile(x); });
}

bool VmStringArrayW::LoadFromFile2(const wchar_t *path, const wchar_t *charset)
{
    return boolKind(list(), [&](ClsStringArray &sa) {
        XString p, c;
        toXString(path, p);
        toXString(charset, c);
        return sa.LoadFromFile2(p, c);
    });
}

bool VmStringArrayW::SaveNthToFile(int index, const wchar_t *path)
{
    return boolKind(list(), [&](ClsStringArray &sa) { XString x; toXString(path, x); return sa.SaveNthToFile(index, x); });
}

bool VmStringArrayW::SaveToFile(const wchar_t *path)
{
    return boolKind(list(), [&](ClsStringArray &sa) { XString x; toXString(path, x); return sa.SaveToFile(x); });
}

bool VmStringArrayW::SaveToFile2(const wchar_t *path, const wchar_t *charset)
{
    return boolKind(list(), [&](ClsStringArray &sa) {
        XString p, c;
        toXString(path, p);
        toXString(charset, c);
        return sa.SaveToFile2(p, c);
    });
}

void VmStringArrayW::InsertAt(int index, const wchar_t *str)
{
    voidKind(list(), [&](ClsStringArray &sa) { XString x; toXString(str, x); sa.InsertAt(index, x); });
}

void VmStringArrayW::LoadFromText(const wchar_t *text)
{
    voidKind(list(), [&](ClsStringArray &sa) { XString x; toXString(text, x); sa.LoadFromText(x); });
}

void VmStringArrayW::Prepend(const wchar_t *str)
{
    voidKind(list(), [&](ClsStringArray &sa) { XString x; toXString(str, x); sa.Prepend(x); });
}

void VmStringArrayW::Remove(const wchar_t *str)
{
    voidKind(list(), [&](ClsStringArray &sa) { XString x; toXString(str, x); sa.Remove(x); });
}

void VmStringArrayW::ReplaceAt(int index, const wchar_t *str)
{
    voidKind(list(), [&](ClsStringArray &sa) { XString x; toXString(str, x); sa.ReplaceAt(index, x); });
}

void VmStringArrayW::SplitAndAppend(const wchar_t *text, const wchar_t *boundary)
{
    voidKind(list(), [&](ClsStringArray &sa) {
        XString t, b;
        toXString(text, t);
        toXString(boundary, b);
        sa.SplitAndAppend(t, b);
    });
}

void VmStringArrayW::Clear() { voidKind(list(), [](ClsStringArray &sa) { sa.Clear(); }); }
void VmStringArrayW::Sort(bool ascending) { voidKind(list(), [=](ClsStringArray &sa) { sa.Sort(ascending); }); }

bool VmStringArrayW::GetString(int index, VmString &out)
{
    return outKind(list(), out, [=](ClsStringArray &sa, XString &x) { return sa.GetString(index, x); });
}

bool VmStringArrayW::StrAt(int index, VmString &out)
{
    return outKind(list(), out, [=](ClsStringArray &sa, XString &x) { return sa.StrAt(index, x); });
}

bool VmStringArrayW::LastString(VmString &out)
{
    return outKind(list(), out, [](ClsStringArray &sa, XString &x) { return sa.LastString(x); });
}

bool VmStringArrayW::Pop(VmString &out)
{
    return outKind(list(), out, [](ClsStringArray &sa, XString &x) { return sa.Pop(x); });
}

bool VmStringArrayW::SaveToText(VmString &out)
{
    return outKind(list(), out, [](ClsStringArray &sa, XString &x) { return sa.SaveToText(x); });
}

bool VmStringArrayW::Serialize(VmString &out)
{
    return outKind(list(), out, [](ClsStringArray &sa, XString &x) { return sa.Serialize(x); });
}

VM_SA_RING(VmStringArrayW, wchar_t, rtnWideString, getString(int index), GetString, index,)
VM_SA_RING(VmStringArrayW, wchar_t, rtnWideString, strAt(int index), StrAt, index,)
VM_SA_RING(VmStringArrayW, wchar_t, rtnWideString, lastString(), LastString)
VM_SA_RING(VmStringArrayW, wchar_t, rtnWideString, pop(), Pop)
VM_SA_RING(VmStringArrayW, wchar_t, rtnWideString, saveToText(), SaveToText)
VM_SA_RING(VmStringArrayW, wchar_t, rtnWideString, serialize(), Serialize)

bool VmStringArrayW::Contains(const wchar_t *str)
{
    ClsStringArray *sa = list();
    if (!sa)
        return false;
    XString x;
    toXString(str, x);
    return sa->Contains(x);
}

int VmStringArrayW::Find(const wchar_t *str, int start)
{
    ClsStringArray *sa = list();
    if (!sa)
        return -1;
    XString x;
    toXString(str, x);
    return sa->Find(x, start);
}

int VmStringArrayW::FindFirstMatch(const wchar_t *pattern, int start)
{
    ClsStringArray *sa = list();
    if (!sa)
        return -1;
    XString x;
    toXString(pattern, x);
    return sa->FindFirstMatch(x, start);
}

int VmStringArrayW::GetStringLen(int index)
{
    ClsStringArray *sa = list();
    return sa ? sa->GetStringLen(index) : -1;
}

bool VmStringArrayW::RemoveAt(int index)
{
    ClsStringArray *sa = list();
    return sa && sa->RemoveAt(index);
}

void VmStringArrayW::Subtract(VmStringArrayW &other) { withOther(list(), other.list(), false); }
void VmStringArrayW::Union(VmStringArrayW &other) { withOther(list(), other.list(), true); }
