// ProgressEvent: the internal callback interface through which an operation reports to the
// application (percent done, heartbeat abort checks, name/value progress information and the
// protocol-specific events of FTP, HTTP, zip, tar and mail). The API frame routes it to the
// application's callback object; tasks use AsyncProgressEvent.
//
// Every base body does nothing and sets its bool& answer to false, except pevTarNextFile,
// which leaves its answer as the caller set it.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/VelmoraObject.h"

namespace velmora {

class ClsTask;
class _vmWeakPtr;

class ProgressEvent : public NonRefCountedObj {
public:
    static const uint32_t kPevMagic = 0x77109ACD;

    ProgressEvent() : m_pevMagic(kPevMagic), m_isAsyncProgressEvent(false), m_abortRequested(false) {}
    ~ProgressEvent() override { m_pevMagic = 0; }

    bool isValidProgressEvent() const { return m_pevMagic == kPevMagic && isValidObject(); }
    bool isAsyncProgressEvent() const { return m_isAsyncProgressEvent; }

    virtual void pevPercentDone(int percent, bool &abort);
    virtual void pevAbortCheck(bool &abort);
    virtual void pevProgressInfo(const char *name, const char *value);
    virtual void pevTaskCompleted(ClsTask *task);
    virtual void pevTextData(const char *text);
    virtual void pevBinaryData(const unsigned char *data, unsigned int length);
    virtual void pevSendRate(long long bytesPerSec, unsigned int sentPerMs);
    virtual void pevReceiveRate(long long bytesPerSec, unsigned int receivedPerMs);
    virtual void pevFtpBeginDownload(const char *path, bool &skip);
    virtual void pevFtpEndDownload(const char *path, long long numBytes);
    virtual void pevFtpVerifyDownloadDir(const char *path, bool &skip);
    virtual void pevFtpBeginUpload(const char *path, bool &skip);
    virtual void pevFtpEndUpload(const char *path, long long numBytes);
    virtual void pevFtpVerifyUploadDir(const char *path, bool &skip);
    virtual void pevFtpVerifyDeleteDir(const char *path, bool &skip);
    virtual void pevFtpVerifyDeleteFile(const char *path, bool &skip);
    virtual void pevHttpChunked();
    virtual void pevHttpBeginReceive();
    virtual void pevHttpEndReceive(bool success);
    virtual void pevHttpBeginSend();
    virtual void pevHttpEndSend(bool success);
    virtual void pevHttpRedirect(const char *originalUrl, const char *redirectUrl, bool &abort);
    virtual void pevTarNextFile(const char *path, long long fileSize, bool isDirectory, bool &skip);
    virtual void pevEmailReceived(const char *subject, const char *fromAddr, const char *fromName, const char *returnPath, const char *date, const char *uidl, int sizeInBytes);
    virtual void pevZipToBeAdded(const char *path, long long fileSize, bool &exclude);
    virtual void pevZipDirToBeAdded(const char *path, bool &exclude);
    virtual void pevZipFileAdded(const char *path, long long fileSize, bool &abort);
    virtual void pevToBeZipped(const char *path, long long fileSize, bool &exclude);
    virtual void pevFileZipped(const char *path, long long fileSize, long long compressedSize, bool &abort);
    virtual void pevToBeUnzipped(const char *path, long long compressedSize, long long fileSize, bool isDirectory, bool &exclude);
    virtual void pevSkippedForUnzip(const char *path, long long compressedSize, long long fileSize, bool isDirectory);
    virtual void pevFileUnzipped(const char *path, long long compressedSize, long long fileSize, bool isDirectory, bool &abort);
    virtual void pevZipAddFilesBegin();
    virtual void pevZipAddFilesEnd();
    virtual void pevWriteZipBegin();
    virtual void pevWriteZipEnd();
    virtual void pevUnzipBegin();
    virtual void pevUnzipEnd();

    // pevProgressInfo with a decimal value.
    void _progressInfoUInt32(const char *name, unsigned int value);
    void _progressInfoInt64(const char *name, long long value);

    uint32_t m_pevMagic;
    bool m_isAsyncProgressEvent;
    // When set, every abort check of a monitor whose sink this is reports abort (a task's
    // Cancel, or forceAsyncAbort on a monitor's built-in sink). Written from other threads,
    // hence atomic.
    std::atomic<bool> m_abortRequested;
};

// Forwards every event through a weak pointer to another ProgressEvent; once the target is
// gone every answer is false and nothing is called.
class ProgressEventPtr : public ProgressEvent {
public:
    // Takes a reference on the cell (null accepted).
    explicit ProgressEventPtr(_vmWeakPtr *cell);
    ~ProgressEventPtr() override;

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
    ProgressEvent *lockTarget();
    void unlockTarget();
    _vmWeakPtr *m_cell;
};

} // namespace velmora
