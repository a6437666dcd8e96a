#include "api/VmHashtable.h"

#include <new>

#include "api/ClsHashtable.h"
#include "api/ClsStringBuilder.h"
#include "api/ClsStringTable.h"
#include "api/VmHandleArg.h"
#include "api/VmString.h"
#include "api/VmStringBuilder.h"
#include "api/VmStringTable.h"
#include "foundation/XString.h"

using velmora::ClsBase;
using velmora::ClsHashtable;
using velmora::XString;

namespace {

ClsHashtable *asTable(void *impl) { return static_cast<ClsHashtable *>(impl); }

} // namespace

VmHashtable::VmHashtable()
{
    if (ClsHashtable *t = ClsHashtable::createNewCls())
        adoptImpl(t, t);
}

VmHashtable::VmHashtable(const VmHashtable &) : VmMultiByteBase() {}
VmHashtable::~VmHashtable() {}

VmHashtable *VmHashtable::createNew()
{
    return new (std::nothrow) VmHashtable();
}

bool VmHashtable::AddStr(const char *key, const char *value)
{
    if (!beginCall())
        return false;
    XString k, v;
    toXString(key, k);
    toXString(value, v);
    return endCall(asTable(m_impl)->AddStr(k, v));
}

bool VmHashtable::AddInt(const char *key, int value)
{
    if (!beginCall())
        return false;
    XString k;
    toXString(key, k);
    return endCall(asTable(m_impl)->AddInt(k, value));
}

bool VmHashtable::LookupStr(const char *key, VmString &out)
{
    if (!beginCall() || !out.getImpl())
        return false;
    XString k;
    toXString(key, k);
    return endCall(asTable(m_impl)->LookupStr(k, *out.getImpl()));
}

const char *VmHashtable::lookupStr(const char *key)
{
    VmString *s = nextResultString();
    if (!s || !LookupStr(key, *s))
        return nullptr;
    return rtnMbString(s);
}

int VmHashtable::LookupInt(const char *key)
{
    if (!validBase())
        return 0;
    XString k;
    toXString(key, k);
    return asTable(m_impl)->LookupInt(k);
}

bool VmHashtable::Contains(const char *key)
{
    if (!validBase())
        return false;
    XString k;
    toXString(key, k);
    return asTable(m_impl)->Contains(k);
}

bool VmHashtable::ContainsIntKey(int key)
{
    return validBase() && asTable(m_impl)->ContainsIntKey(key);
}

bool VmHashtable::Remove(const char *key)
{
    if (!beginCall())
        return false;
    XString k;
    toXString(key, k);
    return endCall(asTable(m_impl)->Remove(k));
}

void VmHashtable::Clear()
{
    if (!beginCall())
        return;
    asTable(m_impl)->Clear();
    endCall(true);
}

bool VmHashtable::ClearWithNewCapacity(int capacity)
{
    if (!beginCall())
        return false;
    return endCall(asTable(m_impl)->ClearWithNewCapacity(capacity));
}

bool VmHashtable::GetKeys(VmStringTable &strTable)
{
    if (!beginCall())
        return false;
    velmora::_clsBaseHolder pin;
    velmora::ClsStringTable *st = velmora::pinHandleArg<velmora::ClsStringTable>(strTable, pin);
    if (!st)
        return false;
    return endCall(asTable(m_impl)->GetKeys(*st));
}

bool VmHashtable::ToXmlSb(VmStringBuilder &sb)
{
    if (!beginCall())
        return false;
    velmora::_clsBaseHolder pin;
    velmora::ClsStringBuilder *b = velmora::pinHandleArg<velmora::ClsStringBuilder>(sb, pin);
    if (!b)
        return false;
    return endCall(asTable(m_impl)->ToXmlSb(*b));
}

bool VmHashtable::AddFromXmlSb(VmStringBuilder &sb)
{
    if (!beginCall())
        return false;
    velmora::_clsBaseHolder pin;
    velmora::ClsStringBuilder *b = velmora::pinHandleArg<velmora::ClsStringBuilder>(sb, pin);
    if (!b)
        return false;
    return endCall(asTable(m_impl)->AddFromXmlSb(*b));
}

bool VmHashtable::AddFromXmlFile(const char *path)
{
    if (!beginCall())
        return false;
    XString p;
    toXString(path, p);
    return endCall(asTable(m_impl)->AddFromXmlFile(p));
}

bool VmHashtable::AddQueryParams(const char *queryParams)
{
    if (!beginCall())
        return false;
    XString q;
    toXString(queryParams, q);
    return endCall(asTable(m_impl)->AddQueryParams(q));
}
