#include "api/VmSecureString.h"

#include <new>

#include "api/ClsSecureString.h"
#include "api/ClsStringBuilder.h"
#include "api/HandleCall.h"
#include "api/VmString.h"
#include "api/VmStringBuilder.h"
#include "foundation/XString.h"

using velmora::ClsSecureString;
using velmora::XString;

namespace {

// The forwarder of one call on h (see HandleCall.h).
velmora::HandleCall<VmSecureString, ClsSecureString> fwd(VmSecureString &h, const char *method = __builtin_FUNCTION())
{
    return velmora::forwardAs<ClsSecureString>(h, method);
}

// The text is marked to be wiped when the string is cleared.
bool accessInto(ClsSecureString &s, VmString &out)
{
    XString *x = out.getImpl();
    if (!x)
        return false;
    out.put_SecureClear(true);
    return s.Access(*x);
}

} // namespace

VmSecureString::VmSecureString()
{
    if (ClsSecureString *s = ClsSecureString::createNewCls())
        adoptImpl(s, s);
}

VmSecureString::VmSecureString(const VmSecureString &) : VmMultiByteBase() {}
VmSecureString::~VmSecureString() {}

VmSecureString *VmSecureString::createNew() { return new (std::nothrow) VmSecureString(); }

bool VmSecureString::get_ReadOnly() { return fwd(*this).read(false, &ClsSecureString::get_ReadOnly); }
void VmSecureString::put_ReadOnly(bool b) { fwd(*this).apply(&ClsSecureString::put_ReadOnly, b); }
void VmSecureString::get_MaintainHash(VmString &out) { fwd(*this).apply(&ClsSecureString::get_MaintainHash, out); }

const char *VmSecureString::maintainHash()
{
    return velmora::ringProperty(*this, nextResultString(), &VmSecureString::get_MaintainHash);
}

void VmSecureString::put_MaintainHash(const char *name) { fwd(*this).apply(&ClsSecureString::put_MaintainHash, name); }

bool VmSecureString::Append(const char *str)
{
    return fwd(*this).status(&ClsSecureString::Append, velmora::secret(str));
}

bool VmSecureString::AppendSb(VmStringBuilder &sb) { return fwd(*this).status(&ClsSecureString::AppendSb, sb); }

bool VmSecureString::AppendSecure(VmSecureString &other)
{
    return fwd(*this).status(&ClsSecureString::AppendSecure, other);
}

bool VmSecureString::Access(VmString &out) { return fwd(*this).status(&accessInto, out); }
const char *VmSecureString::access() { return velmora::ringMethod(*this, nextResultString(), &VmSecureString::Access); }

bool VmSecureString::SecStrEquals(VmSecureString &other)
{
    return fwd(*this).status(&ClsSecureString::SecStrEquals, other);
}

bool VmSecureString::VerifyHash(const char *hashVal, const char *encoding)
{
    return fwd(*this).status(&ClsSecureString::VerifyHash, velmora::secret(hashVal), encoding);
}

bool VmSecureString::HashVal(const char *encoding, VmString &out)
{
    return fwd(*this).status(&ClsSecureString::HashVal, encoding, out);
}

const char *VmSecureString::hashVal(const char *encoding)
{
    return velmora::ringMethod(*this, nextResultString(), &VmSecureString::HashVal, encoding);
}

bool VmSecureString::LoadFile(const char *path, const char *charset)
{
    return fwd(*this).status(&ClsSecureString::LoadFile, path, charset);
}
