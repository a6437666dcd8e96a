/*
 * Passes calls on the public handle to the ClsTrustedRoots object behind it and turns the outcome
 * into a plain value, a status or a new handle. The constructor or inject attaches that object,
 * and later calls reach it through fwd. Roots gathered with AddCert or LoadCaCertsPem count
 * process-wide only once Activate has run.
 */
#include "pkcs/VmTrustedRoots.h"

#include <new>

#include "api/HandleCall.h"
#include "pkcs/ClsCert.h"
#include "pkcs/ClsTrustedRoots.h"
#include "pkcs/VmCert.h"

using velmora::ClsTrustedRoots;

namespace {

// The forwarder of one call on h (see HandleCall.h).
velmora::HandleCall<VmTrustedRoots, ClsTrustedRoots> fwd(VmTrustedRoots &h, const char *method = __builtin_FUNCTION())
{
    // The default argument is evaluated where fwd is called, so method names the calling member,
    // such as "AddCert"; a call through a shared helper would name the helper.
    return velmora::forwardAs<ClsTrustedRoots>(h, method);
}

bool addCert(ClsTrustedRoots &r, velmora::ClsCert &c) { return r.AddCert(c); }
// Fixes the second argument to null, as the public method takes only a path.
bool loadPem(ClsTrustedRoots &r, velmora::XString &path) { return r.LoadCaCertsPem(path, nullptr); }

} // namespace

VmTrustedRoots::VmTrustedRoots()
{
    if (ClsTrustedRoots *r = ClsTrustedRoots::createNewCls())
        adoptImpl(r, r);
}

VmTrustedRoots::VmTrustedRoots(const VmTrustedRoots &) : VmMultiByteBase() {}
VmTrustedRoots::~VmTrustedRoots() {}

VmTrustedRoots *VmTrustedRoots::createNew() { return new (std::nothrow) VmTrustedRoots(); }

void VmTrustedRoots::inject(void *impl)
{
    // On this return the handle has not taken over the reference passed in.
    if (!impl || impl == getImpl() || !isValidHandle())
        return;
    // The cast is unchecked, so impl must have been a ClsTrustedRoots pointer when it became void.
    ClsTrustedRoots *r = static_cast<ClsTrustedRoots *>(impl);
    adoptImpl(r, r);
}

void VmTrustedRoots::dispose() { fwd(*this).apply(&ClsTrustedRoots::dotNetDispose); }

bool VmTrustedRoots::get_TrustSystemCaRoots() { return fwd(*this).read(false, &ClsTrustedRoots::get_TrustSystemCaRoots); }
void VmTrustedRoots::put_TrustSystemCaRoots(bool b) { fwd(*this).apply(&ClsTrustedRoots::put_TrustSystemCaRoots, b); }
bool VmTrustedRoots::get_RejectSelfSignedCerts()
{
    return fwd(*this).read(false, &ClsTrustedRoots::get_RejectSelfSignedCerts);
}
void VmTrustedRoots::put_RejectSelfSignedCerts(bool b)
{
    fwd(*this).apply(&ClsTrustedRoots::put_RejectSelfSignedCerts, b);
}
int VmTrustedRoots::get_NumCerts() { return fwd(*this).read(0, &ClsTrustedRoots::get_NumCerts); }

bool VmTrustedRoots::AddCert(VmCert &cert) { return fwd(*this).status(&addCert, cert); }
bool VmTrustedRoots::LoadCaCertsPem(const char *path) { return fwd(*this).status(&loadPem, path); }
VmCert *VmTrustedRoots::GetCert(int index) { return fwd(*this).handle<VmCert>(&ClsTrustedRoots::GetCert, index); }
bool VmTrustedRoots::Activate() { return fwd(*this).status(&ClsTrustedRoots::Activate); }
bool VmTrustedRoots::Deactivate() { return fwd(*this).status(&ClsTrustedRoots::Deactivate); }
