/*
 * Forms the public handle for JSON arrays, passing its calls on to a ClsJsonArray through fwd. The
 * constructor creates that object and adopts it, while inject lets the handle adopt one that
 * already exists. The const char forms run the matching VmString method into a string from
 * nextResultString. Calls that take another handle go through small helper functions, so that a
 * source from the same document can be copied first.
 */
#include "json/VmJsonArray.h"

#include <new>

#include "api/VmString.h"
#include "json/ClsJsonArray.h"
#include "json/ClsJsonObject.h"
#include "json/JsonHandleCall.h"

using velmora::ClsJsonArray;
using velmora::fwd;

VmJsonArray::VmJsonArray()
{
    // If no implementation object can be created, nothing is adopted and the handle exists without
    // one; the constructor has no other way to report this.
    if (ClsJsonArray *a = ClsJsonArray::createNewCls())
        adoptImpl(a, a);
}

// Copies nothing from the source: the base is default-constructed and no implementation is
// adopted, so the two handles never share one.
VmJsonArray::VmJsonArray(const VmJsonArray &) : VmMultiByteBase() {}
VmJsonArray::~VmJsonArray() {}

// Returns null when there is no memory for the handle, instead of throwing.
VmJsonArray *VmJsonArray::createNew() { return new (std::nothrow) VmJsonArray(); }

void VmJsonArray::inject(void *p)
{
    if (!p || !isValidHandle())
        return;
    // The cast from void performs no check and no pointer adjustment, so p must have been a
    // ClsJsonArray pointer when it was turned into void.
    ClsJsonArray *a = static_cast<ClsJsonArray *>(p);
    adoptImpl(a, a);
}

ClsJsonArray *VmJsonArray::impl() const { return static_cast<ClsJsonArray *>(m_impl); }

// Plain properties: checked first (a copied handle answers false / 0, setters do nothing).
bool VmJsonArray::get_EmitCompact() { return fwd(*this).read(false, &ClsJsonArray::get_EmitCompact); }
void VmJsonArray::put_EmitCompact(bool b) { fwd(*this).apply(&ClsJsonArray::put_EmitCompact, b); }
bool VmJsonArray::get_EmitCrlf() { return fwd(*this).read(false, &ClsJsonArray::get_EmitCrlf); }
void VmJsonArray::put_EmitCrlf(bool b) { fwd(*this).apply(&ClsJsonArray::put_EmitCrlf, b); }
int VmJsonArray::get_Size() { return fwd(*this).read(0, &ClsJsonArray::get_Size); }

bool VmJsonArray::Clear() { return fwd(*this).action(&ClsJsonArray::Clear); }

bool VmJsonArray::AddArrayAt(int index) { return fwd(*this).status(&ClsJsonArray::AddArrayAt, index); }
bool VmJsonArray::AddObjectAt(int index) { return fwd(*this).status(&ClsJsonArray::AddObjectAt, index); }
bool VmJsonArray::AddNullAt(int index) { return fwd(*this).status(&ClsJsonArray::AddNullAt, index); }
bool VmJsonArray::AddBoolAt(int index, bool v) { return fwd(*this).status(&ClsJsonArray::AddBoolAt, index, v); }
bool VmJsonArray::AddIntAt(int index, int v) { return fwd(*this).status(&ClsJsonArray::AddIntAt, index, v); }
bool VmJsonArray::AddNumberAt(int index, const char *n)
{
    return fwd(*this).status(&ClsJsonArray::AddNumberAt, index, n);
}
bool VmJsonArray::AddStringAt(int index, const char *v)
{
    return fwd(*this).status(&ClsJsonArray::AddStringAt, index, v);
}
bool VmJsonArray::SetNullAt(int index) { return fwd(*this).status(&ClsJsonArray::SetNullAt, index); }
bool VmJsonArray::SetBoolAt(int index, bool v) { return fwd(*this).status(&ClsJsonArray::SetBoolAt, index, v); }
bool VmJsonArray::SetIntAt(int index, int v) { return fwd(*this).status(&ClsJsonArray::SetIntAt, index, v); }
bool VmJsonArray::SetNumberAt(int index, const char *n)
{
    return fwd(*this).status(&ClsJsonArray::SetNumberAt, index, n);
}
bool VmJsonArray::SetStringAt(int index, const char *v)
{
    return fwd(*this).status(&ClsJsonArray::SetStringAt, index, v);
}
bool VmJsonArray::DeleteAt(int index) { return fwd(*this).status(&ClsJsonArray::DeleteAt, index); }
bool VmJsonArray::Swap(int index1, int index2) { return fwd(*this).status(&ClsJsonArray::Swap, index1, index2); }
bool VmJsonArray::Load(const char *json) { return fwd(*this).status(&ClsJsonArray::Load, json); }

