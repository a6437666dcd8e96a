// The task functions of VmFtp2's Async twins: the bodies generated into Ftp2Tasks.inc by
// tools/vmftp2/gen_vmftp2.py, with the outcomes of api/TaskOutcome.h. The FTP object's
// LastMethodSuccess is set to the stored status, which the task reads as its success.
#include "ftp/Ftp2Tasks.h"

#include "api/ClsBinData.h"
#include "api/ClsDateTime.h"
#include "api/ClsStream.h"
#include "api/ClsStringBuilder.h"
#include "api/TaskOutcome.h"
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

} // namespace

using namespace taskoutcome;

#include "ftp/Ftp2Tasks.inc"

} // namespace velmora
