#include "json/VmJsonArray.h"

#include <new>

#include "api/ClsBase.h"
#include "api/VmString.h"
#include "json/ClsJsonArray.h"
#include "json/ClsJsonObject.h"
#include "json/VmJsonHandleMacros.h"
#include "json/VmJsonObject.h"

using velmora::ClsBase;
using velmora::ClsJsonArray;
using velmora::ClsJsonObject;
using velmora::XString;

VmJsonArray::VmJsonArray()
{
    if (ClsJsonArray *a = ClsJsonArray::createNewCls())
        adoptImpl(a, a);
}

VmJsonArray::VmJsonArray(const VmJsonArray &) : VmMultiByteBase() {}
VmJsonArray::~VmJsonArray() {}

VmJsonArray *VmJsonArray::createNew() { return new (std::nothrow) VmJsonArray(); }

void VmJsonArray::inject(void *p)
{
    if (!p || !isValidHandle())
        return;
    ClsJsonArray *a = static_cast<ClsJsonArray *>(p);
    adoptImpl(a, a);
}

ClsJsonArray *VmJsonArray::impl() const { return static_cast<ClsJsonArray *>(m_impl); }

// Plain properties: checked first (a copied handle answers false / 0, setters do nothing).
bool VmJsonArray::get_EmitCompact() { return validBase() && impl()->get_EmitCompact(); }
void VmJsonArray::put_EmitCompact(bool b)
{
    if (validBase())
        impl()->put_EmitCompact(b);
}
bool VmJsonArray::get_EmitCrlf() { return validBase() && impl()->get_EmitCrlf(); }
void VmJsonArray::put_EmitCrlf(bool b)
{
    if (validBase())
        impl()->put_EmitCrlf(b);
}
int VmJsonArray::get_Size() { return validBase() ? impl()->get_Size() : 0; }

bool VmJsonArray::Clear()
{
    ClsBase *b = validBase();
    if (!b)
        return false;
    b->put_LastMethodSuccess(true);
    impl()->Clear();
    return true;
}

bool VmJsonArray::AddArrayAt(int index) { VMJ_S0(AddArrayAt(index)); }
bool VmJsonArray::AddObjectAt(int index) { VMJ_S0(AddObjectAt(index)); }
bool VmJsonArray::AddNullAt(int index) { VMJ_S0(AddNullAt(index)); }
bool VmJsonArray::AddBoolAt(int index, bool v) { VMJ_S0(AddBoolAt(index, v)); }
bool VmJsonArray::AddIntAt(int index, int v) { VMJ_S0(AddIntAt(index, v)); }
bool VmJsonArray::AddNumberAt(int index, const char *n) { VMJ_S1(n, AddNumberAt(index, x1)); }
bool VmJsonArray::AddStringAt(int index, const char *v) { VMJ_S1(v, AddStringAt(index, x1)); }
bool VmJsonArray::SetNullAt(int index) { VMJ_S0(SetNullAt(index)); }
bool VmJsonArray::SetBoolAt(int index, bool v) { VMJ_S0(SetBoolAt(index, v)); }
bool VmJsonArray::SetIntAt(int index, int v) { VMJ_S0(SetIntAt(index, v)); }
bool VmJsonArray::SetNumberAt(int index, const char *n) { VMJ_S1(n, SetNumberAt(index, x1)); }
bool VmJsonArray::SetStringAt(int index, const char *v) { VMJ_S1(v, SetStringAt(index, x1)); }
bool VmJsonArray::DeleteAt(int index) { VMJ_S0(DeleteAt(index)); }
bool VmJsonArray::Swap(int index1, int index2) { VMJ_S0(Swap(index1, index2)); }
bool VmJsonArray::Load(const char *json) { VMJ_S1(json, Load(x1)); }

bool VmJsonArray::BoolAt(int index) { VMJ_R0(false, BoolAt(index)); }
bool VmJsonArray::IsNullAt(int index) { VMJ_R0(false, IsNullAt(index)); }
int VmJsonArray::IntAt(int index) { VMJ_R0(-1, IntAt(index)); }
int VmJsonArray::TypeAt(int index) { VMJ_R0(-1, TypeAt(index)); }
int VmJsonArray::FindString(const char *value, bool caseSensitive) { VMJ_R1(-1, value, FindString(x1, caseSensitive)); }

int VmJsonArray::FindObject(const char *name, const char *value, bool caseSensitive)
{
    if (!validBase())
        return -1;
    XString x1, x2;
    toXString(name, x1);
    toXString(value, x2);
    return impl()->FindObject(x1, x2, caseSensitive);
}

bool VmJsonArray::Emit(VmString &out) { VMJ_O0(out, Emit(*xo)); }
const char *VmJsonArray::emit() { VMJ_L(Emit(*rs)); }
bool VmJsonArray::StringAt(int index, VmString &out) { VMJ_O0(out, StringAt(index, *xo)); }
const char *VmJsonArray::stringAt(int index) { VMJ_L(StringAt(index, *rs)); }

VmJsonObject *VmJsonArray::ObjectAt(int index)
{
    if (!beginCall())
        return nullptr;
    ClsJsonObject *r = impl()->ObjectAt(index);
    if (!r)
        return nullptr;
    VmJsonObject *h = VmJsonObject::createNew();
    if (!h) {
        r->deleteSelf();
        return nullptr;
    }
    h->inject(r);
    h->put_Utf8(m_utf8);
    endCall(true);
    return h;
}

VmJsonArray *VmJsonArray::ArrayAt(int index)
{
    if (!beginCall())
        return nullptr;
    ClsJsonArray *r = impl()->ArrayAt(index);
    if (!r)
        return nullptr;
    VmJsonArray *h = createNew();
    if (!h) {
        r->deleteSelf();
        return nullptr;
    }
    h->inject(r);
    h->put_Utf8(m_utf8);
    endCall(true);
    return h;
}

bool VmJsonArray::AddObjectCopyAt(int index, VmJsonObject &jsonObj)
{
    if (!beginCall())
        return false;
    ClsJsonObject *arg = static_cast<ClsJsonObject *>(jsonObj.getImpl());
    if (!arg)
        return false;
    velmora::_clsBaseHolder pin;
    pin.holdReference(arg);
    return endCall(impl()->AddObjectCopyAt(index, *arg));
}

bool VmJsonArray::AppendArrayItems(VmJsonArray &jarr)
{
    if (!beginCall())
        return false;
    ClsJsonArray *arg = static_cast<ClsJsonArray *>(jarr.getImpl());
    if (!arg)
        return false;
    velmora::_clsBaseHolder pin;
    pin.holdReference(arg);
    return endCall(impl()->AppendArrayItems(*arg));
}
