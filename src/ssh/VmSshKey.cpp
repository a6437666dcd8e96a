#include "ssh/VmSshKey.h"

#include <new>

#include "api/HandleCall.h"
#include "api/VmString.h"
#include "ssh/ClsSshKey.h"

using velmora::ClsBase;
using velmora::ClsSshKey;
using velmora::XString;

namespace {

velmora::HandleCall<VmSshKey, ClsSshKey> fwd(VmSshKey &h, const char *method = __builtin_FUNCTION())
{
    return velmora::forwardAs<ClsSshKey>(h, method);
}

void getUncommon(ClsSshKey &k, XString &out) { k.get_UncommonOptions(out); }
void putUncommon(ClsSshKey &k, XString &in) { k.put_UncommonOptions(in); }

} // namespace

VmSshKey::VmSshKey()
{
    if (ClsSshKey *k = ClsSshKey::createNewCls())
        adoptImpl(k, k);
}

VmSshKey::VmSshKey(const VmSshKey &) : VmMultiByteBase() {}
VmSshKey::~VmSshKey() {}

VmSshKey *VmSshKey::createNew() { return new (std::nothrow) VmSshKey(); }

void VmSshKey::inject(void *impl)
{
    if (!impl || !isValidHandle())
        return;
    ClsSshKey *k = static_cast<ClsSshKey *>(impl);
    adoptImpl(static_cast<void *>(k), static_cast<ClsBase *>(k));
}

// ---------------------------------------------------------------- properties

void VmSshKey::get_Comment(VmString &out) { fwd(*this).apply(&ClsSshKey::get_Comment, out); }
const char *VmSshKey::comment() { return velmora::ringProperty(*this, nextResultString(), &VmSshKey::get_Comment); }
void VmSshKey::put_Comment(const char *text) { fwd(*this).apply(&ClsSshKey::put_Comment, text); }
void VmSshKey::get_Password(VmString &out) { fwd(*this).apply(&ClsSshKey::get_Password, out); }
const char *VmSshKey::password() { return velmora::ringProperty(*this, nextResultString(), &VmSshKey::get_Password); }
void VmSshKey::put_Password(const char *text) { fwd(*this).apply(&ClsSshKey::put_Password, velmora::secret(text)); }
void VmSshKey::get_KeyType(VmString &out) { fwd(*this).apply(&ClsSshKey::get_KeyType, out); }
const char *VmSshKey::keyType() { return velmora::ringProperty(*this, nextResultString(), &VmSshKey::get_KeyType); }
bool VmSshKey::get_IsPrivateKey() { return fwd(*this).read(false, &ClsSshKey::get_IsPrivateKey); }
bool VmSshKey::get_IsRsaKey() { return fwd(*this).read(false, &ClsSshKey::get_IsRsaKey); }
bool VmSshKey::get_IsDsaKey() { return fwd(*this).read(false, &ClsSshKey::get_IsDsaKey); }
void VmSshKey::get_UncommonOptions(VmString &out) { fwd(*this).apply(&getUncommon, out); }
const char *VmSshKey::uncommonOptions()
{
    return velmora::ringProperty(*this, nextResultString(), &VmSshKey::get_UncommonOptions);
}
void VmSshKey::put_UncommonOptions(const char *options) { fwd(*this).apply(&putUncommon, options); }

// ---------------------------------------------------------------- generating

bool VmSshKey::GenerateRsaKey(int numBits, int exponent)
{
    return fwd(*this).status(&ClsSshKey::GenerateRsaKey, numBits, exponent);
}
bool VmSshKey::GenerateDsaKey(int numBits) { return fwd(*this).status(&ClsSshKey::GenerateDsaKey, numBits); }
bool VmSshKey::GenerateEcdsaKey(const char *curveName)
{
    return fwd(*this).status(&ClsSshKey::GenerateEcdsaKey, curveName);
}
bool VmSshKey::GenerateEd25519Key() { return fwd(*this).status(&ClsSshKey::GenerateEd25519Key); }
bool VmSshKey::GenFingerprint(VmString &out) { return fwd(*this).status(&ClsSshKey::GenFingerprint, out); }
const char *VmSshKey::genFingerprint()
{
    return velmora::ringMethod(*this, nextResultString(), &VmSshKey::GenFingerprint);
}

// ---------------------------------------------------------------- key texts

bool VmSshKey::ToXml(VmString &out) { return fwd(*this).status(&ClsSshKey::ToXml, out); }
const char *VmSshKey::toXml() { return velmora::ringMethod(*this, nextResultString(), &VmSshKey::ToXml); }
bool VmSshKey::FromXml(const char *text) { return fwd(*this).status(&ClsSshKey::FromXml, velmora::secret(text)); }

bool VmSshKey::ToPuttyPrivateKey(bool encrypt, VmString &out)
{
    return fwd(*this).status(&ClsSshKey::ToPuttyPrivateKey, encrypt, out);
}
const char *VmSshKey::toPuttyPrivateKey(bool encrypt)
{
    return velmora::ringMethod(*this, nextResultString(), &VmSshKey::ToPuttyPrivateKey, encrypt);
}
bool VmSshKey::FromPuttyPrivateKey(const char *text)
{
    return fwd(*this).status(&ClsSshKey::FromPuttyPrivateKey, velmora::secret(text));
}

bool VmSshKey::ToOpenSshPrivateKey(bool encrypt, VmString &out)
{
    return fwd(*this).status(&ClsSshKey::ToOpenSshPrivateKey, encrypt, out);
}
const char *VmSshKey::toOpenSshPrivateKey(bool encrypt)
{
    return velmora::ringMethod(*this, nextResultString(), &VmSshKey::ToOpenSshPrivateKey, encrypt);
}
bool VmSshKey::FromOpenSshPrivateKey(const char *text)
{
    return fwd(*this).status(&ClsSshKey::FromOpenSshPrivateKey, velmora::secret(text));
}

bool VmSshKey::ToOpenSshPublicKey(VmString &out) { return fwd(*this).status(&ClsSshKey::ToOpenSshPublicKey, out); }
const char *VmSshKey::toOpenSshPublicKey()
{
    return velmora::ringMethod(*this, nextResultString(), &VmSshKey::ToOpenSshPublicKey);
}
bool VmSshKey::FromOpenSshPublicKey(const char *text)
{
    return fwd(*this).status(&ClsSshKey::FromOpenSshPublicKey, text);
}

bool VmSshKey::ToRfc4716PublicKey(VmString &out) { return fwd(*this).status(&ClsSshKey::ToRfc4716PublicKey, out); }
const char *VmSshKey::toRfc4716PublicKey()
{
    return velmora::ringMethod(*this, nextResultString(), &VmSshKey::ToRfc4716PublicKey);
}
bool VmSshKey::FromRfc4716PublicKey(const char *text)
{
    return fwd(*this).status(&ClsSshKey::FromRfc4716PublicKey, text);
}

// ---------------------------------------------------------------- files

bool VmSshKey::LoadText(const char *path, VmString &out) { return fwd(*this).status(&ClsSshKey::LoadText, path, out); }
const char *VmSshKey::loadText(const char *path)
{
    return velmora::ringMethod(*this, nextResultString(), &VmSshKey::LoadText, path);
}
bool VmSshKey::SaveText(const char *text, const char *path)
{
    return fwd(*this).status(&ClsSshKey::SaveText, text, path);
}
