// The Async twins of VmHttp (generated into VmHttpAsync.inc) and the task functions they bind
// (HttpTasks.cpp): each builds a loaded task around the HTTP object (api/HandleTask.h) with a
// new progress router for the handle's callback object and the arguments pushed in the order
// of the method: text as text, numbers as integers, flags as bools, each handle argument as an
// object argument that the task holds until it is deleted, and a VmByteData's bytes moved into
// the task (the application's VmByteData is left empty). An invalid handle argument gives no
// task (null).
#include "http/VmHttp.h"

#include "api/ClsBinData.h"
#include "api/ClsHashtable.h"
#include "api/ClsSecureString.h"
#include "api/ClsStringArray.h"
#include "api/ClsStringBuilder.h"
#include "api/HandleTask.h"
#include "api/VmBinData.h"
#include "api/VmByteData.h"
#include "api/VmHashtable.h"
#include "api/VmSecureString.h"
#include "api/VmStringArray.h"
#include "api/VmStringBuilder.h"
#include "http/ClsHttp.h"
#include "http/ClsHttpRequest.h"
#include "http/HttpTasks.h"
#include "http/VmHttpRequest.h"
#include "json/ClsJsonObject.h"
#include "json/VmJsonObject.h"
#include "pkcs/ClsCert.h"
#include "pkcs/VmCert.h"

using velmora::ClsTask;

namespace {

bool pushMovedBytes(ClsTask *task, VmByteData &data)
{
    velmora::DataBuffer *d = data.getImpl();
    return d && task->pushBinaryArg(*d);
}

velmora::ClsBase *implOf(VmMultiByteBase &h) { return static_cast<velmora::ClsHttp *>(h.getImpl()); }

} // namespace

#define VMHTTP_TASK(name, fn, body)                                                                                    \
    velmora::makeHandleTask(implOf(*this), _getEventCallbackObj(), getCallbackKind(), get_Utf8(), name, velmora::fn,   \
                            [&](ClsTask *t) -> bool { return body; })

#include "http/VmHttpAsync.inc"
