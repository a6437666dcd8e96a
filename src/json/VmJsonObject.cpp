/*
 * Forwards calls on a JSON object handle to the ClsJsonObject behind it. A typical member builds a
 * forwarder with fwd(*this) and names the target method; the forwarder checks the handle, converts
 * the arguments and passes the result back. The shape chosen, such as status, read, apply or
 * handle, decides what the caller gets when the handle is invalid. Lower-case members run their
 * upper-case counterpart on a string from the handle's result ring and return its text. Members
 * that copy in another JSON handle go through small functions near the end, which protect against
 * a source lying in the target's own document.
 */
#include "json/VmJsonObject.h"

#include <new>

#include "api/VmString.h"
#include "json/ClsJsonArray.h"
#include "json/ClsJsonObject.h"
#include "json/JsonHandleCall.h"

using velmora::ClsJsonObject;
using velmora::fwd;

namespace {

// A text property of a handle without result string reads "".
const char *orEmpty(const char *s) { return s ? s : ""; }

} // namespace

// If createNewCls yields null, nothing is adopted and the handle still exists, but without an
// implementation object. Construction reports no error, so the failure shows only in the default
// results of later calls.
VmJsonObject::VmJsonObject()
{
    if (ClsJsonObject *o = ClsJsonObject::createNewCls())
        adoptImpl(o, o);
}

// The base is default-constructed on purpose and the source is ignored. Copying its pointer would
// leave two handles answering for one reference, and the object would be released twice.
VmJsonObject::VmJsonObject(const VmJsonObject &) : VmMultiByteBase() {}
VmJsonObject::~VmJsonObject() {}

// Null means that the memory for the handle itself could not be had. A non-null result may still
// be a handle without an implementation object, because the constructor tolerates that failure.
VmJsonObject *VmJsonObject::createNew() { return new (std::nothrow) VmJsonObject(); }

// Replaces the implementation object with p and takes over the caller's reference to it. When the
// guard returns early nothing is adopted, so that reference stays with the caller.
void VmJsonObject::inject(void *p)
{
    if (!p || !isValidHandle())
        return;
    // The cast from void* is unchecked and adjusts no address. The caller must therefore have
    // passed exactly a ClsJsonObject pointer, not a pointer to one of its base classes.
    ClsJsonObject *o = static_cast<ClsJsonObject *>(p);
    adoptImpl(o, o);
}

// The downcast carries no check of its own. It relies on the constructor and inject, which adopt
// their pointer as a ClsJsonObject; code that installs an implementation in another way must keep
// to that type.
ClsJsonObject *VmJsonObject::impl() const { return static_cast<ClsJsonObject *>(m_impl); }

// ---------------- Properties ----------------

// Text properties: the getter fills the string only on a valid handle and a string with its
// text object; the lower-case form answers "" without a result string.
void VmJsonObject::get_DelimiterChar(VmString &out) { fwd(*this).apply(&ClsJsonObject::get_DelimiterChar, out); }
const char *VmJsonObject::delimiterChar()
{
    // The getter writes into the next string of the ring, whose text is then returned. The pointer
    // belongs to the handle and its string is used again once the ring comes round, so a caller
    // who needs the text for longer must copy it. Without a result string orEmpty turns null into
    // "", so this form can be printed directly.
    return orEmpty(velmora::ringProperty(*this, nextResultString(), &VmJsonObject::get_DelimiterChar));
}
void VmJsonObject::put_DelimiterChar(const char *text) { fwd(*this).apply(&ClsJsonObject::put_DelimiterChar, text); }
void VmJsonObject::get_PathPrefix(VmString &out) { fwd(*this).apply(&ClsJsonObject::get_PathPrefix, out); }
const char *VmJsonObject::pathPrefix()
{
    return orEmpty(velmora::ringProperty(*this, nextResultString(), &VmJsonObject::get_PathPrefix));
}
void VmJsonObject::put_PathPrefix(const char *text) { fwd(*this).apply(&ClsJsonObject::put_PathPrefix, text); }

