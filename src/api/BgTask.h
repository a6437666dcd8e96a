// _clsBgTask: the state of one background request of the HTTP client's older asynchronous
// mode, embedded in its implementation object. When UseBgThread is on, an HTTP method stores
// its arguments and a method code here and starts a thread of its own, which runs the request
// and leaves its results, its log and its progress events here for the object's caller to
// read. With the switch off (the default) methods run on the calling thread and only ask
// checkBgTaskRunning first. The thread procedure, the method codes and the filling of the
// record belong to the HTTP client.
//
// Arguments are stored in push order as XString, DataBuffer, VelmoraInt (integers; a bool is
// -1 for true and 0 for false) or RefCountedObjectOwner (objects) and read back by index.
//
// Concurrency: the record has a lock of its own; every field is read and written under it, so
// the application may poll while the background thread stores its outcome. The pointers that
// bgGetArgXString and bgGetArgDataBuffer return stay valid until the next bgClearArgs (the HTTP
// object pushes arguments only before it starts a request). The event log has its own lock
// and atomics (foundation/EventHistorian.h).
#pragma once

#include "foundation/DataBuffer.h"
#include "foundation/EventHistorian.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/Logger.h"
#include "foundation/VelmoraCritSec.h"
#include "foundation/XString.h"

namespace velmora {

class ClsBase;

class _clsBgTask {
public:
    _clsBgTask();
    virtual ~_clsBgTask();

    // ---------------- Arguments ----------------
    // Deletes all arguments (objects are released).
    void bgClearArgs();
    // Append a copy; nothing is appended when memory runs out.
    void bgPushXString(XString &s);
    void bgPushBinaryData(DataBuffer &data);
    void bgPushInteger(int v);
    void bgPushBool(bool b);
    // Takes over one reference that the caller holds (nothing for null; when it cannot be
    // stored the reference is released).
    void bgPushObject(ClsBase *obj);
    int bgGetNumArgs();

    // The stored object itself (no copy); null for a bad index or another type.
    XString *bgGetArgXString(int index);
    DataBuffer *bgGetArgDataBuffer(int index);
    // 0 / false for a bad index or another type.
    int bgGetArgInt(int index);
    bool bgGetArgBool(int index);
    // The object with one reference added for the reader (who releases it); null for a bad
    // index or an empty owner.
    ClsBase *bgGetArgObject(int index);

    // True when no background request runs. Otherwise logs "Cannot do this while background
    // HTTP task on this object instance is running.", leaves the log's current context (the
    // caller's method context) and answers false.
    bool checkBgTaskRunning(LogBase &log);

    // ---------------- The HTTP object's and the background thread's side ----------------
    // A request starts: running set, finished cleared, percent done 0, the method code stored
    // (arguments are pushed around it by the caller).
    void bgTaskStarting(int methodCode);
    // The thread begins: result fields cleared.
    void bgClearResults();
    void bgSetResultString(XString &s);
    // Moves the bytes in.
    void bgSetResultData(DataBuffer &data);
    void bgSetResultInt(int v);
    // The request ended: success stored, running cleared, finished set.
    void bgTaskFinished(bool success);
    int get_BgMethodCode();
    // The log of the background request and its progress sink.
    _vmLogger &bgLog() { return m_bgLog; }
    EventHistorian &bgEventLog() { return m_eventLog; }

    // ---------------- The application's side ----------------
    bool get_UseBgThread();
    void put_UseBgThread(bool b);
    bool get_BgTaskRunning();
    bool get_BgTaskFinished();
    bool get_BgTaskSuccess();
    void get_BgResultString(XString &out);
    // out cleared, then a copy appended.
    void get_BgResultData(DataBuffer &out);
    int get_BgResultInt();
    int get_BgPercentDone();
    // The running request stops at its next abort check.
    void BgTaskAbort();
    bool get_KeepEventLog();
    void put_KeepEventLog(bool b);
    int get_EventLogCount();
    // Always true; an empty text for a bad index.
    bool EventLogName(int index, XString &out);
    bool EventLogValue(int index, XString &out);
    void ClearBgEventLog();
    // The background log rendered as text.
    void get_BgLastErrorText(XString &out);

private:
    // The value of entry index when it is of the given kind, else null.
    VelmoraObject *argAt(int index, int kind);

    VelmoraCritSec m_lock;
    bool m_running;
    bool m_finished;
    bool m_success;
    ExtPtrArray m_args;  // tagged entries, owned
    int m_methodCode;
    bool m_useBgThread;
    XString m_resultString;
    DataBuffer m_resultData;
    int m_resultInt;
    _vmLogger m_bgLog;
    EventHistorian m_eventLog;

    _clsBgTask(const _clsBgTask &) = delete;
    _clsBgTask &operator=(const _clsBgTask &) = delete;
};

} // namespace velmora
