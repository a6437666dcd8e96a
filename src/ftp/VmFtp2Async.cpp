// VmFtp2: the Async twins (generated into VmFtp2Async.inc by tools/vmftp2/gen_vmftp2.py) and
// LoadTaskCaller. Each twin builds a loaded task around the FTP object (api/HandleTask.h)
// with its arguments pushed in order: text converted by the Utf8 flag, numbers as they are,
// the bytes of a VmByteData moved into the task (the application's buffer is empty
// afterwards), and the object of a handle argument held by the task until it is deleted (an
// invalid handle leaves an empty place, and the task function then fails without a result).
#include "ftp/VmFtp2.h"

#include "api/ClsBinData.h"
#include "api/ClsDateTime.h"
#include "api/ClsStream.h"
#include "api/ClsStringBuilder.h"
#include "api/HandleTask.h"
#include "api/VmBinData.h"
#include "api/VmByteData.h"
#include "api/VmDateTime.h"
#include "api/VmStream.h"
#include "api/VmStringBuilder.h"
#include "api/VmTask.h"
#include "foundation/DataBuffer.h"
#include "ftp/ClsFtp2.h"
#include "ftp/Ftp2Tasks.h"

using velmora::ClsTask;

namespace {

// The FTP object seen as its ClsBase part (not its first base: the pointers differ).
velmora::ClsBase *implOf(VmMultiByteBase &h)
{
    return static_cast<velmora::ClsBase *>(static_cast<velmora::ClsFtp2 *>(h.getImpl()));
}

} // namespace

#define VMFTP2_TASK(name, fn, body)                                                                                  \
    velmora::makeHandleTask(implOf(*this), _getEventCallbackObj(), getCallbackKind(), get_Utf8(), name,             \
                            velmora::fn, [&](ClsTask *t) -> bool { return body; })

#include "ftp/VmFtp2Async.inc"

#undef VMFTP2_TASK

bool VmFtp2::LoadTaskCaller(VmTask &task)
{
    velmora::ClsBase *o = VmTask::refTaskCaller(task, velmora::ClsBase::kClsFtp2);
    if (!o)
        return false;
    adoptImpl(static_cast<velmora::ClsFtp2 *>(o), o);
    return true;
}