// The plain properties check the implementation object first: a copied handle, or one whose
// object could not be created, answers false / 0 and ignores the setters.
bool VmJsonObject::get_EmitCompact() { return fwd(*this).read(false, &ClsJsonObject::get_EmitCompact); }
void VmJsonObject::put_EmitCompact(bool b) { fwd(*this).apply(&ClsJsonObject::put_EmitCompact, b); }
bool VmJsonObject::get_EmitCrLf() { return fwd(*this).read(false, &ClsJsonObject::get_EmitCrLf); }
void VmJsonObject::put_EmitCrLf(bool b) { fwd(*this).apply(&ClsJsonObject::put_EmitCrLf, b); }
int VmJsonObject::get_I() { return fwd(*this).read(0, &ClsJsonObject::get_I); }
void VmJsonObject::put_I(int v) { fwd(*this).apply(&ClsJsonObject::put_I, v); }
int VmJsonObject::get_J() { return fwd(*this).read(0, &ClsJsonObject::get_J); }
void VmJsonObject::put_J(int v) { fwd(*this).apply(&ClsJsonObject::put_J, v); }
int VmJsonObject::get_K() { return fwd(*this).read(0, &ClsJsonObject::get_K); }
void VmJsonObject::put_K(int v) { fwd(*this).apply(&ClsJsonObject::put_K, v); }
// Zero stands both for an empty object and for a handle without an implementation object, so the
// size alone does not tell them apart.
int VmJsonObject::get_Size() { return fwd(*this).read(0, &ClsJsonObject::get_Size); }

// ---------------- Status methods ----------------

bool VmJsonObject::Clear() { return fwd(*this).action(&ClsJsonObject::Clear); }

