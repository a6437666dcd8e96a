// The task functions of VmSFtp's Async twins: the bodies generated into SFtpTasks.inc by
// tools/vmsftp/gen_vmsftp.py, with the outcomes of api/TaskOutcome.h. The SFTP object's
// LastMethodSuccess is set to the stored status, which the task reads as its success.
#include "sftp/SFtpTasks.h"

#include "api/ClsBinData.h"
#include "api/ClsDateTime.h"
#include "api/ClsSecureString.h"
#include "api/ClsStringBuilder.h"
#include "api/TaskOutcome.h"
#include "foundation/DataBuffer.h"
#include "foundation/XString.h"
#include "sftp/ClsSFtp.h"
#include "sftp/ClsSFtpDir.h"
#include "ssh/ClsSsh.h"
#include "ssh/ClsSshKey.h"

namespace velmora {

namespace {

ClsSFtp *sftpOf(ClsBase *caller, ClsTask *task)
{
    if (!caller || !task || !caller->checkObjectValidity() || !task->isValidTask() ||
        caller->get_ClsObjType() != ClsBase::kClsSFtp)
        return nullptr;
    return static_cast<ClsSFtp *>(caller);
}

} // namespace

using namespace taskoutcome;

#include "sftp/SFtpTasks.inc"

} // namespace velmora
