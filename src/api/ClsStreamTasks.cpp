#include "api/ClsStreamTasks.h"

#include "api/ClsBinData.h"
#include "api/ClsStream.h"
#include "api/ClsStringBuilder.h"
#include "api/ClsTask.h"
#include "foundation/DataBuffer.h"
#include "foundation/XString.h"

namespace velmora {

namespace {

// The stream of a sound caller and task, else null.
ClsStream *streamOf(ClsBase *caller, ClsTask *task)
{
    if (!caller || !task || !caller->checkObjectValidity() || !task->isValidTask() ||
        caller->get_ClsObjType() != ClsBase::kClsStream)
        return nullptr;
    return static_cast<ClsStream *>(caller);
}

// Stores the member's success as the stream's LastMethodSuccess and the task's bool result.
bool boolOutcome(ClsStream *s, ClsTask *task, bool ok)
{
    s->put_LastMethodSuccess(ok);
    task->setBoolStatusResult(ok);
    return true;
}

bool textOutcome(ClsStream *s, ClsTask *task, bool ok, XString &text)
{
    s->put_LastMethodSuccess(ok);
    task->setStringResult(ok, text);
    return true;
}

bool bytesOutcome(ClsStream *s, ClsTask *task, bool ok, DataBuffer &bytes)
{
    s->put_LastMethodSuccess(ok);
    task->setBinaryResult(ok, bytes);
    return true;
}

} // namespace

bool fn_stream_writebytes(ClsBase *caller, ClsTask *task)
{
    ClsStream *s = streamOf(caller, task);
    if (!s)
        return false;
    DataBuffer data;
    task->getBinaryArg(0, data);
    return boolOutcome(s, task, s->WriteBytes(data, task->getTaskProgressEvent()));
}

bool fn_stream_writebyte(ClsBase *caller, ClsTask *task)
{
    ClsStream *s = streamOf(caller, task);
    if (!s)
        return false;
    return boolOutcome(s, task, s->WriteByte(task->getIntArg(0), task->getTaskProgressEvent()));
}

bool fn_stream_writestring(ClsBase *caller, ClsTask *task)
{
    ClsStream *s = streamOf(caller, task);
    if (!s)
        return false;
    XString text;
    task->getStringArg(0, text);
    return boolOutcome(s, task, s->WriteString(text, task->getTaskProgressEvent()));
}

bool fn_stream_writebytesenc(ClsBase *caller, ClsTask *task)
{
    ClsStream *s = streamOf(caller, task);
    if (!s)
        return false;
    XString text, encoding;
    task->getStringArg(0, text);
    task->getStringArg(1, encoding);
    return boolOutcome(s, task, s->WriteBytesENC(text, encoding, task->getTaskProgressEvent()));
}

bool fn_stream_writebd(ClsBase *caller, ClsTask *task)
{
    ClsStream *s = streamOf(caller, task);
    ClsBase *bd = s ? task->getObjectArg(0) : nullptr;
    if (!bd)
        return false;
    return boolOutcome(s, task, s->WriteBd(*static_cast<ClsBinData *>(bd), task->getTaskProgressEvent()));
}

bool fn_stream_writesb(ClsBase *caller, ClsTask *task)
{
    ClsStream *s = streamOf(caller, task);
    ClsBase *sb = s ? task->getObjectArg(0) : nullptr;
    if (!sb)
        return false;
    return boolOutcome(s, task, s->WriteSb(*static_cast<ClsStringBuilder *>(sb), task->getTaskProgressEvent()));
}

bool fn_stream_readbytes(ClsBase *caller, ClsTask *task)
{
    ClsStream *s = streamOf(caller, task);
    if (!s)
        return false;
    DataBuffer out;
    bool ok = s->ReadBytes(out, task->getTaskProgressEvent());
    return bytesOutcome(s, task, ok, out);
}

bool fn_stream_readstring(ClsBase *caller, ClsTask *task)
{
    ClsStream *s = streamOf(caller, task);
    if (!s)
        return false;
    XString out;
    bool ok = s->ReadString(out, task->getTaskProgressEvent());
    return textOutcome(s, task, ok, out);
}

bool fn_stream_readnbytes(ClsBase *caller, ClsTask *task)
{
    ClsStream *s = streamOf(caller, task);
    if (!s)
        return false;
    DataBuffer out;
    bool ok = s->ReadNBytes((unsigned)task->getIntArg(0), out, task->getTaskProgressEvent());
    return bytesOutcome(s, task, ok, out);
}

bool fn_stream_readtocrlf(ClsBase *caller, ClsTask *task)
{
    ClsStream *s = streamOf(caller, task);
    if (!s)
        return false;
    XString out;
    bool ok = s->ReadToCRLF(out, task->getTaskProgressEvent());
    return textOutcome(s, task, ok, out);
}

bool fn_stream_readuntilmatch(ClsBase *caller, ClsTask *task)
{
    ClsStream *s = streamOf(caller, task);
    if (!s)
        return false;
    XString match, out;
    task->getStringArg(0, match);
    bool ok = s->ReadUntilMatch(match, out, task->getTaskProgressEvent());
    return textOutcome(s, task, ok, out);
}

bool fn_stream_readbytesenc(ClsBase *caller, ClsTask *task)
{
    ClsStream *s = streamOf(caller, task);
    if (!s)
        return false;
    XString encoding, out;
    task->getStringArg(0, encoding);
    bool ok = s->ReadBytesENC(encoding, out, task->getTaskProgressEvent());
    return textOutcome(s, task, ok, out);
}

bool fn_stream_readnbytesenc(ClsBase *caller, ClsTask *task)
{
    ClsStream *s = streamOf(caller, task);
    if (!s)
        return false;
    XString encoding, out;
    task->getStringArg(1, encoding);
    bool ok = s->ReadNBytesENC((unsigned)task->getIntArg(0), encoding, out, task->getTaskProgressEvent());
    return textOutcome(s, task, ok, out);
}

bool fn_stream_readbd(ClsBase *caller, ClsTask *task)
{
    ClsStream *s = streamOf(caller, task);
    ClsBase *bd = s ? task->getObjectArg(0) : nullptr;
    if (!bd)
        return false;
    return boolOutcome(s, task, s->ReadBd(*static_cast<ClsBinData *>(bd), task->getTaskProgressEvent()));
}

bool fn_stream_readsb(ClsBase *caller, ClsTask *task)
{
    ClsStream *s = streamOf(caller, task);
    ClsBase *sb = s ? task->getObjectArg(0) : nullptr;
    if (!sb)
        return false;
    return boolOutcome(s, task, s->ReadSb(*static_cast<ClsStringBuilder *>(sb), task->getTaskProgressEvent()));
}

bool fn_stream_runstream(ClsBase *caller, ClsTask *task)
{
    ClsStream *s = streamOf(caller, task);
    if (!s)
        return false;
    return boolOutcome(s, task, s->RunStream(task->getTaskProgressEvent()));
}

} // namespace velmora
