#include "pkcs/VmPrivateKey.h"

#include <new>

#include "api/ClsBinData.h"
#include "api/HandleCall.h"
#include "api/VmBinData.h"
#include "api/VmString.h"
#include "pkcs/ClsPrivateKey.h"

using velmora::ClsBase;
using velmora::ClsBinData;
using velmora::ClsPrivateKey;
using velmora::ClsPublicKey;
using velmora::XString;

namespace {

template <class Handle, class Cls>
velmora::HandleCall<Handle, Cls> fwdKey(Handle &h, const char *method)
{
    return velmora::forwardAs<Cls>(h, method);
}

velmora::HandleCall<VmPrivateKey, ClsPrivateKey> fwd(VmPrivateKey &h, const char *method = __builtin_FUNCTION())
{
    return fwdKey<VmPrivateKey, ClsPrivateKey>(h, method);
}

velmora::HandleCall<VmPublicKey, ClsPublicKey> fwd(VmPublicKey &h, const char *method = __builtin_FUNCTION())
{
    return fwdKey<VmPublicKey, ClsPublicKey>(h, method);
}

// The key's DER into the data object, replacing its bytes.
template <class Cls>
bool derInto(Cls &key, ClsBinData &out)
{
    velmora::DataBuffer der;
    der.setSecure(true);
    if (!key.GetDer(der))
        return false;
    out.bytes().secureClear();
    return out.bytes().append(der);
}

template <class Cls>
bool loadFrom(Cls &key, ClsBinData &data, XString &password)
{
    return key.LoadAnyFormat(data.bytes(), password);
}

} // namespace

// =============================================================================================
// VmPrivateKey

VmPrivateKey::VmPrivateKey()
{
    if (ClsPrivateKey *k = ClsPrivateKey::createNewCls())
        adoptImpl(k, k);
}

VmPrivateKey::VmPrivateKey(const VmPrivateKey &) : VmMultiByteBase() {}
VmPrivateKey::~VmPrivateKey() {}

VmPrivateKey *VmPrivateKey::createNew() { return new (std::nothrow) VmPrivateKey(); }

void VmPrivateKey::inject(void *impl)
{
    if (!impl || !isValidHandle())
        return;
    ClsPrivateKey *k = static_cast<ClsPrivateKey *>(impl);
    adoptImpl(static_cast<void *>(k), static_cast<ClsBase *>(k));
}

bool VmPrivateKey::LoadAnyFormat(VmBinData &keyData, const char *password)
{
    return fwd(*this).status(&loadFrom<ClsPrivateKey>, keyData, velmora::secret(password));
}

bool VmPrivateKey::LoadAnyFormatFile(const char *path, const char *password)
{
    return fwd(*this).status(&ClsPrivateKey::LoadAnyFormatFile, path, velmora::secret(password));
}

bool VmPrivateKey::GetPem(VmString &out) { return fwd(*this).status(&ClsPrivateKey::GetPem, out); }
const char *VmPrivateKey::getPem() { return velmora::ringMethod(*this, nextResultString(), &VmPrivateKey::GetPem); }
bool VmPrivateKey::GetDer(VmBinData &out) { return fwd(*this).status(&derInto<ClsPrivateKey>, out); }
bool VmPrivateKey::GetXml(VmString &out) { return fwd(*this).status(&ClsPrivateKey::GetXml, out); }
const char *VmPrivateKey::getXml() { return velmora::ringMethod(*this, nextResultString(), &VmPrivateKey::GetXml); }
int VmPrivateKey::get_BitLength() { return fwd(*this).read(0, &ClsPrivateKey::get_BitLength); }
void VmPrivateKey::get_KeyType(VmString &out) { fwd(*this).apply(&ClsPrivateKey::get_KeyType, out); }

const char *VmPrivateKey::keyType()
{
    return velmora::ringProperty(*this, nextResultString(), &VmPrivateKey::get_KeyType);
}

// =============================================================================================
// VmPublicKey

VmPublicKey::VmPublicKey()
{
    if (ClsPublicKey *k = ClsPublicKey::createNewCls())
        adoptImpl(k, k);
}

VmPublicKey::VmPublicKey(const VmPublicKey &) : VmMultiByteBase() {}
VmPublicKey::~VmPublicKey() {}

VmPublicKey *VmPublicKey::createNew() { return new (std::nothrow) VmPublicKey(); }

void VmPublicKey::inject(void *impl)
{
    if (!impl || !isValidHandle())
        return;
    ClsPublicKey *k = static_cast<ClsPublicKey *>(impl);
    adoptImpl(static_cast<void *>(k), static_cast<ClsBase *>(k));
}

bool VmPublicKey::LoadAnyFormat(VmBinData &keyData, const char *password)
{
    return fwd(*this).status(&loadFrom<ClsPublicKey>, keyData, velmora::secret(password));
}

bool VmPublicKey::LoadAnyFormatFile(const char *path, const char *password)
{
    return fwd(*this).status(&ClsPublicKey::LoadAnyFormatFile, path, velmora::secret(password));
}

bool VmPublicKey::GetPem(VmString &out) { return fwd(*this).status(&ClsPublicKey::GetPem, out); }
const char *VmPublicKey::getPem() { return velmora::ringMethod(*this, nextResultString(), &VmPublicKey::GetPem); }
bool VmPublicKey::GetDer(VmBinData &out) { return fwd(*this).status(&derInto<ClsPublicKey>, out); }
bool VmPublicKey::GetXml(VmString &out) { return fwd(*this).status(&ClsPublicKey::GetXml, out); }
const char *VmPublicKey::getXml() { return velmora::ringMethod(*this, nextResultString(), &VmPublicKey::GetXml); }
int VmPublicKey::get_BitLength() { return fwd(*this).read(0, &ClsPublicKey::get_BitLength); }
void VmPublicKey::get_KeyType(VmString &out) { fwd(*this).apply(&ClsPublicKey::get_KeyType, out); }

const char *VmPublicKey::keyType()
{
    return velmora::ringProperty(*this, nextResultString(), &VmPublicKey::get_KeyType);
}
