// VmStream's Async methods and LoadTaskCaller: each builds a task around the stream (the
// caller object), pushes its arguments in order and binds the stream's task function, and
// returns the task in a new VmTask with this handle's Utf8 flag. A VmBinData or
// VmStringBuilder argument is held by the task (one reference) until the task is deleted.
#include "api/VmStream.h"

#include "api/ClsBinData.h"
#include "api/ClsStream.h"
#include "api/ClsStreamTasks.h"
#include "api/ClsStringBuilder.h"
#include "api/ClsTask.h"
#include "api/HandleTask.h"
#include "api/VmBinData.h"
#include "api/VmByteData.h"
#include "api/VmStringBuilder.h"
#include "api/VmTask.h"
#include "foundation/DataBuffer.h"
#include "foundation/PevCallbackRouter.h"

using velmora::ClsTask;

namespace {

// The task of one Async call: null when the handle has no sound stream, when an object
// argument is missing (objArg given but without a sound object), or when memory runs out.
template <class Push>
VmTask *makeStreamTask(VmStream &h, void *callback, int kind, bool utf8, const char *name, velmora::VmTaskFunction fn,
                       Push push, bool ownBuffer = true)
{
    velmora::ClsStream *s = static_cast<velmora::ClsStream *>(h.getImpl());
    // A read or write task of a stream with no file, endpoint or joined stream reads (writes)
    // the stream's own buffer, given before the task starts (ClsStream::useOwnBuffer).
    if (ownBuffer && s && s->checkObjectValidity())
        s->useOwnBuffer();
    return velmora::makeHandleTask(s, callback, kind, utf8, name, fn, push);
}

} // namespace

#define VMSTREAM_TASK(name, fn, body)                                                                                  \
    makeStreamTask(*this, _getEventCallbackObj(), getCallbackKind(), get_Utf8(), name, velmora::fn,                    \
                   [&](ClsTask *t) -> bool { return body; })

VmTask *VmStream::WriteBytesAsync(VmByteData &data)
{
    velmora::DataBuffer *db = data.getImpl();
    return VMSTREAM_TASK("WriteBytesAsync", fn_stream_writebytes, db && t->pushBinaryArg_copy(*db));
}

VmTask *VmStream::WriteByteAsync(int byteValue)
{
    return VMSTREAM_TASK("WriteByteAsync", fn_stream_writebyte, t->pushIntArg(byteValue));
}

VmTask *VmStream::WriteStringAsync(const char *str)
{
    return VMSTREAM_TASK("WriteStringAsync", fn_stream_writestring, t->pushStringArg(str, get_Utf8()));
}

VmTask *VmStream::WriteBytesENCAsync(const char *str, const char *encoding)
{
    return VMSTREAM_TASK("WriteBytesENCAsync", fn_stream_writebytesenc,
                         t->pushStringArg(str, get_Utf8()) && t->pushStringArg(encoding, get_Utf8()));
}

VmTask *VmStream::WriteBdAsync(VmBinData &bd)
{
    return VMSTREAM_TASK("WriteBdAsync", fn_stream_writebd, velmora::pushHandleObject<velmora::ClsBinData>(t, bd.getImpl()));
}

VmTask *VmStream::WriteSbAsync(VmStringBuilder &sb)
{
    return VMSTREAM_TASK("WriteSbAsync", fn_stream_writesb,
                         velmora::pushHandleObject<velmora::ClsStringBuilder>(t, sb.getImpl()));
}

VmTask *VmStream::ReadBytesAsync() { return VMSTREAM_TASK("ReadBytesAsync", fn_stream_readbytes, t != nullptr); }
VmTask *VmStream::ReadStringAsync() { return VMSTREAM_TASK("ReadStringAsync", fn_stream_readstring, t != nullptr); }

VmTask *VmStream::ReadNBytesAsync(int numBytes)
{
    return VMSTREAM_TASK("ReadNBytesAsync", fn_stream_readnbytes, numBytes >= 0 && t->pushIntArg(numBytes));
}

VmTask *VmStream::ReadToCRLFAsync() { return VMSTREAM_TASK("ReadToCRLFAsync", fn_stream_readtocrlf, t != nullptr); }

VmTask *VmStream::ReadUntilMatchAsync(const char *matchStr)
{
    return VMSTREAM_TASK("ReadUntilMatchAsync", fn_stream_readuntilmatch, t->pushStringArg(matchStr, get_Utf8()));
}

VmTask *VmStream::ReadBytesENCAsync(const char *encoding)
{
    return VMSTREAM_TASK("ReadBytesENCAsync", fn_stream_readbytesenc, t->pushStringArg(encoding, get_Utf8()));
}

VmTask *VmStream::ReadNBytesENCAsync(int numBytes, const char *encoding)
{
    return VMSTREAM_TASK("ReadNBytesENCAsync", fn_stream_readnbytesenc,
                         numBytes >= 0 && t->pushIntArg(numBytes) && t->pushStringArg(encoding, get_Utf8()));
}

VmTask *VmStream::ReadBdAsync(VmBinData &bd)
{
    return VMSTREAM_TASK("ReadBdAsync", fn_stream_readbd, velmora::pushHandleObject<velmora::ClsBinData>(t, bd.getImpl()));
}

VmTask *VmStream::ReadSbAsync(VmStringBuilder &sb)
{
    return VMSTREAM_TASK("ReadSbAsync", fn_stream_readsb, velmora::pushHandleObject<velmora::ClsStringBuilder>(t, sb.getImpl()));
}

VmTask *VmStream::RunStreamAsync()
{
    return makeStreamTask(
        *this, _getEventCallbackObj(), getCallbackKind(), get_Utf8(), "RunStreamAsync", velmora::fn_stream_runstream,
        [&](ClsTask *t) -> bool { return t != nullptr; }, false);
}

#undef VMSTREAM_TASK

bool VmStream::LoadTaskCaller(VmTask &task)
{
    velmora::ClsBase *o = VmTask::refTaskCaller(task, velmora::ClsBase::kClsStream);
    if (!o)
        return false;
    adoptImpl(static_cast<velmora::ClsStream *>(o), o);
    return true;
}
