// VmFtp2: life cycle, callback object and the synchronous members (properties, methods and
// their lower-case forms, generated into VmFtp2Members.inc by tools/vmftp2/gen_vmftp2.py).
// Every member forwards to velmora::ClsFtp2 through the handle frame (api/HandleCall.h);
// the adapters below convert the Windows time structures of the interface.
#include "ftp/VmFtp2.h"

#include <new>

#include "api/ClsBinData.h"
#include "api/ClsDateTime.h"
#include "api/ClsSecureString.h"
#include "api/ClsStream.h"
#include "api/ClsStringBuilder.h"
#include "api/HandleCall.h"
#include "api/VmBinData.h"
#include "api/VmByteData.h"
#include "api/VmDateTime.h"
#include "api/VmFtp2Progress.h"
#include "api/VmSecureString.h"
#include "api/VmStream.h"
#include "api/VmString.h"
#include "api/VmStringBuilder.h"
#include "api/VmTask.h"
#include "foundation/PevCallbackRouter.h"
#include "ftp/ClsFtp2.h"
#include "pkcs/ClsCert.h"
#include "pkcs/VmCert.h"
#include "system/VelmoraFileTime.h"
#include "system/VelmoraSysTime.h"

using velmora::ClsFtp2;
using velmora::ProgressEvent;
using velmora::XString;

namespace {

velmora::HandleCall<VmFtp2, ClsFtp2> fwd(VmFtp2 &h, const char *method = __builtin_FUNCTION())
{
    return velmora::forwardAs<ClsFtp2>(h, method);
}

// A time query into a SYSTEMTIME in local time: the structure is written whatever the
// outcome (its value means something only when the query succeeded).
template <auto M, class Key>
bool sysTimeOut(ClsFtp2 &f, Key key, velmora::SYSTEMTIME &out, ProgressEvent *ev)
{
    velmora::VelmoraSysTime t;
    bool ok = (f.*M)(key, t, ev);
    t.toLocalSysTime();
    t.toSYSTEMTIME(out);
    return ok;
}

// A time query into a FILETIME (UTC); written whatever the outcome, from 1970 when it failed.
template <auto M>
bool fileTimeOut(ClsFtp2 &f, int index, velmora::FILETIME &out, ProgressEvent *ev)
{
    velmora::VelmoraFileTime t;
    bool ok = (f.*M)(index, t, ev);
    t.toFILETIME(out);
    return ok;
}

// The application's SYSTEMTIME values are local time.
void setOldestDate(ClsFtp2 &f, velmora::SYSTEMTIME &st)
{
    velmora::VelmoraSysTime t;
    t.fromSYSTEMTIME(st, true);
    velmora::CritSecExitor cs(&f);
    f.SetOldestDate(t);
}

bool setRemoteFileDateTime(ClsFtp2 &f, velmora::SYSTEMTIME &st, XString &remotePath, ProgressEvent *ev)
{
    velmora::VelmoraSysTime t;
    t.fromSYSTEMTIME(st, true);
    return f.SetRemoteFileDateTime(t, remotePath, ev);
}

} // namespace

VmFtp2::VmFtp2()
{
    if (ClsFtp2 *f = ClsFtp2::createNewCls())
        adoptImpl(f, f);
}

// A running background transfer of the object is asked to stop; the base releases the
// handle's reference (the transfer's thread holds its own until it ends).
VmFtp2::~VmFtp2()
{
    ClsFtp2 *f = static_cast<ClsFtp2 *>(getImpl());
    if (f && f->checkObjectValidity())
        f->abortBackgroundTransfer();
}

VmFtp2 *VmFtp2::createNew() { return new (std::nothrow) VmFtp2(); }

void VmFtp2::inject(void *impl)
{
    if (!impl || impl == getImpl() || !isValidHandle())
        return;
    ClsFtp2 *f = static_cast<ClsFtp2 *>(impl);
    adoptImpl(f, f);
}

VmFtp2Progress *VmFtp2::get_EventCallbackObject() const
{
    return static_cast<VmFtp2Progress *>(VmClassWithCallbacks::get_EventCallbackObject());
}

void VmFtp2::put_EventCallbackObject(VmFtp2Progress *progress) { setEventCallback(progress, kCallbackFtp2); }

void VmFtp2::SleepMs(int ms) { fwd(*this).action(&ClsFtp2::SleepMs, ms); }

#include "ftp/VmFtp2Members.inc"
