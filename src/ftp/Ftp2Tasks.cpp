// The task functions of VmFtp2's Async twins: the outcome helpers below and the bodies
// generated into Ftp2Tasks.inc by tools/vmftp2/gen_vmftp2.py. The FTP object's
// LastMethodSuccess is set to the stored status, which the task reads as its success.
#include "ftp/Ftp2Tasks.h"

#include "api/ClsBinData.h"
#include "api/ClsDateTime.h"
#include "api/ClsStream.h"
#include "api/ClsStringBuilder.h"
#include "foundation/DataBuffer.h"
#include "foundation/XString.h"
#include "ftp/ClsFtp2.h"

namespace velmora {

namespace {

ClsFtp2 *ftpOf(ClsBase *caller, ClsTask *task)
{
    if (!caller || !task || !caller->checkObjectValidity() || !task->isValidTask() ||
        caller->get_ClsObjType() != ClsBase::kClsFtp2)
        return nullptr;
    return static_cast<ClsFtp2 *>(caller);
}

bool boolOutcome(ClsFtp2 *f, ClsTask *task, bool ok)
{
    f->put_LastMethodSuccess(ok);
    task->setBoolStatusResult(ok);
    return true;
}

// A yes/no answer (GetIsDirectory): the value, without a status.
bool boolValueOutcome(ClsFtp2 *f, ClsTask *task, bool value)
{
    f->put_LastMethodSuccess(true);
    task->setBoolResult(value);
    return true;
}

bool intOutcome(ClsFtp2 *f, ClsTask *task, int n)
{
    f->put_LastMethodSuccess(n >= 0);
    task->setIntResult(n);
    return true;
}

bool intStatusOutcome(ClsFtp2 *f, ClsTask *task, int n)
{
    f->put_LastMethodSuccess(n >= 0);
    task->setIntStatusResult(n);
    return true;
}

bool textOutcome(ClsFtp2 *f, ClsTask *task, bool ok, XString &text)
{
    f->put_LastMethodSuccess(ok);
    task->setStringResult(ok, text);
    return true;
}

bool bytesOutcome(ClsFtp2 *f, ClsTask *task, bool ok, DataBuffer &bytes)
{
    f->put_LastMethodSuccess(ok);
    task->setBinaryResult(ok, bytes);
    return true;
}

// A new date object (one reference, taken over by the task), or null.
bool objectOutcome(ClsFtp2 *f, ClsTask *task, ClsDateTime *dt)
{
    f->put_LastMethodSuccess(dt != nullptr);
    task->setObjectResult(dt);
    return true;
}

} // namespace

#include "ftp/Ftp2Tasks.inc"

} // namespace velmora
