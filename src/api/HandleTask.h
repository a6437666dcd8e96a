// makeHandleTask: the task of one Async method of a public handle. It builds a loaded task
// around the implementation object (the caller), attaches the handle's event router, lets the
// caller push the arguments in order, binds the task function, and wraps the task in a new
// VmTask with the handle's Utf8 flag; the implementation object's log records the Async call
// as successful. Nothing runs until the task is run.
#pragma once

#include "api/ClsTask.h"
#include "api/VmByteData.h"
#include "foundation/XString.h"
#include "api/VmTask.h"
#include "foundation/PevCallbackRouter.h"

namespace velmora {

// A loaded task around impl (the caller object) with the handle's event router: push fills
// its arguments. Null when impl is not sound, push fails, or memory runs out. On success the
// caller's log records the call name as successful.
template <class Push>
VmTask *makeHandleTask(ClsBase *impl, void *callback, int kind, bool utf8, const char *name, VmTaskFunction fn,
                       Push push)
{
    if (!impl || !impl->checkObjectValidity())
        return nullptr;
    ClsTask *task = ClsTask::createNewCls();
    if (!task)
        return nullptr;
    task->setAppProgressEvent(PevCallbackRouter::createNewObject(static_cast<_vmWeakPtr *>(callback), kind));
    if (!push(task) || !task->setTaskFunction(impl, fn)) {
        task->deleteSelf();
        return nullptr;
    }
    VmTask *t = VmTask::createNew();
    if (!t) {
        task->deleteSelf();
        return nullptr;
    }
    t->put_Utf8(utf8);
    t->inject(task);
    impl->injectStatus(name, true);
    return t;
}

// Pushes the implementation object of a handle argument (impl, as the handle stores it) as an
// object argument that the task holds; false when it is missing or not sound.
template <class Cls>
bool pushHandleObject(ClsTask *task, void *impl)
{
    Cls *o = static_cast<Cls *>(impl);
    return o && o->checkObjectValidity() && task->pushObjectArg(o);
}

// Pushes the object of a handle argument (impl as that handle stores it, a Cls*) when it is
// sound, else an empty place (an int): the task function then finds no object there and
// fails without a call.
template <class Cls = ClsBase>
bool pushObjectOrEmpty(ClsTask *task, void *impl)
{
    Cls *o = static_cast<Cls *>(impl);
    if (o && o->checkObjectValidity())
        return task->pushObjectArg(o);
    return task->pushIntArg(0);
}

// Moves the bytes of the application's VmByteData into the task (a handle without its
// buffer gives an empty argument); the application's buffer is empty afterwards.
inline bool pushHandleBytes(ClsTask *task, VmByteData &bytes)
{
    DataBuffer *db = bytes.getImpl();
    if (db)
        return task->pushBinaryArg(*db);
    DataBuffer empty;
    return task->pushBinaryArg(empty);
}

// Pushes a secret text argument (a password), converted by utf8 into a buffer that is wiped
// when freed.
inline bool pushSecretArg(ClsTask *task, const char *text, bool utf8)
{
    XString *x = XString::createNewObject();
    if (!x)
        return false;
    x->setSecureX(true);
    if (!x->setFromDual(text ? text : "", utf8)) {
        VelmoraObject::deleteObject(x);
        return false;
    }
    return task->pushXStringArg(x);
}

} // namespace velmora
