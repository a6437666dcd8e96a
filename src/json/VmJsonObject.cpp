#include "json/VmJsonObject.h"

#include <new>

#include "api/ClsBase.h"
#include "api/VmString.h"
#include "json/ClsJsonArray.h"
#include "json/ClsJsonObject.h"
#include "json/VmJsonArray.h"
#include "json/VmJsonHandleMacros.h"

using velmora::ClsBase;
using velmora::ClsJsonArray;
using velmora::ClsJsonObject;
using velmora::XString;

namespace {

// The result handle of a method that returns an object: null result, null handle.
VmJsonObject *wrapJsonObject(ClsJsonObject *r, bool utf8)
{
    if (!r)
        return nullptr;
    VmJsonObject *h = VmJsonObject::createNew();
    if (!h) {
        r->deleteSelf();
        return nullptr;
    }
    h->inject(r);
    h->put_Utf8(utf8);
    return h;
}

VmJsonArray *wrapJsonArray(ClsJsonArray *r, bool utf8)
{
    if (!r)
        return nullptr;
    VmJsonArray *h = VmJsonArray::createNew();
    if (!h) {
        r->deleteSelf();
        return nullptr;
    }
    h->inject(r);
    h->put_Utf8(utf8);
    return h;
}

const char kEmptyText[] = "";

} // namespace

// A handle-result method: invalid -> null; LastMethodSuccess false; true once the new handle
// exists.
#define VMJ_H(wrap, call)                                                                                    \
    if (!beginCall())                                                                                        \
        return nullptr;                                                                                      \
    auto *h = wrap(impl()->call, m_utf8);                                                                    \
    if (h)                                                                                                   \
        endCall(true);                                                                                       \
    return h

#define VMJ_H1(wrap, a, call)                                                                                \
    if (!beginCall())                                                                                        \
        return nullptr;                                                                                      \
    XString x1;                                                                                              \
    toXString(a, x1);                                                                                        \
    auto *h = wrap(impl()->call, m_utf8);                                                                    \
    if (h)                                                                                                   \
        endCall(true);                                                                                       \
    return h

VmJsonObject::VmJsonObject()
{
    if (ClsJsonObject *o = ClsJsonObject::createNewCls())
        adoptImpl(o, o);
}

VmJsonObject::VmJsonObject(const VmJsonObject &) : VmMultiByteBase() {}
VmJsonObject::~VmJsonObject() {}

VmJsonObject *VmJsonObject::createNew() { return new (std::nothrow) VmJsonObject(); }

void VmJsonObject::inject(void *p)
{
    if (!p || !isValidHandle())
        return;
    ClsJsonObject *o = static_cast<ClsJsonObject *>(p);
    adoptImpl(o, o);
}

ClsJsonObject *VmJsonObject::impl() const { return static_cast<ClsJsonObject *>(m_impl); }

// ---------------- Properties ----------------

void VmJsonObject::get_DelimiterChar(VmString &out)
{
    if (validBase() && out.getImpl())
        impl()->get_DelimiterChar(*out.getImpl());
}

const char *VmJsonObject::delimiterChar()
{
    VmString *rs = nextResultString();
    if (!rs)
        return kEmptyText;
    get_DelimiterChar(*rs);
    return rtnMbString(rs);
}

void VmJsonObject::put_DelimiterChar(const char *text)
{
    if (!validBase())
        return;
    XString x;
    toXString(text, x);
    impl()->put_DelimiterChar(x);
}

void VmJsonObject::get_PathPrefix(VmString &out)
{
    if (validBase() && out.getImpl())
        impl()->get_PathPrefix(*out.getImpl());
}

const char *VmJsonObject::pathPrefix()
{
    VmString *rs = nextResultString();
    if (!rs)
        return kEmptyText;
    get_PathPrefix(*rs);
    return rtnMbString(rs);
}

void VmJsonObject::put_PathPrefix(const char *text)
{
    if (!validBase())
        return;
    XString x;
    toXString(text, x);
    impl()->put_PathPrefix(x);
}

