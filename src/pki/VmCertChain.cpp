#include "pki/VmCertChain.h"

#include <new>

#include "api/HandleCall.h"
#include "json/ClsJsonObject.h"
#include "json/VmJsonObject.h"
#include "pki/ClsCertChain.h"

using velmora::ClsCertChain;

namespace {

// The forwarder of one call on h (see HandleCall.h).
velmora::HandleCall<VmCertChain, ClsCertChain> fwd(VmCertChain &h, const char *method = __builtin_FUNCTION())
{
    return velmora::forwardAs<ClsCertChain>(h, method);
}

} // namespace

VmCertChain::VmCertChain()
{
    if (ClsCertChain *c = ClsCertChain::createNewCls())
        adoptImpl(c, c);
}

VmCertChain::VmCertChain(const VmCertChain &) : VmMultiByteBase() {}
VmCertChain::~VmCertChain() {}

VmCertChain *VmCertChain::createNew() { return new (std::nothrow) VmCertChain(); }

void VmCertChain::inject(void *impl)
{
    if (!impl || !isValidHandle())
        return;
    ClsCertChain *c = static_cast<ClsCertChain *>(impl);
    adoptImpl(c, c);
}

void VmCertChain::dispose() { fwd(*this).apply(&ClsCertChain::dotNetDispose); }

int VmCertChain::get_NumCerts() { return fwd(*this).read(0, &ClsCertChain::get_NumCerts); }
int VmCertChain::get_NumExpiredCerts() { return fwd(*this).read(0, &ClsCertChain::get_NumExpiredCerts); }
bool VmCertChain::get_ReachesRoot() { return fwd(*this).read(false, &ClsCertChain::get_ReachesRoot); }
// GetCert and IsRootTrusted, which hand out and take the certificate and trusted-roots handles,
// are defined beside those handles (pkcs/CertChainObjects.cpp).
bool VmCertChain::VerifyCertSignatures() { return fwd(*this).status(&ClsCertChain::VerifyCertSignatures); }

// The JSON object's implementation is pinned for the length of the call.
bool VmCertChain::LoadX5C(VmJsonObject &jsonObject) { return fwd(*this).status(&ClsCertChain::LoadX5C, jsonObject); }
