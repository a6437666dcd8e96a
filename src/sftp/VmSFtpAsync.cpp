// VmSFtp: the Async twins (generated into VmSFtpAsync.inc by tools/vmsftp/gen_vmsftp.py) and
// LoadTaskCaller. Each twin builds a loaded task around the SFTP object (api/HandleTask.h)
// with its arguments pushed in order: text converted by the Utf8 flag, numbers as they are,
// the bytes of a VmByteData moved into the task (the application's buffer is empty
// afterwards), and the object of a handle argument held by the task until it is deleted (an
// invalid handle leaves an empty place, and the task function then fails without a result).
#include "sftp/VmSFtp.h"

#include "api/ClsBinData.h"
#include "api/ClsDateTime.h"
#include "api/ClsSecureString.h"
#include "api/ClsStringBuilder.h"
#include "api/HandleTask.h"
#include "api/VmBinData.h"
#include "api/VmByteData.h"
#include "api/VmDateTime.h"
#include "api/VmSecureString.h"
#include "api/VmStringBuilder.h"
#include "api/VmTask.h"
#include "foundation/DataBuffer.h"
#include "sftp/ClsSFtp.h"
#include "sftp/SFtpTasks.h"
#include "ssh/ClsSsh.h"
#include "ssh/ClsSshKey.h"
#include "ssh/VmSsh.h"
#include "ssh/VmSshKey.h"

using velmora::ClsTask;

namespace {

// The SFTP object seen as its ClsBase part (not its first base: the pointers differ).
velmora::ClsBase *implOf(VmMultiByteBase &h)
{
    return static_cast<velmora::ClsBase *>(static_cast<velmora::ClsSFtp *>(h.getImpl()));
}

} // namespace

#define VMSFTP_TASK(name, fn, body)                                                                                  \
    velmora::makeHandleTask(implOf(*this), _getEventCallbackObj(), getCallbackKind(), get_Utf8(), name,             \
                            velmora::fn, [&](ClsTask *t) -> bool { return body; })

#include "sftp/VmSFtpAsync.inc"

#undef VMSFTP_TASK

bool VmSFtp::LoadTaskCaller(VmTask &task)
{
    velmora::ClsBase *o = VmTask::refTaskCaller(task, velmora::ClsBase::kClsSFtp);
    if (!o)
        return false;
    adoptImpl(static_cast<velmora::ClsSFtp *>(o), o);
    return true;
}