// The plain properties check the implementation object first: a copied handle, or one whose
// object could not be created, answers false / 0 and ignores the setters.
bool VmJsonObject::get_EmitCompact() { return validBase() && impl()->get_EmitCompact(); }
void VmJsonObject::put_EmitCompact(bool b)
{
    if (validBase())
        impl()->put_EmitCompact(b);
}
bool VmJsonObject::get_EmitCrLf() { return validBase() && impl()->get_EmitCrLf(); }
void VmJsonObject::put_EmitCrLf(bool b)
{
    if (validBase())
        impl()->put_EmitCrLf(b);
}
int VmJsonObject::get_I() { return validBase() ? impl()->get_I() : 0; }
void VmJsonObject::put_I(int v)
{
    if (validBase())
        impl()->put_I(v);
}
int VmJsonObject::get_J() { return validBase() ? impl()->get_J() : 0; }
void VmJsonObject::put_J(int v)
{
    if (validBase())
        impl()->put_J(v);
}
int VmJsonObject::get_K() { return validBase() ? impl()->get_K() : 0; }
void VmJsonObject::put_K(int v)
{
    if (validBase())
        impl()->put_K(v);
}
int VmJsonObject::get_Size() { return validBase() ? impl()->get_Size() : 0; }

// ---------------- Status methods ----------------

bool VmJsonObject::Clear()
{
    ClsBase *b = validBase();
    if (!b)
        return false;
    b->put_LastMethodSuccess(true);
    impl()->Clear();
    return true;
}

bool VmJsonObject::DeleteAt(int index) { VMJ_S0(DeleteAt(index)); }
bool VmJsonObject::MoveMember(int fromIndex, int toIndex) { VMJ_S0(MoveMember(fromIndex, toIndex)); }
bool VmJsonObject::Swap(int index1, int index2) { VMJ_S0(Swap(index1, index2)); }
bool VmJsonObject::SetBoolAt(int index, bool value) { VMJ_S0(SetBoolAt(index, value)); }
bool VmJsonObject::SetIntAt(int index, int value) { VMJ_S0(SetIntAt(index, value)); }
bool VmJsonObject::SetNullAt(int index) { VMJ_S0(SetNullAt(index)); }
bool VmJsonObject::SetNumberAt(int index, const char *n) { VMJ_S1(n, SetNumberAt(index, x1)); }
bool VmJsonObject::SetStringAt(int index, const char *v) { VMJ_S1(v, SetStringAt(index, x1)); }
bool VmJsonObject::RenameAt(int index, const char *name) { VMJ_S1(name, RenameAt(index, x1)); }
bool VmJsonObject::AddArrayAt(int index, const char *name) { VMJ_S1(name, AddArrayAt(index, x1)); }
bool VmJsonObject::AddObjectAt(int index, const char *name) { VMJ_S1(name, AddObjectAt(index, x1)); }
bool VmJsonObject::AddNullAt(int index, const char *name) { VMJ_S1(name, AddNullAt(index, x1)); }
bool VmJsonObject::AddBoolAt(int index, const char *name, bool v) { VMJ_S1(name, AddBoolAt(index, x1, v)); }
bool VmJsonObject::AddIntAt(int index, const char *name, int v) { VMJ_S1(name, AddIntAt(index, x1, v)); }
bool VmJsonObject::AddNumberAt(int index, const char *name, const char *n) { VMJ_S2(name, n, AddNumberAt(index, x1, x2)); }
bool VmJsonObject::AddStringAt(int index, const char *name, const char *v) { VMJ_S2(name, v, AddStringAt(index, x1, x2)); }
bool VmJsonObject::AppendBool(const char *name, bool v) { VMJ_S1(name, AppendBool(x1, v)); }
bool VmJsonObject::AppendInt(const char *name, int v) { VMJ_S1(name, AppendInt(x1, v)); }
bool VmJsonObject::AppendString(const char *name, const char *v) { VMJ_S2(name, v, AppendString(x1, x2)); }
bool VmJsonObject::Delete(const char *name) { VMJ_S1(name, Delete(x1)); }
bool VmJsonObject::HasMember(const char *path) { VMJ_S1(path, HasMember(x1)); }
bool VmJsonObject::Rename(const char *oldName, const char *newName) { VMJ_S2(oldName, newName, Rename(x1, x2)); }
bool VmJsonObject::SetBoolOf(const char *path, bool v) { VMJ_S1(path, SetBoolOf(x1, v)); }
bool VmJsonObject::SetIntOf(const char *path, int v) { VMJ_S1(path, SetIntOf(x1, v)); }
bool VmJsonObject::SetNullOf(const char *path) { VMJ_S1(path, SetNullOf(x1)); }
bool VmJsonObject::SetNumberOf(const char *path, const char *v) { VMJ_S2(path, v, SetNumberOf(x1, x2)); }
bool VmJsonObject::SetStringOf(const char *path, const char *v) { VMJ_S2(path, v, SetStringOf(x1, x2)); }
bool VmJsonObject::UpdateBool(const char *path, bool v) { VMJ_S1(path, UpdateBool(x1, v)); }
bool VmJsonObject::UpdateInt(const char *path, int v) { VMJ_S1(path, UpdateInt(x1, v)); }
bool VmJsonObject::UpdateNull(const char *path) { VMJ_S1(path, UpdateNull(x1)); }
bool VmJsonObject::UpdateNumber(const char *path, const char *n) { VMJ_S2(path, n, UpdateNumber(x1, x2)); }
bool VmJsonObject::UpdateString(const char *path, const char *v) { VMJ_S2(path, v, UpdateString(x1, x2)); }
bool VmJsonObject::UpdateNewArray(const char *path) { VMJ_S1(path, UpdateNewArray(x1)); }
bool VmJsonObject::UpdateNewObject(const char *path) { VMJ_S1(path, UpdateNewObject(x1)); }
bool VmJsonObject::Load(const char *json) { VMJ_S1(json, Load(x1)); }
bool VmJsonObject::LoadFile(const char *path) { VMJ_S1(path, LoadFile(x1)); }
bool VmJsonObject::LoadPredefined(const char *name) { VMJ_S1(name, LoadPredefined(x1)); }
bool VmJsonObject::Predefine(const char *name) { VMJ_S1(name, Predefine(x1)); }
bool VmJsonObject::WriteFile(const char *path) { VMJ_S1(path, WriteFile(x1)); }
bool VmJsonObject::FirebasePut(const char *path, const char *v) { VMJ_S2(path, v, FirebasePut(x1, x2)); }
bool VmJsonObject::FirebasePatch(const char *path, const char *d) { VMJ_S2(path, d, FirebasePatch(x1, x2)); }
bool VmJsonObject::FirebaseApplyEvent(const char *name, const char *d) { VMJ_S2(name, d, FirebaseApplyEvent(x1, x2)); }

