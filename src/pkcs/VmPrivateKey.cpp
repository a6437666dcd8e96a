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

template <class Cls>
velmora::HandleCall<VmKeyT<Cls>, Cls> fwd(VmKeyT<Cls> &h, const char *method = __builtin_FUNCTION())
{
    return velmora::forwardAs<Cls>(h, method);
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

template <class Cls>
bool loadFile(Cls &key, XString &path, XString &password)
{
    return key.LoadAnyFormatFile(path, password);
}

template <class Cls>
int bitLength(Cls &key)
{
    return key.get_BitLength();
}

template <class Cls>
void keyType(Cls &key, XString &out)
{
    key.get_KeyType(out);
}

} // namespace

template <class Cls>
VmKeyT<Cls>::VmKeyT()
{
    if (Cls *k = Cls::createNewCls())
        this->adoptImpl(k, k);
}

template <class Cls>
VmKeyT<Cls>::VmKeyT(bool)
{}

template <class Cls>
VmKeyT<Cls>::~VmKeyT()
{}

template <class Cls>
void VmKeyT<Cls>::inject(void *impl)
{
    if (!impl || !this->isValidHandle())
        return;
    Cls *k = static_cast<Cls *>(impl);
    this->adoptImpl(static_cast<void *>(k), static_cast<ClsBase *>(k));
}

template <class Cls>
bool VmKeyT<Cls>::LoadAnyFormat(VmBinData &keyData, const char *password)
{
    return fwd(*this).status(&loadFrom<Cls>, keyData, velmora::secret(password));
}

template <class Cls>
bool VmKeyT<Cls>::LoadAnyFormatFile(const char *path, const char *password)
{
    return fwd(*this).status(&loadFile<Cls>, path, velmora::secret(password));
}

template <class Cls>
bool VmKeyT<Cls>::GetPem(VmString &out)
{
    return fwd(*this).status(&Cls::GetPem, out);
}

template <class Cls>
const char *VmKeyT<Cls>::getPem()
{
    return velmora::ringMethod(*this, this->nextResultString(), &VmKeyT::GetPem);
}

template <class Cls>
bool VmKeyT<Cls>::GetDer(VmBinData &out)
{
    return fwd(*this).status(&derInto<Cls>, out);
}

template <class Cls>
bool VmKeyT<Cls>::GetXml(VmString &out)
{
    return fwd(*this).status(&Cls::GetXml, out);
}

template <class Cls>
const char *VmKeyT<Cls>::getXml()
{
    return velmora::ringMethod(*this, this->nextResultString(), &VmKeyT::GetXml);
}

template <class Cls>
int VmKeyT<Cls>::get_BitLength()
{
    return fwd(*this).read(0, &bitLength<Cls>);
}

template <class Cls>
void VmKeyT<Cls>::get_KeyType(VmString &out)
{
    fwd(*this).apply(&::keyType<Cls>, out);
}

template <class Cls>
const char *VmKeyT<Cls>::keyType()
{
    return velmora::ringProperty(*this, this->nextResultString(), &VmKeyT::get_KeyType);
}

template class VmKeyT<ClsPrivateKey>;
template class VmKeyT<ClsPublicKey>;

VmPrivateKey *VmPrivateKey::createNew() { return new (std::nothrow) VmPrivateKey(); }
VmPublicKey *VmPublicKey::createNew() { return new (std::nothrow) VmPublicKey(); }