// The status shape, here and in the members below, sets LastMethodSuccess to false before the call
// and stores the outcome after it. On an invalid handle it returns false and leaves
// LastMethodSuccess as it was. Since fwd takes the method name from the function that calls it,
// moving this call into a shared helper would pass on the helper's name instead of DeleteAt.
bool VmJsonObject::DeleteAt(int index) { return fwd(*this).status(&ClsJsonObject::DeleteAt, index); }
bool VmJsonObject::MoveMember(int fromIndex, int toIndex)
{
    // Both indexes are plain ints, so the compiler would accept them in the wrong order. They must
    // be handed on as from, then to.
    return fwd(*this).status(&ClsJsonObject::MoveMember, fromIndex, toIndex);
}
bool VmJsonObject::Swap(int index1, int index2) { return fwd(*this).status(&ClsJsonObject::Swap, index1, index2); }
bool VmJsonObject::SetBoolAt(int index, bool value)
{
    return fwd(*this).status(&ClsJsonObject::SetBoolAt, index, value);
}
bool VmJsonObject::SetIntAt(int index, int value) { return fwd(*this).status(&ClsJsonObject::SetIntAt, index, value); }
bool VmJsonObject::SetNullAt(int index) { return fwd(*this).status(&ClsJsonObject::SetNullAt, index); }
bool VmJsonObject::SetNumberAt(int index, const char *n)
{
    // The number travels as text, not as a double, so no digits are lost to a binary conversion on
    // the way to the implementation.
    return fwd(*this).status(&ClsJsonObject::SetNumberAt, index, n);
}
bool VmJsonObject::SetStringAt(int index, const char *v)
{
    return fwd(*this).status(&ClsJsonObject::SetStringAt, index, v);
}
bool VmJsonObject::RenameAt(int index, const char *name)
{
    return fwd(*this).status(&ClsJsonObject::RenameAt, index, name);
}
bool VmJsonObject::AddArrayAt(int index, const char *name)
{
    return fwd(*this).status(&ClsJsonObject::AddArrayAt, index, name);
}
bool VmJsonObject::AddObjectAt(int index, const char *name)
{
    return fwd(*this).status(&ClsJsonObject::AddObjectAt, index, name);
}
bool VmJsonObject::AddNullAt(int index, const char *name)
{
    return fwd(*this).status(&ClsJsonObject::AddNullAt, index, name);
}
bool VmJsonObject::AddBoolAt(int index, const char *name, bool v)
{
    return fwd(*this).status(&ClsJsonObject::AddBoolAt, index, name, v);
}
bool VmJsonObject::AddIntAt(int index, const char *name, int v)
{
    return fwd(*this).status(&ClsJsonObject::AddIntAt, index, name, v);
}
bool VmJsonObject::AddNumberAt(int index, const char *name, const char *n)
{
    return fwd(*this).status(&ClsJsonObject::AddNumberAt, index, name, n);
}
bool VmJsonObject::AddStringAt(int index, const char *name, const char *v)
{
    return fwd(*this).status(&ClsJsonObject::AddStringAt, index, name, v);
}
bool VmJsonObject::AppendBool(const char *name, bool v)
{
    return fwd(*this).status(&ClsJsonObject::AppendBool, name, v);
}
bool VmJsonObject::AppendInt(const char *name, int v) { return fwd(*this).status(&ClsJsonObject::AppendInt, name, v); }
bool VmJsonObject::AppendString(const char *name, const char *v)
{
    return fwd(*this).status(&ClsJsonObject::AppendString, name, v);
}
bool VmJsonObject::Delete(const char *name) { return fwd(*this).status(&ClsJsonObject::Delete, name); }
// A question asked through the status shape: the answer is also the stored status. An absent
// member therefore leaves LastMethodSuccess false, just as a failed call does.
bool VmJsonObject::HasMember(const char *path) { return fwd(*this).status(&ClsJsonObject::HasMember, path); }
bool VmJsonObject::Rename(const char *oldName, const char *newName)
{
    // Both arguments are text, so swapping them would compile and silently reverse the rename.
    return fwd(*this).status(&ClsJsonObject::Rename, oldName, newName);
}
bool VmJsonObject::SetBoolOf(const char *path, bool v) { return fwd(*this).status(&ClsJsonObject::SetBoolOf, path, v); }
bool VmJsonObject::SetIntOf(const char *path, int v) { return fwd(*this).status(&ClsJsonObject::SetIntOf, path, v); }
bool VmJsonObject::SetNullOf(const char *path) { return fwd(*this).status(&ClsJsonObject::SetNullOf, path); }
bool VmJsonObject::SetNumberOf(const char *path, const char *v)
{
    return fwd(*this).status(&ClsJsonObject::SetNumberOf, path, v);
}
bool VmJsonObject::SetStringOf(const char *path, const char *v)
{
    return fwd(*this).status(&ClsJsonObject::SetStringOf, path, v);
}
bool VmJsonObject::UpdateBool(const char *path, bool v)
{
    return fwd(*this).status(&ClsJsonObject::UpdateBool, path, v);
}
bool VmJsonObject::UpdateInt(const char *path, int v) { return fwd(*this).status(&ClsJsonObject::UpdateInt, path, v); }
bool VmJsonObject::UpdateNull(const char *path) { return fwd(*this).status(&ClsJsonObject::UpdateNull, path); }
bool VmJsonObject::UpdateNumber(const char *path, const char *n)
{
    return fwd(*this).status(&ClsJsonObject::UpdateNumber, path, n);
}
bool VmJsonObject::UpdateString(const char *path, const char *v)
{
    return fwd(*this).status(&ClsJsonObject::UpdateString, path, v);
}
bool VmJsonObject::UpdateNewArray(const char *path) { return fwd(*this).status(&ClsJsonObject::UpdateNewArray, path); }
bool VmJsonObject::UpdateNewObject(const char *path)
{
    return fwd(*this).status(&ClsJsonObject::UpdateNewObject, path);
}
// The argument is the JSON text itself; LoadFile is the member that takes a file path. True does
// not prove that the text is strict JSON, because the reader is forgiving: a value written [1,,2,]
// is read as [1,2].
bool VmJsonObject::Load(const char *json) { return fwd(*this).status(&ClsJsonObject::Load, json); }
bool VmJsonObject::LoadFile(const char *path) { return fwd(*this).status(&ClsJsonObject::LoadFile, path); }
bool VmJsonObject::LoadPredefined(const char *name) { return fwd(*this).status(&ClsJsonObject::LoadPredefined, name); }
bool VmJsonObject::Predefine(const char *name) { return fwd(*this).status(&ClsJsonObject::Predefine, name); }
bool VmJsonObject::WriteFile(const char *path) { return fwd(*this).status(&ClsJsonObject::WriteFile, path); }
bool VmJsonObject::FirebasePut(const char *path, const char *v)
{
    return fwd(*this).status(&ClsJsonObject::FirebasePut, path, v);
}
bool VmJsonObject::FirebasePatch(const char *path, const char *d)
{
    return fwd(*this).status(&ClsJsonObject::FirebasePatch, path, d);
}
bool VmJsonObject::FirebaseApplyEvent(const char *name, const char *d)
{
    return fwd(*this).status(&ClsJsonObject::FirebaseApplyEvent, name, d);
}

// ---------------- Readers ----------------

