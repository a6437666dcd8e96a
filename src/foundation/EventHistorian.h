// EventHistory: name/value records of the events of one call, in arrival order, guarded by its
// own lock so that a background call can record while the application reads.
// EventHistorian: a ProgressEvent that records events into its history (when its keep flag is
// set) and forwards them to the owner's application event; without an application event it
// answers percent-done and abort checks with the owner's abort flag. Zip events are neither
// recorded nor forwarded.
#pragma once

#include <atomic>

#include "foundation/ExtPtrArray.h"
#include "foundation/ProgressEvent.h"
#include "foundation/VelmoraCritSec.h"

namespace velmora {

class StringBuffer;

class EventHistory : public VelmoraCritSec {
public:
    EventHistory();
    ~EventHistory() override;
    void appendEvent(const char *name, const char *value);
    int numEvents();
    // out emptied; the name (value) of record i appended when it exists.
    void getEventName(int i, StringBuffer &out);
    void getEventValue(int i, StringBuffer &out);
    void clearEvents();

private:
    ExtPtrArray m_events;  // StringPair records, owned
};

class EventHistorian : public ProgressEvent {
public:
    EventHistorian();
    ~EventHistorian() override;

    int numEvents() { return m_history.numEvents(); }
    void getEventName(int i, StringBuffer &out) { m_history.getEventName(i, out); }
    void getEventValue(int i, StringBuffer &out) { m_history.getEventValue(i, out); }
    void clearEvents() { m_history.clearEvents(); }

    // Every event but the zip events.
    VM_PEV_GENERIC_EVENTS(VM_PEV_OVERRIDE)
    VM_PEV_FTP_EVENTS(VM_PEV_OVERRIDE)
    VM_PEV_HTTP_EVENTS(VM_PEV_OVERRIDE)
    VM_PEV_TAR_MAIL_EVENTS(VM_PEV_OVERRIDE)

    // Written directly by the owner; read and written from the application's thread and the
    // background thread alike, hence atomic.
    std::atomic<bool> m_keepEventLog;
    std::atomic<bool> m_abort;
    ProgressEvent *m_appEvent;  // not owned
    std::atomic<int> m_lastPercentDone;

private:
    ProgressEvent *app() const { return (m_appEvent && m_appEvent->isValidProgressEvent()) ? m_appEvent : nullptr; }
    EventHistory m_history;
};

} // namespace velmora
