#include "pkcs/VmRsa.h"

#include <new>

#include "api/ClsBinData.h"
#include "api/HandleCall.h"
#include "api/VmBinData.h"
#include "pkcs/ClsPrivateKey.h"
#include "pkcs/ClsRsa.h"
#include "pkcs/VmPrivateKey.h"

using velmora::ClsBase;
using velmora::ClsBinData;
using velmora::ClsRsa;
using velmora::XString;

namespace {

velmora::HandleCall<VmRsa, ClsRsa> fwd(VmRsa &h, const char *method = __builtin_FUNCTION())
{
    return velmora::forwardAs<ClsRsa>(h, method);
}

bool signInto(ClsRsa &rsa, XString &hashName, ClsBinData &data, ClsBinData &sigOut)
{
    velmora::DataBuffer sig;
    if (!rsa.HashAndSign(hashName, data.bytes(), sig))
        return false;
    sigOut.bytes().clear();
    return sigOut.bytes().append(sig);
}

} // namespace

VmRsa::VmRsa()
{
    if (ClsRsa *r = ClsRsa::createNewCls())
        adoptImpl(r, r);
}

VmRsa::VmRsa(const VmRsa &) : VmMultiByteBase() {}
VmRsa::~VmRsa() {}

VmRsa *VmRsa::createNew() { return new (std::nothrow) VmRsa(); }

void VmRsa::inject(void *impl)
{
    if (!impl || !isValidHandle())
        return;
    ClsRsa *r = static_cast<ClsRsa *>(impl);
    adoptImpl(static_cast<void *>(r), static_cast<ClsBase *>(r));
}

bool VmRsa::ImportPrivateKeyObj(VmPrivateKey &key)
{
    return fwd(*this).status(&ClsRsa::ImportPrivateKeyObj, key);
}

bool VmRsa::get_LittleEndian() { return fwd(*this).read(false, &ClsRsa::get_LittleEndian); }
void VmRsa::put_LittleEndian(bool b) { fwd(*this).apply(&ClsRsa::put_LittleEndian, b); }
int VmRsa::get_NumBits() { return fwd(*this).read(0, &ClsRsa::get_NumBits); }

bool VmRsa::HashAndSign(const char *hashName, VmBinData &data, VmBinData &sigOut)
{
    return fwd(*this).status(&signInto, hashName, data, sigOut);
}
