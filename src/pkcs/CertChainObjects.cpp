// The certificate chain's calls that hand out certificate objects and take trusted-roots
// objects. The chain (pki/) stands below the certificate and trusted-roots objects (pkcs/), so
// these members are declared with the chain (pki/ClsCertChain.h, pki/VmCertChain.h) and defined
// here beside those objects, bound when the library is linked.
#include "api/HandleCall.h"
#include "foundation/LogBase.h"
#include "pkcs/ClsCert.h"
#include "pkcs/ClsTrustedRoots.h"
#include "pkcs/VmCert.h"
#include "pkcs/VmTrustedRoots.h"
#include "pki/ClsCertChain.h"
#include "pki/VmCertChain.h"

using velmora::ClsCertChain;

namespace velmora {

ClsCert *ClsCertChain::getCert(int index, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "getCertInChain");
    return ClsCert::createFromCert(getCert_doNotDelete(index, log), log);
}

} // namespace velmora

namespace {

// The roots object reaches the chain as the root set it is.
bool isRootTrusted(ClsCertChain &c, velmora::ClsTrustedRoots &roots) { return c.IsRootTrusted(roots); }

} // namespace

VmCert *VmCertChain::GetCert(int index)
{
    return velmora::forwardAs<ClsCertChain>(*this).handle<VmCert>(&ClsCertChain::GetCert, index);
}

bool VmCertChain::IsRootTrusted(VmTrustedRoots &trustedRoots)
{
    return velmora::forwardAs<ClsCertChain>(*this).read(false, &isRootTrusted, trustedRoots);
}
