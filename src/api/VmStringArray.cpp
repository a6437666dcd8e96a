// VmStringArray and VmStringArrayW: each member is one call of the forwarding mechanism
// (api/HandleCall.h); the life of either twin (creation, injection, task results) is written
// once in StringArrayHandleOps.
#include "api/VmStringArray.h"

#include <new>
#include <utility>

#include "api/ClsStringArray.h"
#include "api/ClsTask.h"
#include "api/HandleCall.h"
#include "api/VmString.h"
#include "api/VmTask.h"
#include "foundation/XString.h"

using velmora::ClsBase;
using velmora::ClsStringArray;
using velmora::XString;

namespace {

// The forwarder of one call on either twin (see HandleCall.h).
template <class Handle>
velmora::HandleCall<Handle, ClsStringArray> fwd(Handle &h, const char *method = __builtin_FUNCTION())
{
    return velmora::forwardAs<ClsStringArray>(h, method);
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

VmStringArray *VmStringArray::createNew() { return new (std::nothrow) VmStringArray(); }

ClsStringArray *VmStringArray::list() const { return MbOps::list(*this); }
void VmStringArray::inject(void *impl) { MbOps::inject(*this, impl); }
bool VmStringArray::LoadTaskResult(VmTask &task) { return MbOps::loadTaskResult(*this, task); }

int VmStringArray::get_Count() { return fwd(*this).read(0, &ClsStringArray::get_Count); }
int VmStringArray::get_Length() { return get_Count(); }
bool VmStringArray::get_Crlf() { return fwd(*this).read(false, &ClsStringArray::get_Crlf); }
void VmStringArray::put_Crlf(bool b) { fwd(*this).apply(&ClsStringArray::put_Crlf, b); }
bool VmStringArray::get_Trim() { return fwd(*this).read(false, &ClsStringArray::get_Trim); }
void VmStringArray::put_Trim(bool b) { fwd(*this).apply(&ClsStringArray::put_Trim, b); }
bool VmStringArray::get_Unique() { return fwd(*this).read(false, &ClsStringArray::get_Unique); }
void VmStringArray::put_Unique(bool b) { fwd(*this).apply(&ClsStringArray::put_Unique, b); }

bool VmStringArray::Append(const char *str) { return fwd(*this).status(&ClsStringArray::Append, str); }
bool VmStringArray::AppendSerialized(const char *encoded)
{
    return fwd(*this).status(&ClsStringArray::AppendSerialized, encoded);
}
bool VmStringArray::LoadFromFile(const char *path) { return fwd(*this).status(&ClsStringArray::LoadFromFile, path); }
bool VmStringArray::LoadFromFile2(const char *path, const char *charset)
{
    return fwd(*this).status(&ClsStringArray::LoadFromFile2, path, charset);
}
bool VmStringArray::SaveNthToFile(int index, const char *path)
{
    return fwd(*this).status(&ClsStringArray::SaveNthToFile, index, path);
}
bool VmStringArray::SaveToFile(const char *path) { return fwd(*this).status(&ClsStringArray::SaveToFile, path); }
bool VmStringArray::SaveToFile2(const char *path, const char *charset)
{
    return fwd(*this).status(&ClsStringArray::SaveToFile2, path, charset);
}

void VmStringArray::InsertAt(int index, const char *str) { fwd(*this).action(&ClsStringArray::InsertAt, index, str); }
void VmStringArray::LoadFromText(const char *text) { fwd(*this).action(&ClsStringArray::LoadFromText, text); }
void VmStringArray::Prepend(const char *str) { fwd(*this).action(&ClsStringArray::Prepend, str); }
void VmStringArray::Remove(const char *str) { fwd(*this).action(&ClsStringArray::Remove, str); }
void VmStringArray::ReplaceAt(int index, const char *str) { fwd(*this).action(&ClsStringArray::ReplaceAt, index, str); }
void VmStringArray::SplitAndAppend(const char *text, const char *boundary)
{
    fwd(*this).action(&ClsStringArray::SplitAndAppend, text, boundary);
}
void VmStringArray::Clear() { fwd(*this).action(&ClsStringArray::Clear); }
void VmStringArray::Sort(bool ascending) { fwd(*this).action(&ClsStringArray::Sort, ascending); }

bool VmStringArray::GetString(int index, VmString &out)
{
    return fwd(*this).status(&ClsStringArray::GetString, index, out);
}
bool VmStringArray::StrAt(int index, VmString &out) { return fwd(*this).status(&ClsStringArray::StrAt, index, out); }
bool VmStringArray::LastString(VmString &out) { return fwd(*this).status(&ClsStringArray::LastString, out); }
bool VmStringArray::Pop(VmString &out) { return fwd(*this).status(&ClsStringArray::Pop, out); }
bool VmStringArray::SaveToText(VmString &out) { return fwd(*this).status(&ClsStringArray::SaveToText, out); }
bool VmStringArray::Serialize(VmString &out) { return fwd(*this).status(&ClsStringArray::Serialize, out); }

const char *VmStringArray::getString(int index)
{
    return velmora::ringMethod(*this, nextResultString(), &VmStringArray::GetString, index);
}
const char *VmStringArray::strAt(int index)
{
    return velmora::ringMethod(*this, nextResultString(), &VmStringArray::StrAt, index);
}
const char *VmStringArray::lastString()
{
    return velmora::ringMethod(*this, nextResultString(), &VmStringArray::LastString);
}
const char *VmStringArray::pop() { return velmora::ringMethod(*this, nextResultString(), &VmStringArray::Pop); }
const char *VmStringArray::saveToText()
{
    return velmora::ringMethod(*this, nextResultString(), &VmStringArray::SaveToText);
}
const char *VmStringArray::serialize()
{
    return velmora::ringMethod(*this, nextResultString(), &VmStringArray::Serialize);
}

bool VmStringArray::Contains(const char *str) { return fwd(*this).read(false, &ClsStringArray::Contains, str); }
int VmStringArray::Find(const char *str, int start) { return fwd(*this).read(-1, &ClsStringArray::Find, str, start); }
int VmStringArray::FindFirstMatch(const char *pattern, int start)
{
    return fwd(*this).read(-1, &ClsStringArray::FindFirstMatch, pattern, start);
}
int VmStringArray::GetStringLen(int index) { return fwd(*this).read(-1, &ClsStringArray::GetStringLen, index); }
bool VmStringArray::RemoveAt(int index) { return fwd(*this).read(false, &ClsStringArray::RemoveAt, index); }

void VmStringArray::Subtract(VmStringArray &other) { fwd(*this).action(&ClsStringArray::Subtract, other); }
void VmStringArray::Union(VmStringArray &other) { fwd(*this).action(&ClsStringArray::Union, other); }

// =============================================================================================
// VmStringArrayW

namespace {
using WideOps = velmora::StringArrayHandleOps<VmStringArrayW, wchar_t>;
} // namespace

VmStringArrayW::VmStringArrayW() { WideOps::init(*this); }
VmStringArrayW::VmStringArrayW(const VmStringArrayW &) : VmWideCharBase() {}
VmStringArrayW::~VmStringArrayW() {}

VmStringArrayW *VmStringArrayW::createNew() { return new (std::nothrow) VmStringArrayW(); }

ClsStringArray *VmStringArrayW::list() const { return WideOps::list(*this); }
void VmStringArrayW::inject(void *impl) { WideOps::inject(*this, impl); }
bool VmStringArrayW::LoadTaskResult(VmTaskW &task) { return WideOps::loadTaskResult(*this, task); }

int VmStringArrayW::get_Count() { return fwd(*this).read(0, &ClsStringArray::get_Count); }
int VmStringArrayW::get_Length() { return get_Count(); }
bool VmStringArrayW::get_Crlf() { return fwd(*this).read(false, &ClsStringArray::get_Crlf); }
void VmStringArrayW::put_Crlf(bool b) { fwd(*this).apply(&ClsStringArray::put_Crlf, b); }
bool VmStringArrayW::get_Trim() { return fwd(*this).read(false, &ClsStringArray::get_Trim); }
void VmStringArrayW::put_Trim(bool b) { fwd(*this).apply(&ClsStringArray::put_Trim, b); }
bool VmStringArrayW::get_Unique() { return fwd(*this).read(false, &ClsStringArray::get_Unique); }
void VmStringArrayW::put_Unique(bool b) { fwd(*this).apply(&ClsStringArray::put_Unique, b); }

bool VmStringArrayW::Append(const wchar_t *str) { return fwd(*this).status(&ClsStringArray::Append, str); }
bool VmStringArrayW::AppendSerialized(const wchar_t *encoded)
{
    return fwd(*this).status(&ClsStringArray::AppendSerialized, encoded);
}
bool VmStringArrayW::LoadFromFile(const wchar_t *path)
{
    return fwd(*this).status(&ClsStringArray::LoadFromFile, path);
}
bool VmStringArrayW::LoadFromFile2(const wchar_t *path, const wchar_t *charset)
{
    return fwd(*this).status(&ClsStringArray::LoadFromFile2, path, charset);
}
bool VmStringArrayW::SaveNthToFile(int index, const wchar_t *path)
{
    return fwd(*this).status(&ClsStringArray::SaveNthToFile, index, path);
}
bool VmStringArrayW::SaveToFile(const wchar_t *path) { return fwd(*this).status(&ClsStringArray::SaveToFile, path); }
bool VmStringArrayW::SaveToFile2(const wchar_t *path, const wchar_t *charset)
{
    return fwd(*this).status(&ClsStringArray::SaveToFile2, path, charset);
}

void VmStringArrayW::InsertAt(int index, const wchar_t *str)
{
    fwd(*this).action(&ClsStringArray::InsertAt, index, str);
}
void VmStringArrayW::LoadFromText(const wchar_t *text) { fwd(*this).action(&ClsStringArray::LoadFromText, text); }
void VmStringArrayW::Prepend(const wchar_t *str) { fwd(*this).action(&ClsStringArray::Prepend, str); }
void VmStringArrayW::Remove(const wchar_t *str) { fwd(*this).action(&ClsStringArray::Remove, str); }
void VmStringArrayW::ReplaceAt(int index, const wchar_t *str)
{
    fwd(*this).action(&ClsStringArray::ReplaceAt, index, str);
}
void VmStringArrayW::SplitAndAppend(const wchar_t *text, const wchar_t *boundary)
{
    fwd(*this).action(&ClsStringArray::SplitAndAppend, text, boundary);
}
void VmStringArrayW::Clear() { fwd(*this).action(&ClsStringArray::Clear); }
void VmStringArrayW::Sort(bool ascending) { fwd(*this).action(&ClsStringArray::Sort, ascending); }

bool VmStringArrayW::GetString(int index, VmString &out)
{
    return fwd(*this).status(&ClsStringArray::GetString, index, out);
}
bool VmStringArrayW::StrAt(int index, VmString &out) { return fwd(*this).status(&ClsStringArray::StrAt, index, out); }
bool VmStringArrayW::LastString(VmString &out) { return fwd(*this).status(&ClsStringArray::LastString, out); }
bool VmStringArrayW::Pop(VmString &out) { return fwd(*this).status(&ClsStringArray::Pop, out); }
bool VmStringArrayW::SaveToText(VmString &out) { return fwd(*this).status(&ClsStringArray::SaveToText, out); }
bool VmStringArrayW::Serialize(VmString &out) { return fwd(*this).status(&ClsStringArray::Serialize, out); }

const wchar_t *VmStringArrayW::getString(int index)
{
    return velmora::ringMethod(*this, nextResultString(), &VmStringArrayW::GetString, index);
}
const wchar_t *VmStringArrayW::strAt(int index)
{
    return velmora::ringMethod(*this, nextResultString(), &VmStringArrayW::StrAt, index);
}
const wchar_t *VmStringArrayW::lastString()
{
    return velmora::ringMethod(*this, nextResultString(), &VmStringArrayW::LastString);
}
const wchar_t *VmStringArrayW::pop() { return velmora::ringMethod(*this, nextResultString(), &VmStringArrayW::Pop); }
const wchar_t *VmStringArrayW::saveToText()
{
    return velmora::ringMethod(*this, nextResultString(), &VmStringArrayW::SaveToText);
}
const wchar_t *VmStringArrayW::serialize()
{
    return velmora::ringMethod(*this, nextResultString(), &VmStringArrayW::Serialize);
}

bool VmStringArrayW::Contains(const wchar_t *str) { return fwd(*this).read(false, &ClsStringArray::Contains, str); }
int VmStringArrayW::Find(const wchar_t *str, int start)
{
    return fwd(*this).read(-1, &ClsStringArray::Find, str, start);
}
int VmStringArrayW::FindFirstMatch(const wchar_t *pattern, int start)
{
    return fwd(*this).read(-1, &ClsStringArray::FindFirstMatch, pattern, start);
}
int VmStringArrayW::GetStringLen(int index) { return fwd(*this).read(-1, &ClsStringArray::GetStringLen, index); }
bool VmStringArrayW::RemoveAt(int index) { return fwd(*this).read(false, &ClsStringArray::RemoveAt, index); }

void VmStringArrayW::Subtract(VmStringArrayW &other) { fwd(*this).action(&ClsStringArray::Subtract, other); }
void VmStringArrayW::Union(VmStringArrayW &other) { fwd(*this).action(&ClsStringArray::Union, other); }
