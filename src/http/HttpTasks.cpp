// The task functions of VmHttp's Async twins (the bodies are generated into HttpTasks.inc).
#include "http/HttpTasks.h"

#include "api/ClsBinData.h"
#include "api/ClsHashtable.h"
#include "api/ClsSecureString.h"
#include "api/ClsStringArray.h"
#include "api/ClsStringBuilder.h"
#include "api/TaskThunk.h"
#include "http/ClsHttp.h"
#include "http/ClsHttpRequest.h"
#include "http/ClsHttpResponse.h"
#include "pkcs/ClsCert.h"
#include "json/ClsJsonObject.h"

namespace velmora {

namespace {

// How a task function stores its method's outcome.
enum Kind {
    kStatus, // bool: the task's status and result
    kText,   // the output text, kept only on success
    kInt,    // int result; LastMethodSuccess: not negative
    kBytes,  // the output bytes, kept either way with the method's success
    kObject  // a new object, held by the task until LoadTaskResult (none for null)
};

ClsHttp *httpOf(ClsBase *caller, ClsTask *task)
{
    if (!caller || !task || !caller->checkObjectValidity() || !task->isValidTask() ||
        caller->get_ClsObjType() != ClsBase::kClsHttp)
        return nullptr;
    return static_cast<ClsHttp *>(caller);
}

// The body of every task function: the HTTP object and the task checked, the arguments taken
// back by index, the method run with the task's progress event, the outcome stored. The
// caller's LastMethodSuccess is written as the handle writes it after a synchronous call, so
// the task's success of a non-bool result follows it.
template <Kind K, class R, class... P>
bool runHttpThunk(ClsBase *caller, ClsTask *task, R (ClsHttp::*member)(P...))
{
    ClsHttp *h = httpOf(caller, task);
    if (!h)
        return false;
    return runTaskMember(
        h, task, member,
        [&](R r, TaskArgs<P...> &args) {
            if constexpr (K == kStatus) {
                h->put_LastMethodSuccess(r);
                task->setBoolStatusResult(r);
            } else if constexpr (K == kInt) {
                h->put_LastMethodSuccess(r >= 0);
                task->setIntResult(r);
            } else if constexpr (K == kObject) {
                h->put_LastMethodSuccess(r != nullptr);
                task->setObjectResult(r);
            } else if constexpr (K == kText) {
                h->put_LastMethodSuccess(r);
                task->setStringResult(r, taskOutput(args));
            } else {
                h->put_LastMethodSuccess(r);
                task->setBinaryResult(r, taskOutput(args));
            }
        },
        (K == kText || K == kBytes) ? sizeof...(P) - 2 : kNoTaskOutput);
}

} // namespace

#include "http/HttpTasks.inc"

} // namespace velmora
