// VmStringArrayT, the members of VmStringArray and VmStringArrayW: each is one call of the
// forwarding mechanism (api/HandleCall.h).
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

template <class Base>
VmStringArrayT<Base>::VmStringArrayT()
{
    if (ClsStringArray *sa = ClsStringArray::createNewCls())
        this->adoptImpl(sa, sa);
}

template <class Base>
VmStringArrayT<Base>::VmStringArrayT(const VmStringArrayT &) : Base()
{}

template <class Base>
VmStringArrayT<Base>::~VmStringArrayT()
{}

template <class Base>
ClsStringArray *VmStringArrayT<Base>::list() const
{
    return this->validBase() ? static_cast<ClsStringArray *>(this->m_impl) : nullptr;
}

// Whether the handle itself may adopt a list object: the char handle checks its magic, the
// wide one has none.
template <class Base>
void VmStringArrayT<Base>::inject(void *impl)
{
    if (!impl || !velmora::handlecall::handleUsable(*this))
        return;
    ClsStringArray *sa = static_cast<ClsStringArray *>(impl);
    this->adoptImpl(sa, sa);
}

template <class Base>
bool VmStringArrayT<Base>::LoadTaskResult(VmTaskT<Base> &task)
{
    if (!velmora::handlecall::handleUsable(*this))
        return false;
    ClsStringArray *sa = taskResultList(task.getTask());
    if (!sa)
        return false;
    this->adoptImpl(sa, sa);
    return true;
}

template <class Base>
int VmStringArrayT<Base>::get_Count() { return fwd(*this).read(0, &ClsStringArray::get_Count); }
template <class Base>
int VmStringArrayT<Base>::get_Length() { return get_Count(); }
template <class Base>
bool VmStringArrayT<Base>::get_Crlf() { return fwd(*this).read(false, &ClsStringArray::get_Crlf); }
template <class Base>
void VmStringArrayT<Base>::put_Crlf(bool b) { fwd(*this).apply(&ClsStringArray::put_Crlf, b); }
template <class Base>
bool VmStringArrayT<Base>::get_Trim() { return fwd(*this).read(false, &ClsStringArray::get_Trim); }
template <class Base>
void VmStringArrayT<Base>::put_Trim(bool b) { fwd(*this).apply(&ClsStringArray::put_Trim, b); }
template <class Base>
bool VmStringArrayT<Base>::get_Unique() { return fwd(*this).read(false, &ClsStringArray::get_Unique); }
template <class Base>
void VmStringArrayT<Base>::put_Unique(bool b) { fwd(*this).apply(&ClsStringArray::put_Unique, b); }

template <class Base>
bool VmStringArrayT<Base>::Append(Text str) { return fwd(*this).status(&ClsStringArray::Append, str); }
template <class Base>
bool VmStringArrayT<Base>::AppendSerialized(Text encoded)
{
    return fwd(*this).status(&ClsStringArray::AppendSerialized, encoded);
}
template <class Base>
bool VmStringArrayT<Base>::LoadFromFile(Text path) { return fwd(*this).status(&ClsStringArray::LoadFromFile, path); }
template <class Base>
bool VmStringArrayT<Base>::LoadFromFile2(Text path, Text charset)
{
    return fwd(*this).status(&ClsStringArray::LoadFromFile2, path, charset);
}
template <class Base>
bool VmStringArrayT<Base>::SaveNthToFile(int index, Text path)
{
    return fwd(*this).status(&ClsStringArray::SaveNthToFile, index, path);
}
template <class Base>
bool VmStringArrayT<Base>::SaveToFile(Text path) { return fwd(*this).status(&ClsStringArray::SaveToFile, path); }
template <class Base>
bool VmStringArrayT<Base>::SaveToFile2(Text path, Text charset)
{
    return fwd(*this).status(&ClsStringArray::SaveToFile2, path, charset);
}

