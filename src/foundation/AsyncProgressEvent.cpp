#include "foundation/AsyncProgressEvent.h"

#include "foundation/GuardedCall.h"

#include "foundation/FrameServices.h"
#include "foundation/StringBuffer.h"
#include "foundation/StringPair.h"

namespace velmora {

AsyncProgressEvent::AsyncProgressEvent() : m_appEvent(nullptr), m_keepProgressLog(false), m_lastPercentDone(0)
{
    m_isAsyncProgressEvent = true;
    m_piLog.setOwnsObjects(true);
}

AsyncProgressEvent::~AsyncProgressEvent()
{
    CritSecExitor cs(static_cast<VelmoraCritSec *>(this));
    VelmoraObject::deleteObject(m_appEvent);
    m_appEvent = nullptr;
    m_piLog.removeAllObjects();
}

int AsyncProgressEvent::getNumPiEvents()
{
    CritSecExitor cs(static_cast<VelmoraCritSec *>(this));
    return m_piLog.getSize();
}

bool AsyncProgressEvent::getPiEventName(int i, StringBuffer &out)
{
    out.clear();
    CritSecExitor cs(static_cast<VelmoraCritSec *>(this));
    StringPair *p = static_cast<StringPair *>(m_piLog.elementAt(i));
    return p && out.append(p->getKey());
}

bool AsyncProgressEvent::getPiEventValue(int i, StringBuffer &out)
{
    out.clear();
    CritSecExitor cs(static_cast<VelmoraCritSec *>(this));
    StringPair *p = static_cast<StringPair *>(m_piLog.elementAt(i));
    return p && out.append(p->getValue());
}

bool AsyncProgressEvent::removePiEvent(int i)
{
    CritSecExitor cs(static_cast<VelmoraCritSec *>(this));
    VelmoraObject::deleteObject(m_piLog.removeAt(i));
    return true;
}

void AsyncProgressEvent::clearPiEvents()
{
    CritSecExitor cs(static_cast<VelmoraCritSec *>(this));
    m_piLog.removeAllObjects();
}

bool AsyncProgressEvent::setAppProgressEvent(ProgressEvent *ev)
{
    if (ev == m_appEvent)
        return true;
    CritSecExitor cs(static_cast<VelmoraCritSec *>(this));
    VelmoraObject::deleteObject(m_appEvent);
    m_appEvent = ev;
    return true;
}

ProgressEvent *AsyncProgressEvent::usableAppEvent() const
{
    return (m_appEvent && m_appEvent->isValidProgressEvent()) ? m_appEvent : nullptr;
}

void AsyncProgressEvent::pevPercentDone(int percent, bool &abort)
{
    m_lastPercentDone = percent < 0 ? 0u : (unsigned int)percent;
    abort = m_abortRequested;
    if (ProgressEvent *app = usableAppEvent()) {
        vmGuardedCall([&] {
            bool appAbort = false;
            app->pevPercentDone(percent, appAbort);
            if (appAbort)
                abort = true;
        });
    }
}

void AsyncProgressEvent::pevAbortCheck(bool &abort)
{
    abort = m_abortRequested;
    if (ProgressEvent *app = usableAppEvent()) {
        vmGuardedCall([&] {
            bool appAbort = false;
            app->pevAbortCheck(appAbort);
            if (appAbort)
                abort = true;
        });
    }
}

void AsyncProgressEvent::pevProgressInfo(const char *name, const char *value)
{
    if (m_keepProgressLog) {
        if (StringPair *p = StringPair::createNewObject2(name, value)) {
            CritSecExitor cs(static_cast<VelmoraCritSec *>(this));
            if (!m_piLog.appendPtr(p))
                VelmoraObject::deleteObject(p);
        }
    }
    if (ProgressEvent *app = usableAppEvent())
        vmGuardedCall([&] { app->pevProgressInfo(name, value); });
}

void AsyncProgressEvent::pevTaskCompleted(ClsTask *task)
{
    if (!FrameServices::isValidTask(task))
        return;
    if (ProgressEvent *app = usableAppEvent())
        vmGuardedCall([&] { app->pevTaskCompleted(task); });
}

void AsyncProgressEvent::pevTextData(const char *text)
{
    if (ProgressEvent *app = usableAppEvent())
        vmGuardedCall([&] { app->pevTextData(text); });
}

void AsyncProgressEvent::pevBinaryData(const unsigned char *data, unsigned int length)
{
    if (ProgressEvent *app = usableAppEvent())
        vmGuardedCall([&] { app->pevBinaryData(data, length); });
}

void AsyncProgressEvent::pevSendRate(long long bytesPerSec, unsigned int sentPerMs)
{
    if (ProgressEvent *app = usableAppEvent())
        vmGuardedCall([&] { app->pevSendRate(bytesPerSec, sentPerMs); });
}

void AsyncProgressEvent::pevReceiveRate(long long bytesPerSec, unsigned int receivedPerMs)
{
    if (ProgressEvent *app = usableAppEvent())
        vmGuardedCall([&] { app->pevReceiveRate(bytesPerSec, receivedPerMs); });
}

void AsyncProgressEvent::pevFtpBeginDownload(const char *path, bool &skip)
{
    skip = false;
    if (ProgressEvent *app = usableAppEvent())
        vmGuardedCall([&] { app->pevFtpBeginDownload(path, skip); });
}

void AsyncProgressEvent::pevFtpEndDownload(const char *path, long long numBytes)
{
    if (ProgressEvent *app = usableAppEvent())
        vmGuardedCall([&] { app->pevFtpEndDownload(path, numBytes); });
}

void AsyncProgressEvent::pevFtpVerifyDownloadDir(const char *path, bool &skip)
{
    skip = false;
    if (ProgressEvent *app = usableAppEvent())
        vmGuardedCall([&] { app->pevFtpVerifyDownloadDir(path, skip); });
}

void AsyncProgressEvent::pevFtpBeginUpload(const char *path, bool &skip)
{
    skip = false;
    if (ProgressEvent *app = usableAppEvent())
        vmGuardedCall([&] { app->pevFtpBeginUpload(path, skip); });
}

void AsyncProgressEvent::pevFtpEndUpload(const char *path, long long numBytes)
{
    if (ProgressEvent *app = usableAppEvent())
        vmGuardedCall([&] { app->pevFtpEndUpload(path, numBytes); });
}

void AsyncProgressEvent::pevFtpVerifyUploadDir(const char *path, bool &skip)
{
    skip = false;
    if (ProgressEvent *app = usableAppEvent())
        vmGuardedCall([&] { app->pevFtpVerifyUploadDir(path, skip); });
}

void AsyncProgressEvent::pevFtpVerifyDeleteDir(const char *path, bool &skip)
{
    skip = false;
    if (ProgressEvent *app = usableAppEvent())
        vmGuardedCall([&] { app->pevFtpVerifyDeleteDir(path, skip); });
}

void AsyncProgressEvent::pevFtpVerifyDeleteFile(const char *path, bool &skip)
{
    skip = false;
    if (ProgressEvent *app = usableAppEvent())
        vmGuardedCall([&] { app->pevFtpVerifyDeleteFile(path, skip); });
}

void AsyncProgressEvent::pevHttpChunked()
{
    if (ProgressEvent *app = usableAppEvent())
        vmGuardedCall([&] { app->pevHttpChunked(); });
}

void AsyncProgressEvent::pevHttpBeginReceive()
{
    if (ProgressEvent *app = usableAppEvent())
        vmGuardedCall([&] { app->pevHttpBeginReceive(); });
}

void AsyncProgressEvent::pevHttpEndReceive(bool success)
{
    if (ProgressEvent *app = usableAppEvent())
        vmGuardedCall([&] { app->pevHttpEndReceive(success); });
}

void AsyncProgressEvent::pevHttpBeginSend()
{
    if (ProgressEvent *app = usableAppEvent())
        vmGuardedCall([&] { app->pevHttpBeginSend(); });
}

void AsyncProgressEvent::pevHttpEndSend(bool success)
{
    if (ProgressEvent *app = usableAppEvent())
        vmGuardedCall([&] { app->pevHttpEndSend(success); });
}

void AsyncProgressEvent::pevHttpRedirect(const char *originalUrl, const char *redirectUrl, bool &abort)
{
    abort = false;
    if (ProgressEvent *app = usableAppEvent())
        vmGuardedCall([&] { app->pevHttpRedirect(originalUrl, redirectUrl, abort); });
}

void AsyncProgressEvent::pevTarNextFile(const char *path, long long fileSize, bool isDirectory, bool &skip)
{
    if (ProgressEvent *app = usableAppEvent())
        vmGuardedCall([&] { app->pevTarNextFile(path, fileSize, isDirectory, skip); });
}

void AsyncProgressEvent::pevEmailReceived(const char *subject, const char *fromAddr, const char *fromName, const char *returnPath, const char *date, const char *uidl, int sizeInBytes)
{
    if (ProgressEvent *app = usableAppEvent())
        vmGuardedCall([&] { app->pevEmailReceived(subject, fromAddr, fromName, returnPath, date, uidl, sizeInBytes); });
}

void AsyncProgressEvent::pevZipToBeAdded(const char *path, long long fileSize, bool &exclude)
{
    exclude = false;
    if (ProgressEvent *app = usableAppEvent())
        vmGuardedCall([&] { app->pevZipToBeAdded(path, fileSize, exclude); });
}

void AsyncProgressEvent::pevZipDirToBeAdded(const char *path, bool &exclude)
{
    exclude = false;
    if (ProgressEvent *app = usableAppEvent())
        vmGuardedCall([&] { app->pevZipDirToBeAdded(path, exclude); });
}

void AsyncProgressEvent::pevZipFileAdded(const char *path, long long fileSize, bool &abort)
{
    abort = false;
    if (ProgressEvent *app = usableAppEvent())
        vmGuardedCall([&] { app->pevZipFileAdded(path, fileSize, abort); });
}

void AsyncProgressEvent::pevToBeZipped(const char *path, long long fileSize, bool &exclude)
{
    exclude = false;
    if (ProgressEvent *app = usableAppEvent())
        vmGuardedCall([&] { app->pevToBeZipped(path, fileSize, exclude); });
}

void AsyncProgressEvent::pevFileZipped(const char *path, long long fileSize, long long compressedSize, bool &abort)
{
    abort = false;
    if (ProgressEvent *app = usableAppEvent())
        vmGuardedCall([&] { app->pevFileZipped(path, fileSize, compressedSize, abort); });
}

void AsyncProgressEvent::pevToBeUnzipped(const char *path, long long compressedSize, long long fileSize, bool isDirectory, bool &exclude)
{
    exclude = false;
    if (ProgressEvent *app = usableAppEvent())
        vmGuardedCall([&] { app->pevToBeUnzipped(path, compressedSize, fileSize, isDirectory, exclude); });
}

void AsyncProgressEvent::pevSkippedForUnzip(const char *path, long long compressedSize, long long fileSize, bool isDirectory)
{
    if (ProgressEvent *app = usableAppEvent())
        vmGuardedCall([&] { app->pevSkippedForUnzip(path, compressedSize, fileSize, isDirectory); });
}

void AsyncProgressEvent::pevFileUnzipped(const char *path, long long compressedSize, long long fileSize, bool isDirectory, bool &abort)
{
    abort = false;
    if (ProgressEvent *app = usableAppEvent())
        vmGuardedCall([&] { app->pevFileUnzipped(path, compressedSize, fileSize, isDirectory, abort); });
}

void AsyncProgressEvent::pevZipAddFilesBegin()
{
    if (ProgressEvent *app = usableAppEvent())
        vmGuardedCall([&] { app->pevZipAddFilesBegin(); });
}

void AsyncProgressEvent::pevZipAddFilesEnd()
{
    if (ProgressEvent *app = usableAppEvent())
        vmGuardedCall([&] { app->pevZipAddFilesEnd(); });
}

void AsyncProgressEvent::pevWriteZipBegin()
{
    if (ProgressEvent *app = usableAppEvent())
        vmGuardedCall([&] { app->pevWriteZipBegin(); });
}

void AsyncProgressEvent::pevWriteZipEnd()
{
    if (ProgressEvent *app = usableAppEvent())
        vmGuardedCall([&] { app->pevWriteZipEnd(); });
}

void AsyncProgressEvent::pevUnzipBegin()
{
    if (ProgressEvent *app = usableAppEvent())
        vmGuardedCall([&] { app->pevUnzipBegin(); });
}

void AsyncProgressEvent::pevUnzipEnd()
{
    if (ProgressEvent *app = usableAppEvent())
        vmGuardedCall([&] { app->pevUnzipEnd(); });
}

} // namespace velmora
