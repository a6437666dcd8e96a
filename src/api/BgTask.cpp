/*
 * Holds the record through which a calling thread and a worker thread exchange one background
 * request. The caller clears and pushes the arguments and marks the start; the worker fetches them
 * by index, clears and stores the results, and calls bgTaskFinished last, while the caller polls.
 * Arguments, flags and results are guarded by m_lock. Progress, abort and events go through the
 * event log instead, so asking for an abort never waits for that lock.
 */
#include "api/BgTask.h"

#include <new>

#include "api/ClsBase.h"
#include "foundation/RefCountedObject.h"
#include "foundation/StringBuffer.h"

namespace velmora {

namespace {

// The tag is what makes the static_cast in each bgGetArg method valid, so a push must pair each
// kind with the type its getter casts to.
enum BgArgKind { kBgText = 1, kBgBytes = 2, kBgInt = 3, kBgObject = 4 };

// One stored argument: its kind and its value (owned).
class BgTaskArgEntry : public NonRefCountedObj {
public:
    BgTaskArgEntry(int kind, VelmoraObject *value) : m_kind(kind), m_value(value) {}
    ~BgTaskArgEntry() override
    {
        VelmoraObject *v = m_value;
        m_value = nullptr;
        if (v)
            VelmoraObject::deleteObject(v);
    }
    int m_kind;
    VelmoraObject *m_value;
};

} // namespace

// A new record counts as finished although nothing has run, so a loop that waits for the finished
// flag ends at once.
_clsBgTask::_clsBgTask()
    : m_running(false), m_finished(true), m_success(false), m_methodCode(0), m_useBgThread(false), m_resultInt(0)
{
    m_args.setOwnsObjects(true);
}

_clsBgTask::~_clsBgTask()
{
    CritSecExitor cs(m_lock);
    m_args.removeAllObjects();
    m_resultData.clear();
    m_resultString.clear();
}

// =============================================================================================
// Arguments

namespace {

// Stores value under kind in args; deletes value when it cannot be stored.
void appendEntry(ExtPtrArray &args, int kind, VelmoraObject *value)
{
    // A null value comes from a copy or allocation that failed. No entry is added, so bgGetNumArgs
    // shows one fewer.
    if (!value)
        return;
    BgTaskArgEntry *e = new (std::nothrow) BgTaskArgEntry(kind, value);
    if (!e) {
        VelmoraObject::deleteObject(value);
        return;
    }
    // From here the entry owns the value, so deleting the entry frees both; deleting the value as
    // well would free it twice.
    if (!args.appendPtr(e))
        VelmoraObject::deleteObject(e);
}

} // namespace

void _clsBgTask::bgClearArgs()
{
    ExtPtrArray old;
    old.setOwnsObjects(true);
    {
        CritSecExitor cs(m_lock);
        // The entries move to a local array under the lock and are deleted after it is released,
        // so the destructors they trigger do not run while other threads wait for m_lock.
        old.transferPtrs(m_args);
        m_args.removeAllObjects();
    }
    // Objects are released outside the lock.
    old.removeAllObjects();
}

void _clsBgTask::bgPushXString(XString &s)
{
    // The copy is made before locking, which keeps the allocation out of the locked section.
    XString *x = s.cloneX();
    CritSecExitor cs(m_lock);
    appendEntry(m_args, kBgText, x);
}

void _clsBgTask::bgPushBinaryData(DataBuffer &data)
{
    DataBuffer *d = DataBuffer::createNewObject();
    if (!d)
        return;
    // Empty data is stored as an empty buffer, so it still takes up an index.
    if (data.getSize() && !d->append(data)) {
        VelmoraObject::deleteObject(d);
        return;
    }
    CritSecExitor cs(m_lock);
    appendEntry(m_args, kBgBytes, d);
}

void _clsBgTask::bgPushInteger(int v)
{
    VelmoraInt *n = VelmoraInt::createNewObject2(v);
    CritSecExitor cs(m_lock);
    appendEntry(m_args, kBgInt, n);
}

void _clsBgTask::bgPushBool(bool b)
{
    // A bool shares the integer kind: true reads back as -1 through bgGetArgInt and as true
    // through bgGetArgBool, which accepts any nonzero value.
    bgPushInteger(b ? -1 : 0);
}

void _clsBgTask::bgPushObject(ClsBase *obj)
{
    if (!obj)
        return;
    RefCountedObjectOwner *o = RefCountedObjectOwner::createRcOwner(obj);
    if (!o) {
        // The caller has already given up its reference, so it must be dropped here or the object
        // would leak.
        obj->deleteSelf();
        return;
    }
    CritSecExitor cs(m_lock);
    appendEntry(m_args, kBgObject, o);
}

int _clsBgTask::bgGetNumArgs()
{
    CritSecExitor cs(m_lock);
    return m_args.getSize();
}

// Callers hold m_lock. An entry of another kind gives null instead of a wrongly cast pointer.
VelmoraObject *_clsBgTask::argAt(int index, int kind)
{
    BgTaskArgEntry *e = static_cast<BgTaskArgEntry *>(m_args.elementAt(index));
    return (e && e->m_kind == kind) ? e->m_value : nullptr;
}

XString *_clsBgTask::bgGetArgXString(int index)
{
    CritSecExitor cs(m_lock);
    return static_cast<XString *>(argAt(index, kBgText));
}

DataBuffer *_clsBgTask::bgGetArgDataBuffer(int index)
{
    CritSecExitor cs(m_lock);
    return static_cast<DataBuffer *>(argAt(index, kBgBytes));
}

int _clsBgTask::bgGetArgInt(int index)
{
    CritSecExitor cs(m_lock);
    VelmoraInt *n = static_cast<VelmoraInt *>(argAt(index, kBgInt));
    return n ? n->m_value : 0;
}

bool _clsBgTask::bgGetArgBool(int index)
{
    return bgGetArgInt(index) != 0;
}

ClsBase *_clsBgTask::bgGetArgObject(int index)
{
    CritSecExitor cs(m_lock);
    RefCountedObjectOwner *o = static_cast<RefCountedObjectOwner *>(argAt(index, kBgObject));
    if (!o || !o->m_obj)
        return nullptr;
    ClsBase *c = static_cast<ClsBase *>(o->m_obj);
    // The reference is added while the lock is still held; otherwise bgClearArgs on another thread
    // could release the object between lookup and return.
    c->incRefCount();
    return c;
}

// =============================================================================================
// State

bool _clsBgTask::checkBgTaskRunning(LogBase &log)
{
    // The flag is copied so that logging happens without the lock. The answer is a snapshot.
    bool running;
    {
        CritSecExitor cs(m_lock);
        running = m_running;
    }
    if (!running)
        return true;
    log.LogError("Cannot do this while background HTTP task on this object instance is running.");
    // After false the caller must return without leaving its context again, since that has been
    // done here.
    log.LeaveContext();
    return false;
}

// Clears an abort left from an earlier request, which would otherwise stop this one; an abort
// asked for before this call is therefore lost. Old results stay readable until bgClearResults.
void _clsBgTask::bgTaskStarting(int methodCode)
{
    CritSecExitor cs(m_lock);
    m_running = true;
    m_finished = false;
    m_methodCode = methodCode;
    m_eventLog.m_lastPercentDone = 0;
    m_eventLog.m_abort = false;
}

void _clsBgTask::bgClearResults()
{
    CritSecExitor cs(m_lock);
    m_success = false;
    m_resultString.clear();
    m_resultData.clear();
    m_resultInt = 0;
}

void _clsBgTask::bgSetResultString(XString &s)
{
    CritSecExitor cs(m_lock);
    m_resultString.copyFromX(s);
}

void _clsBgTask::bgSetResultData(DataBuffer &data)
{
    CritSecExitor cs(m_lock);
    m_resultData.takeData(data);
}

void _clsBgTask::bgSetResultInt(int v)
{
    CritSecExitor cs(m_lock);
    m_resultInt = v;
}

// Call this after the results are stored, since a poller may read them as soon as it sees the
// finished flag. Both flags change under one lock, so m_running and m_finished stay opposites.
void _clsBgTask::bgTaskFinished(bool success)
{
    CritSecExitor cs(m_lock);
    m_success = success;
    m_running = false;
    m_finished = true;
}

int _clsBgTask::get_BgMethodCode()
{
    CritSecExitor cs(m_lock);
    return m_methodCode;
}

bool _clsBgTask::get_UseBgThread()
{
    CritSecExitor cs(m_lock);
    return m_useBgThread;
}

void _clsBgTask::put_UseBgThread(bool b)
{
    CritSecExitor cs(m_lock);
    m_useBgThread = b;
}

bool _clsBgTask::get_BgTaskRunning()
{
    CritSecExitor cs(m_lock);
    return m_running;
}

bool _clsBgTask::get_BgTaskFinished()
{
    CritSecExitor cs(m_lock);
    return m_finished;
}

bool _clsBgTask::get_BgTaskSuccess()
{
    CritSecExitor cs(m_lock);
    return m_success;
}

void _clsBgTask::get_BgResultString(XString &out)
{
    CritSecExitor cs(m_lock);
    out.copyFromX(m_resultString);
}

void _clsBgTask::get_BgResultData(DataBuffer &out)
{
    // The bytes are copied, not moved, so the result can be read more than once.
    out.clear();
    CritSecExitor cs(m_lock);
    out.append(m_resultData);
}

int _clsBgTask::get_BgResultInt()
{
    CritSecExitor cs(m_lock);
    return m_resultInt;
}

int _clsBgTask::get_BgPercentDone()
{
    return m_eventLog.m_lastPercentDone.load();
}

// Only sets a flag and returns at once; the request goes on until it checks the flag. The next
// bgTaskStarting resets it.
void _clsBgTask::BgTaskAbort()
{
    m_eventLog.m_abort = true;
}

bool _clsBgTask::get_KeepEventLog()
{
    return m_eventLog.m_keepEventLog.load();
}

void _clsBgTask::put_KeepEventLog(bool b)
{
    m_eventLog.m_keepEventLog = b;
}

// The count is a snapshot: events may be added or cleared before EventLogName or EventLogValue is
// called with an index based on it.
int _clsBgTask::get_EventLogCount()
{
    return m_eventLog.numEvents();
}

bool _clsBgTask::EventLogName(int index, XString &out)
{
    StringBuffer sb;
    m_eventLog.getEventName(index, sb);
    out.setFromSbUtf8(sb);
    return true;
}

bool _clsBgTask::EventLogValue(int index, XString &out)
{
    StringBuffer sb;
    m_eventLog.getEventValue(index, sb);
    out.setFromSbUtf8(sb);
    return true;
}

void _clsBgTask::ClearBgEventLog()
{
    m_eventLog.clearEvents();
}

void _clsBgTask::get_BgLastErrorText(XString &out)
{
    StringBuffer sb;
    m_bgLog.getText(sb);
    out.setFromSbUtf8(sb);
}

} // namespace velmora
