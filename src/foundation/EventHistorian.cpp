#include "foundation/EventHistorian.h"

#include <cstdio>

#include "foundation/GuardedCall.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/StringBuffer.h"
#include "foundation/StringPair.h"

namespace velmora {


EventHistory::EventHistory()
{
    m_events.setOwnsObjects(true);
}

EventHistory::~EventHistory()
{
    CritSecExitor cs(this);
    m_events.removeAllObjects();
}

void EventHistory::appendEvent(const char *name, const char *value)
{
    StringPair *p = StringPair::createNewObject2(name, value);
    if (!p)
        return;
    CritSecExitor cs(this);
    if (!m_events.appendPtr(p))
        VelmoraObject::deleteObject(p);
}

int EventHistory::numEvents()
{
    CritSecExitor cs(this);
    return m_events.getSize();
}

void EventHistory::getEventName(int i, StringBuffer &out)
{
    out.clear();
    CritSecExitor cs(this);
    if (StringPair *p = static_cast<StringPair *>(m_events.elementAt(i)))
        out.append(p->getKey());
}

void EventHistory::getEventValue(int i, StringBuffer &out)
{
    out.clear();
    CritSecExitor cs(this);
    if (StringPair *p = static_cast<StringPair *>(m_events.elementAt(i)))
        out.append(p->getValue());
}

void EventHistory::clearEvents()
{
    CritSecExitor cs(this);
    m_events.removeAllObjects();
}

EventHistorian::EventHistorian() : m_keepEventLog(false), m_abort(false), m_appEvent(nullptr), m_lastPercentDone(0) {}

EventHistorian::~EventHistorian()
{
    m_appEvent = nullptr;
}

void EventHistorian::pevPercentDone(int percent, bool &abort)
{
    if (m_keepEventLog) {
        char buf[16];
        snprintf(buf, sizeof(buf), "%d", percent);
        m_history.appendEvent("PercentDone", buf);
    }
    m_lastPercentDone = percent;
    ProgressEvent *a = app();
    if (!a) {
        abort = m_abort;
        return;
    }
    abort = false;
    vmGuardedCall([&] { a->pevPercentDone(percent, abort); });
}

void EventHistorian::pevAbortCheck(bool &abort)
{
    ProgressEvent *a = app();
    if (!a) {
        abort = m_abort;
        return;
    }
    abort = false;
    vmGuardedCall([&] { a->pevAbortCheck(abort); });
}

void EventHistorian::pevProgressInfo(const char *name, const char *value)
{
    if (m_keepEventLog)
        m_history.appendEvent(name, value);
    if (ProgressEvent *a = app())
        ProgressMonitor::pprogressInfo(a, name, value);
}

void EventHistorian::pevTaskCompleted(ClsTask *task)
{
    if (ProgressEvent *a = app())
        if (task)
            vmGuardedCall([&] { a->pevTaskCompleted(task); });
}

void EventHistorian::pevTextData(const char *text)
{
    if (ProgressEvent *a = app())
        if (text)
            vmGuardedCall([&] { a->pevTextData(text); });
}

void EventHistorian::pevBinaryData(const unsigned char *data, unsigned int length)
{
    if (ProgressEvent *a = app())
        if (data)
            vmGuardedCall([&] { a->pevBinaryData(data, length); });
}

void EventHistorian::pevSendRate(long long byteCount, unsigned int bytesPerSec)
{
    if (m_keepEventLog) {
        char buf[24];
        snprintf(buf, sizeof(buf), "%lld", byteCount);
        m_history.appendEvent("SendByteCount", buf);
        snprintf(buf, sizeof(buf), "%u", bytesPerSec);
        m_history.appendEvent("SendBytesPerSec", buf);
    }
    if (ProgressEvent *a = app())
        vmGuardedCall([&] { a->pevSendRate(byteCount, bytesPerSec); });
}

void EventHistorian::pevReceiveRate(long long byteCount, unsigned int bytesPerSec)
{
    if (m_keepEventLog) {
        char buf[24];
        snprintf(buf, sizeof(buf), "%lld", byteCount);
        m_history.appendEvent("RecvByteCount", buf);
        snprintf(buf, sizeof(buf), "%u", bytesPerSec);
        m_history.appendEvent("RecvBytesPerSec", buf);
    }
    if (ProgressEvent *a = app())
        vmGuardedCall([&] { a->pevReceiveRate(byteCount, bytesPerSec); });
}

// The protocol events go through unchanged; answers start false.
#define VM_FORWARD_ANSWER(call, answer) \
    do {                                \
        answer = false;                 \
        if (ProgressEvent *a = app())   \
            vmGuardedCall([&] { a->call; });  \
    } while (0)
#define VM_FORWARD(call)              \
    do {                              \
        if (ProgressEvent *a = app()) \
            vmGuardedCall([&] { a->call; }); \
    } while (0)

void EventHistorian::pevFtpBeginDownload(const char *p, bool &s) { VM_FORWARD_ANSWER(pevFtpBeginDownload(p, s), s); }
void EventHistorian::pevFtpEndDownload(const char *p, long long n) { VM_FORWARD(pevFtpEndDownload(p, n)); }
void EventHistorian::pevFtpVerifyDownloadDir(const char *p, bool &s) { VM_FORWARD_ANSWER(pevFtpVerifyDownloadDir(p, s), s); }
void EventHistorian::pevFtpBeginUpload(const char *p, bool &s) { VM_FORWARD_ANSWER(pevFtpBeginUpload(p, s), s); }
void EventHistorian::pevFtpEndUpload(const char *p, long long n) { VM_FORWARD(pevFtpEndUpload(p, n)); }
void EventHistorian::pevFtpVerifyUploadDir(const char *p, bool &s) { VM_FORWARD_ANSWER(pevFtpVerifyUploadDir(p, s), s); }
void EventHistorian::pevFtpVerifyDeleteDir(const char *p, bool &s) { VM_FORWARD_ANSWER(pevFtpVerifyDeleteDir(p, s), s); }
void EventHistorian::pevFtpVerifyDeleteFile(const char *p, bool &s) { VM_FORWARD_ANSWER(pevFtpVerifyDeleteFile(p, s), s); }
void EventHistorian::pevHttpChunked() { VM_FORWARD(pevHttpChunked()); }
void EventHistorian::pevHttpBeginReceive() { VM_FORWARD(pevHttpBeginReceive()); }
void EventHistorian::pevHttpEndReceive(bool ok) { VM_FORWARD(pevHttpEndReceive(ok)); }
void EventHistorian::pevHttpBeginSend() { VM_FORWARD(pevHttpBeginSend()); }
void EventHistorian::pevHttpEndSend(bool ok) { VM_FORWARD(pevHttpEndSend(ok)); }
void EventHistorian::pevHttpRedirect(const char *o, const char *r, bool &ab) { VM_FORWARD_ANSWER(pevHttpRedirect(o, r, ab), ab); }
void EventHistorian::pevTarNextFile(const char *p, long long n, bool d, bool &s) { VM_FORWARD(pevTarNextFile(p, n, d, s)); }
void EventHistorian::pevEmailReceived(const char *a1, const char *a2, const char *a3, const char *a4, const char *a5,
                                      const char *a6, int n)
{
    VM_FORWARD(pevEmailReceived(a1, a2, a3, a4, a5, a6, n));
}

#undef VM_FORWARD
#undef VM_FORWARD_ANSWER

} // namespace velmora
