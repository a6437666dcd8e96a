// The text-property list of VmCert.h defines the members here too: the header keeps it.
#define VMCERT_KEEP_LIST
#include "pkcs/VmCert.h"

#include <new>

#include "api/ClsBinData.h"
#include "api/ClsDateTime.h"
#include "api/ClsTask.h"
#include "api/HandleCall.h"
#include "api/VmBinData.h"
#include "api/VmByteData.h"
#include "api/VmDateTime.h"
#include "api/VmString.h"
#include "api/VmTask.h"
#include "pkcs/ClsCert.h"
#include "pkcs/ClsPrivateKey.h"
#include "pkcs/ClsXmlCertVault.h"
#include "pkcs/VmPrivateKey.h"
#include "pkcs/VmXmlCertVault.h"
#include "pki/ClsCertChain.h"
#include "pki/VmCertChain.h"
#include "system/VelmoraSysTime.h"

using velmora::ClsBase;
using velmora::ClsBinData;
using velmora::ClsCert;
using velmora::DataBuffer;
using velmora::VelmoraSysTime;
using velmora::XString;

namespace {

// The forwarder of one call on h (see HandleCall.h).
velmora::HandleCall<VmCert, ClsCert> fwd(VmCert &h, const char *method = __builtin_FUNCTION())
{
    return velmora::forwardAs<ClsCert>(h, method);
}

bool loadBd(ClsCert &c, ClsBinData &bd) { return c.LoadFromBd(bd); }
bool exportDerBd(ClsCert &c, ClsBinData &bd) { return c.ExportCertDerBd(bd); }
bool exportPfxBd(ClsCert &c, XString &password, bool chain, ClsBinData &bd)
{
    return c.ExportToPfxBd(password, chain, bd);
}
bool setPrivateKey(ClsCert &c, velmora::ClsPrivateKey &key) { return c.SetPrivateKey(key); }
bool useCertVault(ClsCert &c, velmora::ClsXmlCertVault &v) { return c.UseCertVault(v); }
bool loadPfxBd(ClsCert &c, ClsBinData &bd, XString &password) { return c.LoadPfxBd(bd, password); }

// The caller's memory as a borrowed buffer, for one call.
struct Borrowed {
    DataBuffer db;
    Borrowed(const void *p, unsigned long n)
    {
        if (p && n)
            db.borrowData(static_cast<unsigned char *>(const_cast<void *>(p)), (unsigned)n);
    }
};

bool loadBinary2(ClsCert &c, const void *p, unsigned long n)
{
    Borrowed b(p, n);
    return c.LoadFromBinary2(b.db);
}

bool loadPfx2(ClsCert &c, const void *p, unsigned long n, XString &password)
{
    Borrowed b(p, n);
    return c.LoadPfxData2(b.db, password);
}

void localTime(ClsCert &c, bool from, velmora::SYSTEMTIME &out)
{
    VelmoraSysTime t;
    if (from)
        c.get_ValidFrom(t);
    else
        c.get_ValidTo(t);
    t.toLocalSysTime();
    t.toSYSTEMTIME(out);
}

} // namespace

VmCert::VmCert()
{
    if (ClsCert *c = ClsCert::createNewCls())
        adoptImpl(c, c);
}

VmCert::VmCert(const VmCert &) : VmMultiByteBase() {}
VmCert::~VmCert() {}

VmCert *VmCert::createNew() { return new (std::nothrow) VmCert(); }

void VmCert::inject(void *impl)
{
    if (!impl || impl == getImpl() || !isValidHandle())
        return;
    ClsCert *c = static_cast<ClsCert *>(impl);
    adoptImpl(c, c);
}

void VmCert::dispose() { fwd(*this).apply(&ClsCert::dotNetDispose); }

// ---- text properties ----

