// VmSFtp: life cycle, callback object and the synchronous members (properties, methods and
// their lower-case forms, generated into VmSFtpMembers.inc by tools/vmsftp/gen_vmsftp.py).
// Every member forwards to velmora::ClsSFtp through the handle frame (api/HandleCall.h);
// the adapters below convert the Windows time structure of the interface.
#include "sftp/VmSFtp.h"

#include <new>

#include "api/ClsBinData.h"
#include "api/ClsDateTime.h"
#include "api/ClsSecureString.h"
#include "api/ClsStringBuilder.h"
#include "api/HandleCall.h"
#include "api/VmBinData.h"
#include "api/VmByteData.h"
#include "api/VmDateTime.h"
#include "api/VmSFtpProgress.h"
#include "api/VmSecureString.h"
#include "api/VmString.h"
#include "api/VmStringBuilder.h"
#include "api/VmTask.h"
#include "foundation/PevCallbackRouter.h"
#include "json/ClsJsonObject.h"
#include "json/VmJsonObject.h"
#include "sftp/ClsSFtp.h"
#include "sftp/ClsSFtpDir.h"
#include "sftp/VmSFtpDir.h"
#include "ssh/ClsSsh.h"
#include "ssh/ClsSshKey.h"
#include "ssh/VmSsh.h"
#include "ssh/VmSshKey.h"
#include "system/VelmoraSysTime.h"

using velmora::ClsSFtp;
using velmora::ProgressEvent;
using velmora::XString;

namespace {

velmora::HandleCall<VmSFtp, ClsSFtp> fwd(VmSFtp &h, const char *method = __builtin_FUNCTION())
{
    return velmora::forwardAs<ClsSFtp>(h, method);
}

// A time query into a SYSTEMTIME in local time: the structure is written whatever the
// outcome (its value means something only when the query succeeded). A time the object
// hands back in UTC (UtcMode) is converted here.
template <auto M>
bool sysTimeOut(ClsSFtp &f, XString &pathOrHandle, bool followLinks, bool isHandle, velmora::SYSTEMTIME &out,
                ProgressEvent *ev)
{
    velmora::VelmoraSysTime t;
    bool ok = (f.*M)(pathOrHandle, followLinks, isHandle, t, ev);
    t.toLocalSysTime();
    t.toSYSTEMTIME(out);
    return ok;
}

// The application's SYSTEMTIME values are local time.
template <auto M>
bool sysTimeIn(ClsSFtp &f, XString &pathOrHandle, bool isHandle, velmora::SYSTEMTIME &in, ProgressEvent *ev)
{
    velmora::VelmoraSysTime t;
    t.fromSYSTEMTIME(in, true);
    return (f.*M)(pathOrHandle, isHandle, t, ev);
}

} // namespace

VmSFtp::VmSFtp()
{
    if (ClsSFtp *f = ClsSFtp::createNewCls())
        adoptImpl(f, f);
}

VmSFtp::VmSFtp(const VmSFtp &) : VmClassWithCallbacks() {}

// The base releases the handle's reference; a running task holds its own until it ends.
VmSFtp::~VmSFtp() {}

VmSFtp *VmSFtp::createNew() { return new (std::nothrow) VmSFtp(); }

void VmSFtp::inject(void *impl)
{
    if (!impl || impl == getImpl() || !isValidHandle())
        return;
    ClsSFtp *f = static_cast<ClsSFtp *>(impl);
    adoptImpl(f, f);
}

void VmSFtp::dispose() { fwd(*this).apply(&ClsSFtp::dotNetDispose); }

VmSFtpProgress *VmSFtp::get_EventCallbackObject() const
{
    return static_cast<VmSFtpProgress *>(VmClassWithCallbacks::get_EventCallbackObject());
}

void VmSFtp::put_EventCallbackObject(VmSFtpProgress *progress) { setEventCallback(progress, kCallbackSFtp); }

VmJsonObject *VmSFtp::LastJsonData() { return fwd(*this).handle<VmJsonObject>(&ClsSFtp::LastJsonData); }

#include "sftp/VmSFtpMembers.inc"
