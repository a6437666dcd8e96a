#include "api/VmSecureString.h"

#include <new>

#include "api/ClsSecureString.h"
#include "api/ClsStringBuilder.h"
#include "api/VmHandleArg.h"
#include "api/VmString.h"
#include "api/VmStringBuilder.h"
#include "foundation/XString.h"

using velmora::ClsSecureString;
using velmora::XString;

namespace {

ClsSecureString *asSecure(void *impl) { return static_cast<ClsSecureString *>(impl); }

} // namespace

VmSecureString::VmSecureString()
{
    if (ClsSecureString *s = ClsSecureString::createNewCls())
        adoptImpl(s, s);
}

VmSecureString::VmSecureString(const VmSecureString &) : VmMultiByteBase() {}
VmSecureString::~VmSecureString() {}

VmSecureString *VmSecureString::createNew()
{
    return new (std::nothrow) VmSecureString();
}

bool VmSecureString::get_ReadOnly()
{
    return validBase() && asSecure(m_impl)->get_ReadOnly();
}

void VmSecureString::put_ReadOnly(bool b)
{
    if (validBase())
        asSecure(m_impl)->put_ReadOnly(b);
}

void VmSecureString::get_MaintainHash(VmString &out)
{
    if (validBase() && out.getImpl())
        asSecure(m_impl)->get_MaintainHash(*out.getImpl());
}

const char *VmSecureString::maintainHash()
{
    VmString *s = nextResultString();
    if (!s)
        return nullptr;
    get_MaintainHash(*s);
    return rtnMbString(s);
}

void VmSecureString::put_MaintainHash(const char *name)
{
    if (!validBase())
        return;
    XString x;
    toXString(name, x);
    asSecure(m_impl)->put_MaintainHash(x);
}

bool VmSecureString::Append(const char *str)
{
    if (!beginCall())
        return false;
    XString x;
    x.setSecureX(true);
    toXString(str, x);
    return endCall(asSecure(m_impl)->Append(x));
}

bool VmSecureString::AppendSb(VmStringBuilder &sb)
{
    if (!beginCall())
        return false;
    velmora::_clsBaseHolder pin;
    velmora::ClsStringBuilder *b = velmora::pinHandleArg<velmora::ClsStringBuilder>(sb, pin);
    if (!b)
        return false;
    return endCall(asSecure(m_impl)->AppendSb(*b));
}

bool VmSecureString::AppendSecure(VmSecureString &other)
{
    if (!beginCall())
        return false;
    velmora::_clsBaseHolder pin;
    ClsSecureString *o = velmora::pinHandleArg<ClsSecureString>(other, pin);
    if (!o)
        return false;
    return endCall(asSecure(m_impl)->AppendSecure(*o));
}

bool VmSecureString::Access(VmString &out)
{
    if (!beginCall() || !out.getImpl())
        return false;
    out.put_SecureClear(true);
    return endCall(asSecure(m_impl)->Access(*out.getImpl()));
}

const char *VmSecureString::access()
{
    VmString *s = nextResultString();
    if (!s || !Access(*s))
        return nullptr;
    return rtnMbString(s);
}

bool VmSecureString::SecStrEquals(VmSecureString &other)
{
    if (!beginCall())
        return false;
    velmora::_clsBaseHolder pin;
    ClsSecureString *o = velmora::pinHandleArg<ClsSecureString>(other, pin);
    if (!o)
        return false;
    return endCall(asSecure(m_impl)->SecStrEquals(*o));
}

bool VmSecureString::VerifyHash(const char *hashVal, const char *encoding)
{
    if (!beginCall())
        return false;
    XString h, e;
    h.setSecureX(true);
    toXString(hashVal, h);
    toXString(encoding, e);
    return endCall(asSecure(m_impl)->VerifyHash(h, e));
}

bool VmSecureString::HashVal(const char *encoding, VmString &out)
{
    if (!beginCall() || !out.getImpl())
        return false;
    XString e;
    toXString(encoding, e);
    return endCall(asSecure(m_impl)->HashVal(e, *out.getImpl()));
}

const char *VmSecureString::hashVal(const char *encoding)
{
    VmString *s = nextResultString();
    if (!s || !HashVal(encoding, *s))
        return nullptr;
    return rtnMbString(s);
}

bool VmSecureString::LoadFile(const char *path, const char *charset)
{
    if (!beginCall())
        return false;
    XString p, c;
    toXString(path, p);
    toXString(charset, c);
    return endCall(asSecure(m_impl)->LoadFile(p, c));
}
