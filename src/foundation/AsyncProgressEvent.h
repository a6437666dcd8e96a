// AsyncProgressEvent: the event sink of a task running on the thread pool, and the built-in
// sink of last resort of every progress monitor. It forwards each event to the application's
// event object (normally the task's callback router), discarding any exception from it; keeps
// the last percentage reported; carries the task's cancel request as m_abortRequested, which
// it reports to every percent-done and abort-check question; and, on request, keeps a log of
// the run's progress-information pairs.
#pragma once

#include <atomic>

#include "foundation/ExtPtrArray.h"
#include "foundation/ProgressEvent.h"
#include "foundation/VelmoraCritSec.h"

namespace velmora {

class StringBuffer;

class AsyncProgressEvent : public ProgressEvent, public VelmoraCritSec {
public:
    AsyncProgressEvent();
    ~AsyncProgressEvent() override;

    // Takes ownership of ev (the current one, when different, is deleted). True.
    bool setAppProgressEvent(ProgressEvent *ev);
    ProgressEvent *getAppProgressEvent() const { return m_appEvent; }

    unsigned int getLastPercentDone() const { return m_lastPercentDone; }
    void setKeepProgressLog(bool b) { m_keepProgressLog = b; }
    bool getKeepProgressLog() const { return m_keepProgressLog; }

    // The progress-information log (kept while the keep flag is set), read under the lock.
    int getNumPiEvents();
    // out cleared; the name (value) of record i appended as UTF-8. False past the end.
    bool getPiEventName(int i, StringBuffer &out);
    bool getPiEventValue(int i, StringBuffer &out);
    bool removePiEvent(int i);
    void clearPiEvents();

    VM_PROGRESS_EVENTS(VM_PEV_OVERRIDE)

private:
    ProgressEvent *usableAppEvent() const;

    ExtPtrArray m_piLog;        // StringPair records, owned
    ProgressEvent *m_appEvent;  // owned
    // Set by the application's thread, read by the worker that runs the task.
    std::atomic<bool> m_keepProgressLog;
    std::atomic<unsigned int> m_lastPercentDone;
};

} // namespace velmora
