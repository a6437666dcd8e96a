// The outcome of a task function of a public handle's Async twin: the result stored in the
// task by the method's kind, and the caller's LastMethodSuccess set to the call's success
// (which the task reads as its TaskSuccess for results other than bool). Each answers true:
// the task function ran its method.
#pragma once

#include "api/ClsBase.h"
#include "api/ClsTask.h"
#include "foundation/DataBuffer.h"
#include "foundation/XString.h"

namespace velmora {
namespace taskoutcome {

// A bool method: its result is the task's status.
inline bool boolOutcome(ClsBase *c, ClsTask *task, bool ok)
{
    c->put_LastMethodSuccess(ok);
    task->setBoolStatusResult(ok);
    return true;
}

// A yes/no answer: the value, without a status.
inline bool boolValueOutcome(ClsBase *c, ClsTask *task, bool value)
{
    c->put_LastMethodSuccess(true);
    task->setBoolResult(value);
    return true;
}

// An int (a negative one is a failure).
inline bool intOutcome(ClsBase *c, ClsTask *task, int n)
{
    c->put_LastMethodSuccess(n >= 0);
    task->setIntResult(n);
    return true;
}

inline bool intStatusOutcome(ClsBase *c, ClsTask *task, int n)
{
    c->put_LastMethodSuccess(n >= 0);
    task->setIntStatusResult(n);
    return true;
}

// A text output: kept only when the call succeeded.
inline bool textOutcome(ClsBase *c, ClsTask *task, bool ok, XString &text)
{
    c->put_LastMethodSuccess(ok);
    task->setStringResult(ok, text);
    return true;
}

// A byte output: moved into the task whatever the outcome.
inline bool bytesOutcome(ClsBase *c, ClsTask *task, bool ok, DataBuffer &bytes)
{
    c->put_LastMethodSuccess(ok);
    task->setBinaryResult(ok, bytes);
    return true;
}

// A new object (one reference, taken over by the task), or null.
inline bool objectOutcome(ClsBase *c, ClsTask *task, ClsBase *obj)
{
    c->put_LastMethodSuccess(obj != nullptr);
    task->setObjectResult(obj);
    return true;
}

} // namespace taskoutcome
} // namespace velmora