// The first argument of read is the answer for a handle that cannot be used. False here therefore
// does not prove that the element is false.
bool VmJsonArray::BoolAt(int index) { return fwd(*this).read(false, &ClsJsonArray::BoolAt, index); }
bool VmJsonArray::IsNullAt(int index) { return fwd(*this).read(false, &ClsJsonArray::IsNullAt, index); }
// The fallback -1 can also be a stored number, so a caller that must tell them apart can ask
// TypeAt, where -1 is not the code of any JSON type.
int VmJsonArray::IntAt(int index) { return fwd(*this).read(-1, &ClsJsonArray::IntAt, index); }
int VmJsonArray::TypeAt(int index) { return fwd(*this).read(-1, &ClsJsonArray::TypeAt, index); }
// Here -1 cannot be mistaken for a position, since indexes start at 0.
int VmJsonArray::FindString(const char *value, bool caseSensitive)
{
    return fwd(*this).read(-1, &ClsJsonArray::FindString, value, caseSensitive);
}

int VmJsonArray::FindObject(const char *name, const char *value, bool caseSensitive)
{
    return fwd(*this).read(-1, &ClsJsonArray::FindObject, name, value, caseSensitive);
}

bool VmJsonArray::Emit(VmString &out) { return fwd(*this).status(&ClsJsonArray::Emit, out); }
// Goes through the VmString version above, so both forms share one path to the implementation. The
// returned pointer refers to a string held by the handle, not to memory the caller frees.
const char *VmJsonArray::emit() { return velmora::ringMethod(*this, nextResultString(), &VmJsonArray::Emit); }
bool VmJsonArray::StringAt(int index, VmString &out) { return fwd(*this).status(&ClsJsonArray::StringAt, index, out); }
const char *VmJsonArray::stringAt(int index)
{
    return velmora::ringMethod(*this, nextResultString(), &VmJsonArray::StringAt, index);
}

VmJsonObject *VmJsonArray::ObjectAt(int index)
{
    return fwd(*this).handle<VmJsonObject>(&ClsJsonArray::ObjectAt, index);
}
VmJsonArray *VmJsonArray::ArrayAt(int index) { return fwd(*this).handle<VmJsonArray>(&ClsJsonArray::ArrayAt, index); }

// The argument's implementation object is pinned for the length of the call.
// A source in this array's own document (the array itself, or an object or array that
// contains it) is read from a copy (copySource), as a copy of it would be.
namespace {

bool addObjectCopyAt(ClsJsonArray &a, int index, velmora::ClsJsonObject &src)
{
    // Owns the copy that copySource may make. It is declared before the call so that the copy
    // lives until AddObjectCopyAt has returned.
    velmora::_clsOwner hold;
    return a.AddObjectCopyAt(index, velmora::copySource(a, src, hold));
}

bool appendArrayItems(ClsJsonArray &a, ClsJsonArray &src)
{
    velmora::_clsOwner hold;
    // Appending [1,2] to itself gives [1,2,1,2]: the items come from a copy that stays at two
    // elements while this array grows.
    return a.AppendArrayItems(velmora::copySource(a, src, hold));
}

} // namespace

bool VmJsonArray::AddObjectCopyAt(int index, VmJsonObject &jsonObj)
{
    // status is given a free function here instead of a member. The implementation object arrives
    // as its first parameter, and the jsonObj handle arrives as the ClsJsonObject behind it.
    return fwd(*this).status(&addObjectCopyAt, index, jsonObj);
}

bool VmJsonArray::AppendArrayItems(VmJsonArray &jarr)
{
    // jarr may be this very handle; appendArrayItems then receives the same object twice and
    // leaves it to copySource to separate them.
    return fwd(*this).status(&appendArrayItems, jarr);
}
