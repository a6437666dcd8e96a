// The task functions of VmSFtp's Async twins: the outcome helpers below and the bodies
// generated into SFtpTasks.inc by tools/vmsftp/gen_vmsftp.py. The SFTP object's
// LastMethodSuccess is set to the stored status, which the task reads as its success.
#include "sftp/SFtpTasks.h"

#include "api/ClsBinData.h"
#include "api/ClsDateTime.h"
#include "api/ClsSecureString.h"
#include "api/ClsStringBuilder.h"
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

bool boolOutcome(ClsSFtp *f, ClsTask *task, bool ok)
{
    f->put_LastMethodSuccess(ok);
    task->setBoolStatusResult(ok);
    return true;
}

bool intOutcome(ClsSFtp *f, ClsTask *task, int n)
{
    f->put_LastMethodSuccess(n >= 0);
    task->setIntResult(n);
    return true;
}

bool textOutcome(ClsSFtp *f, ClsTask *task, bool ok, XString &text)
{
    f->put_LastMethodSuccess(ok);
    task->setStringResult(ok, text);
    return true;
}

bool bytesOutcome(ClsSFtp *f, ClsTask *task, bool ok, DataBuffer &bytes)
{
    f->put_LastMethodSuccess(ok);
    task->setBinaryResult(ok, bytes);
    return true;
}

// A new object (a date or a listing, one reference taken over by the task), or null.
bool objectOutcome(ClsSFtp *f, ClsTask *task, ClsBase *obj)
{
    f->put_LastMethodSuccess(obj != nullptr);
    task->setObjectResult(obj);
    return true;
}

} // namespace

#include "sftp/SFtpTasks.inc"

} // namespace velmora
