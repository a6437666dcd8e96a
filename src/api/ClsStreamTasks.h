// The task functions of the stream object: one thunk per blocking read or write and for
// RunStream, used by VmStream's Async methods. Each checks the stream and the task, reads its
// arguments in the order the Async method pushed them, runs the stream member with the
// task's progress sink, stores the member's success in the stream's LastMethodSuccess and the
// outcome as the task's result (bool, text or bytes).
#pragma once

namespace velmora {

class ClsBase;
class ClsTask;

bool fn_stream_writebytes(ClsBase *caller, ClsTask *task);    // bytes
bool fn_stream_writebyte(ClsBase *caller, ClsTask *task);     // int
bool fn_stream_writestring(ClsBase *caller, ClsTask *task);   // string
bool fn_stream_writebytesenc(ClsBase *caller, ClsTask *task); // string, string
bool fn_stream_writebd(ClsBase *caller, ClsTask *task);       // ClsBinData
bool fn_stream_writesb(ClsBase *caller, ClsTask *task);       // ClsStringBuilder
bool fn_stream_readbytes(ClsBase *caller, ClsTask *task);     // -> bytes
bool fn_stream_readstring(ClsBase *caller, ClsTask *task);    // -> string
bool fn_stream_readnbytes(ClsBase *caller, ClsTask *task);    // int -> bytes
bool fn_stream_readtocrlf(ClsBase *caller, ClsTask *task);    // -> string
bool fn_stream_readuntilmatch(ClsBase *caller, ClsTask *task); // string -> string
bool fn_stream_readbytesenc(ClsBase *caller, ClsTask *task);  // string -> string
bool fn_stream_readnbytesenc(ClsBase *caller, ClsTask *task); // int, string -> string
bool fn_stream_readbd(ClsBase *caller, ClsTask *task);        // ClsBinData
bool fn_stream_readsb(ClsBase *caller, ClsTask *task);        // ClsStringBuilder
bool fn_stream_runstream(ClsBase *caller, ClsTask *task);

} // namespace velmora
