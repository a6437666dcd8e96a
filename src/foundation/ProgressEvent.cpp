#include "foundation/ProgressEvent.h"

#include <cstdio>

#include "foundation/RefCountedObject.h"

namespace velmora {

void ProgressEvent::pevPercentDone(int, bool &abort)
{
    abort = false;
}

void ProgressEvent::pevAbortCheck(bool &abort)
{
    abort = false;
}

void ProgressEvent::pevProgressInfo(const char *, const char *) {}

void ProgressEvent::pevTaskCompleted(ClsTask *) {}

void ProgressEvent::pevTextData(const char *) {}

void ProgressEvent::pevBinaryData(const unsigned char *, unsigned int) {}

void ProgressEvent::pevSendRate(long long, unsigned int) {}

void ProgressEvent::pevReceiveRate(long long, unsigned int) {}

void ProgressEvent::pevFtpBeginDownload(const char *, bool &skip)
{
    skip = false;
}

void ProgressEvent::pevFtpEndDownload(const char *, long long) {}

void ProgressEvent::pevFtpVerifyDownloadDir(const char *, bool &skip)
{
    skip = false;
}

void ProgressEvent::pevFtpBeginUpload(const char *, bool &skip)
{
    skip = false;
}

void ProgressEvent::pevFtpEndUpload(const char *, long long) {}

void ProgressEvent::pevFtpVerifyUploadDir(const char *, bool &skip)
{
    skip = false;
}

void ProgressEvent::pevFtpVerifyDeleteDir(const char *, bool &skip)
{
    skip = false;
}

void ProgressEvent::pevFtpVerifyDeleteFile(const char *, bool &skip)
{
    skip = false;
}

void ProgressEvent::pevHttpChunked() {}

void ProgressEvent::pevHttpBeginReceive() {}

void ProgressEvent::pevHttpEndReceive(bool) {}

void ProgressEvent::pevHttpBeginSend() {}

void ProgressEvent::pevHttpEndSend(bool) {}

void ProgressEvent::pevHttpRedirect(const char *, const char *, bool &abort)
{
    abort = false;
}

void ProgressEvent::pevTarNextFile(const char *, long long, bool, bool &) {}

void ProgressEvent::pevEmailReceived(const char *, const char *, const char *, const char *, const char *, const char *, int) {}

void ProgressEvent::pevZipToBeAdded(const char *, long long, bool &exclude)
{
    exclude = false;
}

void ProgressEvent::pevZipDirToBeAdded(const char *, bool &exclude)
{
    exclude = false;
}

void ProgressEvent::pevZipFileAdded(const char *, long long, bool &abort)
{
    abort = false;
}

void ProgressEvent::pevToBeZipped(const char *, long long, bool &exclude)
{
    exclude = false;
}

void ProgressEvent::pevFileZipped(const char *, long long, long long, bool &abort)
{
    abort = false;
}

void ProgressEvent::pevToBeUnzipped(const char *, long long, long long, bool, bool &exclude)
{
    exclude = false;
}

void ProgressEvent::pevSkippedForUnzip(const char *, long long, long long, bool) {}

void ProgressEvent::pevFileUnzipped(const char *, long long, long long, bool, bool &abort)
{
    abort = false;
}

void ProgressEvent::pevZipAddFilesBegin() {}

void ProgressEvent::pevZipAddFilesEnd() {}

void ProgressEvent::pevWriteZipBegin() {}

void ProgressEvent::pevWriteZipEnd() {}

void ProgressEvent::pevUnzipBegin() {}

void ProgressEvent::pevUnzipEnd() {}


void ProgressEvent::_progressInfoUInt32(const char *name, unsigned int value)
{
    char buf[16];
    snprintf(buf, sizeof(buf), "%u", value);
    pevProgressInfo(name, buf);
}

void ProgressEvent::_progressInfoInt64(const char *name, long long value)
{
    char buf[24];
    snprintf(buf, sizeof(buf), "%lld", value);
    pevProgressInfo(name, buf);
}

ProgressEventPtr::ProgressEventPtr(_vmWeakPtr *cell) : m_cell(cell)
{
    if (m_cell)
        m_cell->incRefCount();
}

ProgressEventPtr::~ProgressEventPtr()
{
    if (m_cell)
        m_cell->decRefCount();
    m_cell = nullptr;
}

ProgressEvent *ProgressEventPtr::lockTarget()
{
    if (!m_cell)
        return nullptr;
    ProgressEvent *t = static_cast<ProgressEvent *>(m_cell->lockPointer());
    if (t && !t->isValidProgressEvent()) {
        m_cell->unlockPointer();
        return nullptr;
    }
    return t;
}

void ProgressEventPtr::unlockTarget()
{
    m_cell->unlockPointer();
}

void ProgressEventPtr::pevPercentDone(int percent, bool &abort)
{
    abort = false;
    if (ProgressEvent *t = lockTarget()) {
        t->pevPercentDone(percent, abort);
        unlockTarget();
    }
}

void ProgressEventPtr::pevAbortCheck(bool &abort)
{
    abort = false;
    if (ProgressEvent *t = lockTarget()) {
        t->pevAbortCheck(abort);
        unlockTarget();
    }
}

void ProgressEventPtr::pevProgressInfo(const char *name, const char *value)
{
    if (ProgressEvent *t = lockTarget()) {
        t->pevProgressInfo(name, value);
        unlockTarget();
    }
}

void ProgressEventPtr::pevTaskCompleted(ClsTask *task)
{
    if (ProgressEvent *t = lockTarget()) {
        t->pevTaskCompleted(task);
        unlockTarget();
    }
}

void ProgressEventPtr::pevTextData(const char *text)
{
    if (ProgressEvent *t = lockTarget()) {
        t->pevTextData(text);
        unlockTarget();
    }
}

void ProgressEventPtr::pevBinaryData(const unsigned char *data, unsigned int length)
{
    if (ProgressEvent *t = lockTarget()) {
        t->pevBinaryData(data, length);
        unlockTarget();
    }
}

void ProgressEventPtr::pevSendRate(long long bytesPerSec, unsigned int sentPerMs)
{
    if (ProgressEvent *t = lockTarget()) {
        t->pevSendRate(bytesPerSec, sentPerMs);
        unlockTarget();
    }
}

void ProgressEventPtr::pevReceiveRate(long long bytesPerSec, unsigned int receivedPerMs)
{
    if (ProgressEvent *t = lockTarget()) {
        t->pevReceiveRate(bytesPerSec, receivedPerMs);
        unlockTarget();
    }
}

void ProgressEventPtr::pevFtpBeginDownload(const char *path, bool &skip)
{
    skip = false;
    if (ProgressEvent *t = lockTarget()) {
        t->pevFtpBeginDownload(path, skip);
        unlockTarget();
    }
}

void ProgressEventPtr::pevFtpEndDownload(const char *path, long long numBytes)
{
    if (ProgressEvent *t = lockTarget()) {
        t->pevFtpEndDownload(path, numBytes);
        unlockTarget();
    }
}

void ProgressEventPtr::pevFtpVerifyDownloadDir(const char *path, bool &skip)
{
    skip = false;
    if (ProgressEvent *t = lockTarget()) {
        t->pevFtpVerifyDownloadDir(path, skip);
        unlockTarget();
    }
}

void ProgressEventPtr::pevFtpBeginUpload(const char *path, bool &skip)
{
    skip = false;
    if (ProgressEvent *t = lockTarget()) {
        t->pevFtpBeginUpload(path, skip);
        unlockTarget();
    }
}

void ProgressEventPtr::pevFtpEndUpload(const char *path, long long numBytes)
{
    if (ProgressEvent *t = lockTarget()) {
        t->pevFtpEndUpload(path, numBytes);
        unlockTarget();
    }
}

void ProgressEventPtr::pevFtpVerifyUploadDir(const char *path, bool &skip)
{
    skip = false;
    if (ProgressEvent *t = lockTarget()) {
        t->pevFtpVerifyUploadDir(path, skip);
        unlockTarget();
    }
}

void ProgressEventPtr::pevFtpVerifyDeleteDir(const char *path, bool &skip)
{
    skip = false;
    if (ProgressEvent *t = lockTarget()) {
        t->pevFtpVerifyDeleteDir(path, skip);
        unlockTarget();
    }
}

void ProgressEventPtr::pevFtpVerifyDeleteFile(const char *path, bool &skip)
{
    skip = false;
    if (ProgressEvent *t = lockTarget()) {
        t->pevFtpVerifyDeleteFile(path, skip);
        unlockTarget();
    }
}

void ProgressEventPtr::pevHttpChunked()
{
    if (ProgressEvent *t = lockTarget()) {
        t->pevHttpChunked();
        unlockTarget();
    }
}

void ProgressEventPtr::pevHttpBeginReceive()
{
    if (ProgressEvent *t = lockTarget()) {
        t->pevHttpBeginReceive();
        unlockTarget();
    }
}

void ProgressEventPtr::pevHttpEndReceive(bool success)
{
    if (ProgressEvent *t = lockTarget()) {
        t->pevHttpEndReceive(success);
        unlockTarget();
    }
}

void ProgressEventPtr::pevHttpBeginSend()
{
    if (ProgressEvent *t = lockTarget()) {
        t->pevHttpBeginSend();
        unlockTarget();
    }
}

void ProgressEventPtr::pevHttpEndSend(bool success)
{
    if (ProgressEvent *t = lockTarget()) {
        t->pevHttpEndSend(success);
        unlockTarget();
    }
}

void ProgressEventPtr::pevHttpRedirect(const char *originalUrl, const char *redirectUrl, bool &abort)
{
    abort = false;
    if (ProgressEvent *t = lockTarget()) {
        t->pevHttpRedirect(originalUrl, redirectUrl, abort);
        unlockTarget();
    }
}

void ProgressEventPtr::pevTarNextFile(const char *path, long long fileSize, bool isDirectory, bool &skip)
{
    skip = false;
    if (ProgressEvent *t = lockTarget()) {
        t->pevTarNextFile(path, fileSize, isDirectory, skip);
        unlockTarget();
    }
}

void ProgressEventPtr::pevEmailReceived(const char *subject, const char *fromAddr, const char *fromName, const char *returnPath, const char *date, const char *uidl, int sizeInBytes)
{
    if (ProgressEvent *t = lockTarget()) {
        t->pevEmailReceived(subject, fromAddr, fromName, returnPath, date, uidl, sizeInBytes);
        unlockTarget();
    }
}

void ProgressEventPtr::pevZipToBeAdded(const char *path, long long fileSize, bool &exclude)
{
    exclude = false;
    if (ProgressEvent *t = lockTarget()) {
        t->pevZipToBeAdded(path, fileSize, exclude);
        unlockTarget();
    }
}

void ProgressEventPtr::pevZipDirToBeAdded(const char *path, bool &exclude)
{
    exclude = false;
    if (ProgressEvent *t = lockTarget()) {
        t->pevZipDirToBeAdded(path, exclude);
        unlockTarget();
    }
}

void ProgressEventPtr::pevZipFileAdded(const char *path, long long fileSize, bool &abort)
{
    abort = false;
    if (ProgressEvent *t = lockTarget()) {
        t->pevZipFileAdded(path, fileSize, abort);
        unlockTarget();
    }
}

void ProgressEventPtr::pevToBeZipped(const char *path, long long fileSize, bool &exclude)
{
    exclude = false;
    if (ProgressEvent *t = lockTarget()) {
        t->pevToBeZipped(path, fileSize, exclude);
        unlockTarget();
    }
}

void ProgressEventPtr::pevFileZipped(const char *path, long long fileSize, long long compressedSize, bool &abort)
{
    abort = false;
    if (ProgressEvent *t = lockTarget()) {
        t->pevFileZipped(path, fileSize, compressedSize, abort);
        unlockTarget();
    }
}

void ProgressEventPtr::pevToBeUnzipped(const char *path, long long compressedSize, long long fileSize, bool isDirectory, bool &exclude)
{
    exclude = false;
    if (ProgressEvent *t = lockTarget()) {
        t->pevToBeUnzipped(path, compressedSize, fileSize, isDirectory, exclude);
        unlockTarget();
    }
}

void ProgressEventPtr::pevSkippedForUnzip(const char *path, long long compressedSize, long long fileSize, bool isDirectory)
{
    if (ProgressEvent *t = lockTarget()) {
        t->pevSkippedForUnzip(path, compressedSize, fileSize, isDirectory);
        unlockTarget();
    }
}

void ProgressEventPtr::pevFileUnzipped(const char *path, long long compressedSize, long long fileSize, bool isDirectory, bool &abort)
{
    abort = false;
    if (ProgressEvent *t = lockTarget()) {
        t->pevFileUnzipped(path, compressedSize, fileSize, isDirectory, abort);
        unlockTarget();
    }
}

void ProgressEventPtr::pevZipAddFilesBegin()
{
    if (ProgressEvent *t = lockTarget()) {
        t->pevZipAddFilesBegin();
        unlockTarget();
    }
}

void ProgressEventPtr::pevZipAddFilesEnd()
{
    if (ProgressEvent *t = lockTarget()) {
        t->pevZipAddFilesEnd();
        unlockTarget();
    }
}

void ProgressEventPtr::pevWriteZipBegin()
{
    if (ProgressEvent *t = lockTarget()) {
        t->pevWriteZipBegin();
        unlockTarget();
    }
}

void ProgressEventPtr::pevWriteZipEnd()
{
    if (ProgressEvent *t = lockTarget()) {
        t->pevWriteZipEnd();
        unlockTarget();
    }
}

void ProgressEventPtr::pevUnzipBegin()
{
    if (ProgressEvent *t = lockTarget()) {
        t->pevUnzipBegin();
        unlockTarget();
    }
}

void ProgressEventPtr::pevUnzipEnd()
{
    if (ProgressEvent *t = lockTarget()) {
        t->pevUnzipEnd();
        unlockTarget();
    }
}

} // namespace velmora
