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

    void pevPercentDone(int percent, bool &abort) override;
    void pevAbortCheck(bool &abort) override;
    void pevProgressInfo(const char *name, const char *value) override;
    void pevTaskCompleted(ClsTask *task) override;
    void pevTextData(const char *text) override;
    void pevBinaryData(const unsigned char *data, unsigned int length) override;
    void pevSendRate(long long bytesPerSec, unsigned int sentPerMs) override;
    void pevReceiveRate(long long bytesPerSec, unsigned int receivedPerMs) override;
    void pevFtpBeginDownload(const char *path, bool &skip) override;
    void pevFtpEndDownload(const char *path, long long numBytes) override;
    void pevFtpVerifyDownloadDir(const char *path, bool &skip) override;
    void pevFtpBeginUpload(const char *path, bool &skip) override;
    void pevFtpEndUpload(const char *path, long long numBytes) override;
    void pevFtpVerifyUploadDir(const char *path, bool &skip) override;
    void pevFtpVerifyDeleteDir(const char *path, bool &skip) override;
    void pevFtpVerifyDeleteFile(const char *path, bool &skip) override;
    void pevHttpChunked() override;
    void pevHttpBeginReceive() override;
    void pevHttpEndReceive(bool success) override;
    void pevHttpBeginSend() override;
    void pevHttpEndSend(bool success) override;
    void pevHttpRedirect(const char *originalUrl, const char *redirectUrl, bool &abort) override;
    void pevTarNextFile(const char *path, long long fileSize, bool isDirectory, bool &skip) override;
    void pevEmailReceived(const char *subject, const char *fromAddr, const char *fromName, const char *returnPath, const char *date, const char *uidl, int sizeInBytes) override;
    void pevZipToBeAdded(const char *path, long long fileSize, bool &exclude) override;
    void pevZipDirToBeAdded(const char *path, bool &exclude) override;
    void pevZipFileAdded(const char *path, long long fileSize, bool &abort) override;
    void pevToBeZipped(const char *path, long long fileSize, bool &exclude) override;
    void pevFileZipped(const char *path, long long fileSize, long long compressedSize, bool &abort) override;
    void pevToBeUnzipped(const char *path, long long compressedSize, long long fileSize, bool isDirectory, bool &exclude) override;
    void pevSkippedForUnzip(const char *path, long long compressedSize, long long fileSize, bool isDirectory) override;
    void pevFileUnzipped(const char *path, long long compressedSize, long long fileSize, bool isDirectory, bool &abort) override;
    void pevZipAddFilesBegin() override;
    void pevZipAddFilesEnd() override;
    void pevWriteZipBegin() override;
    void pevWriteZipEnd() override;
    void pevUnzipBegin() override;
    void pevUnzipEnd() override;

private:
    ProgressEvent *usableAppEvent() const;

    ExtPtrArray m_piLog;        // StringPair records, owned
    ProgressEvent *m_appEvent;  // owned
    // Set by the application's thread, read by the worker that runs the task.
    std::atomic<bool> m_keepProgressLog;
    std::atomic<unsigned int> m_lastPercentDone;
};

} // namespace velmora
