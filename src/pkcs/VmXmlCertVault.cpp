/*
 * Passes calls on the public handle to the ClsXmlCertVault object that holds the certificates,
 * keys and passwords. The constructor or inject attaches the object, and fwd leads to it from then
 * on. Certificate and chain handles go through small adapter functions, while text, bytes and
 * passwords go straight to the object's methods. The master password has to be in place before
 * keys or PFX sources are added, because entries keep the encryption they were stored with.
 */
#include "pkcs/VmXmlCertVault.h"

#include <new>

#include "api/HandleCall.h"
#include "api/VmByteData.h"
#include "api/VmString.h"
#include "pkcs/ClsCert.h"
#include "pkcs/ClsXmlCertVault.h"
#include "pkcs/VmCert.h"
#include "pki/ClsCertChain.h"
#include "pki/VmCertChain.h"

using velmora::ClsXmlCertVault;

namespace {

// The forwarder of one call on h (see HandleCall.h).
velmora::HandleCall<VmXmlCertVault, ClsXmlCertVault> fwd(VmXmlCertVault &h, const char *method = __builtin_FUNCTION())
{
    return velmora::forwardAs<ClsXmlCertVault>(h, method);
}

bool addCert(ClsXmlCertVault &v, velmora::ClsCert &c) { return v.AddCert(c); }
bool addChain(ClsXmlCertVault &v, velmora::ClsCertChain &c) { return v.AddCertChain(c); }

} // namespace

VmXmlCertVault::VmXmlCertVault()
{
    // When no object can be created the handle still exists, only empty, so a non-null result of
    // createNew does not prove that there is a vault behind it.
    if (ClsXmlCertVault *v = ClsXmlCertVault::createNewCls())
        adoptImpl(v, v);
}

// The base is default-constructed, not copied, so two handles never share one reference and
// release it twice.
VmXmlCertVault::VmXmlCertVault(const VmXmlCertVault &) : VmMultiByteBase() {}
VmXmlCertVault::~VmXmlCertVault() {}

VmXmlCertVault *VmXmlCertVault::createNew() { return new (std::nothrow) VmXmlCertVault(); }

void VmXmlCertVault::inject(void *impl)
{
    if (!impl || impl == getImpl() || !isValidHandle())
        return;
    ClsXmlCertVault *v = static_cast<ClsXmlCertVault *>(impl);
    adoptImpl(v, v);
}

void VmXmlCertVault::dispose() { fwd(*this).apply(&ClsXmlCertVault::dotNetDispose); }

void VmXmlCertVault::get_MasterPassword(VmString &out) { fwd(*this).apply(&ClsXmlCertVault::get_MasterPassword, out); }
const char *VmXmlCertVault::masterPassword()
{
    // The text lands in a result string supplied by the handle, so the caller must not free the
    // pointer and should copy what it wants to keep.
    return velmora::ringProperty(*this, nextResultString(), &VmXmlCertVault::get_MasterPassword);
}
void VmXmlCertVault::put_MasterPassword(const char *password)
{
    // Every password argument in these methods is wrapped in velmora::secret, unlike paths and
    // encoding names; a new method that takes a password should do the same.
    fwd(*this).apply(&ClsXmlCertVault::put_MasterPassword, velmora::secret(password));
}

bool VmXmlCertVault::AddCert(VmCert &cert) { return fwd(*this).status(&addCert, cert); }
bool VmXmlCertVault::AddCertBinary(VmByteData &certBytes)
{
    return fwd(*this).status(&ClsXmlCertVault::AddCertBinary, certBytes);
}
bool VmXmlCertVault::AddCertString(const char *certData)
{
    return fwd(*this).status(&ClsXmlCertVault::AddCertString, certData);
}
bool VmXmlCertVault::AddCertEncoded(const char *encodedBytes, const char *encoding)
{
    return fwd(*this).status(&ClsXmlCertVault::AddCertEncoded, encodedBytes, encoding);
}
bool VmXmlCertVault::AddCertFile(const char *path) { return fwd(*this).status(&ClsXmlCertVault::AddCertFile, path); }
bool VmXmlCertVault::AddCertChain(VmCertChain &certChain) { return fwd(*this).status(&addChain, certChain); }
bool VmXmlCertVault::AddPfxBinary(VmByteData &pfxBytes, const char *password)
{
    return fwd(*this).status(&ClsXmlCertVault::AddPfxBinary, pfxBytes, velmora::secret(password));
}
bool VmXmlCertVault::AddPfxEncoded(const char *encodedBytes, const char *encoding, const char *password)
{
    // All three parameters are plain char pointers, so swapping two of them still compiles; the
    // order must stay data, encoding, password.
    return fwd(*this).status(&ClsXmlCertVault::AddPfxEncoded, encodedBytes, encoding, velmora::secret(password));
}
bool VmXmlCertVault::AddPfxFile(const char *path, const char *password)
{
    return fwd(*this).status(&ClsXmlCertVault::AddPfxFile, path, velmora::secret(password));
}
bool VmXmlCertVault::AddPemFile(const char *path, const char *password)
{
    return fwd(*this).status(&ClsXmlCertVault::AddPemFile, path, velmora::secret(password));
}
bool VmXmlCertVault::SaveXml(const char *path) { return fwd(*this).status(&ClsXmlCertVault::SaveXml, path); }
// Takes the XML itself, whereas LoadXmlFile takes a path; the compiler cannot tell the two apart.
bool VmXmlCertVault::LoadXml(const char *xml) { return fwd(*this).status(&ClsXmlCertVault::LoadXml, xml); }
bool VmXmlCertVault::LoadXmlFile(const char *path)
{
    return fwd(*this).status(&ClsXmlCertVault::LoadXmlFile, path);
}
bool VmXmlCertVault::GetXml(VmString &outXml) { return fwd(*this).status(&ClsXmlCertVault::GetXml, outXml); }
const char *VmXmlCertVault::getXml() { return velmora::ringMethod(*this, nextResultString(), &VmXmlCertVault::GetXml); }
