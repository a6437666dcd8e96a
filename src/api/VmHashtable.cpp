#include "api/VmHashtable.h"

#include <new>

#include "api/ClsHashtable.h"
#include "api/ClsStringBuilder.h"
#include "api/ClsStringTable.h"
#include "api/HandleCall.h"
#include "api/VmString.h"
#include "api/VmStringBuilder.h"
#include "api/VmStringTable.h"

using velmora::ClsHashtable;

namespace {

// The forwarder of one call on h (see HandleCall.h).
velmora::HandleCall<VmHashtable, ClsHashtable> fwd(VmHashtable &h, const char *method = __builtin_FUNCTION())
{
    return velmora::forwardAs<ClsHashtable>(h, method);
}

} // namespace

VmHashtable::VmHashtable()
{
    if (ClsHashtable *t = ClsHashtable::createNewCls())
        adoptImpl(t, t);
}

VmHashtable::VmHashtable(const VmHashtable &) : VmMultiByteBase() {}
VmHashtable::~VmHashtable() {}

VmHashtable *VmHashtable::createNew() { return new (std::nothrow) VmHashtable(); }

bool VmHashtable::AddStr(const char *key, const char *value)
{
    return fwd(*this).status(&ClsHashtable::AddStr, key, value);
}
bool VmHashtable::AddInt(const char *key, int value) { return fwd(*this).status(&ClsHashtable::AddInt, key, value); }
bool VmHashtable::LookupStr(const char *key, VmString &out)
{
    return fwd(*this).status(&ClsHashtable::LookupStr, key, out);
}

const char *VmHashtable::lookupStr(const char *key)
{
    return velmora::ringMethod(*this, nextResultString(), &VmHashtable::LookupStr, key);
}

int VmHashtable::LookupInt(const char *key) { return fwd(*this).read(0, &ClsHashtable::LookupInt, key); }
bool VmHashtable::Contains(const char *key) { return fwd(*this).read(false, &ClsHashtable::Contains, key); }
bool VmHashtable::ContainsIntKey(int key) { return fwd(*this).read(false, &ClsHashtable::ContainsIntKey, key); }
bool VmHashtable::Remove(const char *key) { return fwd(*this).status(&ClsHashtable::Remove, key); }
void VmHashtable::Clear() { fwd(*this).action(&ClsHashtable::Clear); }

bool VmHashtable::ClearWithNewCapacity(int capacity)
{
    return fwd(*this).status(&ClsHashtable::ClearWithNewCapacity, capacity);
}

bool VmHashtable::GetKeys(VmStringTable &strTable) { return fwd(*this).status(&ClsHashtable::GetKeys, strTable); }
bool VmHashtable::ToXmlSb(VmStringBuilder &sb) { return fwd(*this).status(&ClsHashtable::ToXmlSb, sb); }
bool VmHashtable::AddFromXmlSb(VmStringBuilder &sb) { return fwd(*this).status(&ClsHashtable::AddFromXmlSb, sb); }
bool VmHashtable::AddFromXmlFile(const char *path) { return fwd(*this).status(&ClsHashtable::AddFromXmlFile, path); }

bool VmHashtable::AddQueryParams(const char *queryParams)
{
    return fwd(*this).status(&ClsHashtable::AddQueryParams, queryParams);
}