#define VMCERT_TEXT(Name, lower)                                                                                       \
    void VmCert::get_##Name(VmString &out) { fwd(*this).apply(&ClsCert::get_##Name, out); }                            \
    const char *VmCert::lower() { return velmora::ringProperty(*this, nextResultString(), &VmCert::get_##Name); }
VMCERT_TEXT_PROPERTIES(VMCERT_TEXT)
#undef VMCERT_TEXT

void VmCert::put_SmartCardPin(const char *pin) { fwd(*this).apply(&ClsCert::put_SmartCardPin, velmora::secret(pin)); }

// ---- other properties ----

#define VMCERT_READ(Type, Name, def)                                                                                   \
    Type VmCert::get_##Name() { return fwd(*this).read(def, &ClsCert::get_##Name); }
VMCERT_READ(bool, AvoidWindowsPkAccess, false)
VMCERT_READ(int, CertVersion, 0)
VMCERT_READ(bool, Expired, false)
VMCERT_READ(bool, IsRoot, false)
VMCERT_READ(bool, SelfSigned, false)
VMCERT_READ(bool, Revoked, false)
VMCERT_READ(bool, TrustedRoot, false)
VMCERT_READ(bool, SignatureVerified, false)
VMCERT_READ(bool, ForClientAuthentication, false)
VMCERT_READ(bool, ForCodeSigning, false)
VMCERT_READ(bool, ForSecureEmail, false)
VMCERT_READ(bool, ForServerAuthentication, false)
VMCERT_READ(bool, ForTimeStamping, false)
VMCERT_READ(bool, HasKeyContainer, false)
VMCERT_READ(bool, MachineKeyset, false)
VMCERT_READ(bool, Silent, false)
VMCERT_READ(int, IntendedKeyUsage, 0)
VMCERT_READ(bool, SmartCardNoDialog, false)
#undef VMCERT_READ

void VmCert::put_AvoidWindowsPkAccess(bool b) { fwd(*this).apply(&ClsCert::put_AvoidWindowsPkAccess, b); }
void VmCert::put_SmartCardNoDialog(bool b) { fwd(*this).apply(&ClsCert::put_SmartCardNoDialog, b); }

void VmCert::get_ValidFrom(velmora::SYSTEMTIME &out)
{
    bool from = true;
    fwd(*this).apply(&localTime, from, out);
}

void VmCert::get_ValidTo(velmora::SYSTEMTIME &out)
{
    bool from = false;
    fwd(*this).apply(&localTime, from, out);
}

// ---- loading ----

bool VmCert::LoadFromFile(const char *path) { return fwd(*this).status(&ClsCert::LoadFromFile, path); }
bool VmCert::LoadPem(const char *pemText) { return fwd(*this).status(&ClsCert::LoadPem, pemText); }
bool VmCert::LoadFromBase64(const char *encodedCert)
{
    return fwd(*this).status(&ClsCert::LoadFromBase64, encodedCert);
}
bool VmCert::SetFromEncoded(const char *encodedCert)
{
    return fwd(*this).status(&ClsCert::SetFromEncoded, encodedCert);
}
bool VmCert::LoadFromBinary(VmByteData &data) { return fwd(*this).status(&ClsCert::LoadFromBinary, data); }
bool VmCert::LoadFromBinary2(const void *data, unsigned long length)
{
    return fwd(*this).status(&loadBinary2, data, length);
}
bool VmCert::LoadFromBd(VmBinData &certBytes) { return fwd(*this).status(&loadBd, certBytes); }
bool VmCert::LoadPfxFile(const char *path, const char *password)
{
    return fwd(*this).status(&ClsCert::LoadPfxFile, path, velmora::secret(password));
}
bool VmCert::LoadPfxData(VmByteData &pfxData, const char *password)
{
    return fwd(*this).status(&ClsCert::LoadPfxData, pfxData, velmora::secret(password));
}
bool VmCert::LoadPfxData2(const void *data, unsigned long length, const char *password)
{
    return fwd(*this).status(&loadPfx2, data, length, velmora::secret(password));
}
bool VmCert::LoadPfxBd(VmBinData &pfxData, const char *password)
{
    return fwd(*this).status(&loadPfxBd, pfxData, velmora::secret(password));
}
bool VmCert::LoadByThumbprint(const char *hash, const char *encoding)
{
    return fwd(*this).status(&ClsCert::LoadByThumbprint, hash, encoding);
}
bool VmCert::LoadByCommonName(const char *cn) { return fwd(*this).status(&ClsCert::LoadByCommonName, cn); }
bool VmCert::LoadByEmailAddress(const char *emailAddress)
{
    return fwd(*this).status(&ClsCert::LoadByEmailAddress, emailAddress);
}
bool VmCert::LoadByIssuerAndSerialNumber(const char *issuerCN, const char *serialNum)
{
    return fwd(*this).status(&ClsCert::LoadByIssuerAndSerialNumber, issuerCN, serialNum);
}

bool VmCert::LoadFromSmartcard(const char *provider)
{
    return fwd(*this).status(&ClsCert::LoadFromSmartcard, provider);
}
bool VmCert::UseCertVault(VmXmlCertVault &vault) { return fwd(*this).status(&useCertVault, vault); }

bool VmCert::LoadTaskResult(VmTask &task)
{
    if (!isValidHandle())
        return false;
    velmora::ClsTask *t = task.getTask();
    if (!t || !t->isValidTask())
        return false;
    ClsBase *r = t->refResultObject(ClsBase::kClsCert);
    if (!r)
        return false;
    if (r == getImpl()) {
        r->deleteSelf(); // already held: the extra reference goes back
        return true;
    }
    adoptImpl(static_cast<ClsCert *>(r), r);
    return true;
}

// ---- checks and lookups ----

int VmCert::CheckRevoked() { return fwd(*this).read(-1, &ClsCert::CheckRevoked); }
int VmCert::CheckSmartCardPin() { return fwd(*this).read(-1, &ClsCert::CheckSmartCardPin); }
bool VmCert::VerifySignature() { return fwd(*this).read(false, &ClsCert::VerifySignature); }

bool VmCert::HashOf(const char *part, const char *hashAlg, const char *encoding, VmString &outStr)
{
    return fwd(*this).status(&ClsCert::HashOf, part, hashAlg, encoding, outStr);
}
const char *VmCert::hashOf(const char *part, const char *hashAlg, const char *encoding)
{
    return velmora::ringMethod(*this, nextResultString(), &VmCert::HashOf, part, hashAlg, encoding);
}

bool VmCert::GetSpkiFingerprint(const char *hashAlg, const char *encoding, VmString &outStr)
{
    return fwd(*this).status(&ClsCert::GetSpkiFingerprint, hashAlg, encoding, outStr);
}
const char *VmCert::getSpkiFingerprint(const char *hashAlg, const char *encoding)
{
    return velmora::ringMethod(*this, nextResultString(), &VmCert::GetSpkiFingerprint, hashAlg, encoding);
}
const char *VmCert::spkiFingerprint(const char *hashAlg, const char *encoding)
{
    return getSpkiFingerprint(hashAlg, encoding);
}

bool VmCert::GetExtensionAsXml(const char *oid, VmString &outStr)
{
    return fwd(*this).status(&ClsCert::GetExtensionAsXml, oid, outStr);
}
const char *VmCert::getExtensionAsXml(const char *oid)
{
    return velmora::ringMethod(*this, nextResultString(), &VmCert::GetExtensionAsXml, oid);
}
const char *VmCert::extensionAsXml(const char *oid) { return getExtensionAsXml(oid); }

VmCert *VmCert::FindIssuer() { return fwd(*this).handle<VmCert>(&ClsCert::FindIssuer); }
VmCertChain *VmCert::GetCertChain() { return fwd(*this).handle<VmCertChain>(&ClsCert::GetCertChain); }
VmDateTime *VmCert::GetValidFromDt() { return fwd(*this).handle<VmDateTime>(&ClsCert::GetValidFromDt); }
VmDateTime *VmCert::GetValidToDt() { return fwd(*this).handle<VmDateTime>(&ClsCert::GetValidToDt); }

// ---- export ----

bool VmCert::ExportCertDer(VmByteData &out) { return fwd(*this).status(&ClsCert::ExportCertDer, out); }
bool VmCert::ExportCertDerBd(VmBinData &out) { return fwd(*this).status(&exportDerBd, out); }
bool VmCert::ExportCertDerFile(const char *path) { return fwd(*this).status(&ClsCert::ExportCertDerFile, path); }
bool VmCert::ExportCertPemFile(const char *path) { return fwd(*this).status(&ClsCert::ExportCertPemFile, path); }
bool VmCert::SaveToFile(const char *path) { return fwd(*this).status(&ClsCert::SaveToFile, path); }

// The upper-case text methods and their ring forms.
#define VMCERT_TEXT_METHOD(Name, lower)                                                                                \
    bool VmCert::Name(VmString &out) { return fwd(*this).status(&ClsCert::Name, out); }                               \
    const char *VmCert::lower() { return velmora::ringMethod(*this, nextResultString(), &VmCert::Name); }
VMCERT_TEXT_METHOD(ExportCertPem, exportCertPem)
VMCERT_TEXT_METHOD(ExportCertXml, exportCertXml)
VMCERT_TEXT_METHOD(GetEncoded, getEncoded)
VMCERT_TEXT_METHOD(X509PKIPathv1, x509PKIPathv1)
VMCERT_TEXT_METHOD(GetPrivateKeyPem, getPrivateKeyPem)
#undef VMCERT_TEXT_METHOD
const char *VmCert::encoded() { return getEncoded(); }
const char *VmCert::privateKeyPem() { return getPrivateKeyPem(); }

bool VmCert::PemFileToDerFile(const char *pemPath, const char *derPath)
{
    return fwd(*this).status(&ClsCert::PemFileToDerFile, pemPath, derPath);
}
bool VmCert::ExportToPfxFile(const char *path, const char *password, bool includeCertChain)
{
    return fwd(*this).status(&ClsCert::ExportToPfxFile, path, velmora::secret(password), includeCertChain);
}
bool VmCert::ExportToPfxData(const char *password, bool includeCertChain, VmByteData &out)
{
    return fwd(*this).status(&ClsCert::ExportToPfxData, velmora::secret(password), includeCertChain, out);
}
bool VmCert::ExportToPfxBd(const char *password, bool includeCertChain, VmBinData &out)
{
    return fwd(*this).status(&exportPfxBd, velmora::secret(password), includeCertChain, out);
}

// ---- private and public keys ----

bool VmCert::HasPrivateKey() { return fwd(*this).read(false, &ClsCert::HasPrivateKey); }
bool VmCert::get_PrivateKeyExportable() { return fwd(*this).read(false, &ClsCert::get_PrivateKeyExportable); }
bool VmCert::SetPrivateKey(VmPrivateKey &key) { return fwd(*this).status(&setPrivateKey, key); }
bool VmCert::SetPrivateKeyPem(const char *pem)
{
    return fwd(*this).status(&ClsCert::SetPrivateKeyPem, velmora::secret(pem));
}
VmPrivateKey *VmCert::ExportPrivateKey() { return fwd(*this).handle<VmPrivateKey>(&ClsCert::ExportPrivateKey); }
VmPublicKey *VmCert::ExportPublicKey() { return fwd(*this).handle<VmPublicKey>(&ClsCert::ExportPublicKey); }