// ---------------- Readers ----------------

bool VmJsonObject::BoolAt(int index) { VMJ_R0(false, BoolAt(index)); }
bool VmJsonObject::IsNullAt(int index) { VMJ_R0(false, IsNullAt(index)); }
bool VmJsonObject::BoolOf(const char *path) { VMJ_R1(false, path, BoolOf(x1)); }
bool VmJsonObject::IsNullOf(const char *path) { VMJ_R1(false, path, IsNullOf(x1)); }
int VmJsonObject::IntAt(int index) { VMJ_R0(-1, IntAt(index)); }
int VmJsonObject::TypeAt(int index) { VMJ_R0(-1, TypeAt(index)); }
int VmJsonObject::IndexOf(const char *name) { VMJ_R1(-1, name, IndexOf(x1)); }
int VmJsonObject::IntOf(const char *path) { VMJ_R1(-1, path, IntOf(x1)); }
int VmJsonObject::JsonTypeOf(const char *path) { VMJ_R1(-1, path, JsonTypeOf(x1)); }
int VmJsonObject::SizeOfArray(const char *path) { VMJ_R1(-1, path, SizeOfArray(x1)); }

// ---------------- Output strings ----------------

bool VmJsonObject::Emit(VmString &out) { VMJ_O0(out, Emit(*xo)); }
const char *VmJsonObject::emit() { VMJ_L(Emit(*rs)); }
bool VmJsonObject::NameAt(int index, VmString &out) { VMJ_O0(out, NameAt(index, *xo)); }
const char *VmJsonObject::nameAt(int index) { VMJ_L(NameAt(index, *rs)); }
bool VmJsonObject::StringAt(int index, VmString &out) { VMJ_O0(out, StringAt(index, *xo)); }
const char *VmJsonObject::stringAt(int index) { VMJ_L(StringAt(index, *rs)); }
bool VmJsonObject::StringOf(const char *path, VmString &out) { VMJ_O1(out, path, StringOf(x1, *xo)); }
const char *VmJsonObject::stringOf(const char *path) { VMJ_L(StringOf(path, *rs)); }