bool VmJsonObject::BoolAt(int index) { return fwd(*this).read(false, &ClsJsonObject::BoolAt, index); }
bool VmJsonObject::IsNullAt(int index) { return fwd(*this).read(false, &ClsJsonObject::IsNullAt, index); }
bool VmJsonObject::BoolOf(const char *path) { return fwd(*this).read(false, &ClsJsonObject::BoolOf, path); }
bool VmJsonObject::IsNullOf(const char *path) { return fwd(*this).read(false, &ClsJsonObject::IsNullOf, path); }
// The integer readers answer -1, not 0, for an invalid handle. For IntAt and IntOf this can
// equally be the stored number, so a caller who must know the difference needs another check, such
// as the type.
int VmJsonObject::IntAt(int index) { return fwd(*this).read(-1, &ClsJsonObject::IntAt, index); }
int VmJsonObject::TypeAt(int index) { return fwd(*this).read(-1, &ClsJsonObject::TypeAt, index); }
int VmJsonObject::IndexOf(const char *name) { return fwd(*this).read(-1, &ClsJsonObject::IndexOf, name); }
int VmJsonObject::IntOf(const char *path) { return fwd(*this).read(-1, &ClsJsonObject::IntOf, path); }
int VmJsonObject::JsonTypeOf(const char *path) { return fwd(*this).read(-1, &ClsJsonObject::JsonTypeOf, path); }
int VmJsonObject::SizeOfArray(const char *path) { return fwd(*this).read(-1, &ClsJsonObject::SizeOfArray, path); }

// ---------------- Output strings ----------------

bool VmJsonObject::Emit(VmString &out) { return fwd(*this).status(&ClsJsonObject::Emit, out); }
// Runs the handle's own Emit rather than the implementation's, so the handle check and the status
// are the same in both forms. Unlike the text properties there is no orEmpty here: a failure
// reaches the caller as null, which must be tested before the text is used.
const char *VmJsonObject::emit() { return velmora::ringMethod(*this, nextResultString(), &VmJsonObject::Emit); }
bool VmJsonObject::NameAt(int index, VmString &out) { return fwd(*this).status(&ClsJsonObject::NameAt, index, out); }
const char *VmJsonObject::nameAt(int index)
{
    // The ring string is added after the arguments listed here, so nameAt(2) becomes NameAt(2,
    // string). A method used this way must therefore take its output string last.
    return velmora::ringMethod(*this, nextResultString(), &VmJsonObject::NameAt, index);
}
bool VmJsonObject::StringAt(int index, VmString &out)
{
    return fwd(*this).status(&ClsJsonObject::StringAt, index, out);
}
const char *VmJsonObject::stringAt(int index)
{
    return velmora::ringMethod(*this, nextResultString(), &VmJsonObject::StringAt, index);
}
bool VmJsonObject::StringOf(const char *path, VmString &out)
{
    return fwd(*this).status(&ClsJsonObject::StringOf, path, out);
}
const char *VmJsonObject::stringOf(const char *path)
{
    return velmora::ringMethod(*this, nextResultString(), &VmJsonObject::StringOf, path);
}

bool VmJsonObject::FindRecordString(const char *arrayPath, const char *relPath, const char *value, bool caseSensitive,
                                    const char *retRelPath, VmString &out)
{
    // Four of these arguments are text, and a mix-up among them would not be caught by the
    // compiler. Their order has to match the implementation's, with the output string at the end.
    return fwd(*this).status(&ClsJsonObject::FindRecordString, arrayPath, relPath, value, caseSensitive, retRelPath,
                             out);
}

const char *VmJsonObject::findRecordString(const char *arrayPath, const char *relPath, const char *value,
                                           bool caseSensitive, const char *retRelPath)
{
    return velmora::ringMethod(*this, nextResultString(), &VmJsonObject::FindRecordString, arrayPath, relPath, value,
                               caseSensitive, retRelPath);
}

// ---------------- New handles ----------------