template <class Base>
void VmStringArrayT<Base>::InsertAt(int index, Text str) { fwd(*this).action(&ClsStringArray::InsertAt, index, str); }
template <class Base>
void VmStringArrayT<Base>::LoadFromText(Text text) { fwd(*this).action(&ClsStringArray::LoadFromText, text); }
template <class Base>
void VmStringArrayT<Base>::Prepend(Text str) { fwd(*this).action(&ClsStringArray::Prepend, str); }
template <class Base>
void VmStringArrayT<Base>::Remove(Text str) { fwd(*this).action(&ClsStringArray::Remove, str); }
template <class Base>
void VmStringArrayT<Base>::ReplaceAt(int index, Text str) { fwd(*this).action(&ClsStringArray::ReplaceAt, index, str); }
template <class Base>
void VmStringArrayT<Base>::SplitAndAppend(Text text, Text boundary)
{
    fwd(*this).action(&ClsStringArray::SplitAndAppend, text, boundary);
}
template <class Base>
void VmStringArrayT<Base>::Clear() { fwd(*this).action(&ClsStringArray::Clear); }
template <class Base>
void VmStringArrayT<Base>::Sort(bool ascending) { fwd(*this).action(&ClsStringArray::Sort, ascending); }

template <class Base>
bool VmStringArrayT<Base>::GetString(int index, VmString &out)
{
    return fwd(*this).status(&ClsStringArray::GetString, index, out);
}
template <class Base>
bool VmStringArrayT<Base>::StrAt(int index, VmString &out) { return fwd(*this).status(&ClsStringArray::StrAt, index, out); }
template <class Base>
bool VmStringArrayT<Base>::LastString(VmString &out) { return fwd(*this).status(&ClsStringArray::LastString, out); }
template <class Base>
bool VmStringArrayT<Base>::Pop(VmString &out) { return fwd(*this).status(&ClsStringArray::Pop, out); }
template <class Base>
bool VmStringArrayT<Base>::SaveToText(VmString &out) { return fwd(*this).status(&ClsStringArray::SaveToText, out); }
template <class Base>
bool VmStringArrayT<Base>::Serialize(VmString &out) { return fwd(*this).status(&ClsStringArray::Serialize, out); }

template <class Base>
typename VmStringArrayT<Base>::Text VmStringArrayT<Base>::getString(int index)
{
    return velmora::ringMethod(*this, this->nextResultString(), &VmStringArrayT::GetString, index);
}
template <class Base>
typename VmStringArrayT<Base>::Text VmStringArrayT<Base>::strAt(int index)
{
    return velmora::ringMethod(*this, this->nextResultString(), &VmStringArrayT::StrAt, index);
}
template <class Base>
typename VmStringArrayT<Base>::Text VmStringArrayT<Base>::lastString()
{
    return velmora::ringMethod(*this, this->nextResultString(), &VmStringArrayT::LastString);
}
template <class Base>
typename VmStringArrayT<Base>::Text VmStringArrayT<Base>::pop() { return velmora::ringMethod(*this, this->nextResultString(), &VmStringArrayT::Pop); }
template <class Base>
typename VmStringArrayT<Base>::Text VmStringArrayT<Base>::saveToText()
{
    return velmora::ringMethod(*this, this->nextResultString(), &VmStringArrayT::SaveToText);
}
template <class Base>
typename VmStringArrayT<Base>::Text VmStringArrayT<Base>::serialize()
{
    return velmora::ringMethod(*this, this->nextResultString(), &VmStringArrayT::Serialize);
}

template <class Base>
bool VmStringArrayT<Base>::Contains(Text str) { return fwd(*this).read(false, &ClsStringArray::Contains, str); }
template <class Base>
int VmStringArrayT<Base>::Find(Text str, int start) { return fwd(*this).read(-1, &ClsStringArray::Find, str, start); }
template <class Base>
int VmStringArrayT<Base>::FindFirstMatch(Text pattern, int start)
{
    return fwd(*this).read(-1, &ClsStringArray::FindFirstMatch, pattern, start);
}
template <class Base>
int VmStringArrayT<Base>::GetStringLen(int index) { return fwd(*this).read(-1, &ClsStringArray::GetStringLen, index); }
template <class Base>
bool VmStringArrayT<Base>::RemoveAt(int index) { return fwd(*this).read(false, &ClsStringArray::RemoveAt, index); }

template <class Base>
void VmStringArrayT<Base>::Subtract(VmStringArrayT &other) { fwd(*this).action(&ClsStringArray::Subtract, other); }
template <class Base>
void VmStringArrayT<Base>::Union(VmStringArrayT &other) { fwd(*this).action(&ClsStringArray::Union, other); }


template class VmStringArrayT<VmMultiByteBase>;
template class VmStringArrayT<VmWideCharBase>;

VmStringArray *VmStringArray::createNew() { return new (std::nothrow) VmStringArray(); }
VmStringArrayW *VmStringArrayW::createNew() { return new (std::nothrow) VmStringArrayW(); }