bool VmJsonObject::FindRecordString(const char *arrayPath, const char *relPath, const char *value, bool caseSensitive,
                                    const char *retRelPath, VmString &out)
{
    if (!beginCall())
        return false;
    XString *xo = out.getImpl();
    if (!xo)
        return false;
    XString x1, x2, x3, x4;
    toXString(arrayPath, x1);
    toXString(relPath, x2);
    toXString(value, x3);
    toXString(retRelPath, x4);
    return endCall(impl()->FindRecordString(x1, x2, x3, caseSensitive, x4, *xo));
}

const char *VmJsonObject::findRecordString(const char *arrayPath, const char *relPath, const char *value,
                                           bool caseSensitive, const char *retRelPath)
{
    VMJ_L(FindRecordString(arrayPath, relPath, value, caseSensitive, retRelPath, *rs));
}

// ---------------- New handles ----------------

VmJsonObject *VmJsonObject::ObjectAt(int index) { VMJ_H(wrapJsonObject, ObjectAt(index)); }
VmJsonObject *VmJsonObject::ObjectOf(const char *path) { VMJ_H1(wrapJsonObject, path, ObjectOf(x1)); }
VmJsonObject *VmJsonObject::AppendObject(const char *name) { VMJ_H1(wrapJsonObject, name, AppendObject(x1)); }
VmJsonObject *VmJsonObject::FindObjectWithMember(const char *name)
{
    VMJ_H1(wrapJsonObject, name, FindObjectWithMember(x1));
}
VmJsonObject *VmJsonObject::GetDocRoot() { VMJ_H(wrapJsonObject, GetDocRoot()); }
VmJsonObject *VmJsonObject::Clone() { VMJ_H(wrapJsonObject, Clone()); }
VmJsonArray *VmJsonObject::ArrayAt(int index) { VMJ_H(wrapJsonArray, ArrayAt(index)); }
VmJsonArray *VmJsonObject::ArrayOf(const char *path) { VMJ_H1(wrapJsonArray, path, ArrayOf(x1)); }
VmJsonArray *VmJsonObject::AppendArray(const char *name) { VMJ_H1(wrapJsonArray, name, AppendArray(x1)); }

VmJsonObject *VmJsonObject::FindRecord(const char *arrayPath, const char *relPath, const char *value,
                                       bool caseSensitive)
{
    if (!beginCall())
        return nullptr;
    XString x1, x2, x3;
    toXString(arrayPath, x1);
    toXString(relPath, x2);
    toXString(value, x3);
    VmJsonObject *h = wrapJsonObject(impl()->FindRecord(x1, x2, x3, caseSensitive), m_utf8);
    if (h)
        endCall(true);
    return h;
}

// ---------------- Handle arguments ----------------
// The argument's implementation object is pinned by a holder for the length of the call.

#define VMJ_A(argHandle, ArgCls, call)                                                                       \
    if (!beginCall())                                                                                        \
        return false;                                                                                        \
    ArgCls *arg = static_cast<ArgCls *>((argHandle).getImpl());                                              \
    if (!arg)                                                                                                \
        return false;                                                                                        \
    velmora::_clsBaseHolder pin;                                                                             \
    pin.holdReference(arg);                                                                                  \
    XString x1;                                                                                              \
    toXString(name, x1);                                                                                     \
    return endCall(impl()->call)

bool VmJsonObject::AddArrayCopyAt(int index, const char *name, VmJsonArray &jarr)
{
    VMJ_A(jarr, ClsJsonArray, AddArrayCopyAt(index, x1, *arg));
}
bool VmJsonObject::AppendArrayCopy(const char *name, VmJsonArray &jarr)
{
    VMJ_A(jarr, ClsJsonArray, AppendArrayCopy(x1, *arg));
}
bool VmJsonObject::AddObjectCopyAt(int index, const char *name, VmJsonObject &jsonObj)
{
    VMJ_A(jsonObj, ClsJsonObject, AddObjectCopyAt(index, x1, *arg));
}
bool VmJsonObject::AppendObjectCopy(const char *name, VmJsonObject &jsonObj)
{
    VMJ_A(jsonObj, ClsJsonObject, AppendObjectCopy(x1, *arg));
}