VmJsonObject *VmJsonObject::ObjectAt(int index)
{
    return fwd(*this).handle<VmJsonObject>(&ClsJsonObject::ObjectAt, index);
}
VmJsonObject *VmJsonObject::ObjectOf(const char *path)
{
    // The result is a new handle that the caller must delete, or null when there is nothing to
    // return. The same ownership holds for the other members of this group.
    return fwd(*this).handle<VmJsonObject>(&ClsJsonObject::ObjectOf, path);
}
VmJsonObject *VmJsonObject::AppendObject(const char *name)
{
    return fwd(*this).handle<VmJsonObject>(&ClsJsonObject::AppendObject, name);
}
VmJsonObject *VmJsonObject::FindObjectWithMember(const char *name)
{
    return fwd(*this).handle<VmJsonObject>(&ClsJsonObject::FindObjectWithMember, name);
}
VmJsonObject *VmJsonObject::GetDocRoot() { return fwd(*this).handle<VmJsonObject>(&ClsJsonObject::GetDocRoot); }
VmJsonObject *VmJsonObject::Clone() { return fwd(*this).handle<VmJsonObject>(&ClsJsonObject::Clone); }
// The template argument names the handle class to create. It has to fit the implementation class
// that the called method returns, so array results need VmJsonArray although the call is made on
// an object.
VmJsonArray *VmJsonObject::ArrayAt(int index) { return fwd(*this).handle<VmJsonArray>(&ClsJsonObject::ArrayAt, index); }
VmJsonArray *VmJsonObject::ArrayOf(const char *path)
{
    return fwd(*this).handle<VmJsonArray>(&ClsJsonObject::ArrayOf, path);
}
VmJsonArray *VmJsonObject::AppendArray(const char *name)
{
    return fwd(*this).handle<VmJsonArray>(&ClsJsonObject::AppendArray, name);
}

VmJsonObject *VmJsonObject::FindRecord(const char *arrayPath, const char *relPath, const char *value,
                                       bool caseSensitive)
{
    return fwd(*this).handle<VmJsonObject>(&ClsJsonObject::FindRecord, arrayPath, relPath, value, caseSensitive);
}

// ---------------- Handle arguments ----------------
// The argument's implementation object is pinned for the length of the call. A source in this
// object's own document is read from a copy (copySource), so that the object itself, or one
// that contains it, is copied as a copy of it would be.

namespace {

using velmora::_clsOwner;
using velmora::ClsJsonArray;
using velmora::copySource;
using velmora::XString;

// The forwarder calls this with the implementation objects and the converted name, not with the
// handles.
bool addArrayCopyAt(ClsJsonObject &o, int index, XString &name, ClsJsonArray &src)
{
    // Owns the temporary copy when copySource makes one. It must be declared outside the return
    // expression's call, since the copy has to live until AddArrayCopyAt has finished reading it.
    _clsOwner hold;
    return o.AddArrayCopyAt(index, name, copySource(o, src, hold));
}

// The source may be an array that holds o. With the document [{"a":1}], o its element and src the
// whole array, appending under "b" gives [{"a":1,"b":[{"a":1}]}]: the inner array shows the state
// before the call.
bool appendArrayCopy(ClsJsonObject &o, XString &name, ClsJsonArray &src)
{
    _clsOwner hold;
    return o.AppendArrayCopy(name, copySource(o, src, hold));
}

bool addObjectCopyAt(ClsJsonObject &o, int index, XString &name, ClsJsonObject &src)
{
    _clsOwner hold;
    return o.AddObjectCopyAt(index, name, copySource(o, src, hold));
}

// With o = {"x":1} passed as its own source under the name "y", the result is {"x":1,"y":{"x":1}}.
// Reading from o directly would mean copying an object while it is gaining the very member being
// filled.
bool appendObjectCopy(ClsJsonObject &o, XString &name, ClsJsonObject &src)
{
    _clsOwner hold;
    return o.AppendObjectCopy(name, copySource(o, src, hold));
}

} // namespace

bool VmJsonObject::AddArrayCopyAt(int index, const char *name, VmJsonArray &jarr)
{
    // When jarr has no valid implementation object the call ends with false and a false
    // LastMethodSuccess, and addArrayCopyAt is not run. The copy functions can therefore take
    // their source by reference without a null test.
    return fwd(*this).status(&addArrayCopyAt, index, name, jarr);
}
bool VmJsonObject::AppendArrayCopy(const char *name, VmJsonArray &jarr)
{
    return fwd(*this).status(&appendArrayCopy, name, jarr);
}
bool VmJsonObject::AddObjectCopyAt(int index, const char *name, VmJsonObject &jsonObj)
{
    return fwd(*this).status(&addObjectCopyAt, index, name, jsonObj);
}
bool VmJsonObject::AppendObjectCopy(const char *name, VmJsonObject &jsonObj)
{
    // Only a copy goes in, so jsonObj keeps its own content and stays with the caller.
    // AppendObject is the member to use when a handle to the added object is wanted.
    return fwd(*this).status(&appendObjectCopy, name, jsonObj);
}
